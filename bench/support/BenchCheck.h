#pragma once
// Benchmarks check their output against the reference before timing; a
// failed check ends the run at once, so no figure is taken of a wrong result.
#include <cstdio>
#include <cstdlib>

inline void BenchCheck(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}
