// The output clamp over whole channels: whatever the length and wherever an
// oversized or non-finite sample sits (in the vector body or the scalar
// tail), it is clamped or zeroed and every other sample is left bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/CpuLevel.h"
#include "plugin/core/YOutputClamp.h"
#include "plugin/core/YOutputClampKernels.h"

namespace {

constexpr float kLimit = 100000.0f;

float Expected(float v) {
    if (std::isnan(v)) return 0.0f;
    return v > kLimit ? kLimit : v < -kLimit ? -kLimit : v;
}

std::vector<float> Ordinary(int32_t n) {
    std::vector<float> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) x[size_t(i)] = 0.3f * std::sin(0.7f * float(i)) * (i % 5 == 0 ? -1.0f : 1.0f);
    return x;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace

TEST(OutputClamp, EveryOffendingSampleIsCaughtWhereverItSits) {
    const float offenders[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), 100000.01f, -250000.0f};
    for (const int32_t n : {1, 7, 16, 17, 40, 64, 100}) {
        for (int32_t at = 0; at < n; ++at) {
            for (const float bad : offenders) {
                SCOPED_TRACE(testing::Message() << "length " << n << ", sample " << at << ", value " << bad);
                std::vector<float> x = Ordinary(n);
                x[size_t(at)] = bad;
                std::vector<float> expected(x.size());
                for (size_t i = 0; i < x.size(); ++i) expected[i] = Expected(x[i]);
                ClampOutputSamples(x.data(), n, kLimit);
                ASSERT_TRUE(SameBits(x, expected));
            }
        }
    }
}

TEST(OutputClamp, SamplesWithinTheLimitAreLeftAsTheyAre) {
    for (const int32_t n : {0, 3, 16, 33, 512}) {
        SCOPED_TRACE(n);
        std::vector<float> x = Ordinary(n);
        if (n > 2) {
            x[0] = kLimit;
            x[1] = -kLimit;
            x[2] = -0.0f;
        }
        const std::vector<float> before = x;
        ClampOutputSamples(x.data(), n, kLimit);
        EXPECT_TRUE(SameBits(x, before));
    }
}

// The clamp over a block's channels at once: an offender in any channel, at
// any start alignment of the buffers (the scan steps to aligned vectors and
// reads the ends with overlapping ones), is clamped in its own channel and
// nowhere else; a channel listed twice comes out as if listed once.
TEST(OutputClamp, EveryChannelOfABlockIsClampedAsOnItsOwn) {
    constexpr int32_t kSpare = 16;  // floats of room to shift a channel's start
    const float offenders[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                               100000.01f};
    for (const int32_t channels : {1, 2, 3}) {
        for (const int32_t n : {1, 15, 16, 17, 63, 64, 65, 100, 512}) {
            for (const int32_t shift : {0, 1, 3, 4, 8, 15}) {
                for (int32_t bad = -1; bad < channels; ++bad) {
                    std::vector<int32_t> places = {0, n / 2, n - 1};
                    if (n <= 65) {
                        places.resize(size_t(n));
                        for (int32_t i = 0; i < n; ++i) places[size_t(i)] = i;
                    }
                    for (const int32_t at : places) {
                        SCOPED_TRACE(testing::Message() << channels << " channels, length " << n << ", shift " << shift
                                                        << ", offender in " << bad << " at " << at);
                        std::vector<std::vector<float>> x(size_t(channels), std::vector<float>(size_t(n + kSpare)));
                        std::vector<float*> list;
                        for (int32_t c = 0; c < channels; ++c) {
                            const std::vector<float> plain = Ordinary(n + kSpare);
                            x[size_t(c)] = plain;
                            list.push_back(x[size_t(c)].data() + (shift + c) % kSpare);
                        }
                        const float value = offenders[size_t(at + channels) % 3];
                        if (bad >= 0) list[size_t(bad)][at] = value;
                        std::vector<std::vector<float>> expected = x;
                        for (int32_t c = 0; c < channels; ++c) {
                            float* start = expected[size_t(c)].data() + (shift + c) % kSpare;
                            for (int32_t i = 0; i < n; ++i) start[i] = Expected(start[i]);
                        }
                        ClampOutputChannels(list.data(), channels, n, kLimit);
                        for (int32_t c = 0; c < channels; ++c) {
                            ASSERT_TRUE(SameBits(x[size_t(c)], expected[size_t(c)])) << "channel " << c;
                        }
                    }
                }
            }
        }
    }
    // A channel given twice.
    std::vector<float> twice = Ordinary(40);
    twice[7] = std::numeric_limits<float>::quiet_NaN();
    twice[33] = -300000.0f;
    std::vector<float> expected(twice.size());
    for (size_t i = 0; i < twice.size(); ++i) expected[i] = Expected(twice[i]);
    float* list[] = {twice.data(), twice.data()};
    ClampOutputChannels(list, 2, 40, kLimit);
    EXPECT_TRUE(SameBits(twice, expected));
}

