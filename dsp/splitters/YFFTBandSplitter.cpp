/*
 * Cuts a multichannel stream into overlapping windowed frames, gives every bin a gain per band
 * according to its level, and overlap-adds one signal per band. Process fills the input frames and
 * calls RunFrame whenever they are full; that transforms them, lets OnSpectra write the band
 * spectra, and adds the inverses into blocks from which Deliver copies finished samples. InputFill
 * and OutputPosition carry the stream from one call to the next and are shared by all channels.
 * Configure has to come first, because it sizes the tables that Process and Split rely on. Split
 * does all the work on band 0 and serves the other bands from the kept result.
 */
#include "dsp/splitters/YFFTBandSplitter.h"

#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kDbToGain = 0.115129254758358;
constexpr double kLnToDb = 8.68588924407959;

// The frame shifts move data within one buffer, so the ranges can overlap and memcpy would not do.
// A negative n must be stopped before the cast turns it into a huge size.
void Move(float* to, const float* from, int32_t n) {
    if (n > 0) std::memmove(to, from, sizeof(float) * static_cast<size_t>(n));
}

// A table of groups x stride entries whose first `channels` entries of each
// group point at consecutive frames of `length` floats in the block. The
// block keeps its values (only new ones are zero): a splitter retuned where
// it runs goes on with its running frames; Setup zeroes them.
void PointTable(YArray<float*, 0>& table, YAlignedFloatBuffer& block, int32_t groups, int32_t channels, int32_t stride,
                int32_t length) {
    EnsureCount(block, groups * channels * length);
    table.SetCount(groups * stride);
    // Entries between channels and stride stay null, while the block itself is packed without
    // gaps. With 2 groups, 2 channels, stride 3 and length 4, entry 4 points at float 12 and
    // entries 2 and 5 are null.
    std::fill(table.begin(), table.end(), nullptr);
    for (int32_t g = 0; g < groups; ++g)
        for (int32_t c = 0; c < channels; ++c)
            table[g * stride + c] = block.Data() + (int64_t{g} * channels + c) * length;
}

}  // namespace

// ---------------------------------------------------------------- level split

void YLevelSplit::Setup(int32_t bands, const double* thresholds, double sharpnessDb) {
    bandCount = std::clamp(bands, 1, kMaxBands);
    sharpness = std::max(std::isfinite(sharpnessDb) ? std::fabs(sharpnessDb) : 1.0, kMinSharpness);
    upper.SetCount(bandCount);
    lower.SetCount(bandCount);
    std::fill(upper.begin(), upper.end(), 0.0);
    std::fill(lower.begin(), lower.end(), 0.0);
    const double margin = 6 / sharpness;
    // N bands have N - 1 thresholds, so the last slot of both arrays stays 0 and Gain does not
    // read it.
    for (int32_t j = 0; j + 1 < bandCount; ++j) {
        upper[j] = thresholds[j] + margin;
        lower[j] = thresholds[j] - margin;
    }
}

// Thresholds below the band cut levels that are too low for it, those from the band upwards cut
// levels that are too high. With one threshold at -20 and sharpness 2 the margin is 3 dB, so at
// -20 both bands get -6 dB, about 0.5 each, and the two add up to roughly the input.
double YLevelSplit::Gain(double levelDb, int32_t band) const {
    double e = 0;
    for (int32_t j = 0; j < band; ++j) e += std::min((levelDb - upper[j]) * sharpness, 0.0);
    for (int32_t j = band; j + 1 < bandCount; ++j) e += std::min((lower[j] - levelDb) * sharpness, 0.0);
    return std::exp(e * kDbToGain);
}

// ---------------------------------------------------------------- detector

YDspBlock::YDspBlock() {
    fastAverage.SetLength(1);
    slowAverage.SetLength(1);
}

double YDspBlock::CurveLimit(double t) {
    return 0.01040297688 - 0.354776623542 * t + 9.19609538838 * t * t - 139.423931897 * t * t * t +
           1110.73858786 * t * t * t * t - 4340.17949486 * t * t * t * t * t + 6571.60321045 * t * t * t * t * t * t;
}

void YDspBlock::Configure(double averagingTime, double release, double updateRate) {
    time = averagingTime;
    releaseTime = release;
    rate = updateRate;
    sensitivity = updateRate * 0.000022675736961451248;
    fastAverage.SetLength(std::max(averagingTime, 0.01) * updateRate);
    slowAverage.SetLength(averagingTime * updateRate);
    curveLimit = CurveLimit(averagingTime);
    const double product = updateRate * release;
    // The hold decays to 1/e in the release time: 100 frames a second and 0.05 s give exp(-0.2) =
    // 0.819 a frame, or 0.368 after five. A product near zero gives 0, so the hold drops at once.
    releaseCoefficient = std::fabs(product) >= 1e-10 ? std::exp(-1 / product) : 0.0;
}

