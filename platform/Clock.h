#pragma once
// Clocks: the 32-bit millisecond clock that wraps (about every 49.7 days)
// and a 64-bit monotonic microsecond clock.
#include <cstdint>

namespace lh::platform {

// Milliseconds since an unspecified start, modulo 2^32.
uint32_t Milliseconds();
// The same clock in the kernel's tick steps (1-4 ms, never ahead of
// Milliseconds), for marks read on the audio thread at every block: about
// a sixth of the cost. any thread; allocates nothing; never waits.
uint32_t CoarseMilliseconds();
// Microseconds of the monotonic clock.
uint64_t Microseconds();
// Milliseconds from start to now on the wrapping clock, correct across one
// wrap as long as the interval is shorter than 2^32 ms.
constexpr uint32_t MillisecondsBetween(uint32_t start, uint32_t now) { return now - start; }

}  // namespace lh::platform
