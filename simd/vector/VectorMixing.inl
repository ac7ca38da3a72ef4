// Mixing, mid/side, panner, width and modulation-combine kernels; one body
// for every build (see Lanes.inl).

void VecMix2(float* y, const float* a, const float* b, int32_t count, float ga, float gb) {
    ForEach2(y, a, b, count, [=](auto av, auto bv) { return bv * gb + av * ga; });
}

void VecMixInPlace(float* y, const float* x, int32_t count, float gy, float gx) {
    ForEach2(y, x, y, count, [=](auto xv, auto yv) { return xv * gx + yv * gy; });
}

namespace {

// Four inputs per element: y = op(a, b, c, d).
template <typename Op>
void ForEach4(float* y, const float* a, const float* b, const float* c, const float* d, int32_t count, Op op) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) StoreF(y + i, op(LoadF(a + i), LoadF(b + i), LoadF(c + i), LoadF(d + i)));
    for (; i < count; ++i) y[i] = op(a[i], b[i], c[i], d[i]);
}

}  // namespace

void VecMix2Gains(float* y, const float* a, const float* b, int32_t count, const float* ga, const float* gb) {
    ForEach4(y, a, b, ga, gb, count, [](auto av, auto bv, auto gav, auto gbv) { return gbv * bv + gav * av; });
}

void VecMixInPlaceGains(float* y, const float* x, int32_t count, const float* gy, const float* gx) {
    ForEach4(y, x, y, gy, gx, count, [](auto xv, auto yv, auto gyv, auto gxv) { return gxv * xv + gyv * yv; });
}

void VecMix2Ramp(float* y, const float* a, const float* b, int32_t count, double ga, double gaStep, double gb,
                 double gbStep) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        StoreF(y + i, RampF(gb, gbStep, i) * LoadF(b + i) + RampF(ga, gaStep, i) * LoadF(a + i));
    for (; i < count; ++i) y[i] = RampF1(gb, gbStep, i) * b[i] + RampF1(ga, gaStep, i) * a[i];
}

void VecLerp(float* y, const float* a, const float* b, int32_t count, const float* t) {
    ForEach3(y, a, b, t, count, [](auto av, auto bv, auto tv) { return (bv - av) * tv + av; });
}

namespace {

// Holds two loaded vectors in registers. An operation that reads an input
// twice would otherwise have the compiler load it twice from memory (once
// per use, folded into the arithmetic), and a stereo pass would then be
// bound by its loads instead of its stores.
inline void InRegisters(VF& a, VF& b) { asm("" : "+v"(a), "+v"(b)); }

// Two outputs from two inputs per element; both inputs are read before either
// output is written, so the outputs may be the inputs.
template <typename Op>
void ForEachStereo(float* o1, float* o2, const float* a, const float* b, int32_t count, Op op) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        VF r1, r2, x = LoadF(a + i), y = LoadF(b + i);
        InRegisters(x, y);
        op(x, y, r1, r2, i);
        StoreF(o1 + i, r1);
        StoreF(o2 + i, r2);
    }
    for (; i < count; ++i) {
        float r1, r2;
        op(a[i], b[i], r1, r2, i);
        o1[i] = r1;
        o2[i] = r2;
    }
}

}  // namespace

void VecLeftRightToMidSide(float* mid, float* side, const float* left, const float* right, int32_t count) {
    ForEachStereo(mid, side, left, right, count, [](auto l, auto r, auto& m, auto& s, int32_t) {
        m = (r + l) * 0.5f;
        s = (l - r) * 0.5f;
    });
}

void VecMidSideToLeftRight(float* left, float* right, const float* mid, const float* side, int32_t count) {
    ForEachStereo(left, right, mid, side, count, [](auto m, auto s, auto& l, auto& r, int32_t) {
        l = s + m;
        r = m - s;
    });
}

