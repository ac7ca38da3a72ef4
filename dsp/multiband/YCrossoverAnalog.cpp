/*
 * Splits a signal into bands with recursive filters. DesignPoint turns the slope setting into
 * high-pass, low-pass and all-pass cascades for a crossover point, and RunBand lists the cascades
 * one band needs in a ChainList and runs them in a single kernel pass. The coefficients belong to
 * the crossover, while filter memories and scratch sit in the caller's YBandMatrix. Within a block
 * RunBand leaves a partly filtered signal in that scratch for the next band, so the bands must run
 * in ascending order with the same input and count.
 */
#include "dsp/multiband/YCrossoverAnalog.h"

#include "dsp/filters/YBiquadDesign.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Q values of the sections of a Butterworth low-pass of order 2, 4, .. 10,
// 1 / (2 cos((2k - 1) pi / (2N))) to ten places, highest first: slope
// 24 x s dB/oct runs row s - 1 twice (a Linkwitz-Riley of order 4s).
constexpr double kButterworthQ[5][YBiquadCascade::kMaxSections] = {
    {0.7071067812},
    {1.3065629649, 0.5411961001},
    {1.9318516526, 0.7071067812, 0.5176380902},
    {2.5629154477, 0.8999762231, 0.6013448869, 0.5097955791},
    {3.1962266107, 1.1013446323, 0.7071067812, 0.5611631188, 0.5062325629},
};
// At Q 0.5 a second-order low-pass or high-pass is down to half amplitude at its cutoff, so the
// two sides of a 12 dB/oct point cross at -6 dB.
constexpr double kSecondOrderQ = 0.5;

void DesignCascade(YBiquadCascade& cascade, int32_t type, int32_t sections, const double* q, double frequency,
                   double rate) {
    for (int32_t s = 0; s < sections; ++s) cascade.Sections[s].Design(type, 0.0, frequency, rate, q[s]);
    cascade.Count = sections;
}

void DesignPoint(YBiquadCascade& hp, YBiquadCascade& lp, YBiquadCascade& ap, int32_t slope, double f, double rate) {
    const double q2[1] = {kSecondOrderQ};
    switch (slope) {
        case kSlope6A:
            DesignCascade(hp, lh::dsp::kHighPass6Bilinear, 1, q2, f, rate);
            DesignCascade(lp, lh::dsp::kLowPass6Bilinear, 1, q2, f, rate);
            // An empty all-pass adds nothing to a chain: the first-order pair already sums to the
            // input, so there is no phase to match.
            ap.Count = 0;
            return;
        case kSlope6B:
            DesignCascade(hp, lh::dsp::kHighPass6Zero, 1, q2, f, rate);
            DesignCascade(lp, lh::dsp::kLowPass6Zero, 1, q2, f, rate);
            ap.Count = 0;
            return;
        case kSlope12:
            DesignCascade(hp, lh::dsp::kHighPass, 1, q2, f, rate);
            DesignCascade(lp, lh::dsp::kLowPass, 1, q2, f, rate);
            DesignCascade(ap, lh::dsp::kAllPass1, 1, q2, f, rate);
            return;
        // Slopes 3 to 7 arrive here, as Design clamps the setting. Slope 5 gives 3 sections and Q
        // row 2; RunBand runs the high-pass and low-pass twice, so 2 x 3 x 12 = 72 dB/oct. The
        // all-pass takes the same Q values but runs once, which matches the phase of the summed
        // pair.
        default: {
            const int32_t sections = slope - 2;
            const double* q = kButterworthQ[slope - kSlope24];
            DesignCascade(hp, lh::dsp::kHighPass, sections, q, f, rate);
            DesignCascade(lp, lh::dsp::kLowPass, sections, q, f, rate);
            DesignCascade(ap, lh::dsp::kAllPass, sections, q, f, rate);
        }
    }
}

void ResizeCascades(YOwnedPointerArray<YBiquadCascade>& cascades, int32_t count) {
    while (cascades.GetCount() > count) cascades.RemoveAt(cascades.GetCount() - 1);
    while (cascades.GetCount() < count) cascades.Append(new YBiquadCascade);
}

template <typename Sample>
void CopySamples(const Sample* input, Sample* output, int32_t count) {
    if (input != output && count > 0) std::memmove(output, input, sizeof(Sample) * static_cast<size_t>(count));
}

// The section and memory lists of one chain, built on the stack and run
// as one pass of the cascade kernel.
struct ChainList {
    // The fullest chain, 32 bands at 120 dB/oct, takes 31 points x 2 passes x 5 sections = 310 of
    // the 320 entries, so Add has no bounds check.
    YBiquad* sections[YCrossoverAnalog::kMaxChainSections];
    BiquadState* states[YCrossoverAnalog::kMaxChainSections];
    int32_t count = 0;

