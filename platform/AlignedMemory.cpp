#include "platform/AlignedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace lh::platform {
namespace {

// Kept just before every block: where the underlying allocation starts
// (as an offset back from the block) and the size asked for. Offsets are
// multiples of 16, so the lowest bit marks a block mapped from the system
// on its own (kMapped) rather than taken from the C heap.
struct Header {
    size_t offset;
    size_t size;
};
static_assert(sizeof(Header) <= 16);

constexpr size_t kMinimumAlignment = 16;
constexpr size_t kMapped = 1;
// Zeroed blocks from this size up are mapped on their own: the system
// hands them out zero, and a page is only paid for when first touched. The
// C heap would write zeros over reused memory instead.
constexpr size_t kMapFrom = size_t{64} << 10;

bool ValidAlignment(size_t alignment) {
    return alignment >= kMinimumAlignment && (alignment & (alignment - 1)) == 0 && alignment <= 4096;
}

Header* HeaderOf(const void* block) {
    return reinterpret_cast<Header*>(static_cast<uint8_t*>(const_cast<void*>(block)) - sizeof(Header));
}

// Bytes to ask the C heap for; 0 when size is too large.
size_t RawSize(size_t size, size_t alignment) {
    const size_t extra = alignment + sizeof(Header);
    return size > std::numeric_limits<size_t>::max() - extra ? 0 : size + extra;
}

uint8_t* AlignedStart(void* raw, size_t alignment) {
    const auto start = reinterpret_cast<uintptr_t>(raw) + sizeof(Header);
    return reinterpret_cast<uint8_t*>((start + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1));
}

void* WriteHeader(void* raw, uint8_t* block, size_t size) {
    *HeaderOf(block) = Header{static_cast<size_t>(block - static_cast<uint8_t*>(raw)), size};
    return block;
}

// Bytes mapped for a block of size bytes alignment bytes past a page start;
// 0 when too large.
size_t MappedLength(size_t offset, size_t size) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (size > std::numeric_limits<size_t>::max() - offset - page) return 0;
    return (offset + size + page - 1) / page * page;
}

uint8_t* StartOf(void* block) { return static_cast<uint8_t*>(block) - (HeaderOf(block)->offset & ~kMapped); }

}  // namespace

void* AlignedAllocate(size_t size, size_t alignment) {
    const size_t rawSize = RawSize(size, alignment);
    if (!ValidAlignment(alignment) || rawSize == 0) return nullptr;
    void* raw = std::malloc(rawSize);
    return raw != nullptr ? WriteHeader(raw, AlignedStart(raw, alignment), size) : nullptr;
}

void* AlignedAllocateZeroed(size_t size, size_t alignment) {
    const size_t rawSize = RawSize(size, alignment);
    if (!ValidAlignment(alignment) || rawSize == 0) return nullptr;
    if (size >= kMapFrom) {
        // A page-aligned start puts the block alignment bytes in.
        const size_t length = MappedLength(alignment, size);
        void* raw = length != 0 ? mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                : MAP_FAILED;
        if (raw == MAP_FAILED) return nullptr;
        uint8_t* block = static_cast<uint8_t*>(raw) + alignment;
        *HeaderOf(block) = Header{alignment | kMapped, size};
        return block;
    }
    void* raw = std::calloc(1, rawSize);
    return raw != nullptr ? WriteHeader(raw, AlignedStart(raw, alignment), size) : nullptr;
}

void* AlignedReallocate(void* block, size_t size, size_t alignment) {
    if (block == nullptr) return AlignedAllocate(size, alignment);
    const size_t rawSize = RawSize(size, alignment);
    if (!ValidAlignment(alignment) || rawSize == 0) return nullptr;
    const Header old = *HeaderOf(block);
    if ((old.offset & kMapped) != 0) {
        // A mapped block moves to the C heap, which can grow it in place.
        void* moved = AlignedAllocate(size, alignment);
        if (moved == nullptr) return nullptr;
        std::memcpy(moved, block, old.size < size ? old.size : size);
        AlignedFree(block);
        return moved;
    }
    void* raw = std::realloc(static_cast<uint8_t*>(block) - old.offset, rawSize);
    if (raw == nullptr) return nullptr;
    // realloc may have moved the allocation to an address with another
    // distance to the next aligned boundary: move the contents along.
    const size_t kept = old.size < size ? old.size : size;
    const uint8_t* contents = static_cast<uint8_t*>(raw) + old.offset;
    uint8_t* moved = AlignedStart(raw, alignment);
    if (moved != contents) std::memmove(moved, contents, kept);
    // The header may overlap the old contents, so it is written last.
    return WriteHeader(raw, moved, size);
}

void AlignedFree(void* block) {
    if (block == nullptr) return;
    const Header header = *HeaderOf(block);
    if ((header.offset & kMapped) != 0) {
        munmap(StartOf(block), MappedLength(header.offset & ~kMapped, header.size));
    } else {
        std::free(StartOf(block));
    }
}

size_t AlignedSize(const void* block) { return block != nullptr ? HeaderOf(block)->size : 0; }

}  // namespace lh::platform
