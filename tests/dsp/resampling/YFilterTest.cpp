/*
 * Checks the resampling filter in its linear-phase (hq) and IIR forms. Configure designs the
 * filter, and ResetChannel or PrepareChannel readies a channel, which holds the running state and
 * the buffers. Upsample then fills OversampledInput, the caller puts its result into
 * OversampledOutput, and Downsample turns that back into base-rate samples. A channel that was
 * only reset gets its buffers on first use, while a prepared one keeps a fixed capacity and may
 * take a block in several pieces.
 */
#include "dsp/resampling/YFilter.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// Sines well inside the pass band, at the base rate.
std::vector<float> Tones(int32_t n, double rate) {
    std::vector<float> x(n);
    for (int32_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.4 * std::sin(2 * kPi * 440 * i / rate) +
                                  0.3 * std::sin(2 * kPi * 5123 * i / rate + 1) +
                                  0.2 * std::sin(2 * kPi * 13001 * i / rate + 2));
    return x;
}

// Up-samples and down-samples again with nothing in between, in blocks.
std::vector<float> RoundTrip(YFilter& f, YResamplerChannel& ch, const std::vector<float>& x, int32_t block) {
    std::vector<float> y(x.size());
    for (size_t at = 0; at < x.size(); at += block) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(block, x.size() - at));
        f.Upsample(ch, x.data() + at, n);
        // Downsample reads OversampledOutput, so this copy stands in for the processing that would
        // normally run at the high rate. Without it the up-sampled signal would not reach y.
        std::copy(ch.OversampledInput.Data(), ch.OversampledInput.Data() + n * f.GetFactor(),
                  ch.OversampledOutput.Data());
        f.Downsample(ch, y.data() + at, n, false);
    }
    return y;
}

struct DesignCase {
    double rate;
    int32_t factor;
    bool hq;
    int32_t firLength, fftSize, latency, tail;
};

TEST(YFilterDesign, LatencyAndTailTable) {
    // The hq rows hang together: 48000 x4 runs at 192000 Hz, where 5.33 ms is 1024 samples, giving
    // 1025 taps and an FFT of 2048. The latency is 3 * 1024 / 4 = 768 and the tail 1024 / 4 = 256
    // base-rate samples. At a factor of 3 the tail is 512 / 3 = 170.67, rounded to 171.
    const DesignCase cases[] = {
        {44100, 2, true, 513, 1024, 768, 256},
        {48000, 4, true, 1025, 2048, 768, 256},
        {48000, 8, true, 2049, 4096, 768, 256},
        {48000, 2, true, 513, 1024, 768, 256},
        {96000, 2, true, 1025, 2048, 1536, 512},
        // The FIR takes the power of two nearest to 5.33 ms at the high rate:
        // 341 samples round down to 256 (257 taps), and 768, halfway between
        // 512 and 1024, takes the lower one.
        {32000, 2, true, 257, 512, 384, 128},
        {48000, 3, true, 513, 1024, 512, 171},
        {44100, 3, true, 513, 1024, 512, 171},
        {48000, 2, false, 0, 0, 0, 1024},
        {48000, 1, true, 0, 0, 0, 0},
        {48000, 1, false, 0, 0, 0, 0},
    };
    for (const DesignCase& c : cases) {
        YFilter f;
        f.Configure(c.rate, c.factor, c.hq);
        // The zeros for length and FFT size in the other rows only fill the columns and are not
        // compared.
        if (c.hq && c.factor > 1) {
            EXPECT_EQ(f.GetFirLength(), c.firLength) << c.rate << " x" << c.factor;
            EXPECT_EQ(f.GetFFTSize(), c.fftSize) << c.rate << " x" << c.factor;
        }
        EXPECT_EQ(f.GetResamplingLatency(), c.latency) << c.rate << " x" << c.factor << " hq " << c.hq;
        EXPECT_EQ(f.GetResamplingTail(), c.tail) << c.rate << " x" << c.factor << " hq " << c.hq;
    }
}

