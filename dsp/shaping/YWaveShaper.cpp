#include "dsp/shaping/YWaveShaper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace {

std::atomic<bool> gSaturationAntialiasing{true};

constexpr double kPi = std::numbers::pi;
// Where each curve is flattened (s1) and the matching output scale (s2).
constexpr float kScaleIn[9] = {1.5707964f, 1.1941919f, 1, 1, 3.1415927f, 3, 6.2831855f, 1.1941919f, 6.2831855f};
constexpr float kScaleOut[9] = {0.63661975f, 0.83738637f, 0.5f,        1,          0.31830987f,
                                0.33333334f, 0.15915494f, 0.83738637f, 0.15915494f};
// s1 exactly, for the antialiased variants.
constexpr double kExactScaleIn[7] = {kPi / 2, 1.1941918983186133, 1, 1, kPi, 3, 2 * kPi};

double Shape(int32_t type, double t) {
    switch (type) {
        case 0: return std::sin(t);
        case 1:
        case 7: return t - 0.15 * t * t * t - 0.15 * t * t;
        case 2: return 1 - (t - 1) * (t - 1);
        case 4: return std::tanh(t);
        case 5: return t * (t * t + 27) / (9 * t * t + 27);
        default: return std::atan(t);  // 6 and 8
    }
}

// Antiderivative of the flattened curve at u; a straight line beyond |x| = 1.
double Antiderivative(int32_t type, double u, bool beyond) {
    const double a = std::fabs(u), u2 = u * u;
    switch (type) {
        case 0: return beyond ? a - 0.5707963267948966 : 1 - std::cos(u);
        case 1: return beyond ? 0.7248232177119183 * a - 0.31394781631824953 : u2 * (0.5 - 0.0375 * u2 - 0.05 * a);
        case 2: return beyond ? a - 0.33333333333333326 : u2 - a * u2 / 3;
        case 3: return beyond ? 0.5 * a - 0.15342640972002736 : std::log(u2 + 1) / 2;
        case 4: return beyond ? 0.99627207622075 * a - 0.6795698613736127 : std::log(std::cosh(a));
        case 5: return beyond ? a - 0.651607518834374 : u2 / 18 + (4.0 / 3.0) * std::log(9 * u2 + 27) - 4.394449155;
        default: return beyond ? 1.4129651365067377 * a - 1.8503844667068492 : a * std::atan(a) - std::log(u2 + 1) / 2;
    }
}

float Fold(float m) {
    const float n = std::floor(m);
    const float r = m - n;
    return static_cast<int64_t>(n) % 2 != 0 ? 1 - r : r;
}

// The scalar stand-in for the vector saturation kernels: the bound
// per-sample operation over the block.
void StandInKernel(const YWaveShaper& shaper, YWaveShaper::State& state, const float* in, float* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = shaper.ProcessSample(state, in[i]);
}

void CopyKernel(const YWaveShaper&, YWaveShaper::State&, const float* in, float* out, int32_t count) {
    if (in != out) std::copy(in, in + count, out);
}

}  // namespace

bool GetSaturationAntialiasing() { return gSaturationAntialiasing.load(std::memory_order_relaxed); }
void SetSaturationAntialiasing(bool on) { gSaturationAntialiasing.store(on, std::memory_order_relaxed); }

YWaveShaper::YWaveShaper() { SetShape(0, 0, true, false); }

double YWaveShaper::Curve(double v) const {
    if (type == 3) {
        const double t = inputScale * v;
        return v / (1 + t * t);
    }
    return curveScale * Shape(type, inputScale * v);
}

void YWaveShaper::SetShape(int32_t shapeType, double driveAmount, bool normalise, bool antialiasRequest) {
    const bool aa =
        shapeType >= 0 && shapeType < 7 && antialiasRequest && GetSaturationAntialiasing() && driveAmount <= 1e-8;
    if (shapeType == type && aa == antialiased && normalise == normalised &&
        std::fabs(static_cast<float>(driveAmount) - drive) < 1e-10)
        return;
    type = shapeType;
    drive = static_cast<float>(driveAmount);
    antialiased = aa;
    normalised = normalise;
    const bool valid = shapeType >= 0 && shapeType <= 8;
    if (driveAmount > 1e-8) {
        const float q = driveAmount >= 0.9999999999 ? 1.0f : static_cast<float>(1.0 / (1.0 - driveAmount));
        inputScale = q;
        curveScale = static_cast<float>(1.0 - driveAmount);
        driveGain = std::min(q, 100000.0f);
    } else {
        inputScale = curveScale = driveGain = 1;
    }
    if (valid && type != 3) {
        inputScale *= kScaleIn[type];
        curveScale *= kScaleOut[type];
    }
    Bind();
    outputGain = ceiling = kneeEndValue = 1;
    if (!valid) return;
    const float a = drive > 1e-8f ? drive : 0.0f;
    kneeEndValue = static_cast<float>(Curve(1.0 - a));
    if (normalise) {
        outputGain = 1.0f / (a + kneeEndValue);
        if (antialiased) outputGain *= curveScale;
    } else {
        ceiling = kneeEndValue;
    }
}

