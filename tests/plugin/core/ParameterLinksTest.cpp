#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "dsp/modulation/YModulation.h"
#include "tests/plugin/core/TestPlugin.h"
#include "plugin/state/YPluginConfiguration.h"
#include "tests/plugin/parameters/TestText.h"
#include "tests/support/TempFolder.h"

using lh::test::Narrow;
using lh::test::RecordingHost;
using lh::test::TestPlugin;
using lh::test::Text;

namespace {

// A plug-in whose first parameter speaks in seconds.
class LinkPlugin : public TestPlugin {
public:
    LinkPlugin() { parameterCount = 3; }
    void CreateParameters() override {
        TestPlugin::CreateParameters();
        parameters[0]->Value().SetFormat(Text("{0.00} s"));
    }
    void ShowReplacementLogDialog(const YString& log) override { ++logsShown; }
    int logsShown = 0;
};

struct Fixture {
    Fixture() : list(&plugin) { plugin.Initialize(); }
    YLinkTarget* AddLink(const char* name) {
        auto* link = new YLinkTarget(&plugin);
        link->SetParameterName(Text(name));
        link->ResolveTarget();
        list.AddLink(link);
        return link;
    }
    LinkPlugin plugin;
    YParameterLinkList list;
};

}  // namespace

TEST(LinkProxies, OnlyTheFirstFourLinksReachHosts) {
    Fixture f;
    f.list.SetExposed(true);
    YLinkProxyBlock& block = *f.list.GetProxies();
    EXPECT_EQ(Narrow(block.Get(0, 0).GetName(false)), "Parameter 1 Value");
    EXPECT_EQ(Narrow(block.Get(2, 1).GetName(false)), "Parameter 3 MaxValue");
    EXPECT_EQ(Narrow(block.Get(7, 2).GetName(false)), "Parameter 8 Range");
    for (int32_t link = 0; link < YLinkProxyParameter::kLinks; ++link) {
        const bool host = link < 4;
        for (int32_t kind = 0; kind < YLinkProxyParameter::kKinds; ++kind) {
            const YLinkProxyParameter& proxy = block.Get(link, kind);
            EXPECT_EQ((proxy.GetFlags(0) & YParameterItem::kHostAutomation) != 0, host) << link;
            EXPECT_EQ(proxy.GetHostField(), host ? 0 : YLinkProxyParameter::kHiddenLinkField);
        }
    }
    // Past the links a proxy forwards nothing.
    EXPECT_EQ(block.Get(0, 0).GetNormalized(), 0.0);
    EXPECT_EQ(block.Get(0, 0).GetDefaultNormalized(), 0.5);
    EXPECT_FALSE(block.Get(0, 0).SetNormalizedQuiet(0.3));
    f.list.SetExposed(false);
    EXPECT_FALSE(f.list.IsExposed());
}

// A proxy set again from inside its target's own notification returns at
// once instead of recursing.
TEST(LinkProxies, ForwardToTheLinkAndRefuseNestedCalls) {
    Fixture f;
    YLinkTarget* link = f.AddLink("Decay");
    f.list.SetExposed(true);
    YLinkProxyParameter& value = f.list.GetProxies()->Get(0, YLinkProxyParameter::kValue);
    EXPECT_TRUE(value.SetNormalizedQuiet(0.3));
    EXPECT_DOUBLE_EQ(link->ValueItem().GetNormalized(), 0.3);
    EXPECT_DOUBLE_EQ(value.GetNormalized(), 0.3);
    EXPECT_FALSE(value.SetNormalizedQuiet(0.3));  // no change
    EXPECT_DOUBLE_EQ(value.GetDefaultNormalized(), 0.0);

    struct Reentry : YTrackedObject {
        YLinkProxyParameter* proxy;
        int calls = 0;
        void On(YEventPayload*) {
            ++calls;
            proxy->SetNormalized(0.9);
        }
    } reentry;
    reentry.proxy = &value;
    link->ValueItem().ValueAppliedEvent().Connect(&reentry, &Reentry::On);
    value.SetNormalized(0.3);
    EXPECT_EQ(reentry.calls, 1);
    EXPECT_DOUBLE_EQ(link->ValueItem().GetTarget(), 0.3);
}

