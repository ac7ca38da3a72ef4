#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/modules/YGainPan.h"
#include "io/xml/YXmlNode.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/GainWalk.h"
#include "tests/dsp/modules/ModuleItems.h"

using lh::test::ModuleHarness;
using lh::test::SetSteady;

namespace {

constexpr int32_t kFrames = 256;

// Widening 2 on the block road, widening -1 on both, a law of 0 dB at the
// extremes.
const double kWidenTwo = 0.5 / std::sqrt(5.0);
const double kBlockMono = 0.5 / std::sqrt(0.5);
const double kModuleMono = 0.5 * std::pow(10.0, 2.3 / 20.0);
const double kLawZero = std::pow(10.0, -6.0 / 20.0);

struct Fixture {
    ModuleHarness<YGainPan> h{new YGainPan(YPluginCreateInfo{}), kFrames};
    Fixture() {
        h.Noise(0, 0, 1);
        h.Noise(0, 1, 2);
    }
    float L(int32_t i) { return h.In(0, 0)[size_t(i)]; }
    float R(int32_t i) { return h.In(0, 1)[size_t(i)]; }
    // The module road over the inputs, outputs as the block road's.
    void ProcessModuleRoad() {
        h.module->UpdateIfChanged();
        ASSERT_EQ(h.module->ProcessModule(nullptr, h.inputs.data(), h.outputs.data(), kFrames), 0);
    }
};

}  // namespace

TEST(GainPan, DefaultsPassTheSignalBitExactOnBothRoads) {
    Fixture f;
    f.h.Process(kFrames);
    for (int32_t c = 0; c < 2; ++c) {
        EXPECT_EQ(f.h.out[size_t(c)], f.h.In(0, c)) << "block road, channel " << c;
    }
    f.ProcessModuleRoad();
    for (int32_t c = 0; c < 2; ++c) {
        EXPECT_EQ(f.h.out[size_t(c)], f.h.In(0, c)) << "module road, channel " << c;
    }
}