TEST(YFilterDesign, IirSectionsAreTheButterworthCascade) {
    YFilter f;
    f.Configure(48000, 2, false);
    // The sections share one cutoff, below the base-rate Nyquist of 24000 Hz, and differ in q.
    // They run at the high rate, 48000 * 2.
    for (int32_t k = 0; k < YFilter::kSectionCount; ++k) {
        const YBiquad& s = f.GetSection(k);
        EXPECT_EQ(s.type, 4);
        EXPECT_NEAR(s.frequency, 21768.707482993197, 1e-6);
        EXPECT_EQ(s.sampleRate, 96000);
        EXPECT_EQ(s.q, YFilter::kButterworthQ[k]);
    }
    EXPECT_EQ(f.GetSection(0).pairingAllowed, 1);
}

TEST(YFilterDesign, SameConfigurationChangesNothing) {
    YFilter f;
    EXPECT_TRUE(f.Configure(44100, 2, true));
    YResamplerChannel ch;
    f.ResetChannel(ch);
    const std::vector<float> x = Tones(300, 44100);
    f.Upsample(ch, x.data(), 300);
    // The sum is a different double from 44100, so this passes only if rates are compared with a
    // tolerance. An exact comparison would redesign the filter over rounding noise.
    EXPECT_FALSE(f.Configure(44100 + 1e-11, 2, true));
    // A block has already run, so restart must be false; if it were set here, the running channel
    // would begin anew although nothing changed.
    EXPECT_FALSE(ch.UpLinearPhaseState.restart);
    // A change of mode alone, and then of factor alone, each counts as a new design.
    EXPECT_TRUE(f.Configure(44100, 2, false));
    EXPECT_TRUE(f.Configure(44100, 4, false));
}

TEST(YFilterDesign, OutOfRangeSettingsAreClamped) {
    YFilter f;
    f.Configure(std::numeric_limits<double>::quiet_NaN(), 1000, true);
    EXPECT_EQ(f.GetFactor(), YFilter::kMaxFactor);
    YFilter g;
    // At 1.6e10 Hz, 5.33 ms would be some 85 million samples, so the cap of 2^17 has to take over.
    g.Configure(1e9, 16, true);  // would need a transform beyond the largest size
    EXPECT_LE(g.GetFFTSize(), 1 << 17);
    YFilter h;
    // A factor below 1 becomes 1, which means no resampling and therefore no latency.
    h.Configure(48000, -3, true);
    EXPECT_EQ(h.GetFactor(), 1);
    EXPECT_EQ(h.GetResamplingLatency(), 0);
}

class HqRoundTrip : public testing::TestWithParam<std::tuple<double, int32_t, int32_t>> {};

TEST_P(HqRoundTrip, ReturnsTheInputDelayedByTheLatency) {
    const auto [rate, factor, block] = GetParam();
    YFilter f;
    f.Configure(rate, factor, true);
    YResamplerChannel ch;
    f.ResetChannel(ch);
    const int32_t n = 12000;
    std::vector<float> x = Tones(n, rate);
    // A smooth onset, so that no step rings before the latency.
    for (int32_t i = 0; i < 2000; ++i) x[i] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * i / 2000));
    const std::vector<float> y = RoundTrip(f, ch, x, block);
    const int32_t latency = f.GetResamplingLatency();
    // The latency must be exact to the sample: near silence before it, then the input shifted by
    // precisely that count.
    for (int32_t i = 0; i < latency; ++i) ASSERT_NEAR(y[i], 0.0f, 1e-4) << i;
    for (int32_t i = latency; i < n; ++i) ASSERT_NEAR(y[i], x[i - latency], 1e-3) << i;
}

// The block sizes are deliberately awkward. 37 samples at a factor of 2 make 74 high-rate samples,
// which do not divide the FFT half of 512, yet the delay must not depend on the block.
INSTANTIATE_TEST_SUITE_P(Factors, HqRoundTrip,
                         testing::Values(std::tuple{44100.0, 2, 512}, std::tuple{48000.0, 2, 37},
                                         std::tuple{48000.0, 4, 256}, std::tuple{48000.0, 8, 64},
                                         std::tuple{96000.0, 2, 1000}));

