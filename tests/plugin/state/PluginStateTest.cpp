// The whole plug-in state: what a save writes, that loads give back exactly
// what was saved, and that a chunk that cannot be taken changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/Errors.h"
#include "tests/plugin/state/StatePlugin.h"
#include "tests/support/AllocationCounter.h"

using namespace lh::test;

namespace {

// The log lines written while a test runs.
std::string gLog;
void CollectLog(std::string_view text) { gLog.append(text).append("\n"); }

class LogCapture {
public:
    LogCapture() : previous_(lh::platform::SetLogHook(&CollectLog)) { gLog.clear(); }
    ~LogCapture() { lh::platform::SetLogHook(previous_); }

private:
    lh::platform::LogHook previous_;
};

uint64_t Bits(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Runs attempt with the nth allocation failing for n = 1, 2, ... and check
// after it, outside the failing scope, until an attempt sees no failure.
// Returns the number of failing runs.
template <class Attempt, class Check>
int64_t ForEachFailingRun(Attempt&& attempt, Check&& check) {
    for (int64_t n = 1;; ++n) {
        bool result;
        bool triggered;
        {
            AllocationFailure failure(n);
            result = attempt();
            triggered = failure.Triggered();
        }
        check(result);
        if (!triggered) {
            return n - 1;
        }
    }
}

// A plug-in with values far from their defaults and options of every kind.
YXmlNode& FillBusyState(StatePlugin& plugin, YXmlNode& root) {
    root.SetName(Text("Anything"));
    root.SetAttribute("#"_yh, YVariant::FromInt(1));
    const double values[] = {0.1234567890123456789, 1.0 / 3.0, 0.7071067811865476, 0.9999999999};
    for (int32_t k = 0; k < 4; ++k) {
        root.SetAttribute(YHashedString(plugin.Key(k)), YVariant::FromDouble(values[k]));
    }
    root.SetAttribute("ChannelMode"_yh, YVariant::FromString(Text("Surround")));
    root.SetAttribute("SurroundChannelsEnable"_yh, YVariant::FromString(Text("10110111")));
    root.AddSubItem(Text("SurroundVolume"))->SetAttribute("Channel5"_yh, YVariant::FromDouble(0.123456789012345678));
    root.SetAttribute("Upsampling"_yh, YVariant::FromInt(4));
    root.SetAttribute("UpsamplingOffline"_yh, YVariant::FromInt(16));
    root.SetAttribute("Bypass"_yh, YVariant::FromInt(1));
    root.SetAttribute("Limiter"_yh, YVariant::FromInt(1));
    root.SetAttribute("MC3"_yh, YVariant::FromInt(74));
    root.SetAttribute("MaxLFOBlockSize"_yh, YVariant::FromInt(64));
    root.SetAttribute("SampleAccurateEvents"_yh, YVariant::FromInt(0));
    root.AddSubItem(Text("MultiParameters"))
        ->AddSubItem(Text("MultiParameter2"))
        ->SetAttribute("Value"_yh, YVariant::FromDouble(0.25));
    return root;
}

TEST(PluginState, ADefaultPluginWritesOnlyTheMarkerAndTheVersion) {
    StatePlugin plugin;
    plugin.Initialize();
    YXmlNode root;
    ReadTree(Save(plugin), root);
    EXPECT_EQ(Narrow(root.GetName()), Narrow(plugin.GetStateRootName()));
    EXPECT_EQ(root.GetAttributeCount(), 2);
    EXPECT_EQ(root.GetChildCount(), 0);
    ASSERT_TRUE(root.HasAttribute("#"_yh));
    EXPECT_TRUE(root.GetAttribute().ToBool());
    ASSERT_TRUE(root.HasAttribute("Version"_yh));
    EXPECT_EQ(root.GetAttribute().ToInt(), YAudioPlugin::kStateVersion);
    EXPECT_EQ(YAudioPlugin::kStateVersion, 133376);
}

// Save, load, save: the same bytes, in both stored forms, and every value
// bit for bit; each form loads into the other.
TEST(PluginState, SaveLoadSaveGivesTheSameBytesInBothForms) {
    Bytes ybx;
    Bytes text;
    for (const bool disable : {false, true}) {
        DisableYBXScope form(disable);
        StatePlugin first;
        first.Initialize();
        YXmlNode root;
        ASSERT_TRUE(Load(first, ChunkOf(FillBusyState(first, root))));
        const Bytes saved = Save(first);
        ASSERT_FALSE(saved.empty());
        StatePlugin second;
        second.Initialize();
        ASSERT_TRUE(Load(second, saved));
        EXPECT_EQ(Save(second), saved) << "disable YBX " << disable;
        EXPECT_EQ(second.GetChannelMode(), 11);
        EXPECT_EQ(second.GetOversamplingFactor(), 4);
        EXPECT_TRUE(second.IsBypassed());
        EXPECT_EQ(second.ResolveMIDISource(137), 74);
        EXPECT_EQ(second.Multi(2).number, 0.25);
        if (!disable) {
            // YBX keeps doubles as they are; text keeps 12 digits.
            for (int32_t k = 0; k < 4; ++k) {
                EXPECT_EQ(Bits(second.Item(k).Value().Get()), Bits(first.Item(k).Value().Get())) << k;
            }
            EXPECT_EQ(Bits(second.SurroundSettings().volumes[5]), Bits(0.123456789012345678));
        }
        (disable ? text : ybx) = saved;
    }
    // YBX loads into the text form exactly; text loads into YBX with its
    // twelve digits.
    {
        DisableYBXScope form(true);
        StatePlugin plugin;
        plugin.Initialize();
        ASSERT_TRUE(Load(plugin, ybx));
        EXPECT_EQ(Save(plugin), text);
    }
    StatePlugin fromText;
    fromText.Initialize();
    ASSERT_TRUE(Load(fromText, text));
    EXPECT_EQ(fromText.Item(0).Value().Get(), 0.123456789012);
    EXPECT_EQ(fromText.GetChannelMode(), 11);
}

TEST(PluginState, OlderTreesLoadWithTheirKeysAndVersion) {
    StatePlugin plugin;
    plugin.Initialize();
    // No "#": the items read the "parameter" keys; no "Version": 0.
    YXmlNode old(Text("SomeOtherPluginsettings"));
    old.SetAttribute(YHashedString(plugin.Key(1, false)), YVariant::FromDouble(0.5));
    old.SetAttribute(YHashedString(plugin.Key(2, true)), YVariant::FromDouble(0.75));
    ASSERT_TRUE(Load(plugin, ChunkOf(old)));
    EXPECT_EQ(plugin.Item(1).Value().Get(), 0.5);
    EXPECT_EQ(plugin.Item(2).Value().Get(), 0.0);
    EXPECT_EQ(plugin.SharedState().loadedStateVersion, 0);
    YXmlNode current(Text("x"));
    current.SetAttribute("#"_yh, YVariant::FromInt(1));
    current.SetAttribute("Version"_yh, YVariant::FromString(Text("133376")));
    current.SetAttribute(YHashedString(plugin.Key(2, true)), YVariant::FromDouble(0.75));
    ASSERT_TRUE(Load(plugin, ChunkOf(current)));
    EXPECT_EQ(plugin.Item(1).Value().Get(), 0.0);
    EXPECT_EQ(plugin.Item(2).Value().Get(), 0.75);
    EXPECT_EQ(plugin.SharedState().loadedStateVersion, 133376);
}

TEST(PluginState, UnreadableChunksChangeNothingAndReturnFalse) {
    StatePlugin plugin;
    plugin.Initialize();
    YXmlNode root;
    ASSERT_TRUE(Load(plugin, ChunkOf(FillBusyState(plugin, root))));
    const Bytes before = Save(plugin);
    Bytes cut = before;
    cut.resize(cut.size() / 2);
    const Bytes cases[] = {{0x13, 0x37, 0x00, 0xff}, {}, cut};
    for (const Bytes& bytes : cases) {
        LogCapture log;
        EXPECT_FALSE(Load(plugin, bytes));
        EXPECT_EQ(gLog.rfind("Error loading plugin settings for Reverb.\n\n", 0), 0u) << gLog;
        EXPECT_EQ(Save(plugin), before);
        EXPECT_EQ(plugin.undoClears, 1);
    }
}

// A tree that reads but fails in the walk: the plug-in goes back to the
// state it had, with every mark and count of the store lock back in place.
TEST(PluginState, AWalkThatFailsRestoresThePreviousState) {
    StatePlugin plugin;
    plugin.Initialize();
    const Bytes before = Save(plugin);
    YXmlNode bad(Text("x"));
    bad.SetAttribute("#"_yh, YVariant::FromInt(1));
    bad.SetAttribute(YHashedString(plugin.Key(0)), YVariant::FromDouble(0.9));
    bad.SetAttribute("ChannelMode"_yh, YVariant::FromString(Text("Surround")));
    bad.AddSubItem(Text("SurroundVolume"))->AddSubItem(Text("Channel0"));  // no "value"
    LogCapture log;
    EXPECT_FALSE(Load(plugin, ChunkOf(bad)));
    EXPECT_NE(gLog.find("Error loading plugin settings for Reverb."), std::string::npos);
    EXPECT_EQ(plugin.Item(0).Value().Get(), 0.0);
    EXPECT_EQ(plugin.GetChannelMode(), 0);
    EXPECT_EQ(Save(plugin), before);
    EXPECT_FALSE(plugin.IsInStore());
    EXPECT_EQ(plugin.GetLoadNesting(), 0);
    EXPECT_EQ(plugin.GetUpdateFlags() & YAudioPluginBase::kUpdateStoring, 0);
    plugin.BeginNoEcho();
    EXPECT_EQ(plugin.EndNoEcho(), 0);
    EXPECT_GT(plugin.GetParameterCount(), 0);
}

// Whichever allocation fails, a load either took the whole new state or
// left the old one.
TEST(PluginState, EveryFailedAllocationLeavesALoadAllOrNothing) {
    StatePlugin plugin;
    plugin.Initialize();
    const Bytes before = Save(plugin);
    YXmlNode root;
    const Bytes target = ChunkOf(FillBusyState(plugin, root));
    StatePlugin reference;
    reference.Initialize();
    ASSERT_TRUE(Load(reference, target));
    const Bytes after = Save(reference);
    const int64_t failures = ForEachFailingRun([&] { return Load(plugin, target); },
                                               [&](bool loaded) {
                                                   EXPECT_EQ(Save(plugin), loaded ? after : before);
                                                   if (loaded) {
                                                       ASSERT_TRUE(Load(plugin, before));
                                                   }
                                               });
    EXPECT_GT(failures, 0);
}

// A save that fails says so and adds nothing to the host's stream.
TEST(PluginState, EveryFailedAllocationInASaveIsReported) {
    StatePlugin plugin;
    plugin.Initialize();
    YXmlNode root;
    ASSERT_TRUE(Load(plugin, ChunkOf(FillBusyState(plugin, root))));
    const Bytes reference = Save(plugin);
    YMemoryStream stream;
    const int64_t failures = ForEachFailingRun(
        [&] {
            stream.Clear();
            return plugin.SaveChunk(stream);
        },
        [&](bool saved) {
            if (saved) {
                EXPECT_EQ(Bytes(stream.GetData(), stream.GetData() + stream.GetSize()), reference);
            } else {
                EXPECT_EQ(stream.GetSize(), 0);
            }
        });
    EXPECT_GT(failures, 0);
}

}  // namespace
