/*
 * Raises audio to Factor times its sample rate and brings it back, low-passing with a biquad
 * cascade or, in linear-phase mode, with a windowed sinc applied by FFT overlap-add. Configure
 * designs the filter, and PrepareChannel then sizes a channel's buffers and queues for that
 * design. Per block, Upsample fills OversampledInput and clears OversampledOutput, and Downsample
 * reads what has since been put into OversampledOutput. History lives in the channel, but
 * DesignWork is scratch of the filter, so two channels must not run through one linear-phase
 * filter at the same time.
 */
#include "dsp/resampling/YFilter.h"

#include "dsp/filters/YBiquadDesign.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

void SizeQueues(YLinearPhaseState& state, int32_t half) {
    ResizeZeroed(state.inputQueue, half);
    ResizeZeroed(state.outputQueue, half);
    ResizeZeroed(state.overlap, half);
    state.fill = 0;
    state.restart = false;
}

// Multiplies a packed spectrum by the kernel's in place: DC and Nyquist as
// real products, the bins between as complex products (the spectrum
// kernel reads each pair before it writes it).
void MultiplySpectrum(float* work, const float* h, int32_t size) {
    const float* a = work;
    SpectrumProductSum(work, &a, &h, 1, size);
}

}  // namespace

// Picks the nearer of two neighbouring powers of two, the smaller on a tie: 100 gives 128, while
// 90 and 96 give 64.
int32_t NearestPowerOfTwoLength(int32_t c) {
    if (c < 3) return c;
    const int32_t a = lh::detail::ArrayPowerOfTwo(c);
    return std::abs(a - c) < std::abs(a / 2 - c) ? a : a / 2;
}

void YLinearPhaseState::Reset() {
    restart = true;
    fill = 0;
    std::fill(inputQueue.begin(), inputQueue.end(), 0.0f);
    std::fill(outputQueue.begin(), outputQueue.end(), 0.0f);
    std::fill(overlap.begin(), overlap.end(), 0.0f);
}

// Copies only between equally sized states, so no queue is resized; on false the target is
// unchanged.
bool YLinearPhaseState::CopyFrom(const YLinearPhaseState& other) {
    if (inputQueue.GetCount() != other.inputQueue.GetCount() ||
        outputQueue.GetCount() != other.outputQueue.GetCount() || overlap.GetCount() != other.overlap.GetCount() ||
        sized != other.sized) {
        return false;
    }
    std::copy(other.inputQueue.begin(), other.inputQueue.end(), inputQueue.begin());
    std::copy(other.outputQueue.begin(), other.outputQueue.end(), outputQueue.begin());
    std::copy(other.overlap.begin(), other.overlap.end(), overlap.begin());
    fill = other.fill;
    restart = other.restart;
    return true;
}

YFilter::YFilter() {
    Window.Type = kWindowHann;
    Window.KaiserAttenuation = 170.0;
    DesignResampling();
}

// Returns true only when the settings changed and the design was run. Kernel length and FFTSize
// may then differ, so channels need PrepareChannel again.
bool YFilter::Configure(double sampleRate, int32_t factor, bool linearPhase) {
    if (!std::isfinite(sampleRate)) sampleRate = 44100.0;
    sampleRate = std::clamp(sampleRate, kMinSampleRate, kMaxSampleRate);
    factor = std::clamp(factor, 1, kMaxFactor);
    if (std::fabs(sampleRate - SampleRate) < 1e-10 && factor == Factor && linearPhase == IsLinearPhase()) return false;
    SampleRate = sampleRate;
    Factor = factor;
    Flags = static_cast<uint8_t>((Flags & kFilterOnDownsample) | (linearPhase ? kLinearPhase : 0));
    DesignResampling();
    return true;
}

void YFilter::DesignResampling() {
    if (Factor < 2) return;
    const double highRate = Factor * SampleRate;
    if (IsLinearPhase()) {
        const int32_t length =
            NearestPowerOfTwoLength(static_cast<int32_t>(std::rint(kHqLengthSeconds * Factor * SampleRate)));
        DesignWindowedSinc(kHqCutoffRatio * SampleRate, highRate, length, -1, true);
        PrepareSpectrum();
        return;
    }
    for (int32_t k = 0; k < kSectionCount; ++k)
        Sections[k].Design(lh::dsp::kLowPass, 0, kIirCornerRatio * SampleRate, highRate, kButterworthQ[k]);
    SectionCount = kSectionCount;
    Sections[0].pairingAllowed = 1;
}

