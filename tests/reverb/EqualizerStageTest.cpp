// The reverb's equalizer stages in the module: bypass, mid/side, the
// analyser feeds, Shift, bit-identical block paths, designs off the audio
// thread and their parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "dsp/equalizer/YEqDynamicsRules.h"
#include "tests/reverb/ReverbHarness.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiEventWatch.h"

using lh::test::AllocationCounter;
using lh::test::ReverbHarness;
using lh::test::SetItem;
using lh::test::TextOf;

namespace {

using Buffers = std::vector<std::vector<float>>;

constexpr int32_t kPeak = 0;
constexpr int32_t kHighShelf = 7;

Buffers Noise(int32_t channels, int32_t length, uint32_t seed) {
    return lh::test::NoiseBuffers(channels, length, seed, 0.25f);
}

bool Same(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Band b of stage k: on, of type at hz with gain and dynamic depth (dB).
lh::dsp::YDynamicEqBand& SetBand(YReverbEqualizer& eq, int32_t b, int32_t type, double hz, double gain,
                                 double depth = 0.0) {
    lh::dsp::YDynamicEqBand& band = eq.Band(b);
    band.enabled = 1;
    band.type = type;
    band.frequency = std::log10(hz);
    band.gain = gain;
    band.Dynamics.Depth = depth;
    band.CopyToApplied();
    eq.MarkDesignPending();
    return band;
}

int32_t AnalyserFill(YSpectrumAnalyzer& analyzer) {
    return analyzer.Collectors[0].Levels[0].fill + analyzer.Collectors[1].Levels[0].fill;
}

}  // namespace

TEST(ReverbEqualizerStage, ShiftGivesTheFrequencyFactorOfItsSemitones) {
    EXPECT_EQ(YReverbEqualizer::FrequencyFactor(0.0), 1.0);
    EXPECT_DOUBLE_EQ(YReverbEqualizer::FrequencyFactor(12.0), 2.0);
    EXPECT_DOUBLE_EQ(YReverbEqualizer::FrequencyFactor(-24.0), 0.25);
}

TEST(ReverbEqualizerStage, ADisabledStageTouchesNothingAndFeedsNoAnalyser) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    YReverbEqualizerStage& stage = module.Equalizers[0];
    SetBand(stage.Equalizer, 0, kPeak, 1000.0, 12.0);
    stage.Analyzer.EnableWhenHidden = true;
    Buffers x = Noise(2, 700, 3);
    const Buffers before = x;
    float* p[2] = {x[0].data(), x[1].data()};
    module.ApplyEqualizer(0, p, nullptr, 700);
    EXPECT_TRUE(Same(x[0], before[0]) && Same(x[1], before[1]));
    EXPECT_EQ(AnalyserFill(stage.Analyzer), 0);
}

TEST(ReverbEqualizerStage, TheAnalyserIsFedOnlyWhenShownOrEnabledWhenHidden) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    YReverbEqualizerStage& stage = module.Equalizers[0];
    SetItem(stage.EnableItem, 1.0);
    Buffers x = Noise(2, 100, 3);
    float* p[2] = {x[0].data(), x[1].data()};
    module.ApplyEqualizer(0, p, nullptr, 100);
    EXPECT_EQ(AnalyserFill(stage.Analyzer), 0) << "editor closed";
    stage.Analyzer.EnableWhenHidden = true;
    stage.Analyzer.BuildIfWanted();
    module.ApplyEqualizer(0, p, nullptr, 100);
    EXPECT_GT(AnalyserFill(stage.Analyzer), 0);
}

TEST(ReverbEqualizerStage, MidSideWorksOnTheFirstPairOnlyAndNotOnMono) {
    // A band on the side only: a signal without side passes unchanged, and
    // channels beyond the first pair are never touched.
    auto sixHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& six = *sixHolder;
    six.Configure(48000.0, 6);
    YReverbEqualizerStage& ms = six.Equalizers[1];
    SetItem(ms.EnableItem, 1.0);
    SetBand(ms.Equalizer, 0, kHighShelf, 2000.0, 12.0).flags[0] = 0;
    ms.Equalizer.Band(0).CopyToApplied();
    Buffers x = Noise(6, 2048, 9);
    x[1] = x[0];
    const Buffers before = x;
    float* p[6];
    for (int32_t c = 0; c < 6; ++c) p[c] = x[c].data();
    six.ApplyEqualizer(1, p, nullptr, 2048);
    for (int32_t c = 0; c < 6; ++c) EXPECT_TRUE(Same(x[c], before[c])) << "channel " << c;

    // Mono: the one channel is equalized as it is (the band on the mid).
    auto monoHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& mono = *monoHolder;
    mono.Configure(48000.0, 1);
    YReverbEqualizerStage& m = mono.Equalizers[1];
    SetItem(m.EnableItem, 1.0);
    SetBand(m.Equalizer, 0, kHighShelf, 2000.0, 12.0);
    auto referenceHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& reference = *referenceHolder;
    reference.Configure(48000.0, 1);
    YReverbEqualizerStage& lr = reference.Equalizers[0];
    SetItem(lr.EnableItem, 1.0);
    SetBand(lr.Equalizer, 0, kHighShelf, 2000.0, 12.0);
    Buffers a = Noise(1, 2048, 4), b = a;
    float* pa[1] = {a[0].data()};
    float* pb[1] = {b[0].data()};
    mono.ApplyEqualizer(1, pa, nullptr, 2048);
    reference.ApplyEqualizer(0, pb, nullptr, 2048);
    EXPECT_TRUE(Same(a[0], b[0]));
    EXPECT_FALSE(Same(a[0], Noise(1, 2048, 4)[0])) << "the band was applied";
}

