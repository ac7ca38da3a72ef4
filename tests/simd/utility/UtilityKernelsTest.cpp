/*
 * Checks an integer ramp, a cubic table read, a spectral tilt, exp and log, and a byte scrambler
 * against per-element formulas in double, worked values or their own round trip. The float kernels
 * run inside ForEachLevel, so the same expectations are put to the kernels at one CPU level after
 * another. Where a Guarded buffer takes the output, its canaries are checked after the values,
 * which catches a tail that writes too far. The scrambler carries state from call to call through
 * its key, so those tests pass the key along, and one test forces the level itself and has to undo
 * that at its end.
 */
#include <cmath>
#include <limits>
#include <numeric>

#include "tests/simd/SimdTestSupport.h"
#include "tests/support/AllocationCounter.h"

using namespace simdtest;

namespace {

// The return value is the next value of the ramp, so a caller can go on from it. The used count is
// the index of the value at which the ramp stopped, or the full count if it did not stop. From 0
// by 1 with limit 3, the value 3 is still written because only its successor 4 passes the limit:
// four values are written, used is 3 and 4 is returned.
TEST(VecRampInt64, StopsAfterTheFirstValueWhoseSuccessorPassesTheLimit) {
    int64_t values[10];
    int32_t used = -1;
    EXPECT_EQ(VecRampInt64(values, 10, 0, 1, 3, &used), 4);
    EXPECT_EQ(used, 3);
    EXPECT_EQ(std::vector<int64_t>(values, values + 4), (std::vector<int64_t>{0, 1, 2, 3}));
    // With a count of 0 the start comes back unchanged, even though 7 is already past the limit of
    // 3.
    EXPECT_EQ(VecRampInt64(values, 0, 7, 1, 3, &used), 7);
    EXPECT_EQ(used, 0);
    // A falling ramp stays under an upper limit: 10, 8, 6, 4, 2 are produced, used equals the
    // count and the next value is 0.
    EXPECT_EQ(VecRampInt64(values, 5, 10, -2, 100, &used), 0);
    EXPECT_EQ(used, 5);
    // Near the top of the range the ramp wraps instead of overflowing.
    EXPECT_EQ(VecRampInt64(values, 3, INT64_MAX - 1, 1, INT64_MAX, &used), INT64_MIN + 1);
    // The values are INT64_MAX - 1, INT64_MAX and, after the wrap, INT64_MIN. The wrapped
    // successor is not above the limit, so the ramp runs its full count.
    EXPECT_EQ(used, 3);
}

// Plain Catmull-Rom in double.
double CatmullRom(const float* p, double t) {
    // The pointer must have one readable entry before it and two after it. At t = 0 the polynomial
    // gives b and at t = 1 it gives c, so neighbouring segments join.
    const double a = p[-1], b = p[0], c = p[1], d = p[2];
    return b + 0.5 * t * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a)));
}

TEST(VecReadTableCubic, InterpolatesAndZeroesPastTheLimit) {
    ForEachLevel([](const Level&) {
        // One entry in front and two behind the 64 let the four-point window stay in bounds at
        // both ends: position 0 reads table[-1], and position 63 reads up to table[65], the last
        // element of storage.
        std::vector<float> storage(1 + 64 + 2);
        for (size_t i = 0; i < storage.size(); ++i) storage[i] = std::sin(0.3 * i) + 0.1f * (i % 3);
        const float* table = storage.data() + 1;
        struct Case {
            double start, step;
            int count;
        };
        // The cases mix runs that stay inside the table with runs that cross its end. From 0 by 1,
        // entries 0 to 63 are read and the last 6 of 70 outputs are zero. From 63.5 by 1, the
        // first successor is 64.5, already past 64, so even the first output is zero.
        for (const Case& c : {Case{0, 1, 70}, Case{3, 1, 20}, Case{0.5, 0.5, 100}, Case{1.25, 0.37, 200},
                              Case{2, 1.9, 40}, Case{0, 0.01, 3000}, Case{63.5, 1, 4}}) {
            Guarded<float> out(c.count);
            VecReadTableCubic(out.data(), c.count, table, 64, c.start, c.step);
            // A position is read while the one after it stays within the table.
            const int64_t step = int64_t(c.step * 0x1p32), limit = int64_t(64 * 0x1p32);
            // Positions are fixed point with 32 fraction bits: the high half is the table index
            // and the low half, scaled by 2^-32, is t. A step of 0.5 is 0x80000000. Adding
            // integers keeps the reference free of the rounding that a running double sum would
            // gather.
            int64_t pos = int64_t(c.start * 0x1p32);
            bool reading = true;
            for (int i = 0; i < c.count; ++i, pos += step) {
                if (pos + step > limit) reading = false;
                const double expected =
                    reading ? CatmullRom(table + (pos >> 32), double(uint32_t(pos)) * 0x1p-32) : 0.0;
                ASSERT_NEAR(out[i], expected, 2e-6) << c.start << " " << c.step << " i " << i;
            }
            ASSERT_TRUE(out.CanariesIntact());
        }
    });
}