void YFilter::DesignWindowedSinc(double cutoff, double sampleRate, int32_t length, double transitionWidth,
                                 bool window) {
    const int32_t l = std::max(length, 0) | 1;
    ResizeZeroed(ImpulseResponse, l);
    int32_t effective = l;
    // A positive transition width may shorten the kernel. The taps outside the effective part stay
    // zero, and both lengths are odd so that they share one centre tap.
    if (transitionWidth > 0)
        effective = std::min(l, static_cast<int32_t>(180 * sampleRate / (transitionWidth * 14.357078426905355)) | 1);
    EffectiveLength = effective;
    float* h = ImpulseResponse.Data();
    const int32_t centre = l / 2, half = effective / 2;
    const double ratio = cutoff / sampleRate;
    // The limit of the formula below at k = 0, where it would divide by zero. At a ratio of 0.25
    // the centre is 0.5, the taps beside it 0.318 and the next ones 0.
    h[centre] = static_cast<float>(2 * ratio);
    for (int32_t k = 1; k <= half; ++k) {
        const float v = static_cast<float>(std::sin(2 * std::numbers::pi * k * ratio) / (std::numbers::pi * k));
        h[centre - k] = v;
        h[centre + k] = v;
    }
    if (window) ApplyWindow(kWindowKaiser);
}

void YFilter::ApplyWindow(int32_t type) {
    // Only size and type are compared, so a new KaiserAttenuation alone keeps the window already
    // built.
    if (Window.Size != EffectiveLength || Window.Type != type) Window.Setup(EffectiveLength, type, false);
    float* h = ImpulseResponse.Data() + (ImpulseResponse.GetCount() - EffectiveLength) / 2;
    for (int32_t i = 0; i < EffectiveLength; ++i) h[i] *= Window.Data()[i];
}

void YFilter::PrepareSpectrum() {
    const int32_t l = ImpulseResponse.GetCount();
    // Large enough that a block and the kernel do not wrap around. A design length of 512 becomes
    // 513 taps and FFTSize 1024; a block of 512 samples then yields 512 + 513 - 1 = 1024 samples,
    // exactly the transform.
    FFTSize = lh::detail::ArrayPowerOfTwo(std::max(2 * l - 2, 2));
    ResizeZeroed(Spectrum, FFTSize);
    std::copy(ImpulseResponse.begin(), ImpulseResponse.end(), Spectrum.Data());
    Transform.SetSize(FFTSize);
    Transform.EnsureWorkBuffer();
    Transform.Forward(Spectrum.Data());
    ResizeZeroed(DesignWork, FFTSize);
}

// Pads or cuts at the end. EffectiveLength and Spectrum stay as they were, so the filtering
// follows only after PrepareSpectrum.
void YFilter::SetKernelLength(int32_t length) {
    const int32_t old = ImpulseResponse.GetCount();
    length = std::max(length, 0);
    ImpulseResponse.SetCount(length);
    if (length > old) std::fill(ImpulseResponse.begin() + old, ImpulseResponse.end(), 0.0f);
}

// Replaces h by a unit impulse minus h, which turns a low-pass into the complementary high-pass.
// This relies on a kernel symmetric about l / 2, where the impulse is added. Spectrum is not
// updated.
void YFilter::InvertKernel() {
    const int32_t l = ImpulseResponse.GetCount();
    if (l == 0) return;
    const int32_t e = std::min(EffectiveLength, l);
    float* h = ImpulseResponse.Data();
    for (int32_t i = (l - e) / 2; i < (l + e) / 2; ++i) h[i] = -h[i];
    h[l / 2] += 1.0f;
}

void YFilter::MultiplyByComplement(const YFilter& other) {
    const int32_t lo = std::min(other.ImpulseResponse.GetCount(), FFTSize);
    if (FFTSize < 2 || lo == 0) return;
    float* work = DesignWork.Data();
    std::fill(work, work + FFTSize, 0.0f);
    for (int32_t i = 0; i < lo; ++i) work[i] = -other.ImpulseResponse[i];
    // The impulse sits at the other kernel's centre so that both terms have the same delay. Only
    // Spectrum takes the product; ImpulseResponse keeps the earlier kernel.
    work[std::min(other.ImpulseResponse.GetCount() / 2, FFTSize - 1)] += 1.0f;
    Transform.Forward(work);
    MultiplySpectrum(Spectrum.Data(), work, FFTSize);
}

