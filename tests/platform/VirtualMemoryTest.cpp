/*
 * Checks the reserve, commit, decommit and release cycle of memory blocks. A block is reserved in
 * whole pages, must be committed before it is touched, and is known by its start address until
 * released. Ranges are offsets into that block and are checked against its recorded size.
 */
#include "platform/VirtualMemory.h"

#include "platform/Errors.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace lh::platform {
namespace {

TEST(VirtualMemoryTest, ReservationsAreWholePages) {
    const int64_t page = PageSize();
    ASSERT_GT(page, 0);
    EXPECT_EQ(RoundUpToPages(0), 0);
    // With 4096-byte pages, 1 rounds to 4096 and 4097 to 8192.
    EXPECT_EQ(RoundUpToPages(1), page);
    EXPECT_EQ(RoundUpToPages(page), page);
    EXPECT_EQ(RoundUpToPages(page + 1), 2 * page);

    EXPECT_EQ(ReserveVirtualBlock(0), nullptr);
    EXPECT_EQ(ReserveVirtualBlock(-5), nullptr);
    void* block = ReserveVirtualBlock(page + 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ReservedSize(block), 2 * page);
    ReleaseVirtualBlock(block);
    EXPECT_EQ(ReservedSize(block), 0);
    ReleaseVirtualBlock(nullptr);
}

TEST(VirtualMemoryTest, CommittedPagesHoldDataAndDecommittedOnesReadAsZero) {
    const int64_t page = PageSize();
    auto* block = static_cast<char*>(ReserveVirtualBlock(4 * page));
    ASSERT_NE(block, nullptr);
    // Committing one byte makes its whole page usable, which the memset below relies on.
    ASSERT_TRUE(CommitVirtualRange(block, 0, 1)) << GetLastErrorText();
    std::memset(block, 0x5A, static_cast<size_t>(page));
    ASSERT_TRUE(CommitVirtualRange(block, page, 2 * page));
    std::memset(block + page, 0x33, static_cast<size_t>(2 * page));

    // Decommitting rounds inwards: the partial first page keeps its data.
    ASSERT_TRUE(DecommitVirtualRange(block, page / 2, 3 * page - page / 2));
    // With 4096-byte pages the range runs from 2048 to 12288; its start rounds up to 4096, so only
    // the second and third pages are dropped.
    EXPECT_EQ(block[page - 1], 0x5A);
    ASSERT_TRUE(CommitVirtualRange(block, page, 2 * page));
    EXPECT_EQ(block[page], 0);
    EXPECT_EQ(block[3 * page - 1], 0);
    ReleaseVirtualBlock(block);
}

TEST(VirtualMemoryTest, RangesOutsideTheReservationAreRefused) {
    const int64_t page = PageSize();
    // A neighbour right behind the block: mprotect alone would happily change
    // it, so the refusal must come from the recorded size.
    auto* block = static_cast<char*>(ReserveVirtualBlock(2 * page));
    ASSERT_NE(block, nullptr);
    struct Case {
        int64_t offset;
        int64_t length;
    };
    // The second case starts inside but ends one byte past the block; the last is empty but starts
    // beyond the end.
    const Case refused[] = {{0, 2 * page + 1}, {page, page + 1}, {-1, 1}, {0, -1}, {2 * page + 1, 0}};
    for (const Case& c : refused) {
        // Reset so that each refusal must set EINVAL itself.
        SetLastError(0);
        EXPECT_FALSE(CommitVirtualRange(block, c.offset, c.length)) << c.offset << "+" << c.length;
        EXPECT_EQ(GetLastError(), EINVAL);
        EXPECT_FALSE(DecommitVirtualRange(block, c.offset, c.length)) << c.offset << "+" << c.length;
    }
    EXPECT_TRUE(CommitVirtualRange(block, 0, 2 * page));
    EXPECT_TRUE(CommitVirtualRange(block, 2 * page, 0)) << "an empty range at the end is fine";
    int unknown = 0;
    EXPECT_FALSE(CommitVirtualRange(&unknown, 0, 1)) << "not a reserved block";
    EXPECT_FALSE(CommitVirtualRange(block + page, 0, 1)) << "only the block's start names it";
    ReleaseVirtualBlock(block);
    EXPECT_FALSE(CommitVirtualRange(block, 0, 1)) << "released";
}

}  // namespace
}  // namespace lh::platform