// Value texts follow the linked parameter while the link is resolved.
TEST(LinkTargets, ValueTextsFollowTheLinkedParameter) {
    Fixture f;
    YLinkTarget* link = f.AddLink("Size");
    ASSERT_EQ(link->GetTargetIndex(), 0);
    const YParameterItem& size = *f.plugin.GetParameter(0).item;
    EXPECT_EQ(Narrow(link->ValueItem().FormatNormalized(0.5)), Narrow(size.FormatNormalized(0.5)));
    EXPECT_NE(Narrow(link->ValueItem().FormatNormalized(0.5)).find(" s"), std::string::npos);
    EXPECT_DOUBLE_EQ(link->MaxValueItem().ParseToNormalized(Text("0.25 s")), size.ParseToNormalized(Text("0.25 s")));
    link->SetTargetIndex(-1);
    EXPECT_EQ(Narrow(link->ValueItem().FormatNormalized(0.5)).find(" s"), std::string::npos);
    // A link without a name is disabled and points at nothing in use.
    YLinkTarget unnamed(&f.plugin);
    EXPECT_FALSE(unnamed.ResolveTarget());
    EXPECT_FALSE(unnamed.IsEnabled());
}

// Values equal to their defaults and an absent backup leave no attribute;
// a load replaces the links and restores what was stored.
TEST(LinkLists, StoreAndLoadTheirLinks) {
    Fixture f;
    YLinkTarget* first = f.AddLink("Decay");
    first->ValueItem().SetNormalizedQuiet(0.25);
    f.AddLink("Mix")->SetEnabled(false);
    YXmlNode tree(Text("Links"));
    YStoreContext save{uint8_t(YStoreContext::kStoring | YStoreContext::kHashKeys), &tree};
    f.list.StoreLinks(save);
    ASSERT_EQ(tree.GetChildCount(), 2);
    YXmlNode* element = tree.GetFirstChild();
    EXPECT_EQ(Narrow(element->GetAttributeText(YHashedString(Text("ParameterName")), YString())), "Decay");
    EXPECT_TRUE(element->HasAttribute(YHashedString(Text("Value"))));
    EXPECT_FALSE(element->HasAttribute(YHashedString(Text("MaxValue"))));
    EXPECT_FALSE(element->HasAttribute(YHashedString(Text("ValueBackup"))));

    YParameterLinkList other(&f.plugin);
    other.AddLink(new YLinkTarget(&f.plugin));
    YStoreContext load{YStoreContext::kHashKeys, &tree};
    other.StoreLinks(load);
    ASSERT_EQ(other.GetLinkCount(), 2);
    EXPECT_EQ(other.GetLink(0).GetTargetIndex(), 1);
    EXPECT_DOUBLE_EQ(other.GetLink(0).ValueItem().GetNormalized(), 0.25);
    EXPECT_DOUBLE_EQ(other.GetLink(0).MaxValueItem().GetNormalized(), 1.0);
    EXPECT_FALSE(other.GetLink(1).IsEnabled());
    EXPECT_EQ(other.GetLink(0).ValueItem().GetLinkLock(), &other.ListLock());
    EXPECT_EQ(other.GetLink(0).MaxValueItem().GetLinkLock(), nullptr);

    // The backup of a modulator's link.
    YXmlNode backup(Text("Parameter"));
    YStoreContext saveBackup{YStoreContext::kStoring, &backup};
    first->StoreWithBackup(saveBackup);
    EXPECT_FALSE(backup.HasAttribute(YHashedString(Text("ValueBackup"))));
    first->SetBackup(0.5);
    first->StoreWithBackup(saveBackup);
    YLinkTarget restored(&f.plugin);
    YStoreContext loadBackup{0, &backup};
    restored.StoreWithBackup(loadBackup);
    EXPECT_EQ(restored.GetBackup(), 0.5);
}