TEST(ReverbEqualizerStage, BlocksOf1024And1025AndOneWholeBlockGiveTheSameOutput) {
    const int32_t length = 3 * 1025 * 4;
    auto render = [&](int32_t block, bool dynamic, bool saturation) {
        auto moduleHolder = std::make_unique<ReverbHarness>();
        ReverbHarness& module = *moduleHolder;
        module.Configure(48000.0, 2);
        YReverbEqualizerStage& stage = module.Equalizers[0];
        SetItem(stage.EnableItem, 1.0);
        SetBand(stage.Equalizer, 0, kPeak, 300.0, 4.0);
        SetBand(stage.Equalizer, 1, kPeak, 2000.0, 0.0, dynamic ? -9.0 : 0.0).Dynamics.LinkChannels = 0.5;
        SetBand(stage.Equalizer, 2, kHighShelf, 6000.0, -3.0, dynamic ? 6.0 : 0.0);
        SetItem(stage.Equalizer.SaturationItem, saturation ? 0.3 : 0.0);
        Buffers x = Noise(2, length, 21);
        // The saturation ramps from 0 over the first block: a block of the
        // same length in every render.
        constexpr int32_t kFirst = 64;
        float* first[2] = {x[0].data(), x[1].data()};
        module.ApplyEqualizer(0, first, nullptr, kFirst);
        EXPECT_EQ(stage.Equalizer.IsDynamicsActive(), dynamic);
        for (int32_t at = kFirst; at < length; at += block) {
            const int32_t n = std::min(block, length - at);
            float* p[2] = {x[0].data() + at, x[1].data() + at};
            module.ApplyEqualizer(0, p, nullptr, n);
        }
        return x;
    };
    for (bool dynamic : {false, true})
        for (bool saturation : {false, true}) {
            const Buffers whole = render(length - 64, dynamic, saturation);
            for (int32_t block : {1024, 1025}) {
                const Buffers b = render(block, dynamic, saturation);
                EXPECT_TRUE(Same(whole[0], b[0]) && Same(whole[1], b[1]))
                    << "blocks of " << block << (dynamic ? ", dynamic" : "") << (saturation ? ", saturated" : "");
            }
        }
}

TEST(ReverbEqualizerStage, ChannelLinkWeights) {
    struct Case {
        double link;
        int32_t channels;
        double own, other;
    };
    for (const Case& c :
         {Case{0.5, 2, 1.5, 0.5}, Case{0.0, 2, 2.0, 0.0}, Case{1.0, 2, 1.0, 1.0}, Case{0.5, 4, 1.25, 0.25}}) {
        const lh::dsp::YEqLinkWeights w = lh::dsp::EqLinkWeights(c.link, c.channels);
        EXPECT_EQ(w.own, c.own) << c.link << " on " << c.channels;
        EXPECT_EQ(w.other, c.other) << c.link << " on " << c.channels;
    }
    struct Scale {
        int32_t channels;
        float scale;
    };
    for (const Scale& c : {Scale{1, 2.0f}, Scale{2, 1.0f}, Scale{4, 0.5f}})
        EXPECT_EQ(lh::dsp::EqLinkedPowerScale(c.channels), c.scale) << c.channels;
}

TEST(ReverbEqualizerStage, ALogarithmicThresholdAtZeroStaysFinite) {
    // The logarithmic shape divides by its threshold term: never 0, also at
    // the ends of the threshold's range.
    for (double threshold : {0.0, 1e-30, 1.0, 2.0}) {
        const float term = lh::dsp::EqThresholdTerm(lh::dsp::kEqShapeLogarithmic, threshold);
        EXPECT_TRUE(std::isfinite(term) && term < 0.0f) << threshold << ": " << term;
    }
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    YReverbEqualizerStage& stage = module.Equalizers[0];
    SetItem(stage.EnableItem, 1.0);
    for (double threshold : {0.0, 1.0}) {
        lh::dsp::YDynamicEqBand& band = SetBand(stage.Equalizer, 0, kPeak, 1000.0, 0.0, -12.0);
        band.Dynamics.Shape = 2;
        band.Dynamics.Threshold = threshold;
        std::vector<float> trace(1024);
        stage.Equalizer.gainTrace = trace.data();
        stage.Equalizer.gainTraceStride = 1024;
        Buffers x = Noise(2, 1024, 5);
        const Buffers in = x;
        float* p[2] = {x[0].data(), x[1].data()};
        module.ApplyEqualizer(0, p, nullptr, 1024);
        // The gain curve itself is a number within the band's reach, so the
        // signal comes through instead of being cleaned away as NaN.
        for (float g : trace) ASSERT_TRUE(g >= -12.0f && g <= 0.0f) << "threshold " << threshold << ": " << g;
        double energyIn = 0.0, energyOut = 0.0;
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < 1024; ++i) {
                energyIn += double(in[c][i]) * in[c][i];
                energyOut += double(x[c][i]) * x[c][i];
            }
        EXPECT_GT(energyOut, 0.5 * energyIn) << "threshold " << threshold;
        stage.Equalizer.gainTrace = nullptr;
    }
}