namespace {

// The 2 x 2 matrix of a pan: rows are the outputs, columns the inputs. A pan
// toward one side lowers the far channel linearly and hands what it loses to
// the near one (6 dB law). T is a float or a vector of per-sample values.
template <typename T>
struct Matrix {
    T m00, m01, m10, m11;
};

template <typename T>
Matrix<T> Pan(T gain, T pan) {
    const T zero{};
    const auto left = pan < 0.0f;  // -0 pans right
    return {left ? gain : (1.0f - pan) * gain, left ? -pan * gain : zero, left ? zero : pan * gain,
            left ? (1.0f + pan) * gain : gain};
}

template <typename T>
Matrix<T> Scaled(Matrix<T> m, T k) {
    return {m.m00 * k, m.m01 * k, m.m10 * k, m.m11 * k};
}

template <typename T>
Matrix<T> Splat(const Matrix<float>& m) {
    return {T{} + m.m00, T{} + m.m01, T{} + m.m10, T{} + m.m11};
}

// The index of each lane of the step starting at element i, as floats: the
// whole-number lane offsets added to i in one vector addition and converted
// at once (filling the lanes one by one costs more than the pan itself).
template <typename T>
T IndexAt(int32_t i) {
    if constexpr (sizeof(T) == sizeof(float)) {
        return (float)i;
    } else {
        VI offsets;
        for (int k = 0; k < kLanes; ++k) offsets[k] = k;
        return __builtin_convertvector(offsets + i, T);
    }
}

template <typename T>
T LoadAt(const float* p, int32_t i) {
    if constexpr (sizeof(T) == sizeof(float))
        return p[i];
    else
        return LoadF(p + i);
}

// The equal-power scale of a width stage, 0.5 / sqrt(width^2 / 2 + 1 / 2):
// an exact root, so that every build and processor gives the same factor.
float EqualPowerScale(float width) { return 0.5f / __builtin_sqrtf(width * width * 0.5f + 0.5f); }

// Applies the matrix that matrixAt gives for each step's lane indices; the
// sample-gain and accumulate choices are made once, outside the loop.
template <bool kGains, bool kAccumulate, typename MatrixAt>
void ApplyMatrix(float* o1, float* o2, const float* x, const float* y, int32_t count, const float* g,
                 MatrixAt matrixAt) {
    ForEachStereo(o1, o2, x, y, count, [&](auto xv, auto yv, auto& r1, auto& r2, int32_t i) {
        using T = decltype(xv);
        const Matrix<T> m = matrixAt(IndexAt<T>(i));
        if constexpr (kGains) {
            const T gv = LoadAt<T>(g, i);
            xv = xv * gv;
            yv = yv * gv;
        }
        r1 = xv * m.m00 + yv * m.m01;
        r2 = xv * m.m10 + yv * m.m11;
        if constexpr (kAccumulate) {
            r1 = r1 + LoadAt<T>(o1, i);
            r2 = r2 + LoadAt<T>(o2, i);
        }
    });
}

template <typename MatrixAt>
void ApplyMatrix(float* o1, float* o2, const float* x, const float* y, int32_t count, bool accumulate, const float* g,
                 MatrixAt matrixAt) {
    if (count <= 0) return;
    if (g) {
        if (accumulate)
            ApplyMatrix<true, true>(o1, o2, x, y, count, g, matrixAt);
        else
            ApplyMatrix<true, false>(o1, o2, x, y, count, g, matrixAt);
    } else {
        if (accumulate)
            ApplyMatrix<false, true>(o1, o2, x, y, count, g, matrixAt);
        else
            ApplyMatrix<false, false>(o1, o2, x, y, count, g, matrixAt);
    }
}

void ApplyConstant(float* o1, float* o2, const float* x, const float* y, int32_t count, Matrix<float> m,
                   bool accumulate, const float* g) {
    ApplyMatrix(o1, o2, x, y, count, accumulate, g, [m](auto fi) { return Splat<decltype(fi)>(m); });
}

// The ramped panners rebuild the matrix per sample: gain, pan and law factor
// at start + i * step in single precision.
void ApplyRampedPan(float* o1, float* o2, const float* x, const float* y, int32_t count, float gain, float gainStep,
                    float pan, float panStep, float edge, float edgeStep, bool law, bool accumulate, const float* g) {
    ApplyMatrix(o1, o2, x, y, count, accumulate, g, [=](auto fi) {
        using T = decltype(fi);
        const T p = fi * panStep + pan;
        const Matrix<T> m = Pan<T>(fi * gainStep + gain, p);
        return law ? Scaled(m, ((fi * edgeStep + edge) - 1.0f) * Abs(p) + 1.0f) : m;
    });
}

// One side's stretch of a pan ramp at a steady gain: the pan p = i step +
// pan keeps its sign for i in [begin, end), so the matrix needs no choice
// per sample and its zero entry no product. Toward the right the left
// output is x - x p and the right y + x p; toward the left x - y p and
// y + y p; both scaled by the gain.
template <bool kLeft, bool kScaled, bool kAccumulate>
void PanRampSide(float* o1, float* o2, const float* x, const float* y, int32_t begin, int32_t end, float gain,
                 float pan, float panStep) {
    const auto side = [=](auto xv, auto yv, auto p, float* r1p, float* r2p) {
        using T = decltype(xv);
        T r1 = kLeft ? xv - yv * p : xv - xv * p;
        T r2 = kLeft ? yv + yv * p : yv + xv * p;
        if constexpr (kScaled) {
            r1 = r1 * gain;
            r2 = r2 * gain;
        }
        if constexpr (kAccumulate) {
            r1 = r1 + LoadAt<T>(r1p, 0);
            r2 = r2 + LoadAt<T>(r2p, 0);
        }
        if constexpr (sizeof(T) == sizeof(float)) {
            *r1p = r1;
            *r2p = r2;
        } else {
            StoreF(r1p, r1);
            StoreF(r2p, r2);
        }
    };
    int32_t i = begin;
    if (i + kLanes <= end) {
        VF index = IndexAt<VF>(i);
        const VF advance = SplatF((float)kLanes);
        for (; i + kLanes <= end; i += kLanes) {
            VF xv = LoadF(x + i), yv = LoadF(y + i);
            InRegisters(xv, yv);
            side(xv, yv, index * panStep + pan, o1 + i, o2 + i);
            index += advance;
        }
    }
    for (; i < end; ++i) side(x[i], y[i], (float)i * panStep + pan, o1 + i, o2 + i);
}

template <bool kScaled, bool kAccumulate>
void PanRampSides(float* o1, float* o2, const float* x, const float* y, int32_t count, float gain, float pan,
                  float panStep) {
    // The first index on the other side of the centre (-0 pans right, as
    // in Pan); a sample within rounding of the centre may fall on either
    // side, where both matrices agree to the rounding.
    const bool startsLeft = pan < 0.0f;
    int32_t split = count;
    if (panStep != 0.0f && (startsLeft ? panStep > 0.0f : panStep < 0.0f)) {
        const double at = __builtin_ceil(-(double)pan / (double)panStep);
        split = at < (double)count ? (at > 0.0 ? (int32_t)at : 0) : count;
    }
    if (startsLeft) {
        PanRampSide<true, kScaled, kAccumulate>(o1, o2, x, y, 0, split, gain, pan, panStep);
        PanRampSide<false, kScaled, kAccumulate>(o1, o2, x, y, split, count, gain, pan, panStep);
    } else {
        PanRampSide<false, kScaled, kAccumulate>(o1, o2, x, y, 0, split, gain, pan, panStep);
        PanRampSide<true, kScaled, kAccumulate>(o1, o2, x, y, split, count, gain, pan, panStep);
    }
}

}  // namespace

