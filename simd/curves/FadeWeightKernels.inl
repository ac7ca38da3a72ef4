// The fade-weight kernels, the same body in every build: a loop without a
// branch that the compiler vectorises at the build's width. The build's
// flags fuse nothing, so each lane rounds as the scalar weight does.

namespace {

inline float WeightOf(int32_t p, double length, double from, double rise, double lean) {
    const double t = double(p) / length, u = 1.0 - t;
    return static_cast<float>(from + rise * t * t * (3.0 - 2.0 * t) + lean * t * u * u);
}

}  // namespace

void FadeWeights(float* w, int32_t count, int32_t first, double length, double from, double rise, double lean) {
    for (int32_t i = 0; i < count; ++i) w[i] = WeightOf(first + i, length, from, rise, lean);
}

void FadePair(float* y1, float* y2, const float* x1, const float* x2, int32_t count, int32_t first, double length,
              double from, double rise, double lean) {
    for (int32_t i = 0; i < count; ++i) {
        const float w = WeightOf(first + i, length, from, rise, lean);
        y1[i] = x1[i] * w;
        y2[i] = x2[i] * w;
    }
}

void MultiplyByWeights(float* y, const float* x, const float* w, int32_t count, bool accumulate) {
    if (accumulate) {
        for (int32_t i = 0; i < count; ++i) y[i] += x[i] * w[i];
    } else {
        for (int32_t i = 0; i < count; ++i) y[i] = x[i] * w[i];
    }
}
