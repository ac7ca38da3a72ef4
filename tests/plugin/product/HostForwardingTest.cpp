/*
 * Puts stub modules into a real CustomPlugin and checks how the host combines its own state with
 * that of its slots: block size, permission to sleep and the list of plug-ins. AwakeEntry supplies
 * the catalogue entry from which Host::Add makes a slot, and the tests then change the module or
 * the slot and ask the host again.
 */
#include <gtest/gtest.h>

#include <memory>

#include "dsp/modules/YPassThroughModule.h"
#include "plugin/product/CustomPlugin.h"

namespace {

// A pass-through module that never lets its host sleep.
class AwakeModule : public YPassThroughModule {
public:
    explicit AwakeModule(const YPluginCreateInfo& info) : YPassThroughModule(info, "Awake", "Test", 1) {}
    bool CanSleep() const override { return false; }
};

YAudioPlugin* CreateAwake(const YPluginCreateInfo& info) { return new AwakeModule(info); }

const YQuorraPlugin::CatalogueEntry& AwakeEntry() {
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid for every host.
    static const YQuorraPlugin::CatalogueEntry entry = [] {
        YQuorraPlugin::CatalogueEntry e;
        e.name = YString::Literal("Awake");
        e.shortName = e.name;
        e.creator = &CreateAwake;
        return e;
    }();
    return entry;
}

struct Host {
    Host() : plugin(CreateCustomPlugin(YPluginCreateInfo{})) {}
    YQuorraPlugin::Processor* Add(int32_t row) {
        return plugin->CreateSlot(YAudioPluginModular::Position{0, row}, AwakeEntry(), false);
    }
    std::unique_ptr<CustomPlugin> plugin;
};

}  // namespace

TEST(HostForwarding, WithoutSlotsOnlyTheHostTakesPart) {
    Host h;
    EXPECT_TRUE(h.plugin->CanSleep());
    YArray<YAudioPlugin*> plugins;
    h.plugin->CollectPlugins(plugins);
    ASSERT_EQ(plugins.GetCount(), 1);
    EXPECT_EQ(plugins[0], h.plugin.get());
}

TEST(HostForwarding, BlockSizeIsTheSmallestRequested) {
    struct Case {
        int32_t requested;
        int32_t expected;
    };
    // 64 is below the host's 1024 and wins; 0 is raised to 1; 100000 is held to the host's 1024.
    for (const Case& c : {Case{64, 64}, Case{0, 1}, Case{100000, 1024}}) {
        Host h;
        h.plugin->SetHostMaxBlockSize(1024);
        h.Add(1)->module->SetHostMaxBlockSize(c.requested);
        // The module's request is set after the host's limit, so the internal size is worked out
        // again before it is read.
        h.plugin->UpdateMaxBlockSize();
        EXPECT_EQ(h.plugin->GetInternalMaxBlockSize(), c.expected) << c.requested;
    }
}

// A module that cannot sleep keeps the host awake unless it is bypassed
// or its slot is switched off.
TEST(HostForwarding, AwakeModulesKeepTheHostAwake) {
    Host h;
    YQuorraPlugin::Processor* slot = h.Add(1);
    EXPECT_FALSE(h.plugin->CanSleep());
    slot->module->SetBypass(1);
    EXPECT_TRUE(h.plugin->CanSleep());
    // Bypass is undone first, so the sleep allowed below comes from the switched-off slot alone.
    slot->module->SetBypass(0);
    slot->EnabledItem().SetNormalizedQuiet(0.0);
    EXPECT_TRUE(h.plugin->CanSleep());

    YArray<YAudioPlugin*> plugins;
    h.plugin->CollectPlugins(plugins);
    ASSERT_EQ(plugins.GetCount(), 2);
    // The host comes first in the list, and a slot that is switched off still contributes its
    // module.
    EXPECT_EQ(plugins[1], slot->module);
}