// Each build of the kernels this processor runs, not only the one bound: the
// builds step through their vectors of 4, 8 and 16 lanes with overlapping end
// loads, so every length up to a few vectors, every start alignment and an
// offender at every position (in a channel listed again further on, too,
// and in channels that overlap) must give the one-channel answer.
TEST(OutputClamp, EveryBuildOfTheKernelsGivesTheSameAnswer) {
    struct Build {
        const char* name;
        int32_t level;
        void (*clampChannels)(float* const*, int32_t, int32_t, float);
        bool (*within)(const float*, int32_t, float);
    };
    const Build builds[] = {
        {"baseline", 0, &lh::simd::baseline::ClampChannelsZeroingNaN, &lh::simd::baseline::AllSamplesWithin},
        {"avx2", kCpuLevelAvx2, &lh::simd::avx2::ClampChannelsZeroingNaN, &lh::simd::avx2::AllSamplesWithin},
        {"avx512", kCpuLevelAvx512, &lh::simd::avx512::ClampChannelsZeroingNaN, &lh::simd::avx512::AllSamplesWithin},
    };
    const float offenders[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), 100000.01f};
    constexpr int32_t kSpare = 16;
    for (const Build& build : builds) {
        if (GetCpuLevel() < build.level) continue;
        for (int32_t n = 0; n <= 50; ++n) {
            for (const int32_t shift : {0, 1, 2, 3, 5, 7, 8, 13}) {
                // Three channels in one buffer: the first two apart, the third
                // overlapping the second; the first listed again at the end.
                std::vector<float> store(size_t(3 * n + 2 * kSpare), 0.0f);
                float* first = store.data() + shift;
                float* second = first + n + kSpare / 2;
                float* third = second + n / 2;
                float* list[] = {first, second, third, first};
                for (int32_t at = -1; at < int32_t(store.size()); ++at) {
                    SCOPED_TRACE(testing::Message()
                                 << build.name << ", length " << n << ", shift " << shift << ", offender at " << at);
                    const std::vector<float> plain = Ordinary(int32_t(store.size()));
                    std::vector<float> x = plain;
                    if (at >= 0) x[size_t(at)] = offenders[size_t(at + n) % 4];
                    // The expected block: each listed channel's samples
                    // through the one-sample rule, the rest as they were.
                    std::vector<float> expected = x;
                    std::vector<bool> listed(x.size(), false);
                    for (float* channel : list) {
                        for (int32_t i = 0; i < n; ++i) listed[size_t(channel - store.data() + i)] = true;
                    }
                    for (size_t i = 0; i < x.size(); ++i) {
                        if (listed[i]) expected[i] = Expected(x[i]);
                    }
                    const bool offending = at >= 0 && listed[size_t(at)];
                    store = x;
                    EXPECT_EQ(build.within(first, n, kLimit) && build.within(second, n, kLimit) &&
                                  build.within(third, n, kLimit),
                              !offending);
                    build.clampChannels(list, 4, n, kLimit);
                    ASSERT_TRUE(SameBits(store, expected));
                }
            }
        }
    }
}

