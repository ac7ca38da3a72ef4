#pragma once
// Aligned heap blocks that can be reallocated with their contents kept.
#include <cstddef>

namespace lh::platform {

inline constexpr size_t kDefaultAlignment = 32;

// A block of at least size bytes (a size of 0 gives a valid, distinct block)
// whose address is a multiple of alignment (a power of two from 16 to 4096).
// nullptr when memory runs out or the alignment is invalid.
void* AlignedAllocate(size_t size, size_t alignment = kDefaultAlignment);
// The same, with every byte zero. Large blocks come zeroed from the system
// and are not written here, so pages never touched cost nothing.
void* AlignedAllocateZeroed(size_t size, size_t alignment = kDefaultAlignment);
// Resizes a block from AlignedAllocate with the same alignment, keeping the
// first min(old, new) bytes. nullptr block allocates. On failure returns
// nullptr and the old block stays valid and unchanged.
void* AlignedReallocate(void* block, size_t size, size_t alignment = kDefaultAlignment);
// nullptr is allowed.
void AlignedFree(void* block);
// The size asked for when the block was last (re)allocated.
size_t AlignedSize(const void* block);

}  // namespace lh::platform
