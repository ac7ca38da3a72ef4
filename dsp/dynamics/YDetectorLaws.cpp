/*
 * Moves a detector's level one step toward a new input and picks the formula for that step by mode
 * number. The simplest laws blend old level and input with weight c, directly or on a square, root
 * or log scale; the others let the step fraction depend on the level difference, by formula or
 * through a curve. The laws hold no data of their own: logarithmic ones carry the level in lambda,
 * custom ones reach their curve through state.owner.
 */
#include "dsp/dynamics/YDetectorLaws.h"

#include "dsp/delay/YDelayBuffer.h"
#include "dsp/dynamics/YDynamicsProcessor.h"

#include <algorithm>
#include <cmath>

namespace {

// One step of the running logarithm toward ln x.
double LogStep(double k, double logX, double& lambda) {
    // At k = 1 lambda lands on logX; without the cap a larger k would overshoot it. With k = 0.25,
    // lambda = 0 and logX = -2, lambda becomes -0.5 and the result is about 0.607.
    lambda += std::min(k, 1.0) * (logX - lambda);
    return std::exp(lambda);
}

// The custom curve's step fraction at a level difference d.
double CurveFraction(YEnvelopeSegments& curve, double d, double c) {
    // Squaring keeps the fraction from going negative, and 1e-10 keeps the level creeping where
    // the curve is 0. For f = 0.5 and c = 0.9 the fraction is about 0.025.
    const double f = curve.ValueAt(d);
    return std::min((f * f + 1e-10) * (1 - c), 1.0);
}

YEnvelopeSegments& AttackCurve(YDetectorState& state) { return state.owner->GetAttackSegments(); }
YEnvelopeSegments& ReleaseCurve(YDetectorState& state) { return state.owner->GetReleaseSegments(); }

}  // namespace

const char* const DetectorModeNames[kDetectorModeCount] = {"Slowest", "Slow",    "Medium", "Fast",
                                                           "Fastest", "Extreme", "Custom", "Custom (logarithmic)"};

double DetectorLawLinear(YDetectorState&, double p, double x, double c, double, double&) { return x + c * (p - x); }

// Needs p and x at or above 0. With c = 0.9 a rise from 0 to 1 gives 0.01 where the linear law
// gives 0.1, and a fall from 1 to 0 gives 0.81 instead of 0.9.
double DetectorLawSqrt(YDetectorState&, double p, double x, double c, double, double&) {
    const double r = std::sqrt(x);
    const double v = r + c * (std::sqrt(p) - r);
    return v * v;
}

// The opposite bend to the root law: with c = 0.9 the same rise gives about 0.316 and the same
// fall about 0.949.
double DetectorLawSquare(YDetectorState&, double p, double x, double c, double, double&) {
    return std::sqrt(x * x + c * (p * p - x * x));
}

// Ignores p, so lambda must already match the level when this law takes over.
double DetectorLawLog(YDetectorState&, double, double, double c, double logX, double& lambda) {
    lambda = logX + c * (lambda - logX);
    return std::exp(lambda);
}

double DetectorLawLogAdaptiveRise(YDetectorState&, double p, double x, double c, double logX, double& lambda) {
    return LogStep((0.9 - p + x) * (1 - c), logX, lambda);
}

// For x - p = 0.5 and c = 0.9 the fraction is 0.29, against 0.14 in the adaptive rise.
double DetectorLawLogSteepRise(YDetectorState&, double p, double x, double c, double logX, double& lambda) {
    return LogStep((1 - c) * (4 * (x - p) + 0.9), logX, lambda);
}

double DetectorLawLogAdaptiveFall(YDetectorState&, double p, double x, double c, double logX, double& lambda) {
    return LogStep((1 - c) * (p + 0.9 - x), logX, lambda);
}

double DetectorLawLogSteepFall(YDetectorState&, double p, double x, double c, double logX, double& lambda) {
    // The floor of 0.9 holds until the drop exceeds about 0.095; a drop of 0.5 gives u = 1.75.
    const double u = std::max(2.1 * (p - x) + 0.7, 0.9);
    return LogStep((1 - c) * u * u, logX, lambda);
}

double DetectorLawCurveRise(YDetectorState& state, double p, double x, double c, double, double&) {
    const double d = x - p;
    return p + CurveFraction(AttackCurve(state), d, c) * d;
}

// The curve is read at the plain level difference, but the step is taken on the logarithm.
double DetectorLawCurveRiseLog(YDetectorState& state, double p, double x, double c, double logX, double& lambda) {
    return LogStep(CurveFraction(AttackCurve(state), x - p, c), logX, lambda);
}

double DetectorLawCurveFall(YDetectorState& state, double p, double x, double c, double, double&) {
    const double d = p - x;
    return p - CurveFraction(ReleaseCurve(state), d, c) * d;
}

double DetectorLawCurveFallLog(YDetectorState& state, double p, double x, double c, double logX, double& lambda) {
    return LogStep(CurveFraction(ReleaseCurve(state), p - x, c), logX, lambda);
}

namespace {

// Indexed by mode, in the order of DetectorModeNames. The flag must be true exactly for laws that
// update lambda.
constexpr YDetectorLawChoice kAttackLaws[kDetectorModeCount] = {
    {DetectorLawLog, true},        {DetectorLawSqrt, false},        {DetectorLawLogAdaptiveRise, true},
    {DetectorLawLinear, false},    {DetectorLawSquare, false},      {DetectorLawLogSteepRise, true},
    {DetectorLawCurveRise, false}, {DetectorLawCurveRiseLog, true},
};

// Square, linear, root and log appear in the reverse of their attack order, because a law that
// rises quickly falls slowly.
constexpr YDetectorLawChoice kReleaseLaws[kDetectorModeCount] = {
    {DetectorLawSquare, false},    {DetectorLawLinear, false},         {DetectorLawSqrt, false},
    {DetectorLawLog, true},        {DetectorLawLogAdaptiveFall, true}, {DetectorLawLogSteepFall, true},
    {DetectorLawCurveFall, false}, {DetectorLawCurveFallLog, true},
};

}  // namespace

YDetectorLawChoice AttackLawOf(int32_t mode) {
    return kAttackLaws[mode >= 0 && mode < kDetectorModeCount ? mode : kDetectorModeFast];
}

YDetectorLawChoice ReleaseLawOf(int32_t mode) {
    // Mode -1 or 8 becomes index 3, which is the log law here but the linear law for the attack.
    return kReleaseLaws[mode >= 0 && mode < kDetectorModeCount ? mode : kDetectorModeFast];
}
