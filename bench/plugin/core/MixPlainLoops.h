#pragma once
// The plain scalar loops the mix helpers are measured against: the
// straightforward form of each formula over a stereo block of kMixFrames.
#include <cstdint>

constexpr int32_t kMixFrames = 1024;
constexpr double kHalfPi = 1.5707963267948966;

void PlainGainRamp(const float* const* in, float* const* out, double from, double to);
void PlainBalanceRamp(const float* const* in, float* const* out, double p0, double p1);
void PlainEqualPowerMix(const float* const* dry, float* const* wet, double m);
void PlainEqualPowerMixRamp(const float* const* dry, float* const* wet, double m0, double m1);
void PlainWidth(float* const* ch, double w);
void PlainWidthRamp(float* const* ch, double w0, double w1);
