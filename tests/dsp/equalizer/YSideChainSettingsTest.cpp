// The side-chain settings: their keys, the limits on loaded values, the
// filter design at a rate and the per-channel signal path.
#include "dsp/equalizer/YSideChainSettings.h"

#include "dsp/filters/YBiquadDesign.h"
#include "tests/dsp/equalizer/StoreWalk.h"
#include "tests/simd/SimdTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace lh::dsp;
using xmltest::Attr;
using xmltest::H;
using xmltest::ParseInto;
using xmltest::S;

// Store and Load both call the settings' own Store method; the context made by the helper decides
// whether values go into the node or come out of it.
void Store(YSideChainSettings& s, YXmlNode& node, bool range = true) {
    eqtest::StoreInto(node, [&](YStoreContext& c) { s.Store(c, range); });
}

void Load(YSideChainSettings& s, const std::string& xml, bool range = true) {
    eqtest::LoadFrom(xml, [&](YStoreContext& c) { s.Store(c, range); });
}

std::vector<float> Sine(double hz, double rate, int32_t n, double amplitude = 1.0) {
    std::vector<float> x(n);
    // The phase is computed from the index in double, so long signals gather no rounding drift;
    // only the finished sample is cut to float.
    for (int32_t i = 0; i < n; ++i) x[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    return x;
}

// n must be above 0, since the mean divides by it. Summing in double keeps tens of thousands of
// squares accurate.
double Rms(const float* x, int32_t n) {
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / n);
}

// The steady gain in dB of the path at a frequency: one second of sine,
// measured over its second half.
double GainDb(YSideChainSettings& s, double hz, double rate) {
    const int32_t n = int32_t(rate);
    std::vector<float> x = Sine(hz, rate, n), y(n);
    YSideChainChannelState state;
    s.PrepareChannelState(state);
    s.ProcessChannel(state, x.data(), y.data(), n, true);
    // Leaving out the first half keeps the filters' start-up from a cleared history out of the
    // figure.
    return 20 * std::log10(Rms(y.data() + n / 2, n / 2) / Rms(x.data() + n / 2, n / 2));
}

TEST(SideChainSettings, DefaultsStoreNothing) {
    // A value equal to its default is not written, and the equaliser subtree stays out while its
    // switch is off, so the node remains empty.
    YSideChainSettings s;
    s.Init(nullptr);
    YXmlNode node(S("Dynamics"));
    Store(s, node);
    EXPECT_EQ(node.GetAttributeCount(), 0);
    EXPECT_EQ(node.GetChildCount(), 0);
}

TEST(SideChainSettings, KeysRoundTripAndNearDefaultsAreNotWritten) {
    YSideChainSettings s;
    s.Init(nullptr);
    s.EnabledSideChain = 1;
    // 5e-11 away from the default of 20 still counts as the default and is not written, while
    // 20.001 below is written and must come back exactly.
    s.SideChainMinF = 20.00000000005;
    s.SideChainMaxF = 12000;
    s.SideChainGain = 2;
    s.ThreePhaseFiltering = 1;
    YXmlNode node(S("Dynamics"));
    Store(s, node);
    EXPECT_EQ(Attr(node, "SideChainMinF"), "<none>");
    s.SideChainMinF = 20.001;
    YXmlNode again(S("Dynamics"));
    Store(s, again);
    YSideChainSettings copy;
    // Keys that were not written keep what Init gives, which the last check on the prefilter
    // switch relies on.
    copy.Init(nullptr);
    YStoreContext load{0, &again};
    copy.Store(load, true);
    EXPECT_EQ(copy.SideChainMinF, 20.001);
    EXPECT_EQ(copy.SideChainMaxF, 12000);
    EXPECT_EQ(copy.SideChainGain, 2);
    EXPECT_EQ(copy.EnabledSideChain, 1);
    EXPECT_EQ(copy.ThreePhaseFiltering, 1);
    EXPECT_EQ(copy.DynamicsPsychoAcousticPrefiltering, 0);
}

TEST(SideChainSettings, WithoutTheRangeFlagTheRangeKeysStayOut) {
    YSideChainSettings s;
    s.Init(nullptr);
    s.SideChainMaxF = 5000;
    YXmlNode node(S("Dynamics"));
    Store(s, node, false);
    EXPECT_EQ(node.GetAttributeCount(), 0);
    // On loading, the flag guards just the range keys: 100 is ignored and 5000 stays, but the
    // enable switch next to it is read.
    Load(s, R"(<Dynamics SideChainMaxF="100" EnabledSideChain="1"/>)", false);
    EXPECT_EQ(s.SideChainMaxF, 5000);
    EXPECT_EQ(s.EnabledSideChain, 1);
}