// Bands change on another thread while blocks run: the audio thread asks
// for designs, never designs, never takes the equalizer's lock or waits,
// and allocates nothing.
TEST(ReverbEqualizerStage, BandsChangingWhileProcessingNeverStallTheAudioThread) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2, 8192, false);
    YReverbEqualizerStage& stage = module.Equalizers[0];
    SetItem(stage.EnableItem, 1.0);
    YReverbEqualizer& eq = stage.Equalizer;
    for (int32_t b = 0; b < 5; ++b) SetBand(eq, b, kPeak, 200.0 * (b + 1), 3.0, -6.0);
    const int32_t block = 256, blocks = 300;
    Buffers in = Noise(2, block * blocks, 13), out(2, std::vector<float>(block * blocks));
    module.Run(in, out, 0, block);
    module.WaitForEqualizers();
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int32_t k = 0; !done.load(); ++k) {
            // The editor writes bands under the equalizer's lock, as the
            // designer reads them.
            eq.lock.Lock();
            eq.Band(k % 5).gain = double(k % 13) - 6.0;
            eq.Band(k % 5).CopyToApplied();
            eq.lock.Unlock();
            eq.MarkDesignPending();
            std::this_thread::yield();
        }
    });
    // The audio thread holds the equalizer's lock's rival for a whole block
    // in the original design; here it must not even try it.
    for (int32_t k = 1; k < blocks; ++k) {
        AllocationCounter counter;
        module.Run(in, out, k * block, block);
        ASSERT_EQ(counter.Count(), 0) << "block " << k;
    }
    done.store(true);
    editor.join();
    module.WaitForEqualizers();
    for (const auto& c : out)
        for (float v : c) ASSERT_TRUE(std::isfinite(v));
}

// A host moves a band item during a block while another thread holds the
// global event lock: the block neither waits nor posts, and the stage's band
// model hears of it at the module's next tick, once.
TEST(ReverbEqualizerParameters, HostBandChangesInABlockReachTheBandModelAtTheNextTickOnce) {
    lh::test::GlobalLockOn lockOn;
    struct Case {
        const char* kind;
        int32_t stage;
        int32_t item;  // in the band's group: 0 enable, 1 frequency, 2 gain, 4 type
        bool applies;  // a value item: processing takes the position at once
    };
    const Case cases[] = {
        {"enable", 0, 0, false},
        {"frequency", 0, 1, true},
        {"gain", 1, 2, true},
        {"type", 1, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto moduleHolder = std::make_unique<ReverbHarness>();
        ReverbHarness& module = *moduleHolder;
        module.Configure(48000.0, 2, 8192, false);
        module.UpdateParameterList();
        YReverbEqualizer& eq = module.Equalizers[c.stage].Equalizer;
        YParameterItem& item = *eq.bandParameters.groups[1]->Item(c.item);
        const int32_t index = module.FindParameterOfItem(&item);
        ASSERT_GE(index, 0);
        struct Model : YTrackedObject {
            void OnChange(YEventPayload* p) {
                ++changes;
                sender = p->sender;
            }
            int changes = 0;
            void* sender = nullptr;
        } model;
        eq.changeEvent.Connect(&model, &Model::OnChange);
        module.ProcessUpdate();
        GetGuiEventQueue().ExecuteAll();
        ASSERT_EQ(model.changes, 0);
        (void)eq.TakeDesignPending();

        const double to = item.GetNormalized() > 0.5 ? 0.0 : 1.0;
        EXPECT_TRUE(lh::test::FinishesWhileGlobalLockHeld([&] { module.SetParameterEdited(0, index, to); }))
            << "the block waited for the global lock";
        if (c.applies) {
            EXPECT_DOUBLE_EQ(item.GetTargetNormalized(), to);
        }
        EXPECT_TRUE(eq.IsDesignPending()) << "the next block redesigns";
        EXPECT_EQ(eq.changeEvent.PendingCount(), 0) << "nothing posted by the block";

        module.ProcessUpdate();
        GetGuiEventQueue().ExecuteAll();
        EXPECT_EQ(model.changes, 1) << "the band model hears of it at the tick";
        EXPECT_EQ(model.sender, &item) << "the notification names the item";
        module.ProcessUpdate();
        GetGuiEventQueue().ExecuteAll();
        EXPECT_EQ(model.changes, 1) << "once";
        // The other stage heard nothing.
        EXPECT_EQ(module.Equalizers[1 - c.stage].Equalizer.changeEvent.PendingCount(), 0);
    }
}

// Every item of both stages reaches hosts under an id no other parameter
// of the module has.
TEST(ReverbEqualizerParameters, BothStagesHaveTheirOwnIds) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    module.UpdateParameterList();
    std::multiset<std::string> ids;
    for (int32_t i = 0; i < module.GetParameterCount(); ++i) ids.insert(TextOf(module.GetParameterID(i)));
    int32_t checked = 0;
    const auto check = [&](YParameterItem* item, const char* expected) {
        const int32_t index = module.FindParameterOfItem(item);
        ASSERT_GE(index, 0) << (expected != nullptr ? expected : "a band item");
        const std::string id = TextOf(module.GetParameterID(index));
        EXPECT_EQ(ids.count(id), 1u) << id;
        if (expected != nullptr) {
            EXPECT_EQ(lh::test::IdOf(*item), expected);
        }
        ++checked;
    };
    for (YReverbEqualizerStage& stage : module.Equalizers) {
        YReverbEqualizer& eq = stage.Equalizer;
        for (auto* group : eq.bandParameters.groups)
            for (int32_t i = 0; i < lh::dsp::YEqBandParameterGroup::kItemCount; ++i) check(group->Item(i), nullptr);
        check(&eq.passParameters->HighPass, nullptr);
        check(&eq.passParameters->LowPassType, nullptr);
    }
    check(&module.Equalizers[0].EnableItem, "Eq");
    check(&module.Equalizers[1].EnableItem, "EqMS");
    check(&module.Equalizers[0].Equalizer.DryWetItem, "DepthEQ");
    check(&module.Equalizers[1].Equalizer.DryWetItem, "DepthEQMS");
    check(&module.Equalizers[0].Equalizer.ShiftItem, "ShiftEQ");
    check(&module.Equalizers[1].Equalizer.ShiftItem, "ShiftEQMS");
    check(&module.Equalizers[0].Equalizer.SaturationItem, "SoftSaturationEQ");
    check(&module.Equalizers[1].Equalizer.SaturationItem, "SoftSaturationEQMS");
    check(&module.Equalizers[0].LocationItem, "EqLocation");
    check(&module.Equalizers[1].LocationItem, "EqLocationMS");
    EXPECT_EQ(checked, 2 * (5 * 17 + 2) + 10);
}

