#include "dsp/pitch/YScaleQuantizer.h"

#include <cmath>
#include <initializer_list>

namespace {

// Candidates on either side of the rounded note: up to six semitones away.
constexpr int32_t kSearchSteps = 6;
constexpr double kZeroTimeConstant = 1e-10;

double Fourth(double x) { return (x * x) * (x * x); }

}  // namespace

YScaleQuantizer::YScaleQuantizer() { UpdateRates(); }

void YScaleQuantizer::UpdateRates() {
    progressRate_ = 1.0 / (Fourth(1.0 - Transition) * SampleRate + 1.0);
    timeConstant_ = Fourth(1.0 - Smoothing) * SampleRate;
}

int32_t YScaleQuantizer::NearestNote(double x) const {
    // Ties go to the even note, and nothing reaches the integer conversion
    // that does not fit it (NaN fails the test too).
    const double rounded = std::nearbyint(x);
    if (!(rounded >= 0.0 && rounded < 2147483647.0 - kSearchSteps)) return -1;
    const int32_t r = int32_t(rounded);
    if (Allowed[r % 12]) return r;
    const int32_t d = x > r ? 1 : -1;
    for (int32_t k = 1; k <= kSearchSteps; ++k) {
        for (int32_t c : {r + k * d, r - k * d}) {
            if (Allowed[(c % 12 + 12) % 12]) return c;
            if (k == kSearchSteps) break;  // r - 6d is r + 6d's pitch class
        }
    }
    return -1;
}

double YScaleQuantizer::Process(double x, int32_t n) {
    inputNote_ = x;
    const int32_t b = NearestNote(x);
    if (b < 0) {
        outputNote_ = x;
        currentNote_ = -1;
        return outputNote_;
    }
    if (b != currentNote_) {
        progress_ = 0.0;
        deviation_ = 0.0;
        currentNote_ = b;
    }
    if (n < 1) n = 1;
    const double blocks = timeConstant_ / n;
    const double k = std::fabs(blocks) >= kZeroTimeConstant ? std::exp(-1.0 / blocks) : 0.0;
    const double e = x - b;
    deviation_ = (deviation_ - e) * k + e;
    outputNote_ = x - deviation_ * progress_;
    progress_ = std::fmin(progress_ + n * progressRate_, 1.0);
    return outputNote_;
}
