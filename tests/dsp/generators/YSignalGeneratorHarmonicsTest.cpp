/*
 * Tests the generator's harmonic side: building a table from magnitudes and phases, analysing a
 * table back into them, and computing or randomizing whole spectra. Changes go to StagedHarmonics,
 * and Edit commits them and rebuilds the table; ComputeHarmonics and Randomize are checked
 * directly on the staged set. Spectra depend on the generator's Seed, while Randomize draws from
 * the shared random state. Tests therefore fix the one or the other before they compare results
 * bit by bit.
 */
#include "core/variant/YRandom.h"
#include "tests/dsp/generators/GeneratorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace gentest;

namespace {

constexpr int32_t kN = kGeneratorTableSize;
constexpr double kTwoPi = 2 * std::numbers::pi;

// A generator in the Harmonics mode with the given levels and phases in use.
void SetHarmonics(YSignalGenerator& g, std::vector<std::pair<float, float>> levels, bool normalize) {
    Edit(g, [&](YSignalGenerator& s) {
        s.Mode = 1;
        s.Normalize = normalize;
        // Count is the number of harmonics in use, so levels left in the arrays beyond the list
        // play no part.
        s.Count = static_cast<int32_t>(levels.size());
        for (size_t h = 0; h < levels.size(); ++h) {
            s.StagedHarmonics.Magnitudes[h] = levels[h].first;
            s.StagedHarmonics.Phases[h] = levels[h].second;
        }
    });
}

TEST(YSignalGeneratorHarmonics, MagnitudesAreSquareRootsOfSineAmplitudes) {
    const struct {
        const char* name;
        std::vector<std::pair<float, float>> levels;
        std::function<double(int32_t)> expected;
    } cases[] = {
        {"one harmonic of magnitude 1", {{1.0f, 0.0f}}, [](int32_t n) { return std::sin(kTwoPi * n / kN); }},
        {"magnitude 0.5 gives amplitude 0.25",
         {{0.5f, 0.0f}},
         [](int32_t n) { return 0.25 * std::sin(kTwoPi * n / kN); }},
        {"phase 0.25 starts at the peak", {{1.0f, 0.25f}}, [](int32_t n) { return std::cos(kTwoPi * n / kN); }},
        {"a sum above 1 is scaled to a peak of 1",
         {{1.0f, 0.0f}, {1.0f, 0.0f}},
         [](int32_t n) {
             // The expected peak is searched at the table's own sample points. The true maximum
             // between two samples could be slightly higher and would give another scale. The
             // scaling happens even though Normalize is off.
             const auto sum = [](int32_t k) { return std::sin(kTwoPi * k / kN) + std::sin(2 * kTwoPi * k / kN); };
             double peak = 0;
             for (int32_t k = 0; k < kN; ++k) peak = std::max(peak, std::fabs(sum(k)));
             return sum(n) / peak;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        YSignalGenerator g;
        SetHarmonics(g, c.levels, false);
        for (int32_t n = 0; n < kN; n += 7) ASSERT_NEAR(g.TableAt(n), c.expected(n), 2e-5) << "sample " << n;
    }
}

TEST(YSignalGeneratorHarmonics, TableToHarmonicsOfTheSineFindsTheFundamental) {
    YSignalGenerator g;
    g.ConvertToHarmonics();
    EXPECT_EQ(g.Mode, 1);
    EXPECT_EQ(g.Count, 256);
    EXPECT_NEAR(g.ActiveHarmonics.Magnitudes[0], 1.0f, 1e-6);
    EXPECT_NEAR(g.ActiveHarmonics.Phases[0], 0.0f, 1e-6);
    // Magnitudes are square roots, which enlarge small rounding errors: 0.01 here stands for an
    // amplitude of just 0.0001.
    for (int32_t h = 1; h < kGeneratorHarmonics; ++h) ASSERT_LT(g.ActiveHarmonics.Magnitudes[h], 0.01f) << h;
    // The rebuilt table is the sine again.
    EXPECT_TRUE(TablesNear(g.GetTable(), Shape(5), 1e-4));
    // Converting again does nothing in this mode.
    g.StagedHarmonics.Magnitudes[3] = 0.5f;
    g.ConvertToHarmonics();
    EXPECT_EQ(g.StagedHarmonics.Magnitudes[3], 0.5f);
}

TEST(YSignalGeneratorHarmonics, OneSeedOneSpectrum) {
    YSignalGenerator a, b;
    for (YSignalGenerator* g : {&a, &b}) {
        g->Seed = 12345;
        g->StagedHarmonics.Fullness = 1;
        g->ComputeHarmonics(g->StagedHarmonics);
    }
    // 1024 bytes are the 256 floats of one array, compared bit by bit.
    EXPECT_EQ(0, std::memcmp(a.StagedHarmonics.Magnitudes, b.StagedHarmonics.Magnitudes, 1024));
    EXPECT_EQ(0, std::memcmp(a.StagedHarmonics.Phases, b.StagedHarmonics.Phases, 1024));
    b.Seed = 12346;
    b.ComputeHarmonics(b.StagedHarmonics);
    EXPECT_NE(0, std::memcmp(a.StagedHarmonics.Phases, b.StagedHarmonics.Phases, 1024));
    float peak = 0;
    for (float m : a.StagedHarmonics.Magnitudes) {
        ASSERT_GE(m, 0.0f);
        peak = std::max(peak, m);
    }
    // The strongest harmonic is exactly 1, as it is divided by itself.
    EXPECT_EQ(peak, 1.0f);  // normalized
}

TEST(YSignalGeneratorHarmonics, NeutralSettingsGiveEveryHarmonicARandomLevel) {
    YSignalGenerator g;
    YGeneratorHarmonics& h = g.StagedHarmonics;
    h.Harmonicity = 0;
    h.Slope = 0;
    h.Fullness = 1;
    g.ComputeHarmonics(h);
    int32_t nonZero = 0;
    // Counting starts at the second harmonic. The limit of 250 out of 255 leaves room for a few
    // that come out as 0.
    for (int32_t i = 1; i < kGeneratorHarmonics; ++i) nonZero += h.Magnitudes[i] > 0 ? 1 : 0;
    EXPECT_GT(nonZero, 250);
    // A compression of 0.00001 or less is no compression at all.
    YGeneratorHarmonics compressed = h;
    compressed.PostProcess.Compress = 0.00001;
    YGeneratorHarmonics plain = h;
    // Both copies are computed anew with the same seed, so the compression setting is the one
    // difference between them.
    g.ComputeHarmonics(plain);
    g.ComputeHarmonics(compressed);
    EXPECT_EQ(0, std::memcmp(plain.Magnitudes, compressed.Magnitudes, 1024));
}

TEST(YSignalGeneratorHarmonics, AnAnalysedSampleAloneIsOnlyNormalizedAndPostProcessed) {
    YSignalGenerator g;
    g.SampleAvailable = true;
    // The strongest input level is 0.5, so normalizing doubles each one and gives 1 / (i + 1).
    for (int32_t i = 0; i < kGeneratorHarmonics; ++i) g.SampleMagnitudes[i] = 0.5f / (i + 1);
    g.StagedHarmonics.SampleRatio = 1;
    g.ComputeHarmonics(g.StagedHarmonics);
    for (int32_t i = 0; i < kGeneratorHarmonics; ++i) {
        ASSERT_FLOAT_EQ(g.StagedHarmonics.Magnitudes[i], 1.0f / (i + 1)) << i;
    }
}

TEST(YSignalGeneratorHarmonics, RandomizerDrawsFromTheSharedState) {
    YSignalGenerator g;
    SetRandomState(0x123456789ABCull);
    g.Randomize(1.0);
    const YGeneratorHarmonics first = g.StagedHarmonics;
    const int64_t seed = g.Seed;
    const YGeneratorPostProcess& p = first.PostProcess;
    EXPECT_TRUE(p.Sharpen == -1.0 || (p.Sharpen >= -1 && p.Sharpen <= 1));
    for (double v : {p.Noise, p.Clean, p.Compress, p.Harmonize, first.SampleRatio}) EXPECT_TRUE(v >= 0 && v <= 1);
    SetRandomState(0x123456789ABCull);
    // This call starts from the result of the first one, not from the same values. That it still
    // gives the same spectrum and seed shows that a walk of 1 does not depend on what was there
    // before.
    g.Randomize(1.0);
    EXPECT_EQ(0, std::memcmp(&first, &g.StagedHarmonics, sizeof first));
    EXPECT_EQ(g.Seed, seed);

    // A walk of 0 keeps values in range and uses ten draws.
    YGeneratorHarmonics before = g.StagedHarmonics;
    // The draws are made even if the walk changes nothing, so the number of draws does not depend
    // on the amount. The expected state is advanced on a local copy, which leaves the shared one
    // alone.
    const uint64_t state = GetRandomState();
    g.Randomize(0);
    EXPECT_EQ(0, std::memcmp(&before, &g.StagedHarmonics, sizeof before));
    uint64_t expected = state;
    for (int i = 0; i < 10; ++i) expected = AdvanceRandomState(expected);
    EXPECT_EQ(GetRandomState(), expected);
    // A walk of 0.5 moves Fullness 0.9 at most to 1 and at least to 0.4.
    for (int i = 0; i < 50; ++i) {
        // Set again for each round, since the steps would otherwise add up. From 0.9 the lowest
        // result is 0.9 - 0.5 = 0.4, with a little room for rounding, and the highest would be 1.4
        // without the limit of 1.
        g.StagedHarmonics.Fullness = 0.9;
        g.Randomize(0.5);
        ASSERT_GE(g.StagedHarmonics.Fullness, 0.4 - 1e-12);
        ASSERT_LE(g.StagedHarmonics.Fullness, 1.0);
    }
}

}  // namespace
