// The reference loops, included once per set of flags.

void CascadeMono(const ReferenceSection* sections, ReferenceState* states, int32_t sectionCount, const float* in,
                 float* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        double x = in[i];
        for (int32_t k = 0; k < sectionCount; ++k) {
            const ReferenceSection& s = sections[k];
            ReferenceState& st = states[k];
            const double y = s.b0 * x + st.s1[0];
            st.s1[0] = s.b1 * x - s.a1 * y + st.s2[0];
            st.s2[0] = s.b2 * x - s.a2 * y;
            x = y;
        }
        out[i] = float(x);
    }
}

// Both channels side by side in each section, so that a compiler can put
// them into the two halves of one register.
void CascadeStereo(const ReferenceSection* sections, ReferenceState* states, int32_t sectionCount, const float* inLeft,
                   const float* inRight, float* outLeft, float* outRight, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        double x[2] = {inLeft[i], inRight[i]};
        for (int32_t k = 0; k < sectionCount; ++k) {
            const ReferenceSection& s = sections[k];
            ReferenceState& st = states[k];
            for (int c = 0; c < 2; ++c) {
                const double y = s.b0 * x[c] + st.s1[c];
                st.s1[c] = s.b1 * x[c] - s.a1 * y + st.s2[c];
                st.s2[c] = s.b2 * x[c] - s.a2 * y;
                x[c] = y;
            }
        }
        outLeft[i] = float(x[0]);
        outRight[i] = float(x[1]);
    }
}

// The same loops with the section count known to the compiler, which then
// keeps every state in a register instead of storing and reloading it each
// sample: measured up to a fifth faster than the loops above at 10
// sections, so the benchmark takes the faster of the two forms.
template <int K>
void CascadeMonoOf(const ReferenceSection* sections, ReferenceState* states, const float* in, float* out,
                   int32_t count) {
    double s1[K], s2[K];
    for (int k = 0; k < K; ++k) s1[k] = states[k].s1[0], s2[k] = states[k].s2[0];
    for (int32_t i = 0; i < count; ++i) {
        double x = in[i];
        for (int k = 0; k < K; ++k) {
            const ReferenceSection& s = sections[k];
            const double y = s.b0 * x + s1[k];
            s1[k] = s.b1 * x - s.a1 * y + s2[k];
            s2[k] = s.b2 * x - s.a2 * y;
            x = y;
        }
        out[i] = float(x);
    }
    for (int k = 0; k < K; ++k) states[k].s1[0] = s1[k], states[k].s2[0] = s2[k];
}

template <int K>
void CascadeStereoOf(const ReferenceSection* sections, ReferenceState* states, const float* inLeft,
                     const float* inRight, float* outLeft, float* outRight, int32_t count) {
    double s1[K][2], s2[K][2];
    for (int k = 0; k < K; ++k)
        for (int c = 0; c < 2; ++c) s1[k][c] = states[k].s1[c], s2[k][c] = states[k].s2[c];
    for (int32_t i = 0; i < count; ++i) {
        double x[2] = {inLeft[i], inRight[i]};
        for (int k = 0; k < K; ++k) {
            const ReferenceSection& s = sections[k];
            for (int c = 0; c < 2; ++c) {
                const double y = s.b0 * x[c] + s1[k][c];
                s1[k][c] = s.b1 * x[c] - s.a1 * y + s2[k][c];
                s2[k][c] = s.b2 * x[c] - s.a2 * y;
                x[c] = y;
            }
        }
        outLeft[i] = float(x[0]);
        outRight[i] = float(x[1]);
    }
    for (int k = 0; k < K; ++k)
        for (int c = 0; c < 2; ++c) states[k].s1[c] = s1[k][c], states[k].s2[c] = s2[k][c];
}

void CascadeMonoFixed(const ReferenceSection* sections, ReferenceState* states, int32_t sectionCount, const float* in,
                      float* out, int32_t count) {
    switch (sectionCount) {
        case 2: CascadeMonoOf<2>(sections, states, in, out, count); return;
        case 4: CascadeMonoOf<4>(sections, states, in, out, count); return;
        case 10: CascadeMonoOf<10>(sections, states, in, out, count); return;
        default: CascadeMono(sections, states, sectionCount, in, out, count); return;
    }
}

void CascadeStereoFixed(const ReferenceSection* sections, ReferenceState* states, int32_t sectionCount,
                        const float* inLeft, const float* inRight, float* outLeft, float* outRight, int32_t count) {
    switch (sectionCount) {
        case 2: CascadeStereoOf<2>(sections, states, inLeft, inRight, outLeft, outRight, count); return;
        case 4: CascadeStereoOf<4>(sections, states, inLeft, inRight, outLeft, outRight, count); return;
        case 10: CascadeStereoOf<10>(sections, states, inLeft, inRight, outLeft, outRight, count); return;
        default: CascadeStereo(sections, states, sectionCount, inLeft, inRight, outLeft, outRight, count); return;
    }
}
