/*
 * Turns crossfade positions into pairs of gains, with each curve written twice: in double
 * precision for one position and as in-place vector steps for a block. The ramp form writes its
 * positions into a and hands them to the block form, which limits them in a before a and b are
 * filled with gains. Nothing is kept between calls. A change to a curve has to be made in both
 * switches, or the two forms drift apart.
 */
#include "dsp/modules/YCrossfade.h"

#include <algorithm>
#include <cmath>

#include "platform/ipp/Vector.h"
#include "platform/ipp/VectorMath.h"
#include "simd/kernels/KernelTable.h"

namespace ipp = lh::platform::ipp;

// Indexed by curve: an enumerator added without a text here still compiles and leaves a null entry
// at the end.
const char* const kCrossfadeCurveNames[kCrossfadeCurveCount] = {
    "Squared", "Linear", "Constant power", "Transition", "Fade", "Fade smooth", "Cut", "Cut smooth"};

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
// 2 pi - pi/2, and below it 4 pi - pi/2: the start phases of the smooth curves' falling gains, so
// that b at x equals a at 1 - x.
constexpr double kThreeHalfPi = 4.71238898038469;
constexpr double kSevenHalfPi = 10.995574287564276;

// With the mode limited here, the default branch of both switches is reached by
// kCrossfadeCutSmooth alone.
uint32_t Curve(const YCrossfadeMode& mode) { return std::min<uint32_t>(mode.mode, kCrossfadeCurveCount - 1); }

// sin(min(v, pi/2)).
double RisingSine(double v) { return std::sin(std::min(v, kHalfPi)); }
double SmoothSine(double v) { return 0.5 + 0.5 * RisingSine(v); }

// The sine curves of the block forms: a := k p + offset, b := k - k p +
// offset, both limited to pi/2, then the sine; smooth ones as half cosines.
void SineBlock(float* a, float* b, int32_t n, float k, float offset, bool smooth) {
    // b has to be taken from a before a is scaled in place.
    ipp::MulC_32f(a, -k, b, n);
    ipp::AddC_32f_I(k + offset, b, n);
    ipp::MulC_32f_I(k, a, n);
    if (offset != 0.0f) {
        ipp::AddC_32f_I(offset, a, n);
    }
    for (float* x : {a, b}) {
        // Only the top needs a limit: positions within 0 to 1 keep both phases at offset or above.
        // Past pi/2 the sine would fall again.
        ipp::Threshold_GT_32f_I(x, n, float(kHalfPi));
        ipp::Sin_32f(x, x, n);
        if (smooth) {
            ipp::MulC_32f_I(0.5f, x, n);
            ipp::AddC_32f_I(0.5f, x, n);
        }
    }
}

// a holds positions within 0 to 1; fills a and b with the curve's gains.
void CurveBlock(uint32_t curve, float* a, float* b, int32_t n) {
    constexpr float kQuarter = float(kHalfPi);
    switch (curve) {
        case kCrossfadeSquared:
            VecConstantMinus(b, a, n, 1.0f);
            ipp::Sqr_32f_I(a, n);
            ipp::Sqr_32f_I(b, n);
            break;
        case kCrossfadeLinear: VecConstantMinus(b, a, n, 1.0f); break;
        case kCrossfadeConstantPower:
            ipp::MulC_32f_I(kQuarter, a, n);
            ipp::SinCos_32f(a, a, b, n);
            break;
        case kCrossfadeTransition:
            ipp::MulC_32f(a, -2.0f, b, n);
            ipp::AddC_32f_I(2.0f, b, n);
            ipp::MulC_32f_I(2.0f, a, n);
            ipp::Threshold_GT_32f_I(a, n, 1.0f);
            ipp::Threshold_GT_32f_I(b, n, 1.0f);
            break;
        // Both fades reach full gain at p = 0.5 and both cuts at 0.25: for the smooth cut, 4 pi x
        // 0.25 - pi/2 = pi/2, whose sine is 1.
        case kCrossfadeFade: SineBlock(a, b, n, float(kPi), 0.0f, false); break;
        case kCrossfadeFadeSmooth: SineBlock(a, b, n, float(kTwoPi), -kQuarter, true); break;
        case kCrossfadeCut: SineBlock(a, b, n, float(kTwoPi), 0.0f, false); break;
        default: SineBlock(a, b, n, float(kFourPi), -kQuarter, true); break;
    }
}

}  // namespace

void ComputeCrossfadeGains(const YCrossfadeMode& mode, double x, float& a, float& b) {
    // NaN is tested first because std::clamp would hand it back unchanged.
    x = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
    double ga = 0.0, gb = 0.0;
    switch (Curve(mode)) {
        case kCrossfadeSquared:
            ga = x * x;
            gb = (1.0 - x) * (1.0 - x);
            break;
        case kCrossfadeLinear:
            ga = x;
            gb = 1.0 - x;
            break;
        case kCrossfadeConstantPower:
            ga = std::sin(x * kHalfPi);
            gb = std::cos(x * kHalfPi);
            break;
        case kCrossfadeTransition:
            ga = std::min(2.0 * x, 1.0);
            // At x = 0.25 this gives a = 0.5 and b = 1; at 0.5 both are 1.
            gb = std::min(2.0 - 2.0 * x, 1.0);
            break;
        case kCrossfadeFade:
            ga = RisingSine(x * kPi);
            gb = RisingSine(kPi - x * kPi);
            break;
        case kCrossfadeFadeSmooth:
            ga = SmoothSine(kTwoPi * x - kHalfPi);
            gb = SmoothSine(kThreeHalfPi - kTwoPi * x);
            break;
        case kCrossfadeCut:
            ga = RisingSine(kTwoPi * x);
            gb = RisingSine(kTwoPi - kTwoPi * x);
            break;
        default:
            ga = SmoothSine(kFourPi * x - kHalfPi);
            gb = SmoothSine(kSevenHalfPi - kFourPi * x);
            break;
    }
    a = float(ga);
    b = float(gb);
}

void ComputeCrossfadeRamp(const YCrossfadeMode& mode, double start, double step, int32_t n, float* a, float* b) {
    if (n <= 0) {
        return;
    }
    // A ramp may run past an end: 0.9 with step 0.05 gives 0.9, 0.95, 1, then stays at 1 once
    // limited.
    VecRampFill(a, n, start, step);
    ComputeCrossfadeGainsBlock(mode, a, n, a, b);
}

void ComputeCrossfadeGainsBlock(const YCrossfadeMode& mode, const float* positions, int32_t n, float* a, float* b) {
    if (n <= 0) {
        return;
    }
    // Clamping also turns a NaN position into an end.
    VecClamp(a, positions, n, 0.0f, 1.0f);
    // b is first written here, after every position has been read into a, which is why positions
    // may be b; a and b themselves must not overlap.
    CurveBlock(Curve(mode), a, b, n);
}
