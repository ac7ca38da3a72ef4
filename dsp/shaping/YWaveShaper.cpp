/*
 * Turns shape, drive, normalisation and antialiasing settings into a few floats and picks the
 * kernel that applies them to samples. SetShape derives the coefficients and calls Bind, which
 * chooses the block kernel and the per-sample operations; the process calls then write only the
 * mix and asymmetry and run what was bound. The kernel receives the object itself as its parameter
 * block, so the field order is part of the contract and is checked at compile time. Coefficients
 * belong to the object, while the antialiasing history lives in the State that the caller passes
 * for each channel.
 */
#include "dsp/shaping/YWaveShaper.h"

#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace {

std::atomic<bool> gSaturationAntialiasing{true};

// Where each curve is flattened (s1) and the matching output scale (s2).
constexpr float kScaleIn[9] = {1.5707964f, 1.1941919f, 1, 1, 3.1415927f, 3, 6.2831855f, 1.1941919f, 6.2831855f};
// Each pair gives its curve a slope of 1 at zero. For type 4 that is 3.1415927 * 0.31830987; type
// 2 expands to 2t - t * t, which starts with slope 2 and so needs 0.5.
constexpr float kScaleOut[9] = {0.63661975f, 0.83738637f, 0.5f,        1,          0.31830987f,
                                0.33333334f, 0.15915494f, 0.83738637f, 0.15915494f};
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

// Has the kernel signature so that an invalid type runs through the same pointer as the others;
// mix and state have no effect on it.
void CopyKernel(const ShaperKernelParams*, YWaveShaperState*, const float* in, float* out, int32_t count) {
    if (count > 0 && in != out) std::copy(in, in + count, out);
}

}  // namespace

// The kernels read the shaper's leading fields as their parameter block:
// the same types at the same offsets.
static_assert(std::is_standard_layout_v<YWaveShaper>);
constexpr size_t kShaperOffsets[] = {
    offsetof(YWaveShaper, mix),          offsetof(YWaveShaper, drive),       offsetof(YWaveShaper, asymmetry),
    offsetof(YWaveShaper, type),         offsetof(YWaveShaper, antialiased), offsetof(YWaveShaper, normalised),
    offsetof(YWaveShaper, kneeEndValue), offsetof(YWaveShaper, outputGain),  offsetof(YWaveShaper, ceiling),
    offsetof(YWaveShaper, inputScale),   offsetof(YWaveShaper, curveScale),  offsetof(YWaveShaper, driveGain)};
constexpr size_t kKernelOffsets[] = {offsetof(ShaperKernelParams, Mix),
                                     offsetof(ShaperKernelParams, Threshold),
                                     offsetof(ShaperKernelParams, EvenHarmonics),
                                     offsetof(ShaperKernelParams, ShapeType),
                                     offsetof(ShaperKernelParams, AntiAliased),
                                     offsetof(ShaperKernelParams, Normalized),
                                     offsetof(ShaperKernelParams, ShapeEndValue),
                                     offsetof(ShaperKernelParams, OutputGain),
                                     offsetof(ShaperKernelParams, SaturationLevel),
                                     offsetof(ShaperKernelParams, InputScale),
                                     offsetof(ShaperKernelParams, CurveScale),
                                     offsetof(ShaperKernelParams, FoldGain)};
// Entries are paired by position and the lengths must match too, so a field added to one list
// needs its partner at the same place in the other.
static_assert(std::ranges::equal(kShaperOffsets, kKernelOffsets));
// Equal offsets would still allow a different type of the same size. The last condition also rules
// out a kernel field after driveGain, which would be read from the pointers that follow it.
static_assert(std::is_same_v<decltype(YWaveShaper::type), decltype(ShaperKernelParams::ShapeType)> &&
              std::is_same_v<decltype(YWaveShaper::antialiased), decltype(ShaperKernelParams::AntiAliased)> &&
              std::is_same_v<decltype(YWaveShaper::normalised), decltype(ShaperKernelParams::Normalized)> &&
              std::is_same_v<decltype(YWaveShaper::driveGain), decltype(ShaperKernelParams::FoldGain)> &&
              offsetof(YWaveShaper, driveGain) + sizeof(float) == sizeof(ShaperKernelParams));