TEST(YFilterIir, DcSettlesToOneAtTheHighRate) {
    YFilter f;
    f.Configure(48000, 4, false);
    YResamplerChannel ch;
    f.ResetChannel(ch);
    const std::vector<float> ones(256, 1.0f);
    for (int i = 0; i < 20; ++i) f.Upsample(ch, ones.data(), 256);
    // Only the last of the twenty blocks is still in the buffer, so the filter has had 19 * 256 =
    // 4864 samples to settle.
    for (int32_t i = 0; i < 256 * 4; ++i) EXPECT_NEAR(ch.OversampledInput.Data()[i], 1.0f, 1e-4) << i;
}

TEST(YFilterIir, RoundTripKeepsPassBandLevels) {
    YFilter f;
    f.Configure(48000, 2, false);
    YResamplerChannel ch;
    f.ResetChannel(ch);
    std::vector<float> x(9600);
    for (int32_t i = 0; i < 9600; ++i) x[i] = static_cast<float>(0.5 * std::sin(2 * kPi * 1000 * i / 48000.0));
    const std::vector<float> y = RoundTrip(f, ch, x, 128);
    float peak = 0;
    // Only the level is compared, since the IIR filters shift the phase, and the first half is
    // skipped to let the onset die away. At 48 samples per period the nearest sample is at most
    // 3.75 degrees from the crest, so the peak reads at least 0.4989, inside the tolerance.
    for (int32_t i = 4800; i < 9600; ++i) peak = std::max(peak, std::fabs(y[i]));
    EXPECT_NEAR(peak, 0.5f, 2e-3f);
}

TEST(YFilter, NullInputGivesSilenceWithoutAdvancingTheFilter) {
    for (bool hq : {false, true}) {
        YFilter a, b;
        a.Configure(48000, 2, hq);
        b.Configure(48000, 2, hq);
        YResamplerChannel ca, cb;
        a.ResetChannel(ca);
        b.ResetChannel(cb);
        const std::vector<float> x = Tones(256, 48000);
        a.Upsample(ca, x.data(), 256);
        b.Upsample(cb, x.data(), 256);
        // Only b gets the null block. If that block moved the filter state, the next real block
        // would differ between a and b, and the comparison there is exact.
        b.Upsample(cb, nullptr, 256);
        for (int32_t i = 0; i < 512; ++i) {
            ASSERT_EQ(cb.OversampledInput.Data()[i], 0.0f);
            ASSERT_EQ(cb.OversampledOutput.Data()[i], 0.0f);
        }
        a.Upsample(ca, x.data(), 256);
        b.Upsample(cb, x.data(), 256);
        for (int32_t i = 0; i < 512; ++i) ASSERT_EQ(ca.OversampledInput.Data()[i], cb.OversampledInput.Data()[i]) << hq;
    }
}

TEST(YFilter, FreedLinearPhaseStateProcessesNothingUntilRedesigned) {
    YFilter f;
    f.Configure(48000, 2, true);
    f.FreeLinearPhaseState();
    EXPECT_EQ(f.GetFFTSize(), 0);
    YResamplerChannel ch;
    const std::vector<float> x(64, 1.0f);
    // The channel has not been reset or prepared either, so this call meets both an empty design
    // and an empty channel.
    f.Upsample(ch, x.data(), 64);  // must not touch freed memory
    EXPECT_TRUE(f.Configure(48000, 4, true));
    // The size matches the 48000 x4 row of the design table, so the new design is complete and not
    // a leftover of the freed one.
    EXPECT_EQ(f.GetFFTSize(), 2048);
}

TEST(YFilter, PrepareOutputLeavesTheInputAlone) {
    YFilter f;
    f.Configure(48000, 2, false);
    YResamplerChannel ch;
    const std::vector<float> x(64, 1.0f);
    // This first Upsample also gives the channel its buffers, 64 * 2 = 128 samples each, so the
    // direct accesses below stay in range.
    f.Upsample(ch, x.data(), 64);
    const float kept = ch.OversampledInput.Data()[5];
    ch.OversampledOutput.Data()[3] = 9;
    f.PrepareOversampledOutput(ch, 64);
    EXPECT_EQ(ch.OversampledOutput.Data()[3], 0.0f);
    EXPECT_EQ(ch.OversampledInput.Data()[5], kept);
}

