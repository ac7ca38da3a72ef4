// The per-sample steps and coefficient builders of the biquad kernels, the
// same source for every build (the wide builds' flags fuse their products).

namespace {

constexpr double kLimit = 100000.0;

// Upper bound first: a NaN becomes the upper bound.
double Limit(double y) {
    y = y < kLimit ? y : kLimit;
    return y > -kLimit ? y : -kLimit;
}

// A non-finite history value would feed every later output; the steps that
// do not limit (pairs, two-sample steps, one-pole) can leave one behind, so
// each run ends by resetting such values to silence.
double Finite(double v) { return __builtin_isfinite(v) ? v : 0.0; }

void ScrubHistory(BiquadState* s) {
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
    explicit Coefficients(const YBiquad* s)
        : b0(s->coefficients[0]),
          c1(s->coefficients[1]),
          b1(s->coefficients[2]),
          c3(s->coefficients[3]),
          b2(s->coefficients[4]) {}
};

// One limited direct-form-I step; shifts the history.
double SingleStep(const Coefficients& c, BiquadState* s, double x) {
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

// Runs count samples: two per step, an odd last sample through one limited
// step.
template <typename T>
void RunSection(const YBiquad* section, BiquadState* state, const T* in, T* out, int32_t count) {
    if (count <= 0) return;
    const Coefficients c(section);
    double h[4] = {state->y1, state->x1, state->y2, state->x2};
    const int32_t i = TwoSampleSteps(
        c, h, count, [&](int32_t j) { return double(in[j]); }, [&](int32_t j, double y) { out[j] = T(y); });
    *state = BiquadState{h[0], h[1], h[2], h[3]};
    if (i < count) out[i] = T(SingleStep(c, state, in[i]));
    ScrubHistory(state);
}

// Four sections' coefficients side by side, one section per lane.
struct LaneCoefficients {
    V4 b0, c1, b1, c3, b2;
};

// Up to four sections, each over its own buffer in place, one per lane of
// the two-sample steps: every lane does exactly the arithmetic of
// RunSection alone, so the bits match. Spare lanes repeat the first lane
// (same coefficients, history and buffer), so what they write is what the
// first lane writes.
void RunFourLanes(YBiquad* const* sections, BiquadState* const* states, float* const* data, int32_t lanes,
                  int32_t count) {
    int32_t lane[4];
    for (int32_t l = 0; l < 4; ++l) lane[l] = l < lanes ? l : 0;
    LaneCoefficients c;
    V4 h[4];
    for (int32_t l = 0; l < 4; ++l) {
        const double* k = sections[lane[l]]->coefficients;
        c.b0[l] = k[0], c.c1[l] = k[1], c.b1[l] = k[2], c.c3[l] = k[3], c.b2[l] = k[4];
        const BiquadState* s = states[lane[l]];
        h[0][l] = s->y1, h[1][l] = s->x1, h[2][l] = s->y2, h[3][l] = s->x2;
    }
    float* const p0 = data[lane[0]];
    float* const p1 = data[lane[1]];
    float* const p2 = data[lane[2]];
    float* const p3 = data[lane[3]];
    const int32_t done = TwoSampleSteps(
        c, h, count,
        [&](int32_t j) {
            return V4{double(p0[j]), double(p1[j]), double(p2[j]), double(p3[j])};
        },
        [&](int32_t j, V4 y) {
            p3[j] = float(y[3]);
            p2[j] = float(y[2]);
            p1[j] = float(y[1]);
            p0[j] = float(y[0]);
        });
    for (int32_t l = 0; l < lanes; ++l) {
        BiquadState* s = states[l];
        *s = BiquadState{h[0][l], h[1][l], h[2][l], h[3][l]};
        if (done < count) data[l][done] = float(SingleStep(Coefficients(sections[l]), s, data[l][done]));
        ScrubHistory(s);
    }
}

// Fourth-order history: x1..x4 then y1..y4.
double FourthOrderStep(const BiquadPair* p, double* h, double x) {
    const double* B = p->numerator;
    const double* a = p->feedback;
    const double y = B[0] * x + B[1] * h[0] + B[2] * h[1] + B[3] * h[2] + B[4] * h[3] + a[0] * h[4] + a[1] * h[5] +
                     a[2] * h[6] + a[3] * h[7];
    h[3] = h[2];
    h[2] = h[1];
    h[1] = h[0];
    h[0] = x;
    h[7] = h[6];
    h[6] = h[5];
    h[5] = h[4];
    h[4] = y;
    return y;
}

}  // namespace

int32_t BiquadRunFloatSaturated(YBiquad* section, BiquadState* state, const float* in, float* out, int32_t count,
                                double mix) {
    const Coefficients c(section);
    for (int32_t i = 0; i < count; ++i) {
        const double y = SingleStep(c, state, in[i]);
        out[i] = float(y);
        // tanh-like curve in the feedback path only: a polynomial below 2.65,
        // a line above, meeting there.
        const double t = __builtin_fabs(y), t2 = t * t;
        const double s = t < 2.65 ? ((0.006991251452063807 * t2 - 0.07531478194505326 * t + 0.3059115174837643) * t2 +
                                     (0.04239076087833382 - 0.5168815521901706 * t)) *
                                            t2 +
                                        0.9987566805102688 * t
                                  : 0.016643047382363805 * t + 0.9461024711289657;
        const double sat = __builtin_copysign(s, y);
        state->y1 = (sat - y) * mix + y;
    }
    ScrubHistory(state);
    return count;
}

void BiquadRunFloatLanes(YBiquad* const* sections, BiquadState* const* states, float* const* data, int32_t lanes,
                         int32_t count) {
    if (count <= 0) return;
    for (int32_t first = 0; first < lanes; first += 4)
        RunFourLanes(sections + first, states + first, data + first, lanes - first < 4 ? lanes - first : 4, count);
}

double OnePoleRunFloat(float* out, const float* in, int32_t count, double gain, double pole, double state) {
    if (count <= 0) return state;
    double y = state;
    int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const double ya = gain * in[i] + pole * y;
        y = gain * in[i + 1] + pole * ya;
        out[i] = float(ya);
        out[i + 1] = float(y);
    }
    if (i < count) {
        y = gain * in[i] + pole * y;
        out[i] = float(y);
    }
    return y;
}

