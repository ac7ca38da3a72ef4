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
