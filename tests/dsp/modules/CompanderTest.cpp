#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/modules/YCompander.h"
#include "io/xml/YXmlNode.h"
#include "plugin/product/YModuleCatalogue.h"
#include "tests/dsp/modules/DynamicsSideChain.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/ModuleItems.h"
#include "tests/support/AllocationCounter.h"

using lh::test::ModuleHarness;
using lh::test::SetSteady;

namespace {

constexpr int32_t kFrames = 512;

struct Dynamics {
    ModuleHarness<YCompander> h;
    explicit Dynamics(int32_t channels = 2) : h(new YCompander(YPluginCreateInfo{}), kFrames, channels) {}
    YCompander& M() { return *h.module; }
    // The module's own keys walked into a fresh node, or read back from one.
    void Save(YXmlNode& node) {
        YStoreContext context{YStoreContext::kStoring, &node};
        M().StoreSettings(context);
    }
    void Load(YXmlNode& node) {
        YStoreContext context{0, &node};
        M().StoreSettings(context);
    }
};

double Db(double decibels) { return std::pow(10.0, decibels / 20.0); }

}  // namespace

// Every item in its group and order, with the key states and hosts use.
TEST(Compander, ItemsInTheirGroupsAndOrder) {
    Dynamics d;
    const char* const kKeys[] = {"General",
                                 "gain",
                                 "outputgain",
                                 "subgain",
                                 "depth",
                                 "ShapeMode",
                                 "Maximize",
                                 "Invert",
                                 "LinkChannels",
                                 "Detector",
                                 "Attack",
                                 "Release",
                                 "ReleaseMode",
                                 "Speed",
                                 "PeakHold",
                                 "RMSLength",
                                 "LookAhead",
                                 "SideChain",
                                 "sidechainhighpass",
                                 "sidechainlowpass",
                                 "resonance",
                                 "sidechaingain",
                                 "usesecondarychannel",
                                 "Gate",
                                 "gatethreshold",
                                 "gatesize",
                                 "gateknee",
                                 "gatebottom",
                                 "Processor1",
                                 "threshold1",
                                 "ratio1",
                                 "kneesize1",
                                 "range1",
                                 "Processor2",
                                 "threshold2",
                                 "ratio2",
                                 "kneesize2",
                                 "range2"};
    const int32_t first = d.M().FindChildItem(&d.M().General);
    ASSERT_GE(first, 0);
    ASSERT_EQ(d.M().GetChildItemCount() - first, int32_t(std::size(kKeys)));
    int32_t sections = 0;
    for (int32_t i = 0; i < int32_t(std::size(kKeys)); ++i) {
        const YParameterItem* item = d.M().GetChildItem(first + i);
        EXPECT_EQ(lh::test::IdOf(*item), YString::Literal(kKeys[i])) << i;
        sections += item->GetKind() == YItemKind::Group ? 1 : 0;
    }
    EXPECT_EQ(sections, 6);
    EXPECT_EQ(d.M().GetChildItemCount() - first - sections, 32);
}

TEST(Compander, ItemTextsAtTheirKnownValues) {
    Dynamics d;
    YCompander& m = d.M();
    struct Case {
        YTypedParameterItem* item;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {&m.Processor1.Ratio, 20.0, "Infinity"},
        {&m.Processor1.Ratio, 0.0, "1 : 2.00"},
        {&m.Processor1.Ratio, 4.0, "4.00 : 1"},
        {&m.GateBottom, 0.0, "silence"},
        {&m.GateBottom, 0.01, "-80.0 dB"},
        {&m.Processor1.Range, 96.0, "Off"},
        {&m.LookAhead, 0.0, "Off"},
        {&m.RMSLength, 0.0, "Off"},
        {&m.Minimal, 20.0, "Off"},
        {&m.Maximal, 20000.0, "Off"},
    };
    for (const Case& c : cases) {
        SetSteady(*c.item, c.value);
        EXPECT_TRUE(c.item->GetValueText() == YString::Literal(c.text)) << c.text;
    }
    // The default thresholds, as decibels of their squares.
    struct Level {
        YSqrtLevelParameterItem* item;
        double decibels;
    };
    Dynamics fresh;
    for (const Level& l : {Level{&fresh.M().GateThreshold, -27.96}, Level{&fresh.M().Processor1.Threshold, -12.04},
                           Level{&fresh.M().Processor2.Threshold, -24.08}}) {
        const double v = l.item->Value().Get();
        EXPECT_NEAR(20.0 * std::log10(v * v), l.decibels, 0.005);
    }
}

