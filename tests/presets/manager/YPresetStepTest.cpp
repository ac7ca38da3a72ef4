// Collecting, identifying, stepping and random picks through a preset file.
#include "core/variant/YRandom.h"
#include "presets/manager/YPresetTree.h"
#include "tests/presets/manager/PresetTestSupport.h"

namespace presets_test {
namespace {

// Adds nothing to ManagerFixture but a suite name; each test gets its own freshly built fixture.
class Stepping : public ManagerFixture {};

// A folder's own presets come before those of its subfolders, so a1 precedes s1 although sub is
// written first. Folder names ignore case: by character code, B would come before a.
TEST_F(Stepping, VisitsRootThenFoldersInNameOrderAndNeverTheRandomizer) {
    WriteUserXml(
        "<Directory Name='B'><preset name='b1' level='5'/></Directory>"
        "<Directory Name='Randomizer'><preset name='x' level='9'/></Directory>"
        "<preset name='r1' level='1'/>"
        "<Directory Name='a'><Directory Name='sub'><preset name='s1' level='4'/></Directory>"
        "<preset name='a1' level='2'/></Directory>");
    // Four presets and five steps: the last one wraps back to r1, where the backward steps then
    // start.
    EXPECT_EQ(StepNames(5, +1), (std::vector<std::string>{"r1", "a1", "s1", "b1", "r1"}));
    EXPECT_EQ(StepNames(2, -1), (std::vector<std::string>{"b1", "s1"}));
    EXPECT_TRUE(target.level == "4"_ys);
    // An ID is the folder path and the preset name joined with "~".
    EXPECT_TRUE(manager.Current.ID == "a~sub~s1"_ys);
    EXPECT_TRUE(target.marked) << "the target sees a preset tree";
}

// The results match a current index of -1 when nothing is current: one step back gives -2, which
// wraps over five presets to 3, and one step forward gives 0.
TEST_F(Stepping, PreviousWithoutCurrentPresetLoadsTheFourthOfFive) {
    WriteUserXml("<preset name='p0'/><preset name='p1'/><preset name='p2'/><preset name='p3'/><preset name='p4'/>");
    EXPECT_EQ(StepNames(1, -1), std::vector<std::string>{"p3"});
    // The step before made p3 current, so this is needed to start again from no preset.
    manager.Current = YCurrentPreset();
    EXPECT_EQ(StepNames(1, +1), std::vector<std::string>{"p0"});
}

TEST_F(Stepping, OnePresetIsEveryStepAndEveryRandomPick) {
    WriteUserXml("<preset name='only' level='7'/>");
    EXPECT_EQ(StepNames(1, +1), std::vector<std::string>{"only"});
    EXPECT_EQ(StepNames(1, -1), std::vector<std::string>{"only"});
    EXPECT_TRUE(manager.LoadRandomPreset());
    EXPECT_TRUE(manager.Current.Name == "only"_ys);
    // Two steps and one random pick: the preset is loaded again each time, even though it is
    // already current.
    EXPECT_EQ(target.loads, 3);
}

TEST_F(Stepping, WithoutFileOrPresetsNothingHappens) {
    EXPECT_FALSE(manager.StepPreset(1)) << "no file yet";
    YPresetManager bare;
    bare.SetTarget(&target, YString(), nullptr, nullptr);
    EXPECT_FALSE(bare.StepPreset(1));
    EXPECT_FALSE(bare.LoadRandomPreset());
    EXPECT_EQ(target.loads, 0);
}

// A named preset is identified by its path. A nameless one gets "~" and its index in the collected
// list, without its folder: the first in Pads is "~1". Such an ID therefore shifts when presets
// are added before it.
TEST(PresetIDs, PathAndIndexFormsLeadBackToTheirPreset) {
    YXmlNode tree;
    ParseTree(
        "<t><preset level='0'/><Directory Name='Pads'><Directory Name='Soft'><preset name='Warm pad'/></Directory>"
        "<preset/><preset/></Directory></t>",
        tree);
    YPresetList list;
    YPresetManager::CollectPresets(tree, list, true);
    ASSERT_EQ(list.GetCount(), 4);
    const struct {
        int32_t index;
        const char* id;
    } cases[] = {{0, "~0"}, {1, "~1"}, {2, "~2"}, {3, "Pads~Soft~Warm pad"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Text(YPresetManager::GetPresetID(*list[c.index], list)), c.id);
        EXPECT_EQ(YPresetManager::FindPresetIndex(tree, list, Y(c.id)), c.index) << c.id;
    }
    // Each of these gives -1: an empty ID, an index one past the four presets, a negative index, a
    // path that leaves out Soft, and an unknown folder.
    for (const char* missing : {"", "~4", "~-1", "Pads~Warm pad", "Nope~Soft~Warm pad"}) {
        EXPECT_EQ(YPresetManager::FindPresetIndex(tree, list, Y(missing)), -1) << missing;
    }
}

TEST_F(Stepping, RandomPickAvoidsTheCurrentPresetAndReportsIt) {
    WriteUserXml("<preset name='p0'/><preset name='p1'/>");
    struct Owner : YTrackedObject {
        void Heard(YValueEventPayload* p) { values.push_back(p->value); }
        std::vector<int64_t> values;
    } owner;
    manager.PresetApplied.Connect(&owner, &Owner::Heard);
    SetRandomState(12345);
    for (int32_t i = 0; i < 6; ++i) {
        const YString before = manager.Current.Name;
        ASSERT_TRUE(manager.LoadRandomPreset());
        // In the first pass nothing is current yet, so there is nothing to avoid. After that the
        // two presets must alternate.
        if (i > 0) {
            EXPECT_FALSE(manager.Current.Name == before);
        }
    }
    // Six picks with two events each; index 1 is the second event of the first pick.
    EXPECT_EQ(owner.values.size(), 12u);
    EXPECT_EQ(owner.values[1], YPresetManager::kRandomPresetLoaded);
    EXPECT_TRUE(ui.caption == manager.Current.Name);
}

// Only presets directly in the root count. Index 1 is past the end even though folder d holds
// another preset.
TEST_F(Stepping, RootPresetContentIsExpandedAndPastTheEndIsAnError) {
    WriteUserXml("<preset name='p0' level='3'/><Directory Name='d'><preset name='in'/></Directory>");
    YXmlNode out;
    manager.GetRootPresetContent(0, out);
    EXPECT_TRUE(out.GetAttributeText("level"_yh, YString()) == "3"_ys);
    try {
        manager.GetRootPresetContent(1, out);
        FAIL();
    } catch (const YException& e) {
        EXPECT_TRUE(e.Message() == "Preset hasn't been found."_ys);
    }
}

TEST_F(Stepping, ARefusingTargetLoadsNothingAndFiresNothing) {
    WriteUserXml("<preset name='p0' level='3'/>");
    target.refuse = true;
    struct Owner : YTrackedObject {
        void Heard(YValueEventPayload*) { ++count; }
        int count = 0;
    } owner;
    manager.PresetApplied.Connect(&owner, &Owner::Heard);
    // Loaded explicitly, because ApplyPreset is handed a node of the manager's own tree.
    manager.LoadPresets();
    EXPECT_FALSE(manager.ApplyPreset(*manager.GetTree().GetFirstChild()));
    EXPECT_EQ(owner.count, 0);
    EXPECT_EQ(manager.GetTree().GetModeBits() & YStoreContext::kPresetMark, YStoreContext::kPresetMark)
        << "the tree keeps its own mark";
}

}  // namespace
}  // namespace presets_test
