#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "dsp/modules/YCompander.h"
#include "dsp/modules/YGainPan.h"
#include "dsp/modules/YProportion.h"
#include "dsp/modules/YWarmth.h"
#include "dsp/modules/YWidener.h"
#include "plugin/product/YModuleCatalogue.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/ModuleItems.h"
#include "tests/support/AllocationCounter.h"

using lh::test::ModuleHarness;

namespace {

struct Kind {
    const char* label;
    YAudioPlugin* (*make)();
    // Sets the module to work, not to pass its input.
    void (*engage)(YAudioPlugin&);
    // Moves a setting that the module fades over to (there, or back), where
    // it has one.
    void (*move)(YAudioPlugin&, bool there) = nullptr;
};

template <class Module>
YAudioPlugin* Make() {
    return new Module(YPluginCreateInfo{});
}

YAudioPlugin* MakeMulti() {
    auto* m = new YProportionMulti(YPluginCreateInfo{});
    m->SetInputCount(3);
    return m;
}

const Kind kKinds[] = {
    {"VolPan", Make<YGainPan>,
     [](YAudioPlugin& m) {
         auto& v = static_cast<YGainPan&>(m);
         lh::test::Set(v.Panorama, -0.4);
         lh::test::Set(v.Widening, 1.5);
     },
     [](YAudioPlugin& m, bool there) { lh::test::Set(static_cast<YGainPan&>(m).PanoramaLaw, there ? 0.0 : 6.0); }},
    {"Ratio", Make<YProportion>, [](YAudioPlugin& m) { lh::test::Set(static_cast<YProportion&>(m).Ratio, 0.8); },
     [](YAudioPlugin& m, bool there) {
         static_cast<YProportion&>(m).Mode.Value().SetIndex(there ? kCrossfadeCut : kCrossfadeConstantPower);
     }},
    {"RatioMulti", MakeMulti, [](YAudioPlugin& m) { lh::test::Set(static_cast<YProportionMulti&>(m).Ratio, 0.3); },
     [](YAudioPlugin& m, bool there) { lh::test::Switch(static_cast<YProportionMulti&>(m).Cyclic, there); }},
    {"StereoSpread", Make<YWidener>,
     [](YAudioPlugin& m) {
         auto& w = static_cast<YWidener&>(m);
         lh::test::Switch(w.CombEnabled, true);
         lh::test::SetSteady(w.CombSecondaryDepth, 0.5);
         lh::test::SetSteady(w.SpectralSaturation, 0.5);
     }},
    {"Dynamics", Make<YCompander>,
     [](YAudioPlugin& m) {
         auto& d = static_cast<YCompander&>(m);
         lh::test::SetSteady(d.Processor1.Ratio, 8.0);
         lh::test::Switch(d.Gate, true);
         lh::test::SetSteady(d.LookAhead, 0.002);
     }},
    {"Saturator", Make<YWarmth>,
     [](YAudioPlugin& m) {
         auto& w = static_cast<YWarmth&>(m);
         lh::test::SetSteady(w.Threshold, 0.3);
         lh::test::Switch(w.CompanderOn, true);
         lh::test::Switch(w.Harmonics, true);
         lh::test::SetSteady(w.H2, 0.4);
     },
     [](YAudioPlugin& m, bool there) { static_cast<YWarmth&>(m).Mode.Value().SetIndex(there ? 4 : 0); }},
    {"DynamicsMB", Make<YCompanderMB>, [](YAudioPlugin&) {}},
    {"SaturatorMB", Make<YWarmthMB>, [](YAudioPlugin&) {}},
    {"RatioMB", Make<YProportionMB>, [](YAudioPlugin&) {}},
};

class Modules : public testing::TestWithParam<Kind> {};

}  // namespace