void VecStereoPan(float* out1, float* out2, const float* x, const float* y, int32_t count, float gain, float pan,
                  bool accumulate, const float* sampleGains) {
    ApplyConstant(out1, out2, x, y, count, Pan(gain, pan), accumulate, sampleGains);
}

void VecStereoPanRamp(float* out1, float* out2, const float* x, const float* y, int32_t count, float gain,
                      float gainStep, float pan, float panStep, bool accumulate, const float* sampleGains) {
    // A moving balance at a steady gain (the usual case) by sides.
    if (gainStep == 0.0f && sampleGains == nullptr && count > 0) {
        const bool scaled = gain != 1.0f;
        if (accumulate) {
            if (scaled)
                PanRampSides<true, true>(out1, out2, x, y, count, gain, pan, panStep);
            else
                PanRampSides<false, true>(out1, out2, x, y, count, gain, pan, panStep);
        } else {
            if (scaled)
                PanRampSides<true, false>(out1, out2, x, y, count, gain, pan, panStep);
            else
                PanRampSides<false, false>(out1, out2, x, y, count, gain, pan, panStep);
        }
        return;
    }
    ApplyRampedPan(out1, out2, x, y, count, gain, gainStep, pan, panStep, 1.0f, 0.0f, false, accumulate, sampleGains);
}

void VecStereoPanLaw(float* out1, float* out2, const float* x, const float* y, int32_t count, float gain, float pan,
                     float edgeGain, bool accumulate, const float* sampleGains) {
    const float k = (edgeGain - 1.0f) * Abs(pan) + 1.0f;
    ApplyConstant(out1, out2, x, y, count, Scaled(Pan(gain, pan), k), accumulate, sampleGains);
}

void VecStereoPanLawRamp(float* out1, float* out2, const float* x, const float* y, int32_t count, float gain,
                         float gainStep, float pan, float panStep, float edgeGain, float edgeGainStep, bool accumulate,
                         const float* sampleGains) {
    ApplyRampedPan(out1, out2, x, y, count, gain, gainStep, pan, panStep, edgeGain, edgeGainStep, true, accumulate,
                   sampleGains);
}

void VecStereoPanWidth(float* out1, float* out2, const float* x, const float* y, int32_t count, float gain, float pan,
                       float width, bool accumulate, const float* sampleGains) {
    const float c = EqualPowerScale(width), w0 = (1.0f - width) * c, w1 = (1.0f + width) * c;
    const Matrix<float> p = Pan(gain, pan);
    // The pan after the width stage, multiplied out once.
    const Matrix<float> m{p.m00 * w1 + p.m01 * w0, p.m00 * w0 + p.m01 * w1, p.m10 * w1 + p.m11 * w0,
                          p.m10 * w0 + p.m11 * w1};
    ApplyConstant(out1, out2, x, y, count, m, accumulate, sampleGains);
}

