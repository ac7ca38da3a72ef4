// Double-precision array kernels; one body for every build (see Lanes.inl).

void VecNegateDouble(double* data, int32_t count) {
    ForEachD(data, data, count, [](auto v) { return FlipSign(v); });
}

double VecRampFillDouble(double* out, int32_t count, double start, double step) {
    if (count <= 0) return start;
    int32_t i = 0;
    for (; i + kLanesD <= count; i += kLanesD) StoreD(out + i, (LaneIndexD() + (double)i) * step + start);
    for (; i < count; ++i) out[i] = (double)i * step + start;
    return (double)count * step + start;
}

void VecClampDouble(double* out, const double* in, int32_t count, double lo, double hi) {
    // hi first, with the element as first operand: NaN becomes hi in every build.
    ForEachD(out, in, count, [=](auto v) {
        using T = decltype(v);
        return Max(Min(v, T{} + hi), T{} + lo);
    });
}

void VecOffsetScaleDouble(double* out, const double* in, int32_t count, double offset, double scale) {
    ForEachD(out, in, count, [=](auto v) { return (v + offset) * scale; });
}

void VecScaleOffsetDouble(double* out, const double* in, int32_t count, double scale, double offset) {
    ForEachD(out, in, count, [=](auto v) { return v * scale + offset; });
}

namespace {

int32_t PairResult(int32_t pairCount) { return pairCount > 0 ? 2 * pairCount : 0; }

// Scale of one pair: the squared length floored at 1e-10, so that a zero
// vector stays zero and a tiny one grows by at most 1e5.
double PairScale(double x, double y) {
    const double s = x * x + y * y;
    return 1.0 / __builtin_sqrt(s > 1e-10 ? s : 1e-10);
}

}  // namespace

int32_t VecNormalizePairsDouble(double* out, const double* in, int32_t pairCount) {
    const int32_t count = 2 * (pairCount > 0 ? pairCount : 0);
    int32_t i = 0;
    for (; i + kLanesD <= count; i += kLanesD) {
        const VD v = LoadD(in + i), sq = v * v, s = sq + SwapPairs(sq);
        StoreD(out + i, v * (1.0 / Sqrt(Max(s, SplatD(1e-10)))));
    }
    for (; i < count; i += 2) {
        const double x = in[i], y = in[i + 1], g = PairScale(x, y);
        out[i] = x * g;
        out[i + 1] = y * g;
    }
    return PairResult(pairCount);
}

int32_t VecRotatePairsDouble(double* out, const double* in, int32_t pairCount) {
    const int32_t count = 2 * (pairCount > 0 ? pairCount : 0);
    VL evenSigns{};
    for (int k = 0; k < kLanesD; k += 2) evenSigns[k] = (int64_t)0x8000000000000000ll;
    int32_t i = 0;
    for (; i + kLanesD <= count; i += kLanesD) StoreD(out + i, (VD)((VL)SwapPairs(LoadD(in + i)) ^ evenSigns));
    for (; i < count; i += 2) {
        const double x = in[i], y = in[i + 1];
        out[i] = FlipSign(y);
        out[i + 1] = x;
    }
    return PairResult(pairCount);
}

void VecCubeDouble(double* out, const double* in, int32_t count) {
    ForEachD(out, in, count, [](auto v) { return (v * v) * v; });
}

void VecFourthPowerDouble(double* out, const double* in, int32_t count) {
    ForEachD(out, in, count, [](auto v) { return (v * v) * (v * v); });
}

void VecSwapDouble(double* a, double* b, int32_t count) {
    int32_t i = 0;
    for (; i + kLanesD <= count; i += kLanesD) {
        const VD av = LoadD(a + i), bv = LoadD(b + i);
        StoreD(a + i, bv);
        StoreD(b + i, av);
    }
    for (; i < count; ++i) {
        const double t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}
