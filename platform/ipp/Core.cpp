#include "platform/ipp/Core.h"

#include <cstddef>

#include "platform/AlignedMemory.h"
#include "platform/FloatingPoint.h"

namespace lh::platform::ipp {

namespace {

// The platform's aligned blocks, so that blocks from here and from the
// rest of the framework are freed the same way.
void* Allocate(int len, size_t elementSize) {
    if (len < 1) {
        return nullptr;
    }
    return AlignedAllocate(static_cast<size_t>(len) * elementSize, kMallocAlignment);
}

}  // namespace

uint8_t* Malloc_8u(int len) { return static_cast<uint8_t*>(Allocate(len, 1)); }
float* Malloc_32f(int len) { return static_cast<float*>(Allocate(len, sizeof(float))); }
double* Malloc_64f(int len) { return static_cast<double*>(Allocate(len, sizeof(double))); }
void Free(void* ptr) { AlignedFree(ptr); }

Status Init() { return Status::NoErr; }

Status SetFlushToZero(bool on) {
    lh::platform::SetFlushToZero(on);
    return Status::NoErr;
}

Status SetDenormAreZeros(bool on) {
    SetDenormalsAreZero(on);
    return Status::NoErr;
}

}  // namespace lh::platform::ipp
