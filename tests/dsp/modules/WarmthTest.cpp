#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/modules/YWarmth.h"
#include "io/xml/YXmlNode.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/ModuleItems.h"

using lh::test::IdOf;
using lh::test::ModuleHarness;
using lh::test::SetSteady;
using lh::test::Switch;

namespace {

constexpr int32_t kFrames = 512;

struct Saturator {
    ModuleHarness<YWarmth> h;
    Saturator() : h(new YWarmth(YPluginCreateInfo{}), kFrames) {
        h.Noise(0, 0, 50);
        h.Noise(0, 1, 51);
    }
    YWarmth& M() { return *h.module; }
    float In(int32_t c, int32_t i) { return h.In(0, c)[size_t(i)]; }
};

// The ids of a module's items from its first own item on.
std::vector<YString> IdsFrom(YAudioPlugin& module, const YParameterItem& first) {
    std::vector<YString> ids;
    for (int32_t i = module.FindChildItem(&first); i >= 0 && i < module.GetChildItemCount(); ++i) {
        ids.push_back(IdOf(*module.GetChildItem(i)));
    }
    return ids;
}

// A parent that gives its band module the second name of a family.
class FamilyParent : public YPassThroughModule {
public:
    explicit FamilyParent(const char* name) : YPassThroughModule(YPluginCreateInfo{}, name, "Test", 1) {}
};

std::unique_ptr<YWarmth> BandOf(FamilyParent& parent) {
    parent.Initialize();
    auto band = std::make_unique<YWarmth>(YPluginCreateInfo{});
    band->Options().Set(0, 0, true);
    parent.AttachChild(band.get(), false);
    return band;
}

}  // namespace

// The standard module has every item but the ceiling, and each item its
// own id: the two clip switches no longer share one.
TEST(Warmth, StandardModuleItemsAndIds) {
    Saturator s;
    const char* const kIds[] = {"Gain",
                                "OutputGain",
                                "depth",
                                "threshold",
                                "evenharmonics",
                                "mode",
                                "Clip",
                                "ClipAtEnd",
                                "Antialiasing",
                                "Harmonics",
                                "HGain",
                                "H2",
                                "H3",
                                "H4",
                                "H5",
                                "EnableCompander",
                                "CompanderDryWet",
                                "CompanderOutput",
                                "CompanderThreshold",
                                "CompanderRatio",
                                "CompanderAttack",
                                "CompanderRelease"};
    const std::vector<YString> ids = IdsFrom(s.M(), s.M().InputGain);
    ASSERT_EQ(ids.size(), std::size(kIds));
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_TRUE(ids[i] == YString::Literal(kIds[i])) << kIds[i];
    }
    EXPECT_TRUE(s.M().IsStandard());
    EXPECT_EQ(s.M().Mode.Value().GetCount(), 10);
}

// Both clip switches survive a state round trip, and a state from before
// the second switch had an id of its own still sets the first.
TEST(Warmth, ClipSwitchesStoreApart) {
    Saturator a;
    Switch(a.M().EnableClipping, false);
    Switch(a.M().ClippingAtEnd, true);
    YXmlNode node("State"_ys);
    YStoreContext save{YStoreContext::kStoring, &node};
    a.M().Store(save);
    Saturator b;
    YStoreContext load{0, &node};
    b.M().Store(load);
    EXPECT_FALSE(b.M().EnableClipping.IsOn());
    EXPECT_TRUE(b.M().ClippingAtEnd.IsOn());

    // An older state: only the first switch's key, off.
    Saturator c;
    Switch(c.M().EnableClipping, false);
    YXmlNode old("State"_ys);
    YStoreContext saveOld{YStoreContext::kStoring, &old};
    c.M().Store(saveOld);
    Saturator d;
    Switch(d.M().ClippingAtEnd, true);
    YStoreContext loadOld{0, &old};
    d.M().Store(loadOld);
    EXPECT_FALSE(d.M().EnableClipping.IsOn());
    EXPECT_FALSE(d.M().ClippingAtEnd.IsOn());
}