// With whole steps t is 0, so the cubic reduces to the entry itself and exact equality is fair.
// Position 3 is still read because its successor 4 equals the limit; from position 4 on the output
// is zero. The two 9s at the end are only there for the window at position 3.
TEST(VecReadTableCubic, WholeStepsGiveTheEntries) {
    ForEachLevel([](const Level&) {
        const float storage[7] = {9, 1, 2, 3, 4, 9, 9};
        float out[8];
        VecReadTableCubic(out, 8, storage + 1, 4, 0.0, 1.0);
        EXPECT_EQ(std::vector<float>(out, out + 8), (std::vector<float>{1, 2, 3, 4, 0, 0, 0, 0}));
    });
}

TEST(VecSpectralTilt, RaisesEachOctaveAboveTwentyHertz) {
    ForEachLevel([](const Level&) {
        // 40960 Hz over 1024 bins: bin i lies at 20 i Hz.
        std::vector<float> bins(1024, 1.0f);
        // Source and destination are the same buffer here, and the slope is 6 dB per octave above
        // 20 Hz. Bins 0 and 1 lie at 0 and 20 Hz and stay exactly 1, bin 2 is one octave up and
        // gains 6 dB, bin 4 gains 12 dB.
        VecSpectralTilt(bins.data(), bins.data(), 1024, 6.0, 40960.0);
        const auto db = [&](int i) { return 20 * std::log10(bins[i]); };
        EXPECT_EQ(bins[0], 1.0f);
        EXPECT_EQ(bins[1], 1.0f);
        EXPECT_NEAR(db(2), 6.0, 1e-4);
        EXPECT_NEAR(db(4), 12.0, 1e-4);
        EXPECT_NEAR(db(1000), 6.0 * std::log2(1000.0), 1e-3);
        // A slope of 0 dB must return the input bit for bit equal in value, not merely close to
        // it.
        std::vector<float> same(5, 2.0f), out(5);
        VecSpectralTilt(out.data(), same.data(), 5, 0.0, 44100.0);
        EXPECT_EQ(out, same);
    });
}

// Chunk edges and tails: every element, in place or not, agrees with the
// per-element formula; elements at or below 20 Hz keep their exact value.
TEST(VecSpectralTilt, MatchesPerElementFormulaAcrossChunks) {
    ForEachLevel([](const Level&) {
        for (int n : {1, 7, 1000, 1024, 1030, 2100}) {
            for (bool inPlace : {false, true}) {
                const auto input = Noise<float>(n, 11 + n);
                // For the in-place run the output starts as a copy of the input, so the untouched
                // input remains available for the expected values.
                Guarded<float> out(inPlace ? input : std::vector<float>(n, 0.0f));
                VecSpectralTilt(out.data(), inPlace ? out.data() : input.data(), n, -4.5, 96000.0);
                for (int i = 0; i < n; ++i) {
                    // Bin i lies at i * 96000 / (2n) Hz, and dividing by 20 Hz gives the 40n. The
                    // floor of 1 makes the gain exactly 1 at and below 20 Hz.
                    const double ratio = std::max(double(i) * 96000.0 / (40.0 * n), 1.0);
                    // The exponent turns dB per octave into a power of the frequency ratio: -4.5 /
                    // 6.02 is about -0.747, so a ratio of 2 gives a factor of about 0.596, which
                    // is -4.5 dB.
                    const double want = input[i] * std::pow(ratio, -4.5 / (20 * std::log10(2.0)));
                    // Comparing with 1.0 exactly works because std::max returns the constant
                    // itself. At these lengths only bin 0 takes this branch; even at n = 2100 bin
                    // 1 has a ratio of about 1.14.
                    if (ratio == 1.0)
                        ASSERT_EQ(out[i], input[i]) << n << " bin " << i;
                    else
                        ASSERT_NEAR(out[i], want, 2e-6 * std::abs(input[i]) + 1e-12) << n << " bin " << i;
                }
                ASSERT_TRUE(out.CanariesIntact());
            }
        }
    });
}