TEST(Compander, RatiosAsTheTransferCurveTakesThem) {
    EXPECT_EQ(YCompander::MapRatio(20.0), 1.7e308);
    EXPECT_EQ(YCompander::MapRatio(0.0), 0.5);
    EXPECT_DOUBLE_EQ(YCompander::MapRatio(-1.0), 1.0 / 3.0);
    EXPECT_EQ(YCompander::MapRatio(4.0), 4.0);
    EXPECT_EQ(YCompander::MapRatio(1.0), 1.0);
}

// Latency is the look-ahead only while a section works.
TEST(Compander, LookAheadIsLatencyOnlyWhileASectionWorks) {
    Dynamics d;
    YCompander& m = d.M();
    lh::test::Switch(m.Processor1.On, false);
    SetSteady(m.LookAhead, 0.01);
    m.UpdateFromParameters();
    EXPECT_EQ(m.GetLatency(), 0);
    lh::test::Switch(m.Processor1.On, true);
    m.UpdateFromParameters();
    EXPECT_EQ(m.GetLatency(), 480);
    EXPECT_EQ(m.GetTailLength(), 0);
}

// The temporary gain goes in before the detector and comes out after it,
// divided by the first processor's ratio when it raised the level.
TEST(Compander, TempGainIsReversedOnTheOutput) {
    struct Case {
        double input, temp, ratio, output, appliedDb;
    };
    const Case cases[] = {
        {6.0, 6.0, 4.0, 0.0, 12.0 - 1.5},
        {0.0, -6.0, 4.0, 0.0, 0.0},
        {0.0, 6.0, 0.5, 3.0, 3.0},
    };
    for (const Case& c : cases) {
        Dynamics d;
        YCompander& m = d.M();
        SetSteady(m.InputGain, c.input);
        SetSteady(m.TempGain, c.temp);
        SetSteady(m.Processor1.Ratio, c.ratio);
        SetSteady(m.OutputGain, c.output);
        m.UpdateFromParameters();
        EXPECT_NEAR(m.Processor().GetAppliedFactor(), Db(c.appliedDb), 1e-9) << c.temp;
    }
}

TEST(Compander, SideChainFilterResonanceFromItsItem) {
    Dynamics d;
    YCompander& m = d.M();
    lh::test::Switch(m.SideChain, true);
    for (const auto& [r, q] : {std::pair{0.5, 1.35}, std::pair{1.0, 10.1}, std::pair{0.0, 0.1}}) {
        SetSteady(m.Resonance, r);
        m.UpdateFromParameters();
        EXPECT_NEAR(m.Processor().GetSideChain().SideChainResonance, q, 1e-12);
    }
}

