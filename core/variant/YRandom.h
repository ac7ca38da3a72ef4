#pragma once
// The framework's one pseudo-random generator and the constants set once at
// load. Every random choice of the system (preset randomisation, envelope
// and generator randomisers, random identities) draws from the same state.
#include <cstdint>

// The 48-bit linear congruential generator of POSIX drand48.
inline constexpr uint64_t kRandomMultiplier = 0x5DEECE66DULL;
inline constexpr uint64_t kRandomIncrement = 11;
inline constexpr uint64_t kRandomStateMask = (uint64_t{1} << 48) - 1;

// One generator step on a given state, without touching the shared one.
constexpr uint64_t AdvanceRandomState(uint64_t state) {
    return (state * kRandomMultiplier + kRandomIncrement) & kRandomStateMask;
}

// The value a state yields: its bits 16 to 47.
constexpr uint32_t RandomValueOf(uint64_t state) { return static_cast<uint32_t>(state >> 16); }

// Advances the process-wide state by one step and returns the drawn value.
// Threads drawing at the same time each get their own step: the state
// advances atomically, so no draw is lost or repeated.
uint32_t DrawRandom();

// Draws on the process-wide state, as unit values.
struct YSharedRandom {
    // r x (2^-32 + 2^-64) for one drawn value r, with 0xFFFFFFFF taken as
    // 0: a value in [0, 1). Any thread; allocates nothing; never waits.
    static double NextUnit();
};

// The process-wide state, seeded at load from the millisecond clock.
uint64_t GetRandomState();
void SetRandomState(uint64_t state);

// Ends of the audible band on a base-10 logarithmic frequency axis. The
// equalizer graph model and the dynamic equalizer each read their own copy.
inline constexpr double kBandLimitLowLog10 = 1.3010299956639813;  // log10(20)
inline constexpr double kBandLimitHighLog10 = 4.301029995663981;  // log10(20000)