TEST(YFilter, NonFiniteInputDoesNotSilenceTheChannelForGood) {
    for (bool hq : {false, true}) {
        YFilter f;
        f.Configure(48000, 2, hq);
        YResamplerChannel ch;
        f.ResetChannel(ch);
        std::vector<float> x = Tones(4096, 48000);
        // One infinity in a recursive filter's memory would feed back as infinity or NaN from then
        // on, and in an FFT block it spoils the whole spectrum.
        x[100] = std::numeric_limits<float>::infinity();
        std::vector<float> y = RoundTrip(f, ch, x, 256);
        x[100] = 0;
        const std::vector<float> later = RoundTrip(f, ch, Tones(8192, 48000), 256);
        // The same channel is used again without a reset, so it must recover by itself. It has
        // 4096 samples to do so, and only finite output is required, not accuracy.
        for (int32_t i = 4096; i < 8192; ++i) ASSERT_TRUE(std::isfinite(later[i])) << hq << " at " << i;
    }
}

TEST(YFilter, SteadyResamplingAllocatesNothingWhateverTheBlock) {
    for (bool hq : {false, true}) {
        YFilter f;
        f.Configure(48000, 4, hq);
        YResamplerChannel ch;
        f.ResetChannel(ch);
        const std::vector<float> x = Tones(1024, 48000);
        std::vector<float> y(1024);
        // This channel was not prepared, so one round with the largest block sizes its buffers
        // before counting starts; the later blocks are no longer than that.
        f.Upsample(ch, x.data(), 1024);
        f.Downsample(ch, y.data(), 1024, false);
        lh::test::AllocationCounter counter;
        for (int32_t block : {1024, 64, 1, 513, 1024}) {
            f.Upsample(ch, x.data(), block);
            f.Downsample(ch, y.data(), block, true);
        }
        EXPECT_EQ(counter.Count(), 0) << hq;
    }
}

}  // namespace