void BiquadMakePair(BiquadPair* pair, const YBiquad* first, const YBiquad* second) {
    const Coefficients p(first), q(second);
    pair->numerator[0] = p.b0 * q.b0;
    pair->numerator[1] = p.b0 * q.b1 + q.b0 * p.b1;
    pair->numerator[2] = p.b0 * q.b2 + q.b0 * p.b2 + p.b1 * q.b1;
    pair->numerator[3] = q.b1 * p.b2 + p.b1 * q.b2;
    pair->numerator[4] = p.b2 * q.b2;
    pair->feedback[0] = p.c1 + q.c1;
    pair->feedback[1] = p.c3 + q.c3 - p.c1 * q.c1;
    pair->feedback[2] = -(p.c1 * q.c3 + q.c1 * p.c3);
    pair->feedback[3] = -(p.c3 * q.c3);
    pair->stale = 1;
}

void BiquadMakeBlockCoefficients(YBiquad* section) {
    const Coefficients c(section);
    // Impulse response of the feedback part 1 / (1 - c1 z^-1 - c3 z^-2).
    const double h1 = c.c1, h2 = c.c1 * c.c1 + c.c3, h3 = c.c1 * c.c1 * c.c1 + 2 * c.c1 * c.c3,
                 h4 = c.c1 * c.c1 * c.c1 * c.c1 + 3 * c.c1 * c.c1 * c.c3 + c.c3 * c.c3;
    const double table[24] = {c.c3, c.c3 * h1, c.c3 * h2, c.c3 * h3,  // y[n-2]
                              h1,   h2,        h3,        h4,         // y[n-1]
                              1,    h1,        h2,        h3,         // v[n]
                              0,    1,         h1,        h2,         // v[n+1]
                              0,    0,         1,         h1,         // v[n+2]
                              0,    0,         0,         1};         // v[n+3]
    __builtin_memcpy(section->blockArea, table, sizeof table);
    section->blockCoefficients = section->blockArea;
    section->dirty = 0;
}

void FourthOrderMakeBlockCoefficients(BiquadPair* pair) {
    // Row r is the response of the four outputs to a unit value of input r
    // (x[n-1..n-4], x[n..n+3], y[n-1..n-4]) with every other input zero.
    for (int r = 0; r < 12; ++r) {
        double history[8] = {};
        double x[4] = {};
        if (r < 4)
            history[r] = 1;
        else if (r < 8)
            x[r - 4] = 1;
        else
            history[r - 4] = 1;
        for (int j = 0; j < 4; ++j) pair->blockMatrixArea[4 * r + j] = FourthOrderStep(pair, history, x[j]);
    }
    pair->blockMatrix = pair->blockMatrixArea;
    pair->stale = 0;
}
