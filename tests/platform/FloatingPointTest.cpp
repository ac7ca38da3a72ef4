/*
 * Checks the processor switches that treat denormal floats as zero, for results and for inputs,
 * and that a scope or a saved state restores them.
 */
#include "platform/FloatingPoint.h"

#include <cfloat>

#include <gtest/gtest.h>

namespace lh::platform {
namespace {

// Keeps the compiler from folding the arithmetic at build time.
volatile float smallest = FLT_MIN;
// A quarter of the smallest normal float is denormal but not zero; doubled, it is still denormal.
volatile float denormal = FLT_MIN / 4.0f;

TEST(FloatingPointTest, SwitchesChangeDenormalArithmeticAndRestore) {
    const FloatState original = SaveFloatState();
    SetFlushToZero(false);
    SetDenormalsAreZero(false);
    EXPECT_NE(smallest * 0.25f, 0.0f);
    EXPECT_NE(denormal * 2.0f, 0.0f);
    {
        ScopedDenormalsOff off;
        EXPECT_TRUE(FlushToZero());
        EXPECT_TRUE(DenormalsAreZero());
        EXPECT_EQ(smallest * 0.25f, 0.0f) << "denormal results flush to zero";
        EXPECT_EQ(denormal + 0.0f, 0.0f) << "denormal inputs read as zero";
    }
    EXPECT_FALSE(FlushToZero());
    EXPECT_FALSE(DenormalsAreZero());
    EXPECT_NE(smallest * 0.25f, 0.0f);

    SetDenormalsAreZero(true);
    EXPECT_TRUE(DenormalsAreZero());
    EXPECT_FALSE(FlushToZero()) << "each switch is separate";
    // In the control word 0x8000 flushes results and 0x0040 zeroes inputs, so just the second may
    // be set.
    EXPECT_EQ(SaveFloatState().control & 0x8040u, 0x0040u);
    RestoreFloatState(original);
}

}  // namespace
}  // namespace lh::platform