TEST(ReverbEqualizerParameters, DefaultsAndTexts) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    for (YReverbEqualizerStage& stage : module.Equalizers) {
        EXPECT_FALSE(stage.EnableItem.IsOn());
        EXPECT_EQ(stage.GetLocation(), kEqAtReverb);
        EXPECT_EQ(stage.Equalizer.DryWetItem.GetTarget(), 1.0);
        EXPECT_EQ(stage.Equalizer.SaturationItem.GetTarget(), 0.0);
        EXPECT_EQ(stage.Equalizer.ShiftItem.Value().GetMin(), -24.0);
        EXPECT_EQ(stage.Equalizer.ShiftItem.Value().GetMax(), 24.0);
        EXPECT_EQ(stage.Analyzer.Source, 2);
        EXPECT_EQ(stage.Analyzer.Alpha, 0.4f);
    }
    YSignedParameterItem& shift = module.Equalizers[0].Equalizer.ShiftItem;
    shift.Value().SetValue(1.5);
    EXPECT_EQ(TextOf(shift.GetValueText()), "+1.50");
    shift.Value().SetValue(0.0);
    EXPECT_EQ(TextOf(shift.GetValueText()), "0");
    EXPECT_EQ(TextOf(module.Equalizers[1].LocationItem.GetValueText()), "Reverb");
}

// Places that coincide give the same output: "Input after dynamics" without
// dynamics on the input is "Input"; "Reverb after dynamics" with the
// dynamics on the input is "Reverb"; a move between such places is taken at
// once.
TEST(ReverbEqualizerStage, PlacesWithoutDynamicsBetweenThemCoincide) {
    struct Case {
        int32_t a, b;
        bool dynamics, pre;
    };
    const Case cases[] = {{kEqAtInput, kEqAtInputAfterDynamics, false, true},
                          {kEqAtInput, kEqAtInputAfterDynamics, true, false},
                          {kEqAtReverb, kEqAtReverbAfterDynamics, true, true}};
    for (const Case& c : cases) {
        // Moved to `moveTo` (when not -1) halfway through.
        auto render = [&](int32_t location, bool on, int32_t moveTo = -1) {
            auto moduleHolder = std::make_unique<ReverbHarness>();
            ReverbHarness& module = *moduleHolder;
            module.Configure(48000.0, 2);
            SetItem(module.Dynamics.Enabled, c.dynamics ? 1.0 : 0.0);
            SetItem(module.Dynamics.Pre, c.pre ? 1.0 : 0.0);
            YReverbEqualizerStage& stage = module.Equalizers[0];
            SetItem(stage.EnableItem, on ? 1.0 : 0.0);
            stage.LocationItem.Value().SetIndex(location);
            SetBand(stage.Equalizer, 0, kHighShelf, 3000.0, -9.0, 4.0);
            module.MarkChanged();
            Buffers in = Noise(2, 4096, 8), out(2, std::vector<float>(4096));
            for (int32_t at = 0; at < 4096; at += 512) {
                if (at == 2048 && moveTo >= 0) stage.LocationItem.Value().SetIndex(moveTo);
                module.Run(in, out, at, 512);
            }
            return out;
        };
        const Buffers a = render(c.a, true), b = render(c.b, true), off = render(c.a, false);
        EXPECT_TRUE(Same(a[0], b[0]) && Same(a[1], b[1])) << c.a << " and " << c.b;
        // Between them a move has nothing to fade over: it is taken at once.
        const Buffers moved = render(c.a, true, c.b);
        EXPECT_TRUE(Same(a[0], moved[0]) && Same(a[1], moved[1])) << c.a << " moved to " << c.b;
        EXPECT_FALSE(Same(a[0], off[0])) << "the equalizer is heard at " << c.a;
    }
}

