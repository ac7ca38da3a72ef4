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

// Turns both on for a scope and restores the previous state afterwards.
// Every audio call passes here, so it is inline and writes the control
// register only where its value differs: the writes stall the
// floating-point unit, the reads are cheap. any thread; allocates nothing.
class ScopedDenormalsOff {
public:
    ScopedDenormalsOff() : saved_{_mm_getcsr()} {
        const uint32_t wanted = saved_.control | kDenormalsAreZeroBit | kFlushToZeroBit;
        changed_ = wanted != saved_.control;
        if (changed_) {
            _mm_setcsr(wanted);
        }
    }
    ~ScopedDenormalsOff() {
        // A register this scope wrote is restored without reading it back;
        // otherwise only a change made inside the scope is undone.
        if (changed_ || _mm_getcsr() != saved_.control) {
            _mm_setcsr(saved_.control);
        }
    }
    ScopedDenormalsOff(const ScopedDenormalsOff&) = delete;
    ScopedDenormalsOff& operator=(const ScopedDenormalsOff&) = delete;

private:
    static constexpr uint32_t kDenormalsAreZeroBit = 1u << 6;
    static constexpr uint32_t kFlushToZeroBit = 1u << 15;

    FloatState saved_;
    bool changed_ = false;
};

}  // namespace lh::platform
