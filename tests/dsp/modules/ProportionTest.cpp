#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "dsp/modules/YProportion.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/GainWalk.h"
#include "tests/dsp/modules/ModuleItems.h"
#include "tests/support/AllocationCounter.h"

using lh::test::ModuleHarness;
using lh::test::SetSteady;

namespace {

constexpr int32_t kFrames = 256;

struct Ratio {
    ModuleHarness<YProportion> h;
    explicit Ratio(int32_t frames = kFrames) : h(new YProportion(YPluginCreateInfo{}), frames) {
        for (int32_t c = 0; c < 2; ++c) {
            h.Noise(0, c, 10 + c);
            h.Noise(1, c, 20 + c);
        }
    }
    float Main(int32_t c, int32_t i) { return h.In(0, c)[size_t(i)]; }
    float Side(int32_t c, int32_t i) { return h.In(1, c)[size_t(i)]; }
    void Mode(uint32_t curve) { h.module->Mode.Value().SetIndex(int32_t(curve)); }
};

}  // namespace

// At the ends of the ratio every curve gives one input alone; the middle of
// "Transition" gives both at full level.
TEST(Proportion, RatioEndsAndTheTransitionMiddle) {
    struct Case {
        double ratio;
        double mainWeight;
        double sideWeight;
    };
    for (uint32_t curve = 0; curve < kCrossfadeCurveCount; ++curve) {
        const bool transition = curve == kCrossfadeTransition;
        for (const Case& c : {Case{0.0, 1.0, 0.0}, Case{1.0, 0.0, 1.0}, Case{0.5, 1.0, 1.0}}) {
            if (c.ratio == 0.5 && !transition) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << kCrossfadeCurveNames[curve] << " at " << c.ratio);
            Ratio r;
            r.Mode(curve);
            SetSteady(r.h.module->Ratio, c.ratio);
            r.h.Direct(kFrames);
            for (int32_t ch = 0; ch < 2; ++ch) {
                for (int32_t i = 0; i < kFrames; i += 7) {
                    ASSERT_NEAR(r.h.out[size_t(ch)][size_t(i)],
                                c.mainWeight * r.Main(ch, i) + c.sideWeight * r.Side(ch, i), 2e-6)
                        << ch << " " << i;
                }
            }
        }
    }
}

// Without a side-chain (its pointers are the main ones, as the host maps
// an unrouted bus) the ratio does nothing, and volume 0 mutes only the main
// input.
TEST(Proportion, SideChainAloneAndUnrouted) {
    Ratio unrouted;
    unrouted.h.inputs[size_t(unrouted.h.Stride())] = unrouted.h.inputs[0];
    unrouted.h.inputs[size_t(unrouted.h.Stride() + 1)] = unrouted.h.inputs[1];
    SetSteady(unrouted.h.module->Ratio, 1.0);
    unrouted.h.Direct(kFrames);
    EXPECT_EQ(unrouted.h.out[0], unrouted.h.In(0, 0));

    Ratio muted;
    SetSteady(muted.h.module->Volume, 0.0);
    muted.Mode(kCrossfadeLinear);
    SetSteady(muted.h.module->Ratio, 0.25);
    muted.h.Direct(kFrames);
    for (int32_t i = 0; i < kFrames; i += 5) {
        ASSERT_NEAR(muted.h.out[1][size_t(i)], 0.25 * muted.Side(1, i), 1e-7) << i;
    }
}

// A ratio change between blocks goes over along the current curve, sample
// by sample, also across blocks longer than the stack's pieces: its
// position glides across the block along the smooth take-over curve.
TEST(Proportion, ChangedRatioRampsAlongTheCurve) {
    constexpr int32_t kLong = 3000;
    Ratio r(kLong);
    r.Mode(kCrossfadeConstantPower);
    SetSteady(r.h.module->Ratio, 0.0);
    r.h.Direct(kLong);
    lh::test::Set(r.h.module->Ratio, 1.0);
    r.h.Direct(kLong);
    YSmoothFade position;
    position.Start(0.0f, 1.0f, kLong);
    for (int32_t i = 0; i < kLong; i += 97) {
        float a, b;
        ComputeCrossfadeGains(YCrossfadeMode{kCrossfadeConstantPower}, position.WeightAt(i), a, b);
        ASSERT_NEAR(r.h.out[0][size_t(i)], b * r.Main(0, i) + a * r.Side(0, i), 1e-5) << i;
    }
}

