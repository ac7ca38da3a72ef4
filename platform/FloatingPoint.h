#pragma once
// The calling thread's handling of denormal numbers in SSE arithmetic:
// flush-to-zero (results) and denormals-are-zero (inputs).
#include <xmmintrin.h>

#include <cstdint>

namespace lh::platform {

struct FloatState {
    uint32_t control = 0;  // MXCSR
};

FloatState SaveFloatState();
void RestoreFloatState(FloatState state);
void SetDenormalsAreZero(bool on);
void SetFlushToZero(bool on);
bool DenormalsAreZero();
bool FlushToZero();

// Turns both on for a scope and restores the previous state afterwards,
// the exception flags included. Every audio call passes here, so it is
// inline, switches only where the caller's mode lacks a switch, and reads
// the register once: a read waits for every floating-point operation
// before it (their flags go into the register), so a second read after
// the scope's work would cost more than writing the saved state back
// unread. Leaving that write out where the scope switched nothing saves
// no time measurable beside an audio block, and would hand the caller the
// flags raised meanwhile and any mode the work switched to and left.
// any thread; allocates nothing.
class ScopedDenormalsOff {
public:
    ScopedDenormalsOff() : saved_{_mm_getcsr()} {
        const uint32_t wanted = saved_.control | kDenormalsAreZeroBit | kFlushToZeroBit;
        if (wanted != saved_.control) {
            _mm_setcsr(wanted);
        }
    }
    ~ScopedDenormalsOff() { _mm_setcsr(saved_.control); }
    ScopedDenormalsOff(const ScopedDenormalsOff&) = delete;
    ScopedDenormalsOff& operator=(const ScopedDenormalsOff&) = delete;

private:
    static constexpr uint32_t kDenormalsAreZeroBit = 1u << 6;
    static constexpr uint32_t kFlushToZeroBit = 1u << 15;

    FloatState saved_;
};

}  // namespace lh::platform