// A stage switched off for a while and on again: its equaliser heard none of
// the blocks between, and its memories hold the moment it stopped, another
// moment of the signal. It restarts from what it hears, fading in from it:
// at the output, where what it hears does not depend on it, the first
// sample back is the sample the module gives with the stage off, and the
// equaliser is heard again a fade later. Fully dry, where it hears the
// input itself, what it heard before it was let go by leaves no trace:
// the same bits from the moment back whatever the signal was before.
TEST(ReverbEqualizerStage, AStageSwitchedBackOnRestartsFromWhatItHears) {
    // Back past the switch's fade out (8 blocks), after blocks let go by.
    constexpr int32_t kBlock = 64, kBlocks = 44, kOff = 20, kBack = 32;
    const auto render = [](bool switched, uint32_t seedBefore = 21) {
        auto moduleHolder = std::make_unique<ReverbHarness>();
        ReverbHarness& module = *moduleHolder;
        module.Configure(48000.0, 2);
        SetItem(module.DryWet, 0.0);
        YReverbEqualizerStage& stage = module.Equalizers[0];
        stage.LocationItem.Value().SetIndex(kEqAtOutput);
        SetBand(stage.Equalizer, 0, kPeak, 700.0, 9.0, 0.0);
        SetItem(stage.EnableItem, switched ? 1.0 : 0.0);
        module.MarkChanged();
        Buffers in = Noise(2, kBlock * kBlocks, 21), out(2, std::vector<float>(kBlock * kBlocks));
        const Buffers before = Noise(2, kBlock * kBack, seedBefore);
        for (int32_t c = 0; c < 2; ++c) std::copy(before[c].begin(), before[c].end(), in[c].begin());
        for (int32_t b = 0; b < kBlocks; ++b) {
            if (switched && (b == kOff || b == kBack)) SetItem(stage.EnableItem, b == kBack ? 1.0 : 0.0);
            module.Run(in, out, b * kBlock, kBlock);
        }
        return out;
    };
    const Buffers switched = render(true), off = render(false), otherBefore = render(true, 22);
    const int32_t back = kBack * kBlock;
    for (int32_t c = 0; c < 2; ++c) {
        EXPECT_NE(switched[c][10 * kBlock], off[c][10 * kBlock]) << c << ": heard before";
        EXPECT_EQ(switched[c][back], off[c][back]) << c << ": the first sample back";
        EXPECT_NE(switched[c][back + 10 * kBlock], off[c][back + 10 * kBlock]) << c << ": heard again";
        EXPECT_NE(switched[c][10 * kBlock], otherBefore[c][10 * kBlock]) << c << ": another signal before";
        EXPECT_TRUE(std::equal(switched[c].begin() + back, switched[c].end(), otherBefore[c].begin() + back))
            << c << ": the same from the moment back";
    }
}

TEST(ReverbEqualizerStage, SaturationRamp) {
    struct Case {
        const char* what;
        double target, previous;
        bool on;
        double start, step, previousAfter;
    };
    const Case cases[] = {
        {"from none up", 0.5, 0.0, true, 0.0, 0.005, 0.5},
        {"steady", 0.5, 0.5, true, 0.5, 0.0, 0.5},
        {"steady none", 0.0, 0.0, false, 0.0, 0.0, 0.0},
        {"below the tolerance is none", 1e-11, 0.0, false, 0.0, 0.0, 0.0},
        {"down to none still ramps", 0.0, 0.4, true, 0.4, -0.004, 0.0},
        {"a step below the tolerance is flat", 0.3 + 1e-9, 0.3, true, 0.3, 0.0, 0.3 + 1e-9},
    };
    for (const Case& c : cases) {
        double previous = c.previous;
        const YSaturationRamp ramp = YReverbEqualizer::SaturationRamp(c.target, previous, 100);
        EXPECT_EQ(ramp.on, c.on) << c.what;
        if (c.on) {
            EXPECT_EQ(ramp.start, c.start) << c.what;
            EXPECT_NEAR(ramp.step, c.step, 1e-15) << c.what;
        }
        EXPECT_EQ(previous, c.previousAfter) << c.what;
    }
}

namespace {

// Stage 0 of a stereo module at 48 kHz, switched on.
struct StereoStage {
    StereoStage() : holder(std::make_unique<ReverbHarness>()), module(*holder), eq(module.Equalizers[0].Equalizer) {
        module.Configure(48000.0, 2);
        SetItem(module.Equalizers[0].EnableItem, 1.0);
    }
    // Blocks of 1024 through the stage; returns the last.
    Buffers Run(int32_t blocks, uint32_t seed, float amplitude = 0.25f) {
        Buffers last;
        for (int32_t b = 0; b < blocks; ++b) {
            last = lh::test::NoiseBuffers(2, 1024, seed + b, amplitude);
            float* p[2] = {last[0].data(), last[1].data()};
            module.ApplyEqualizer(0, p, nullptr, 1024);
        }
        return last;
    }
    std::unique_ptr<ReverbHarness> holder;
    ReverbHarness& module;
    YReverbEqualizer& eq;
};

}  // namespace