namespace {

// Runs one block through a prepared channel in the pieces Upsample takes.
void RunPrepared(YFilter& f, YResamplerChannel& ch, const float* x, float* y, int32_t count) {
    while (count > 0) {
        const int32_t taken = f.Upsample(ch, x, count);
        // Guards against an endless loop, since a return of 0 would leave count unchanged. ASSERT
        // macros return from the function, which is why this helper is void.
        ASSERT_GT(taken, 0);
        std::copy(ch.OversampledInput.Data(), ch.OversampledInput.Data() + taken * f.GetFactor(),
                  ch.OversampledOutput.Data());
        f.Downsample(ch, y, taken, false);
        x += taken;
        y += taken;
        count -= taken;
    }
}

struct SteadyCase {
    double rate;
    int32_t factor;
};

TEST(YFilterPrepared, NoBlockUpToTheMaximumAllocatesAtAnyRateOrFactor) {
    constexpr int32_t kMax = 8192;
    // Every size up to past the largest FFT half of the small designs, then
    // the sizes around the larger halves and the maximum, then one above it.
    std::vector<int32_t> sizes;
    for (int32_t n = 1; n <= 600; ++n) sizes.push_back(n);
    // The last two sizes exceed the prepared maximum, so they run in pieces: 3 * 8192 + 5 needs at
    // least four.
    for (int32_t n : {1023, 1024, 1025, 2048, 4095, 4096, 4097, 8191, kMax, kMax + 1, 3 * kMax + 5}) sizes.push_back(n);
    const std::vector<float> x = Tones(3 * kMax + 5, 48000);
    std::vector<float> y(x.size());
    const SteadyCase cases[] = {{22050, 2}, {22050, 4}, {48000, 2}, {48000, 4}, {384000, 2}, {384000, 4}};
    for (const SteadyCase& c : cases)
        for (bool hq : {false, true}) {
            YFilter f;
            f.Configure(c.rate, c.factor, hq);
            YResamplerChannel ch;
            // Must follow Configure, because the capacity a channel needs depends on the factor
            // and the FFT size.
            f.PrepareChannel(ch, kMax);
            lh::test::AllocationCounter counter;
            for (int pass = 0; pass < 2; ++pass) {
                for (int32_t n : sizes) {
                    RunPrepared(f, ch, x.data(), y.data(), n);  // first block of the size
                    RunPrepared(f, ch, x.data(), y.data(), n);  // and a later one
                }
                // The reset is counted too, and the second pass shows that the first blocks after
                // it allocate nothing either.
                f.ResetChannel(ch);
            }
            EXPECT_EQ(counter.Count(), 0) << c.rate << " x" << c.factor << " hq " << hq;
        }
}

TEST(YFilterPrepared, RedesignKeepingTheSizesAllocatesNothingInBlocks) {
    for (bool hq : {false, true}) {
        YFilter f;
        f.Configure(44100, 2, hq);
        YResamplerChannel ch;
        f.PrepareChannel(ch, 512);
        // Both rates give 513 taps and an FFT of 1024 at a factor of 2, so the prepared buffers
        // still fit.
        f.Configure(48000, 2, hq);  // same FFT size and factor
        const std::vector<float> x = Tones(512, 48000);
        std::vector<float> y(512);
        lh::test::AllocationCounter counter;
        f.ResetChannel(ch);
        for (int32_t n = 1; n <= 512; ++n) {
            RunPrepared(f, ch, x.data(), y.data(), n);
            RunPrepared(f, ch, x.data(), y.data(), n);
        }
        EXPECT_EQ(counter.Count(), 0) << hq;
    }
}

TEST(YFilterPrepared, GivesTheSameSamplesAsAChannelSizedOnFirstUse) {
    for (bool hq : {false, true}) {
        YFilter f;
        f.Configure(48000, 4, hq);
        YResamplerChannel lazy, prepared;
        f.ResetChannel(lazy);
        f.PrepareChannel(prepared, 100);
        const std::vector<float> x = Tones(6000, 48000);
        const std::vector<float> expected = RoundTrip(f, lazy, x, 300);
        std::vector<float> y(x.size());
        // Blocks of 300 run in pieces of at most 100, after a reset halfway.
        for (size_t at = 0; at < x.size(); at += 300) {
            if (at == 3000) {
                // The lazy channel has already run through all of x, so its reset readies it for
                // the second run below, while the prepared channel is reset in mid-stream.
                f.ResetChannel(lazy);
                f.ResetChannel(prepared);
            }
            RunPrepared(f, prepared, x.data() + at, y.data() + at, 300);
        }
        const std::vector<float> again = RoundTrip(f, lazy, std::vector<float>(x.begin() + 3000, x.end()), 300);
        // Only the first half can match the uninterrupted run. After the reset the filter history
        // is gone, so the second half is compared with a run that starts at sample 3000. Equality
        // is exact because cutting a block into pieces must not change any sample.
        for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(y[i], expected[i]) << hq << " at " << i;
        for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(y[3000 + i], again[i]) << hq << " at " << 3000 + i;
    }
}

TEST(YFilterPrepared, ADesignOutgrowingTheChannelGivesSilenceWithoutAllocating) {
    YFilter f;
    f.Configure(48000, 2, true);
    YResamplerChannel ch;
    f.PrepareChannel(ch, 256);
    f.Configure(48000, 8, true);  // larger FFT and factor, channel not prepared again
    const std::vector<float> x = Tones(256, 48000);
    // Filled with ones so that the zeros checked below must have been written by Downsample.
    std::vector<float> y(256, 1.0f);
    lh::test::AllocationCounter counter;
    // The channel was prepared for 256 * 2 = 512 high-rate samples, which at a factor of 8 hold
    // only 512 / 8 = 64 base-rate samples.
    EXPECT_EQ(f.Upsample(ch, x.data(), 256), 64);
    f.Downsample(ch, y.data(), 256, false);
    EXPECT_EQ(counter.Count(), 0);
    for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(y[i], 0.0f) << i;
    // Preparing the channel again for the current design restores the full block size.
    f.PrepareChannel(ch, 256);
    EXPECT_EQ(f.Upsample(ch, x.data(), 256), 256);
}

}  // namespace