void YFilter::CopyLinearPhase(const YFilter& other) {
    ImpulseResponse.Assign(other.ImpulseResponse);
    EffectiveLength = other.EffectiveLength;
    Spectrum.Assign(other.Spectrum);
    FFTSize = other.FFTSize;
    if (FFTSize >= 2) {
        Transform.SetSize(FFTSize);
        ResizeZeroed(DesignWork, FFTSize);
    }
}

void YFilter::RunBlock(YLinearPhaseState& state) {
    const int32_t half = FFTSize / 2;
    float* work = DesignWork.Data();
    std::copy(state.inputQueue.begin(), state.inputQueue.begin() + half, work);
    std::fill(work + half, work + FFTSize, 0.0f);
    Transform.Forward(work);
    MultiplySpectrum(work, Spectrum.Data(), FFTSize);
    Transform.Inverse(work);
    float* out = state.outputQueue.Data();
    float* overlap = state.overlap.Data();
    // The first half completes the tail left by the previous block, and the second half becomes
    // the tail for the next one. The sum must come before the copy that replaces overlap.
    for (int32_t i = 0; i < half; ++i) out[i] = work[i] + overlap[i];
    std::copy(work + half, work + FFTSize, overlap);
}

void YFilter::ProcessLinearPhase(YLinearPhaseState& state, const float* input, float* output, int32_t count) {
    if (FFTSize < 2 || count <= 0) return;
    const int32_t half = FFTSize / 2;
    const bool fits =
        state.inputQueue.GetCount() == half && state.outputQueue.GetCount() == half && state.overlap.GetCount() == half;
    if (!fits && state.sized) {
        // Growing the queues here would allocate on the audio thread.
        std::fill(output, output + count, 0.0f);
        return;
    }
    if (state.restart || !fits) {
        // The first block after a reset outputs the B/2 zeros of the queue.
        if (fits)
            state.Reset();
        else
            SizeQueues(state, half);
        state.fill = 0;
        state.restart = false;
    }
    while (count > 0) {
        // With half = 512 and fill = 500, a call of 100 samples takes 12, runs a block and then
        // queues 88. Output comes from the block before, a constant delay of half samples whatever
        // the call sizes.
        const int32_t m = std::min(count, half - state.fill);
        // Input first, so that input and output may share a buffer.
        std::memmove(state.inputQueue.Data() + state.fill, input, sizeof(float) * static_cast<size_t>(m));
        std::memcpy(output, state.outputQueue.Data() + state.fill, sizeof(float) * static_cast<size_t>(m));
        state.fill += m;
        if (state.fill == half) {
            RunBlock(state);
            state.fill = 0;
        }
        input += m;
        output += m;
        count -= m;
    }
}

void YFilter::PrepareLinearPhaseState(YLinearPhaseState& state) {
    SizeQueues(state, FFTSize / 2);
    state.sized = true;
}

void YFilter::PrepareChannel(YResamplerChannel& channel, int32_t maxBlockSize) {
    const int32_t block = std::clamp(maxBlockSize, 1, kMaxBlockSize);
    ResizeZeroed(channel.OversampledInput, block * Factor);
    ResizeZeroed(channel.OversampledOutput, block * Factor);
    channel.MaxBlockSize = block;
    if (IsLinearPhase() && Factor >= 2) {
        PrepareLinearPhaseState(channel.UpLinearPhaseState);
        PrepareLinearPhaseState(channel.DownLinearPhaseState);
    } else {
        // Marked as sized although no queue is set up here: if the filter turns linear-phase
        // before the next PrepareChannel, queues that do not fit give zeros instead of an
        // allocation.
        channel.UpLinearPhaseState.sized = true;
        channel.DownLinearPhaseState.sized = true;
    }
    for (BiquadState& s : channel.UpCascadeState) s = BiquadState{};
    for (BiquadState& s : channel.DownCascadeState) s = BiquadState{};
}

void YFilter::FreeLinearPhaseState() {
    Transform.Free();
    Spectrum.Free();
    DesignWork.Free();
    // Zero makes ProcessLinearPhase return at once with its output buffer untouched, until a
    // spectrum is prepared or copied in again.
    FFTSize = 0;
}