// A band on the even channels only changes channel 0 of a stereo block,
// static or dynamic, linked, independent or cross-linked.
TEST(ReverbEqualizerStage, AChannelMaskKeepsTheOtherChannelBitIdentical) {
    struct Case {
        const char* what;
        double depth, link;
    };
    const Case cases[] = {
        {"static", 0.0, 1.0}, {"linked", -9.0, 1.0}, {"independent", -9.0, 0.0}, {"cross-linked", -9.0, 0.5}};
    for (const Case& c : cases) {
        StereoStage s;
        lh::dsp::YDynamicEqBand& band = SetBand(s.eq, 0, kPeak, 1000.0, 6.0, c.depth);
        band.flags[1] = 0;
        band.Dynamics.LinkChannels = c.link;
        band.CopyToApplied();
        const Buffers in = lh::test::NoiseBuffers(2, 1024, 77, 0.25f);
        const Buffers out = s.Run(1, 77);
        EXPECT_EQ(s.eq.IsDynamicsActive(), c.depth != 0.0) << c.what;
        EXPECT_TRUE(Same(out[1], in[1])) << c.what << ": channel 1";
        EXPECT_FALSE(Same(out[0], in[0])) << c.what << ": channel 0";
    }
}

// A listened band replaces the whole output by its detector signal; the
// other bands do nothing meanwhile.
TEST(ReverbEqualizerStage, AListenedBandIsHeardAloneInPlaceOfTheOutput) {
    const auto render = [](bool otherBand) {
        StereoStage s;
        SetBand(s.eq, 0, kHighShelf, 5000.0, 12.0, otherBand ? -6.0 : 0.0).enabled = otherBand ? 1 : 0;
        s.eq.Band(0).CopyToApplied();
        SetBand(s.eq, 1, kPeak, 800.0, 0.0, -6.0);
        s.eq.detectorListenBand = 1;
        s.eq.MarkDesignPending();
        return s.Run(3, 11);
    };
    const Buffers alone = render(false), withOther = render(true);
    EXPECT_TRUE(Same(alone[0], withOther[0]) && Same(alone[1], withOther[1]));
    const Buffers input = lh::test::NoiseBuffers(2, 1024, 13, 0.25f);
    EXPECT_FALSE(Same(alone[0], input[0])) << "the detector's band filter was heard";
}

// The dynamic gain never passes the band's depth: a floor for a cut, a
// ceiling for a boost, whatever the level.
TEST(ReverbEqualizerStage, TheDynamicGainStaysWithinItsLimit) {
    for (double depth : {-6.0, 6.0, -18.0}) {
        for (float amplitude : {0.05f, 1.0f, 8.0f}) {
            StereoStage s;
            lh::dsp::YDynamicEqBand& band = SetBand(s.eq, 0, kPeak, 1000.0, 0.0, depth);
            band.width = 0.2;  // a narrow band: the working depth is compensated well beyond the limit
            band.CopyToApplied();
            std::vector<float> trace(1024);
            s.eq.gainTrace = trace.data();
            s.eq.gainTraceStride = 1024;
            float lowest = 0.0f, highest = 0.0f;
            for (int32_t b = 0; b < 20; ++b) {
                s.Run(1, 31 + b, amplitude);
                for (float g : trace) {
                    lowest = std::min(lowest, g);
                    highest = std::max(highest, g);
                }
            }
            if (depth < 0) {
                EXPECT_GE(lowest, float(depth)) << depth << " dB at " << amplitude;
            } else {
                EXPECT_LE(highest, float(depth)) << depth << " dB at " << amplitude;
            }
            if (amplitude >= 8.0f) {
                EXPECT_NEAR(depth < 0 ? lowest : highest, depth, 0.5) << "loud: the limit is reached";
            }
        }
    }
}