// Exponential and logarithm against the library in double, at every build,
// over counts that leave each possible tail, in place and not; the tail
// elements must meet the same accuracy as the full vectors.
TEST(VecExpLog, FollowTheLibraryAtEveryCountAndBuild) {
    struct Case {
        const char* name;
        void (*kernel)(float*, const float*, int32_t);
        double (*exact)(double);
        double lo, hi;
    };
    // The exp range keeps results within normal floats, since e^80 is about 5.5e34 and e^-80 about
    // 1.8e-35. The log range stays above zero, leaving the special values to EdgeValues.
    const Case cases[] = {
        {"exp", [](float* y, const float* x, int32_t n) { VecExp(y, x, n); }, [](double v) { return std::exp(v); },
         -80.0, 80.0},
        {"log", [](float* y, const float* x, int32_t n) { VecLog(y, x, n); }, [](double v) { return std::log(v); },
         1e-15, 1e4},
    };
    ForEachLevel([&](const Level&) {
        for (const Case& c : cases) {
            for (int n : {1, 3, 15, 16, 17, 33, 256, 259}) {
                for (bool inPlace : {false, true}) {
                    const auto input = Noise<float>(n, 5 + n, c.lo, c.hi);
                    Guarded<float> out(inPlace ? input : std::vector<float>(n, 0.0f));
                    c.kernel(out.data(), inPlace ? out.data() : input.data(), n);
                    for (int i = 0; i < n; ++i) {
                        const double want = c.exact(input[i]);
                        // The relative part covers large results; the absolute part is needed
                        // where the result nears zero, as ln x does around x = 1.
                        ASSERT_NEAR(out[i], want, 4e-7 * std::abs(want) + 1e-7) << c.name << " n " << n << " at " << i;
                    }
                    ASSERT_TRUE(out.CanariesIntact());
                }
            }
        }
    });
}

// The edges the dynamics code meets: ln 0 is -inf, ln of a negative is NaN,
// exp far below the float range is 0 and far above it is +inf.
TEST(VecExpLog, EdgeValues) {
    ForEachLevel([](const Level&) {
        const float inf = std::numeric_limits<float>::infinity();
        const float logIn[] = {0.0f, -1.0f, 1.0f, inf};
        float logOut[4];
        VecLog(logOut, logIn, 4);
        EXPECT_EQ(logOut[0], -inf);
        // NaN compares unequal to itself, so it needs isnan where the other edges use equality.
        EXPECT_TRUE(std::isnan(logOut[1]));
        EXPECT_EQ(logOut[2], 0.0f);
        EXPECT_EQ(logOut[3], inf);
        // e^200 is about 7e86, above the largest float, and e^-200 is about 1e-87, below the
        // smallest denormal, so both finite extremes must land on the same results as the
        // infinities.
        const float expIn[] = {-200.0f, 0.0f, 200.0f, -inf, inf};
        float expOut[5];
        VecExp(expOut, expIn, 5);
        EXPECT_EQ(expOut[0], 0.0f);
        EXPECT_EQ(expOut[1], 1.0f);
        EXPECT_EQ(expOut[2], inf);
        EXPECT_EQ(expOut[3], 0.0f);
        EXPECT_EQ(expOut[4], inf);
    });
}

// The i >> 3 term stops the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256 is
// 32.
std::vector<uint8_t> Bytes(int n) {
    std::vector<uint8_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = uint8_t(i * 37 + (i >> 3));
    return v;
}

// Cycles through the chunk lengths and trims the last one to what is left, so 10 bytes with {7, 8,
// 9} go as 7 and 3. The key is carried from call to call and left at its final value for the
// caller. The list must not be empty and its lengths must be positive, or the loop would not
// advance; empty data makes no call at all.
void ScrambleInChunks(std::vector<uint8_t>& data, const std::vector<int>& chunks, uint8_t& key) {
    const int n = int(data.size());
    size_t c = 0;
    for (int at = 0; at < n;) {
        const int len = std::min(chunks[c++ % chunks.size()], n - at);
        ScrambleBytes(data.data() + at, len, &key);
        at += len;
    }
}