// With every section off the module passes the signal, and its detector
// goes on hearing what a working one hears: through the side chain's
// filters and equaliser, from the secondary input where that is chosen,
// the filters running on through an update made while passing. Its level
// stands where that of a module working all along stands, so a section
// switched on takes up the gain from there.
TEST(Compander, PassingDetectorHearsWhatAWorkingOneHears) {
    struct Case {
        const char* name;
        void (*setUp)(YCompander&);
    };
    const Case cases[] = {
        {"side-chain high-pass",
         [](YCompander& m) {
             lh::test::Switch(m.SideChain, true);
             SetSteady(m.Minimal, 1000.0);
         }},
        {"side-chain low-pass",
         [](YCompander& m) {
             lh::test::Switch(m.SideChain, true);
             SetSteady(m.Maximal, 100.0);
         }},
        {"side-chain equaliser", [](YCompander& m) { lh::test::ShelveSideChain(m, 12.0); }},
        {"secondary input", [](YCompander& m) { lh::test::Switch(m.UseSecondaryChannel, true); }},
        // Listening to the side chain: a working module plays it (without
        // the three-phase stage, which its detector then goes without too);
        // one passing goes on passing the signal.
        {"side chain played",
         [](YCompander& m) {
             lh::test::Switch(m.SideChain, true);
             SetSteady(m.Minimal, 1000.0);
             m.Processor().GetSideChain().ThreePhaseFiltering = 1;
             m.Processor().SideChainPlay = true;
         }},
    };
    constexpr int32_t kBlocks = 30, kUpdateAt = 12;
    for (const Case& c : cases) {
        Dynamics passing, working;
        for (Dynamics* d : {&passing, &working}) {
            c.setUp(d->M());
            SetSteady(d->M().Attack, 0.001);
        }
        lh::test::Switch(passing.M().Processor1.On, false);
        for (int32_t block = 0; block < kBlocks; ++block) {
            for (Dynamics* d : {&passing, &working}) {
                // Moved on both while the one passes: an update there.
                if (block == kUpdateAt) SetSteady(d->M().Release, 0.2);
                for (int32_t ch = 0; ch < 2; ++ch) {
                    for (int32_t i = 0; i < kFrames; ++i) {
                        const double t = double(block * kFrames + i) / 48000.0;
                        d->h.In(0, ch)[size_t(i)] = float(0.25 * std::sin(2 * std::numbers::pi * 220.0 * t + ch));
                        d->h.In(1, ch)[size_t(i)] = float(0.6 * std::sin(2 * std::numbers::pi * 3000.0 * t + ch));
                    }
                }
                d->h.Process(kFrames);
            }
        }
        const double heard = working.M().GetStates()[0].detector.level;
        EXPECT_NEAR(passing.M().GetStates()[0].detector.level, heard, 1e-6 * heard) << c.name;
        EXPECT_EQ(passing.h.out[0], passing.h.in[0]) << c.name << ": passed at gain 1";
    }
}

// With every section off the curve is the line and the processor idles;
// with processor 1 at ratio 20 a loud sine comes out at about the
// threshold.
TEST(Compander, SectionsShapeTheCurveAndTheOutput) {
    Dynamics off;
    lh::test::Switch(off.M().Processor1.On, false);
    off.M().UpdateFromParameters();
    for (double x : {0.0, 0.3, 1.0}) {
        EXPECT_NEAR(off.M().CustomShape().ValueAt(x), x, 1e-9) << x;
    }

    Dynamics d;
    YCompander& m = d.M();
    SetSteady(m.Processor1.Ratio, 20.0);
    SetSteady(m.Processor1.Knee, 0.0);
    SetSteady(m.Attack, 0.0001);
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < kFrames; ++i) {
            d.h.In(0, c)[size_t(i)] = float(0.9 * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0));
        }
    }
    for (int block = 0; block < 40; ++block) {
        d.h.Process(kFrames);
    }
    float peak = 0.0f;
    for (int32_t i = 0; i < kFrames; ++i) {
        peak = std::max(peak, std::fabs(d.h.out[0][size_t(i)]));
    }
    EXPECT_LT(peak, 0.5);
    EXPECT_GT(peak, 0.1);
    EXPECT_TRUE(lh::test::AllNormal(d.h.out[0], kFrames));
    // The drawn curve mirrors the computed one, square roots of levels.
    EXPECT_NEAR(m.CustomShape().ValueAt(1.0), 0.5, 0.05);
}

