// Cascades of one to three sections (the choice is ShortCascadeTakes in
// BiquadKernels.h), section after section over the whole block, four samples
// per step (included after BiquadSteps.inl). The four outputs of a step are
// the block form of the section: two columns weigh the output history, two
// the input history, and four shifted copies of the impulse response weigh
// the step's own inputs, which are all known before the step runs. So a step
// waits on the one before only through the two products of the output
// history; with so few sections the wavefront's fill, and gathering and
// writing back its lane records, cost more than that.
//
// The steps do not limit. They keep a sum of the magnitudes of every output;
// when it reaches the limit (or is not a number) nothing is written and the
// caller runs the block through the limited path. Below the limit no
// output differs in meaning from the single step's.

namespace {

// The block form of one section (b0, c1, b1, c3, b2 as in YBiquad): lane j
// of each column is the weight of one history value or input in output j
// of a step.
struct BlockColumns {
    V4 y1, y2, x1, x2, g[4];
};

typedef int64_t Lanes4 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline BlockColumns ColumnsOf(const double* k) {
    const double b0 = k[0], c1 = k[1], b1 = k[2], c3 = k[3], b2 = k[4];
    // The feedback part's response to a unit last output, then the whole
    // section's impulse response.
    const double h1 = c1, h2 = c1 * c1 + c3, h3 = c1 * h2 + c3 * h1, h4 = c1 * h3 + c3 * h2;
    const double g1 = c1 * b0 + b1, g2 = c1 * g1 + c3 * b0 + b2, g3 = c1 * g2 + c3 * g1;
    BlockColumns m;
    m.y1 = V4{h1, h2, h3, h4};
    m.y2 = V4{c3, c3 * h1, c3 * h2, c3 * h3};
    m.x1 = V4{b1, b1 * h1 + b2, b1 * h2 + b2 * h1, b1 * h3 + b2 * h2};
    m.x2 = V4{b2, b2 * h1, b2 * h2, b2 * h3};
    m.g[0] = V4{b0, g1, g2, g3};
    m.g[1] = V4{0, b0, g1, g2};
    m.g[2] = V4{0, 0, b0, g1};
    m.g[3] = V4{0, 0, 0, b0};
    return m;
}

// C channels through every section, one section after another over the
// whole block; states[k * C + ch]. Returns false, and writes nothing, when an
// output may have reached the limit.
template <int C, typename T>
bool BlockCascade(const double* const* coefficients, BiquadState* const* states, int32_t sectionCount,
                  const T* const* in, T* const* out, int32_t count) {
    // Samples start at index kOffset, after the input history of the section
    // that reads the buffer (at kOffset - 2 and kOffset - 1).
    constexpr int32_t kOffset = 4;
    constexpr int32_t kLength = kOffset + kShortCascadeMaxCount + 4;
    alignas(32) double buffers[2][C][kLength];
    // Raw storage: zeroing it on every call would cost more than a step.
    union Kept {
        Kept() {}
        BiquadState at[kShortCascadeMaxSections][C];
    } kept;
    const int32_t steps = (count + 3) & ~3;
    for (int ch = 0; ch < C; ++ch) {
        double* b = buffers[0][ch] + kOffset;
        for (int32_t i = 0; i < count; ++i) b[i] = double(in[ch][i]);
        // The outputs after the block are never kept; silence makes them finite.
        for (int32_t i = count; i < steps; ++i) {
            // (at most three: a loop the compiler would make a library call)
            asm("" : "+r"(i));
            b[i] = 0.0;
        }
    }
    // A sum of magnitudes, at least the largest output; a NaN stays. In a
    // register: in memory it would chain every step to the one before.
    V4 sum{};
    int cur = 0;
    for (int32_t k = 0; k < sectionCount; ++k, cur ^= 1) {
        const BlockColumns m = ColumnsOf(coefficients[k]);
        double* src[C];
        double* dst[C];
        V4 y1[C], y2[C];
        for (int ch = 0; ch < C; ++ch) {
            const BiquadState& st = *states[k * C + ch];
            src[ch] = buffers[cur][ch] + kOffset;
            dst[ch] = buffers[cur ^ 1][ch] + kOffset;
            src[ch][-2] = st.x2;
            src[ch][-1] = st.x1;
            y1[ch] = V4{} + st.y1;
            y2[ch] = V4{} + st.y2;
        }
        for (int32_t j = 0; j < steps; j += 4)
            for (int ch = 0; ch < C; ++ch) {
                const double* x = src[ch] + j;
                // The inputs' share first; the output history enters last,
                // so a step waits on the step before through two products.
                const V4 feed =
                    (m.x2 * x[-2] + m.x1 * x[-1]) + ((m.g[0] * x[0] + m.g[1] * x[1]) + (m.g[2] * x[2] + m.g[3] * x[3]));
                const V4 y = m.y1 * y1[ch] + (m.y2 * y2[ch] + feed);
                __builtin_memcpy(dst[ch] + j, &y, sizeof y);
                sum += (V4)((Lanes4)y & 0x7FFFFFFFFFFFFFFF);
                y1[ch] = __builtin_shufflevector(y, y, 3, 3, 3, 3);
                y2[ch] = __builtin_shufflevector(y, y, 2, 2, 2, 2);
            }
        for (int ch = 0; ch < C; ++ch)
            kept.at[k][ch] =
                BiquadState{dst[ch][count - 1], src[ch][count - 1], dst[ch][count - 2], src[ch][count - 2]};
    }
    bool below = true;  // false for a NaN too
    for (int l = 0; l < 4; ++l) below = below && sum[l] < kLimit;
    if (!below) return false;
    for (int ch = 0; ch < C; ++ch) {
        const double* b = buffers[cur][ch] + kOffset;
        for (int32_t i = 0; i < count; ++i) out[ch][i] = T(b[i]);
    }
    for (int32_t k = 0; k < sectionCount; ++k)
        for (int ch = 0; ch < C; ++ch) *states[k * C + ch] = kept.at[k][ch];
    return true;
}

}  // namespace

bool BiquadShortCascadeFloat(const double* const* coefficients, BiquadState* const* states, int32_t sectionCount,
                             int32_t channels, const float* const* in, float* const* out, int32_t count) {
    return channels == 1 ? BlockCascade<1>(coefficients, states, sectionCount, in, out, count)
                         : BlockCascade<2>(coefficients, states, sectionCount, in, out, count);
}

bool BiquadShortCascadeDouble(const double* const* coefficients, BiquadState* const* states, int32_t sectionCount,
                              int32_t channels, const double* const* in, double* const* out, int32_t count) {
    return channels == 1 ? BlockCascade<1>(coefficients, states, sectionCount, in, out, count)
                         : BlockCascade<2>(coefficients, states, sectionCount, in, out, count);
}