void YDspBlock::Clear() {
    fastAverage.Reset();
    slowAverage.Reset();
    hold = 0;
}

float YDspBlock::Step(double x) {
    // The mean is taken before the push so that the ratio measures what this frame adds. The floor
    // keeps silence from dividing by zero.
    const double previous = std::max(slowAverage.GetMean(), 1e-8);
    const float sample = static_cast<float>(x);
    slowAverage.Push(&sample, 1);
    const double ratio = std::max(slowAverage.GetMean(), 1e-8) / previous;
    double u = 0;
    // The curve limit is positive for the times the fit covers; a limit at
    // or below zero (far outside) gives no weight rather than a division.
    if (ratio > 1 && curveLimit > 0)
        u = static_cast<float>(std::min((ratio - 1) * sensitivity, curveLimit) / curveLimit);
    // A rise takes effect immediately and only the fall is smoothed; a level that is steady or
    // dropping adds nothing and lets the hold decay.
    hold = std::max(releaseCoefficient * hold, u);
    return static_cast<float>(std::min(hold, 1.0));
}

// ---------------------------------------------------------------- processor

void YDspProcessor::Update() {
    Channels = std::clamp(Channels, 1, kMaxChannels);
    Stride = std::max(Stride, Channels);
    InputGroups = std::clamp(InputGroups, 1, kMaxOutputs);
    Outputs = std::clamp(Outputs, 1, kMaxOutputs);
    YOverlapFFTBase::Update();
    const int32_t n = FrameSize;
    PointTable(inputTable_, inputFrames_, InputGroups, Channels, Stride, n);
    PointTable(workTable_, workFrames_, InputGroups, Channels, Stride, n);
    PointTable(outputSpectrumTable_, outputSpectra_, Outputs, Channels, Stride, n);
    // RunFrame adds a whole frame starting one hop in, which ends at h + n, so two frame lengths
    // are enough for any hop up to n.
    PointTable(outputBlockTable_, outputBlocks_, Outputs, Channels, Stride, 2 * n);
    Transform.DivideInverse = false;
    Transform.SetSize(n);
    Transform.EnsureWorkBuffer();
}

void YDspProcessor::Setup() {
    YOverlapFFTBase::Setup();
    ZeroFrames();
}

void YDspProcessor::ZeroFrames() {
    std::fill(inputFrames_.begin(), inputFrames_.end(), 0.0f);
    std::fill(outputBlocks_.begin(), outputBlocks_.end(), 0.0f);
}

// Copies without advancing OutputPosition; both callers do that themselves. A null outputs means
// analysis only.
void YDspProcessor::Deliver(float* const* outputs, int32_t written, int32_t n) {
    if (!outputs || n <= 0) return;
    for (int32_t o = 0; o < Outputs; ++o)
        for (int32_t c = 0; c < Channels; ++c)
            Move(outputs[o * Stride + c] + written, outputBlockTable_[o * Stride + c] + OutputPosition, n);
}

