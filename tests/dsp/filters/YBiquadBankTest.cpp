// The biquad bank: what it starts with, and a release that frees what was
// allocated (sanitizer builds see every block go) and nothing it never had.
#include "dsp/filters/YBiquadBank.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(BiquadBank, StartsSilentWithItsShaperAndAllocatesNothingUntilUsed) {
    lh::test::AllocationCounter counter;
    auto bank = std::make_unique<YBiquadBank>();
    EXPECT_EQ(counter.Count(), 1) << "the bank itself only";
    EXPECT_EQ(bank->BufferA, nullptr);
    EXPECT_EQ(bank->BufferB, nullptr);
    EXPECT_EQ(bank->Shaper.mix, 0.5f);
    EXPECT_EQ(bank->Shaper.type, 2);
    for (const YBiquad& s : bank->Sections) EXPECT_EQ(s.pair, nullptr);
    bank.reset();  // nothing but the bank to free
}

TEST(BiquadBank, ReleaseFreesBuffersAndPairRecordsOnceAndLeavesThemNull) {
    YBiquadBank bank;
    bank.EnsureBuffers(256);
    ASSERT_NE(bank.BufferA, nullptr);
    ASSERT_NE(bank.BufferB, nullptr);
    for (int32_t i : {0, 41, 98}) {
        bank.Sections[i].Design(4, 0, 1000, 48000, 0.7);
        bank.Sections[i + 1].Design(4, 0, 2000, 48000, 0.7);
        ASSERT_NE(
            bank.Sections[i].GetPairBlockCoefficients(&bank.Sections[i + 1], &bank.States[i], &bank.States[i + 1]),
            nullptr);
    }
    bank.Release();
    EXPECT_EQ(bank.BufferA, nullptr);
    EXPECT_EQ(bank.BufferB, nullptr);
    for (const YBiquad& s : bank.Sections) EXPECT_EQ(s.pair, nullptr);
    bank.Release();  // again: nothing left to free
}

TEST(BiquadBank, AFailedBufferGrowthKeepsTheOldBuffers) {
    YBiquadBank bank;
    bank.EnsureBuffers(64);
    float* a = bank.BufferA;
    float* b = bank.BufferB;
    for (int64_t n = 1; n <= 2; ++n) {
        lh::test::AllocationFailure failure(n);
        EXPECT_THROW(bank.EnsureBuffers(1 << 20), std::bad_alloc);
        EXPECT_EQ(bank.BufferA, a);
        EXPECT_EQ(bank.BufferB, b);
        EXPECT_EQ(bank.BufferLength, 64);
    }
}

}  // namespace