TEST(SideChainSettings, LoadedValuesAreLimitedBeforeTheyDesignFilters) {
    YSideChainSettings s;
    s.Init(nullptr);
    YXmlNode node(S("Dynamics"));
    ParseInto(node, R"(<Dynamics EnabledSideChain="1" SideChainMinF="-500" SideChainMaxF="1e300")"
                    R"( SideChainResonance="0"/>)");
    // Infinity and NaN are put in as doubles rather than as text. They fall back to the defaults,
    // unlike finite values out of range, which go to the nearest limit.
    node.SetAttribute(H("SideChainMaxQ"), YVariant::FromDouble(INFINITY));
    node.SetAttribute(H("SideChainGain"), YVariant::FromDouble(NAN));
    YStoreContext load{0, &node};
    s.Store(load, true);
    EXPECT_EQ(s.SideChainMinF, kMinSideChainFrequency);
    EXPECT_EQ(s.SideChainMaxF, kMaxSideChainFrequency);
    EXPECT_EQ(s.SideChainResonance, kMinSideChainQ);
    EXPECT_EQ(s.SideChainMaxQ, YSideChainSettings::kDefaultMaxQ);
    EXPECT_EQ(s.SideChainGain, 1.0);
    s.SetSampleRate(44100);
    EXPECT_TRUE(s.IsHighPassActive());
    EXPECT_FALSE(s.IsLowPassActive());
    std::vector<float> x = Sine(50, 44100, 4096), y(4096);
    YSideChainChannelState state;
    s.ProcessChannel(state, x.data(), y.data(), 4096, true);
    for (float v : y) ASSERT_TRUE(std::isfinite(v));
}

TEST(SideChainSettings, EqSubtreeFollowsItsSwitch) {
    YSideChainSettings s;
    s.Init(nullptr);
    // A mark that shows whether the equaliser was touched: it survives a load without the switch
    // and becomes 0 once the switch is on.
    s.SideChainEq.bandList[0].gain = 5;
    Load(s, "<Dynamics/>");
    EXPECT_EQ(s.SideChainEq.bandList[0].gain, 5);  // not read
    // The switch is on but the document has no SideChainEq element. The equaliser is then reset,
    // with its bands off and no areas, instead of keeping earlier values.
    Load(s, R"(<Dynamics SideChainEqEnabled="1"/>)");
    for (int32_t j = 0; j < 6; ++j) EXPECT_EQ(s.SideChainEq.bandList[j].enabled, 0) << j;
    EXPECT_EQ(s.SideChainEq.bandList[0].gain, 0);
    EXPECT_EQ(s.SideChainEq.areas.areas.GetCount(), 0);
    EXPECT_EQ(s.SideChainEq.areas.MaximizeRows, 0);
    YXmlNode node(S("Dynamics"));
    Store(s, node);
    EXPECT_NE(node.FindSubItem(S("SideChainEq")), nullptr);
}

TEST(SideChainSettings, RangeCornersNearTheDefaultsOrAboveTheRateAreOff) {
    // Half a hertz away from 20 or 20000 still counts as the default and turns that corner off. So
    // does a corner above half the rate: 19000 at 32000, or 30000 at 48000. In the last row the
    // low-pass is still designed although its corner lies below the high-pass one.
    struct Case {
        double minF, maxF, rate;
        bool highPass, lowPass;
    } cases[] = {{20, 20000.5, 44100, false, false},
                 {19.5, 19000, 32000, false, false},
                 {100, 5000, 44100, true, true},
                 {30000, 15000, 48000, false, true}};
    for (const Case& c : cases) {
        YSideChainSettings s;
        s.EnabledSideChain = 1;
        s.SideChainMinF = c.minF;
        s.SideChainMaxF = c.maxF;
        s.SetSampleRate(c.rate);
        EXPECT_EQ(s.IsHighPassActive(), c.highPass) << c.minF;
        EXPECT_EQ(s.IsLowPassActive(), c.lowPass) << c.maxF;
        s.EnabledSideChain = 0;
        s.UpdateFilters(c.rate);
        EXPECT_FALSE(s.IsHighPassActive() || s.IsLowPassActive());
    }
}

