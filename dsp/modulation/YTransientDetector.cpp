/*
 * Measures how abruptly a power signal changes from one sample to the next. Each input sample
 * enters the first running sum, the square root of that mean enters the second, and the ratio
 * between successive second means gives the output. Setup has to run first to size both rings and
 * set the scale; Detect then carries indices and sums over from block to block.
 */
#include "dsp/modulation/YTransientDetector.h"

#include <algorithm>
#include <cmath>

namespace {

// Ratios are taken between averages floored here, so silence is no change.
constexpr double kFloor = 1e-8;

}  // namespace

YTransientDetector::YTransientDetector() {
    power_.SetLength(1.0);
    rms_.SetLength(1.0);
}

double YTransientDetector::Ceiling(double t) {
    // A fit over t of the steepest change per sample at 44.1 kHz.
    const double c[7] = {0.010402976880000026, -0.354776623542, 9.19609538838, -139.423931897,
                         1110.73858786,        -4340.17949486,  6571.60321045};
    double y = 0.0;
    // Horner's scheme, starting from the highest coefficient, so c[0] ends up as the constant
    // term.
    for (int32_t i = 6; i >= 0; --i) {
        y = y * t + c[i];
    }
    return y;
}

void YTransientDetector::Setup(double sampleRate) {
    window_ = kWindow;
    sampleRate_ = sampleRate;
    // The same slope spreads over more samples at a higher rate; at 88200 Hz the per-sample change
    // is about half, and a gain of 2 makes up for it.
    gain_ = sampleRate / kReferenceRate;
    power_.SetLength(std::max(window_, kMinPowerWindow) * sampleRate);
    rms_.SetLength(window_ * sampleRate);
    ceiling_ = Ceiling(window_);
    Reset();
}

void YTransientDetector::Reset() {
    power_.Clear();
    rms_.Clear();
    lastRMS_ = 0.0;
}

void YTransientDetector::Average::SetLength(double samples) {
    int32_t n = 1;
    // NaN, infinity and lengths below 2 all become one sample; 0.05 s at 44100 Hz gives 2205.
    if (std::isfinite(samples) && samples >= 2.0) {
        n = int32_t(std::min(samples, double(kMaxWindowSamples)));
    }
    if (n != length) {
        ring.SetCount(n);
        length = n;
        inverseLength = 1.0 / n;
    }
    Clear();
}

void YTransientDetector::Average::Clear() {
    std::fill(ring.Data(), ring.Data() + length, 0.0f);
    index = 0;
    sum = 0.0;
}

void YTransientDetector::Detect(const float* source, float* destination, int32_t m, bool weighted, bool riseOnly) {
    const double inverseCeiling = 1.0 / ceiling_;
    const double ceiling = ceiling_;
    const double gain = gain_;
    float* ring1 = power_.ring.Data();
    float* ring2 = rms_.ring.Data();
    const int32_t n1 = power_.length;
    const int32_t n2 = rms_.length;
    const double k1 = power_.inverseLength;
    const double k2 = rms_.inverseLength;
    int32_t i1 = power_.index;
    int32_t i2 = rms_.index;
    double sum1 = power_.sum;
    double sum2 = rms_.sum;
    // Starting from the stored value keeps GetLastRMS unchanged when m is 0.
    float s = float(lastRMS_);
    for (int32_t i = 0; i < m; ++i) {
        const float x = source[i];
        sum1 = x + (sum1 - ring1[i1]);
        ring1[i1] = x;
        i1 = i1 + 1 == n1 ? 0 : i1 + 1;
        // Rounding in the running sum can leave it slightly below zero, which the square root must
        // not see.
        s = float(std::sqrt(std::max(sum1 * k1, 0.0)));
        const double before = std::max(sum2 * k2, kFloor);
        sum2 = s + (sum2 - ring2[i2]);
        ring2[i2] = s;
        i2 = i2 + 1 == n2 ? 0 : i2 + 1;
        const double after = std::max(sum2 * k2, kFloor);
        // The change u = after / before, or 1 / u for a fall: one division.
        double y = 0.0;
        if (!riseOnly) {
            // Larger over smaller treats both directions alike: 2 to 4 and 4 to 2 both give r = 2.
            const double r = std::max(after, before) / std::min(after, before);
            y = std::min(gain * (r - 1.0), ceiling) * inverseCeiling;
        } else if (after > before) {
            y = std::min(gain * (after / before - 1.0), ceiling) * inverseCeiling;
        }
        destination[i] = float(weighted ? x * y : y);
    }
    power_.index = i1;
    rms_.index = i2;
    power_.sum = sum1;
    rms_.sum = sum2;
    lastRMS_ = s;
    if (!std::isfinite(sum1) || !std::isfinite(sum2)) {
        // A non-finite input would poison the sums for good: start afresh.
        Reset();
    }
}
