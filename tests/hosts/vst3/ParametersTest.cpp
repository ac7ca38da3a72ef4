#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/YHostRoad.h"
#include "tests/hosts/common/ManyParametersPlugin.h"
#include "tests/hosts/common/NamingPlugin.h"
#include "tests/hosts/common/SettlingPlugin.h"
#include "tests/hosts/common/SetupHolder.h"
#include "tests/hosts/common/WatchedBlockPlugin.h"
#include "tests/hosts/vst3/Vst3Fixture.h"

namespace {

namespace vst = lh::vst3;
using lh::test::MockAttributes;
using lh::test::MockBlock;
using lh::test::MockChanges;
using lh::test::MockEvents;
using lh::test::Vst3Instance;

std::u16string TitleOf(YAudioPluginVST3Adapter& adapter, vst::ParamID id) {
    for (int32_t i = 0; i < adapter.getParameterCount(); ++i) {
        vst::ParameterInfo info{};
        adapter.getParameterInfo(i, info);
        if (info.id == id) {
            return info.title;
        }
    }
    return u"<none>";
}

TEST_F(Vst3Instance, RegistersPluginParametersBypassAndControllers) {
    struct Case {
        const char* name;
        bool inputs;
        int32_t controllers;
        vst::ParamID id;
        const char16_t* title;
    };
    const Case cases[] = {
        {"with inputs", true, 130, 10007, u"MIDI CC 7"},
        {"without inputs", false, 2080, 10397, u"MIDI CC 7 channel 4"},
    };
    for (const Case& c : cases) {
        Make(c.inputs ? &CreateStandInPlugin : &lh::test::MakeNoInputPlugin);
        EXPECT_EQ(adapter->getParameterCount(), N() + 1 + c.controllers) << c.name;
        EXPECT_EQ(TitleOf(*adapter, c.id), c.title) << c.name;
        vst::ParameterInfo bypass{};
        ASSERT_EQ(adapter->getParameterInfo(N(), bypass), vst::kResultOk);
        EXPECT_EQ(bypass.id, 32767u);
        EXPECT_EQ(bypass.flags, 65537);
        EXPECT_EQ(bypass.stepCount, 1);
        EXPECT_EQ(std::u16string(bypass.title), u"Bypass");
        vst::ParameterInfo first{};
        ASSERT_EQ(adapter->getParameterInfo(0, first), vst::kResultOk);
        EXPECT_EQ(first.flags, vst::ParameterInfo::kCanAutomate);
        EXPECT_EQ(first.defaultNormalizedValue, double(float(Plugin().GetParameter(0).item->GetDefaultNormalized())));
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

TEST_F(Vst3Instance, MapsOnlyRegisteredControllersAndChannels) {
    struct Case {
        bool inputs;
        int16_t channel;
        int16_t controller;
        vst::tresult result;
        vst::ParamID id;
    };
    const Case cases[] = {
        {true, 5, 1, vst::kResultOk, 10001},     {false, 5, 1, vst::kResultOk, 10651},
        {false, 15, 129, vst::kResultOk, 12079}, {false, 0, 130, vst::kResultFalse, 0},
        {false, 16, 1, vst::kResultFalse, 0},    {true, -1, 1, vst::kResultFalse, 0},
        {true, 0, -1, vst::kResultFalse, 0},
    };
    for (const Case& c : cases) {
        Make(c.inputs ? &CreateStandInPlugin : &lh::test::MakeNoInputPlugin);
        vst::ParamID id = 0;
        EXPECT_EQ(adapter->getMidiControllerAssignment(0, c.channel, c.controller, id), c.result)
            << c.channel << "/" << c.controller;
        EXPECT_EQ(id, c.id) << c.channel << "/" << c.controller;
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

TEST_F(Vst3Instance, IgnoresHostIdentifiersOutsideTheRegisteredRanges) {
    Make();
    Start();
    EXPECT_EQ(adapter->setParamNormalized(vst::ParamID(N()), 0.5), vst::kResultFalse);
    EXPECT_EQ(adapter->setParamNormalized(9999, 0.5), vst::kResultFalse);
    EXPECT_EQ(adapter->GetPendingValueCount(), 0);
    // With inputs only channel 0's controllers exist: 10130 would be
    // channel 1, and 12080 on would overflow the status byte.
    MockChanges changes;
    for (vst::ParamID id :
         {vst::ParamID(N()), vst::ParamID(9999), vst::ParamID(10130), vst::ParamID(12080), vst::ParamID(40000)}) {
        changes.Add(id, 0, 1.0);
    }
    MockEvents out;
    Run(64, &changes, nullptr, &out);
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(adapter->getParamNormalized(vst::ParamID(N())), 0.0);
}

TEST_F(Vst3Instance, AppliesHostChangesLimitedAndNotWhileEchoing) {
    Make();
    Start();
    adapter->HandleParameterChange(0, 0, 1.3);
    EXPECT_EQ(Plugin().GetParameter(0).item->GetNormalized(), 1.0);
    Plugin().BeginNoEcho();
    adapter->HandleParameterChange(0, 0, 0.2);
    Plugin().EndNoEcho();
    EXPECT_EQ(Plugin().GetParameter(0).item->GetNormalized(), 1.0);
    adapter->HandleParameterChange(32767, 0, 0.7);
    EXPECT_TRUE(Plugin().IsBypassed());
    EXPECT_EQ(adapter->getParamNormalized(32767), 1.0);
}

TEST_F(Vst3Instance, AValueSetOnTheControllerIsAnsweredUntilTheNextBlock) {
    Make();
    Start();
    const double current = Plugin().GetParameter(1).item->GetNormalized();
    ASSERT_EQ(adapter->setParamNormalized(1, 0.123), vst::kResultOk);
    ASSERT_EQ(adapter->setParamNormalized(1, 0.25), vst::kResultOk);
    EXPECT_EQ(adapter->GetPendingValueCount(), 1);
    EXPECT_EQ(adapter->getParamNormalized(1), 0.25);
    Run(64);
    EXPECT_EQ(adapter->GetPendingValueCount(), 0);
    EXPECT_EQ(adapter->getParamNormalized(1), current);
}

TEST_F(Vst3Instance, TextsFollowTheValueAskedAbout) {
    Make();
    vst::String128 text = {};
    ASSERT_EQ(adapter->getParamStringByValue(32767, 1.0, text), vst::kResultOk);
    EXPECT_EQ(std::u16string(text), u"On");
    ASSERT_EQ(adapter->getParamStringByValue(32767, 0.0, text), vst::kResultOk);
    EXPECT_EQ(std::u16string(text), u"Off");
    ASSERT_EQ(adapter->getParamStringByValue(10005, 0.5, text), vst::kResultOk);
    EXPECT_EQ(std::u16string(text), u"0.5000");
    ASSERT_EQ(adapter->getParamStringByValue(5000, 0.5, text), vst::kResultOk);
    EXPECT_EQ(std::u16string(text), u"");
    ASSERT_EQ(adapter->getParamStringByValue(0, 1.0, text), vst::kResultOk);
    const YString expected = Plugin().GetParameter(0).item->FormatNormalized(1.0);
    EXPECT_EQ(std::u16string(text), lh::test::Wide(expected));
    vst::ParamValue value = 1.0;
    ASSERT_EQ(adapter->getParamValueByString(32767, text, value), vst::kResultOk);
    EXPECT_EQ(value, 0.0);

    YString longText;
    for (int i = 0; i < 200; ++i) {
        longText += u'x';
    }
    CopyToString128(longText, text);
    EXPECT_EQ(std::u16string(text).size(), 127u);
}

TEST_F(Vst3Instance, BypassAutomationGoesToTheHostWithoutItsEcho) {
    Make();
    adapter->SendBypassAutomation(1.0);
    ASSERT_EQ(handler.edits.size(), 1u);
    EXPECT_EQ(handler.edits[0].first, 32767u);
    EXPECT_EQ(handler.edits[0].second, 1.0);
    EXPECT_FALSE(lh::hosts::EchoSuppressed(Plugin()));
}

TEST_F(Vst3Instance, RenamingTouchesOnlyThePluginParametersRegistered) {
    Make(&lh::test::MakeGrowingPlugin);
    const int32_t registered = N();
    static_cast<lh::test::GrowingPlugin&>(Plugin()).ShowLate();
    ASSERT_EQ(N(), registered + 1);
    handler.restarts.clear();
    adapter->UpdateParameterNames();
    EXPECT_EQ(handler.restarts, std::vector<int32_t>{vst::kParamTitlesChanged | vst::kParamValuesChanged});
    EXPECT_EQ(TitleOf(*adapter, 32767), u"Bypass");
    EXPECT_EQ(TitleOf(*adapter, 10000), u"MIDI CC 0");
    EXPECT_EQ(adapter->GetRegisteredPluginParameters(), registered);
    EXPECT_EQ(adapter->getParameterCount(), registered + 1 + 130);
}

TEST_F(Vst3Instance, AnswersOneRootUnitAndOneListOf128Programs) {
    Make();
    vst::UnitInfo unit{};
    unit.id = 77;
    EXPECT_EQ(adapter->getUnitInfo(1, unit), vst::kResultFalse);
    EXPECT_EQ(unit.id, 77);
    ASSERT_EQ(adapter->getUnitInfo(0, unit), vst::kResultOk);
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(unit.programListId, 32766);
    vst::ProgramListInfo list{};
    ASSERT_EQ(adapter->getProgramListInfo(0, list), vst::kResultOk);
    EXPECT_EQ(list.programCount, 128);
    EXPECT_EQ(std::u16string(list.name), u"Presets");
    vst::String128 name = {};
    ASSERT_EQ(adapter->getProgramName(32766, 5, name), vst::kResultOk);
    EXPECT_EQ(std::u16string(name), u"5");
    EXPECT_EQ(adapter->getProgramName(0, 5, name), vst::kResultFalse);
    EXPECT_EQ(adapter->hasProgramPitchNames(32766, 0), vst::kResultFalse);
}

// The plug-in hears of a change of the track's name or colour, once per
// host update, and never of a name that only changed its letter case.
TEST_F(Vst3Instance, TakesTheTracksNameAndColour) {
    Make(&lh::test::MakeNamingPlugin);
    const int& told = static_cast<lh::test::NamingPlugin&>(Plugin()).trackInfoChanges;
    EXPECT_EQ(adapter->setChannelContextInfos(nullptr), vst::kResultFalse);
    MockAttributes attributes;
    attributes.hasName = true;
    attributes.name = u"Vocals";
    attributes.hasColour = true;
    attributes.colour = 0;  // as it was: only the name changes
    ASSERT_EQ(adapter->setChannelContextInfos(&attributes), vst::kResultOk);
    EXPECT_EQ(lh::test::Wide(adapter->GetTrackName()), u"Vocals");
    EXPECT_EQ(told, 1);
    attributes.name = u"VOCALS";  // only the case differs: kept as it was
    adapter->setChannelContextInfos(&attributes);
    EXPECT_EQ(lh::test::Wide(adapter->GetTrackName()), u"Vocals");
    EXPECT_EQ(told, 1);
    attributes.hasName = false;  // a host that sends only the colour
    attributes.colour = 0xFF102030;
    adapter->setChannelContextInfos(&attributes);
    EXPECT_EQ(adapter->GetTrackColour(), int32_t(0xFF102030));
    EXPECT_EQ(told, 2);
    attributes.hasName = true;  // both at once: told once
    attributes.name = u"Drums";
    attributes.colour = 0xFF000000;
    adapter->setChannelContextInfos(&attributes);
    EXPECT_EQ(lh::test::Wide(adapter->GetTrackName()), u"Drums");
    EXPECT_EQ(told, 3);
}

// Pitch names come from the plug-in's key names on channel 0, the same for
// every program; a name longer than the host's field is cut to fit.
TEST_F(Vst3Instance, AnswersPitchNamesFromThePluginsKeyNames) {
    using lh::test::NamingPlugin;
    Make(&lh::test::MakeNamingPlugin);
    EXPECT_EQ(adapter->hasProgramPitchNames(32766, 3), vst::kResultOk);
    struct Case {
        int16_t pitch;
        vst::tresult answer;
        std::u16string name;
    } cases[] = {
        {NamingPlugin::kKick, vst::kResultOk, u"Kick"},
        {NamingPlugin::kLongWord, vst::kResultOk, std::u16string(127, u'x')},
        {40, vst::kResultFalse, u"unchanged"},
        {-1, vst::kResultFalse, u"unchanged"},
    };
    for (const Case& c : cases) {
        vst::String128 name = {};
        std::u16string(u"unchanged").copy(name, 9);
        EXPECT_EQ(adapter->getProgramPitchName(32766, 0, c.pitch, name), c.answer) << c.pitch;
        EXPECT_EQ(std::u16string(name), c.name) << c.pitch;
    }
    EXPECT_EQ(adapter->getProgramPitchName(32766, 0, NamingPlugin::kKick, nullptr), vst::kResultFalse);
}

}  // namespace

namespace {

// A controller read of a value and its text from another thread while this
// one holds the parameter lock, as a block does for its length.
template <class Read>
void WhileBusy(YAudioPluginVST3Adapter& adapter, Read&& read) {
    YLockable& lock = adapter.GetPlugin()->ParameterLock();
    std::thread holder([&] {
        lock.Lock(true, true, false);
        std::thread reader(read);
        reader.join();
        lock.Unlock(true);
    });
    holder.join();
}

void ReadBusy(YAudioPluginVST3Adapter& adapter, vst::ParamID id, double& value, std::u16string& text) {
    WhileBusy(adapter, [&] {
        value = adapter.getParamNormalized(id);
        vst::String128 out = {};
        adapter.getParamStringByValue(id, value, out);
        text = out;
    });
}

// While another thread holds the parameter lock (every block holds it for
// its length) the controller answers at once with what the parameter last
// showed, as created, after a state load and after a host point.
TEST_F(Vst3Instance, ABusyParameterLockGivesTheLastValueAndTextAtOnce) {
    Make();
    Start();
    lh::test::MockStream saved;
    adapter->HandleParameterChange(1, 0, 0.75);
    ASSERT_EQ(adapter->getState(&saved), vst::kResultOk);
    adapter->HandleParameterChange(1, 0, 0.125);
    const auto readFree = [&](vst::ParamID id, double& value, std::u16string& text) {
        value = adapter->getParamNormalized(id);
        vst::String128 out = {};
        adapter->getParamStringByValue(id, value, out);
        text = out;
    };
    struct Case {
        const char* name;
        vst::ParamID id;
        bool load;
    };
    const Case cases[] = {{"as created", 0, false}, {"after a host point", 1, false}, {"after a state load", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.load) {
            lh::test::MockStream state;
            state.bytes = saved.bytes;
            ASSERT_EQ(adapter->setState(&state), vst::kResultOk);
        }
        double busyValue = -1.0, freeValue = -2.0;
        std::u16string busyText, freeText;
        ReadBusy(*adapter, c.id, busyValue, busyText);
        readFree(c.id, freeValue, freeText);
        EXPECT_EQ(busyValue, freeValue);
        EXPECT_FALSE(busyText.empty());
        if (c.id == 1) {
            EXPECT_EQ(busyValue, c.load ? 0.75 : 0.125);
        }
    }
}

// A value the plug-in moves itself (as a Mode or a load's next block does)
// reaches reads made while the lock is busy through the blocks after them.
TEST_F(Vst3Instance, AValueThePluginMovesReachesBusyReadsThroughTheNextBlocks) {
    Make();
    Start();
    Run(64);
    // Straight into the plug-in, past the adapter, as its own changes go.
    lh::hosts::SetParameterFromHost(Plugin(), lh::hosts::kNoOffset, 0, 0.3);
    double value = -1.0;
    std::u16string text;
    ReadBusy(*adapter, 0, value, text);
    Run(64);
    ReadBusy(*adapter, 0, value, text);
    EXPECT_EQ(value, Plugin().GetParameter(0).item->GetNormalized());
}

}  // namespace

namespace {

// The text of value from another thread while this one holds the parameter
// lock, as a block does for its length.
std::u16string TextWhileBusy(YAudioPluginVST3Adapter& adapter, vst::ParamID id, double value) {
    std::u16string text;
    WhileBusy(adapter, [&] {
        vst::String128 out = {};
        adapter.getParamStringByValue(id, value, out);
        text = out;
    });
    return text;
}

// A panel reads a value with the lock free, then asks its text while a
// block holds the lock: the text is of that value, whichever way the value
// moved since a text was last made (a host point, the plug-in itself), and
// never the text of the value before.
TEST_F(Vst3Instance, ATextAskedWhileBusyIsOfTheValueLastReadFree) {
    struct Case {
        const char* name;
        bool byHost;  // else the plug-in moves it past the adapter
        double to;
    };
    const Case cases[] = {{"a host point in a block", true, 0.3}, {"the plug-in moving it itself", false, 0.7}};
    const auto move = [&](const Case& c) {
        MockChanges changes;
        if (c.byHost) {
            changes.Add(0, 0, c.to);
        } else {
            lh::hosts::SetParameterFromHost(Plugin(), lh::hosts::kNoOffset, 0, c.to);
        }
        Run(64, &changes);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        Start();
        Run(64);
        vst::String128 before = {};
        adapter->getParamStringByValue(0, adapter->getParamNormalized(0), before);
        move(c);
        const double value = adapter->getParamNormalized(0);
        vst::String128 free = {};
        adapter->getParamStringByValue(0, value, free);
        ASSERT_NE(std::u16string(free), std::u16string(before));
        // Asked again while busy, after the free text above was made...
        EXPECT_EQ(TextWhileBusy(*adapter, 0, value), std::u16string(free));
        // ...and when the value was read free but its text never asked.
        move(c);
        MockChanges back;
        back.Add(0, 0, 0.5);
        Run(64, &back);
        const double moved = adapter->getParamNormalized(0);
        vst::String128 movedFree = {};
        {
            const std::u16string busy = TextWhileBusy(*adapter, 0, moved);
            adapter->getParamStringByValue(0, moved, movedFree);
            EXPECT_EQ(busy, std::u16string(movedFree));
        }
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

}  // namespace

namespace {

using lh::test::MakeManyParametersPlugin;

double ValueWhileBusy(YAudioPluginVST3Adapter& adapter, vst::ParamID id) {
    double value = -1.0;
    std::u16string text;
    ReadBusy(adapter, id, value, text);
    return value;
}

// A read that finds the lock busy while blocks are already bringing the
// values up to date asks for another pass: a value the plug-in moved after
// this pass went by it reaches the reads after the next one.
TEST_F(Vst3Instance, ABusyReadDuringARefreshAsksForAnother) {
    Make(&MakeManyParametersPlugin);
    Start();
    ASSERT_GT(N(), 3 * 8);
    Run(64);
    ValueWhileBusy(*adapter, 0);
    Run(64);  // the pass takes in the first values, parameter 0 among them
    lh::hosts::SetParameterFromHost(Plugin(), lh::hosts::kNoOffset, 0, 0.9);
    const double moved = Plugin().GetParameter(0).item->GetNormalized();
    ValueWhileBusy(*adapter, 0);  // still the value before: the pass went by
    for (int32_t i = 0; i < 2 * N(); ++i) {
        Run(64);
    }
    EXPECT_EQ(ValueWhileBusy(*adapter, 0), moved);
}

// A load whose values become final in the next block (queued or kept while
// it held the locks), and host reads while blocks hold the lock: after the
// first block that ran, every value reads as the plug-in holds it, even
// when that block is the only one that gets its hold for a while (loads
// following each other keep the others out).
TEST_F(Vst3Instance, AfterALoadTheFirstBlockThatRunsBringsEveryValueToBusyReads) {
    Make(&lh::test::MakeSettlingPlugin);
    Start();
    ASSERT_GT(N(), 3 * 8);
    const auto block = [&](MockChanges* points) {
        MockBlock sounding(64);
        for (std::vector<float>& channel : sounding.in) std::fill(channel.begin(), channel.end(), 0.25f);
        sounding.data.inputParameterChanges = points;
        adapter->process(sounding.data);
    };
    block(nullptr);
    lh::test::MockStream saved;
    ASSERT_EQ(adapter->getState(&saved), vst::kResultOk);
    struct Case {
        const char* name;
        bool readBetween;  // a busy read between the load and the block
    };
    const Case cases[] = {{"no read between", false}, {"a busy read between", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lh::test::MockStream state;
        state.bytes = saved.bytes;
        ASSERT_EQ(adapter->setState(&state), vst::kResultOk);
        const double loaded = Plugin().GetParameter(N() - 1).item->GetNormalized();
        if (c.readBetween) {
            EXPECT_EQ(ValueWhileBusy(*adapter, vst::ParamID(N() - 1)), loaded);
        }
        block(nullptr);
        for (int32_t i = 0; i < N(); ++i) {
            SCOPED_TRACE(i);
            const double held = Plugin().GetParameter(i).item->GetNormalized();
            ASSERT_EQ(held, lh::test::SettlingPlugin::SettledValue(i, N()));
            EXPECT_EQ(ValueWhileBusy(*adapter, vst::ParamID(i)), held);
        }
    }
}

// A host value that comes while a set-up holds the plug-in is kept for the
// next block that holds it, which takes it at its start; a state load
// between leaves the plug-in on the load's values until then. Host reads
// made while that block runs (they find the parameter lock busy) answer
// the value the plug-in holds in the block, not the load's it replaced.
TEST_F(Vst3Instance, ReadsDuringTheBlockThatTakesAKeptValueAnswerIt) {
    Make(&lh::test::MakeWatchedBlockPlugin);
    Start();
    auto& watched = static_cast<lh::test::WatchedBlockPlugin&>(Plugin());
    constexpr vst::ParamID kMix = 1;
    Run(64);
    lh::test::MockStream saved;
    ASSERT_EQ(adapter->getState(&saved), vst::kResultOk);
    struct Case {
        const char* name;
        bool kept;  // a host point while a set-up holds the plug-in
        bool load;  // then a state load
        double point;
    };
    const Case cases[] = {
        {"a kept value", true, false, 0.875},
        {"a kept value, then a load", true, true, 0.125},
        {"a load alone", false, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kept) {
            lh::test::SetupHolder holder(Plugin());
            lh::test::MockChanges points;
            points.Add(kMix, 0, c.point);
            Run(64, &points);
        }
        if (c.load) {
            lh::test::MockStream state;
            state.bytes = saved.bytes;
            ASSERT_EQ(adapter->setState(&state), vst::kResultOk);
        }
        double held = -1.0;
        double read = -1.0;
        watched.duringBlock = [&] {
            held = Plugin().GetParameter(int32_t(kMix)).item->GetNormalized();
            std::thread([&] { read = adapter->getParamNormalized(kMix); }).join();
        };
        // A sounding block: a silent one may find the plug-in asleep.
        lh::test::MockBlock sounding(64);
        for (std::vector<float>& channel : sounding.in) std::fill(channel.begin(), channel.end(), 0.25f);
        adapter->process(sounding.data);
        watched.duringBlock = nullptr;
        if (c.kept) {
            EXPECT_EQ(held, c.point) << "the kept value was not taken at the block's start";
        }
        EXPECT_EQ(read, held);
        EXPECT_EQ(adapter->getParamNormalized(kMix), held);
    }
}
}  // namespace

namespace {

// Renaming while blocks run on another thread (each holds the parameter
// lock for its length): every title the list is left with is the
// parameter's name, none empty, and the steps stay as registered.
TEST_F(Vst3Instance, RenamingWhileBlocksRunLeavesEveryTitleWhole) {
    Make();
    Start();
    std::vector<vst::ParameterInfo> registered(static_cast<size_t>(N()));
    for (int32_t i = 0; i < N(); ++i) {
        ASSERT_EQ(adapter->getParameterInfo(i, registered[size_t(i)]), vst::kResultOk);
    }
    std::atomic<bool> done{false};
    std::thread blocks([&] {
        while (!done.load()) Run(64);
    });
    int32_t wrong = 0;
    for (int round = 0; round < 2000; ++round) {
        adapter->UpdateParameterNames();
        for (int32_t i = 0; i < N(); ++i) {
            vst::ParameterInfo info{};
            adapter->getParameterInfo(i, info);
            const vst::ParameterInfo& want = registered[size_t(i)];
            wrong += std::u16string(info.title) != std::u16string(want.title) || info.stepCount != want.stepCount;
        }
    }
    done = true;
    blocks.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

// A value the plug-in moves and tells the host of (an edit in its editor, a
// link) is what the host reads back at once, also while a block holds the
// lock and before the host's own point for it comes back.
TEST_F(Vst3Instance, AValueThePluginSendsTheHostIsReadBackWhileBusy) {
    Make();
    Start();
    Run(64);
    lh::hosts::SetParameterFromHost(Plugin(), lh::hosts::kNoOffset, 1, 0.2);
    adapter->SendAutomation(1, Plugin().GetParameter(1).item->GetNormalized());
    ASSERT_EQ(handler.edits.size(), 1u);
    EXPECT_EQ(ValueWhileBusy(*adapter, 1), handler.edits[0].second);
}

}  // namespace