// At the ends of the rates and block lengths: after one warm-up block the
// module allocates nothing, and its output is finite and not denormal, a
// setting it fades over to moved before the counted blocks of each road.
TEST_P(Modules, BlocksAtTheEndsRunFiniteWithoutAllocating) {
    const Kind& kind = GetParam();
    for (double rate : {22050.0, 384000.0}) {
        for (int32_t frames : {1, 8192}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << frames << " samples");
            ModuleHarness<YAudioPlugin> h(kind.make(), frames, 2, rate);
            kind.engage(*h.module);
            for (int32_t k = 0; k < int32_t(h.in.size()); ++k) {
                h.Noise(k / h.Stride(), k % h.Stride(), uint32_t(7 + k));
            }
            h.Process(frames);
            if (kind.move != nullptr) kind.move(*h.module, true);
            lh::test::AllocationCounter counter;
            for (int block = 0; block < 3; ++block) {
                h.Process(frames);
            }
            EXPECT_EQ(counter.Count(), 0);
            for (int32_t c = 0; c < 2; ++c) {
                ASSERT_TRUE(lh::test::AllNormal(h.out[size_t(c)], frames)) << "channel " << c;
            }
            // The module road likewise, where the module has one.
            auto* module = dynamic_cast<YPassThroughModule*>(h.module);
            if (module == nullptr || module->ProcessModule(nullptr, h.inputs.data(), h.outputs.data(), frames) != 0) {
                continue;
            }
            if (kind.move != nullptr) kind.move(*h.module, false);
            lh::test::AllocationCounter roadCounter;
            for (int block = 0; block < 3; ++block) {
                module->UpdateIfChanged();
                module->ProcessModule(nullptr, h.inputs.data(), h.outputs.data(), frames);
            }
            EXPECT_EQ(roadCounter.Count(), 0) << "module road";
            for (int32_t c = 0; c < 2; ++c) {
                ASSERT_TRUE(lh::test::AllNormal(h.out[size_t(c)], frames)) << "module road, channel " << c;
            }
        }
    }
}

// Every tail is 0 but the stereo spread's and the multiband modules',
// whose default three-band Analog split rings on for 4096 samples.
TEST_P(Modules, TailsAreZeroButTheSpreads) {
    const Kind& kind = GetParam();
    ModuleHarness<YAudioPlugin> h(kind.make(), 64);
    const std::string label = kind.label;
    if (label == "StereoSpread") {
        EXPECT_GE(h.module->GetTailLength(), YWidener::kMinimumTail);
    } else if (label.size() > 2 && label.substr(label.size() - 2) == "MB") {
        EXPECT_EQ(h.module->GetTailLength(), 4096);
    } else {
        EXPECT_EQ(h.module->GetTailLength(), 0);
    }
}

// A constructor or set-up that runs out of memory at any allocation
// passes the failure on and leaves nothing behind (ASan reports leaks).
TEST_P(Modules, ConstructionFailuresLeaveNothingBehind) {
    const Kind& kind = GetParam();
    // The process-wide worker pool starts with the first module that needs
    // it and stays; only the module's own allocations are under test.
    { std::unique_ptr<YAudioPlugin> warmUp(kind.make()); }
    const int64_t failures = lh::test::ForEachAllocationFailure([&](int64_t) {
        try {
            std::unique_ptr<YAudioPlugin> module(kind.make());
        } catch (const std::bad_alloc&) {
        } catch (const YException&) {
        }
    });
    EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Companions, Modules, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return info.param.label; });