// The update pass runs on the audio thread: moving a detector item, a
// section, the gate or Maximize rebuilds the transfer curve there, in
// storage the module keeps, and the curve is the one a fresh module with the
// same items builds.
TEST(Compander, UpdatesRebuildTheCurveWithoutAllocating) {
    using Move = void (*)(YCompander&);
    struct Case {
        const char* label;
        Move move;
    };
    const Case cases[] = {
        {"release", [](YCompander& m) { SetSteady(m.Release, 0.7); }},
        {"second section", [](YCompander& m) { lh::test::Switch(m.Processor2.On, true); }},
        {"gate", [](YCompander& m) { lh::test::Switch(m.Gate, true); }},
        {"maximize", [](YCompander& m) { SetSteady(m.Maximize, 0.5); }},
        {"sections off",
         [](YCompander& m) {
             lh::test::Switch(m.Processor1.On, false);
             lh::test::Switch(m.Processor2.On, false);
             lh::test::Switch(m.Gate, false);
         }},
        {"first section again", [](YCompander& m) { lh::test::Switch(m.Processor1.On, true); }},
    };
    Dynamics d;
    SetSteady(d.M().Processor1.Ratio, 8.0);
    d.M().UpdateFromParameters();
    for (size_t i = 0; i < std::size(cases); ++i) {
        cases[i].move(d.M());
        lh::test::AllocationCounter counter;
        d.M().UpdateFromParameters();
        EXPECT_EQ(counter.Count(), 0) << cases[i].label;

        Dynamics fresh;
        SetSteady(fresh.M().Processor1.Ratio, 8.0);
        for (size_t j = 0; j <= i; ++j) cases[j].move(fresh.M());
        fresh.M().UpdateFromParameters();
        const YEnvelope& got = d.M().CustomShape();
        const YEnvelope& want = fresh.M().CustomShape();
        ASSERT_EQ(got.GetPointCount(), want.GetPointCount()) << cases[i].label;
        for (int32_t k = 0; k < got.GetPointCount(); ++k) {
            EXPECT_EQ(got.Point(k).x, want.Point(k).x) << cases[i].label << " point " << k;
            EXPECT_EQ(got.Point(k).y, want.Point(k).y) << cases[i].label << " point " << k;
        }
    }
}

TEST(Compander, DetectorStatesFollowTheChannelCount) {
    Dynamics d(2);
    EXPECT_EQ(d.M().GetStateCount(), 2);
    d.M().SetChannelModeSetting(YAudioPlugin::kModeSurround);
    d.h.host.SetChannelCounts(6, 6);
    d.h.host.ApplyConfiguration(false);
    EXPECT_EQ(d.M().GetProcessedChannelCount(), 6);
    EXPECT_EQ(d.M().GetStateCount(), 6);
}

// ---------------------------------------------------------------------------
// Stored settings

TEST(Compander, FreshModuleStoresItsDefaultsByTheirRules) {
    Dynamics d;
    YXmlNode node("Module"_ys);
    d.Save(node);
    EXPECT_FALSE(node.HasAttribute("AttackMode"_yh));
    ASSERT_TRUE(node.HasAttribute("ReleaseMode"_yh));
    YString release;
    node.GetAttribute().ToString(release);
    EXPECT_EQ(release, "Fast"_ys);
    ASSERT_TRUE(node.HasAttribute("TrueHold"_yh));
    EXPECT_TRUE(node.GetAttribute().ToBool());
    EXPECT_FALSE(node.HasAttribute("Expander1"_yh));
    EXPECT_NE(node.FindSubItem("CustomShapes"_ys), nullptr);
    EXPECT_NE(node.FindSubItem("graph"_ys), nullptr);
    EXPECT_NE(node.FindSubItem("Zoom"_ys), nullptr);
}

TEST(Compander, ModesLoadByNameWithTheirDefaultsAndFallback) {
    struct Case {
        const char* release;  // null: absent
        int32_t mode;
    };
    for (const Case& c : {Case{nullptr, 1}, Case{"Opto", 3}, Case{"slowest", 0}, Case{"Custom", 6}}) {
        Dynamics d;
        YXmlNode node("Module"_ys);
        if (c.release != nullptr) {
            node.SetAttribute("ReleaseMode"_yh, YVariant::FromString(YString::Literal(c.release)));
        }
        d.Load(node);
        EXPECT_EQ(d.M().ReleaseMode, c.mode) << (c.release != nullptr ? c.release : "absent");
        EXPECT_EQ(d.M().AttackMode, 3);
        EXPECT_FALSE(d.M().TrueHold);
    }
}

