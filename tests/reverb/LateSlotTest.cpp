#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cstring>
#include <string>

#include "tests/reverb/ReverbHarness.h"

using lh::test::ReverbHarness;

namespace {

std::string Narrow(const YString& text) {
    std::string out;
    for (int32_t i = 0; i < text.Length(); ++i) out.push_back(char(text.CharAt(i)));
    return out;
}

std::string Id(const YParameterItem& item) {
    YString id;
    id.AssignTiny(item.GetId());
    return Narrow(id);
}

// The module, set up offline at 48 kHz stereo, one block run.
struct Fixture {
    Fixture() {
        module.Configure(48000.0, 2);
        Block();
    }
    // A change of items, then the block that applies it.
    void Block(int32_t frames = 256) {
        module.MarkChanged();
        std::vector<std::vector<float>> in(2, std::vector<float>(frames)), out(2, std::vector<float>(frames));
        module.Run(in, out, 0, frames);
        module.ProcessUpdate();
    }
    YReverbLateSlot& Slot(int32_t k = 0) { return module.LateSlot(k); }
    ReverbHarness module;
};

}  // namespace

TEST(LateSlotItems, IdsEndInTheSlotNumberAndDefaultsAreTheTables) {
    ReverbHarness module;
    YReverbLateSlot& s = module.LateSlot(3);
    struct Case {
        YTypedParameterItem* item;
        const char* id;
        double min, max, def;
    };
    const Case cases[] = {
        {&s.Length, "LengthL4", 0.1, 60.0, 2.0},
        {&s.Size, "SizeL4", 0.0, 1.0, 0.5},
        {&s.Predelay, "PredelayL4", 0.0, 1.0, 0.0},
        {&s.Volume, "VolumeL4", 0.0, 2.0, 1.0},
        {&s.Panorama, "PanoramaL4", -1.0, 1.0, 0.0},
        {&s.Widening, "WideningL4", -1.0, 2.0, 0.0},
        {&s.Cross, "CrossL4", 0.0, 2.0, 0.0},
        {&s.Input, "InputL4", 0.0, 2.0, 0.0},
        {&s.Output, "OutputL4", 0.0, 2.0, 1.0},
        {&s.ModulationDepth, "ModulationDepthL4", 0.0, 1.0, 0.5},
        {&s.ModulationRate, "ModulationRateL4", 0.01, 10.0, 0.2},
        {&s.HighPassFrequency, "HPLF4", 1.3010299956639813, 4.301029995663981, 1.3010299956639813},
        {&s.HighPassQ, "HPLQ4", 0.05, 100.0, 0.7071067811865476},
        {&s.LowPassFrequency, "LPLF4", 1.3010299956639813, 4.301029995663981, 4.301029995663981},
        {&s.LowPassQ, "LPLQ4", 0.05, 100.0, 0.7071067811865476},
        {&s.DampLow, "DampLowL4", -20.0, 0.0, -3.0},
        {&s.DampLowFrequency, "DampLowFL4", 20.0, 20000.0, 200.0},
        {&s.DampLowQ, "DampLowQL4", 0.05, 0.7071067811865476, 0.4},
        {&s.DampHigh, "DampHighL4", -20.0, 0.0, -3.0},
        {&s.DampHighFrequency, "DampHighFL4", 20.0, 20000.0, 8000.0},
        {&s.DampHighQ, "DampHighQL4", 0.05, 0.7071067811865476, 0.4},
        {&s.Param1, "Param1L4", -1.0, 1.0, 1.0},
        {&s.Param2, "Param2L4", -1.0, 1.0, 1.0},
        {&s.Param3, "Param3L4", -1.0, 1.0, 1.0},
        {&s.DelayMin, "DelayMinL4", 0.0, 1.0, 0.05},
        {&s.DelayMax, "DelayMaxL4", 0.0, 1.0, 0.5},
        {&s.PitchShift, "PitchShiftL4", -12.0, 12.0, 0.0},
        {&s.FocusDelay, "FocusDelayL4", -4.0, 4.0, -1.0},
        {&s.WidthDelay, "WidthDelayL4", 0.0, 1.0, 0.2},
        {&s.FocusIn, "FocusInL4", -4.0, 4.0, 4.0},
        {&s.WidthIn, "WidthInL4", 0.0, 1.0, 0.0},
        {&s.FocusOut, "FocusOutL4", -4.0, 4.0, 4.0},
        {&s.WidthOut, "WidthOutL4", 0.0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Id(*c.item), c.id);
        EXPECT_EQ(c.item->Value().GetMin(), c.min) << c.id;
        EXPECT_EQ(c.item->Value().GetMax(), c.max) << c.id;
        EXPECT_EQ(c.item->Value().GetDefault(), c.def) << c.id;
        EXPECT_EQ(c.item->GetTarget(), c.def) << c.id;
    }
    struct IntCase {
        YIntParameterItem* item;
        const char* id;
        int32_t min, max, def;
    };
    const IntCase ints[] = {
        {&s.Complexity, "ComplexityL4", 1, 64, 8},        {&s.DampLowSparse, "DampLowSparseL4", 1, 8, 4},
        {&s.DampHighSparse, "DampHighSparseL4", 1, 8, 2}, {&s.Seed, "SeedL4", 0, 2147483647, 12345678},
        {&s.Panic, "PanicL4", 0, 2147483647, 12345678},
    };
    for (const IntCase& c : ints) {
        EXPECT_EQ(Id(*c.item), c.id);
        EXPECT_EQ(c.item->Value().GetMin(), c.min) << c.id;
        EXPECT_EQ(c.item->Value().GetMax(), c.max) << c.id;
        EXPECT_EQ(c.item->Value().Get(), c.def) << c.id;
    }
    EXPECT_EQ(Id(s.Enabled), "Late4");
    EXPECT_EQ(Id(s.Designer), "Designer4");
    EXPECT_EQ(Id(s.OrderOut), "OrderOutL4");
    EXPECT_EQ(Narrow(s.OrderOut.Value().FormatValue()), "Random");
    s.OrderOut.Value().SetIndex(8);
    EXPECT_EQ(Narrow(s.OrderOut.Value().FormatValue()), "Down (4 sets)");
    EXPECT_EQ(Narrow(s.Engine.GetAlgorithm()), "reverb");
    // Only the first slot starts switched on; the dampening panels all on.
    for (int32_t k = 0; k < YReverbModule::kLateSlotCount; ++k) {
        EXPECT_EQ(module.LateSlot(k).Enabled.IsOn(), k == 0) << k;
        EXPECT_TRUE(module.LateSlot(k).DampLowEnabled.IsOn());
        EXPECT_TRUE(module.LateSlot(k).DampHighEnabled.IsOn());
        EXPECT_FALSE(module.LateSlot(k).Early.IsOn());
    }
}

