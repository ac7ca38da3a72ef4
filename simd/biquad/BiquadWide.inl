// Four samples per step from the block tables, for the AVX2 and AVX-512
// builds (included after BiquadSteps.inl). Every output of a step is limited;
// samples after the last full step, and runs too short for a table, go
// through limited single steps.

// The section's block table (24 doubles) applied to count samples.
template <typename T>
void SectionBlockSteps(const YBiquad* section, BiquadState* state, const T* in, T* out, int32_t count) {
    const Coefficients c(section);
    // A short run has no table to read (it may never have been built).
    const int32_t blockCount = count < kMinBlockRun ? 0 : count & ~3;
    V4 rows[6] = {};
    for (int r = 0; blockCount > 0 && r < 6; ++r) rows[r] = Load4(section->blockCoefficients + 4 * r);
    double y1 = state->y1, y2 = state->y2, x1 = state->x1, x2 = state->x2;
    int32_t i = 0;
    for (; i < blockCount; i += 4) {
        const double x0 = in[i], xa = in[i + 1], xb = in[i + 2], xc = in[i + 3];
        // The feed-forward part of each of the four samples.
        const double v0 = c.b0 * x0 + c.b1 * x1 + c.b2 * x2;
        const double v1 = c.b0 * xa + c.b1 * x0 + c.b2 * x1;
        const double v2 = c.b0 * xb + c.b1 * xa + c.b2 * x0;
        const double v3 = c.b0 * xc + c.b1 * xb + c.b2 * xa;
        // The inputs' share first: only the last two terms wait for the step before.
        const V4 feed = rows[2] * v0 + rows[3] * v1 + rows[4] * v2 + rows[5] * v3;
        const V4 y = Limit4(rows[1] * y1 + (rows[0] * y2 + feed));
        for (int j = 0; j < 4; ++j) out[i + j] = (T)y[j];
        y2 = y[2];
        y1 = y[3];
        x2 = xb;
        x1 = xc;
    }
    *state = BiquadState{y1, x1, y2, x2};
    for (; i < count; ++i) out[i] = (T)SingleStep(c, state, in[i]);
    ScrubHistory(state);
}

void BiquadBlockStepsDouble(const YBiquad* section, BiquadState* state, const double* in, double* out, int32_t count) {
    SectionBlockSteps(section, state, in, out, count);
}

void BiquadBlockStepsFloat(const YBiquad* section, BiquadState* state, const float* in, float* out, int32_t count) {
    SectionBlockSteps(section, state, in, out, count);
}

// The pair's block matrix (12 rows of 4) applied to count samples in place;
// history x1..x4 then y1..y4.
void FourthOrderBlockSteps(const BiquadPair* pair, double* h, double* data, int32_t count) {
    const double* m = pair->blockMatrix;
    V4 rows[12];
    for (int r = 0; r < 12; ++r) rows[r] = Load4(m + 4 * r);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const double x[4] = {data[i], data[i + 1], data[i + 2], data[i + 3]};
        // The inputs' share first: only the output history waits for the step before.
        V4 y = rows[0] * h[0] + rows[1] * h[1] + rows[2] * h[2] + rows[3] * h[3];
        for (int k = 0; k < 4; ++k) y = rows[4 + k] * x[k] + y;
        y = Limit4(rows[8] * h[4] + (rows[9] * h[5] + (rows[10] * h[6] + (rows[11] * h[7] + y))));
        for (int j = 0; j < 4; ++j) data[i + j] = y[j];
        const double history[8] = {x[3], x[2], x[1], x[0], y[3], y[2], y[1], y[0]};
        __builtin_memcpy(h, history, sizeof history);
    }
    for (; i < count; ++i) data[i] = Limit(FourthOrderStep(pair, h, data[i]));
    for (int k = 0; k < 8; ++k) h[k] = Finite(h[k]);
}