// A custom attack shape comes with a custom attack mode only.
TEST(Compander, CustomShapesLoadOnlyWithACustomMode) {
    Dynamics source;
    source.M().AttackMode = 6;
    YEnvelope& shape = source.M().Processor().GetAttackCurve();
    shape.FreePoints();
    shape.AddPoint(YEnvelopePoint(0.0, 0.25, 0.0));
    shape.AddPoint(YEnvelopePoint(0.5, 0.5, 0.0));
    shape.AddPoint(YEnvelopePoint(1.0, 0.75, 0.0));
    YXmlNode node("Module"_ys);
    source.Save(node);

    Dynamics custom;
    custom.Load(node);
    EXPECT_EQ(custom.M().AttackMode, 6);
    EXPECT_EQ(custom.M().Processor().GetAttackCurve().GetPointCount(), 3);

    node.SetAttribute("AttackMode"_yh, YVariant::FromString("Fast"_ys));
    Dynamics fast;
    const int32_t before = fast.M().Processor().GetAttackCurve().GetPointCount();
    fast.Load(node);
    EXPECT_EQ(fast.M().AttackMode, 3);
    EXPECT_EQ(fast.M().Processor().GetAttackCurve().GetPointCount(), before);
}

TEST(Compander, SettingsSurviveARoundTrip) {
    Dynamics a;
    YCompander& m = a.M();
    m.Expander2 = true;
    m.EnabledCustomShape = true;
    m.DoNotLimitAbove0dB = true;
    m.TrueHold = false;
    m.AttackMode = 0;
    m.ReleaseMode = 5;
    m.ZoomMaxY = 0.5;
    m.CustomShape().FreePoints();
    m.CustomShape().AddPoint(YEnvelopePoint(0.0, 0.0, 0.0));
    m.CustomShape().AddPoint(YEnvelopePoint(0.4, 0.2, 0.0));
    m.CustomShape().AddPoint(YEnvelopePoint(1.0, 0.6, 0.0));
    YXmlNode node("Module"_ys);
    a.Save(node);
    Dynamics b;
    b.Load(node);
    YCompander& n = b.M();
    EXPECT_EQ(n.Expander1, false);
    EXPECT_EQ(n.Expander2, true);
    EXPECT_EQ(n.EnabledCustomShape, true);
    EXPECT_EQ(n.DoNotLimitAbove0dB, true);
    EXPECT_EQ(n.TrueHold, false);
    EXPECT_EQ(n.AttackMode, 0);
    EXPECT_EQ(n.ReleaseMode, 5);
    EXPECT_EQ(n.ZoomMaxY, 0.5);
    ASSERT_EQ(n.CustomShape().GetPointCount(), 3);
    EXPECT_EQ(n.CustomShape().Point(1).x, 0.4);
    EXPECT_EQ(n.CustomShape().Point(1).y, 0.2);
}

