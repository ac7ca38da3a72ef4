#include "reverb/YReverbSlotStages.h"

double NextSlotPhase(uint64_t& seed) {
    constexpr uint64_t kMultiplier = 0x5DEECE66D;
    constexpr uint64_t kIncrement = 0xB;
    constexpr uint64_t kMask = (uint64_t{1} << 48) - 1;
    constexpr double kToPhase = 1.0 / 4294967295.0;
    seed = (seed * kMultiplier + kIncrement) & kMask;
    const uint64_t r = seed >> 16;
    return r == 0xFFFFFFFF ? 0.0 : double(r) * kToPhase;
}

void PrepareSlotStages(YReverbSlotStages& stages, uint64_t& seed) { stages.LfoPhase = NextSlotPhase(seed); }
