/*
 * Compares the smoothing filter with a direct double-precision convolution, for both its direct
 * and its FFT path. Further tests cover wrapping at the block ends, repeated edge samples, a
 * kernel too narrow to smooth, and redesigning without heap use. Pseudo-random blocks from fixed
 * seeds keep the runs repeatable.
 */
#include "dsp/analyzer/YSmoothingFilter.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int32_t kBlock = 8192;

std::vector<float> Noise(int32_t n, uint32_t seed) {
    std::vector<float> x(n);
    for (float& v : x) {
        // Unsigned arithmetic wraps modulo 2^32. The top 24 bits divided by 2^23, minus 1, give
        // values from -1 up to but not including 1.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return x;
}

// The cyclic convolution by its definition, in double.
std::vector<float> CyclicReference(const YSmoothingFilter& f, const std::vector<float>& in) {
    const int32_t n = f.HalfWidth();
    const auto count = static_cast<int32_t>(in.size());
    std::vector<float> out(count);
    for (int32_t i = 0; i < count; ++i) {
        double sum = 0;
        // Taps[n] is the centre of the kernel. The remainder is taken twice because it can be
        // negative in C++: index -1 in 8192 samples gives -1, then 8191.
        for (int32_t j = -n; j <= n; ++j) sum += double(f.Kernel.Taps[n + j]) * in[((i + j) % count + count) % count];
        out[i] = static_cast<float>(sum);
    }
    return out;
}

double MaxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
    return worst;
}

TEST(YSmoothingFilter, BothPathsAreTheCyclicConvolution) {
    // Widths on either side of the FFT threshold, both paths forced.
    for (double width : {1.5, 7.0, 30.2, 31.0, 100.0, 256.0}) {
        for (bool fft : {false, true}) {
            SCOPED_TRACE(testing::Message() << "width " << width << (fft ? " fft allowed" : " direct"));
            YSmoothingFilter f(width);
            const std::vector<float> in = Noise(kBlock, 7);
            std::vector<float> out(kBlock);
            f.ProcessCircular(out.data(), in.data(), kBlock, fft);
            EXPECT_LT(MaxDifference(out, CyclicReference(f, in)), 2e-6);
            // In place gives the same.
            std::vector<float> inPlace = in;
            // Output and input are the same array here, so the filter must not read samples it has
            // already overwritten.
            f.ProcessCircular(inPlace.data(), inPlace.data(), kBlock, fft);
            EXPECT_LT(MaxDifference(inPlace, out), 1e-6);
        }
    }
}

TEST(YSmoothingFilter, ImpulseWrapsAndConstantStays) {
    YSmoothingFilter f(40);
    const int32_t n = f.HalfWidth();
    ASSERT_EQ(n, 40);
    std::vector<float> x(kBlock, 0.0f);
    x[0] = 1;
    f.ProcessCircular(x.data(), x.data(), kBlock, true);
    EXPECT_NEAR(x[0], f.Kernel.Taps[n], 1e-6);
    // The kernel is symmetric, so both sides of the impulse read the same tap. Offsets before
    // sample 0 wrap to the block's end: j = 1 lands on 8191.
    for (int32_t j = 1; j <= n; ++j) {
        EXPECT_NEAR(x[j], f.Kernel.Taps[n - j], 1e-6) << j;
        EXPECT_NEAR(x[kBlock - j], f.Kernel.Taps[n - j], 1e-6) << j;
    }
    // Index 50 lies beyond the half width of 40, so the impulse must not reach it.
    EXPECT_NEAR(x[n + 10], 0.0f, 1e-6);
    std::vector<float> c(kBlock, 0.7f);
    f.ProcessCircular(c.data(), c.data(), kBlock, true);
    // A constant survives because the taps sum to 1.
    for (float v : c) ASSERT_NEAR(v, 0.7f, 1e-5);
}

TEST(YSmoothingFilter, NarrowKernelPassesTheBlock) {
    YSmoothingFilter f(1.0);
    const std::vector<float> in = Noise(100, 3);
    std::vector<float> out(100);
    f.ProcessCircular(out.data(), in.data(), 100, true);
    // Exact equality is required: the block is passed through, not filtered with rounding.
    EXPECT_EQ(out, in);
}

TEST(YSmoothingFilter, ClampedEdgesRepeatTheEndSamples) {
    // A step from 0 to 1: with repeated edges the ends stay at 0 and 1, where
    // the cyclic form would smear them into each other.
    for (bool fft : {false, true}) {
        YSmoothingFilter f(50);
        std::vector<float> in(1000, 0.0f);
        std::fill(in.begin() + 500, in.end(), 1.0f);
        std::vector<float> out(1000);
        // The input comes first here, while ProcessCircular takes the output first. Both are float
        // pointers, so the compiler may not notice a swap.
        f.ProcessClamped(in.data(), out.data(), 1000, fft);
        EXPECT_NEAR(out.front(), 0.0f, 1e-6);
        EXPECT_NEAR(out.back(), 1.0f, 1e-5);
        EXPECT_NEAR(out[500] + out[499], 1.0f, 1e-5);  // the step's two sides mirror each other
    }
}

TEST(YSmoothingFilter, ReservedFilterRedesignsWithoutAllocating) {
    YSmoothingFilter f(0);
    // Reserving for the largest block and width used below lets the later designs, wide or narrow,
    // reuse that memory.
    f.Reserve(kBlock, 256);
    std::vector<float> x = Noise(kBlock, 11);
    // The counter starts after the filter and the data exist, so their own allocations are not
    // counted.
    lh::test::AllocationCounter counter;
    for (double width : {256.0, 3.0, 90.0, 31.0, 255.5, 1.0}) {
        f.Design(width, 0);
        f.ProcessCircular(x.data(), x.data(), kBlock, true);
    }
    EXPECT_EQ(counter.Count(), 0);
}

}  // namespace