// A module cleared once its bypass fade is over next sounds from silence:
// after noise, the clear and then silence, each stage gives silence
// whatever its bands' memories held (a predelay after the stages would
// otherwise let their ringing out after the bypass fade-in).
TEST(ReverbEqualizerStage, AClearedModuleSoundsFromSilenceThroughItsStages) {
    struct Case {
        const char* what;
        int32_t stage;
        int32_t type;  // of band 0
        double depth;
    };
    const Case cases[] = {
        {"a peak", 0, kPeak, 0.0},
        {"a dynamic peak", 0, kPeak, -9.0},
        {"a high shelf on mid and side", 1, kHighShelf, 0.0},
    };
    for (const Case& c : cases) {
        auto moduleHolder = std::make_unique<ReverbHarness>();
        ReverbHarness& module = *moduleHolder;
        module.Configure(48000.0, 2);
        YReverbEqualizerStage& stage = module.Equalizers[c.stage];
        SetItem(stage.EnableItem, 1.0);
        SetBand(stage.Equalizer, 0, c.type, 2000.0, 9.0, c.depth);
        Buffers x = Noise(2, 1024, 17);
        float* p[2] = {x[0].data(), x[1].data()};
        module.ApplyEqualizer(c.stage, p, nullptr, 1024);
        module.ClearAudioState();
        Buffers quiet(2, std::vector<float>(1024));
        float* q[2] = {quiet[0].data(), quiet[1].data()};
        module.ApplyEqualizer(c.stage, q, nullptr, 1024);
        for (int32_t ch = 0; ch < 2; ++ch) {
            const auto loud = std::find_if(quiet[ch].begin(), quiet[ch].end(), [](float v) { return v != 0.0f; });
            EXPECT_TRUE(loud == quiet[ch].end())
                << c.what << ": channel " << ch << " sample " << (loud - quiet[ch].begin()) << " is " << *loud;
        }
        // Straight after the clear a soft signal comes out as through a
        // fresh stage: a detector still holding the noise's level would
        // bend it. Also when the stage was switched off for a while before
        // the clear and on after it: emptied, it has no moment to resume on.
        for (const bool offBefore : {false, true}) {
            auto againHolder = std::make_unique<ReverbHarness>();
            auto freshHolder = std::make_unique<ReverbHarness>();
            for (ReverbHarness* m : {againHolder.get(), freshHolder.get()}) {
                m->Configure(48000.0, 2);
                SetItem(m->Equalizers[c.stage].EnableItem, 1.0);
                SetBand(m->Equalizers[c.stage].Equalizer, 0, c.type, 2000.0, 9.0, c.depth);
            }
            Buffers y = Noise(2, 1024, 17);
            float* r[2] = {y[0].data(), y[1].data()};
            againHolder->ApplyEqualizer(c.stage, r, nullptr, 1024);
            if (offBefore) {
                SetItem(againHolder->Equalizers[c.stage].EnableItem, 0.0);
                Buffers passed = Noise(2, 256, 23), out(2, std::vector<float>(256));
                againHolder->Run(passed, out, 0, 256);
                SetItem(againHolder->Equalizers[c.stage].EnableItem, 1.0);
            }
            againHolder->ClearAudioState();
            Buffers soft = lh::test::NoiseBuffers(2, 1024, 29, 0.05f), freshSoft = soft;
            float* a[2] = {soft[0].data(), soft[1].data()};
            float* b[2] = {freshSoft[0].data(), freshSoft[1].data()};
            againHolder->ApplyEqualizer(c.stage, a, nullptr, 1024);
            freshHolder->ApplyEqualizer(c.stage, b, nullptr, 1024);
            for (int32_t ch = 0; ch < 2; ++ch)
                EXPECT_EQ(soft[ch], freshSoft[ch])
                    << c.what << (offBefore ? ", off before the clear" : "") << ": channel " << ch;
        }
    }
}

// A stage switched off or on while the signal runs fades between its input
// and its output, its soft saturation too, and one switched back within the
// fade turns round where it stands: no step from the switch on larger than
// the module gives standing with the stage on or off, on a low sine, at a
// few moments. The module is fully dry, so the stage at the output hears
// the input itself.
TEST(ReverbEqualizerStage, ASwitchedStageFadesBetweenItsInputAndItsOutput) {
    struct Row {
        const char* name;
        int32_t stage;
        double saturation;
        int32_t offBefore;  // blocks off before the moment (from the set-up on when larger), or 0: on till then
        int32_t back;       // blocks after the moment it switches back, or 0: never
    };
    const Row rows[] = {
        {"switched off", 0, 0.0, 0, 0},
        {"switched off, saturating", 0, 0.5, 0, 0},
        {"mid/side switched off", 1, 0.0, 0, 0},
        {"switched on for the first time", 0, 0.0, 1000, 0},
        {"switched back on", 0, 0.0, 20, 0},
        {"switched back on, saturating", 0, 0.5, 20, 0},
        {"switched off and back on within the fade", 0, 0.0, 0, 4},
        {"switched back on and off again within the fade", 0, 0.5, 20, 4},
    };
    for (const Row& row : rows) {
        for (int32_t moment : {50, 55, 61}) {
            const auto steps = lh::test::SwitchSteps(moment, row.offBefore, row.back, [&](ReverbHarness& module) {
                SetItem(module.DryWet, 0.0);
                YReverbEqualizerStage& stage = module.Equalizers[row.stage];
                stage.LocationItem.Value().SetIndex(kEqAtOutput);
                SetBand(stage.Equalizer, 1, kPeak, 300.0, 9.0);
                SetItem(stage.Equalizer.SaturationItem, row.saturation);
                return [&stage](bool on) { SetItem(stage.EnableItem, on ? 1.0 : 0.0); };
            });
            EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2]))
                << row.name << " at block " << moment << ": " << steps[0] << " against " << steps[1] << " on, "
                << steps[2] << " off";
        }
    }
}