TEST(LateSlotItems, RecordCarriesNegatedFocusAndSwitchedOffDampingAsNone) {
    ReverbHarness module;
    YReverbLateSlot& s = module.LateSlot(0);
    YReverbLateInputs in = s.ReadInputs(48000.0, 2);
    EXPECT_EQ(in.Record.DelayFocusExponent, 1.0);
    EXPECT_EQ(in.Record.InputFocusExponent, -4.0);
    EXPECT_EQ(in.Record.OutputFocusExponent, -4.0);
    EXPECT_EQ(in.Record.Seed, 12345678);
    EXPECT_EQ(in.Record.Complexity, 8);
    s.DampLowEnabled.SetNormalizedQuiet(0.0);
    in = s.ReadInputs(48000.0, 2);
    EXPECT_FALSE(in.Record.DampLowEnabled);
    EXPECT_EQ(in.Record.DampLowFrequency, 0.0);
    EXPECT_EQ(in.Record.DampLowQ, 0.0);
    EXPECT_EQ(in.Record.DampLowGain, 0.0);
    EXPECT_EQ(in.Record.DampLowSparse, 1);
    EXPECT_TRUE(in.Record.DampHighEnabled);
    EXPECT_EQ(in.Record.DampHighFrequency, 8000.0);
    EXPECT_EQ(in.Record.DampHighSparse, 2);
    EXPECT_EQ(in.Record.DampHighGain, -3.0);
}