// On the module road a ratio moved per sample by the modulation takes its
// gains from the pool past one stack piece, and allocates nothing once the
// pool holds that size.
TEST(Proportion, ModuleRoadFollowsAModulatedRatioWithoutAllocating) {
    constexpr int32_t kLong = 4096;
    Ratio r(kLong);
    r.Mode(kCrossfadeLinear);
    SetSteady(r.h.module->Ratio, 0.0);
    r.h.module->Ratio.SetModulator(new lh::test::OffsetModulator(1.0, true));
    r.h.Road(kLong);
    lh::test::AllocationCounter counter;
    ASSERT_EQ(r.h.Road(kLong), 0);
    EXPECT_EQ(counter.Count(), 0);
    for (int32_t i = 0; i < kLong; i += 211) {
        const double x = double(float(double(i) / kLong));
        ASSERT_NEAR(r.h.out[1][size_t(i)], (1 - x) * r.Main(1, i) + x * r.Side(1, i), 1e-5) << i;
    }
}

// With nothing routed to the side-chain, the module road runs a held input
// gain alone after a block in which nothing moved; another item changed, a
// modulator arriving or a side-chain routed again takes it back to the full
// path at once (the gain's own moves the plan follows). Each change is made on two modules, one pushed down the full
// path every block: both give the same samples, and the change shows.
TEST(Proportion, ModuleRoadLeavesItsSteadyGainWhenAnythingChanges) {
    struct Case {
        const char* what;
        void (*change)(Ratio&);
    };
    const Case cases[] = {
        {"gain", [](Ratio& r) { lh::test::Set(r.h.module->Gain, 3.0); }},
        {"volume", [](Ratio& r) { lh::test::Set(r.h.module->Volume, 0.5); }},
        {"panorama", [](Ratio& r) { lh::test::Set(r.h.module->Panorama, -0.5); }},
        {"modulator", [](Ratio& r) { r.h.module->Gain.SetModulator(new lh::test::OffsetModulator(0.25, true)); }},
        {"side-chain routed",
         [](Ratio& r) {
             for (int32_t c = 0; c < 2; ++c) {
                 r.h.inputs[size_t(r.h.Stride() + c)] = r.h.In(1, c).data();
             }
         }},
    };
    for (const Case& c : cases) {
        Ratio planned, full;
        for (Ratio* r : {&planned, &full}) {
            r->Mode(kCrossfadeLinear);
            SetSteady(r->h.module->Ratio, 0.25);
            SetSteady(r->h.module->Gain, -6.0);
            for (int32_t ch = 0; ch < 2; ++ch) {
                r->h.inputs[size_t(r->h.Stride() + ch)] = r->h.inputs[size_t(ch)];
            }
        }
        const auto block = [&] {
            full.h.module->MarkParametersChanged();
            ASSERT_EQ(planned.h.Road(kFrames), 0);
            ASSERT_EQ(full.h.Road(kFrames), 0);
            for (int32_t ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(planned.h.out[size_t(ch)], full.h.out[size_t(ch)]) << c.what << ", channel " << ch;
            }
        };
        for (int32_t i = 0; i < 3; ++i) {
            block();
        }
        const std::vector<float> before = planned.h.out[0];
        c.change(planned);
        c.change(full);
        block();
        block();
        EXPECT_NE(planned.h.out[0], before) << c.what << ": the change shows";
    }
}

// The module road leaves out a volume and panorama that stand neutral,
// known from earlier blocks while neither moved: a panorama moved while the
// volume stood off neutral is still heard once the volume comes back to
// neutral, as on a module pushed down the full path every block; with and
// without a side-chain.
TEST(Proportion, ModuleRoadHearsAPanoramaMovedWhileTheVolumeStoodOffNeutral) {
    for (const bool sideChain : {true, false}) {
        Ratio planned, full;
        for (Ratio* r : {&planned, &full}) {
            SetSteady(r->h.module->Ratio, 0.25);
            for (int32_t ch = 0; ch < 2 && !sideChain; ++ch) {
                r->h.inputs[size_t(r->h.Stride() + ch)] = r->h.inputs[size_t(ch)];
            }
        }
        const auto blocks = [&](int32_t count, const char* what) {
            for (int32_t b = 0; b < count; ++b) {
                full.h.module->MarkParametersChanged();
                ASSERT_EQ(planned.h.Road(kFrames), 0);
                ASSERT_EQ(full.h.Road(kFrames), 0);
                for (int32_t ch = 0; ch < 2; ++ch) {
                    ASSERT_EQ(planned.h.out[size_t(ch)], full.h.out[size_t(ch)])
                        << what << (sideChain ? "" : ", no side-chain") << ", block " << b << ", channel " << ch;
                }
            }
        };
        const auto both = [&](auto item, double value) {
            lh::test::Set(planned.h.module->*item, value);
            lh::test::Set(full.h.module->*item, value);
        };
        blocks(3, "neutral");
        both(&YProportion::Volume, 0.5);
        blocks(3, "volume off neutral");
        both(&YProportion::Panorama, 0.6);
        blocks(3, "panorama moved");
        both(&YProportion::Volume, 1.0);
        blocks(4, "volume back at neutral");
    }
}

