/*
 * Builds one linear-phase FIR filter per band and runs the bands with a streaming state for each.
 * DesignLinearPhase combines windowed-sinc low-passes, while DesignFromAnalog samples the
 * recursive crossover's impulse responses and keeps only their magnitudes. Both leave the bands
 * centred at half the kernel length, so they share one latency. YBandBufferArray holds the running
 * states, which must be prepared for the current filters before ProcessBand is used.
 */
#include "dsp/multiband/YLinearPhaseCrossover.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// 2048 taps per 48000 Hz.
constexpr double kLinearPhaseTapsPerHz = 0.042666666666666665;
constexpr double kReferenceRate = 48000.0;
// Analog LP: (max(slope, 4) x 2048 - 6144) taps at 48 kHz.
constexpr int32_t kAnalogTapsPerSlope = 2048;
// At 48 kHz slope 4 gives 4 x 2048 - 6144 = 2048 taps, slope 5 gives 4096 and slope 7 gives 8192.
// Without the floor at slope 4, slope 3 would come to 0 taps and lower ones to negative counts.
constexpr int32_t kAnalogTapsOffset = 6144;
constexpr int32_t kAnalogMinSlope = 4;

int32_t HeldLength(int32_t length) {
    return lh::detail::ArrayPowerOfTwo(
        std::clamp(length, YLinearPhaseCrossover::kMinKernelLength, YLinearPhaseCrossover::kMaxKernelLength));
}

int32_t RoundedLength(double taps) {
    // Clamping while still in floating point keeps the later cast to int32_t within range for very
    // high rates.
    const double held = std::clamp(taps, 0.0, static_cast<double>(YLinearPhaseCrossover::kMaxKernelLength));
    return NearestPowerOfTwoLength(static_cast<int32_t>(std::rint(held)));
}

// Replaces a packed spectrum by its magnitudes: a zero-phase response with
// the same magnitude response. DC and Nyquist take their absolute values
// too, so that a negated band does not flip sign at Nyquist alone.
void KeepMagnitudes(double* spectrum, int32_t size) {
    spectrum[0] = std::fabs(spectrum[0]);
    spectrum[1] = std::fabs(spectrum[1]);
    for (int32_t i = 2; i < size; i += 2) {
        spectrum[i] = std::hypot(spectrum[i], spectrum[i + 1]);
        spectrum[i + 1] = 0.0;
    }
}

}  // namespace

int32_t YLinearPhaseCrossover::LinearPhaseLength(double sampleRate) {
    return RoundedLength(sampleRate * kLinearPhaseTapsPerHz);
}

int32_t YLinearPhaseCrossover::AnalogLinearPhaseLength(int32_t slope, double sampleRate) {
    const int32_t taps = std::max(slope, kAnalogMinSlope) * kAnalogTapsPerSlope - kAnalogTapsOffset;
    return RoundedLength(taps * sampleRate / kReferenceRate);
}

void YLinearPhaseCrossover::ResizeFilters(int32_t count) {
    Filters.Truncate(count);
    while (Filters.GetCount() < count) Filters.Append(new YFilter);
    BandCount = count;
}

void YLinearPhaseCrossover::DesignLinearPhase(int32_t n, const double* frequencies, double sampleRate, int32_t length,
                                              bool hybrid) {
    n = std::clamp(n, 1, YCrossoverAnalog::kMaxBands);
    if (n < 2) return ResizeFilters(n);
    const int32_t a = HeldLength(length);
    // For a = 2048 the low-passes have c = 1024 taps centred at 512. The product of two spans 1024
    // + 1024 - 1 = 2047 taps, which fits in a, with its centre at 512 + 512 = 1024.
    const int32_t c = a / 2, quarter = a / 4;
    ResizeFilters(n);
    const float rate = static_cast<float>(sampleRate);
    for (int32_t j = 0; j < n - 1; ++j) {
        const float f = static_cast<float>(frequencies[j]);
        Filters[j]->DesignWindowedSinc(f, rate, c, hybrid ? f : -1.0, true);
    }
    // The last band: the complement of the last point's low-pass.
    Filters[n - 1]->CopyLinearPhase(*Filters[n - 2]);
    Filters[n - 1]->InvertKernel();
    // The bands between: LP_k times the complement of LP_(k-1), centred at
    // a / 2. Descending, so that the complement is still the plain low-pass.
    for (int32_t i = n - 1; i >= 2; --i) {
        YFilter& band = *Filters[i - 1];
        band.SetKernelLength(a);
        band.PrepareSpectrum();
        band.MultiplyByComplement(*Filters[i - 2]);
    }
    // The outer bands move from a / 4 to the same centre.
    for (YFilter* outer : {Filters[n - 1], Filters[0]}) {
        outer->SetKernelLength(a);
        float* h = outer->GetKernel();
        // The c taps move up by a / 4, less than their own length, so source and target overlap
        // and memmove is required. For a = 2048 the centre goes from 512 to 1024.
        std::memmove(h + quarter, h, sizeof(float) * static_cast<size_t>(c));
        std::fill(h, h + quarter, 0.0f);
        outer->PrepareSpectrum();
    }
}