// Loud samples within the limit beside quiet ones, in each build: the scans
// first OR the samples' bits together, and 0.25 with 65536 reads as
// infinity there, so such a block must be answered by the exact maxima:
// within, and left bit for bit by the clamp and the clamping add. An
// offender in the same block is still caught and clamped, whichever side
// of the loud sample it sits on.
TEST(OutputClamp, LoudSamplesWithinTheLimitBesideQuietOnesAreLeftAsTheyAre) {
    struct Build {
        const char* name;
        int32_t level;
        void (*clampChannels)(float* const*, int32_t, int32_t, float);
        bool (*within)(const float*, int32_t, float);
        void (*addClamp)(float*, const float*, int32_t, float);
    };
    const Build builds[] = {
        {"baseline", 0, &lh::simd::baseline::ClampChannelsZeroingNaN, &lh::simd::baseline::AllSamplesWithin,
         &lh::simd::baseline::AddClampingZeroingNaN},
        {"avx2", kCpuLevelAvx2, &lh::simd::avx2::ClampChannelsZeroingNaN, &lh::simd::avx2::AllSamplesWithin,
         &lh::simd::avx2::AddClampingZeroingNaN},
        {"avx512", kCpuLevelAvx512, &lh::simd::avx512::ClampChannelsZeroingNaN, &lh::simd::avx512::AllSamplesWithin,
         &lh::simd::avx512::AddClampingZeroingNaN},
    };
    const float loud[] = {65536.0f, -99999.99f, kLimit, -kLimit, 3.0f, -2.0f};
    const float offenders[] = {100000.01f, -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
    for (const Build& build : builds) {
        if (GetCpuLevel() < build.level) continue;
        for (const int32_t n : {1, 2, 7, 8, 15, 16, 17, 33, 64, 65, 100}) {
            for (int32_t at = 0; at < n; ++at) {
                for (size_t k = 0; k < std::size(loud); ++k) {
                    // No offender, then one on each side of the loud sample.
                    for (const int32_t bad : {-1, (at + n / 2 + 1) % n, (at + n - 1) % n}) {
                        if (bad == at) continue;
                        const float offender = offenders[(size_t(at) + k) % std::size(offenders)];
                        SCOPED_TRACE(testing::Message() << build.name << ", length " << n << ", " << loud[k] << " at "
                                                        << at << ", offender at " << bad);
                        std::vector<float> x = Ordinary(n);
                        x[size_t(at)] = loud[k];
                        if (bad >= 0) x[size_t(bad)] = offender;
                        std::vector<float> expected(x.size());
                        for (size_t i = 0; i < x.size(); ++i) expected[i] = Expected(x[i]);
                        EXPECT_EQ(build.within(x.data(), n, kLimit), bad < 0);
                        std::vector<float> clamped = x;
                        float* list[] = {clamped.data()};
                        build.clampChannels(list, 1, n, kLimit);
                        ASSERT_TRUE(SameBits(clamped, expected));
                        // Plus zeros: the same sums, but for -0 + 0.
                        std::vector<float> summed = x;
                        const std::vector<float> zeros(x.size(), 0.0f);
                        for (size_t i = 0; i < x.size(); ++i) expected[i] = Expected(x[i] + 0.0f);
                        build.addClamp(summed.data(), zeros.data(), n, kLimit);
                        ASSERT_TRUE(SameBits(summed, expected));
                    }
                }
            }
        }
    }
}

// The add that clamps its sums, in each build this processor runs: every
// length up to past the widest build's four-vector body and some beyond,
// start alignments apart from each other, in place (a channel added into
// itself) or not, sums beyond the limit or not a number at every position
// (from either side or from two large halves) give the bits of the plain
// add followed by the clamp, and the samples past the block stay as they
// were.
TEST(OutputClamp, TheClampingAddGivesTheAddsSumsThroughTheClamp) {
    struct Build {
        const char* name;
        int32_t level;
        void (*addClamp)(float*, const float*, int32_t, float);
    };
    const Build builds[] = {
        {"baseline", 0, &lh::simd::baseline::AddClampingZeroingNaN},
        {"avx2", kCpuLevelAvx2, &lh::simd::avx2::AddClampingZeroingNaN},
        {"avx512", kCpuLevelAvx512, &lh::simd::avx512::AddClampingZeroingNaN},
    };
    struct Offender {
        float to;
        float from;
    };
    const Offender offenders[] = {{std::numeric_limits<float>::quiet_NaN(), 0.5f},
                                  {0.25f, std::numeric_limits<float>::infinity()},
                                  {60000.0f, 60000.0f},
                                  {-60000.0f, -40000.02f},
                                  {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}};
    constexpr int32_t kSpare = 8;
    for (const Build& build : builds) {
        if (GetCpuLevel() < build.level) continue;
        std::vector<int32_t> lengths;
        for (int32_t n = 0; n <= 72; ++n) lengths.push_back(n);
        for (const int32_t n : {79, 80, 127, 128, 129, 143, 200}) lengths.push_back(n);
        for (const int32_t n : lengths) {
            for (const int32_t shift : {0, 1, 3, 8}) {
                for (int32_t at = -1; at < n; ++at) {
                    const Offender offender = offenders[size_t(at + n + shift) % 5];
                    const bool inPlace = (at + shift) % 3 == 0;
                    SCOPED_TRACE(testing::Message() << build.name << ", length " << n << ", shift " << shift
                                                    << ", offender at " << at << (inPlace ? ", in place" : ""));
                    std::vector<float> to = Ordinary(n + kSpare + shift);
                    std::vector<float> from = Ordinary(n + 2 * kSpare);
                    std::reverse(from.begin(), from.end());
                    float* y = to.data() + shift;
                    const float* x = inPlace ? y : from.data() + kSpare / 2;
                    if (at >= 0) {
                        y[at] = offender.to;
                        if (!inPlace) from[size_t(kSpare / 2 + at)] = offender.from;
                    }
                    std::vector<float> expected = to;
                    for (int32_t i = 0; i < n; ++i) expected[size_t(shift + i)] = Expected(y[i] + x[i]);
                    build.addClamp(y, x, n, kLimit);
                    ASSERT_TRUE(SameBits(to, expected));
                }
            }
        }
    }
}

// The clamping add over two runs, in each build this processor runs: the
// runs split a block anywhere (either of them empty), come from two
// sources, and a sum beyond the limit or not a number in either run gives
// the bits of the plain adds followed by the clamp over the whole block,
// with the samples past it untouched.
TEST(OutputClamp, TheClampingAddOverTwoRunsClampsBothAsOne) {
    struct Build {
        const char* name;
        int32_t level;
        void (*addPieces)(float*, const float*, int32_t, const float*, int32_t, float);
    };
    const Build builds[] = {
        {"baseline", 0, &lh::simd::baseline::AddPiecesClampingZeroingNaN},
        {"avx2", kCpuLevelAvx2, &lh::simd::avx2::AddPiecesClampingZeroingNaN},
        {"avx512", kCpuLevelAvx512, &lh::simd::avx512::AddPiecesClampingZeroingNaN},
    };
    const float offenders[] = {std::numeric_limits<float>::quiet_NaN(), 150000.0f,
                               -std::numeric_limits<float>::infinity()};
    constexpr int32_t kSpare = 8;
    for (const Build& build : builds) {
        if (GetCpuLevel() < build.level) continue;
        for (const int32_t n : {0, 1, 7, 8, 31, 33, 64, 129, 200}) {
            for (const int32_t split : {0, 1, 5, n / 2, n - 1, n}) {
                if (split < 0 || split > n) continue;
                for (int32_t at = -1; at < n; ++at) {
                    SCOPED_TRACE(testing::Message()
                                 << build.name << ", length " << n << ", split " << split << ", offender at " << at);
                    std::vector<float> to = Ordinary(n + kSpare);
                    std::vector<float> first = Ordinary(split + 1);
                    std::vector<float> rest = Ordinary(n - split + 3);
                    std::reverse(rest.begin(), rest.end());
                    if (at >= 0) {
                        const float offender = offenders[size_t(at % 3)];
                        if (at < split) {
                            first[size_t(at)] = offender;
                        } else {
                            rest[size_t(at - split)] = offender;
                        }
                    }
                    std::vector<float> expected = to;
                    for (int32_t i = 0; i < n; ++i) {
                        expected[size_t(i)] =
                            Expected(to[size_t(i)] + (i < split ? first[size_t(i)] : rest[size_t(i - split)]));
                    }
                    build.addPieces(to.data(), first.data(), split, rest.data(), n - split, kLimit);
                    ASSERT_TRUE(SameBits(to, expected));
                }
            }
        }
    }
}

namespace {

// The asleep block's zeroing pass, in each build.
struct ZeroScanBuild {
    const char* name;
    int32_t level;
    bool (*zeroScan)(const float* const*, float* const*, int32_t, int32_t, float);
};

// The least positive float as the bound: true then means plain zeros alone.
constexpr float kPlainZeros = std::numeric_limits<float>::denorm_min();

// One to three channels of length n a side, each input and output starting
// at its own offset in one buffer of zero inputs and one of outputs set to
// 0.5, so that every start alignment turns up as the length goes.
struct ZeroScanBlock {
    static constexpr int32_t kSpare = 16;
    ZeroScanBlock(int32_t n, int32_t channels)
        : n(n), channels(channels), in(size_t(channels * (n + kSpare) + kSpare), 0.0f), out(in.size(), 0.5f) {
        for (int32_t c = 0; c < channels; ++c) {
            from[c] = in.data() + c * (n + kSpare) + (c + 1) % 4;
            to[c] = out.data() + c * (n + kSpare) + (c * 3 + 2 + n) % 16;
        }
    }
    // Input sample `at`, counted through the channels one after another.
    float& Input(int32_t at) { return in[size_t(from[at / n] - in.data() + at % n)]; }
    bool Scan(const ZeroScanBuild& build, float below) {
        std::fill(out.begin(), out.end(), 0.5f);
        return build.zeroScan(from, to, channels, n, below);
    }
    // Whether every output sample is zero and nothing else was written.
    bool OutputsZeroedAlone() const {
        int32_t zeroed = 0;
        for (int32_t c = 0; c < channels; ++c) zeroed += int32_t(std::count(to[c], to[c] + n, 0.0f));
        return zeroed == channels * n &&
               int32_t(std::count(out.begin(), out.end(), 0.5f)) == int32_t(out.size()) - channels * n;
    }

    int32_t n;
    int32_t channels;
    std::vector<float> in;
    std::vector<float> out;
    const float* from[3] = {};
    float* to[3] = {};
};
const ZeroScanBuild kZeroScanBuilds[] = {
    {"baseline", 0, &lh::simd::baseline::ZeroWhileScanning},
    {"avx2", kCpuLevelAvx2, &lh::simd::avx2::ZeroWhileScanning},
    {"avx512", kCpuLevelAvx512, &lh::simd::avx512::ZeroWhileScanning},
};

}  // namespace

// The asleep block's zeroing pass in each build this processor runs, over
// one to three channels: every length past the widest build's four-vector
// body, start alignments apart from each other (the outputs' at every float
// within the widest vector as the length goes), and a sample that is not a
// plain zero in any channel at any position make it answer false; zeros of
// either sign answer true. Every output is zeroed either way, and nothing
// before or past the outputs is written.
TEST(OutputClamp, EveryBuildOfTheZeroingPassZeroesAndFindsAnyBitSet) {
    const float odd[] = {1e-40f, std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.0f, -0.0f};
    for (const ZeroScanBuild& build : kZeroScanBuilds) {
        if (GetCpuLevel() < build.level) continue;
        std::vector<int32_t> lengths;
        for (int32_t n = 0; n <= 72; ++n) lengths.push_back(n);
        for (const int32_t n : {127, 128, 129, 200}) lengths.push_back(n);
        for (const int32_t n : lengths) {
            for (const int32_t channels : {1, 2, 3}) {
                ZeroScanBlock block(n, channels);
                for (int32_t at = -1; at < channels * n; ++at) {
                    const float value = odd[size_t(at + n + channels) % 5];
                    SCOPED_TRACE(testing::Message() << build.name << ", length " << n << ", " << channels
                                                    << " channels, " << value << " at " << at);
                    if (at >= 0) block.Input(at) = value;
                    const bool zeros = at < 0 || value == 0.0f;
                    EXPECT_EQ(block.Scan(build, kPlainZeros), zeros);
                    EXPECT_TRUE(block.OutputsZeroedAlone());
                    if (at >= 0) block.Input(at) = 0.0f;
                }
            }
        }
    }
}

// One bit set anywhere in any channel, up to past eight channels, makes the
// zeroing pass answer false; the sign bit alone (-0.0) does not. Channels
// may share an input or an output buffer, as a host's mapped arrays do: each
// output is zeroed all the same and nothing else is written.
TEST(OutputClamp, TheZeroingPassFindsASingleSetBitInAnyBitOfAnySample) {
    enum class Sharing { kNone, kInputs, kOutputs };
    constexpr int32_t kSpare = 8;
    for (const ZeroScanBuild& build : kZeroScanBuilds) {
        if (GetCpuLevel() < build.level) continue;
        for (const Sharing sharing : {Sharing::kNone, Sharing::kInputs, Sharing::kOutputs}) {
            for (const int32_t channels : {1, 2, 5, 8, 9}) {
                for (const int32_t n : {1, 3, 15, 16, 17, 31, 47, 63, 64, 65, 79, 200}) {
                    const int32_t span = n + kSpare;
                    std::vector<uint32_t> in(size_t(channels * span + kSpare), 0u);
                    std::vector<float> out(in.size(), 0.5f);
                    const float* from[9];
                    float* to[9];
                    for (int32_t c = 0; c < channels; ++c) {
                        // Odd starts, apart from each other; shared buffers
                        // pair the channels up.
                        const int32_t inChannel = sharing == Sharing::kInputs ? c / 2 * 2 : c;
                        const int32_t outChannel = sharing == Sharing::kOutputs ? c / 2 * 2 : c;
                        from[c] = reinterpret_cast<const float*>(in.data() + inChannel * span + 1 + inChannel % 3);
                        to[c] = out.data() + outChannel * span + 2 - outChannel % 2;
                    }
                    int32_t outputSamples = 0;
                    for (int32_t c = 0; c < channels; ++c) {
                        outputSamples += c == 0 || to[c] != to[c - 1] ? n : 0;
                    }
                    for (int32_t c = 0; c < channels; ++c) {
                        for (int32_t i = 0; i < n; ++i) {
                            // Every bit at the ends of a channel; a bit that
                            // walks with the position elsewhere.
                            const bool end = i == 0 || i == n - 1;
                            for (int32_t bit = end ? 0 : (i + c + n) % 32; bit < (end ? 32 : (i + c + n) % 32 + 1);
                                 ++bit) {
                                auto* sample = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(from[c] + i));
                                *sample = 1u << bit;
                                std::fill(out.begin(), out.end(), 0.5f);
                                const bool zeros = build.zeroScan(from, to, channels, n, kPlainZeros);
                                *sample = 0u;
                                if (zeros != (bit == 31) || std::count(out.begin(), out.end(), 0.0f) != outputSamples ||
                                    std::count(out.begin(), out.end(), 0.5f) != int32_t(out.size()) - outputSamples) {
                                    ADD_FAILURE() << build.name << ", sharing " << int(sharing) << ", " << channels
                                                  << " channels of " << n << ": bit " << bit << " of sample " << i
                                                  << " in channel " << c << " answered " << zeros;
                                    return;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// The zeroing pass at the sleep threshold, in each build: one sample at
// every position of one to three channels (odd lengths, the vector body and
// the tail, the last sample too) answers false at the threshold and above,
// for infinities and NaN; below it (just below, denormals, zeros of either
// sign) true. Samples below 2^-31 throughout are proven quiet together;
// quiet samples whose bits together reach the threshold may answer false,
// which leaves the block to the exact test. Every output is zeroed either
// way, and nothing past the outputs is written.
TEST(OutputClamp, TheZeroingPassProvesInputsBelowTheSleepThreshold) {
    constexpr float kThreshold = 1e-8f;
    const float below = std::nextafter(kThreshold, 0.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float value;
        bool quiet;
    } kCases[] = {{kThreshold, false}, {-kThreshold, false}, {below, true}, {-below, true}, {1.0f, false},
                  {inf, false},        {-inf, false},        {nan, false},  {-nan, false},  {1e-40f, true},
                  {-1e-40f, true},     {0.0f, true},         {-0.0f, true}, {4e-10f, true}, {1e-30f, true}};
    for (const ZeroScanBuild& build : kZeroScanBuilds) {
        if (GetCpuLevel() < build.level) continue;
        for (const int32_t n : {1, 3, 7, 15, 16, 17, 31, 33, 63, 65, 127, 129}) {
            for (const int32_t channels : {1, 2, 3}) {
                ZeroScanBlock block(n, channels);
                for (const auto& k : kCases) {
                    for (int32_t at = 0; at < channels * n; ++at) {
                        SCOPED_TRACE(testing::Message() << build.name << ", length " << n << ", " << channels
                                                        << " channels, " << k.value << " at " << at);
                        block.Input(at) = k.value;
                        EXPECT_EQ(block.Scan(build, kThreshold), k.quiet);
                        ASSERT_TRUE(block.OutputsZeroedAlone());
                        block.Input(at) = 0.0f;
                    }
                }
                // A tail below 2^-31 in every sample, of either sign and
                // down into the denormals.
                for (int32_t at = 0; at < channels * n; ++at) {
                    const float tail = 4.6e-10f * float(at % 7 + 1) / 8.0f * ((at % 3 == 0) ? -1.0f : 1.0f);
                    block.Input(at) = at % 5 == 4 ? tail * 1e-30f : tail;
                }
                EXPECT_TRUE(block.Scan(build, kThreshold)) << build.name << ", " << n;
                // Quiet alone, but 1e-10 and 5e-9 read past the threshold
                // where their bits meet in one running union (the samples
                // short of a vector share one): not proven.
                if (n < 4 && channels * n >= 2) {
                    for (int32_t at = 0; at < channels * n; ++at) block.Input(at) = 1e-10f;
                    block.Input(channels * n - 1) = 5e-9f;
                    EXPECT_FALSE(block.Scan(build, kThreshold)) << build.name << ", " << n;
                }
            }
        }
    }
}
