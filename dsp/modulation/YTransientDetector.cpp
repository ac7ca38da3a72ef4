#include "dsp/modulation/YTransientDetector.h"

#include <algorithm>
#include <cmath>

namespace {

// Ratios are taken between averages floored here, so silence is no change.
constexpr double kFloor = 1e-8;

}  // namespace

YTransientDetector::YTransientDetector() {
    power_.SetLength(1);
    rms_.SetLength(1);
}

double YTransientDetector::Ceiling(double t) {
    // A fit over t of the steepest change per sample at 44.1 kHz.
    const double c[7] = {0.010402976880000026, -0.354776623542, 9.19609538838, -139.423931897,
                         1110.73858786,        -4340.17949486,  6571.60321045};
    double y = 0.0;
    for (int32_t i = 6; i >= 0; --i) {
        y = y * t + c[i];
    }
    return y;
}

void YTransientDetector::Setup(double sampleRate) {
    window_ = kWindow;
    sampleRate_ = sampleRate;
    gain_ = sampleRate / kReferenceRate;
    power_.SetLength(std::max(window_, kMinPowerWindow) * sampleRate);
    rms_.SetLength(window_ * sampleRate);
    ceiling_ = Ceiling(window_);
    Reset();
}

void YTransientDetector::Reset() {
    power_.Reset();
    rms_.Reset();
    lastRMS_ = 0.0;
}

void YTransientDetector::Detect(const float* source, float* destination, int32_t m, bool weighted, bool riseOnly) {
    const double inverseCeiling = 1.0 / ceiling_;
    for (int32_t i = 0; i < m; ++i) {
        const float x = source[i];
        float mean = 0.0f;
        power_.Process(&x, &mean, 1);
        const float s = float(std::sqrt(std::max(double(mean), 0.0)));
        lastRMS_ = s;
        const double before = std::max(rms_.GetMean(), kFloor);
        float averaged = 0.0f;
        rms_.Process(&s, &averaged, 1);
        const double u = std::max(rms_.GetMean(), kFloor) / before;
        double y = 0.0;
        if (!riseOnly) {
            y = std::min(gain_ * ((u > 1.0 ? u : 1.0 / u) - 1.0), ceiling_) * inverseCeiling;
        } else if (u > 1.0) {
            y = std::min(gain_ * (u - 1.0), ceiling_) * inverseCeiling;
        }
        destination[i] = float(weighted ? x * y : y);
    }
}