// Unscrambling with the same starting key restores the input, however the
// data is cut into chunks on either side; every build gives the same bytes.
TEST(ScrambleBytes, RoundTripWithAnyChunking) {
    const std::vector<std::vector<int>> chunkings{{1}, {3}, {4095, 1, 4096}, {7, 8, 9}, {10000}, {16, 1, 31}};
    for (int n : {0, 1, 7, 8, 9, 100, 10000}) {
        const auto input = Bytes(n);
        // Declared outside ForEachLevel so that it gathers one result per level, to be compared
        // once the levels are done.
        std::vector<std::vector<uint8_t>> scrambledPerBuild;
        ForEachLevel([&](const Level&) {
            for (const auto& writeChunks : chunkings) {
                for (const auto& readChunks : chunkings) {
                    auto data = input;
                    uint8_t key = kScrambleStartKey;
                    ScrambleInChunks(data, writeChunks, key);
                    // Identity is tested by address, which works only because both loops bind
                    // their elements by reference.
                    if (&writeChunks == &chunkings[0] && &readChunks == &chunkings[0])
                        scrambledPerBuild.push_back(data);
                    // Empty data cannot change, so the check that scrambling alters something
                    // starts at 8 bytes.
                    if (n >= 8) {
                        ASSERT_NE(data, input);
                    }
                    uint8_t back = kScrambleStartKey;
                    ScrambleInChunks(data, readChunks, back);
                    ASSERT_EQ(data, input) << "n " << n;
                    // The key advances with the number of bytes and not with their content, so
                    // both passes end on the same value.
                    ASSERT_EQ(back, key) << "both sides end on the same key";
                }
            }
        });
        for (const auto& s : scrambledPerBuild) EXPECT_EQ(s, scrambledPerBuild[0]);
    }
}

// A byte is XORed with the current key and only then does the key step, by adding kScrambleAddend
// modulo 256 and XORing kScrambleMask. So 0x00 under key 0x10 becomes 0x10, and the second byte
// sees the stepped key. A zero or negative length leaves the key alone.
TEST(ScrambleBytes, KeyStepAndEmptyCalls) {
    uint8_t data[2] = {0x00, 0xFF};
    uint8_t key = 0x10;
    ScrambleBytes(data, 0, &key);
    EXPECT_EQ(key, 0x10);
    ScrambleBytes(data, -3, &key);
    EXPECT_EQ(key, 0x10);
    ScrambleBytes(data, 2, &key);
    const uint8_t k1 = uint8_t(uint8_t(0x10 + kScrambleAddend) ^ kScrambleMask);
    EXPECT_EQ(data[0], 0x10);
    EXPECT_EQ(data[1], uint8_t(0xFF ^ k1));
    EXPECT_EQ(key, uint8_t(uint8_t(k1 + kScrambleAddend) ^ kScrambleMask));
}

TEST(ScrambleBytes, TheWideBuildServesLevelEightOnly) {
    uint8_t b = 0, key = 0;
    for (int32_t level : {kCpuLevelAvx, kCpuLevelAvx2, kCpuLevelAvx512}) {
        // A level that does not come back as requested is not in force here, so it is skipped
        // instead of being judged by another level's build.
        if (ForceKernelLevelForTesting(level) != level) continue;
        ScrambleBytes(&b, 1, &key);
        // Being above AVX2 is not enough: both the AVX and the AVX-512 level are expected to
        // report build 0.
        EXPECT_EQ(BoundKernelBuildOfSlot(151), level == kCpuLevelAvx2 ? 1 : 0) << level;
    }
    // The loop uses EXPECT and not ASSERT, so a failure still reaches this call and the last
    // forced level does not carry over into later tests.
    ForceKernelLevelForTesting(-1);
}

}  // namespace

namespace {

// The table read lays out its positions on the stack whatever the count.
TEST(VecReadTableCubic, LongRunsAllocateNothingAndMatchShortOnes) {
    ForEachLevel([](const Level&) {
        std::vector<float> storage(4000 + 3);
        for (size_t i = 0; i < storage.size(); ++i) storage[i] = std::cos(0.01 * i);
        const float* table = storage.data() + 1;
        std::vector<float> whole(3500), parts(3500);
        {
            // The vectors are allocated before this scope opens, so the count covers the kernel
            // call alone.
            lh::test::AllocationCounter counter;
            VecReadTableCubic(whole.data(), 3500, table, 4000, 2.5, 1.1);
            EXPECT_EQ(counter.Count(), 0);
        }
        // The same positions read in pieces of at most 1024.
        for (int start = 0; start < 3500; start += 700)
            VecReadTableCubic(parts.data() + start, 700, table, 4000, 2.5 + 1.1 * start, 1.1);
        // The last position is 2.5 + 1.1 * 3499, about 3851, so no output falls in the zeroed
        // part. The comparison has a tolerance because a piece converts its own start, while the
        // whole run arrives there by repeated steps.
        for (int i = 0; i < 3500; ++i) ASSERT_NEAR(whole[i], parts[i], 1e-5) << i;
    });
}

}  // namespace
