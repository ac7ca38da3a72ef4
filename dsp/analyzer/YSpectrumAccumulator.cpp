/*
 * Condenses successive spectrum frames into one curve and maps such bins onto logarithmically
 * spaced display points. An accumulator needs Setup first, then takes one Process call per frame,
 * and GetResult can read the state at any time after Setup. The two averages keep sums and divide
 * on reading, while the holds keep the finished values. YSpectrumMapping caches its point
 * frequencies and bin positions and rebuilds them only when the range, transform size or rate
 * changes; Map then reads them. DeharmonizeSpectrum works on a plain array and keeps no state.
 */
#include "dsp/analyzer/YSpectrumAccumulator.h"

#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void Fill(YFloatArray& values, float value) { std::fill(values.begin(), values.end(), value); }

// ln(1e-4): a frame whose loudest bin lies below this (-80 dB) is silence to
// the long-term average.
constexpr float kLongTermSilence = -9.210340372f;

}  // namespace

void YSpectrumMovingAverage::Setup(int32_t frameCount, int32_t fftSize, double) {
    const int32_t m = fftSize / 2;
    const int32_t k = std::max(frameCount, 1);
    // An unchanged layout keeps the collected frames, so a repeated Setup does not restart the
    // average.
    if (sum_.GetCount() == m && frames_ == k && size_ == m) return;
    size_ = m;
    frames_ = k;
    ResizeZeroed(sum_, m);
    ResizeZeroed(history_, m * k);
    filled_ = 0;
    ringPosition_ = 0;
}

void YSpectrumMovingAverage::Reset() {
    filled_ = 0;
    ringPosition_ = 0;
    Fill(sum_, 0);
    Fill(history_, 0);
}

void YSpectrumMovingAverage::Process(const float* spectrum) {
    float* slot = history_.Data() + static_cast<int64_t>(ringPosition_) * size_;
    float* sum = sum_.Data();
    // The newest frame in, the oldest out, in vector passes.
    VecAdd(sum, spectrum, size_);
    // The slot about to be overwritten holds the oldest frame, or zeros until the ring has filled,
    // so the subtraction is harmless during the first frames_ calls.
    VecAddScaled(sum, slot, size_, -1.0f);
    std::memcpy(slot, spectrum, sizeof(float) * size_);
    ringPosition_ = (ringPosition_ + 1) % frames_;
    filled_ = std::min(filled_ + 1, frames_);
}

void YSpectrumMovingAverage::GetResult(float* out) const {
    if (filled_ <= 0) {
        std::fill(out, out + size_, EmptyValue());
        return;
    }
    // Dividing by the frames actually received keeps a part-filled window at the right level:
    // after 3 of 8 frames the sum is divided by 3.
    VecScaleOffset(out, sum_.Data(), size_, 1.0f / static_cast<float>(filled_), 0.0f);
}

void YSpectrumLongTermAverage::Setup(int32_t, int32_t fftSize, double) {
    const int32_t m = fftSize / 2;
    if (size_ == m && sum_.GetCount() == m) return;
    size_ = m;
    ResizeZeroed(sum_, m);
    frameCount_ = 0;
}

void YSpectrumLongTermAverage::Reset() {
    Fill(sum_, 0);
    frameCount_ = 0;
}

void YSpectrumLongTermAverage::Process(const float* spectrum) {
    if (size_ <= 0) return;
    // Linear magnitudes meet the same -80 dB gate as their logarithms.
    const float gate = Logarithmic ? kLongTermSilence : 1e-4f;
    // A gated frame changes neither the sum nor the count, so pauses do not pull the average down.
    // The size check above is needed because max_element has nothing to point at in an empty
    // range.
    if (*std::max_element(spectrum, spectrum + size_) < gate) return;
    float* sum = sum_.Data();
    for (int32_t i = 0; i < size_; ++i) sum[i] += spectrum[i];
    ++frameCount_;
}

void YSpectrumLongTermAverage::GetResult(float* out) const {
    if (frameCount_ <= 0) {
        std::fill(out, out + size_, EmptyValue());
        return;
    }
    const float scale = 1.0f / static_cast<float>(frameCount_);
    const float* sum = sum_.Data();
    for (int32_t i = 0; i < size_; ++i) out[i] = sum[i] * scale;
}