bool GetSaturationAntialiasing() { return gSaturationAntialiasing.load(std::memory_order_relaxed); }
// A shaper notices a change only at its next SetShape, which reads the flag again.
void SetSaturationAntialiasing(bool on) { gSaturationAntialiasing.store(on, std::memory_order_relaxed); }

// The initial type of -1 makes this call miss the early return in SetShape, so the operations are
// bound from the start.
YWaveShaper::YWaveShaper() { SetShape(0, 0, true, false); }

// Type 3 needs no curveScale because below full drive its two scales multiply to 1. With drive
// 0.5, inputScale is 2, and v = 0.5 gives 0.5 / (1 + 1) = 0.25.
double YWaveShaper::Curve(double v) const {
    if (type == 3) {
        const double t = inputScale * v;
        return v / (1 + t * t);
    }
    return curveScale * Shape(type, inputScale * v);
}

void YWaveShaper::SetShape(int32_t shapeType, double driveAmount, bool normalise, bool antialiasRequest) {
    // The request is reduced to what can be granted before the comparison below. Repeating type 4
    // with drive 0.3 and antialiasing on therefore counts as unchanged, since false was stored the
    // first time.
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
        // Drive 0.75 gives an input scale of 4 and a curve scale of 0.25, which keeps the slope at
        // the knee. At full drive the quotient would divide by zero, so q falls back to 1.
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
    // Bind reads type and antialiased, so both must be stored by now.
    Bind(driveAmount > 1e-8);
    outputGain = ceiling = kneeEndValue = 1;
    if (!valid) return;
    const float a = drive > 1e-8f ? drive : 0.0f;
    // The linear part contributes a and the curve covers the remaining 1 - a, so their sum is the
    // level at input 1. Type 3 with drive 0.5 reaches 0.5 + 0.25 = 0.75, and normalising
    // multiplies by 1.333.
    kneeEndValue = static_cast<float>(Curve(1.0 - a));
    // Without normalisation the curve keeps its own value at 1 as the level,
    // so the threshold variants stay continuous there.
    if (normalise)
        outputGain = 1.0f / (a + kneeEndValue);
    else
        ceiling = a + kneeEndValue;
    // The antialiased kernels leave the curve scale to the output gain.
    if (antialiased) outputGain *= curveScale;
}

void YWaveShaper::Bind(bool driven) {
    const bool valid = type >= 0 && type <= 8;
    const bool folded = type == 7 || type == 8;
    scalarBlockOperation = &YWaveShaper::ScalarBlock;
    if (!valid) {
        sampleOperation = bareCurveOperation = &YWaveShaper::Identity;
        blockKernel = &CopyKernel;
        return;
    }
    blockKernel = SelectSaturationKernel(antialiased, driven, folded, type);
    sampleOperation = &YWaveShaper::KernelSample;
    bareCurveOperation = &YWaveShaper::BareCurve;
}

// Runs the bound kernel on a block of one, so single samples and blocks share the same arithmetic
// and the state advances the same way.
float YWaveShaper::KernelSample(State& state, float x) const {
    float y;
    blockKernel(KernelParams(), &state, &x, &y, 1);
    return y;
}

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
    (void)state;
}
void YWaveShaper::ProcessChannel(State& state, const float* in, float* out, int32_t count, double mixStart,
                                 double mixStep) {
    if (count <= 0) return;
    // A kernel call sees one mix value, the field, so a ramp has to go sample by sample.
    if (std::fabs(mixStep) >= 1e-10) {
        double m = mixStart;
        for (int32_t i = 0; i < count; ++i, m += mixStep) {
            mix = static_cast<float>(m);
            out[i] = ProcessSample(state, in[i]);
        }
        return;
    }
    mix = static_cast<float>(mixStart);
    blockKernel(KernelParams(), &state, in, out, count);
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
                // The gain is applied before the curve, so it changes the amount of distortion and
                // not just the loudness.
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
        // The gained input already sits in the output buffer, so every bound kernel must accept
        // the same buffer for input and output.
        blockKernel(KernelParams(), &states[c], out[c], out[c], frames);
    }
}