    void Add(YBiquadCascade& cascade, BiquadState* slot) {
        for (int32_t s = 0; s < cascade.Count; ++s) {
            sections[count] = &cascade.Sections[s];
            states[count] = &slot[s];
            ++count;
        }
    }
    void Run(const float* input, float* output, int32_t n) {
        if (count == 0) return CopySamples(input, output, n);
        BiquadCascadeFloatIndirect(sections, states, count, input, output, n, false);
        Finish();
    }
    void Run(const double* input, double* output, int32_t n) {
        if (count == 0) return CopySamples(input, output, n);
        BiquadCascadeDoubleIndirect(sections, states, count, input, output, n, false);
        Finish();
    }
    // A non-finite sample would stay in the memories for good; only the
    // block that carried it is lost.
    void Finish() {
        for (int32_t i = 0; i < count; ++i) lh::dsp::ScrubBiquadStates(states[i], 1);
        // Emptying the list lets RunBand fill the same ChainList again for a second run; otherwise
        // the first run's filters would be applied again.
        count = 0;
    }
};

}  // namespace

void YBandMatrix::SetBandCount(int32_t n) {
    if (n == BandCount) return;
    const int32_t slots = 4 * n * n;
    Slots.Clear(true);
    Slots.SetCapacity(slots <= kInlineSlots ? slots : lh::detail::ArrayPowerOfTwo(slots));
    Slots.SetCount(slots);
    BandCount = n;
}

void YBandMatrix::ReserveScratch(int32_t maxBlock) {
    ScratchFor(static_cast<float*>(nullptr), maxBlock);
    ScratchFor(static_cast<double*>(nullptr), maxBlock);
}

void YBandMatrix::Silence() {
    for (YBandSlot& slot : Slots) slot = YBandSlot{};
}

void YBandMatrix::CopyMemoriesFrom(const YBandMatrix& other) {
    // Slot indices depend on the band count, so memories from another layout would land on the
    // wrong filters, and a larger table would be written past the end.
    if (BandCount != other.BandCount || Slots.GetCount() != other.Slots.GetCount()) return;
    std::copy(other.Slots.begin(), other.Slots.end(), Slots.begin());
}

void YBandMatrix::Free() {
    Slots.Free();
    FloatScratch.Free();
    DoubleScratch.Free();
    BandCount = 0;
}

float* YBandMatrix::ScratchFor(float*, int32_t n) {
    // Grows but never shrinks: within a block of constant count the buffer stays put, and what
    // band b - 1 wrote is still there for band b.
    if (FloatScratch.GetCount() < n) FloatScratch.SetCount(n);
    return FloatScratch.Data();
}

double* YBandMatrix::ScratchFor(double*, int32_t n) {
    if (DoubleScratch.GetCount() < n) DoubleScratch.SetCount(n);
    return DoubleScratch.Data();
}

void YCrossoverAnalog::Design(int32_t bandCount, const double* frequencies, double sampleRate, int32_t slope) {
    bandCount = std::clamp(bandCount, 1, kMaxBands);
    slope = std::clamp(slope, static_cast<int32_t>(kSlope6A), static_cast<int32_t>(kSlope120));
    const int32_t points = bandCount - 1;
    ResizeCascades(HighPass, points);
    ResizeCascades(LowPass, points);
    ResizeCascades(AllPass, points);
    BandCount = bandCount;
    Slope = slope;
    for (int32_t j = 0; j < points; ++j)
        DesignPoint(*HighPass[j], *LowPass[j], *AllPass[j], slope, frequencies[j], sampleRate);
}