// A drawn curve from outside is cleaned: points clamped into 0 .. 1,
// sorted, at most the cap kept; a single point becomes the line.
TEST(Compander, LoadedCurveIsCleaned) {
    struct Case {
        std::vector<std::pair<double, double>> points;
        int32_t count;
    };
    std::vector<std::pair<double, double>> many;
    for (int32_t i = 0; i < 1000; ++i) {
        many.emplace_back(double(999 - i) / 999.0, 0.25 + 0.5 * (i % 2));
    }
    const Case cases[] = {
        // One point is no curve: the line from silence to full level.
        {{{0.5, 0.5}}, -1},
        {{{0.9, 2.0}, {-3.0, 0.1}, {0.5, -1.0}}, 3},
        {many, YCompander::kMaxCurvePoints},
    };
    for (const Case& c : cases) {
        Dynamics source;
        YEnvelope& e = source.M().CustomShape();
        e.FreePoints();
        for (const auto& [x, y] : c.points) {
            e.AddPoint(YEnvelopePoint(x, y, 0.0));
        }
        YXmlNode node("Module"_ys);
        source.Save(node);
        Dynamics d;
        d.Load(node);
        const YEnvelope& loaded = d.M().CustomShape();
        if (c.count < 0) {
            EXPECT_NEAR(loaded.ValueAt(0.3), 0.3, 1e-9);
            continue;
        }
        ASSERT_EQ(loaded.GetPointCount(), c.count);
        for (int32_t i = 0; i < loaded.GetPointCount(); ++i) {
            const YEnvelopePoint& p = loaded.Point(i);
            ASSERT_TRUE(p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0) << i;
            ASSERT_TRUE(i == 0 || loaded.Point(i - 1).x <= p.x) << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Six bands

TEST(CompanderMB, TempGainFactorFollowsTheBandsInUse) {
    ModuleHarness<YCompanderMB> h(new YCompanderMB(YPluginCreateInfo{}), kFrames);
    YCompanderMB& module = *h.module;
    ASSERT_EQ(module.GetMaxBands(), 6);
    module.SetBandCount(2);
    ASSERT_EQ(module.GetBandCount(), 2);
    struct Case {
        double tempDb;
        double ratio0, ratio1;
        bool firstOn, secondOn;
        double factor;
    };
    const Case cases[] = {
        {-3.0, 4.0, 4.0, true, true, 1.0},
        {0.0, 2.0, 4.0, true, true, 1.0 / 3.0},
        {0.0, 0.5, 1.0, true, true, 1.0},
        {6.0, 2.0, 4.0, true, false, 0.5},
        // No band in use compresses: the output undoes all of it.
        {6.0, 2.0, 4.0, false, false, 1.0},
    };
    for (const Case& c : cases) {
        SetSteady(module.Band(0).Processor1.Ratio, c.ratio0);
        SetSteady(module.Band(1).Processor1.Ratio, c.ratio1);
        lh::test::Switch(module.Band(0).Processor1.On, c.firstOn);
        lh::test::Switch(module.Band(1).Processor1.On, c.secondOn);
        // A band past the count in use counts for nothing.
        SetSteady(module.Band(2).Processor1.Ratio, 20.0);
        EXPECT_NEAR(module.ComputeTempGainFactor(c.tempDb), c.factor, 1e-12) << &c - cases;
    }
}

namespace {

// A six-band dynamics module on the Parallel split, where every band in use
// hears the whole input: a quiet sine with the temporary gain stays far
// below a threshold at full level, so each band passes it as it comes and
// the output shows what the multiband stages make of it.
struct QuietBands {
    static constexpr int32_t kBlock = 256;
    ModuleHarness<YCompanderMB> h{new YCompanderMB(YPluginCreateInfo{}), kBlock};
    YCompanderMB& M() { return *h.module; }
    QuietBands() {
        M().SetCrossoverType(kCrossoverParallel);
        for (int32_t b = 0; b < M().GetMaxBands(); ++b) {
            SetSteady(M().Band(b).Processor1.Threshold, 1.0);
            // A band not in use would pull the mean far up.
            SetSteady(M().Band(b).Processor1.Ratio, 20.0);
        }
    }
    // A block of the sine; the largest distance of the output from gain
    // times the input, from sample `from` on.
    double Run(int32_t block, double gain, int32_t from = 0) {
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < kBlock; ++i) {
                h.In(0, c)[size_t(i)] = float(0.02 * std::sin(0.05 * double(block * kBlock + i) + c));
            }
        }
        h.Process(kBlock);
        double worst = 0.0;
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = from; i < kBlock; ++i) {
                worst = std::max(worst, std::fabs(h.out[size_t(c)][size_t(i)] - gain * h.In(0, c)[size_t(i)]));
            }
        }
        return worst;
    }
    void Save(YXmlNode& element) {
        YStoreContext store{YStoreContext::kStoring | YStoreContext::kHashKeys, &element};
        M().Store(store);
    }
    void Load(YXmlNode& element) {
        YStoreContext load{YStoreContext::kHashKeys, &element};
        M().Store(load);
    }
};

}  // namespace

