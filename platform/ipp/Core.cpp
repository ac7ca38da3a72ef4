#include "platform/ipp/Core.h"

#include <cstdlib>
#include <xmmintrin.h>

namespace lh::platform::ipp {

namespace {

void* Allocate(int len, int elementSize) {
    if (len < 1) {
        return nullptr;
    }
    // The size is rounded up to the alignment, as aligned_alloc requires.
    size_t bytes = static_cast<size_t>(len) * static_cast<size_t>(elementSize);
    bytes = (bytes + kMallocAlignment - 1) / kMallocAlignment * kMallocAlignment;
    return std::aligned_alloc(kMallocAlignment, bytes);
}

constexpr unsigned kFlushToZeroBit = 0x8000;
constexpr unsigned kDenormalsAreZeroBit = 0x0040;

void SetControlBit(unsigned bit, bool on) {
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(on ? (csr | bit) : (csr & ~bit));
}

}  // namespace

uint8_t* Malloc_8u(int len) { return static_cast<uint8_t*>(Allocate(len, 1)); }
float* Malloc_32f(int len) { return static_cast<float*>(Allocate(len, sizeof(float))); }
double* Malloc_64f(int len) { return static_cast<double*>(Allocate(len, sizeof(double))); }
void Free(void* ptr) { std::free(ptr); }

Status Init() { return Status::NoErr; }

Status SetFlushToZero(bool on) {
    SetControlBit(kFlushToZeroBit, on);
    return Status::NoErr;
}

Status SetDenormAreZeros(bool on) {
    SetControlBit(kDenormalsAreZeroBit, on);
    return Status::NoErr;
}

}  // namespace lh::platform::ipp
