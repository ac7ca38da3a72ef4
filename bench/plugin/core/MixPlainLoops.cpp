// The plain loops, built with -O3 -march=native (see CMakeLists.txt).
#include "bench/plugin/core/MixPlainLoops.h"

#include <algorithm>
#include <cmath>

namespace {
// Each function applies one gain, balance, crossfade or width formula to two channels of kFrames
// samples and keeps no state between calls. The ramps compute their position from the frame index
// instead of accumulating it, and stop one step short of the end value, so a following block can
// start there. The mix functions overwrite wet and the width functions overwrite ch.
constexpr int32_t kFrames = kMixFrames;
}  // namespace

// The ramp formed in float, as the helper forms it: a ramp formed in double
// would run the loop at half the vector width and flatter the helper.
void PlainGainRamp(const float* const* in, float* const* out, double from, double to) {
    const float a = float(from), d = float((to - from) / kFrames);
    for (int32_t c = 0; c < 2; ++c) {
        const float* x = in[c];
        float* y = out[c];
        for (int32_t i = 0; i < kFrames; ++i) y[i] = (a + float(i) * d) * x[i];
    }
}

void PlainBalanceRamp(const float* const* in, float* const* out, double p0, double p1) {
    const float step = float((p1 - p0) / kFrames);
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    // The four weights without a branch, so that the loop vectorises.
    for (int32_t i = 0; i < kFrames; ++i) {
        const float p = float(i) * step + float(p0);
        // At most one of the two is nonzero: p = 0.5 gives outL = 0.5 * l and outR = 0.5 * l + r.
        const float toRight = std::max(p, 0.0f), toLeft = std::max(-p, 0.0f);
        const float l = inL[i], r = inR[i];
        outL[i] = (1.0f - toRight) * l + toLeft * r;
        outR[i] = toRight * l + (1.0f - toLeft) * r;
    }
}

void PlainEqualPowerMix(const float* const* dry, float* const* wet, double m) {
    // The squares of s and c sum to 1; m = 0 keeps only dry, and m = 0.5 weights both by about
    // 0.707.
    const float s = float(std::sin(m * kHalfPi)), c = float(std::cos(m * kHalfPi));
    for (int32_t ch = 0; ch < 2; ++ch) {
        const float* x = dry[ch];
        float* y = wet[ch];
        for (int32_t i = 0; i < kFrames; ++i) y[i] = x[i] * c + y[i] * s;
    }
}

void PlainEqualPowerMixRamp(const float* const* dry, float* const* wet, double m0, double m1) {
    const double step = (m1 - m0) / kFrames;
    const float* x0 = dry[0];
    const float* x1 = dry[1];
    float* y0 = wet[0];
    float* y1 = wet[1];
    for (int32_t i = 0; i < kFrames; ++i) {
        // The angle is narrowed to float so that the float overloads of sin and cos are chosen.
        const float angle = float((m0 + i * step) * kHalfPi);
        const float s = std::sin(angle), c = std::cos(angle);
        y0[i] = x0[i] * c + y0[i] * s;
        y1[i] = x1[i] * c + y1[i] * s;
    }
}

void PlainWidth(float* const* ch, double w) {
    // This g makes same² + cross² equal 1: w = 1 gives 1 and 0, w = 0 gives about 0.707 for both.
    // The root's argument is at least 0.5, so the division is never by zero.
    const float g = float(0.5 / std::sqrt(0.5 * w * w + 0.5));
    const float same = float(1 + w) * g, cross = float(1 - w) * g;
    float* left = ch[0];
    float* right = ch[1];
    for (int32_t i = 0; i < kFrames; ++i) {
        // Both samples are read first because left[i] is overwritten before right[i] is computed.
        const float l = left[i], r = right[i];
        left[i] = l * same + r * cross;
        right[i] = r * same + l * cross;
    }
}

void PlainWidthRamp(float* const* ch, double w0, double w1) {
    const double step = (w1 - w0) / kFrames;
    float* left = ch[0];
    float* right = ch[1];
    for (int32_t i = 0; i < kFrames; ++i) {
        const double w = w0 + i * step;
        // g is not linear in w, so it is recomputed for each frame.
        const float g = float(0.5 / std::sqrt(0.5 * w * w + 0.5));
        const float same = float((1 + w) * g), cross = float((1 - w) * g);
        const float l = left[i], r = right[i];
        left[i] = l * same + r * cross;
        right[i] = r * same + l * cross;
    }
}
