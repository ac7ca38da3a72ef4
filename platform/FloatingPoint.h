#pragma once
// The calling thread's handling of denormal numbers in SSE arithmetic:
// flush-to-zero (results) and denormals-are-zero (inputs).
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
class ScopedDenormalsOff {
public:
    ScopedDenormalsOff();
    ~ScopedDenormalsOff();
    ScopedDenormalsOff(const ScopedDenormalsOff&) = delete;
    ScopedDenormalsOff& operator=(const ScopedDenormalsOff&) = delete;

private:
    FloatState saved_;
};

}  // namespace lh::platform