void YFilter::ResetChannel(YResamplerChannel& channel) {
    if (Factor < 2) return;
    if (IsLinearPhase()) {
        channel.UpLinearPhaseState.Reset();
        channel.DownLinearPhaseState.Reset();
        return;
    }
    for (BiquadState& s : channel.UpCascadeState) s = BiquadState{};
    for (BiquadState& s : channel.DownCascadeState) s = BiquadState{};
}

int32_t YFilter::GetResamplingLatency() const {
    if (Factor < 2 || !IsLinearPhase()) return 0;
    // Up and down each delay by half the kernel plus half a transform. 513 taps and FFTSize 1024
    // add up to 1537, made even to 1536, which at Factor 4 is 384 samples at the base rate.
    return ((GetFirLength() + FFTSize) & ~1) / Factor;
}

int32_t YFilter::GetResamplingTail() const {
    if (Factor < 2) return 0;
    // The response of a recursive cascade has no finite end, so a fixed length is reported.
    return IsLinearPhase() ? GetFirLength() / Factor : 1024;
}

void YFilter::RunCascade(BiquadState* states, float* data, int32_t n) {
    BiquadCascadeFloat(Sections, states, SectionCount, data, data, n, Sections[0].pairingAllowed != 0);
    // Only the block with a non-finite sample is lost.
    lh::dsp::ScrubBiquadStates(states, SectionCount);
}

int32_t YFilter::Upsample(YResamplerChannel& channel, const float* input, int32_t count) {
    count = PrepareOversampledOutput(channel, count);
    const int32_t n = count * Factor;
    // Buffers only grow: hosts vary their block sizes, and a shrink followed
    // by a grow would allocate on the audio thread.
    if (channel.MaxBlockSize == 0) EnsureCount(channel.OversampledInput, n);
    float* up = channel.OversampledInput.Data();
    std::fill(up, up + n, 0.0f);
    // With a null input the buffer stays silent and the filter does not run, so its history does
    // not advance.
    if (input == nullptr || n == 0) return count;
    const float gain = static_cast<float>(Factor);
    // The Factor - 1 zeros after each sample divide the mean level by Factor, and the gain
    // restores it. At Factor 4 a constant 1 becomes 4, 0, 0, 0.
    for (int32_t i = 0; i < count; ++i) up[i * Factor] = input[i] * gain;
    if (IsLinearPhase())
        ProcessLinearPhase(channel.UpLinearPhaseState, up, up, n);
    else
        RunCascade(channel.UpCascadeState, up, n);
    return count;
}

int32_t YFilter::PrepareOversampledOutput(YResamplerChannel& channel, int32_t count) {
    count = std::max(count, 0);
    if (channel.MaxBlockSize == 0) {
        EnsureCount(channel.OversampledOutput, count * Factor);
    } else {
        // A redesign with a larger factor may have left the buffers short
        // until the next PrepareChannel; take what fits.
        const int32_t room =
            std::min(channel.OversampledInput.GetCount(), channel.OversampledOutput.GetCount()) / Factor;
        // Buffers of 1024 samples hold 512 frames at Factor 2 but only 256 at Factor 4. Callers
        // must go on with the returned count.
        count = std::min(count, room);
    }
    const int32_t n = count * Factor;
    std::fill(channel.OversampledOutput.Data(), channel.OversampledOutput.Data() + n, 0.0f);
    return count;
}

void YFilter::Downsample(YResamplerChannel& channel, float* output, int32_t count, bool accumulate) {
    const int32_t n = std::min(std::max(count, 0) * Factor, channel.OversampledOutput.GetCount());
    count = n / Factor;
    if (count <= 0) return;
    float* data = channel.OversampledOutput.Data();
    // Filtering has to precede the decimation, which would fold content above half the base rate
    // back into the result. The cascade runs here only with kFilterOnDownsample set; the
    // linear-phase path does not look at that flag.
    if (IsLinearPhase())
        ProcessLinearPhase(channel.DownLinearPhaseState, data, data, n);
    else if (Flags & kFilterOnDownsample)
        RunCascade(channel.DownCascadeState, data, n);
    if (accumulate)
        VecGatherStridedAdd(output, data, count, Factor);
    else
        VecGatherStrided(output, data, count, Factor);
}