void YDspProcessor::RunFrame(float* const* outputs, int32_t& written, int32_t consumed) {
    const int32_t n = FrameSize, h = n - OverlapSamples;
    const float* window = Window.Data();
    for (int32_t g = 0; g < InputGroups; ++g)
        for (int32_t c = 0; c < Channels; ++c) {
            const float* frame = inputTable_[g * Stride + c];
            float* work = workTable_[g * Stride + c];
            for (int32_t i = 0; i < n; ++i) work[i] = frame[i] * window[i];
            Transform.Forward(work);
        }
    // The hook must fill every output spectrum completely, because the inverse below works in
    // place and leaves the previous frame's samples in these buffers.
    OnSpectra(workTable_.Data(), outputSpectrumTable_.Data(), n);
    for (int32_t o = 0; o < Outputs; ++o)
        for (int32_t c = 0; c < Channels; ++c) {
            float* spectrum = outputSpectrumTable_[o * Stride + c];
            float* block = outputBlockTable_[o * Stride + c];
            if (outputs) {
                Transform.Inverse(spectrum);
                if (std::fabs(Transform.Scale - 1.0f) >= 1e-10f)
                    for (int32_t i = 0; i < n; ++i) spectrum[i] *= Transform.Scale;
                if (UseSynthesisWindow)
                    for (int32_t i = 0; i < n; ++i) spectrum[i] *= window[i];
                for (int32_t i = 0; i < n; ++i) block[h + i] += spectrum[i];
            }
        }
    // Delivery stops at the samples consumed so far, so output never overwrites input that has not
    // been read, even when a channel's input and output share a buffer.
    const int32_t d = std::min(consumed - written, h);
    Deliver(outputs, written, d);
    written += d;
    // The block is about to move left by h, and the position moves with it. With h 256 and
    // position 200, a frame completed 56 samples into the call delivers those 56 and ends at 200 +
    // 56 - 256 = 0.
    OutputPosition += d - h;
    for (int32_t o = 0; o < Outputs; ++o)
        for (int32_t c = 0; c < Channels; ++c) {
            float* block = outputBlockTable_[o * Stride + c];
            Move(block, block + h, n + OverlapSamples);
            // The next frame is added on top of this tail, so the stale copy left by the move has
            // to be cleared.
            std::fill(block + 2 * n - h, block + 2 * n, 0.0f);
        }
    for (int32_t g = 0; g < InputGroups; ++g)
        for (int32_t c = 0; c < Channels; ++c) {
            float* frame = inputTable_[g * Stride + c];
            Move(frame, frame + h, OverlapSamples);
        }
    // The next frame needs only h new samples. OverlapSamples must stay below n, or the loop in
    // Process would take nothing and never end.
    InputFill = OverlapSamples;
}

void YDspProcessor::Process(const float* const* inputs, float* const* outputs, int32_t count) {
    const int32_t n = FrameSize;
    if (n < 1 || count <= 0 || Window.Size != n || Transform.Size != n) return;
    // With a synthesis window each sample is weighted twice, so the squares are what the
    // overlapping frames add up to.
    const float norm = UseSynthesisWindow ? Window.SumOfSquares : Window.Sum;
    Transform.Scale = norm != 0 ? static_cast<float>(OneMinusOverlap / norm) : 1.0f;
    int32_t consumed = 0, written = 0;
    while (consumed < count) {
        const int32_t m = std::min(count - consumed, n - InputFill);
        for (int32_t g = 0; g < InputGroups; ++g)
            for (int32_t c = 0; c < Channels; ++c)
                Move(inputTable_[g * Stride + c] + InputFill, inputs[g * Stride + c] + consumed, m);
        InputFill += m;
        consumed += m;
        if (InputFill == n) RunFrame(outputs, written, consumed);
    }
    Deliver(outputs, written, count - written);
    OutputPosition += count - written;
}

// ---------------------------------------------------------------- band splitter

void YFFTBandSplitter::Configure(YBandSplitSettings& settings) {
    mode = settings.mode;
    sampleRate = std::isfinite(settings.sampleRate) && settings.sampleRate > 0 ? settings.sampleRate : 44100.0;
    tilt = std::isfinite(settings.tilt) ? settings.tilt : 0.0;
    transientTime = std::isfinite(settings.transientTime) ? std::clamp(settings.transientTime, 0.0, 1.0) : 0.05;
    releaseTime = std::isfinite(settings.releaseTime) ? std::clamp(settings.releaseTime, 0.0, 60.0) : 0.01;
    // Written back to the caller's settings, which then show the stride that is really used.
    settings.stride = std::max(settings.stride, settings.channels);
    InputGroups = 1;
    Outputs = std::clamp(settings.bands, 1, YLevelSplit::kMaxBands);
    Channels = settings.channels;
    Stride = settings.stride;
    FrameSize = settings.frameSize;
    Overlap = settings.overlap;
    maxBlockSize = std::clamp(settings.maxBlockSize, 1, kMaxFrames);
    // Comes after maxBlockSize is set, because the override sizes the kept band outputs from it.
    Update();
    smoothingWidth = std::clamp(settings.smoothingWidth, 0, std::max(FrameSize / 2, 0));
    // Missing thresholds count as 0 dB.
    YArray<double, 8> thresholds = settings.thresholds;
    while (thresholds.GetCount() < Outputs) thresholds.Append(0.0);
    levelSplit.Setup(Outputs, thresholds.Data(), settings.sharpness);
    if (mode != 1) return;
    detectors.SetCount(Channels);
    const int32_t perChannel = FrameSize >= 2 ? FrameSize / 2 : 0;
    // Detectors step once per frame, so their rate is the sample rate over the hop: 44100 / (1024
    // - 768) is about 172 a second.
    const double frameRate = perChannel > 0 ? sampleRate / (FrameSize - OverlapSamples) : 0.0;
    for (int32_t c = 0; c < Channels; ++c) {
        YOwnedPointerArray<YDspBlock>& list = detectors[c];
        // Surviving detectors keep their hold, so retuning does not cut off a transient in
        // progress.
        list.Truncate(std::min(list.GetCount(), perChannel));
        while (list.GetCount() < perChannel) list.Append(new YDspBlock());
        for (YDspBlock* block : list) block->Configure(transientTime, releaseTime, frameRate);
    }
}

