/*
 * Supplies the parts of YArray that do not depend on the element type: 32-byte aligned heap
 * blocks, rounding of counts to capacities, and the index error.
 */
#include "core/containers/YArray.h"

#include "platform/AlignedMemory.h"

void* YArrayAligned::Allocate(size_t bytes) { return lh::platform::AlignedAllocate(bytes, 32); }

void* YArrayAligned::AllocateZeroed(size_t bytes) { return lh::platform::AlignedAllocateZeroed(bytes, 32); }

void* YArrayAligned::Reallocate(void* block, size_t bytes) { return lh::platform::AlignedReallocate(block, bytes, 32); }

void YArrayAligned::Free(void* block) noexcept { lh::platform::AlignedFree(block); }

namespace lh::detail {

int32_t ArrayPowerOfTwo(int32_t c) {
    if (c <= 0) {
        return 0;
    }
    // 2^30 is the largest power of two an int32_t holds, so a larger count has no capacity to
    // round up to.
    if (c > (1 << 30)) {
        throw std::bad_alloc();
    }
    return static_cast<int32_t>(SmearToPowerOfTwo(static_cast<uint32_t>(c)));
}

void ThrowIndexOutOfRange() { throw YException(YString(), "Index out of range."_ys, 0); }

}  // namespace lh::detail
