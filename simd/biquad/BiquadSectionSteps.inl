// The steps every section kernel shares: the limited single step and the
// two-sample recursion, over doubles or lanes of doubles. Included by the
// section kernels and by the lane runs (simd/biquad/BiquadLanes.inl), inside
// each build's namespace.

namespace {

constexpr double kLimit = 100000.0;

// Upper bound first: a NaN becomes the upper bound.
inline double Limit(double y) {
    y = y < kLimit ? y : kLimit;
    return y > -kLimit ? y : -kLimit;
}

// A non-finite history value would feed every later output; the steps that
// do not limit (pairs, two-sample steps, one-pole) can leave one behind, so
// each run ends by resetting such values to silence.
inline double Finite(double v) { return __builtin_isfinite(v) ? v : 0.0; }

inline void ScrubHistory(BiquadState* s) {
    s->y1 = Finite(s->y1);
    s->x1 = Finite(s->x1);
    s->y2 = Finite(s->y2);
    s->x2 = Finite(s->x2);
}

// Four doubles; two SSE registers in the baseline build, one in the wide ones.
typedef double V4 __attribute__((vector_size(32)));

inline V4 Load4(const double* p) {
    V4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// Upper bound first, so a NaN becomes the upper bound as in the single step.
inline V4 Limit4(V4 y) {
    y = y < kLimit ? y : V4{} + kLimit;
    return y > -kLimit ? y : V4{} - kLimit;
}

struct Coefficients {
    double b0, c1, b1, c3, b2;
    // From a YBiquad, or any record of its coefficients array.
    template <typename Section>
    explicit Coefficients(const Section* s)
        : b0(s->coefficients[0]),
          c1(s->coefficients[1]),
          b1(s->coefficients[2]),
          c3(s->coefficients[3]),
          b2(s->coefficients[4]) {}
};

// One limited direct-form-I step; shifts the history.
inline double SingleStep(const Coefficients& c, BiquadState* s, double x) {
    const double y = Limit(((c.b1 * s->x1 + c.b2 * s->x2) + (c.c1 * s->y1 + c.c3 * s->y2)) + c.b0 * x);
    s->y2 = s->y1;
    s->x2 = s->x1;
    s->y1 = y;
    s->x1 = x;
    return y;
}

// Two samples per step through the unrolled recursion (not limited), over
// values of type Q: a double, or channels or sections side by side in one
// vector. The coefficients K are Coefficients, or a record of the same
// fields holding one section's per lane. The history h is y1, x1, y2, x2;
// in(i) and out(i, y) read and write sample i.
template <typename K, typename Q, typename In, typename Out>
int32_t TwoSampleSteps(const K& c, Q* h, int32_t count, In in, Out out) {
    const auto k1 = c.c1 * c.b0 + c.b1, k2 = c.c1 * c.b1 + c.b2, k3 = c.c1 * c.c1 + c.c3, k4 = c.c1 * c.c3,
               k5 = c.c1 * c.b2;
    Q y1 = h[0], x1 = h[1], y2 = h[2], x2 = h[3];
    int32_t i = 0;
    // The outputs of the step before enter last, each through one product and
    // two sums: the recursion waits on nothing else.
    for (; i + 2 <= count; i += 2) {
        const Q xa = in(i), xb = in(i + 1);
        const Q ya = (c.c1 * y1 + c.c3 * y2) + ((c.b0 * xa + c.b1 * x1) + c.b2 * x2);
        const Q yb = (k3 * y1 + k4 * y2) + (((c.b0 * xb + k1 * xa) + k2 * x1) + k5 * x2);
        out(i, ya);
        out(i + 1, yb);
        y2 = ya;
        x2 = xa;
        y1 = yb;
        x1 = xb;
    }
    h[0] = y1, h[1] = x1, h[2] = y2, h[3] = x2;
    return i;
}

}  // namespace