// The dynamics module's items moved between blocks as a host moves them,
// each to both ends of its range, at the ends of the rates: every update
// through the host's block road, and the first block after a section or
// the gate switches on, runs in the rooms the set-up made (the longest RMS
// window, hold and look-ahead among them).
TEST(CompanionRealTime, DynamicsParameterMovesAllocateNothing) {
    using Pick = YParameterItem& (*)(YCompander&);
    struct Move {
        const char* name;
        Pick item;
    };
    const Move moves[] = {
        {"Processor1", [](YCompander& d) -> YParameterItem& { return d.Processor1.On; }},
        {"Gate", [](YCompander& d) -> YParameterItem& { return d.Gate; }},
        {"Processor2", [](YCompander& d) -> YParameterItem& { return d.Processor2.On; }},
        {"Attack", [](YCompander& d) -> YParameterItem& { return d.Attack; }},
        {"Release", [](YCompander& d) -> YParameterItem& { return d.Release; }},
        {"ReleaseTime", [](YCompander& d) -> YParameterItem& { return d.ReleaseTime; }},
        {"Speed", [](YCompander& d) -> YParameterItem& { return d.Speed; }},
        {"PeakHold", [](YCompander& d) -> YParameterItem& { return d.PeakHold; }},
        {"RMSLength", [](YCompander& d) -> YParameterItem& { return d.RMSLength; }},
        {"LookAhead", [](YCompander& d) -> YParameterItem& { return d.LookAhead; }},
        {"Minimal", [](YCompander& d) -> YParameterItem& { return d.Minimal; }},
        {"Maximal", [](YCompander& d) -> YParameterItem& { return d.Maximal; }},
        {"Resonance", [](YCompander& d) -> YParameterItem& { return d.Resonance; }},
        {"ShapeMode", [](YCompander& d) -> YParameterItem& { return d.ShapeMode; }},
        {"Maximize", [](YCompander& d) -> YParameterItem& { return d.Maximize; }},
        {"LinkChannels", [](YCompander& d) -> YParameterItem& { return d.LinkChannels; }},
        {"DryWet", [](YCompander& d) -> YParameterItem& { return d.DryWet; }},
        {"TempGain", [](YCompander& d) -> YParameterItem& { return d.TempGain; }},
        {"GateThreshold", [](YCompander& d) -> YParameterItem& { return d.GateThreshold; }},
        {"GateSize", [](YCompander& d) -> YParameterItem& { return d.GateSize; }},
        {"Threshold1", [](YCompander& d) -> YParameterItem& { return d.Processor1.Threshold; }},
        {"Ratio1", [](YCompander& d) -> YParameterItem& { return d.Processor1.Ratio; }},
        {"Knee1", [](YCompander& d) -> YParameterItem& { return d.Processor1.Knee; }},
        {"Range2", [](YCompander& d) -> YParameterItem& { return d.Processor2.Range; }},
    };
    // Each move's positions in turn, the last one where the next move
    // finds a working module.
    const double positions[] = {1.0, 0.0, 0.37, 1.0, 0.6};
    for (double rate : {44100.0, 384000.0}) {
        const int32_t frames = rate > 100000.0 ? 64 : 256;
        ModuleHarness<YCompander> h(new YCompander(YPluginCreateInfo{}), frames, 2, rate);
        h.Noise(0, 0, 3);
        h.Noise(0, 1, 4);
        h.Process(frames);
        for (const Move& move : moves) {
            for (double position : positions) {
                YParameterItem& item = move.item(*h.module);
                item.SetNormalizedQuiet(position);
                item.SetNormalized(position);
                lh::test::AllocationCounter counter;
                h.Process(frames);
                ASSERT_EQ(counter.Count(), 0) << rate << " Hz, " << move.name << " at " << position;
            }
        }
        for (int32_t c = 0; c < 2; ++c) ASSERT_TRUE(lh::test::AllNormal(h.out[size_t(c)], frames)) << "channel " << c;
    }
}

// ---------------------------------------------------------------------------
// Side-chain channels

namespace {

class BusModule : public YPassThroughModule {
public:
    BusModule(int32_t buses, int32_t used) : YPassThroughModule(YPluginCreateInfo{}, "Buses", "Test", buses) {
        inputBusesUsed_ = used;
    }
};

}  // namespace

// A side-chain channel is read only inside the buses the module has and
// uses, and not when the host gave it the main channel (nothing routed).
TEST(CompanionFrame, SideChainChannelsStayInsideTheInputs) {
    float main0[4], main1[4], side0[4], side1[4];
    float* routed[] = {main0, main1, side0, side1};
    float* unrouted[] = {main0, main1, main0, main1};
    struct Case {
        int32_t buses, used;
        float** inputs;
        int32_t channel;
        const float* expected;
    };
    const Case cases[] = {
        {2, 2, routed, 0, side0},    {2, 2, routed, 1, side1},     {2, 1, routed, 0, nullptr},
        {1, 1, routed, 0, nullptr},  {2, 2, unrouted, 1, nullptr}, {2, 2, routed, 2, nullptr},
        {2, 2, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        BusModule module(c.buses, c.used);
        EXPECT_EQ(module.SideChainChannel(c.inputs, c.channel), c.expected) << &c - cases;
    }
}

// Each catalogue key makes its module under its type name and category;
// nested single-band entries use the host's modulation.
TEST(CompanionFrame, CatalogueKeysMakeTheirModules) {
    struct Row {
        const char* key;
        const char* typeName;
        const char* category;
        bool hostModulation;
    };
    const Row rows[] = {
        {"Dynamics", "YCompander", "Dynamics", true},      {"DynamicsEx", "YCompander", "Dynamics", false},
        {"DynamicsMB", "YCompanderMB", "Dynamics", false}, {"Saturator", "YWarmth", "Distortion", true},
        {"SaturatorMB", "YWarmthMB", "Distortion", false}, {"StereoSpr", "YWidener", "Stereo", true},
        {"Ratio", "YProportion", "Tools", true},           {"RatioMB", "YProportionMB", "Tools", false},
        {"RatioMulti", "YProportionMulti", "Tools", true}, {"VolPan", "YGainPan", "Filter", true},
    };
    const YModuleCatalogue catalogue(YModuleCatalogue::Flavour::kStandard);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const YModuleType* type = catalogue.Find(YString::Literal(row.key));
        ASSERT_NE(type, nullptr);
        std::unique_ptr<YAudioPlugin> module(type->creator(YPluginCreateInfo{}));
        for (int32_t field = 0; field < YAudioPluginBase::kNameCount; ++field) {
            EXPECT_TRUE(module->GetNameAt(field) == YString::Literal(row.typeName)) << field;
        }
        EXPECT_TRUE(module->GetCategory() == YString::Literal(row.category));
        EXPECT_EQ(module->Options().Has(0, 0), row.hostModulation);
    }
}

