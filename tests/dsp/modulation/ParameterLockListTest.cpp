#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/concurrency/YCriticalSection.h"
#include "dsp/modulation/YModulation.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YParameterRegistry.h"
#include "tests/plugin/parameters/TestText.h"

using lh::test::Narrow;
using lh::test::Text;

namespace {

// A registry whose parameter lock the preset load must take, and which
// counts the replacement logs it is asked to show.
class LockRegistry : public YParameterRegistry {
public:
    YLockable* GetParameterLockable() override {
        ++lockAsked;
        return &parameterLock;
    }
    void ShowReplacementLogAfterLoad() override { ++logsShown; }
    YCriticalSection parameterLock;
    int lockAsked = 0;
    int logsShown = 0;
};

// A registry with three parameters at 0.3, 0.5 and 0.7.
class LockListTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* names[] = {"Size", "Decay", "Mix"};
        const double values[] = {0.3, 0.5, 0.7};
        for (int i = 0; i < 3; ++i) {
            auto item = std::make_unique<YDoubleParameterItem>(YRange{0.0, 0.0, 1.0});
            item->Define(&registry, YString::Literal(names[i]), YString(), YString());
            item->SetNormalizedQuiet(values[i]);
            items.push_back(std::move(item));
        }
        registry.UpdateParameterList();
        list.SetEnabled(true);
    }
    double Value(int32_t index) const { return registry.GetParameter(index).item->GetNormalized(); }
    YString Id(int32_t index) const { return registry.GetParameterID(index); }

    LockRegistry registry;
    std::vector<std::unique_ptr<YDoubleParameterItem>> items;
    YParameterLockList list{&registry};
};

}  // namespace

// Nested saves and restores act once: the first save reads, the last
// restore writes back.
TEST_F(LockListTest, NestedPairsActOnTheOutermostPair) {
    list.AddTarget(Id(0));
    list.SaveLockedValues();
    items[0]->SetNormalizedQuiet(0.9);
    list.SaveLockedValues();
    EXPECT_DOUBLE_EQ(list.GetLockLink(0).saved, 0.3);
    list.RestoreLockedValues();
    EXPECT_DOUBLE_EQ(Value(0), 0.9);
    list.RestoreLockedValues();
    EXPECT_DOUBLE_EQ(Value(0), 0.3);
}

TEST_F(LockListTest, BadTargetsSaveZeroAndDisabledLinksAreNotWritten) {
    list.AddTarget(Id(1));
    list.AddTarget(Id(0)).SetTargetIndex(7);  // outside the records: saved as 0, never written
    list.AddTarget(Id(2)).SetEnabled(false);
    list.SaveLockedValues();
    EXPECT_DOUBLE_EQ(list.GetLockLink(0).saved, 0.5);
    EXPECT_DOUBLE_EQ(list.GetLockLink(1).saved, 0.0);
    items[1]->SetNormalizedQuiet(0.9);
    items[2]->SetNormalizedQuiet(0.1);
    list.RestoreLockedValues();
    EXPECT_DOUBLE_EQ(Value(1), 0.5);
    EXPECT_DOUBLE_EQ(Value(2), 0.1);
}

TEST_F(LockListTest, DisabledListAndUnpairedRestoreDoNothing) {
    list.AddTarget(Id(0));
    list.RestoreLockedValues();  // no save: nothing, and the counter stays sane
    list.SaveLockedValues();
    items[0]->SetNormalizedQuiet(0.8);
    list.RestoreLockedValues();
    EXPECT_DOUBLE_EQ(Value(0), 0.3);
    list.SetEnabled(false);
    list.SaveLockedValues();
    items[0]->SetNormalizedQuiet(0.6);
    list.RestoreLockedValues();
    EXPECT_DOUBLE_EQ(Value(0), 0.6);
}