TEST(LateSlotItems, SeedAndPanicRandomiseOverTheWholeRange) {
    ReverbHarness module;
    YReverbLateSlot& s = module.LateSlot(0);
    int32_t highest = 0;
    for (int i = 0; i < 200; ++i) {
        s.Seed.Randomise();
        const int32_t v = s.Seed.Value().Get();
        ASSERT_GE(v, 0);
        highest = std::max(highest, v);
    }
    // Far beyond what a 16-bit draw could reach.
    EXPECT_GT(highest, 1 << 30);
}

TEST(LateSlotBuild, AFailedAlgorithmSilencesTheSlotAndShowsTheParsersMessage) {
    Fixture f;
    f.module.SetLateAlgorithm(0, YString::Literal("foo"));
    f.Block();
    EXPECT_FALSE(f.Slot().Active);
    EXPECT_EQ(Narrow(f.Slot().StatusText), "Unknown processor 'foo'.");
    EXPECT_EQ(Narrow(f.module.GetAlgorithmStatusMarkup(0)), "Status: <cred>Unknown processor 'foo'.");
    f.module.SetLateAlgorithm(0, YString::Literal("comb"));
    f.Block();
    EXPECT_TRUE(f.Slot().Active);
    EXPECT_TRUE(f.Slot().StatusText.IsEmpty());
    EXPECT_EQ(Narrow(f.module.GetAlgorithmStatusMarkup(0)), "Status: <cgreen>Ok");
    // An expression that yields nothing is an error too, never "Ok".
    f.module.SetLateAlgorithm(0, YString::Literal("comb({})"));
    f.Block();
    EXPECT_FALSE(f.Slot().Active);
    EXPECT_EQ(Narrow(f.module.GetAlgorithmStatusMarkup(0)), "Status: <cred>Expression '' is empty.");
    // An empty text holds no processor and no error: silent, "Ok".
    f.module.SetLateAlgorithm(0, YString::Literal(" ; ;"));
    f.Block();
    EXPECT_FALSE(f.Slot().Active);
    EXPECT_EQ(Narrow(f.module.GetAlgorithmStatusMarkup(0)), "Status: <cgreen>Ok");
}

TEST(LateSlotBuild, OnlyRealChangesBuildANewEngine) {
    Fixture f;
    const YReverbNetwork* first = f.Slot().Engine.GetLive();
    ASSERT_NE(first, nullptr);
    // The same text again: nothing the engine depends on changed.
    f.Slot().Engine.SetAlgorithm(YString::Literal("reverb"));
    f.Block();
    EXPECT_EQ(f.Slot().Engine.GetLive(), first);
    // Volume is read by the block road: no update pass, no build.
    f.Slot().Volume.SetNormalized(0.25);
    f.Block();
    EXPECT_EQ(f.Slot().Engine.GetLive(), first);
    // A change of letter case is a new text.
    f.Slot().Engine.SetAlgorithm(YString::Literal("Reverb"));
    f.Block();
    const YReverbNetwork* second = f.Slot().Engine.GetLive();
    EXPECT_NE(second, first);
    EXPECT_TRUE(f.Slot().Active);
    // The network the new text replaced fades out first (a build coming
    // meanwhile waits for it, offline too).
    while (f.Slot().Engine.IsFading()) f.Block();
    // Length is a build input; Panic resets.
    f.Slot().Length.SetNormalized(0.5);
    f.Block();
    EXPECT_NE(f.Slot().Engine.GetLive(), second);
    const YReverbNetwork* third = f.Slot().Engine.GetLive();
    f.Slot().Panic.Value().SetValue(7);
    f.Block();
    EXPECT_NE(f.Slot().Engine.GetLive(), third);
}

