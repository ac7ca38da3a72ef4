#pragma once
// The network's loops that have a second build for AVX2 processors choose
// it by hand, once, when the library is loaded. A resolver the compiler
// makes for its own function clones runs while the program is still being
// relocated, before a sanitizer's runtime is up, and crashes the program
// there.
#include "platform/CpuLevel.h"

namespace lh::reverb {
// Lanes of floats for loops written once for every build: four for the
// baseline (one SSE2 register), eight for the AVX2 builds. Each lane rounds
// as the plain float operation does, so the builds give the same bits.
typedef float Float4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
}  // namespace lh::reverb

template <class Function>
Function PickReverbBuild(Function baseline, Function avx2) {
    return GetCpuLevel() >= kCpuLevelAvx2 ? avx2 : baseline;
}
