// The system bitmap surface: aligned rows, padded 8-bit rows, refusals.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/SystemBitmap.h"

namespace {

using lh::platform::SystemBitmap;

TEST(SystemBitmap, RowsAreAlignedAndEightBitRowsPadded) {
    // A 32-bit row of 5 pixels takes 20 bytes; 8-bit rows round up to a multiple of 4, so 5
    // becomes 8 and 1 becomes 4.
    struct Case {
        int32_t width;
        int32_t bits;
        int32_t rowBytes;
    } cases[] = {{5, 32, 20}, {5, 8, 8}, {8, 8, 8}, {1, 8, 4}};
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) table[i] = 0xFF000000u | i;
    for (const Case& c : cases) {
        SystemBitmap bitmap;
        ASSERT_TRUE(bitmap.Create(c.width, 3, c.bits, table));
        EXPECT_EQ(bitmap.RowBytes(), c.rowBytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bitmap.Bits()) % SystemBitmap::kAlignment, 0u);
        EXPECT_EQ(bitmap.ColorTable() != nullptr, c.bits == 8);
        int32_t l, t, r, b;
        bitmap.GetClip(l, t, r, b);
        // The clip's right and bottom edges are inclusive: width 5 gives 4, and 3 rows give 2.
        EXPECT_EQ(r, c.width - 1);
        EXPECT_EQ(b, 2);
        bitmap.Bits()[bitmap.RowBytes() * 3 - 1] = 7;  // the last byte is ours
    }
}

TEST(SystemBitmap, RefusesWhatItCannotMake) {
    SystemBitmap bitmap;
    // Succeeds first, so that the failing call after it has a bitmap to drop.
    ASSERT_TRUE(bitmap.Create(2, 2, 32, nullptr));
    EXPECT_FALSE(bitmap.Create(0, 2, 32, nullptr));
    EXPECT_FALSE(bitmap.IsCreated());  // a failed Create leaves none
    EXPECT_FALSE(bitmap.Create(2, 2, 24, nullptr));
    EXPECT_FALSE(bitmap.Create(2, -1, 8, nullptr));
    // One row alone would need 2^32 bytes, more than a 32-bit size can hold.
    EXPECT_FALSE(bitmap.Create(1 << 30, 1 << 30, 32, nullptr));
}

}  // namespace
