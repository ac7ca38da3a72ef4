#pragma once
// The eight crossfade curves of the ratio modules: at position x (0 to 1)
// the first signal is weighted by b(x), the second by a(x). One position
// (double precision, rounded at the end), a ramp of positions over a block
// and a block of positions (single precision). Positions outside 0 to 1
// are taken as the nearer end: several curves would otherwise wrap
// through their sine or turn negative.
//
// All forms: audio thread; allocates nothing; never waits.
#include <cstdint>

enum YCrossfadeCurve : uint32_t {
    kCrossfadeSquared,
    kCrossfadeLinear,
    kCrossfadeConstantPower,
    kCrossfadeTransition,
    kCrossfadeFade,
    kCrossfadeFadeSmooth,
    kCrossfadeCut,
    kCrossfadeCutSmooth,
    kCrossfadeCurveCount
};

// The list texts of the curves, in their order.
extern const char* const kCrossfadeCurveNames[kCrossfadeCurveCount];

// The record a ratio module keeps and passes by address; a mode past the
// last curve is taken as the last.
struct YCrossfadeMode {
    uint32_t mode = kCrossfadeConstantPower;
};

void ComputeCrossfadeGains(const YCrossfadeMode& mode, double x, float& a, float& b);
// Gains for the positions start + i x step, i = 0 .. n - 1.
void ComputeCrossfadeRamp(const YCrossfadeMode& mode, double start, double step, int32_t n, float* a, float* b);
// Gains for n given positions; positions may be a or b.
void ComputeCrossfadeGainsBlock(const YCrossfadeMode& mode, const float* positions, int32_t n, float* a, float* b);