TEST(SideChainPath, IdlePathCopiesAndZeroGainSilences) {
    YSideChainSettings s;
    s.Init(nullptr);
    s.SetSampleRate(44100);
    // The output starts at 7, so a path that returns without writing fails the comparison.
    std::vector<float> x = Sine(440, 44100, 300), y(300, 7.0f);
    YSideChainChannelState state;
    s.ProcessChannel(state, x.data(), y.data(), 300, true);
    EXPECT_EQ(y, x);
    // With a gain of 0 IsActive reports false, yet ProcessChannel still has to write zeros:
    // inactive does not mean that the output equals the input.
    s.SideChainGain = 0;
    EXPECT_FALSE(s.IsActive());
    s.ProcessChannel(state, x.data(), y.data(), 300, true);
    for (float v : y) ASSERT_EQ(v, 0.0f);
}

TEST(SideChainPath, PrefilterShelfAboveHalfTheRatePassesThrough) {
    YSideChainSettings s;
    s.SetSampleRate(44100);
    EXPECT_EQ(s.GetPrefilter(3).type, kHighShelf);
    EXPECT_NE(s.GetPrefilter(3).coefficients[1], 0.0);
    // Half of 12000 is 6000 Hz, below this shelf's frequency. The coefficients 1, 0, 0, 0, 0 make
    // the output equal the input, so the section keeps its place in the cascade without changing
    // the signal.
    s.SetSampleRate(12000);
    const double passThrough[5] = {1, 0, 0, 0, 0};
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(s.GetPrefilter(3).coefficients[k], passThrough[k]);
    EXPECT_NE(s.GetPrefilter(2).coefficients[1], 0.0);  // 1371 Hz is still designed
}

// The prefilter and the K-weighting run on lane records kept between
// blocks; at every processor level they must give the bits of the plain
// cascade calls over the same sections and per-section histories, across
// odd blocks, a redesign at a new rate, a cleared state and a NaN.
TEST(SideChainPath, PrefiltersGiveThePlainCascadesBitsAtEveryLevel) {
    struct Case {
        bool prefilter, weighting;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}})
        simdtest::ForEachLevel([&](const simdtest::Level&) {
            SCOPED_TRACE(testing::Message() << "prefilter " << c.prefilter << ", weighting " << c.weighting);
            YSideChainSettings s;
            s.DynamicsPsychoAcousticPrefiltering = c.prefilter ? 1 : 0;
            s.DynamicsPsychoAcousticPrefilteringITU1770 = c.weighting ? 1 : 0;
            s.SetSampleRate(48000);
            YSideChainChannelState state;
            s.PrepareChannelState(state);
            BiquadState pre[kPrefilterSections] = {}, weight[kWeightingSections] = {};
            std::mt19937 rng(3);
            std::uniform_real_distribution<float> d(-1.0f, 1.0f);
            int step = 0;
            // Lengths run on both sides of 32 and down to 1, with histories carried from block to
            // block. The NaN comes in at step 10, a block of 64, so the blocks of 32 and 5 after
            // it compare what is left in the histories.
            for (int32_t n : {7, 32, 1, 33, 128, 9, 257, 3, 31, 600, 64, 32, 5}) {
                SCOPED_TRACE(testing::Message() << "block " << step << " of " << n);
                if (step == 4) s.SetSampleRate(22050);  // redesigned with the histories kept
                if (step == 7) {
                    s.ClearChannelState(state);
                    for (BiquadState& st : pre) st = BiquadState{};
                    for (BiquadState& st : weight) st = BiquadState{};
                }
                std::vector<float> x(n), y(n), expected(n);
                for (float& v : x) v = d(rng);
                if (step == 10) x[3] = std::numeric_limits<float>::quiet_NaN();
                ++step;
                std::vector<YBiquad> preSections, weightSections;
                for (int32_t k = 0; k < kPrefilterSections; ++k) preSections.push_back(s.GetPrefilter(k));
                for (int32_t k = 0; k < kWeightingSections; ++k) weightSections.push_back(s.GetWeighting(k));
                const float* current = x.data();
                // The prefilter comes first and the weighting then runs in place on its output;
                // with the prefilter off, current still points at the input.
                if (c.prefilter) {
                    BiquadCascadeFloat(preSections.data(), pre, kPrefilterSections, current, expected.data(), n, true);
                    current = expected.data();
                }
                if (c.weighting)
                    BiquadCascadeFloat(weightSections.data(), weight, kWeightingSections, current, expected.data(), n,
                                       true);
                s.ProcessChannel(state, x.data(), y.data(), n, true);
                // Bytes are compared because a NaN is not equal to itself and == would take -0 for
                // 0.
                ASSERT_EQ(std::memcmp(y.data(), expected.data(), sizeof(float) * n), 0);
            }
        });
}