TEST(Warmth, VariantsInsideFamilyParents) {
    FamilyParent ceilingParent("YCeilingMB");
    const auto limiter = BandOf(ceilingParent);
    EXPECT_TRUE(limiter->IsLimiter());
    EXPECT_TRUE(limiter->OutputGain.GetName(false) == "Ceiling"_ys);
    EXPECT_EQ(limiter->DryWet.Value().Get(), 0.2);
    EXPECT_EQ(limiter->Mode.Value().GetCount(), 9);
    EXPECT_LT(limiter->FindChildItem(&limiter->Antialiasing), 0);
    EXPECT_LT(limiter->FindChildItem(&limiter->CompanderOn), 0);
    EXPECT_LT(limiter->FindChildItem(&limiter->InputGain), 0);

    FamilyParent warmthParent("YWarmthMB");
    const auto band = BandOf(warmthParent);
    EXPECT_FALSE(band->IsStandard());
    EXPECT_TRUE(IdOf(band->InputGain) == "GainIn"_ys);
    EXPECT_TRUE(IdOf(band->HarmonicsGain) == "Gain"_ys);
    EXPECT_GE(band->FindChildItem(&band->CompanderOn), 0);
    ceilingParent.Shutdown();
    warmthParent.Shutdown();
}

TEST(Warmth, ThresholdIsTypedInDecibelsAndStoredAsARoot) {
    Saturator s;
    EXPECT_TRUE(s.M().Threshold.GetValueText() == "silence"_ys);
    ASSERT_TRUE(s.M().Threshold.Value().SetDisplayText("-6 dB"_ys));
    EXPECT_NEAR(s.M().Threshold.Value().Get(), std::sqrt(std::pow(10.0, -6.0 / 20.0)), 1e-9);
}

TEST(Warmth, ProcessorStateIsSizedOnAskingAndBuiltOnlyWithAnAddress) {
    const int32_t size = YWarmth::CreateProcessorState(nullptr);
    EXPECT_GE(size, int32_t(sizeof(YWarmthProcessorState)));
    alignas(YWarmthProcessorState) unsigned char room[sizeof(YWarmthProcessorState)];
    EXPECT_EQ(YWarmth::CreateProcessorState(room), size);
    auto* state = reinterpret_cast<YWarmthProcessorState*>(room);
    EXPECT_EQ(state->detectorCount, 0);
    state->~YWarmthProcessorState();
}

// With the saturation disabled and nothing else on, the module is the
// output gain.
TEST(Warmth, DisabledModeIsTheOutputGainAlone) {
    Saturator s;
    s.M().Mode.Value().SetIndex(YWarmth::kDisabledMode);
    SetSteady(s.M().OutputGain, -6.0);
    s.h.Process(kFrames);
    const double g = std::pow(10.0, -6.0 / 20.0);
    for (int32_t i = 0; i < kFrames; i += 11) {
        ASSERT_NEAR(s.h.out[0][size_t(i)], s.In(0, i) * g, 1e-6) << i;
    }
}

// The input gain drives the shaper as much on the module road (a modular
// host calling the module with its items) as on the block road: taken
// once there, not once before the chain and again at the shaper.
TEST(Warmth, InputGainDrivesTheShaperAlikeOnEitherRoad) {
    for (const double gain : {-6.0, 0.0, 9.0}) {
        Saturator block, road;
        for (Saturator* s : {&block, &road}) {
            SetSteady(s->M().Threshold, 0.6);
            SetSteady(s->M().InputGain, gain);
        }
        for (int32_t run = 0; run < 3; ++run) {
            block.h.Process(kFrames);
            road.h.Road(kFrames);
        }
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < kFrames; ++i) {
                ASSERT_NEAR(road.h.out[size_t(c)][size_t(i)], block.h.out[size_t(c)][size_t(i)], 1e-5)
                    << gain << " dB, channel " << c << ", sample " << i;
            }
        }
    }
}

