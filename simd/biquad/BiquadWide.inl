// Four samples per step from the block tables, for the AVX2 and AVX-512
// builds (included after BiquadSteps.inl). Every output of a step is limited;
// samples after the last full step, and runs too short for a table, go
// through limited single steps.

// One four-sample step of a section from its block table (rows), its
// history (y1, y2, x1, x2) moved on; every output limited.
[[gnu::always_inline]] inline V4 BlockStep(const Coefficients& c, const V4* rows, double& y1, double& y2, double& x1,
                                           double& x2, double x0, double xa, double xb, double xc) {
    // The feed-forward part of each of the four samples.
    const double v0 = c.b0 * x0 + c.b1 * x1 + c.b2 * x2;
    const double v1 = c.b0 * xa + c.b1 * x0 + c.b2 * x1;
    const double v2 = c.b0 * xb + c.b1 * xa + c.b2 * x0;
    const double v3 = c.b0 * xc + c.b1 * xb + c.b2 * xa;
    // The inputs' share first: only the last two terms wait for the step before.
    const V4 feed = rows[2] * v0 + rows[3] * v1 + rows[4] * v2 + rows[5] * v3;
    const V4 y = Limit4(rows[1] * y1 + (rows[0] * y2 + feed));
    y2 = y[2];
    y1 = y[3];
    x2 = xb;
    x1 = xc;
    return y;
}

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
        const V4 y = BlockStep(c, rows, y1, y2, x1, x2, in[i], in[i + 1], in[i + 2], in[i + 3]);
        for (int j = 0; j < 4; ++j) out[i + j] = (T)y[j];
    }
    *state = BiquadState{y1, x1, y2, x2};
    for (; i < count; ++i) out[i] = (T)SingleStep(c, state, in[i]);
    ScrubHistory(state);
}

// C channels through one section side by side, in place, at least
// kMinBlockRun samples, table built: each channel's steps are those of the
// section run alone, and the channels' recursions, independent of each
// other, overlap where one alone waits on its own step before. (Two
// sections in a row as well would hold more values than there are
// registers, and the histories would wait on the stack.)
template <int C>
void ChannelBlockSteps(const YBiquad* section, BiquadState* const* states, float* const* data, int32_t count) {
    const Coefficients c(section);
    V4 rows[6];
    for (int r = 0; r < 6; ++r) rows[r] = Load4(section->blockCoefficients + 4 * r);
    double y1[C], y2[C], x1[C], x2[C];
    for (int ch = 0; ch < C; ++ch)
        y1[ch] = states[ch]->y1, y2[ch] = states[ch]->y2, x1[ch] = states[ch]->x1, x2[ch] = states[ch]->x2;
    const int32_t blockCount = count & ~3;
    for (int32_t i = 0; i < blockCount; i += 4) {
#pragma GCC unroll 2
        for (int ch = 0; ch < C; ++ch) {
            float* p = data[ch] + i;
            const V4 y = BlockStep(c, rows, y1[ch], y2[ch], x1[ch], x2[ch], p[0], p[1], p[2], p[3]);
            for (int j = 0; j < 4; ++j) p[j] = float(y[j]);
        }
    }
    for (int ch = 0; ch < C; ++ch) {
        BiquadState* st = states[ch];
        *st = BiquadState{y1[ch], x1[ch], y2[ch], x2[ch]};
        for (int32_t i = blockCount; i < count; ++i) data[ch][i] = float(SingleStep(c, st, data[ch][i]));
        ScrubHistory(st);
    }
}

void BiquadBlockStepsDouble(const YBiquad* section, BiquadState* state, const double* in, double* out, int32_t count) {
    SectionBlockSteps(section, state, in, out, count);
}

void BiquadBlockStepsFloat(const YBiquad* section, BiquadState* state, const float* in, float* out, int32_t count) {
    SectionBlockSteps(section, state, in, out, count);
}

void BiquadRunFloatChain(YBiquad* const* sections, BiquadState* const* states, int32_t sectionCount, float* const* data,
                         int32_t channels, int32_t count) {
    if (count <= 0) return;
    if (count < kMinBlockRun || channels < 1 || channels > 2) {
        // What the side-by-side steps do not cover: the section runs in turn.
        for (int32_t ch = 0; ch < channels; ++ch)
            for (int32_t k = 0; k < sectionCount; ++k) {
                if (count >= kMinBlockRun) EnsureBiquadBlockCoefficients(sections[k]);
                SectionBlockSteps(sections[k], states[k * channels + ch], data[ch], data[ch], count);
            }
        return;
    }
    // Section after section, as the single runs take them; the channels of
    // each side by side.
    for (int32_t k = 0; k < sectionCount; ++k) {
        EnsureBiquadBlockCoefficients(sections[k]);
        if (channels == 2)
            ChannelBlockSteps<2>(sections[k], states + 2 * k, data, count);
        else
            ChannelBlockSteps<1>(sections[k], states + k, data, count);
    }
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