void YLinearPhaseCrossover::DesignFromAnalog(YCrossoverAnalog& analog, int32_t length) {
    const int32_t n = analog.GetBandCount();
    if (n < 2) return ResizeFilters(n);
    const int32_t l = HeldLength(length);
    ResizeFilters(n);
    DesignResponse.SetCount(l);
    double* h = DesignResponse.Data();
    DesignTransform.SetSize(l);
    // One matrix serves every band without a reset: a response run touches only band b's own four
    // rows, which are still zero when its turn comes.
    YBandMatrix matrix;  // lives for this design only
    for (int32_t b = 0; b < n; ++b) {
        std::fill(h, h + l, 0.0);
        h[0] = 1.0;
        // The response leaves out the all-passes, which change phase but not magnitude, and the
        // phase is dropped in the next steps anyway.
        analog.ComputeBandResponse(matrix, b, h, h, l);
        DesignTransform.Forward(h);
        KeepMagnitudes(h, l);
        DesignTransform.Inverse(h);
        // Zero phase about sample 0 becomes linear phase about l / 2.
        std::swap_ranges(h, h + l / 2, h + l / 2);
        YFilter& band = *Filters[b];
        band.SetKernelLength(l);
        float* kernel = band.GetKernel();
        for (int32_t i = 0; i < l; ++i) kernel[i] = static_cast<float>(h[i]);
        band.PrepareSpectrum();
    }
}

// Any filter would do, as the designs give all bands the same length and centre. With fewer than
// two bands the signal is passed through, so the latency is 0.
int32_t YLinearPhaseCrossover::GetLatency() const { return BandCount >= 2 ? Filters[0]->GetLinearPhaseLatency() : 0; }

void YBandBufferArray::Prepare(YLinearPhaseCrossover& crossover) {
    const int32_t n = crossover.GetBandCount() >= 2 ? crossover.GetBandCount() : 0;
    States.Truncate(n);
    while (States.GetCount() < n) States.Append(new YLinearPhaseState);
    for (int32_t b = 0; b < n; ++b) {
        YLinearPhaseState& state = *States[b];
        const int32_t half = crossover.GetFilter(b).GetFFTSize() / 2;
        // A state that already has the right overlap length is left alone, so its running history
        // survives a redesign of the same size.
        if (!state.sized || state.overlap.GetCount() != half) crossover.GetFilter(b).PrepareLinearPhaseState(state);
    }
}

bool YBandBufferArray::IsPreparedFor(const YLinearPhaseCrossover& crossover) const {
    const int32_t n = crossover.GetBandCount() >= 2 ? crossover.GetBandCount() : 0;
    // These are the same tests Prepare makes, but nothing is changed or allocated here.
    if (States.GetCount() != n) return false;
    for (int32_t b = 0; b < n; ++b) {
        const YLinearPhaseState& state = *States[b];
        if (!state.sized || state.overlap.GetCount() != crossover.GetFilter(b).GetFFTSize() / 2) return false;
    }
    return true;
}

void YBandBufferArray::Reset() {
    for (YLinearPhaseState* state : States) state->Reset();
}

void YBandBufferArray::CopyFrom(const YBandBufferArray& other) {
    // Only the bands both arrays have are copied; further states here keep their contents.
    const int32_t count = std::min(States.GetCount(), other.States.GetCount());
    for (int32_t b = 0; b < count; ++b) States[b]->CopyFrom(*other.States[b]);
}

void YBandBufferArray::ProcessBand(YLinearPhaseCrossover& crossover, int32_t band, const float* input, float* output,
                                   int32_t count) {
    // Without a state or filter for the band, as below two bands, the input is copied through
    // undelayed. State sizes are not checked here; IsPreparedFor does that.
    if (band < 0 || band >= States.GetCount() || band >= crossover.GetBandCount()) {
        if (input != output && count > 0) std::memmove(output, input, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    crossover.GetFilter(band).ProcessLinearPhase(*States[band], input, output, count);
}
