// Blocks that commit pages as they grow and give them back as they shrink.
#include <gtest/gtest.h>

#include <cstring>

#include "core/errors/YException.h"
#include "io/files/VirtualBlock.h"
#include "platform/VirtualMemory.h"

namespace {

TEST(VirtualBlock, CommitsWholePagesAsTheSizeGrows) {
    const int64_t page = lh::platform::PageSize();
    auto* block = static_cast<uint8_t*>(ReserveVirtualBlock(4 * page));
    ASSERT_NE(block, nullptr);
    ResizeVirtualBlock(block, 0, 1);
    block[page - 1] = 7;                 // the whole first page is usable
    ResizeVirtualBlock(block, 1, page);  // nothing more to commit
    ResizeVirtualBlock(block, page, page + 1);
    std::memset(block, 1, static_cast<size_t>(2 * page));
    ResizeVirtualBlock(block, 2 * page, page / 2);  // within the first page now
    EXPECT_EQ(block[0], 1);
    ResizeVirtualBlock(block, page / 2, 3 * page);
    EXPECT_EQ(block[2 * page], 0);  // a page given back reads as zeros
    ReleaseVirtualBlock(block);
}

TEST(VirtualBlock, RefusesSizesBeyondTheReservation) {
    const int64_t page = lh::platform::PageSize();
    void* block = ReserveVirtualBlock(page);
    ASSERT_NE(block, nullptr);
    try {
        ResizeVirtualBlock(block, 0, 2 * page);
        ADD_FAILURE();
    } catch (const YException& e) {
        const YString prefix = YString::Literal("Error reallocating virtual memory: ");
        EXPECT_TRUE(e.Message().Mid(0, prefix.Length()) == prefix);
        EXPECT_EQ(e.Code(), 0);
    }
    ReleaseVirtualBlock(block);
}

TEST(VirtualBlock, EmptyRequestsAndNull) {
    EXPECT_EQ(ReserveVirtualBlock(0), nullptr);
    EXPECT_EQ(ReserveVirtualBlock(-4), nullptr);
    ReleaseVirtualBlock(nullptr);
}

}  // namespace