TEST(SideChainPath, KWeightingResponseAt48k) {
    YSideChainSettings s;
    // No other stage is on, so the gain measured over the whole path is the weighting's own.
    s.DynamicsPsychoAcousticPrefilteringITU1770 = 1;
    s.SetSampleRate(48000);
    const double hz[3] = {100, 1000, 10000};
    const double db[3] = {-1.13, 0.70, 4.04};
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(GainDb(s, hz[i], 48000), db[i], 0.01) << hz[i];
}

TEST(SideChainPath, ThreePhaseStageFollowsTheEnvelope) {
    YSideChainSettings s;
    s.ThreePhaseFiltering = 1;
    s.SetSampleRate(44100);
    const int32_t n = 44100;
    // The envelope scales with the amplitude of 0.5, so the expected middle is 0.5 * 0.9003 =
    // 0.450 and the ripple has to stay under 0.05.
    std::vector<float> x = Sine(1000, 44100, n, 0.5), y(n);
    YSideChainChannelState state;
    s.ProcessChannel(state, x.data(), y.data(), n, true);
    float lo = 1e9f, hi = 0;
    for (int32_t i = n / 2; i < n; ++i) {
        lo = std::min(lo, y[i]);
        hi = std::max(hi, y[i]);
    }
    // Four phases 45 degrees apart: the mean of |cos| (2/pi) with a small ripple.
    EXPECT_NEAR(0.5 * (lo + hi), 0.5 * 0.9003, 0.02);
    EXPECT_LT(hi - lo, 0.1 * 0.5);
    // Not allowed by the caller: the stage is skipped.
    s.ProcessChannel(state, x.data(), y.data(), n, false);
    EXPECT_EQ(y, x);
}

struct TwoBands : ::testing::Test {
    YSideChainSettings s;
    void SetUp() override {
        s.Init(nullptr);
        s.SideChainEqEnabled = 1;
        YSideChainEq& eq = s.SideChainEq;
        for (int32_t j = 0; j < 6; ++j) eq.bandList[j].enabled = 0;
        eq.bandList[1].enabled = 1;
        eq.bandList[1].gain = 12;
        eq.bandList[4].enabled = 1;
        eq.bandList[4].gain = -9;
        eq.CopyBandsToApplied();
        s.SetSampleRate(44100);
    }
    // A new state per call keeps one run's filter history out of the next. The settings are
    // shared, so changed bands and pending designs carry over between runs.
    std::vector<float> Run(const std::vector<float>& x) {
        YSideChainChannelState state;
        s.PrepareChannelState(state);
        std::vector<float> y(x.size());
        s.ProcessChannel(state, x.data(), y.data(), int32_t(x.size()), true);
        return y;
    }
};

TEST_F(TwoBands, ParallelModesGiveTheMeanOrTheSumOfTheBands) {
    std::vector<float> x = Sine(300, 44100, 5000);
    for (int32_t i = 0; i < 5000; ++i) x[i] += float(0.3 * std::sin(0.9 * i));
    YSideChainEq& eq = s.SideChainEq;
    std::vector<float> single[2];
    for (int32_t b = 0; b < 2; ++b) {
        eq.bandList[1].enabled = b == 0;
        eq.bandList[4].enabled = b == 1;
        // The band fields are written directly, so the mark is what makes the next block design
        // from the new values.
        eq.MarkDesignPending();
        single[b] = Run(x);
    }
    eq.bandList[1].enabled = eq.bandList[4].enabled = 1;
    eq.parallel = 1;
    for (int32_t mode : {1, 2}) {
        eq.combinationMode = mode;
        eq.MarkDesignPending();
        std::vector<float> y = Run(x);
        ASSERT_EQ(eq.sectionCount, 2);
        for (int32_t i = 0; i < 5000; ++i) {
            const float sum = single[0][i] + single[1][i];
            // With band outputs of 0.4 and 0.2, mode 2 gives 0.6 and mode 1 gives 0.3. The
            // separate runs can be added because the filters are linear and start from a cleared
            // history.
            ASSERT_NEAR(y[i], mode == 2 ? sum : 0.5f * sum, 1e-5f) << "mode " << mode << " sample " << i;
        }
    }
}