void YFFTBandSplitter::Update() {
    YDspProcessor::Update();
    ResizeZeroed(spectralScratch_, 2 * std::max(FrameSize, 1));
    PointTable(splitTable_, splitOutput_, Outputs, Channels, Stride, maxBlockSize);
}

void YFFTBandSplitter::Reset() {
    if (FrameSize != 0) YDspProcessor::Setup();
    for (YOwnedPointerArray<YDspBlock>& list : detectors)
        for (YDspBlock* block : list) block->Clear();
}

void YFFTBandSplitter::Split(int32_t band, const float* const* inputs, float* const* outputs, int32_t frames) {
    if (frames <= 0 || band < 0 || band >= Outputs) return;
    // The outputs are sized by Update; without it (a splitter never
    // configured) there is nowhere to keep the bands.
    if (splitTable_.GetCount() != Outputs * Stride) return;
    frames = std::min(frames, maxBlockSize);
    // Writes all bands into the kept outputs. Later bands ignore inputs, so they must ask for the
    // same number of frames to stay in step.
    if (band == 0) Process(inputs, splitTable_.Data(), frames);
    for (int32_t c = 0; c < Channels; ++c) Move(outputs[c], splitTable_[band * Stride + c], frames);
}

void YFFTBandSplitter::OnSpectra(float* const* inputSpectra, float* const* outputSpectra, int32_t n) {
    if (spectralScratch_.GetCount() < 2 * n) return;
    for (int32_t c = 0; c < Channels; ++c) SplitChannel(c, inputSpectra[c], n, spectralScratch_.Data());
}

void YFFTBandSplitter::SplitChannel(int32_t c, const float* spectrum, int32_t n, float* scratch) {
    // The scratch holds four runs of n / 2 floats: for n 1024, magnitudes start at 0, phases at
    // 512, levels at 1024 and the smoothing output at 1536. Channels reuse it one after another.
    const int32_t bins = n / 2;
    float* magnitude = scratch;
    float* phase = scratch + bins;
    float* level = scratch + n;
    const float norm = std::sqrt(1.0f / static_cast<float>(n));
    for (int32_t k = 0; k < bins; ++k) {
        magnitude[k] = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
        phase[k] = std::atan2(spectrum[2 * k + 1], spectrum[2 * k]);
        level[k] = magnitude[k] * norm;
    }
    // Tilt and smoothing change only the level that selects the gains; the magnitudes used for
    // resynthesis stay as analysed.
    if (std::fabs(tilt) >= 1e-10) VecSpectralTilt(level, level, bins, tilt, sampleRate);
    if (smoothingWidth > 0) {
        // The box average reads its input after writing its output: not in place.
        float* smoothed = scratch + n + bins;
        VecBoxAverage(smoothed, level, bins, smoothingWidth, true);
        std::copy(smoothed, smoothed + bins, level);
    }
    // Here the level becomes a transient weight from 0 to 1, so the thresholds then apply to that
    // weight in dB: 0.1 counts as -20.
    if (mode == 1 && c < detectors.GetCount() && detectors[c].GetCount() == bins)
        for (int32_t k = 0; k < bins; ++k) level[k] = detectors[c][k]->Step(level[k]);
    // The floor stands for about -300 dB and keeps the log finite for empty bins.
    for (int32_t k = 0; k < bins; ++k) level[k] = static_cast<float>(std::log(std::max(level[k], 1e-15f)) * kLnToDb);
    for (int32_t d = 0; d < Outputs; ++d) {
        float* out = outputSpectrumTable_[d * Stride + c];
        for (int32_t k = 0; k < bins; ++k) {
            // Scaling the magnitude and keeping the phase leaves the bands aligned, so they can be
            // summed again without cancelling.
            const float m = magnitude[k] * static_cast<float>(levelSplit.Gain(level[k], d));
            out[2 * k] = m * std::cos(phase[k]);
            out[2 * k + 1] = m * std::sin(phase[k]);
        }
    }
}
