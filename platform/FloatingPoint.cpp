/*
 * Reads and rewrites the calling thread's MXCSR register, so a mode set here holds for that thread
 * alone until it is changed or a saved state is put back.
 */
#include "platform/FloatingPoint.h"

#include <xmmintrin.h>

namespace lh::platform {
namespace {

constexpr uint32_t kDenormalsAreZeroBit = 1u << 6;
constexpr uint32_t kFlushToZeroBit = 1u << 15;

// The other bits go back as read, so rounding mode and exception masks stay.
void SetControlBit(uint32_t bit, bool on) {
    const uint32_t control = _mm_getcsr();
    _mm_setcsr(on ? (control | bit) : (control & ~bit));
}

}  // namespace

FloatState SaveFloatState() { return FloatState{_mm_getcsr()}; }

void RestoreFloatState(FloatState state) { _mm_setcsr(state.control); }

void SetDenormalsAreZero(bool on) { SetControlBit(kDenormalsAreZeroBit, on); }

void SetFlushToZero(bool on) { SetControlBit(kFlushToZeroBit, on); }

bool DenormalsAreZero() { return (_mm_getcsr() & kDenormalsAreZeroBit) != 0; }

bool FlushToZero() { return (_mm_getcsr() & kFlushToZeroBit) != 0; }

}  // namespace lh::platform
