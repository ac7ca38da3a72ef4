#pragma once
// Our stand-in for the Intel IPP services the framework calls: result codes,
// algorithm hints, aligned memory and the denormal switches of the calling
// thread. The vector primitives are in Vector.h, VectorMath.h and
// VectorStats.h, the real FFT in FFT.h; all follow IPP's semantics and keep
// IPP's names without the library prefix, so that a call reads like the
// operation it replaces.
#include <cstdint>

namespace lh::platform::ipp {

// IPP's result codes (the values are IPP's); callers mostly ignore them.
// Negative codes are errors (nothing was written), positive ones warnings.
enum class Status : int32_t {
    NoErr = 0,
    DivByZero = 6,  // a divisor was zero; the quotients are still written
    BadArgErr = -5,
    SizeErr = -6,
    NullPtrErr = -8,
    MemAllocErr = -9,
    ContextMatchErr = -13,
    FftOrderErr = -15,
    FftFlagErr = -16,
};

// Accuracy/speed preference; only the sum reads it (accurate sums are kept
// in double precision whatever the hint, which IPP allows).
enum class Hint : int32_t { None = 0, Fast = 1, Accurate = 2 };

// IPP's alignment of its allocator (a cache line).
inline constexpr int kMallocAlignment = 64;

// Blocks aligned to kMallocAlignment, uninitialised: the platform's aligned
// blocks (platform/AlignedMemory.h), so AlignedFree may free them too. A
// length below 1 or an exhausted heap gives nullptr. Free accepts nullptr.
uint8_t* Malloc_8u(int len);
float* Malloc_32f(int len);
double* Malloc_64f(int len);
void Free(void* ptr);

// Processor dispatch set-up; nothing to do here since every kernel chooses
// its build by the processor level on its own.
Status Init();

// Flush-to-zero (results) and denormals-are-zero (inputs) for the calling
// thread's SSE arithmetic (the platform's switches, platform/FloatingPoint.h).
Status SetFlushToZero(bool on);
Status SetDenormAreZeros(bool on);

}  // namespace lh::platform::ipp