TEST(LinkLists, PresetsSaveOnlyWithANameAndLoadUnderTheParameterLock) {
    Fixture f;
    f.AddLink("Tone");
    YXmlNode preset(Text("Preset"));
    EXPECT_FALSE(f.list.SavePreset(preset, nullptr));
    EXPECT_EQ(preset.GetChildCount(), 0);
    const YString name = Text("Wobble");
    ASSERT_TRUE(f.list.SavePreset(preset, &name));
    ASSERT_EQ(preset.GetChildCount(), 1);
    // A name that no longer exists still loads; the log shows the note.
    preset.GetFirstChild()->SetAttribute(YHashedString(Text("ParameterName")), YVariant::FromString(Text("Gone")));
    int root = 0;
    f.plugin.SetEditorRoot(&root);
    f.plugin.GUISharedState().bytes[1] = 1;
    f.plugin.Options().Set(14, 1, true);
    YParameterLinkList other(&f.plugin);
    EXPECT_TRUE(other.LoadPreset(preset));
    ASSERT_EQ(other.GetLinkCount(), 1);
    EXPECT_EQ(other.GetLink(0).GetTargetIndex(), -1);
    EXPECT_EQ(f.plugin.logsShown, 1);
    EXPECT_TRUE(f.plugin.ReplacementLog().IsEmpty());
    f.plugin.SetEditorRoot(nullptr);
}

TEST(MultiParameters, InUseWhenTheyShowStoreOrDriveSomething) {
    Fixture f;
    YMultiParameter multi(&f.plugin);
    multi.SetMode(YMultiParameter::kSwitch);
    EXPECT_FALSE(multi.IsInUse());
    multi.AddLink(new YLinkTarget(&f.plugin));
    multi.GetLink(0).SetEnabled(false);
    EXPECT_FALSE(multi.IsInUse());
    multi.GetLink(0).SetEnabled(true);
    EXPECT_TRUE(multi.IsInUse());
    multi.ClearLinks();
    EXPECT_EQ(multi.GetLinkCount(), 0);
    multi.SetStyleIndex(YMultiParameter::kStyleSpacer);
    EXPECT_TRUE(multi.IsInUse());
    multi.SetStyleIndex(0);
    multi.SetMode(YMultiParameter::kMeter);
    EXPECT_TRUE(multi.IsInUse());
    multi.SetMode(YMultiParameter::kNormal);
    multi.SetMultiName(Text("Space"));
    EXPECT_TRUE(multi.IsInUse());
}

// A modulator's links carry their backup values through a store, and mark
// the parameters they drive as linked.
TEST(ModulatorLinks, KeepBackupsAndMarkTheirTargets) {
    Fixture f;
    f.plugin.CreateModulators(1);
    YAudioPlugin::YLFO& modulator = *f.plugin.GetModulator(0);
    EXPECT_FALSE(f.plugin.IsParameterLinked(2));
    auto* link = new YLinkTarget(&f.plugin);
    link->SetParameterName(Text("Mix"));
    link->ResolveTarget();
    link->SetBackup(0.75);
    modulator.AddLink(link);
    EXPECT_TRUE(f.plugin.IsParameterLinked(2));
    EXPECT_FALSE(f.plugin.IsParameterLinked(1));
    EXPECT_TRUE(modulator.HasEnabledTarget());

    YXmlNode tree(Text("LFO"));
    YStoreContext save{uint8_t(YStoreContext::kStoring | YStoreContext::kHashKeys), &tree};
    modulator.StoreTargets(save);
    ASSERT_EQ(tree.GetChildCount(), 1);
    EXPECT_TRUE(tree.GetFirstChild()->HasAttribute(YHashedString(Text("ValueBackup"))));
    modulator.ClearLinks();
    YStoreContext load{YStoreContext::kHashKeys, &tree};
    modulator.StoreTargets(load);
    ASSERT_EQ(modulator.GetLinkCount(), 1);
    EXPECT_EQ(modulator.GetLink(0).GetBackup(), 0.75);
    EXPECT_EQ(modulator.GetLink(0).GetTargetIndex(), 2);
}