// With nothing routed to the side-chain, the steady plan follows the input
// gain through every move itself, against a module pushed down the full
// path every block; a side-chain routed midway takes it off the plan.
TEST(Proportion, ModuleRoadsSteadyPlanFollowsItsGainAsTheFullPathDoes) {
    Ratio planned, full;
    for (Ratio* r : {&planned, &full}) {
        r->Mode(kCrossfadeLinear);
        SetSteady(r->h.module->Ratio, 0.25);
        for (int32_t ch = 0; ch < 2; ++ch) {
            r->h.inputs[size_t(r->h.Stride() + ch)] = r->h.inputs[size_t(ch)];
        }
    }
    size_t n = 0;
    for (const lh::test::GainStep& step : lh::test::kGainWalk) {
        if (n == std::size(lh::test::kGainWalk) - 3) {
            for (Ratio* r : {&planned, &full}) {
                for (int32_t ch = 0; ch < 2; ++ch) {
                    r->h.inputs[size_t(r->h.Stride() + ch)] = r->h.In(1, ch).data();
                }
            }
        }
        lh::test::TakeGainStep(planned.h.module->Gain, step);
        lh::test::TakeGainStep(full.h.module->Gain, step);
        full.h.module->MarkParametersChanged();
        ASSERT_EQ(planned.h.Road(kFrames), 0);
        ASSERT_EQ(full.h.Road(kFrames), 0);
        for (int32_t ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(planned.h.out[size_t(ch)], full.h.out[size_t(ch)]) << "step " << n << ", channel " << ch;
        }
        ++n;
    }
}

// A modulated ratio does not matter while nothing is routed to the
// side-chain, so the steady plan may hold across it; when a side-chain is
// routed again, the ratio takes up from where it stands (not replaying the
// ramp of the block the plan began with), as on a module pushed down the
// full path every block.
TEST(Proportion, ModulatedRatioTakesUpWhereItStandsWhenASideChainReturns) {
    Ratio planned, full;
    const auto route = [&](bool routed) {
        for (Ratio* r : {&planned, &full}) {
            for (int32_t ch = 0; ch < 2; ++ch) {
                r->h.inputs[size_t(r->h.Stride() + ch)] = routed ? r->h.In(1, ch).data() : r->h.inputs[size_t(ch)];
            }
        }
    };
    for (Ratio* r : {&planned, &full}) {
        r->Mode(kCrossfadeLinear);
        SetSteady(r->h.module->Ratio, 0.25);
        r->h.module->Ratio.SetModulator(new lh::test::OffsetModulator(0.0, false));
    }
    route(true);
    const auto block = [&](const char* when) {
        full.h.module->MarkParametersChanged();
        ASSERT_EQ(planned.h.Road(kFrames), 0);
        ASSERT_EQ(full.h.Road(kFrames), 0);
        for (int32_t ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(planned.h.out[size_t(ch)], full.h.out[size_t(ch)]) << when << ", channel " << ch;
        }
    };
    block("routed");
    block("routed");
    // The ratio moves in the very block the side-chain leaves.
    for (Ratio* r : {&planned, &full}) {
        lh::test::Set(r->h.module->Ratio, 0.75);
    }
    route(false);
    block("unrouted, ratio moved");
    block("unrouted");
    block("unrouted");
    route(true);
    block("routed again");
    for (int32_t i = 0; i < kFrames; i += 5) {
        EXPECT_NEAR(planned.h.out[0][size_t(i)], 0.25f * planned.Main(0, i) + 0.75f * planned.Side(0, i), 1e-4)
            << "sample " << i;
    }
    block("routed again, next block");
}

// ---------------------------------------------------------------------------
// Any number of inputs

namespace {

struct Multi {
    ModuleHarness<YProportionMulti> h;
    explicit Multi(int32_t inputs, bool cyclic) : h(Make(inputs), kFrames) {
        h.module->Mode.Value().SetIndex(int32_t(kCrossfadeLinear));
        lh::test::Switch(h.module->Cyclic, cyclic);
        for (int32_t bus = 0; bus < inputs; ++bus) {
            for (int32_t c = 0; c < 2; ++c) {
                h.Noise(bus, c, uint32_t(100 + 10 * bus + c));
            }
        }
    }
    static YProportionMulti* Make(int32_t inputs) {
        auto* module = new YProportionMulti(YPluginCreateInfo{});
        module->SetInputCount(inputs);
        return module;
    }
    float In(int32_t bus, int32_t c, int32_t i) { return h.In(bus, c)[size_t(i)]; }
};

}  // namespace