void YSpectrumPeakHold::Setup(int32_t, int32_t fftSize, double frameRate) {
    const int32_t m = fftSize / 2;
    if (size_ != m || held_.GetCount() != m) {
        size_ = m;
        held_.SetCount(m);
        Fill(held_, HoldStart());
    }
    // Runs even when the size stayed, so a new frame rate takes effect without losing the held
    // values. At 50 frames per second the step is -0.02, and 50 calls lower an unrefreshed bin by
    // 1.
    decayStep_ = frameRate > 0 ? static_cast<float>(-1.0 / frameRate) : 0.0f;
}

void YSpectrumMaxHold::Setup(int32_t frameCount, int32_t fftSize, double frameRate) {
    YSpectrumPeakHold::Setup(frameCount, fftSize, frameRate);
    // Has to follow the base Setup, which sets a falling step; with 0 a held value can only rise.
    decayStep_ = 0;
}

void YSpectrumPeakHold::Reset() { Fill(held_, HoldStart()); }

void YSpectrumPeakHold::Process(const float* spectrum) {
    float* held = held_.Data();
    for (int32_t i = 0; i < size_; ++i) held[i] = std::max(held[i] + decayStep_, spectrum[i]);
}

void YSpectrumPeakHold::GetResult(float* out) const { std::memcpy(out, held_.Data(), sizeof(float) * size_); }

// The caller owns the returned object. Any curve number other than 0, 1 or 2 gives the maximum
// hold.
YSpectrumAccumulator* CreateSpectrumAccumulator(int32_t curve, bool logarithmic) {
    switch (curve) {
        case 0: return new YSpectrumMovingAverage(logarithmic);
        case 1: return new YSpectrumLongTermAverage(logarithmic);
        case 2: return new YSpectrumPeakHold(logarithmic);
        default: return new YSpectrumMaxHold(logarithmic);
    }
}

// Both limits must be positive and different, because their logarithms are taken and the
// difference divides. From 20 to 20000 with 4 points the step is one decade, giving 20, 200, 2000
// and 20000.
void YSpectrumMapping::SetRange(int32_t points, double lowest, double highest) {
    if (points == Points && std::abs(lowest - Lowest) < 1e-10 && std::abs(highest - Highest) < 1e-10) return;
    Points = points;
    Lowest = lowest;
    Highest = highest;
    LogLowest = std::log10(lowest);
    LogHighest = std::log10(highest);
    PointsPerDecade = points / (LogHighest - LogLowest);
    PointFrequencies.SetCount(points);
    const double step = points > 1 ? (LogHighest - LogLowest) / (points - 1) : 0.0;
    for (int32_t i = 0; i < points; ++i) PointFrequencies[i] = static_cast<float>(std::pow(10.0, LogLowest + i * step));
    // New points need new positions even when the transform stayed.
    FFTSize = 0;
}

void YSpectrumMapping::Setup(int32_t fftSize, int32_t points, double rate, double lowest, double highest) {
    // Must come before the comparison: a changed range zeroes FFTSize, which forces the positions
    // to be rebuilt.
    SetRange(points, lowest, highest);
    if (fftSize == FFTSize && std::abs(rate - Rate) < 1e-10) return;
    FFTSize = fftSize;
    Rate = rate;
    UpdateBinPositions();
}

void YSpectrumMapping::UpdateBinPositions() {
    const double even = 2.0 * (FFTSize / 2);
    BinPositions.SetCount(Points);
    for (int32_t i = 0; i < Points; ++i) {
        // At rate 48000 and size 4096, 1000 Hz lies at bin 85.33. Stopping 1 Hz short of half the
        // rate keeps the position below bin FFTSize / 2, one past the last.
        BinPositions[i] = static_cast<float>(std::min<double>(PointFrequencies[i], Rate / 2 - 1) * even / Rate);
    }
    // Points count as dense until the first step of more than one bin. Map interpolates between
    // bins for the dense points and combines whole bins for the rest.
    DenseCount = Points;
    float previous = Points > 0 ? BinPositions[0] : 0.0f;
    for (int32_t i = 0; i < Points; ++i) {
        if (BinPositions[i] - previous > 1.0f) {
            DenseCount = i;
            break;
        }
        previous = BinPositions[i];
    }
    // The first sparse point, or the last point if there is none, bounds every dense position; the
    // 2 added below makes room for the upper bin of the interpolation.
    const int32_t at = std::min(DenseCount, Points - 1);
    binsNeeded_ = Points > 0 ? static_cast<int32_t>(BinPositions[at]) + 2 : 0;
    binsNeeded_ = std::min(binsNeeded_, FFTSize / 2);
}

