#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dsp/modulation/YModulation.h"
#include "plugin/parameters/YParameterRegistry.h"

namespace {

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

    YParameterRegistry registry;
    std::vector<std::unique_ptr<YDoubleParameterItem>> items;
    YParameterLockList list{&registry};
};

}  // namespace

// Nested saves and restores act once: the first save reads, the last
// restore writes back.
TEST_F(LockListTest, NestedPairsActOnTheOutermostPair) {
    list.AddLink({0});
    list.SaveLockedValues();
    items[0]->SetNormalizedQuiet(0.9);
    list.SaveLockedValues();
    EXPECT_DOUBLE_EQ(list.GetLink(0).saved, 0.3);
    list.RestoreLockedValues();
    EXPECT_DOUBLE_EQ(Value(0), 0.9);
    list.RestoreLockedValues();
    EXPECT_DOUBLE_EQ(Value(0), 0.3);
}

TEST_F(LockListTest, SavedValuesAreClampedAndBadTargetsSkipped) {
    YParameterLockList::Link clamped{1};
    clamped.minimum = 0.0;
    clamped.maximum = 0.4;
    list.AddLink(clamped);
    list.AddLink({7});  // outside the records: saved as 0, never written
    YParameterLockList::Link off{2};
    off.enabled = false;
    list.AddLink(off);
    list.SaveLockedValues();
    EXPECT_DOUBLE_EQ(list.GetLink(0).saved, 0.4);
    EXPECT_DOUBLE_EQ(list.GetLink(1).saved, 0.0);
    items[2]->SetNormalizedQuiet(0.1);
    list.RestoreLockedValues();
    EXPECT_DOUBLE_EQ(Value(1), 0.4);
    EXPECT_DOUBLE_EQ(Value(2), 0.1);
}

TEST_F(LockListTest, DisabledListAndUnpairedRestoreDoNothing) {
    list.AddLink({0});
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
