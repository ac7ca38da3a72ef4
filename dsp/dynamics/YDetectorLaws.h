#pragma once
// The twelve attack and release laws of the level detector: one step of the
// level toward the new input. The dynamics processor installs two of them by
// the settings' AttackMode and ReleaseMode; the reverb network's dynamics
// stages install the same ones through the same table.
//
// Every law takes (state, p, x, c, L, lambda): p the previous level, x the
// new input, c the attack coefficient (rising) or the current release
// coefficient (falling), L = ln(x + 1e-15), lambda the running natural log of
// the level. Logarithmic laws update lambda and return e^lambda; the others
// leave it alone. Every step fraction k is capped at 1.
#include <cstdint>

struct YDetectorState;

using YDetectorLaw = double (*)(YDetectorState& state, double p, double x, double c, double logX, double& lambda);

double DetectorLawLinear(YDetectorState& state, double p, double x, double c, double logX, double& lambda);
double DetectorLawSqrt(YDetectorState& state, double p, double x, double c, double logX, double& lambda);
double DetectorLawSquare(YDetectorState& state, double p, double x, double c, double logX, double& lambda);
double DetectorLawLog(YDetectorState& state, double p, double x, double c, double logX, double& lambda);
double DetectorLawLogAdaptiveRise(YDetectorState& state, double p, double x, double c, double logX, double& lambda);
double DetectorLawLogSteepRise(YDetectorState& state, double p, double x, double c, double logX, double& lambda);
double DetectorLawLogAdaptiveFall(YDetectorState& state, double p, double x, double c, double logX, double& lambda);
double DetectorLawLogSteepFall(YDetectorState& state, double p, double x, double c, double logX, double& lambda);
// The custom laws read the state owner's attack or release curve at the
// level difference through the owner's compiled segment list.
double DetectorLawCurveRise(YDetectorState& state, double p, double x, double c, double logX, double& lambda);
double DetectorLawCurveRiseLog(YDetectorState& state, double p, double x, double c, double logX, double& lambda);
double DetectorLawCurveFall(YDetectorState& state, double p, double x, double c, double logX, double& lambda);
double DetectorLawCurveFallLog(YDetectorState& state, double p, double x, double c, double logX, double& lambda);

struct YDetectorLawChoice {
    YDetectorLaw law;
    bool logarithmic;
};

// Modes "Slowest" to "Custom (logarithmic)".
inline constexpr int32_t kDetectorModeCount = 8;
inline constexpr int32_t kDetectorModeFast = 3;
inline constexpr int32_t kDetectorModeCustom = 6;
inline constexpr int32_t kDetectorModeCustomLog = 7;
extern const char* const DetectorModeNames[kDetectorModeCount];

// The laws a mode selects; a mode outside 0..7 selects "Fast".
YDetectorLawChoice AttackLawOf(int32_t mode);
YDetectorLawChoice ReleaseLawOf(int32_t mode);