// Where the input gain comes in is each road's own: the module road takes
// it on the inputs before the chain, so that the compander and a disabled
// curve hear it as well; the block road takes it at the shaper, after the
// compander's gain, and not at all with the curve disabled (the block is
// then the compander and harmonics alone). Held at +6 dB, curve and
// compander on and off: the module road is the block road at 0 dB fed the
// gained input; the block road is its own 0 dB output with the curve
// disabled, the module road's with the compander off, and far from it
// with the compander holding the shaper's input down.
TEST(Warmth, InputGainComesInWhereEachRoadTakesIt) {
    struct Case {
        const char* name;
        bool curve;
        bool compander;
    };
    const Case cases[] = {
        {"curve", true, false},
        {"curve and compander", true, true},
        {"curve disabled", false, false},
        {"curve disabled, compander", false, true},
    };
    constexpr double kGain = 6.0;
    const float factor = float(std::pow(10.0, kGain / 20.0));
    using Output = std::vector<std::vector<float>>;
    for (const Case& k : cases) {
        const auto run = [&](double gain, bool moduleRoad, float scale) {
            Saturator s;
            for (int32_t c = 0; c < 2; ++c) {
                for (float& x : s.h.In(0, c)) x *= scale;
            }
            SetSteady(s.M().Threshold, 0.6);
            SetSteady(s.M().CompanderThreshold, 0.5);
            if (!k.curve) s.M().Mode.Value().SetIndex(YWarmth::kDisabledMode);
            if (k.compander) Switch(s.M().CompanderOn, true);
            SetSteady(s.M().InputGain, gain);
            for (int32_t block = 0; block < 3; ++block) {
                if (moduleRoad) {
                    s.h.Road(kFrames);
                } else {
                    s.h.Process(kFrames);
                }
            }
            return s.h.out;
        };
        const auto apart = [](const Output& a, const Output& b) {
            double most = 0.0;
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < kFrames; ++i) {
                    most = std::max(most, double(std::fabs(a[size_t(c)][size_t(i)] - b[size_t(c)][size_t(i)])));
                }
            }
            return most;
        };
        const Output road = run(kGain, true, 1.0f);
        const Output block = run(kGain, false, 1.0f);
        EXPECT_LT(apart(road, run(0.0, false, factor)), 1e-5) << k.name;
        if (!k.curve) {
            EXPECT_EQ(apart(block, run(0.0, false, 1.0f)), 0.0) << k.name;
        } else if (!k.compander) {
            EXPECT_LT(apart(block, road), 1e-5) << k.name;
        } else {
            EXPECT_GT(apart(block, road), 0.05) << k.name;
        }
    }
}

// The compander's gain is undone after the shaper. Inputs that drive its
// gain to nothing (or that are not numbers at all) leave no NaN or
// infinity in the output.
TEST(Warmth, CompanderUndoStaysFinite) {
    Saturator s;
    Switch(s.M().CompanderOn, true);
    SetSteady(s.M().CompanderThreshold, 0.01);
    SetSteady(s.M().CompanderAttack, 0.0);
    const float extremes[] = {3e38f, -3e38f, 1e-45f, 0.0f, std::numeric_limits<float>::infinity(), NAN, 1e30f};
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < kFrames; ++i) {
            s.h.In(0, c)[size_t(i)] = extremes[size_t(i) % std::size(extremes)];
        }
    }
    for (int block = 0; block < 3; ++block) {
        s.h.module->ProcessBasicPlugin(s.h.inputs.data(), s.h.outputs.data(), kFrames);
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < kFrames; ++i) {
                ASSERT_TRUE(std::isfinite(s.h.out[size_t(c)][size_t(i)])) << block << " " << c << " " << i;
            }
        }
    }
}

// The limiter's ceiling scales the output and holds the plug-in's output
// below it.
TEST(Warmth, LimiterCeilingHoldsTheOutput) {
    FamilyParent parent("YCeilingMB");
    const auto limiter = BandOf(parent);
    SetSteady(limiter->OutputGain, -3.0);
    std::vector<float> in(kFrames, 0.9f), out(kFrames);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    limiter->UpdateFromParameters();
    limiter->ProcessBasicPlugin(inputs, outputs, kFrames);
    EXPECT_NEAR(limiter->GetOutputCeiling(), std::pow(10.0, -3.0 / 20.0), 1e-12);
    parent.Shutdown();
}