void YWaveShaper::Bind() {
    const bool valid = type >= 0 && type <= 8;
    const bool driven = drive > 1e-8f;
    const bool folded = type == 7 || type == 8;
    scalarBlockOperation = &YWaveShaper::ScalarBlock;
    if (!valid) {
        sampleOperation = bareCurveOperation = &YWaveShaper::Identity;
        blockKernel = &CopyKernel;
        return;
    }
    blockKernel = &StandInKernel;
    bareCurveOperation = antialiased ? &YWaveShaper::BareAntialiased : &YWaveShaper::BareCurve;
    if (antialiased)
        sampleOperation = &YWaveShaper::Antialiased;
    else if (driven)
        sampleOperation = folded ? &YWaveShaper::DrivenFolded : &YWaveShaper::Driven;
    else
        sampleOperation = folded ? &YWaveShaper::Folded : &YWaveShaper::Plain;
}

float YWaveShaper::Mix(float x, float w) const {
    const float e = std::min(std::fabs(w - x), std::fabs(w));
    return x + mix * ((w - x) + asymmetry * e * e);
}

float YWaveShaper::Plain(State&, float x) const {
    const float m = std::fabs(x);
    const float s = m >= 1 ? ceiling : outputGain * static_cast<float>(Curve(m));
    return Mix(x, std::copysign(s, x));
}

float YWaveShaper::Driven(State&, float x) const {
    const float m = std::fabs(x);
    float s;
    if (m < drive)
        s = outputGain * m;
    else if (m >= 1)
        s = ceiling;
    else
        s = outputGain * (drive + static_cast<float>(Curve(m - drive)));
    return Mix(x, std::copysign(s, x));
}

float YWaveShaper::Folded(State&, float x) const {
    float m = std::fabs(x);
    if (m > 1) m = Fold(m);
    return Mix(x, std::copysign(outputGain * static_cast<float>(Curve(m)), x));
}

float YWaveShaper::DrivenFolded(State&, float x) const {
    const float m = std::fabs(x);
    float s;
    if (m < drive) {
        s = outputGain * m;
    } else {
        float d = m - drive;
        if (m > 1) d = Fold(d * driveGain) * (1 - drive);
        s = outputGain * (drive + static_cast<float>(Curve(d)));
    }
    return Mix(x, std::copysign(s, x));
}

float YWaveShaper::BareAntialiased(State& state, float x) const {
    const double u = x * kExactScaleIn[type];
    const double f = Antiderivative(type, u, std::fabs(x) > 1);
    const double q = std::fabs(u - state.u) > 1e-10 ? (f - state.f) / (u - state.u) : state.q;
    state = {u, f, q};
    // A non-finite input would otherwise repeat its quotient for ever.
    if (!std::isfinite(u) || !std::isfinite(f) || !std::isfinite(q)) state = State{};
    return static_cast<float>(q);
}

float YWaveShaper::Antialiased(State& state, float x) const { return Mix(x, BareAntialiased(state, x) * outputGain); }

float YWaveShaper::BareCurve(State&, float x) const { return static_cast<float>(Curve(x)); }

void YWaveShaper::ScalarBlock(State& state, const float* in, float* out, int32_t count) const {
    for (int32_t i = 0; i < count; ++i) {
        if (antialiased) {
            out[i] = outputGain * static_cast<float>(Curve(in[i]));
        } else {
            State unused;
            out[i] = (this->*sampleOperation)(unused, in[i]);
        }
    }
}

void YWaveShaper::ProcessChannel(State& state, const float* in, float* out, int32_t count, double mixStart,
                                 double mixStep) {
    if (count <= 0) return;
    if (std::fabs(mixStep) >= 1e-10) {
        double m = mixStart;
        for (int32_t i = 0; i < count; ++i, m += mixStep) {
            mix = static_cast<float>(m);
            out[i] = ProcessSample(state, in[i]);
        }
        return;
    }
    mix = static_cast<float>(mixStart);
    blockKernel(*this, state, in, out, count);
}

void YWaveShaper::ProcessChannels(State* states, const float* const* in, float* const* out, int32_t frames,
                                  int32_t channels, bool ramp, double mixStart, double mixStep, double gainStart,
                                  double gainStep, double asymmetryStart, double asymmetryStep) {
    if (frames <= 0) return;
    for (int32_t c = 0; c < channels; ++c) {
        if (ramp) {
            for (int32_t i = 0; i < frames; ++i) {
                mix = static_cast<float>(mixStart + i * mixStep);
                asymmetry = static_cast<float>(asymmetryStart + i * asymmetryStep);
                out[c][i] = ProcessSample(states[c], static_cast<float>((gainStart + i * gainStep) * in[c][i]));
            }
            continue;
        }
        mix = static_cast<float>(mixStart);
        asymmetry = static_cast<float>(asymmetryStart);
        if (std::fabs(gainStep) >= 1e-10) {
            for (int32_t i = 0; i < frames; ++i) out[c][i] = static_cast<float>(in[c][i] * (gainStart + i * gainStep));
        } else if (std::fabs(gainStart - 1) >= 1e-10) {
            for (int32_t i = 0; i < frames; ++i) out[c][i] = static_cast<float>(in[c][i] * gainStart);
        } else if (in[c] != out[c]) {
            std::copy(in[c], in[c] + frames, out[c]);
        }
        blockKernel(*this, states[c], out[c], out[c], frames);
    }
}