// The links are stored with the plain link settings: the parameter's id
// under "ParameterName", "Enabled" on the list only when on.
TEST_F(LockListTest, StoresPlainLinkSettingsAndLoadsThemBack) {
    list.AddTarget(Id(2));
    list.AddTarget(Id(0)).SetEnabled(false);
    YXmlNode stored(Text("ParamLock"));
    YStoreContext save{uint8_t(YStoreContext::kStoring | YStoreContext::kHashKeys), &stored};
    list.Store(save);
    ASSERT_EQ(stored.GetChildCount(), 2);
    EXPECT_EQ(Narrow(stored.GetFirstChild()->GetName()), "Parameter");
    EXPECT_EQ(stored.GetFirstChild()->GetAttributeText("ParameterName"_yh, YString()), Id(2));
    ASSERT_TRUE(stored.HasAttribute("Enabled"_yh));
    EXPECT_TRUE(stored.GetAttribute().ToBool());

    YParameterLockList other(&registry);
    YStoreContext load{YStoreContext::kHashKeys, &stored};
    other.Store(load);
    EXPECT_TRUE(other.IsEnabled());
    ASSERT_EQ(other.GetLinkCount(), 2);
    EXPECT_EQ(other.GetLink(0).GetTargetIndex(), 2);
    EXPECT_FALSE(other.GetLink(1).IsEnabled());
    EXPECT_EQ(other.GetLink(1).GetTargetIndex(), 0);
    // The Value item of a lock link reads in its parameter's texts.
    EXPECT_EQ(other.GetLink(0).ValueItem().GetLinkLock(), &other.ListLock());
}

// A load between a save and its restore keeps what the save read for the
// links that stay, and leaves new links' parameters as loaded.
TEST_F(LockListTest, ALoadInsideAPairKeepsTheSavedValues) {
    list.AddTarget(Id(0));
    list.SaveLockedValues();  // Size saved at 0.3
    items[0]->SetNormalizedQuiet(0.9);
    items[1]->SetNormalizedQuiet(0.8);
    YXmlNode tree(Text("ParamLock"));
    tree.SetAttribute("Enabled"_yh, YVariant::FromInt(1));
    tree.AddSubItem(Text("Parameter"))->SetAttribute("ParameterName"_yh, YVariant::FromString(Id(0)));
    tree.AddSubItem(Text("Parameter"))->SetAttribute("ParameterName"_yh, YVariant::FromString(Id(1)));
    YStoreContext load{YStoreContext::kHashKeys, &tree};
    list.Store(load);
    list.RestoreLockedValues();
    EXPECT_DOUBLE_EQ(Value(0), 0.3);
    EXPECT_DOUBLE_EQ(Value(1), 0.8);
}

// A lock-list preset replaces the links under the plug-in's parameter
// lock, bound to the list lock, and shows the replacement log; a preset
// saved without a name writes nothing.
TEST_F(LockListTest, PresetsReplaceTheLinksAndShowTheLog) {
    list.AddTarget(Id(0));
    YXmlNode preset(Text("Preset"));
    for (int i = 0; i < 3; ++i) {
        preset.AddSubItem(Text("Parameter"))->SetAttribute("ParameterName"_yh, YVariant::FromString(Id(2 - i)));
    }
    EXPECT_TRUE(list.LoadPreset(preset));
    ASSERT_EQ(list.GetLinkCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.GetLink(i).GetTargetIndex(), 2 - i);
        EXPECT_EQ(list.GetLink(i).ValueItem().GetLinkLock(), &list.ListLock());
    }
    EXPECT_EQ(registry.lockAsked, 1);
    EXPECT_EQ(registry.logsShown, 1);
    EXPECT_TRUE(list.IsEnabled()) << "a preset of links leaves the switch alone";

    YXmlNode cancelled(Text("Preset"));
    EXPECT_FALSE(list.SavePreset(cancelled, nullptr));
    EXPECT_EQ(cancelled.GetChildCount(), 0);
    YXmlNode saved(Text("Preset"));
    const YString name = Text("Three");
    ASSERT_TRUE(list.SavePreset(saved, &name));
    EXPECT_EQ(saved.GetChildCount(), 3);
    YParameterLockList other(&registry);
    EXPECT_TRUE(other.LoadPreset(saved));
    EXPECT_EQ(other.GetLinkCount(), 3);
}

TEST_F(LockListTest, ClearingGoesBackToANewList) {
    list.AddTarget(Id(0));
    list.ClearLinks();
    EXPECT_EQ(list.GetLinkCount(), 0);
    EXPECT_FALSE(list.IsEnabled());
}
