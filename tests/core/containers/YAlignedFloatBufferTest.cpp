/*
 * Checks how YAlignedFloatBuffer turns a requested size into length and capacity, and what a
 * resize does to position, alignment and contents. A table of from/to sizes drives one
 * parameterised test, and a separate test covers the values kept when growing.
 */
#include "core/containers/YAlignedFloatBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct SizeCase {
    int32_t from;  // 0: a new buffer
    int32_t to;
    bool changed;
    int32_t length;
    // Smallest power of two that holds the length: 3 gives 4 and 5 gives 8, whether the buffer
    // grew or shrank to get there.
    int32_t capacity;
};

class YAlignedFloatBufferSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(YAlignedFloatBufferSizes, FollowsThePowerOfTwoRule) {
    const SizeCase c = GetParam();
    YAlignedFloatBuffer buffer;
    if (c.from != 0) {
        ASSERT_TRUE(buffer.SetSize(c.from));
        // A non-zero position makes the reset to 0 after a real size change visible.
        buffer.SetPosition(3);
    }
    EXPECT_EQ(buffer.SetSize(c.to), c.changed);
    EXPECT_EQ(buffer.GetLength(), c.length);
    EXPECT_EQ(buffer.GetCount(), c.length);
    EXPECT_EQ(buffer.GetCapacity(), c.capacity);
    if (c.changed) {
        EXPECT_EQ(buffer.GetPosition(), 0);
        // The requested size is kept as given even where the length differs: asking for 0 yields
        // length 1 but still reports 0.
        EXPECT_EQ(buffer.GetRequestedLength(), c.to);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.Data()) % 32, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, YAlignedFloatBufferSizes,
                         ::testing::Values(SizeCase{0, 0, true, 1, 1},  // a new buffer always gets one value
                                           SizeCase{0, 1, true, 1, 1}, SizeCase{0, 2, true, 2, 2},
                                           SizeCase{0, 3, true, 3, 4},
                                           SizeCase{5, 5, false, 5, 8},    // unchanged: nothing happens
                                           SizeCase{8, 5, true, 5, 8},     // shrinking within the same power of two
                                           SizeCase{3, 5, true, 5, 8},     // growing past the capacity
                                           SizeCase{1000, 5, true, 5, 8},  // shrinking re-fits the capacity
                                           SizeCase{4, 3, true, 3, 4}));

TEST(YAlignedFloatBuffer, GrowingKeepsTheLeadingValues) {
    YAlignedFloatBuffer buffer;
    buffer.SetSize(3);
    for (int i = 0; i < 3; ++i) buffer[i] = static_cast<float>(i + 1);
    // Length 3 has capacity 4, so 100 values need a larger block and the old ones must be carried
    // over.
    ASSERT_TRUE(buffer.SetSize(100));
    EXPECT_EQ(buffer[0], 1.0f);
    EXPECT_EQ(buffer[2], 3.0f);
}

}  // namespace
