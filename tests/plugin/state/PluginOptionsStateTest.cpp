// The options and sections of the state walk: the instance options and
// their ranges, presets, the MultiParameter sections, nested modules, the
// parameter lock, and what a load leaves for the host and the editor.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/plugin/state/StatePlugin.h"
#include "tests/support/AllocationCounter.h"

using namespace lh::test;

namespace {

// Loads a tree of root attributes into plugin through the store lock.
bool LoadTree(StatePlugin& plugin, YXmlNode& root, bool preset = false) {
    root.SetModeBits(preset ? YStoreContext::kPresetMark : 0);
    YStoreContext context{0, &root};
    return plugin.StoreLock(context);
}

// Stores plugin into a fresh root.
void StoreTree(StatePlugin& plugin, YXmlNode& root) {
    root.Clear();
    YStoreContext context{YStoreContext::kStoring, &root};
    EXPECT_TRUE(plugin.StoreLock(context));
}

TEST(PluginOptionsState, LoadedOptionsStayInTheirRanges) {
    struct Case {
        const char* key;
        YVariant value;
        int32_t maxChannels;
        int32_t channelMode;
        int32_t factor;
        int32_t blockSize;
    };
    const Case cases[] = {
        {"ChannelMode", YVariant::FromString(Text("stereo")), 8, 4, 1, 32},
        {"ChannelMode", YVariant::FromString(Text("3")), 8, 0, 1, 32},
        {"ChannelMode", YVariant::FromString(Text("Surround")), 2, 0, 1, 32},  // too few channels
        {"EnableSurroundProcessing", YVariant::FromInt(1), 8, 11, 1, 32},
        {"Upsampling", YVariant::FromInt(12), 8, 0, 16, 32},
        {"Upsampling", YVariant::FromInt(2048), 8, 0, 1, 32},
        {"Upsampling", YVariant::FromInt(0), 8, 0, 1, 32},
        {"Upsampling", YVariant::FromString(Text("1024")), 8, 0, 1024, 32},
        {"MaxLFOBlockSize", YVariant::FromInt(1000000000), 8, 0, 1, YAudioPlugin::kMaxModulationBlockSize},
        {"MaxLFOBlockSize", YVariant::FromInt(-4), 8, 0, 1, 1},
    };
    for (const Case& c : cases) {
        StatePlugin plugin(4, c.maxChannels);
        plugin.Initialize();
        YXmlNode root(Text("root"));
        root.SetAttribute(YHashedString(Text(c.key)), c.value);
        ASSERT_TRUE(LoadTree(plugin, root)) << c.key;
        EXPECT_EQ(plugin.GetChannelMode(), c.channelMode) << c.key;
        EXPECT_EQ(plugin.GetOversamplingFactor(), c.factor) << c.key;
        EXPECT_EQ(plugin.SharedState().modulationBlockSize, c.blockSize) << c.key;
    }
}

TEST(PluginOptionsState, MIDISlotSourcesNameOnlyTheSixteenSlots) {
    StatePlugin plugin;
    plugin.Initialize();
    YXmlNode root(Text("root"));
    root.SetAttribute("MC3"_yh, YVariant::FromInt(74));
    root.SetAttribute("MC16"_yh, YVariant::FromInt(129));
    root.SetAttribute("MC4"_yh, YVariant::FromInt(5000));  // kept, but names no controller
    root.SetAttribute("MCmpe2"_yh, YVariant::FromInt(1));  // no MPE: ignored
    ASSERT_TRUE(LoadTree(plugin, root));
    const struct {
        int32_t source, controller;
    } cases[] = {{137, 74}, {150, 129}, {135, 1}, {138, -1}, {151, -1}, {134, -1}, {-1, -1}, {64, 64}};
    for (const auto& c : cases) {
        EXPECT_EQ(plugin.ResolveMIDISource(c.source), c.controller) << c.source;
    }
    EXPECT_FALSE(plugin.GetMIDIControllerMPE(1));
    YXmlNode stored;
    StoreTree(plugin, stored);
    EXPECT_FALSE(stored.HasAttribute("MCmpe2"_yh));
    // A tree without the slot's key gives its default back.
    YXmlNode empty(Text("root"));
    ASSERT_TRUE(LoadTree(plugin, empty));
    EXPECT_EQ(plugin.ResolveMIDISource(137), 11);
}

// A preset leaves the instance options alone in both directions.
TEST(PluginOptionsState, PresetTreesLeaveInstanceOptionsAlone) {
    StatePlugin plugin;
    plugin.Initialize();
    YXmlNode preset(Text("root"));
    preset.SetAttribute("MaxLFOBlockSize"_yh, YVariant::FromInt(64));
    preset.SetAttribute("ChannelMode"_yh, YVariant::FromString(Text("Mono")));
    preset.SetAttribute("#"_yh, YVariant::FromInt(1));
    preset.SetAttribute(YHashedString(plugin.Key(0)), YVariant::FromDouble(0.5));
    ASSERT_TRUE(LoadTree(plugin, preset, true));
    EXPECT_EQ(plugin.SharedState().modulationBlockSize, 32);
    EXPECT_EQ(plugin.GetChannelMode(), 0);
    EXPECT_EQ(plugin.Item(0).Value().Get(), 0.5);
    ASSERT_TRUE(LoadTree(plugin, preset, false));
    EXPECT_EQ(plugin.SharedState().modulationBlockSize, 64);
    EXPECT_EQ(plugin.GetChannelMode(), 3);
}

TEST(PluginOptionsState, MultiParameterElementsLoadByIndexAndResetTheRest) {
    StatePlugin plugin;
    plugin.Initialize();
    ASSERT_EQ(plugin.GetMultiParameterCount(), 4);
    YXmlNode root(Text("root"));
    YXmlNode* section = root.AddSubItem(Text("multiPARAMETERS"));
    section->AddSubItem(Text("MultiParameter3"))->SetAttribute("Value"_yh, YVariant::FromDouble(0.5));
    section->AddSubItem(Text("MultiParameter7"))->SetAttribute("Value"_yh, YVariant::FromDouble(0.7));
    section->AddSubItem(Text("MultiParameter01"))->SetAttribute("Value"_yh, YVariant::FromDouble(0.1));
    ASSERT_TRUE(LoadTree(plugin, root));
    for (int32_t k = 0; k < 3; ++k) {
        // Reset once by each of the two passes.
        EXPECT_EQ(plugin.Multi(k).resets, 2) << k;
        EXPECT_EQ(plugin.Multi(k).number, 0.0) << k;
    }
    EXPECT_EQ(plugin.Multi(3).resets, 0);
    EXPECT_EQ(plugin.Multi(3).number, 0.5);
    // Only what is in use is written back, and nothing when nothing is.
    YXmlNode stored;
    StoreTree(plugin, stored);
    YXmlNode* multis = stored.FindSubItem(Text("MultiParameters"));
    ASSERT_NE(multis, nullptr);
    EXPECT_EQ(multis->GetChildCount(), 1);
    EXPECT_NE(multis->FindSubItem(Text("MultiParameter3")), nullptr);
    plugin.Multi(3).number = 0.0;
    StoreTree(plugin, stored);
    EXPECT_EQ(stored.FindSubItem(Text("MultiParameters")), nullptr);
}

// A module nested in a modular host stores its items, its instance options
// and its processing options; the host keeps the rest.
TEST(PluginOptionsState, ANestedModuleStoresOnlyItsOwnKeys) {
    StatePlugin plugin;
    plugin.MakeNestedModule();
    plugin.Initialize();
    plugin.Item(0).Value().SetValue(0.5);
    YXmlNode root(Text("root"));
    root.SetAttribute("ChannelMode"_yh, YVariant::FromString(Text("Mono")));
    root.SetAttribute("#"_yh, YVariant::FromInt(1));
    root.SetAttribute(YHashedString(plugin.Key(0)), YVariant::FromDouble(0.5));
    ASSERT_TRUE(LoadTree(plugin, root));
    YXmlNode stored;
    StoreTree(plugin, stored);
    EXPECT_FALSE(stored.HasAttribute("Version"_yh));
    EXPECT_TRUE(stored.HasAttribute("#"_yh));
    EXPECT_TRUE(stored.HasAttribute("ChannelMode"_yh));
    EXPECT_TRUE(stored.HasAttribute(YHashedString(plugin.Key(0))));
    EXPECT_EQ(stored.GetChildCount(), 0);
}

TEST(PluginOptionsState, TheParameterLockLoadsOffWithoutEnabledAndPresetsKeepIt) {
    StatePlugin plugin;
    plugin.Initialize();
    YParameterLockList* list = plugin.GetLockList();
    ASSERT_NE(list, nullptr);
    const YString id = plugin.GetParameterID(1);
    YXmlNode root(Text("root"));
    YXmlNode* lock = root.AddSubItem(Text("ParamLock"));
    lock->AddSubItem(Text("Parameter"))->SetAttribute("ParameterName"_yh, YVariant::FromString(id));
    lock->AddSubItem(Text("Parameter"))->SetAttribute("ParameterName"_yh, YVariant::FromString(Text("(((no such")));
    ASSERT_TRUE(LoadTree(plugin, root));
    EXPECT_FALSE(list->IsEnabled());
    ASSERT_EQ(list->GetLinkCount(), 2);
    EXPECT_EQ(list->GetLink(0).GetTargetIndex(), 1);
    EXPECT_EQ(list->GetLink(1).GetTargetIndex(), -1);
    // Stored back: on, with both links.
    list->SetEnabled(true);
    YXmlNode stored;
    StoreTree(plugin, stored);
    YXmlNode* storedLock = stored.FindSubItem(Text("ParamLock"));
    ASSERT_NE(storedLock, nullptr);
    EXPECT_EQ(storedLock->GetChildCount(), 2);
    // A preset neither reads nor clears the lock.
    YXmlNode preset(Text("root"));
    ASSERT_TRUE(LoadTree(plugin, preset, true));
    EXPECT_TRUE(list->IsEnabled());
    EXPECT_EQ(list->GetLinkCount(), 2);
    // The locked parameter keeps its value through a state load.
    plugin.Item(1).Value().SetValue(0.25);
    YXmlNode other(Text("root"));
    other.SetAttribute("#"_yh, YVariant::FromInt(1));
    other.SetAttribute(YHashedString(plugin.Key(1)), YVariant::FromDouble(0.75));
    other.SetAttribute(YHashedString(plugin.Key(2)), YVariant::FromDouble(0.75));
    other.AddSubItem(Text("ParamLock"))->Assign(*storedLock);
    ASSERT_TRUE(LoadTree(plugin, other));
    EXPECT_EQ(plugin.Item(1).Value().Get(), 0.25);
    EXPECT_EQ(plugin.Item(2).Value().Get(), 0.75);
}

// After a load the host hears each changed value once, the history is
// empty, and resources that were missing wait in one report.
TEST(PluginOptionsState, ALoadTellsTheHostOnceAndLeavesTheReport) {
    RecordingHost host;
    StatePlugin plugin;
    plugin.SetHostInterface(&host);
    plugin.Initialize();
    plugin.missing = "Hall.wav";
    YXmlNode root(Text("root"));
    root.SetAttribute("#"_yh, YVariant::FromInt(1));
    root.SetAttribute(YHashedString(plugin.Key(2)), YVariant::FromDouble(0.75));
    const Bytes chunk = ChunkOf(root);
    ASSERT_TRUE(Load(plugin, chunk));
    const int32_t index = plugin.FindParameterOfItem(&plugin.Item(2));
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(host.edits[0].first, index);
    EXPECT_EQ(host.edits[0].second, 0.75);
    EXPECT_EQ(host.GetLatencyCheckPending(), YAudioPluginInterface::kLatencyCheckForce);
    ASSERT_TRUE(Load(plugin, chunk));
    EXPECT_EQ(host.edits.size(), 1u);
    // One clear for each load.
    EXPECT_EQ(plugin.undoClears, 2);
    const std::string report = Narrow(plugin.TakeMissingResourceReport());
    EXPECT_EQ(report.rfind("Could not find following resources.", 0), 0u);
    EXPECT_NE(report.find("\n\nHall.wav"), std::string::npos);
    EXPECT_EQ(report.find("search"), std::string::npos);
    EXPECT_TRUE(plugin.TakeMissingResourceReport().Length() == 0);
    plugin.SetHostInterface(nullptr);
}

TEST(PluginOptionsState, TheStoredEditorSizeScalesAndStaysOnTheScreen) {
    StatePlugin plugin;
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_FALSE(plugin.ComputeEditorSize(1.0, false, 0, 0, 4000, 4000, w, h));
    plugin.SetStoredEditorSize(801, 600);
    EXPECT_TRUE(plugin.IsEditorResizePending());
    const struct {
        double zoom;
        bool keepMinimum;
        int32_t minWidth, minHeight, areaWidth, areaHeight, width, height;
    } cases[] = {
        {1.5, false, 0, 0, 4000, 4000, 1202, 900},     // 1201.5 rounds to even
        {2.0, false, 0, 0, 1920, 1080, 1602, 1080},    // cut to the work area
        {0.5, true, 500, 400, 1920, 1080, 500, 400},   // raised to the minimum
        {0.5, false, 500, 400, 1920, 1080, 400, 300},  // the minimum only when asked
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(
            plugin.ComputeEditorSize(c.zoom, c.keepMinimum, c.minWidth, c.minHeight, c.areaWidth, c.areaHeight, w, h));
        EXPECT_EQ(w, c.width) << c.zoom;
        EXPECT_EQ(h, c.height) << c.zoom;
    }
}

// Saves take no lock: blocks go on while the host saves, none is skipped,
// and the audio thread allocates nothing.
TEST(PluginOptionsState, SavesNeverMakeBlocksWait) {
    StatePlugin plugin;
    plugin.Initialize();
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::atomic<int64_t> skipped{0};
    std::atomic<int64_t> allocations{0};
    std::thread audio([&] {
        AllocationCounter counter;
        double x = 0.0;
        while (!stop.load()) {
            YPluginBlockLock lock(plugin);
            if (!lock.Acquired()) {
                skipped.fetch_add(1);
                continue;
            }
            x = x < 1.0 ? x + 0.001 : 0.0;
            plugin.Item(0).SetNormalized(x);
            blocks.fetch_add(1);
        }
        allocations.store(counter.Count());
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_FALSE(Save(plugin).empty());
    }
    while (blocks.load() < 100) {
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(skipped.load(), 0);
    EXPECT_EQ(allocations.load(), 0);
}

}  // namespace

namespace {

// The compact form keeps the MultiParameters' values as one binary value;
// an "MP" element without its value gives nothing to apply, a short one
// fails before anything is applied.
TEST(PluginOptionsState, TheCompactFormAppliesWholeValuesOnly) {
    StatePlugin plugin;
    plugin.UseCompactStore();
    plugin.Initialize();
    for (int32_t k = 0; k < 4; ++k) {
        plugin.Multi(k).number = 0.125 * (k + 1);
    }
    const Bytes saved = Save(plugin);
    YXmlNode tree;
    ReadTree(saved, tree);
    YXmlNode* mp = tree.FindSubItem(Text("MP"));
    ASSERT_NE(mp, nullptr);
    double values[4] = {};
    EXPECT_EQ(mp->GetBinaryValue(values, sizeof values, true, YXmlNode::kBinaryStrict), int64_t(sizeof values));
    EXPECT_EQ(values[3], 0.5);

    StatePlugin other;
    other.UseCompactStore();
    other.Initialize();
    ASSERT_TRUE(Load(other, saved));
    EXPECT_EQ(other.Multi(2).number, 0.375);
    for (int32_t k = 0; k < 4; ++k) {
        other.Multi(k).number = 0.0;
    }
    mp->GetValue().Clear();
    ASSERT_TRUE(Load(other, ChunkOf(tree)));
    EXPECT_EQ(other.Multi(2).number, 0.0);
    const double shortValue[2] = {0.9, 0.9};
    mp->SetBinaryValue(shortValue, sizeof shortValue, true);
    const Bytes before = Save(other);
    EXPECT_FALSE(Load(other, ChunkOf(tree)));
    EXPECT_EQ(Save(other), before);
}

// A host plug-in walks its module as a full state inside its own walk: the
// steps after the load and the report of missing resources come once, from
// the host, at the end.
class HostPlugin : public StatePlugin {
public:
    void Store(YStoreContext& context) override {
        StatePlugin::Store(context);
        YXmlNode* element = context.node->GetOrAddSubItem(Text("Module"));
        YStoreContext section = context.ForChild(element);
        if (!module->StoreChildState(section)) {
            throw YException(Text("The module could not be walked."));
        }
    }
    StatePlugin* module = nullptr;
};

TEST(PluginOptionsState, ModulesWalkedInsideTheHostLeaveTheAfterLoadStepsToIt) {
    HostPlugin host;
    host.Initialize();
    StatePlugin module;
    host.AttachChild(&module, false);
    host.module = &module;
    host.missing = "Host.wav";
    module.missing = "Module.wav";
    module.Item(0).Value().SetValue(0.5);
    const Bytes saved = Save(host);
    module.Item(0).Value().SetValue(0.0);
    ASSERT_TRUE(Load(host, saved));
    EXPECT_EQ(module.Item(0).Value().Get(), 0.5);
    EXPECT_EQ(host.afterLoads, 1);
    EXPECT_EQ(module.afterLoads, 0);
    const std::string report = Narrow(host.TakeMissingResourceReport());
    EXPECT_NE(report.find("\n\nHost.wav\nModule.wav"), std::string::npos) << report;
    EXPECT_EQ(report.find("Could not find", 1), std::string::npos) << "one report";
    EXPECT_FALSE(module.IsInStore());
    EXPECT_EQ(host.GetLoadNesting(), 0);
}

}  // namespace

namespace {

// Keys a plug-in offers are written by their own rules: the phase switch
// always, a new plug-in's parallel processing never; a key absent from a
// tree leaves the phase switch as it was.
TEST(PluginOptionsState, OfferedProcessingOptionsFollowTheirRules) {
    StatePlugin plugin;
    plugin.Options().Set(12, 6, true);  // phase synchronisation allowed
    plugin.Options().Set(7, 4, true);   // parallel processing offered
    plugin.Initialize();
    YXmlNode stored;
    StoreTree(plugin, stored);
    ASSERT_TRUE(stored.HasAttribute("SynchronizePhase"_yh));
    EXPECT_FALSE(stored.GetAttribute().ToBool());
    EXPECT_FALSE(stored.HasAttribute("Parallelization"_yh));
    plugin.SharedState().synchronizePhase = 1;
    plugin.Globals().parallelization = 0;
    StoreTree(plugin, stored);
    EXPECT_TRUE(stored.HasAttribute("Parallelization"_yh));
    YXmlNode empty(Text("root"));
    ASSERT_TRUE(LoadTree(plugin, empty));
    EXPECT_EQ(plugin.SharedState().synchronizePhase, 1);
    EXPECT_EQ(plugin.Globals().parallelization, 1);
}

TEST(PluginOptionsState, AParameterLockAboveItsCapIsRefusedWhole) {
    StatePlugin plugin;
    plugin.Initialize();
    plugin.GetLockList()->AddTarget(plugin.GetParameterID(1));
    YXmlNode root(Text("root"));
    YXmlNode* lock = root.AddSubItem(Text("ParamLock"));
    for (int32_t i = 0; i < YParameterLockList::kMaxLinks + 1; ++i) {
        lock->AddSubItem(Text("Parameter"))
            ->SetAttribute("ParameterName"_yh, YVariant::FromString(plugin.GetParameterID(0)));
    }
    EXPECT_FALSE(LoadTree(plugin, root));
    ASSERT_EQ(plugin.GetLockList()->GetLinkCount(), 1);
    EXPECT_EQ(plugin.GetLockList()->GetLink(0).GetTargetIndex(), 1);
}

}  // namespace