// The temporary gain raises the input before the split and the output
// undoes it, divided by the mean ratio of the bands in use whose first
// processor is on; moved while the blocks run, the output takes the new
// reversal.
TEST(CompanderMB, TempGainIsReversedOnTheOutputByTheBandsRatios) {
    struct Case {
        const char* what;
        int32_t bands;
        double tempDb;
        bool on;
        double ratio0, ratio1;
        double gain;  // of the whole path, the bands' sum included
    };
    const Case cases[] = {
        {"processor 1 off", 1, 12.0, false, 4.0, 4.0, 1.0},
        {"ratio 4", 1, 12.0, true, 4.0, 4.0, Db(12.0 - 3.0)},
        {"ratios 2 and 4", 2, 12.0, true, 2.0, 4.0, 2.0 * Db(12.0 - 4.0)},
        {"ratios 0.5 and 1", 2, 12.0, true, 0.5, 1.0, 2.0},
        {"a cut", 1, -6.0, true, 4.0, 4.0, 1.0},
    };
    for (const Case& c : cases) {
        QuietBands q;
        q.M().SetBandCount(c.bands);
        q.Run(0, 1.0);
        q.M().SetTempGain(c.tempDb);
        for (int32_t b = 0; b < c.bands; ++b) {
            SetSteady(q.M().Band(b).Processor1.Ratio, b == 0 ? c.ratio0 : c.ratio1);
            lh::test::Switch(q.M().Band(b).Processor1.On, c.on);
        }
        // The output glides to the new reversal: a second in, long past its
        // glide.
        const int32_t settled = 48000 / QuietBands::kBlock;
        for (int32_t block = 1; block < settled; ++block) {
            q.Run(block, c.gain);
        }
        EXPECT_LT(q.Run(settled, c.gain), 1e-5 * c.gain) << c.what;
    }
    // Set before a set-up, the first block after it starts on the reversal.
    QuietBands q;
    q.M().SetBandCount(1);
    q.M().SetTempGain(12.0);
    SetSteady(q.M().Band(0).Processor1.Ratio, 4.0);
    q.M().Reinitialize();
    EXPECT_LT(q.Run(0, Db(12.0 - 3.0)), 1e-5) << "after a set-up";
}

// "TempGain" is a parameter of the module, stored only away from 0 dB; a
// state without it (as every state saved before the module had it) loads
// as 0 dB, and the output is the input.
TEST(CompanderMB, TempGainIsStoredAwayFromItsDefault) {
    QuietBands q;
    EXPECT_GE(q.M().TempGain.GetParameterIndex(), 0);
    YXmlNode plain("Plugin"_ys);
    q.Save(plain);
    EXPECT_FALSE(plain.HasAttribute("TempGain"_yh));
    q.M().SetTempGain(6.0);
    YXmlNode raised("Plugin"_ys);
    q.Save(raised);
    EXPECT_EQ(raised.GetAttributeText("TempGain"_yh, ""_ys).ToDouble(), 6.0);

    QuietBands back;
    back.M().SetBandCount(1);
    back.M().SetTempGain(9.0);
    back.Load(raised);
    EXPECT_DOUBLE_EQ(back.M().GetTempGainDecibels(), 6.0);
    back.Load(plain);
    EXPECT_DOUBLE_EQ(back.M().GetTempGainDecibels(), 0.0);
    back.M().SetBandCount(1);
    SetSteady(back.M().Band(0).Processor1.Ratio, 4.0);
    back.M().Reinitialize();
    for (int32_t block = 0; block < 4; ++block) {
        back.Run(block, 1.0);
    }
    EXPECT_LT(back.Run(4, 1.0), 1e-6);
}

// "Dynamics" and "DynamicsEx" make the same module; only the second has
// MultiParameters and modulators of its own.
TEST(Compander, OwnModulationOnlyInTheExForm) {
    const YModuleCatalogue catalogue(YModuleCatalogue::Flavour::kStandard);
    struct Case {
        const char* name;
        int32_t multiParameters, modulators;
    };
    for (const Case& c : {Case{"Dynamics", 0, 0}, Case{"DynamicsEx", 64, 4}}) {
        const YModuleType* type = catalogue.Find(YString::Literal(c.name));
        ASSERT_NE(type, nullptr);
        ModuleHarness<YAudioPlugin> h(type->creator(YPluginCreateInfo{}), 64);
        EXPECT_TRUE(h.module->GetNameAt(0) == "YCompander"_ys) << c.name;
        EXPECT_EQ(h.module->GetMultiParameterCount(), c.multiParameters) << c.name;
        EXPECT_EQ(h.module->GetModulatorCount(), c.modulators) << c.name;
    }
}
