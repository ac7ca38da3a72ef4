// The preset window's changes to the tree, without the window.
#include "presets/manager/YPresetTree.h"
#include "presets/manager/YPresetTreeOperations.h"
#include "tests/presets/manager/PresetTestSupport.h"

namespace presets_test {
namespace {

// Lists the children in document order. Folders and presets keep their names under different keys,
// so the key is chosen per child; a missing name reads as an empty string.
std::vector<std::string> ChildNames(const YXmlNode& folder) {
    std::vector<std::string> names;
    for (const YXmlNode* c = folder.GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        names.push_back(Text(c->GetAttributeText(IsPresetFolder(*c) ? kFolderNameKey : kPresetNameKey, YString())));
    }
    return names;
}

// Names are compared without case, and the first holder keeps its name, even an empty one. "bass"
// becomes "bass A", and since that is then taken, "BASS" becomes "BAST". The later empty names
// turn into X, Y, Z and "Z A". The original "Bass A" now clashes with the renamed second preset
// and becomes "Bass B", which makes seven changes.
TEST(PresetNames, DuplicatesAreRepairedStepByStep) {
    YXmlNode folder;
    ParseTree(
        "<d><preset name='Bass'/><preset name='bass'/><preset name='BASS'/><preset name=''/><preset name=''/>"
        "<preset name=''/><preset name=''/><preset name=''/><preset name='Bass A'/></d>",
        folder);
    YArray<YXmlNode*> presets;
    for (YXmlNode* c = folder.GetFirstChild(); c != nullptr; c = c->GetNextSibling()) presets.Append(c);
    EXPECT_EQ(RepairDuplicatePresetNames(presets.Data(), presets.GetCount()), 7);
    EXPECT_EQ(ChildNames(folder),
              (std::vector<std::string>{"Bass", "bass A", "BAST", "", "X", "Y", "Z", "Z A", "Bass B"}));
}

// Indices count presets only, and the folders are moved to the front on the way. Each call works
// on the result of the one before. Targets out of range end at the nearest edge: -5 puts p2 first
// and 99 puts it last.
TEST(PresetReorder, FoldersComeFirstAndTheListedPresetMoves) {
    YXmlNode folder;
    ParseTree(
        "<d><preset name='p0'/><Directory Name='f0'/><preset name='p1'/><Directory Name='f1'/>"
        "<preset name='p2'/></d>",
        folder);
    ReorderPresets(folder, 0, 1);
    EXPECT_EQ(ChildNames(folder), (std::vector<std::string>{"f0", "f1", "p1", "p0", "p2"}));
    ReorderPresets(folder, 2, -5);
    EXPECT_EQ(ChildNames(folder), (std::vector<std::string>{"f0", "f1", "p2", "p1", "p0"}));
    ReorderPresets(folder, 0, 99);
    EXPECT_EQ(ChildNames(folder), (std::vector<std::string>{"f0", "f1", "p1", "p0", "p2"}));
}

class TreeChanges : public ManagerFixture {};

TEST_F(TreeChanges, ReplaceKeepsNameInfoAndFavouriteOnly) {
    WriteUserXml("<preset name='p' info='i' Favourite='1' extra='x' level='1'/>");
    manager.LoadPresets();
    // The target's present settings are what replaces the preset's content.
    target.level = "9"_ys;
    YXmlNode* preset = manager.GetTree().GetFirstChild();
    // An empty string from RunPresetTreeChange means the change succeeded.
    EXPECT_TRUE(RunPresetTreeChange(manager, [&] { ReplacePreset(manager, *preset, true); }).IsEmpty());
    // Rereading the file shows that the change was stored, not just made in memory. The preset is
    // then fetched anew from the tree instead of through the old pointer.
    manager.ReloadPresets();
    YXmlNode expanded;
    YPresetManager::ExpandPreset(*manager.GetTree().GetFirstChild(), expanded);
    EXPECT_TRUE(expanded.GetAttributeText("level"_yh, YString()) == "9"_ys);
    EXPECT_TRUE(expanded.GetAttributeText(kPresetInfoKey, YString()) == "i"_ys);
    EXPECT_TRUE(expanded.HasAttribute(kFavouriteKey));
    EXPECT_FALSE(expanded.HasAttribute("extra"_yh));
}

TEST_F(TreeChanges, ExportThenImportAddsOrReplacesWithAnInfoPrefix) {
    WriteUserXml(
        "<Directory Name='src'><preset name='a' info='World'/><Directory Name='deep'><preset name='b'/>"
        "</Directory></Directory><Directory Name='dst'><Directory Name='old'/><preset name='c'/></Directory>");
    manager.LoadPresets();
    YXmlNode* src =
        manager.GetTree().FindSubItemWithAttribute(kFolderElement, "Name"_ys, YVariant::FromString("src"_ys));
    YXmlNode* dst =
        manager.GetTree().FindSubItemWithAttribute(kFolderElement, "Name"_ys, YVariant::FromString("dst"_ys));
    const std::string file = user.Join("export.ypresets");
    ExportPresetFolder(*src, Y(file));
    // Without replacing, a and b join the c already in dst, hence 3 presets. The return value
    // counts the imported ones only.
    EXPECT_EQ(ImportPresetFolder(*dst, Y(file), false, "Hello"_ys), 2);
    EXPECT_EQ(dst->CountSubItemsRecursive(kPresetElement), 3);
    // Replacing empties dst first, so both c and the folder old are gone afterwards.
    EXPECT_EQ(ImportPresetFolder(*dst, Y(file), true, YString()), 2);
    EXPECT_EQ(ChildNames(*dst), (std::vector<std::string>{"a", "deep"}));
    // The failed import makes the manager read its file again. The two imports above ran outside
    // RunPresetTreeChange and were not saved, so the count drops from 4 in memory to the 3 in the
    // file. It is taken from the root, since src and dst were obtained before the reread.
    const YString error =
        RunPresetTreeChange(manager, [&] { ImportPresetFolder(*dst, Y(user.Join("missing")), true, YString()); });
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(manager.GetTree().CountSubItemsRecursive(kPresetElement), 3) << "reread from the file";
}

TEST_F(TreeChanges, FoldersAddRenameAndDeleteButTheRootStays) {
    WriteUserXml("<preset name='p'/>");
    manager.LoadPresets();
    YXmlNode& root = manager.GetTree();
    YXmlNode* folder = nullptr;
    EXPECT_TRUE(RunPresetTreeChange(manager, [&] { folder = AddPresetFolder(root, "New folder "_ys); }).IsEmpty());
    RenamePresetFolder(*folder, "Pads"_ys);
    // Relies on the preset still being the root's first child, ahead of the added folder.
    MovePresetToFolder(*root.GetFirstChild(), *folder);
    EXPECT_EQ(ChildNames(*folder), std::vector<std::string>{"p"});
    // Has no effect on the root: the one child left is the renamed folder, with p inside.
    DeletePresetFolder(root);
    EXPECT_EQ(root.GetChildCount(), 1);
    DeletePresetFolder(*folder);
    EXPECT_EQ(root.GetChildCount(), 0);
}

}  // namespace
}  // namespace presets_test
