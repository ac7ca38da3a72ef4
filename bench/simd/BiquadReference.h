#pragma once
// The references of the cascade benchmark: a plain scalar loop, direct form
// II transposed, double state, float in and out, that runs each sample
// through every section before the next. The same source is compiled twice:
// with the project's own flags and with -O3 -march=native (FMA contraction
// allowed), the strongest form a compiler gives for it on the machine.

#include <cstdint>

struct ReferenceSection {
    double b0, b1, b2, a1, a2;  // divided by a0
};

// Two state values per section and channel.
struct ReferenceState {
    double s1[2], s2[2];
};

namespace bench_plain {
void CascadeMono(const ReferenceSection* sections, ReferenceState* states, int32_t sectionCount, const float* in,
                 float* out, int32_t count);
void CascadeStereo(const ReferenceSection* sections, ReferenceState* states, int32_t sectionCount, const float* inLeft,
                   const float* inRight, float* outLeft, float* outRight, int32_t count);
// The same loops for a count known when compiled (2, 4 and 10; others run
// the loops above).
void CascadeMonoFixed(const ReferenceSection* sections, ReferenceState* states, int32_t sectionCount, const float* in,
                      float* out, int32_t count);
void CascadeStereoFixed(const ReferenceSection* sections, ReferenceState* states, int32_t sectionCount,
                        const float* inLeft, const float* inRight, float* outLeft, float* outRight, int32_t count);
}  // namespace bench_plain

namespace bench_native {
void CascadeMono(const ReferenceSection* sections, ReferenceState* states, int32_t sectionCount, const float* in,
                 float* out, int32_t count);
void CascadeStereo(const ReferenceSection* sections, ReferenceState* states, int32_t sectionCount, const float* inLeft,
                   const float* inRight, float* outLeft, float* outRight, int32_t count);
// The same loops for a count known when compiled (2, 4 and 10; others run
// the loops above).
void CascadeMonoFixed(const ReferenceSection* sections, ReferenceState* states, int32_t sectionCount, const float* in,
                      float* out, int32_t count);
void CascadeStereoFixed(const ReferenceSection* sections, ReferenceState* states, int32_t sectionCount,
                        const float* inLeft, const float* inRight, float* outLeft, float* outRight, int32_t count);
}  // namespace bench_native
