// The fade-weight kernels, declared once per build namespace by
// FadeWeightKernels.h.

// w[i] = float(from + rise t^2 (3 - 2t) + lean t (1 - t)^2), t =
// (first + i) / length, for 0 <= i < count (0 <= first + i < length): the
// cubic within a few units in the last place of a double of its scale
// (|from| + |rise| + |lean|) before the narrowing, at every index.
void FadeWeights(float* w, int32_t count, int32_t first, double length, double from, double rise, double lean);
// y[i] = x[i] w[i], or y[i] += x[i] w[i] (the product rounded before the
// sum) when `accumulate`; y may be x.
void MultiplyByWeights(float* y, const float* x, const float* w, int32_t count, bool accumulate);
// y1[i] = x1[i] w, y2[i] = x2[i] w, w the weight FadeWeights gives at i:
// a stereo pair along the fading stretch in one pass. y1 may be x1, y2 x2.
void FadePair(float* y1, float* y2, const float* x1, const float* x2, int32_t count, int32_t first, double length,
              double from, double rise, double lean);