namespace {

// Channel 0 of the low sine through a fresh module at Dry/Wet `dryWet`, in
// blocks of 32 frames, stage 0 boosting 300 Hz by 9 dB at `from`, moved
// to `to` at block `moment` (-1: never) and back `back` blocks later (0:
// never).
std::vector<double> StageMoveOutput(int32_t from, int32_t to, int32_t moment, int32_t back, double dryWet,
                                    int32_t blocks) {
    constexpr int32_t kFrames = 32;
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    SetItem(module.DryWet, dryWet);
    YReverbEqualizerStage& stage = module.Equalizers[0];
    SetItem(stage.EnableItem, 1.0);
    SetBand(stage.Equalizer, 1, kPeak, 300.0, 9.0);
    stage.LocationItem.Value().SetIndex(from);
    module.MarkChanged();
    Buffers in(2, std::vector<float>(kFrames)), out(2, std::vector<float>(kFrames));
    std::vector<double> y;
    for (int32_t b = 0; b < blocks; ++b) {
        if (b == moment) stage.LocationItem.Value().SetIndex(to);
        if (back > 0 && b == moment + back) stage.LocationItem.Value().SetIndex(from);
        lh::test::FillLowSine(in, b, kFrames);
        module.Run(in, out, 0, kFrames);
        y.insert(y.end(), out[0].begin(), out[0].end());
    }
    return y;
}

// The level (dB) of the period of the sine before sample `at`.
double PeriodLevel(const std::vector<double>& y, size_t at) {
    constexpr size_t kPeriod = 218;  // 48 kHz / 220 Hz
    double sum = 0.0;
    for (size_t i = at - kPeriod; i < at; ++i) sum += y[i] * y[i];
    return 10.0 * std::log10(sum / kPeriod + 1e-30);
}

}  // namespace

// A stage whose Location moves while the signal runs goes out where it
// stood while it comes in at its new place from what it hears there, and
// one moved back within the fade turns round where it stands: no step from
// the move larger than the module gives standing at either place, on a low
// sine half dry, half wet (or wet only), at a few moments. Where both
// places lie after the reverberation, the level over the move also stays
// within 2 dB of the lower one standing at either place gives: a stage
// that went out before it came in took its boost away for 10 ms, a dip of
// up to 3.8 dB half mixed and 7.2 dB wet only. (A move across the reverberation
// meets what its memory holds: the boost comes out of it, or into it, as
// the reverberation takes it up.)
TEST(ReverbEqualizerStage, AStageMovedGoesOutWhereItStoodAsItComesInWhereItGoes) {
    struct Row {
        const char* name;
        int32_t from, to;
        int32_t back;  // blocks after the move it moves back, or 0: never
        double dryWet;
        bool level;       // the level over the move is looked at
        int32_t on = -1;  // where it moves then instead of back (-1: back)
    };
    const Row rows[] = {
        {"input to reverb", kEqAtInput, kEqAtReverb, 0, 0.5, false},
        {"reverb to output", kEqAtReverb, kEqAtOutput, 0, 0.5, true},
        {"output to input", kEqAtOutput, kEqAtInput, 0, 0.5, false},
        {"reverb to output and back within the fade", kEqAtReverb, kEqAtOutput, 4, 0.5, true},
        {"reverb to output, wet only", kEqAtReverb, kEqAtOutput, 0, 1.0, true},
        {"output to reverb, wet only", kEqAtOutput, kEqAtReverb, 0, 1.0, true},
        {"input to reverb, wet only", kEqAtInput, kEqAtReverb, 0, 1.0, false},
        // Heard at two places already: the move on waits until the place
        // it left has gone quiet.
        {"reverb to output, on to input within the fade", kEqAtReverb, kEqAtOutput, 4, 0.5, false, kEqAtInput},
    };
    for (const Row& row : rows) {
        for (int32_t moment : {50, 55, 61}) {
            const auto steps = lh::test::SwitchSteps(moment, 0, row.back, [&](ReverbHarness& module) {
                SetItem(module.DryWet, row.dryWet);
                YReverbEqualizerStage& stage = module.Equalizers[0];
                SetItem(stage.EnableItem, 1.0);
                SetBand(stage.Equalizer, 1, kPeak, 300.0, 9.0);
                // Whether it has left its first place in this run.
                auto gone = std::make_shared<bool>(false);
                return [&stage, &row, gone](bool from) {
                    *gone = *gone || !from;
                    stage.LocationItem.Value().SetIndex(!from ? row.to : *gone && row.on >= 0 ? row.on : row.from);
                };
            });
            EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2]))
                << row.name << " at block " << moment << ": " << steps[0] << " against " << steps[1]
                << " where it stood, " << steps[2] << " where it went";
            if (!row.level) continue;
            // From the move to 25 ms on.
            constexpr int32_t kBlocks = 100;
            const std::vector<double> moved = StageMoveOutput(row.from, row.to, moment, row.back, row.dryWet, kBlocks);
            const std::vector<double> from = StageMoveOutput(row.from, row.to, -1, 0, row.dryWet, kBlocks);
            const std::vector<double> to = StageMoveOutput(row.to, row.from, -1, 0, row.dryWet, kBlocks);
            double dip = 0.0;
            for (size_t at = size_t(moment) * 32; at < size_t(moment) * 32 + 1200; ++at) {
                dip = std::min(dip, PeriodLevel(moved, at) - std::min(PeriodLevel(from, at), PeriodLevel(to, at)));
            }
            EXPECT_GT(dip, -2.0) << row.name << " at block " << moment << ": the level dips by " << -dip << " dB";
        }
    }
}
