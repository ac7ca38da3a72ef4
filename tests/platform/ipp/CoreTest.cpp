/*
 * Checks the aligned allocators and the switches that make the processor treat denormal floats as
 * zero. The switches live in a per-thread control register, so that test saves it first and
 * restores it last.
 */
#include "platform/ipp/Core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <xmmintrin.h>

namespace ipp = lh::platform::ipp;

namespace {

TEST(IppMemory, BlocksAreCacheLineAlignedAndEmptyLengthsGiveNull) {
    for (int len : {1, 3, 64, 1000, 1 << 20}) {
        uint8_t* b = ipp::Malloc_8u(len);
        float* f = ipp::Malloc_32f(len);
        double* d = ipp::Malloc_64f(len);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % ipp::kMallocAlignment, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(f) % ipp::kMallocAlignment, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % ipp::kMallocAlignment, 0u);
        b[len - 1] = 1;  // the whole length is usable
        f[len - 1] = 1;
        d[len - 1] = 1;
        ipp::Free(b);
        ipp::Free(f);
        ipp::Free(d);
    }
    EXPECT_EQ(ipp::Malloc_8u(0), nullptr);
    EXPECT_EQ(ipp::Malloc_32f(-5), nullptr);
    ipp::Free(nullptr);
}

// The switches act on the calling thread's arithmetic; each is restored.
TEST(IppDenormals, SwitchesFlushResultsAndInputs) {
    const unsigned saved = _mm_getcsr();
    // Volatile keeps the compiler from working out the products at build time, where the switches
    // have no effect.
    volatile float tiny = 1e-39f;   // a denormal input
    volatile float small = 1e-30f;  // products of it underflow to denormals

    ASSERT_EQ(ipp::SetFlushToZero(false), ipp::Status::NoErr);
    ASSERT_EQ(ipp::SetDenormAreZeros(false), ipp::Status::NoErr);
    // The product is about 1e-40, below the smallest normal float of about 1.2e-38.
    EXPECT_NE(small * 1e-10f, 0.0f);
    EXPECT_NE(tiny * 1.0f, 0.0f);

    ASSERT_EQ(ipp::SetFlushToZero(true), ipp::Status::NoErr);
    EXPECT_EQ(small * 1e-10f, 0.0f);
    ASSERT_EQ(ipp::SetFlushToZero(false), ipp::Status::NoErr);

    ASSERT_EQ(ipp::SetDenormAreZeros(true), ipp::Status::NoErr);
    // Flushing of results is off here, so the zero comes from the input being read as zero.
    EXPECT_EQ(tiny * 1.0f, 0.0f);
    ASSERT_EQ(ipp::SetDenormAreZeros(false), ipp::Status::NoErr);
    EXPECT_NE(tiny * 1.0f, 0.0f);

    EXPECT_EQ(ipp::Init(), ipp::Status::NoErr);
    _mm_setcsr(saved);
}

}  // namespace
