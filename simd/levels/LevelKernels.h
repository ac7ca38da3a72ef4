#pragma once
// The builds of the level kernels, the logarithmic levels of a spectrum's
// bins: baseline, AVX2 and AVX-512. Callers use the kernel pointer of
// simd/kernels/KernelTable.h, never these directly.

#include "simd/levels/ReleaseTimeLaws.h"

#include <cstdint>

namespace lh::simd {
// The state a level detector's rise-and-fall run carries from one run to
// the next (see LinearRiseLogFallRun).
struct RiseFallRun {
    double level;     // p
    double logLevel;  // lambda
    double attack;    // coefficients of the last value
    double release;
    int32_t falling;   // lambda is the level's form, else p
    int32_t logStale;  // p moved since lambda was taken
};
// When a rise-and-fall run's release coefficient changes: after the sample
// at index `due` of the run and every `period` samples after it, `law`
// gives the next coefficient from the coefficient in force and that
// sample's level (its exponential where it fell), moving `time` on as its
// automatic forms do. A `due` at or beyond the run's end is none.
struct RiseFallRelease {
    ReleaseTimeLaw law;
    const ReleaseTimeParameters* parameters;
    double time;  // the release time in samples
    int32_t due;
    int32_t period;
};
}  // namespace lh::simd

namespace lh::simd::baseline {
#include "simd/levels/LevelKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/levels/LevelKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/levels/LevelKernelList.inl"
}
