#pragma once
// The network's loops that have a second build for AVX2 processors choose
// it by hand, once, when the library is loaded. A resolver the compiler
// makes for its own function clones runs while the program is still being
// relocated, before a sanitizer's runtime is up, and crashes the program
// there.
#include "platform/CpuLevel.h"

template <class Function>
Function PickReverbBuild(Function baseline, Function avx2) {
    return GetCpuLevel() >= kCpuLevelAvx2 ? avx2 : baseline;
}
