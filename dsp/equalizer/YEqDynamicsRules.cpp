#include "dsp/equalizer/YEqDynamicsRules.h"

#include <algorithm>
#include <cmath>

namespace lh::dsp {

namespace {

// Band types of the dynamic equaliser (their stored order).
constexpr int32_t kTypePeak = 0;
constexpr int32_t kTypePeakAnalog = 1;
constexpr int32_t kTypeLowShelfHO = 4;
constexpr int32_t kTypeHighShelfHO = 5;
constexpr int32_t kTypeLowShelf = 6;
constexpr int32_t kTypeHighShelf = 7;
constexpr int32_t kTypeLowSlope = 8;
constexpr int32_t kTypeHighSlope = 9;

constexpr double kMinAttackHz = 40.0;
constexpr double kMaxAttackHz = 1000.0;
constexpr double kReleasePerAttack = 5.0;
constexpr double kMinReleaseAttack = 0.001;
// A peak's band narrows with Q, so its share of the level falls with it.
constexpr double kMinCompensatedQ = 0.25;
// Fitted lines over log10 of the band frequency: a low shelf hears less
// of a typical spectrum the lower it sits, a high shelf the higher.
constexpr double kLowShelfSlope = -0.3;
constexpr double kLowShelfOffset = 2.290308998699194;
constexpr double kHighShelfSlope = 0.45;
constexpr double kHighShelfOffset = 0.4145365019512084;
constexpr double kMinLogPower = 1e-10;
constexpr double kMaxLogPower = 0.99999;

bool IsLowShelf(int32_t type) { return type == kTypeLowShelfHO || type == kTypeLowShelf || type == kTypeLowSlope; }
bool IsHighShelf(int32_t type) { return type == kTypeHighShelfHO || type == kTypeHighShelf || type == kTypeHighSlope; }

}  // namespace

double EqAutomaticAttack(int32_t bandType, double frequency) {
    const double f = IsLowShelf(bandType) ? frequency / 2.0 : frequency;
    return 1.0 / std::clamp(f, kMinAttackHz, kMaxAttackHz);
}

double EqAutomaticRelease(double attack) { return kReleasePerAttack * std::max(attack, kMinReleaseAttack); }

double EqDepthCompensation(int32_t bandType, double baseQ, double baseFrequency) {
    if (bandType == kTypePeak || bandType == kTypePeakAnalog) return 2.0 * std::sqrt(std::max(baseQ, kMinCompensatedQ));
    if (IsLowShelf(bandType)) return kLowShelfSlope * std::log10(baseFrequency) + kLowShelfOffset;
    if (IsHighShelf(bandType)) return kHighShelfSlope * std::log10(baseFrequency) + kHighShelfOffset;
    return 1.0;
}

float EqThresholdTerm(int32_t shape, double threshold) {
    switch (shape) {
        case kEqShapeSquared: return static_cast<float>(std::fabs(threshold));
        case kEqShapeLogarithmic:
            return static_cast<float>(std::log(std::clamp(threshold * threshold, kMinLogPower, kMaxLogPower)));
        default: return static_cast<float>(threshold * threshold);
    }
}

}  // namespace lh::dsp
