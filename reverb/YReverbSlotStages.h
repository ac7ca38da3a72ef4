#pragma once
// The state every generator slot (early and late) keeps for its input and
// output stages: the input modulation's oscillator, its per-channel delay
// lines, the output filters' memories and the slot's predelay lines.
#include <cstdint>

// The seed of the slots' starting phases, the same at every preparation, so
// that a render repeats whatever the module went through before it.
inline constexpr uint64_t kSlotPhaseSeed = 0x27659335;

struct YReverbSlotStages {
    // The input modulation's oscillator phase, in radians.
    double LfoPhase = 0.0;
};

// Advances the shared slot seed by one 48-bit step and returns the phase the
// step gives: the upper 32 bits as a fraction of 2^32 - 1, with the one value
// that would reach 1 taken as 0, so phases lie in [0, 1).
// Any thread; allocates nothing; never waits.
double NextSlotPhase(uint64_t& seed);

// Brings a slot's stage state to the module's set-up and draws its starting
// phase from the shared seed. set-up thread; allocates
void PrepareSlotStages(YReverbSlotStages& stages, uint64_t& seed);