// work needs room for binsNeeded_ values. Dense points are interpolated in the logarithm, so
// halfway along a straight stretch between 1 and 0.01 the result is 0.1. Sparse points read bins
// directly, in whatever scale the input has.
void YSpectrumMapping::Map(const float* bins, float* out, bool maximum, bool logInput, float* work) const {
    if (logInput) {
        std::memcpy(work, bins, sizeof(float) * binsNeeded_);
    } else {
        // Floored first: a negative linear value would have no logarithm.
        for (int32_t i = 0; i < binsNeeded_; ++i) work[i] = std::max(bins[i], 0.0f) + 1e-15f;
        VecLog(work, work, binsNeeded_);
    }
    const float* position = BinPositions.Data();
    for (int32_t i = 0; i < DenseCount; ++i) {
        const float p = position[i];
        const int32_t d = std::min(static_cast<int32_t>(p), binsNeeded_ - 2);
        const float x = p - d;
        const float e = work[d], f = work[d + 1];
        float value = e + x * (f - e);
        if (d >= 1 && d < binsNeeded_ - 2) {
            const float h = work[d - 1], k = work[d + 2];
            // The cubic is used only where one of the two joined bins is a local maximum, to round
            // the peak; elsewhere the straight line stands.
            if ((e > h && e > f) || (e < f && f > k)) {
                value = e + x * (0.5f * (f - h) +
                                 x * ((h - 2.5f * e + 2 * f - 0.5f * k) + x * (1.5f * (e - f) + 0.5f * (k - h))));
                // In the logarithm a neighbour at the floor makes the cubic
                // overshoot by several dB beside a sharp peak: keep it
                // between the two bins it joins.
                value = std::clamp(value, std::min(e, f), std::max(e, f));
            }
        }
        out[i] = value;
    }
    if (!logInput) VecExp(out, out, DenseCount);
    for (int32_t i = DenseCount; i < Points; ++i) {
        // Each range starts where the previous one ended, so no bin is skipped or counted twice:
        // positions 100.2, 102.7 and 105.1 give bins 100 to 101, then 102 to 104.
        const int32_t u = static_cast<int32_t>(position[i - 1 < 0 ? 0 : i - 1]);
        const int32_t v = static_cast<int32_t>(position[i]);
        // Points limited to the same top position have an empty range. Leaving here also keeps the
        // mean from dividing by zero.
        if (u == v) {
            std::fill(out + i, out + Points, 0.0f);
            return;
        }
        if (maximum) {
            out[i] = *std::max_element(bins + u, bins + v);
        } else {
            float sum = 0;
            for (int32_t b = u; b < v; ++b) sum += bins[b];
            out[i] = sum / static_cast<float>(v - u);
        }
    }
}

void DeharmonizeSpectrum(float* values, int32_t count, double amount, float* scratch) {
    if (amount <= 1e-10 || count <= 0) return;
    const float peak = *std::max_element(values, values + count);
    if (peak <= 1e-5f) return;
    // Both passes read energy from this untouched copy, while their effects on values multiply.
    std::memcpy(scratch, values, sizeof(float) * count);
    // The share that survives without support from higher bins: amount 0.1 leaves about 0.185,
    // amount 1 leaves nothing.
    const float v = static_cast<float>(std::pow(1.0 - amount, 16));
    for (int32_t h = 2; h <= 3; ++h) {
        values[0] *= v;
        int32_t m = 1;
        for (; h * m <= count - 1; ++m) {
            float energy = 0;
            // Sums the h bins ending at h * m: for m = 5 these are bins 9 and 10, then 13 to 15 in
            // the second pass.
            for (int32_t j = h * m - h + 1; j <= h * m; ++j) energy += scratch[j];
            const float weighted = values[m] * energy;
            values[m] = weighted + v * (values[m] - weighted);
        }
        // The multiples of these bins lie past the end, so they are treated as having no energy
        // there.
        for (; m < count; ++m) values[m] *= v;
    }
    const float top = *std::max_element(values, values + count);
    if (top > 1e-20f) {
        // Brings the loudest bin back to its level before the passes.
        const float scale = peak / top;
        for (int32_t i = 0; i < count; ++i) values[i] *= scale;
    }
}