// Steady settings against the formulas, per sample, on the road named.
TEST(GainPan, SteadySettingsFollowTheirFormulas) {
    struct Case {
        const char* label;
        bool moduleRoad;
        void (*set)(YGainPan&);
        double (*left)(double l, double r);
        double (*right)(double l, double r);
    };
    const Case cases[] = {
        {"pan -1, law 6 dB", false, [](YGainPan& m) { SetSteady(m.Panorama, -1.0); },
         [](double l, double r) { return l + r; }, [](double, double) { return 0.0; }},
        {"pan -1, law 0 dB", false,
         [](YGainPan& m) {
             SetSteady(m.Panorama, -1.0);
             SetSteady(m.PanoramaLaw, 0.0);
         },
         [](double l, double r) { return (l + r) * kLawZero; }, [](double, double) { return 0.0; }},
        {"pan -1, law 0 dB, module road", true,
         [](YGainPan& m) {
             SetSteady(m.Panorama, -1.0);
             SetSteady(m.PanoramaLaw, 0.0);
         },
         [](double l, double r) { return (l + r) * kLawZero; }, [](double, double) { return 0.0; }},
        {"widening -1", false, [](YGainPan& m) { SetSteady(m.Widening, -1.0); },
         [](double l, double r) { return kBlockMono * (l + r); },
         [](double l, double r) { return kBlockMono * (l + r); }},
        {"widening -1, module road", true, [](YGainPan& m) { SetSteady(m.Widening, -1.0); },
         [](double l, double r) { return kModuleMono * (l + r); },
         [](double l, double r) { return kModuleMono * (l + r); }},
        {"widening 2", false, [](YGainPan& m) { SetSteady(m.Widening, 2.0); },
         [](double l, double r) { return kWidenTwo * (4 * l - 2 * r); },
         [](double l, double r) { return kWidenTwo * (4 * r - 2 * l); }},
        {"volume 0", false, [](YGainPan& m) { SetSteady(m.Volume, 0.0); }, [](double, double) { return 0.0; },
         [](double, double) { return 0.0; }},
        {"gain +6, left -6, volume 0.5", true,
         [](YGainPan& m) {
             SetSteady(m.Gain, 6.0);
             SetSteady(m.GainLeft, -6.0);
             SetSteady(m.Volume, 0.5);
         },
         [](double l, double) { return l * 0.25; },
         [](double, double r) { return r * 0.25 * std::pow(10.0, 6.0 / 20.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        c.set(*f.h.module);
        if (c.moduleRoad) {
            f.ProcessModuleRoad();
        } else {
            f.h.Process(kFrames);
        }
        for (int32_t i = 0; i < kFrames; ++i) {
            ASSERT_NEAR(f.h.out[0][size_t(i)], c.left(f.L(i), f.R(i)), 2e-6) << "left " << i;
            ASSERT_NEAR(f.h.out[1][size_t(i)], c.right(f.L(i), f.R(i)), 2e-6) << "right " << i;
        }
    }
}

TEST(GainPan, VolumeShowsDecibelsOfItsSquareAndSilenceAtZero) {
    Fixture f;
    SetSteady(f.h.module->Volume, 0.0);
    EXPECT_TRUE(f.h.module->Volume.GetValueText() == "silence"_ys);
    SetSteady(f.h.module->Volume, 0.5);
    EXPECT_TRUE(f.h.module->Volume.GetValueText() == "-12.0 dB"_ys);
    SetSteady(f.h.module->Volume, 0.9);
    EXPECT_TRUE(f.h.module->Volume.GetValueText() == "-1.83 dB"_ys);
    EXPECT_TRUE(f.h.module->Widening.FormatNormalized(0.0) == "Mono"_ys);
}

// A gain change between blocks longer than the glide goes over across the
// next block in the linear domain, along the glide's curve (setting off
// and arriving flat, no corner at either end of the block); the block
// after it is steady.
TEST(GainPan, ChangedGainGoesOverAcrossOneBlock) {
    Fixture f;
    f.h.Process(kFrames);
    lh::test::Set(f.h.module->Gain, 6.0);
    f.h.Process(kFrames);
    const double end = std::pow(10.0, 6.0 / 20.0);
    for (int32_t i = 0; i < kFrames; i += 17) {
        const double t = double(i) / kFrames;
        EXPECT_NEAR(f.h.out[0][size_t(i)], f.L(i) * (1.0 + (end - 1.0) * t * t * (3.0 - 2.0 * t)), 1e-5) << i;
    }
    f.h.Process(kFrames);
    EXPECT_NEAR(f.h.out[0][5], f.L(5) * end, 1e-6);
}

TEST(GainPan, OneChannelTakesGainVolumeAndLeftGainOnly) {
    ModuleHarness<YGainPan> h(new YGainPan(YPluginCreateInfo{}), kFrames, 1);
    h.Noise(0, 0, 3);
    SetSteady(h.module->GainLeft, 6.0);
    SetSteady(h.module->Panorama, 1.0);
    SetSteady(h.module->Widening, -1.0);
    SetSteady(h.module->GainRight, -24.0);
    h.Process(kFrames);
    const double g = std::pow(10.0, 6.0 / 20.0);
    for (int32_t i = 0; i < kFrames; i += 13) {
        EXPECT_NEAR(h.out[0][size_t(i)], h.In(0, 0)[size_t(i)] * g, 1e-6) << i;
    }
}

// The module road follows a modulated item sample by sample: a modulator
// ramping the gain's position up shows as a growing factor.
TEST(GainPan, ModuleRoadFollowsAModulatedGainPerSample) {
    Fixture f;
    YGainPan& m = *f.h.module;
    m.Gain.SetModulator(new lh::test::OffsetModulator(0.25, true));
    f.ProcessModuleRoad();
    double previous = 0.0;
    for (int32_t i = 1; i < kFrames; i += 31) {
        const double factor = f.h.out[0][size_t(i)] / f.L(i);
        const double expected = std::pow(10.0, (0.25 * i / kFrames) * 48.0 / 20.0);
        EXPECT_NEAR(factor, expected, 1e-3 * expected) << i;
        EXPECT_GT(factor, previous);
        previous = factor;
    }
}

// After a block in which nothing moved, the module road runs its held gain
// alone; any other item that changes (through the host's setter, or a
// modulator arriving) ends that plan at the next block, and the gain's own
// moves the plan follows. Each change is made on two
// modules, one of which is pushed down the full path every block; both
// must give the same samples, and the change must show.
TEST(GainPan, ModuleRoadLeavesItsSteadyGainWhenAnItemChanges) {
    // With the gain moving, no block is steady, and the steps whose items
    // stood neutral are skipped unless their items changed: every way a
    // change reaches the module must show. `full` is marked as a whole
    // before every block, so it reads every item each time.
    struct Case {
        const char* what;
        void (*change)(YGainPan&);
        bool gainMoves;
    };
    const Case cases[] = {
        {"gain", [](YGainPan& m) { lh::test::Set(m.Gain, 3.0); }, false},
        {"gain to 0 dB", [](YGainPan& m) { lh::test::Set(m.Gain, 0.0); }, false},
        {"volume", [](YGainPan& m) { lh::test::Set(m.Volume, 0.5); }, false},
        {"panorama", [](YGainPan& m) { lh::test::Set(m.Panorama, 0.5); }, false},
        {"left gain", [](YGainPan& m) { lh::test::Set(m.GainLeft, -6.0); }, false},
        {"widening", [](YGainPan& m) { lh::test::Set(m.Widening, 0.5); }, false},
        {"modulator", [](YGainPan& m) { m.Gain.SetModulator(new lh::test::OffsetModulator(0.25, true)); }, false},
        {"volume, gain moving", [](YGainPan& m) { lh::test::Set(m.Volume, 0.5); }, true},
        {"panorama, gain moving", [](YGainPan& m) { lh::test::Set(m.Panorama, -0.5); }, true},
        {"right gain, gain moving", [](YGainPan& m) { lh::test::Set(m.GainRight, 4.0); }, true},
        {"widening, gain moving", [](YGainPan& m) { lh::test::Set(m.Widening, 0.5); }, true},
        {"volume modulator, gain moving",
         [](YGainPan& m) { m.Volume.SetModulator(new lh::test::OffsetModulator(-0.25, true)); }, true},
        // A MultiParameter's application marks each owner once, after its
        // first target: the second target's change must show all the same.
        {"gain and volume in one modulated write, gain moving",
         [](YGainPan& m) {
             m.Gain.WriteModulated(m.Gain.Value().ValueToNormalized(-2.0));
             m.Volume.WriteModulated(0.25);
             m.Gain.MarkOwnerChanged();
         },
         true},
        // A load sets the values and marks the module as a whole.
        {"volume loaded, gain moving",
         [](YGainPan& m) {
             m.Volume.Value().SetValue(0.5);
             m.MarkParametersChanged();
         },
         true},
    };
    for (const Case& c : cases) {
        Fixture planned, full, still;
        for (Fixture* f : {&planned, &full, &still}) {
            SetSteady(f->h.module->Gain, -6.0);
        }
        int32_t n = 0;
        const auto block = [&] {
            if (c.gainMoves) {
                for (Fixture* f : {&planned, &full, &still}) {
                    lh::test::Set(f->h.module->Gain, (n & 1) != 0 ? -5.0 : -6.0);
                }
            }
            ++n;
            full.h.module->MarkParametersChanged();
            for (Fixture* f : {&planned, &full, &still}) {
                f->ProcessModuleRoad();
            }
            for (int32_t ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(planned.h.out[size_t(ch)], full.h.out[size_t(ch)]) << c.what << ", channel " << ch;
            }
        };
        for (int32_t i = 0; i < 3; ++i) {
            block();
        }
        c.change(*planned.h.module);
        c.change(*full.h.module);
        block();
        block();
        EXPECT_NE(planned.h.out, still.h.out) << c.what << ": the change shows";
    }
}

// A steady plan follows its output gain through every move itself (the
// host's setter and modulation writes no longer end it): one and two
// channels, against a module pushed down the full path every block.
TEST(GainPan, ModuleRoadsSteadyPlanFollowsItsGainAsTheFullPathDoes) {
    for (int32_t channels : {1, 2}) {
        ModuleHarness<YGainPan> planned(new YGainPan(YPluginCreateInfo{}), kFrames, channels);
        ModuleHarness<YGainPan> full(new YGainPan(YPluginCreateInfo{}), kFrames, channels);
        for (ModuleHarness<YGainPan>* h : {&planned, &full}) {
            for (int32_t c = 0; c < channels; ++c) {
                h->Noise(0, c, uint32_t(7 + c));
            }
        }
        size_t n = 0;
        for (const lh::test::GainStep& step : lh::test::kGainWalk) {
            lh::test::TakeGainStep(planned.module->Gain, step);
            lh::test::TakeGainStep(full.module->Gain, step);
            full.module->MarkParametersChanged();
            ASSERT_EQ(planned.Road(kFrames), 0);
            ASSERT_EQ(full.Road(kFrames), 0);
            for (int32_t c = 0; c < channels; ++c) {
                ASSERT_EQ(planned.out[size_t(c)], full.out[size_t(c)])
                    << channels << " channels, step " << n << ", channel " << c;
            }
            ++n;
        }
        // The walk's last step ramps from -24 dB to -6 dB.
        EXPECT_NEAR(planned.out[0][size_t(kFrames - 1)] / planned.In(0, 0)[size_t(kFrames - 1)],
                    std::pow(10.0, -6.0 / 20.0), 0.01);
    }
}

// A steady plan's moved gain on each layout the module is set up for in
// turn, between blocks: stereo, mono, surround and back. Every block's
// buffers (the layout's channels and those past them) are the full path's,
// through moves, holds and a move whose step is too small to ramp.
TEST(GainPan, ModuleRoadsSteadyPlanFollowsItsGainOnEveryLayoutSetUp) {
    struct Layout {
        const char* what;
        int32_t mode;
        int32_t channels;
    };
    const Layout layouts[] = {
        {"stereo", YAudioPlugin::kModeLeftRight, 2},
        {"mono", YAudioPlugin::kModeLeftRight, 1},
        {"stereo after mono", YAudioPlugin::kModeLeftRight, 2},
        {"surround", YAudioPlugin::kModeSurround, 6},
        {"stereo after surround", YAudioPlugin::kModeLeftRight, 2},
        {"mono after surround", YAudioPlugin::kModeLeftRight, 1},
    };
    // Held, moved, held, moved by a step below the least a ramp runs with,
    // held, moved.
    const double gains[] = {-6.0, -6.0, -3.0, -3.0, -3.0 + 1e-7, -3.0 + 1e-7, 4.0};
    ModuleHarness<YGainPan> planned(new YGainPan(YPluginCreateInfo{}), kFrames);
    ModuleHarness<YGainPan> full(new YGainPan(YPluginCreateInfo{}), kFrames);
    for (const Layout& layout : layouts) {
        for (ModuleHarness<YGainPan>* h : {&planned, &full}) {
            h->module->SetChannelModeSetting(layout.mode);
            h->SetUp(layout.channels, kFrames);
            for (int32_t c = 0; c < h->Stride(); ++c) {
                h->Noise(0, c, uint32_t(11 + c));
            }
        }
        ASSERT_EQ(planned.module->GetActiveChannelCount(), layout.channels) << layout.what;
        size_t n = 0;
        for (double gain : gains) {
            lh::test::Set(planned.module->Gain, gain);
            lh::test::Set(full.module->Gain, gain);
            full.module->MarkParametersChanged();
            ASSERT_EQ(planned.Road(kFrames), 0);
            ASSERT_EQ(full.Road(kFrames), 0);
            for (size_t c = 0; c < planned.out.size(); ++c) {
                ASSERT_EQ(planned.out[c], full.out[c]) << layout.what << ", block " << n << ", buffer " << c;
            }
            ++n;
        }
    }
}

// A modulator arriving on an item, or leaving it, takes the item on from
// the number its last block ran at: a modulator adding nothing leaves the
// output as it was, from the first sample on, whether the item moved
// before (on the steady plan, on the full path or while modulated) or not.
TEST(GainPan, ModuleRoadItemsKeepTheirLevelWhenAModulatorArrivesOrLeaves) {
    struct Case {
        const char* what;
        YTypedParameterItem& (*item)(YGainPan&);
        double moved;
        bool otherStepsOn;     // a volume off neutral keeps the full path
        bool modulatedBefore;  // the item had a modulator, which leaves
        bool arrivesAgain;     // after a few unmodulated blocks, another one
    };
    const auto gain = [](YGainPan& m) -> YTypedParameterItem& { return m.Gain; };
    const auto volume = [](YGainPan& m) -> YTypedParameterItem& { return m.Volume; };
    const auto panorama = [](YGainPan& m) -> YTypedParameterItem& { return m.Panorama; };
    const auto widening = [](YGainPan& m) -> YTypedParameterItem& { return m.Widening; };
    const Case cases[] = {
        {"gain moved on the steady plan, arrival", gain, -12.0, false, false, false},
        {"gain moved on the full path, arrival", gain, -12.0, true, false, false},
        {"volume moved, arrival", volume, 0.5, false, false, false},
        {"panorama moved, arrival", panorama, 0.5, false, false, false},
        {"widening moved, arrival", widening, 0.5, false, false, false},
        {"gain moved while modulated, departure", gain, -6.0, false, true, false},
        {"gain moved while modulated, departure, full path", gain, -6.0, true, true, false},
        {"volume moved while modulated, departure", volume, 0.5, false, true, false},
        {"gain moved after a departure, arrival", gain, -12.0, false, true, true},
        {"volume moved after a departure, arrival", volume, 0.5, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        YGainPan& m = *f.h.module;
        YTypedParameterItem& item = c.item(m);
        if (c.otherStepsOn && &item != &m.Volume) {
            lh::test::Set(m.Volume, 0.75);
        }
        if (c.modulatedBefore) {
            item.SetModulator(new lh::test::OffsetModulator(0.0, false));
        }
        f.ProcessModuleRoad();
        f.ProcessModuleRoad();
        if (!c.arrivesAgain) {
            lh::test::Set(item, c.moved);
        }
        f.ProcessModuleRoad();
        f.ProcessModuleRoad();
        if (c.arrivesAgain) {
            item.SetModulator(nullptr);
            f.ProcessModuleRoad();
            lh::test::Set(item, c.moved);
            f.ProcessModuleRoad();
            f.ProcessModuleRoad();
        }
        const std::vector<std::vector<float>> before = f.h.out;
        item.SetModulator(c.modulatedBefore && !c.arrivesAgain ? nullptr : new lh::test::OffsetModulator(0.0, false));
        f.ProcessModuleRoad();
        int32_t jumps = 0;
        for (int32_t ch = 0; ch < 2; ++ch) {
            for (int32_t i = 0; i < kFrames; ++i) {
                const float x = before[size_t(ch)][size_t(i)];
                const float y = f.h.out[size_t(ch)][size_t(i)];
                if (!(std::fabs(y - x) <= 1e-4 * std::fabs(x) + 1e-7) && jumps++ == 0) {
                    ADD_FAILURE() << "channel " << ch << ", sample " << i << ": " << y << " after " << x;
                }
            }
        }
    }
}

// A stored state loaded between blocks of a steady plan (the gain alone
// changed, or the gain and another item): the planned module gives the
// samples of one pushed down the full path every block, and ends at the
// loaded gain.
TEST(GainPan, StateLoadedWhilePlannedSoundsAsOnTheFullPath) {
    struct Case {
        const char* what;
        double gain;
        double volume;
    };
    const Case cases[] = {{"gain alone", -18.0, 1.0}, {"gain and volume", -18.0, 0.5}, {"volume alone", -6.0, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        YXmlNode stored;
        {
            Fixture source;
            SetSteady(source.h.module->Gain, c.gain);
            SetSteady(source.h.module->Volume, c.volume);
            YStoreContext store{YStoreContext::kStoring, &stored};
            source.h.module->Store(store);
        }
        Fixture planned, full;
        for (Fixture* f : {&planned, &full}) {
            SetSteady(f->h.module->Gain, -6.0);
        }
        const auto block = [&] {
            full.h.module->MarkParametersChanged();
            planned.ProcessModuleRoad();
            full.ProcessModuleRoad();
            for (int32_t ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(planned.h.out[size_t(ch)], full.h.out[size_t(ch)]) << "channel " << ch;
            }
        };
        block();
        block();
        for (Fixture* f : {&planned, &full}) {
            YStoreContext load{0, &stored};
            f->h.module->Store(load);
        }
        block();
        block();
        block();
        EXPECT_NEAR(planned.h.out[0][9] / planned.L(9), std::pow(10.0, c.gain / 20.0) * c.volume * c.volume, 1e-5);
    }
}