void VecStereoWidth(float* out1, float* out2, const float* x, const float* y, int32_t count, float width,
                    bool equalPower) {
    if (count <= 0) return;
    if (Abs(width - 1.0f) < 1e-10f) {
        if (out1 != x) __builtin_memcpy(out1, x, sizeof(float) * count);
        if (out2 != y) __builtin_memcpy(out2, y, sizeof(float) * count);
        return;
    }
    const float c = equalPower ? EqualPowerScale(width) : 0.5f;
    const float h0 = (1.0f - width) * c, h1 = (1.0f + width) * c;
    ForEachStereo(out1, out2, x, y, count, [=](auto xv, auto yv, auto& r1, auto& r2, int32_t) {
        r1 = xv * h1 + yv * h0;
        r2 = yv * h1 + xv * h0;
    });
}

namespace {

// The coefficients of a width w (per lane, in double): the equal-power
// scale rounded to float first, as the scalar form does.
template <typename T, typename H>
void WidthCoefficients(T w, bool equalPower, T& cross, T& same) {
    if (equalPower) {
        T c;
        if constexpr (sizeof(T) == sizeof(double)) {
            c = (double)(float)(0.5 / __builtin_sqrt(w * w * 0.5 + 0.5));
        } else {
            c = __builtin_convertvector(__builtin_convertvector(0.5 / Sqrt(w * w * 0.5 + 0.5), H), T);
        }
        cross = (1.0 - w) * c;
        same = (1.0 + w) * c;
    } else {
        cross = 0.5 - 0.5 * w;
        same = 0.5 * w + 0.5;
    }
}

}  // namespace

void VecStereoWidthRamp(float* out1, float* out2, const float* x, const float* y, int32_t count, double width,
                        double widthStep, bool equalPower) {
    // Widths in double, kLanesD at a time; two halves make one float step.
    const VD index = LaneIndexD();
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        VD crossLo, sameLo, crossHi, sameHi;
        WidthCoefficients<VD, VFh>((index + (double)i) * widthStep + width, equalPower, crossLo, sameLo);
        WidthCoefficients<VD, VFh>((index + (double)(i + kLanesD)) * widthStep + width, equalPower, crossHi, sameHi);
        const VF h0 = NarrowPair(crossLo, crossHi), h1 = NarrowPair(sameLo, sameHi);
        const VF xv = LoadF(x + i), yv = LoadF(y + i);
        StoreF(out1 + i, xv * h1 + yv * h0);
        StoreF(out2 + i, yv * h1 + xv * h0);
    }
    for (; i < count; ++i) {
        double cross, same;
        WidthCoefficients<double, float>((double)i * widthStep + width, equalPower, cross, same);
        const float h0 = (float)cross, h1 = (float)same;
        const float xv = x[i], yv = y[i];
        out1[i] = xv * h1 + yv * h0;
        out2[i] = yv * h1 + xv * h0;
    }
}

void VecCombineAddConstant(float* y, int32_t count, float value, float amount) {
    ForEach1(y, y, count, [=](auto yv) { return yv + value * amount; });
}

void VecCombineSubtractConstant(float* y, int32_t count, float value, float amount) {
    ForEach1(y, y, count, [=](auto yv) { return yv - value * amount; });
}

void VecCombineMaxConstant(float* y, int32_t count, float value, float amount) {
    ForEach1(y, y, count, [=](auto yv) { return (Max(decltype(yv){} + value, yv) - yv) * amount + yv; });
}

void VecCombineMinConstant(float* y, int32_t count, float value, float amount) {
    ForEach1(y, y, count, [=](auto yv) { return (Min(decltype(yv){} + value, yv) - yv) * amount + yv; });
}

void VecCombineMultiply(float* y, const float* x, int32_t count, float amount) {
    ForEach2(y, x, y, count, [=](auto xv, auto yv) { return (xv * yv - yv) * amount + yv; });
}

void VecCombineAdd(float* y, const float* x, int32_t count, float amount) {
    ForEach2(y, x, y, count, [=](auto xv, auto yv) { return xv * amount + yv; });
}

void VecCombineSubtract(float* y, const float* x, int32_t count, float amount) {
    ForEach2(y, x, y, count, [=](auto xv, auto yv) { return yv - xv * amount; });
}

void VecCombineMax(float* y, const float* x, int32_t count, float amount) {
    ForEach2(y, x, y, count, [=](auto xv, auto yv) { return (Max(xv, yv) - yv) * amount + yv; });
}

void VecCombineMin(float* y, const float* x, int32_t count, float amount) {
    ForEach2(y, x, y, count, [=](auto xv, auto yv) { return (Min(xv, yv) - yv) * amount + yv; });
}