// A build-record change keeps the slot sounding: the new engine takes over
// the running one's lines. A Panic reset and a new parse start empty.
TEST(LateSlotBuild, ARecordChangeCarriesTheTailOnWhileResetsAndNewParsesStartEmpty) {
    struct Case {
        const char* name;
        void (*change)(YReverbLateSlot&);
        bool carries;
    };
    const Case cases[] = {
        {"Length", [](YReverbLateSlot& s) { s.Length.SetNormalized(0.6); }, true},
        {"Size", [](YReverbLateSlot& s) { s.Size.SetNormalized(0.7); }, true},
        {"Seed", [](YReverbLateSlot& s) { s.Seed.Value().SetValue(4242); }, true},
        {"Panic", [](YReverbLateSlot& s) { s.Panic.Value().SetValue(7); }, false},
        {"Complexity", [](YReverbLateSlot& s) { s.Complexity.Value().SetValue(5); }, false},
    };
    for (const Case& c : cases) {
        ReverbHarness module;
        module.Configure(48000.0, 2);
        module.EarlySlot(0).enable.SetNormalizedQuiet(0.0);
        module.DryWet.Value().SetValue(1.0);
        module.DryWet.SyncTarget();
        module.EarlyLate.Value().SetValue(1.0);
        module.EarlyLate.SyncTarget();
        module.MarkChanged();
        const int32_t block = 512, blocks = 24, changeAt = 16;
        std::vector<std::vector<float>> in(2, std::vector<float>(block * blocks)), out = in;
        in[0][0] = in[1][0] = 1.0f;
        auto energy = [&](int32_t k) {
            double sum = 0;
            for (const auto& channel : out)
                for (int32_t i = k * block; i < (k + 1) * block; ++i) sum += double(channel[i]) * channel[i];
            return sum;
        };
        for (int32_t k = 0; k < blocks; ++k) {
            if (k == changeAt) {
                c.change(module.LateSlot(0));
                module.MarkChanged();
            }
            module.Run(in, out, k * block, block);
        }
        // A network starting afresh lets the old tail fade out beside it
        // over the input's ramp (under five blocks).
        const double before = energy(changeAt - 1), after = energy(c.carries ? changeAt : changeAt + 5);
        ASSERT_GT(before, 0.0) << c.name;
        if (c.carries) {
            EXPECT_GT(after, 0.05 * before) << c.name;
        } else {
            EXPECT_LT(after, 1e-12 * before) << c.name;
        }
    }
}

TEST(LateSlotBuild, SwitchingASlotOnBuildsItAndOffSilencesIt) {
    Fixture f;
    EXPECT_FALSE(f.Slot(2).Active);
    f.Slot(2).Enabled.SetNormalizedQuiet(1.0);
    f.Block();
    EXPECT_TRUE(f.Slot(2).Active);
    f.Slot(2).Enabled.SetNormalizedQuiet(0.0);
    f.Block();
    EXPECT_FALSE(f.Slot(2).Active);
}

TEST(ReverbModuleLife, ModulationUnitAndTailFollowTheSetUp) {
    struct Case {
        double rate;
        int32_t unit;
    };
    for (const Case c : {Case{44100.0, 220}, Case{48000.0, 240}, Case{22050.0, 110}, Case{384000.0, 1920}}) {
        ReverbHarness module;
        module.Configure(c.rate, 2);
        EXPECT_EQ(module.GetModulationUnit(), c.unit) << c.rate;
    }
    Fixture f;
    // The tail: global predelay, every active slot's predelay and its
    // engine's own delay.
    for (int32_t k = 0; k < YReverbModule::kLateSlotCount; ++k) {
        f.Slot(k).Enabled.SetNormalizedQuiet(0.0);
    }
    f.module.Predelay.Value().SetValue(0.25);
    f.module.Predelay.SyncTarget();
    f.Block();
    EXPECT_EQ(f.module.GetTailLength(), 12000);
    f.Slot(0).Enabled.SetNormalizedQuiet(1.0);
    f.Slot(0).Predelay.Value().SetValue(0.1);
    f.Slot(0).Predelay.SyncTarget();
    f.Block();
    ASSERT_TRUE(f.Slot(0).Active);
    const int32_t engine = f.Slot(0).Engine.GetLive()->GetRoot()->GetDelayLength(0);
    EXPECT_EQ(f.module.GetTailLength(), 12000 + 4800 + engine);
}