TEST_F(TwoBands, ItemChangesRedesignAtTheNextBlock) {
    std::vector<float> x = Sine(143.94, 44100, 20000);
    const std::vector<float> boosted = Run(x);
    // No design is marked by hand here: moving the item has to bring the redesign about by itself.
    s.SideChainEq.bandItems.sets[1]->Gain.SetNormalized(0.5);  // 0 dB applied
    const std::vector<float> flat = Run(x);
    // 12 dB is a factor of 3.98. The cut of band 4 is in both runs and cancels in the ratio, so
    // 3.5 can only be passed if the boost of band 1 has gone.
    EXPECT_GT(Rms(boosted.data() + 10000, 10000), 3.5 * Rms(flat.data() + 10000, 10000));
}

// Every stage on, at the rates and block lengths a host may use: no
// allocation once set up, nothing non-finite or denormal out, and a burst
// of NaN input costs only its own block.
TEST(SideChainPath, SteadyProcessingIsRealTimeSafe) {
    for (double rate : {22050.0, 44100.0, 96000.0, 384000.0}) {
        YSideChainSettings s;
        s.Init(nullptr);
        s.EnabledSideChain = 1;
        s.SideChainMinF = 60;
        s.SideChainMaxF = 9000;
        s.DynamicsPsychoAcousticPrefiltering = 1;
        s.DynamicsPsychoAcousticPrefilteringITU1770 = 1;
        s.ThreePhaseFiltering = 1;
        s.SideChainEqEnabled = 1;
        s.SideChainEq.parallel = 1;
        s.SideChainEq.combinationMode = 1;
        s.SideChainGain = 0.5;
        for (int32_t j = 0; j < 6; ++j) {
            s.SideChainEq.bandList[j].enabled = 1;
            s.SideChainEq.bandList[j].gain = 6;
        }
        s.SideChainEq.bandList[2].type = kLowPass;
        s.SideChainEq.bandList[2].order = kMaxEqBandOrder;
        s.SetSampleRate(rate);
        YSideChainChannelState state;
        s.PrepareChannelState(state);
        std::vector<float> x(8192), y(8192), bad(64, std::nanf(""));
        // Every third sample is shrunk to 1e-30. That is still a normal float, but multiplied by
        // small coefficients it can drop below about 1.2e-38, where denormals begin.
        for (int32_t i = 0; i < 8192; ++i) x[i] = float(std::sin(0.01 * i) * (i % 3 == 0 ? 1e-30 : 1.0));
        s.ProcessChannel(state, x.data(), y.data(), 16, true);  // the first block designs the equaliser
        lh::test::AllocationCounter counter;
        for (int32_t n : {1, 7, 64, 1000, 1025, 4096, 8192}) {
            s.ProcessChannel(state, x.data(), y.data(), n, true);
            for (int32_t i = 0; i < n; ++i)
                ASSERT_TRUE(std::isfinite(y[i]) && std::fpclassify(y[i]) != FP_SUBNORMAL) << rate << " " << n;
        }
        s.ProcessChannel(state, bad.data(), y.data(), 64, true);
        // The output of the NaN block is not checked. This block of good input must be finite from
        // its first sample, so no history may hold on to the NaN.
        s.ProcessChannel(state, x.data(), y.data(), 512, true);
        for (int32_t i = 0; i < 512; ++i) ASSERT_TRUE(std::isfinite(y[i])) << rate;
        EXPECT_EQ(counter.Count(), 0) << rate;
    }
}

// The magnitude of one designed section at `hz`.
double SectionGain(const YBiquad& b, double hz, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
    const double* c = b.coefficients;
    // Horner form of b0 + b1 z + b2 z^2 over 1 - a1 z - a2 z^2, with the coefficients ordered b0,
    // a1, b1, a2, b2.
    return std::abs((c[0] + z1 * (c[2] + z1 * c[4])) / (1.0 - z1 * (c[1] + z1 * c[3])));
}