// The six-band forms own six bands of their family, each on the host's
// modulation.
TEST(CompanionFrame, MultibandFormsOwnSixBands) {
    for (YAudioPlugin* made : {static_cast<YAudioPlugin*>(new YCompanderMB(YPluginCreateInfo{})),
                               static_cast<YAudioPlugin*>(new YWarmthMB(YPluginCreateInfo{})),
                               static_cast<YAudioPlugin*>(new YProportionMB(YPluginCreateInfo{}))}) {
        std::unique_ptr<YAudioPluginMB> module(static_cast<YAudioPluginMB*>(made));
        ASSERT_EQ(module->GetMaxBands(), YCompanionMB::kBandCount);
        for (int32_t band = 0; band < module->GetMaxBands(); ++band) {
            EXPECT_TRUE(module->GetBandModule(band)->Options().Has(0, 0));
        }
    }
}

// ---------------------------------------------------------------------------
// Settings moved while the audio runs

// The saturator's compander settings moved before every block, as a host's
// automation moves them: the compander's curve and detector are rebuilt on
// the audio thread then, and nothing of that may allocate, on the host's
// road or the module road.
TEST(CompanionFrame, SaturatorCompanderSettingsMoveInRunningBlocksWithoutAllocating) {
    struct Row {
        const char* name;
        YTypedParameterItem& (*item)(YWarmth&);
        double from, to;
    };
    const Row rows[] = {
        {"threshold", [](YWarmth& w) -> YTypedParameterItem& { return w.CompanderThreshold; }, 0.1, 0.6},
        {"ratio", [](YWarmth& w) -> YTypedParameterItem& { return w.CompanderRatio; }, 2.0, 20.0},
        {"output", [](YWarmth& w) -> YTypedParameterItem& { return w.CompanderOutput; }, -6.0, 6.0},
        {"dry/wet", [](YWarmth& w) -> YTypedParameterItem& { return w.CompanderDryWet; }, 1.0, 0.2},
        {"attack", [](YWarmth& w) -> YTypedParameterItem& { return w.CompanderAttack; }, 0.01, 0.0001},
        {"release", [](YWarmth& w) -> YTypedParameterItem& { return w.CompanderRelease; }, 0.1, 2.0},
    };
    constexpr int32_t kFrames = 64, kBlocks = 16;
    for (const Row& row : rows) {
        for (bool moduleRoad : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (moduleRoad ? ", module road" : ", host road"));
            ModuleHarness<YWarmth> h(new YWarmth(YPluginCreateInfo{}), kFrames);
            YWarmth& w = *h.module;
            lh::test::SetSteady(w.Threshold, 0.5);
            lh::test::Switch(w.CompanderOn, true);
            h.Noise(0, 0, 3);
            h.Noise(0, 1, 4);
            h.Process(kFrames);
            lh::test::AllocationCounter counter;
            for (int32_t block = 0; block < kBlocks; ++block) {
                lh::test::Set(row.item(w), row.from + (row.to - row.from) * (block + 1) / kBlocks);
                if (moduleRoad) {
                    w.UpdateIfChanged();
                    w.ProcessModule(nullptr, h.inputs.data(), h.outputs.data(), kFrames);
                } else {
                    h.Process(kFrames);
                }
            }
            EXPECT_EQ(counter.Count(), 0);
            for (int32_t c = 0; c < 2; ++c) {
                ASSERT_TRUE(lh::test::AllNormal(h.out[size_t(c)], kFrames)) << "channel " << c;
            }
        }
    }
}
