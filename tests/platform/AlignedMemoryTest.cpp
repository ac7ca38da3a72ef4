#include "platform/AlignedMemory.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

namespace lh::platform {
namespace {

bool IsAligned(const void* block, size_t alignment) { return reinterpret_cast<uintptr_t>(block) % alignment == 0; }

void Fill(void* block, size_t size, uint8_t seed) {
    auto* bytes = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
}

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
        const size_t kept = std::min(sizes[i - 1], sizes[i]);
        void* grown = AlignedReallocate(block, sizes[i]);
        ASSERT_NE(grown, nullptr);
        EXPECT_TRUE(IsAligned(grown, kDefaultAlignment));
        EXPECT_TRUE(Holds(grown, kept, 9)) << sizes[i - 1] << " -> " << sizes[i];
        EXPECT_EQ(AlignedSize(grown), sizes[i]);
        Fill(grown, sizes[i], 9);
        block = grown;
    }
    AlignedFree(block);
    AlignedFree(nullptr);
}

TEST(AlignedMemoryTest, ImpossibleRequestsFailWithoutHarm) {
    EXPECT_EQ(AlignedAllocate(16, 24), nullptr) << "not a power of two";
    EXPECT_EQ(AlignedAllocate(16, 8), nullptr) << "below the header's alignment";
    const size_t huge = std::numeric_limits<size_t>::max() - 8;
    EXPECT_EQ(AlignedAllocate(huge), nullptr);

    void* block = AlignedAllocate(100);
    Fill(block, 100, 3);
    EXPECT_EQ(AlignedReallocate(block, huge), nullptr);
    EXPECT_TRUE(Holds(block, 100, 3)) << "a failed reallocation leaves the block as it was";
    EXPECT_EQ(AlignedSize(block), 100u);
    AlignedFree(block);
}

}  // namespace
}  // namespace lh::platform