namespace {

// A plug-in with one of each link owner whose first parameter can leave the
// host's list: the next relisting moves every parameter behind it.
class RelistPlugin : public LinkPlugin {
public:
    RelistPlugin() {
        parameterCount = 4;
        options_.multiParameterCount = 1;
        options_.modulatorCount = 1;
        options_.midiControllerCount = 1;
        options_.Set(11, 7, true);  // the parameter-lock list
        options_.Set(7, 5, true);
    }
    // The rebuild a change of the modulation makes.
    void HideFirst() {
        parameters[0]->ChangeFlags(0, 0, YParameterItem::kHostAutomation);
        RebuildParameters();
    }
};

YLinkTarget* LinkTo(YParameterLinkList& list, YAudioPlugin& plugin, const char* name) {
    auto* link = new YLinkTarget(&plugin);
    link->SetParameterName(Text(name));
    link->ResolveTarget();
    list.AddLink(link);
    return link;
}

}  // namespace

// A rebuilt list renumbers the parameters; every kind of link keeps driving
// the parameter it stored, not whatever now sits at its old index.
TEST(LinkLists, EveryLinkFindsItsTargetAgainAfterTheListIsRebuilt) {
    RelistPlugin plugin;
    plugin.Initialize();
    ASSERT_EQ(plugin.GetMultiParameterCount(), 1);
    ASSERT_EQ(plugin.GetModulatorCount(), 1);
    ASSERT_EQ(plugin.GetControllerLinkCount(), 1);
    ASSERT_NE(plugin.GetLockList(), nullptr);
    const int32_t before = plugin.FindParameter(Text("Mix"));
    YLinkTarget* multi = LinkTo(*plugin.GetMultiParameter(0), plugin, "Mix");
    YLinkTarget* modulator = LinkTo(*plugin.GetModulator(0), plugin, "Mix");
    YLinkTarget* locked = LinkTo(*plugin.GetLockList(), plugin, "Tone");
    YLinkTarget* missing = LinkTo(*plugin.GetModulator(0), plugin, "Nowhere");
    plugin.GetControllerLink(0)->SetTarget(Text("Decay"));
    plugin.GetNoteLink(0)->SetTarget(Text("Mix"));
    ASSERT_EQ(multi->GetTargetIndex(), before);

    plugin.HideFirst();
    const int32_t mix = plugin.FindParameter(Text("Mix"));
    ASSERT_NE(mix, before);
    EXPECT_EQ(multi->GetTargetIndex(), mix);
    EXPECT_EQ(modulator->GetTargetIndex(), mix);
    EXPECT_EQ(locked->GetTargetIndex(), plugin.FindParameter(Text("Tone")));
    EXPECT_EQ(plugin.GetControllerLink(0)->GetTargetIndex(), plugin.FindParameter(Text("Decay")));
    EXPECT_EQ(plugin.GetNoteLink(0)->GetTargetIndex(), mix);
    // A stored id that names nothing finds nothing, and keeps its id.
    EXPECT_LT(missing->GetTargetIndex(), 0);
    EXPECT_EQ(Narrow(missing->GetParameterName()), "Nowhere");
    EXPECT_TRUE(plugin.IsParameterLinked(mix));
}

namespace {

// A plug-in with one modulator and one MultiParameter whose links can reach
// the modulator's published items.
class PublishingPlugin : public LinkPlugin {
public:
    PublishingPlugin() {
        options_.multiParameterCount = 1;
        options_.modulatorCount = 1;
    }
    // What a change of the modulation rebuilds.
    void Relist() {
        RebuildParameters();
        UpdateParameterList(true);
    }
    bool Lists(const YParameterItem* item) { return FindParameterOfItem(item) >= 0; }
};

struct Published {
    bool links;
    bool shape;
};

Published Listed(PublishingPlugin& plugin) {
    YAudioPlugin::YLFO& modulator = *plugin.GetModulator(0);
    YLinkProxyBlock* proxies = modulator.GetProxies();
    const YLFOShapeBlock* shape = modulator.Items().shapeItems.GetBlock();
    return {proxies != nullptr && plugin.Lists(&proxies->Get(7, 2)), shape != nullptr && plugin.Lists(&shape->offset)};
}

// Writes the process's configuration for one scope and reads it back to the
// defaults after.
class ConfigurationScope {
public:
    explicit ConfigurationScope(const char* text) {
        std::ofstream(folder_.Join("YPluginConfiguration.xml")) << text;
        YProcessGlobalOptions::Reread(Text(folder_.Join("YPluginConfiguration.xml").c_str()));
    }
    ~ConfigurationScope() { YProcessGlobalOptions::Reread(Text(folder_.Join("missing.xml").c_str())); }

private:
    lh::test::TempFolder folder_;
};

}  // namespace