template <typename Sample>
void YCrossoverAnalog::RunBand(YBandMatrix& matrix, int32_t b, const Sample* x, Sample* y, int32_t count,
                               bool withAllPass) {
    const int32_t n = BandCount;
    if (count <= 0) return;
    if (n < 2 || b < 0 || b >= n) return CopySamples(x, y, count);
    matrix.SetBandCount(n);
    ChainList chain;
    if (Slope < kSlope12) {
        if (!withAllPass) {
            // The response: the high-passes of every point below, then the
            // band's own low-pass, in one pass.
            for (int32_t j = 0; j < b; ++j) chain.Add(*HighPass[j], matrix.Slot(4 * b * n + j));
            if (b < n - 1) chain.Add(*LowPass[b], matrix.Slot((4 * b + 2) * n + b));
            return chain.Run(x, y, count);
        }
        const Sample* source = x;
        if (b >= 1) {
            // The remainder above point b - 1, carried from band b - 1.
            Sample* remainder = matrix.ScratchFor(static_cast<Sample*>(nullptr), count);
            // High-pass b - 1 keeps its memory in row 0 of band b - 1. With 3 bands, band 1 uses
            // slot 0 here and slot (4 + 2) x 3 = 18 for its low-pass.
            chain.Add(*HighPass[b - 1], matrix.Slot(4 * (b - 1) * n));
            // Band 1 starts from the input; later bands filter the remainder in place, so skipping
            // a band or running it twice would leave the wrong high-passes in it.
            chain.Run(b == 1 ? x : remainder, remainder, count);
            source = remainder;
        }
        if (b == n - 1) return CopySamples(source, y, count);
        chain.Add(*LowPass[b], matrix.Slot((4 * b + 2) * n));
        return chain.Run(source, y, count);
    }
    const Sample* source = x;
    if (withAllPass && b >= 2) {
        // The input through AP_0 .. AP_(b-2), carried from band b - 1.
        Sample* aligned = matrix.ScratchFor(static_cast<Sample*>(nullptr), count);
        // Only the newest all-pass runs here, since the scratch has already been through the
        // earlier ones. It gives band b the phase that the lower bands' sum picks up at point b -
        // 2.
        chain.Add(*AllPass[b - 2], matrix.Slot((4 * b + 1) * n + b - 2));
        chain.Run(b == 2 ? x : aligned, aligned, count);
        source = aligned;
    }
    const int32_t passes = Slope >= kSlope24 ? 2 : 1;
    // From 24 dB/oct each cascade runs twice, and each pass needs its own memory: the high-pass
    // takes positions 0 and 1 of row 0, the low-passes take rows 2 and 3 at position l. With 3
    // bands, band 1 uses slots 12 and 13 for point 0, then 19 and 22 for point 1.
    if (b >= 1)
        for (int32_t p = 0; p < passes; ++p) chain.Add(*HighPass[b - 1], matrix.Slot(4 * b * n + p));
    for (int32_t l = b; l < n - 1; ++l)
        for (int32_t p = 0; p < passes; ++p) chain.Add(*LowPass[l], matrix.Slot((4 * b + 2 + p) * n + l));
    chain.Run(source, y, count);
    // At the cutoff, second-order low-pass and high-pass outputs are half a cycle apart, so the
    // two bands of a single point would cancel there if added without the sign change.
    if (Slope == kSlope12 && (b & 1) != 0)
        for (int32_t i = 0; i < count; ++i) y[i] = -y[i];
}

void YCrossoverAnalog::ProcessBand(YBandMatrix& matrix, int32_t band, const float* input, float* output,
                                   int32_t count) {
    RunBand(matrix, band, input, output, count, true);
}

void YCrossoverAnalog::ProcessBand(YBandMatrix& matrix, int32_t band, const double* input, double* output,
                                   int32_t count) {
    RunBand(matrix, band, input, output, count, true);
}

void YCrossoverAnalog::ComputeBandResponse(YBandMatrix& matrix, int32_t band, const float* input, float* output,
                                           int32_t count) {
    RunBand(matrix, band, input, output, count, false);
}

void YCrossoverAnalog::ComputeBandResponse(YBandMatrix& matrix, int32_t band, const double* input, double* output,
                                           int32_t count) {
    RunBand(matrix, band, input, output, count, false);
}

void YCrossoverAnalog::RunAllPass(YBandMatrix& matrix, int32_t row, const float* input, float* output, int32_t count) {
    const int32_t n = BandCount;
    if (count <= 0) return;
    if (Slope < kSlope12 || n < 2) return CopySamples(input, output, count);
    matrix.SetBandCount(n);
    row = std::clamp(row, 0, n - 1);
    ChainList chain;
    for (int32_t j = 0; j < n - 1; ++j) chain.Add(*AllPass[j], matrix.Slot((4 * row + 1) * n + j));
    chain.Run(input, output, count);
}

void LimitCrossoverPoints(double* frequencies, int32_t count, double sampleRate) {
    if (count <= 0) return;
    // At 44100 Hz the top is 0.45 x 44100 = 19845 Hz; at 48000 Hz the fixed 20000 Hz is the lower
    // of the two.
    const double top = std::max(std::min(kMaxCrossoverHz, kMaxCrossoverRatio * sampleRate), kMinCrossoverHz);
    // From the top down, so that the last point leaves room below it for
    // the others; then from the bottom up, so that they ascend.
    double ceiling = top;
    for (int32_t j = count - 1; j >= 0; --j) {
        // A NaN or infinite point becomes 20 Hz; std::clamp would let a NaN through.
        const double f = std::isfinite(frequencies[j]) ? frequencies[j] : kMinCrossoverHz;
        // The lower bound follows a ceiling that falls under 20 Hz, because std::clamp is
        // undefined when its bounds are reversed.
        frequencies[j] = std::clamp(f, std::min(kMinCrossoverHz, ceiling), ceiling);
        ceiling /= kMinCrossoverStep;
    }
    // Points of 1000 and 500 Hz pass the first loop unchanged and come out of this one as 1000 and
    // 1000.1 Hz.
    for (int32_t j = 1; j < count; ++j)
        frequencies[j] = std::max(frequencies[j], frequencies[j - 1] * kMinCrossoverStep);
}