// Every band at the most sections it can design (a cut of the highest order,
// a peak with every harmonic one semitone apart at full depth), run in
// short blocks that redesign on the audio thread: nothing allocates and the
// tones come out at the gain of every section the bands design, none cut off.
TEST(SideChainPath, EveryBandAtItsMostSectionsRunsWholeWithoutAllocating) {
    constexpr double kRate = 44100;
    YSideChainSettings s;
    s.Init(nullptr);
    s.SideChainEqEnabled = 1;
    YSideChainEq& eq = s.SideChainEq;
    // All near the tones, so that every section shapes what they hear.
    const double peaks[3] = {100, 150, 200};
    const double passes[2] = {180, 260};
    for (int32_t j = 0; j < 6; ++j) {
        YEqBand& band = eq.bandList[j];
        band.enabled = 1;
        band.type = j == 0 ? kLowPass : j < 4 ? kPeak : kBandPass;
        band.frequency = std::log10(j == 0 ? 1000.0 : j < 4 ? peaks[j - 1] : passes[j - 4]);
        band.gain = j == 2 ? -3 : 3;
        band.order = 0;  // raised once blocks run
        band.harmonics = 0;
        // A decay of 1 keeps the harmonics at the band's full gain, and an interval of 1 puts them
        // a semitone apart.
        band.harmonicDecay = 1.0;
        band.harmonicInterval = 1.0;
    }
    eq.CopyBandsToApplied();
    s.SetSampleRate(kRate);
    YSideChainChannelState state;
    s.PrepareChannelState(state);

    // Each band's sections as the design rules make them.
    std::vector<YBiquad> expected;
    for (int32_t j = 0; j < 6; ++j) {
        const YEqBand& band = eq.bandList[j];
        double f = std::pow(10.0, band.frequency);
        const double q = YSideChainEq::BandQ(band.width);
        // One bound serves peaks and cuts, which counts on kMaxEqHarmonics being equal to
        // kMaxEqBandOrder. A cut repeats the same section, while a peak moves up per copy, so 100
        // Hz goes on to 105.9 and 112.2 Hz.
        for (int32_t k = 0; k <= kMaxEqBandOrder; ++k) {
            expected.emplace_back().Design(band.type, band.gain, f, kRate, q);
            if (band.type == kPeak) f *= std::exp2(1.0 / 12.0);
        }
    }
    const double tones[2] = {220.0, 300.0};
    for (int32_t t = 0; t < 2; ++t) {
        double want = 1.0;
        // Sections in series multiply their magnitudes, so one that the path dropped would show up
        // as a different product.
        for (const YBiquad& b : expected) want *= SectionGain(b, tones[t], kRate);
        const std::vector<float> x = Sine(tones[t], kRate, 44100);
        std::vector<float> y(x.size());
        s.ProcessChannel(state, x.data(), y.data(), 16, true);  // the first block designs
        s.ClearChannelState(state);
        lh::test::AllocationCounter counter;
        int32_t done = 0;
        for (int32_t k = 0; done < int32_t(x.size()); ++k) {
            // Blocks cycle through 1, 7 and 32 samples and the minimum shortens the last one: 1102
            // cycles of 40 make 44080, then come 1, 7 and 12.
            const int32_t n = std::min(int32_t(x.size()) - done, k % 3 == 0 ? 1 : k % 3 == 1 ? 7 : 32);
            // Raising the limits after the counter has started makes the growth from one section
            // per band to the full number happen while allocations are counted. For the second
            // tone the values are already at their highest.
            if (k == 0)
                for (int32_t j = 0; j < 6; ++j) {
                    eq.bandList[j].order = kMaxEqBandOrder;
                    eq.bandList[j].harmonics = kMaxEqHarmonics;
                }
            // This includes k = 0, so the raised orders are designed in the first block; later
            // marks design the same values again in the middle of the tone.
            if (k % 50 == 0) eq.MarkDesignPending();
            s.ProcessChannel(state, x.data() + done, y.data() + done, n, true);
            done += n;
        }
        EXPECT_EQ(counter.Count(), 0) << tones[t];
        EXPECT_EQ(eq.sectionCount, 6 * (kMaxEqBandOrder + 1)) << tones[t];
        // The half second measured holds 110 whole periods of 220 Hz or 150 of 300 Hz, so no
        // partial period skews the ratio.
        const double got = Rms(y.data() + 22050, 22050) / Rms(x.data() + 22050, 22050);
        EXPECT_NEAR(20 * std::log10(got), 20 * std::log10(want), 0.05) << tones[t];
    }
}

}  // namespace