// The plug-in's list definition publishes a modulator's 24 link parameters
// and its shape block while the modulator wants them, or the configuration's
// "ACM" switch asks, and lists them.
TEST(ModulatorLinks, TheListShowsTheLinkParametersAndShapeBlockWhileWantedOrAsked) {
    const struct {
        bool ranges, assignable, acm;
        Published listed;
    } cases[] = {
        {false, false, false, {false, false}}, {true, false, false, {true, false}}, {false, true, false, {false, true}},
        {true, true, false, {true, true}},     {false, false, true, {true, true}},
    };
    for (const auto& c : cases) {
        ConfigurationScope configuration(c.acm ? "<Configuration ACM=\"1\"/>" : "<Configuration/>");
        PublishingPlugin plugin;
        plugin.Initialize();
        YAudioPlugin::YLFO& modulator = *plugin.GetModulator(0);
        modulator.SetRangesEnabled(c.ranges);
        modulator.Signal().Assignable = c.assignable;
        plugin.Relist();
        const Published listed = Listed(plugin);
        EXPECT_EQ(listed.links, c.listed.links) << c.ranges << c.assignable << c.acm;
        EXPECT_EQ(listed.shape, c.listed.shape) << c.ranges << c.assignable << c.acm;
    }
}

// Once links are resolved, a modulator keeps its link parameters and shape
// block only while some link reaches one of their items: the next
// definition drops what nothing reaches, and a link keeps its part.
TEST(ModulatorLinks, WhatNoLinkReachesLeavesTheListAtTheNextDefinition) {
    ConfigurationScope configuration("<Configuration/>");
    PublishingPlugin plugin;
    plugin.Initialize();
    YAudioPlugin::YLFO& modulator = *plugin.GetModulator(0);
    const auto publish = [&] {
        modulator.SetRangesEnabled(true);
        modulator.Signal().Assignable = true;
        plugin.Relist();
    };
    publish();
    ASSERT_TRUE(Listed(plugin).links && Listed(plugin).shape);
    // Nothing reaches them: they stay for this definition only.
    EXPECT_FALSE(modulator.AreRangesEnabled());
    EXPECT_FALSE(modulator.Signal().Assignable);
    // The MultiParameter drives the shape block's Skew: the block stays,
    // the unlinked link parameters go.
    const YLFOShapeParameters& shapeItems = modulator.Items().shapeItems;
    const std::string id = plugin.GetParameter(plugin.FindParameterOfItem(&shapeItems.GetBlock()->skew)).id;
    YLinkTarget* skew = LinkTo(*plugin.GetMultiParameter(0), plugin, id.c_str());
    publish();
    EXPECT_FALSE(modulator.AreRangesEnabled());
    EXPECT_TRUE(modulator.Signal().Assignable);
    plugin.Relist();
    EXPECT_FALSE(Listed(plugin).links);
    EXPECT_TRUE(Listed(plugin).shape);
    EXPECT_EQ(skew->GetTargetIndex(), plugin.FindParameterOfItem(&shapeItems.GetBlock()->skew));
    // Without the link the block goes too.
    plugin.GetMultiParameter(0)->ClearLinks();
    plugin.Relist();
    EXPECT_FALSE(modulator.Signal().Assignable);
    plugin.Relist();
    EXPECT_EQ(shapeItems.GetBlock(), nullptr);
}