TEST(ReverbModuleLife, ChannelCountChangesRebuildEveryEngine) {
    ReverbHarness module;
    for (const int32_t asked : {2, 1, 2}) {
        module.Configure(48000.0, asked);
        const int32_t channels = module.GetActiveChannelCount();
        ASSERT_EQ(channels, asked);
        ASSERT_TRUE(module.LateSlot(0).Active) << channels;
        ASSERT_EQ(module.LateSlot(0).Engine.GetLive()->GetChannelCount(), channels);
        const auto out = module.Impulse(channels, 9600, 480);
        for (int32_t c = 0; c < channels; ++c) {
            double energy = 0.0;
            for (float v : out[c]) {
                ASSERT_TRUE(std::isfinite(v));
                energy += double(v) * v;
            }
            EXPECT_GT(energy, 0.01) << channels << " channels, channel " << c;
        }
    }
}

// Hosts set up more than once before they play: a second set-up with
// nothing changed and no block run keeps the engines it has, one after
// blocks or a change builds anew; either way the module then sounds as
// after a single set-up.
TEST(ReverbModuleLife, ASecondSetUpBeforeAnyBlockKeepsTheEngines) {
    ReverbHarness single;
    single.Configure(48000.0, 2);
    const auto want = single.Impulse(2, 9600, 480);
    struct Case {
        const char* name;
        bool playFirst;
        double rate;
        bool keeps;
    };
    const Case cases[] = {
        {"unplayed", false, 48000.0, true},
        {"played", true, 48000.0, false},
        {"new rate", false, 44100.0, false},
    };
    for (const Case& c : cases) {
        ReverbHarness module;
        module.Configure(c.rate, 2);
        if (c.playFirst) module.Impulse(2, 2048, 512);
        YReverbLateSlot& slot = module.LateSlot(0);
        const YReverbNetwork* first = slot.Engine.GetLive();
        EXPECT_EQ(slot.Engine.IsUnplayedBuildOf(slot.ReadInputs(48000.0, 2)), c.keeps) << c.name;
        module.Configure(48000.0, 2);
        ASSERT_TRUE(slot.Active) << c.name;
        // (A new build may reuse the old one's address: only keeping is told.)
        if (c.keeps) {
            EXPECT_EQ(slot.Engine.GetLive(), first) << c.name;
        }
        const auto got = module.Impulse(2, 9600, 480);
        for (size_t ch = 0; ch < want.size(); ++ch)
            ASSERT_EQ(0, std::memcmp(want[ch].data(), got[ch].data(), want[ch].size() * sizeof(float)))
                << c.name << ", channel " << ch;
    }
}

TEST(LateSlotItems, HelpTextsNameTheirItem) {
    ReverbHarness module;
    YReverbLateSlot& s = module.LateSlot(2);
    struct Case {
        const YParameterItem* item;
        const char* start;
    };
    const Case cases[] = {
        {&s.Enabled, "<name>Late panel</name> contains"},
        {&s.Length, "<name>Length</name> controls the decay length"},
        {&s.Modulation, "<name>Modulation panel</name>"},
        {&s.DampHighSparse, "<name>Sparse</name> lets you avoid"},
        {&s.Designer, "<name>Designer panel</name>"},
        {&s.Param3,
         "<name>Param 3</name> controls the user defined parameter, which you can implant into the "
         "<reference>Algorithm</reference> via '$3'."},
        {&s.DelayMax, "<name>Delay max</name> controls the maximum"},
        {&s.OrderOut, "<name>Output order</name> controls the order of the output coefficients."},
        {&s.UnrelatedSeed, "<name>Channel seeds unrelated</name>"},
    };
    for (const Case& c : cases) {
        const std::string info = Narrow(c.item->GetInfo());
        EXPECT_EQ(info.rfind(c.start, 0), 0u) << info;
    }
}

