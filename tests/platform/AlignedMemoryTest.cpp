/*
 * Checks an allocator whose blocks have a chosen alignment and remember the size they were asked
 * for. The tests write a seeded byte pattern with Fill, reallocate the block, and let Holds
 * compare the part that the old and new sizes share. A successful AlignedReallocate takes over the
 * old pointer, so the tests carry on with the returned one and free that at the end.
 */
#include "platform/AlignedMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include <gtest/gtest.h>

namespace lh::platform {
namespace {

bool IsAligned(const void* block, size_t alignment) { return reinterpret_cast<uintptr_t>(block) % alignment == 0; }

// Byte i becomes seed + i * 7 modulo 256, so seed 9 gives 9, 16, 23 and so on. Neighbouring bytes
// differ, which lets Holds notice contents that were copied a few bytes off.
void Fill(void* block, size_t size, uint8_t seed) {
    auto* bytes = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
}

// Size and seed must match an earlier Fill of at least that many bytes; a size of 0 holds
// trivially.
bool Holds(const void* block, size_t size, uint8_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<uint8_t>(seed + i * 7)) return false;
    return true;
}

TEST(AlignedMemoryTest, BlocksAreAlignedAndRememberTheirSize) {
    for (size_t alignment : {16u, 32u, 64u, 4096u}) {
        for (size_t size : {0u, 1u, 31u, 32u, 1000u, 100000u}) {
            void* block = AlignedAllocate(size, alignment);
            // A size of 0 must also give a real block, which is measured and freed like the
            // others.
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(IsAligned(block, alignment)) << size << " @" << alignment;
            EXPECT_EQ(AlignedSize(block), size);
            Fill(block, size, 1);
            AlignedFree(block);
        }
    }
    void* fromNothing = AlignedReallocate(nullptr, 8);
    EXPECT_TRUE(IsAligned(fromNothing, kDefaultAlignment));
    EXPECT_EQ(AlignedSize(fromNothing), 8u);
    AlignedFree(fromNothing);
}

TEST(AlignedMemoryTest, ReallocationKeepsTheContents) {
    // Growing through many sizes makes the C heap move the block, usually to
    // an address with another offset to the alignment.
    const size_t sizes[] = {3, 40, 4000, 17, 200000, 64, 1 << 20, 5};
    void* block = AlignedAllocate(sizes[0]);
    Fill(block, sizes[0], 9);
    for (size_t i = 1; i < std::size(sizes); ++i) {
        // Only the shorter of the two sizes can survive: 17 bytes for 4000 -> 17, and again 17 for
        // 17 -> 200000.
        const size_t kept = std::min(sizes[i - 1], sizes[i]);
        void* grown = AlignedReallocate(block, sizes[i]);
        ASSERT_NE(grown, nullptr);
        EXPECT_TRUE(IsAligned(grown, kDefaultAlignment));
        EXPECT_TRUE(Holds(grown, kept, 9)) << sizes[i - 1] << " -> " << sizes[i];
        EXPECT_EQ(AlignedSize(grown), sizes[i]);
        // The bytes gained by growing carry no pattern yet, so the whole block is filled again
        // before the next round compares it.
        Fill(grown, sizes[i], 9);
        block = grown;
    }
    AlignedFree(block);
    AlignedFree(nullptr);
}

TEST(AlignedMemoryTest, ZeroedBlocksReadZeroOverReusedMemoryAndReallocateLikeOthers) {
    // Small blocks come from the C heap, the largest are mapped on their own.
    for (size_t alignment : {16u, 64u, 4096u}) {
        for (size_t size : std::initializer_list<size_t>{0, 1, 1000, 65535, 65536, 100000, size_t{3} << 20}) {
            // Memory just given back holds old bytes the next block may reuse.
            void* dirty = AlignedAllocate(size, alignment);
            std::memset(dirty, 0xA5, size);
            AlignedFree(dirty);
            auto* block = static_cast<uint8_t*>(AlignedAllocateZeroed(size, alignment));
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(IsAligned(block, alignment)) << size << " @" << alignment;
            EXPECT_EQ(AlignedSize(block), size);
            size_t nonzero = 0;
            for (size_t i = 0; i < size; ++i) nonzero += block[i] != 0;
            EXPECT_EQ(nonzero, 0u) << size << " @" << alignment;
            Fill(block, size, 5);
            // Both sizes are computed from the original size before the loop runs: 1000 gives 500
            // and then 5096, so the block first shrinks and then grows.
            for (size_t grown : {size / 2, size + 4096}) {
                void* moved = AlignedReallocate(block, grown, alignment);
                ASSERT_NE(moved, nullptr);
                EXPECT_TRUE(IsAligned(moved, alignment));
                EXPECT_TRUE(Holds(moved, std::min(size, grown), 5)) << size << " -> " << grown;
                EXPECT_EQ(AlignedSize(moved), grown);
                Fill(moved, grown, 5);
                block = static_cast<uint8_t*>(moved);
                // From here size follows the block, so the second pass for 1000 compares min(500,
                // 5096) = 500 bytes and not the half that was cut off.
                size = grown;
            }
            AlignedFree(block);
        }
    }
    EXPECT_EQ(AlignedAllocateZeroed(16, 24), nullptr);
    EXPECT_EQ(AlignedAllocateZeroed(std::numeric_limits<size_t>::max() - 8), nullptr);
}

TEST(AlignedMemoryTest, ImpossibleRequestsFailWithoutHarm) {
    EXPECT_EQ(AlignedAllocate(16, 24), nullptr) << "not a power of two";
    EXPECT_EQ(AlignedAllocate(16, 8), nullptr) << "below the header's alignment";
    // So close to the limit that adding more than 8 bytes to it wraps around to a small number.
    const size_t huge = std::numeric_limits<size_t>::max() - 8;
    EXPECT_EQ(AlignedAllocate(huge), nullptr);

    void* block = AlignedAllocate(100);
    Fill(block, 100, 3);
    // After a null result the caller still owns the old block, which is why it is inspected and
    // freed below.
    EXPECT_EQ(AlignedReallocate(block, huge), nullptr);
    EXPECT_TRUE(Holds(block, 100, 3)) << "a failed reallocation leaves the block as it was";
    EXPECT_EQ(AlignedSize(block), 100u);
    AlignedFree(block);
}

}  // namespace
}  // namespace lh::platform
