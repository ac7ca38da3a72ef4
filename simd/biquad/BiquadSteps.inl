// The per-sample steps and coefficient builders of the biquad kernels, the
// same source for every build (the wide builds' flags fuse their products).

#include "simd/biquad/BiquadSectionSteps.inl"

namespace {

// Runs count samples: two per step, an odd last sample through one limited
// step.
template <typename T, typename Section>
void RunSection(const Section* section, BiquadState* state, const T* in, T* out, int32_t count) {
    if (count <= 0) return;
    const Coefficients c(section);
    double h[4] = {state->y1, state->x1, state->y2, state->x2};
    const int32_t i = TwoSampleSteps(
        c, h, count, [&](int32_t j) { return double(in[j]); }, [&](int32_t j, double y) { out[j] = T(y); });
    *state = BiquadState{h[0], h[1], h[2], h[3]};
    if (i < count) out[i] = T(SingleStep(c, state, in[i]));
    ScrubHistory(state);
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