namespace {

// A slot's high-pass or low-pass panel with its frequency item.
struct SlotFilterItems {
    YGroupParameterItem* panel;
    YTypedParameterItem* frequency;
};

}  // namespace

// A slot's high-pass or low-pass switched off or on while the reverb runs
// fades between what it hears and what it gives, and one switched back
// within the fade turns round where it stands: no step from the switch
// larger than the module gives standing with the filter on or off, on the
// wet output of a low sine, at a few moments. The early slots share the
// late slots' filter stage.
TEST(LateSlotFilters, ASwitchedFilterFadesBetweenItsInputAndItsOutput) {
    using Pick = SlotFilterItems (*)(ReverbHarness&);
    const Pick lateHigh = [](ReverbHarness& m) {
        return SlotFilterItems{&m.LateSlot(0).HighPass, &m.LateSlot(0).HighPassFrequency};
    };
    const Pick lateLow = [](ReverbHarness& m) {
        return SlotFilterItems{&m.LateSlot(0).LowPass, &m.LateSlot(0).LowPassFrequency};
    };
    const Pick earlyHigh = [](ReverbHarness& m) {
        return SlotFilterItems{&m.EarlySlot(0).highPass, &m.EarlySlot(0).highPassFrequency};
    };
    struct Row {
        const char* name;
        Pick filter;
        double hz;
        Pick other;  // a second filter on throughout the slot, or null
        double otherHz;
        int32_t offBefore;  // blocks off before the moment (from the set-up on when larger), or 0: on till then
        int32_t back;       // blocks after the moment it switches back, or 0: never
    };
    const Row rows[] = {
        {"a 400 Hz low-pass switched off", lateLow, 400.0, nullptr, 0.0, 0, 0},
        {"a 300 Hz high-pass switched off", lateHigh, 300.0, nullptr, 0.0, 0, 0},
        {"a 400 Hz low-pass switched back on", lateLow, 400.0, nullptr, 0.0, 20, 0},
        {"a 300 Hz high-pass switched back on", lateHigh, 300.0, nullptr, 0.0, 20, 0},
        {"a low-pass switched on for the first time", lateLow, 400.0, nullptr, 0.0, 1000, 0},
        {"a low-pass switched off and back on within the fade", lateLow, 400.0, nullptr, 0.0, 0, 4},
        {"a high-pass switched back on and off again within the fade", lateHigh, 300.0, nullptr, 0.0, 20, 4},
        {"a low-pass behind a high-pass switched off", lateLow, 400.0, lateHigh, 100.0, 0, 0},
        {"a high-pass in front of a low-pass switched back on", lateHigh, 300.0, lateLow, 2000.0, 20, 0},
        {"an early slot's high-pass switched off", earlyHigh, 300.0, nullptr, 0.0, 0, 0},
    };
    for (const Row& row : rows) {
        for (int32_t moment : {50, 55, 61}) {
            const auto steps = lh::test::SwitchSteps(moment, row.offBefore, row.back, [&](ReverbHarness& module) {
                EXPECT_TRUE(module.LateSlot(0).Active) << row.name;
                lh::test::SetItem(module.DryWet, 1.0);
                // The late slot heard alone unless the row's filter is the
                // early slot's.
                lh::test::SetItem(module.EarlySlot(0).enable, row.filter == earlyHigh ? 1.0 : 0.0);
                const SlotFilterItems filter = row.filter(module);
                filter.frequency->Value().SetValue(std::log10(row.hz));
                filter.frequency->SyncTarget();
                if (row.other != nullptr) {
                    const SlotFilterItems other = row.other(module);
                    other.frequency->Value().SetValue(std::log10(row.otherHz));
                    other.frequency->SyncTarget();
                    lh::test::SetItem(*other.panel, 1.0);
                }
                return [filter](bool on) { lh::test::SetItem(*filter.panel, on ? 1.0 : 0.0); };
            });
            EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2]))
                << row.name << " at block " << moment << ": " << steps[0] << " against " << steps[1] << " on, "
                << steps[2] << " off";
        }
    }
}
