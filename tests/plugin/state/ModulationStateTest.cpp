#include <gtest/gtest.h>

#include "dsp/modulation/YModulation.h"
#include "tests/plugin/core/TestPlugin.h"
#include "tests/plugin/state/StatePlugin.h"

using namespace lh::test;

namespace {

// A plug-in with its real MultiParameters, one modulator and the
// parameter lock.
class ModulatedPlugin : public TestPlugin {
public:
    ModulatedPlugin() {
        parameterCount = 4;
        options_.modulatorCount = 1;
        options_.Set(11, 7, true);
        options_.Set(7, 5, true);
        Initialize();
    }
    YLinkTarget& Link(YParameterLinkList& list, int32_t parameter) {
        YLinkTarget* link = list.NewLink();
        link->SetParameterName(GetParameterID(parameter));
        link->ResolveTarget();
        list.AddLink(link);
        return *link;
    }
    double Target(int32_t k) const { return parameters[size_t(k)]->GetNormalized(); }
};

// MultiParameter 1 drives Size through "x*x"; the modulator drives Decay
// and keeps a backup; Mix is locked.
void Configure(ModulatedPlugin& plugin) {
    YMultiParameter& multi = *plugin.GetMultiParameter(1);
    YLinkTarget& squared = plugin.Link(multi, 0);
    squared.SetExpressionEnabled(true);
    squared.SetExpressionText(YString::Literal("x*x"));
    squared.CompileExpression();
    YLFO& modulator = *plugin.GetModulator(0);
    modulator.SetFrequency(3.0);
    plugin.Link(modulator, 1).SetBackup(0.25);
    YParameterLockList& lock = *plugin.GetLockList();
    lock.AddTarget(plugin.GetParameterID(2));
    lock.SetEnabled(true);
}

}  // namespace

// MultiParameter and modulator settings, their links with expressions and
// backups, and the parameter lock come back from a chunk, in YBX and in
// text, and a second save gives the same bytes.
TEST(ModulationState, LinksExpressionsAndTheLockRoundTripThroughAChunk) {
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "YBX");
        DisableYBXScope form(text);
        ModulatedPlugin source;
        Configure(source);
        const Bytes saved = Save(source);
        ASSERT_FALSE(saved.empty());

        ModulatedPlugin loaded;
        ASSERT_TRUE(Load(loaded, saved));
        YMultiParameter& multi = *loaded.GetMultiParameter(1);
        ASSERT_EQ(multi.GetLinkCount(), 1);
        EXPECT_EQ(multi.GetLink(0).GetTargetIndex(), 0);
        EXPECT_TRUE(multi.GetLink(0).HasActiveExpression());
        EXPECT_EQ(loaded.GetMultiParameter(0)->GetLinkCount(), 0);
        YLFO& modulator = *loaded.GetModulator(0);
        EXPECT_DOUBLE_EQ(modulator.GetFrequency(), 3.0);
        ASSERT_EQ(modulator.GetLinkCount(), 1);
        EXPECT_EQ(modulator.GetLink(0).GetTargetIndex(), 1);
        EXPECT_DOUBLE_EQ(modulator.GetLink(0).GetBackup(), 0.25);
        YParameterLockList& lock = *loaded.GetLockList();
        EXPECT_TRUE(lock.IsEnabled());
        ASSERT_EQ(lock.GetLinkCount(), 1);
        EXPECT_EQ(lock.GetLink(0).GetTargetIndex(), 2);
        EXPECT_EQ(Save(loaded), saved);

        // The loaded expression works: 0.5 squared reaches Size.
        multi.SpeedItem().Value().SetValue(1.0);
        multi.SetValue(0.5);
        multi.Apply(false, true);
        EXPECT_NEAR(loaded.Target(0), 0.25, 1e-12);
    }
}

// A state without the sections resets what the plug-in had: no links, the
// modulator back at its defaults, the lock off and empty.
TEST(ModulationState, AStateWithoutModulationClearsIt) {
    ModulatedPlugin fresh;
    const Bytes empty = Save(fresh);
    ModulatedPlugin plugin;
    Configure(plugin);
    ASSERT_TRUE(Load(plugin, empty));
    EXPECT_EQ(plugin.GetMultiParameter(1)->GetLinkCount(), 0);
    EXPECT_EQ(plugin.GetModulator(0)->GetLinkCount(), 0);
    EXPECT_DOUBLE_EQ(plugin.GetModulator(0)->GetFrequency(), fresh.GetModulator(0)->GetFrequency());
    EXPECT_FALSE(plugin.GetLockList()->IsEnabled());
    EXPECT_EQ(plugin.GetLockList()->GetLinkCount(), 0);
    EXPECT_EQ(Save(plugin), empty);
}

// A modulator's switch and links are kept in its "ParameterListPreset";
// a state that holds the links on the modulator's element still loads.
TEST(ModulationState, ModulatorSwitchAndLinksLiveInTheParameterListPreset) {
    ModulatedPlugin source;
    YLFO& modulator = *source.GetModulator(0);
    source.Link(modulator, 1);
    modulator.SetModulatorEnabled(true);
    YXmlNode root(Text("Root"));
    YStoreContext write{YStoreContext::kStoring, &root};
    source.Store(write);
    YXmlNode* lfos = root.FindSubItem(Text("LFOs"));
    ASSERT_NE(lfos, nullptr);
    YXmlNode* element = lfos->FindSubItem(Text("LFO0"));
    ASSERT_NE(element, nullptr);
    YXmlNode* preset = element->FindSubItem(Text("ParameterListPreset"));
    ASSERT_NE(preset, nullptr);
    EXPECT_TRUE(preset->HasAttribute("Enabled"_yh));
    EXPECT_NE(preset->FindSubItem(Text("Parameter")), nullptr);
    EXPECT_EQ(element->FindSubItem(Text("Parameter")), nullptr);

    ModulatedPlugin loaded;
    YStoreContext read{0, &root};
    loaded.Store(read);
    EXPECT_TRUE(loaded.GetModulator(0)->IsModulatorEnabled());
    ASSERT_EQ(loaded.GetModulator(0)->GetLinkCount(), 1);
    EXPECT_EQ(loaded.GetModulator(0)->GetLink(0).GetTargetIndex(), 1);

    // The older form: the same link straight on the modulator's element.
    YXmlNode* link = preset->FindSubItem(Text("Parameter"));
    element->AddSubItem(Text("Parameter"))
        ->SetAttribute("ParameterName"_yh, YVariant::FromString(link->GetAttributeText("ParameterName"_yh, YString())));
    preset->Remove();
    ModulatedPlugin older;
    older.Store(read);
    EXPECT_FALSE(older.GetModulator(0)->IsModulatorEnabled());
    ASSERT_EQ(older.GetModulator(0)->GetLinkCount(), 1);
    EXPECT_EQ(older.GetModulator(0)->GetLink(0).GetTargetIndex(), 1);
}
