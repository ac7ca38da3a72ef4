/*
 * Keeps one atomic 48-bit state for the process and derives each draw from the state just stored.
 */
#include "core/variant/YRandom.h"

#include <atomic>

#include "platform/Clock.h"

namespace {

// Seeded by the static initialisers, so it differs from run to run.
std::atomic<uint64_t> g_randomState{lh::platform::Milliseconds() & kRandomStateMask};

}  // namespace

uint32_t DrawRandom() {
    uint64_t old = g_randomState.load(std::memory_order_relaxed);
    uint64_t next = AdvanceRandomState(old);
    // A failed exchange reloads old with the current state, so the step is recomputed from there.
    while (!g_randomState.compare_exchange_weak(old, next, std::memory_order_relaxed)) {
        next = AdvanceRandomState(old);
    }
    return RandomValueOf(next);
}

uint64_t GetRandomState() { return g_randomState.load(std::memory_order_relaxed); }

void SetRandomState(uint64_t state) { g_randomState.store(state & kRandomStateMask, std::memory_order_relaxed); }

double YSharedRandom::NextUnit() {
    uint32_t r = DrawRandom();
    // The largest value times kScale is 1 - 2^-64, which rounds to 1.0 and would leave [0, 1).
    if (r == 0xFFFFFFFFu) {
        r = 0;
    }
    // 2^-32 + 2^-64 is the double nearest to 1 / (2^32 - 1).
    constexpr double kScale = 1.0 / 4294967296.0 + 1.0 / 18446744073709551616.0;
    return r * kScale;
}
