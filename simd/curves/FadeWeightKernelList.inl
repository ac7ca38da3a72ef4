// The fade-weight kernels, declared once per build namespace by
// FadeWeightKernels.h.

// w[i] = float(from + p (a1 + p (a2 + p a3))), p = first + i, for
// 0 <= i < count: a smooth fade's cubic in its index (YSmoothFade::Cubic
// makes the constants), within a few units in the last place of a double
// of the exact sum before the narrowing, the same bits for the same p in
// every call of a build.
void FadeWeights(float* w, int32_t count, int32_t first, double from, double a1, double a2, double a3);
// y[i] = x[i] w[i], or y[i] += x[i] w[i] (the product rounded before the
// sum) when `accumulate`; y may be x.
void MultiplyByWeights(float* y, const float* x, const float* w, int32_t count, bool accumulate);
// y1[i] = x1[i] w, y2[i] = x2[i] w, w the weight FadeWeights gives at i:
// a stereo pair along the fading stretch in one pass. y1 may be x1, y2 x2.
void FadePair(float* y1, float* y2, const float* x1, const float* x2, int32_t count, int32_t first, double from,
              double a1, double a2, double a3);