TEST(ProportionMulti, RatioWalksThroughTheInputs) {
    struct Case {
        bool cyclic;
        double ratio;
        int32_t bus;
    };
    const Case cases[] = {
        {false, 0.0, 0}, {false, 0.5, 1},      {false, 1.0, 2},      {true, 0.0, 0},
        {true, 1.0, 0},  {true, 1.0 / 3.0, 1}, {true, 2.0 / 3.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.cyclic ? "cyclic " : "") << c.ratio);
        Multi m(3, c.cyclic);
        SetSteady(m.h.module->Ratio, c.ratio);
        m.h.Direct(kFrames);
        for (int32_t i = 0; i < kFrames; i += 9) {
            ASSERT_NEAR(m.h.out[0][size_t(i)], m.In(c.bus, 0, i), 1e-6) << i;
        }
    }
}

TEST(ProportionMulti, OneInputCopiesAndNoneIsSilent) {
    Multi one(1, false);
    SetSteady(one.h.module->Ratio, 0.7);
    one.h.Direct(kFrames);
    EXPECT_EQ(one.h.out[1], one.h.In(0, 1));
    Multi none(0, false);
    none.h.out[0].assign(none.h.out[0].size(), 1.0f);
    none.h.Direct(kFrames);
    EXPECT_EQ(none.h.out[0], std::vector<float>(none.h.out[0].size(), 0.0f));
}

// Cyclic mode near its end mixes the last input with the first; with the
// outputs on the first input's buffers, the first input is read before it
// is overwritten.
TEST(ProportionMulti, CyclicEndReadsTheFirstInputBeforeWritingInPlace) {
    Multi m(3, true);
    const std::vector<float> first = m.h.In(0, 0);
    m.h.outputs[0] = m.h.inputs[0];
    m.h.outputs[1] = m.h.inputs[1];
    SetSteady(m.h.module->Ratio, 0.9);
    m.h.Direct(kFrames);
    const double t = 3 * 0.9 - 2;
    for (int32_t i = 0; i < kFrames; i += 3) {
        ASSERT_NEAR(m.h.In(0, 0)[size_t(i)], (1 - t) * m.In(2, 0, i) + t * first[size_t(i)], 1e-5) << i;
    }
}

// Positions beyond the ends, constant or per sample, read only the buses
// there are and give the end inputs.
TEST(ProportionMulti, PositionsOutsideTheRangeStayOnTheBuses) {
    for (bool cyclic : {false, true}) {
        Multi m(3, cyclic);
        YProportionMulti& module = *m.h.module;
        module.MixConstant(m.h.inputs.data(), m.h.outputs.data(), kFrames, -0.5);
        EXPECT_NEAR(m.h.out[0][3], m.In(0, 0, 3), 1e-6);
        module.MixConstant(m.h.inputs.data(), m.h.outputs.data(), kFrames, 1.5);
        EXPECT_NEAR(m.h.out[0][3], m.In(cyclic ? 0 : 2, 0, 3), 1e-6);
        std::vector<float> positions(kFrames, 2.0f);
        positions[0] = -3.0f;
        positions[1] = NAN;
        module.MixRamp(m.h.inputs.data(), m.h.outputs.data(), kFrames, positions.data(), 0);
        EXPECT_NEAR(m.h.out[0][0], m.In(0, 0, 0), 1e-6);
        EXPECT_NEAR(m.h.out[0][5], m.In(cyclic ? 0 : 2, 0, 5), 1e-6);
        EXPECT_TRUE(std::isfinite(m.h.out[0][1]));
    }
}

// A move up to 100 % ends on the last input (ASan watches the reads): it
// sets off from the first, glides through the middle one where two hand
// over, and a few blocks on stands on the last.
TEST(ProportionMulti, RampToTheEndFinishesOnTheLastInput) {
    Multi m(3, false);
    SetSteady(m.h.module->Ratio, 0.0);
    m.h.Direct(kFrames);
    lh::test::Set(m.h.module->Ratio, 1.0);
    m.h.Direct(kFrames);
    EXPECT_NEAR(m.h.out[0][0], m.In(0, 0, 0), 1e-6);
    const int32_t last = kFrames - 1;
    for (int32_t block = 0; block < 4; ++block) m.h.Direct(kFrames);
    EXPECT_NEAR(m.h.out[0][size_t(last)], m.In(2, 0, last), 1e-6);
}
