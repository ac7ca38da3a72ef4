// The preset file: fallbacks, the size and time cache, the compressed form,
// shared attributes, and a file that does not read never being saved over.
#include <sys/stat.h>
#include <utime.h>

#include "presets/manager/YPresetTree.h"
#include "tests/presets/manager/PresetTestSupport.h"

namespace presets_test {
namespace {

class PresetFile : public ManagerFixture {
protected:
    // Sets access and modification time to a whole second, so a test decides what the cache
    // compares. A failed ASSERT here leaves only this helper, and the test goes on.
    void SetTime(const std::string& path, time_t seconds) {
        utimbuf times{seconds, seconds};
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    }
    // Counts at any depth in the tree the manager holds in memory, not in the file.
    int32_t CountCompressed() {
        int32_t count = 0;
        WalkXmlTree(
            manager.GetTree(),
            [&](YXmlNode& node, int32_t) {
                if (node.HasAttribute(kCompressedKey)) ++count;
            },
            [](YXmlNode&, int32_t) {});
        return count;
    }
};

// Loading also rewrites the file when there is something to compress. Of the three presets, 'a'
// and 'b' are compressed and the empty one is dropped, so both counts are 2.
TEST_F(PresetFile, PlainPresetsAreCompressedOnceAndLoadAsBefore) {
    WriteUserXml(
        "<preset name='a' level='1'/><Directory Name='d'><preset name='b' info='i' Favourite='1' level='2'/>"
        "</Directory><preset/>");
    const std::string plain = ReadBytes(UserFile());
    manager.LoadPresets();
    const std::string compressed = ReadBytes(UserFile());
    EXPECT_NE(compressed, plain) << "rewritten with compressed presets";
    EXPECT_EQ(CountCompressed(), 2);
    EXPECT_EQ(manager.GetTree().CountSubItemsRecursive(kPresetElement), 2) << "the empty nameless preset went";

    // A new manager has nothing cached and must read the rewritten file. Equal bytes afterwards
    // show that compressed presets are not compressed again.
    YPresetManager second;
    second.SetFolders(Y(user.Path()), Y(global.Path()));
    second.SetTarget(&target, "ytest"_ys, nullptr, nullptr);
    second.LoadPresets();
    EXPECT_EQ(ReadBytes(UserFile()), compressed) << "a second load rewrites nothing";

    YXmlNode* folder = manager.GetTree().FindSubItem(kFolderElement);
    YXmlNode* b = folder->GetFirstChild();
    // Info and favourite mark stay readable on the compressed element, so a list of presets can
    // show them without expanding anything.
    EXPECT_TRUE(b->GetAttributeText(kPresetInfoKey, YString()) == "i"_ys);
    EXPECT_TRUE(b->HasAttribute(kFavouriteKey));
    EXPECT_EQ(b->GetChildCount(), 0);
    // The level is checked through ApplyPreset because it has to come out of the compressed form.
    EXPECT_TRUE(manager.ApplyPreset(*b));
    EXPECT_TRUE(target.level == "2"_ys);
}

// A single nameless preset with content holds back the whole file: 'a' could be compressed on its
// own, yet not a byte changes.
TEST_F(PresetFile, ANamelessPresetWithContentStopsCompression) {
    WriteUserXml("<preset name='a' level='1'/><preset level='2'/>");
    const std::string before = ReadBytes(UserFile());
    manager.LoadPresets();
    EXPECT_EQ(ReadBytes(UserFile()), before);
}

// Presets from each level move up into the exchange folder and the folders between them go: top,
// n1 and n2 make 3 children, with no folder left below.
TEST_F(PresetFile, OnlineExchangeFoldersAreFlattened) {
    WriteUserXml(
        "<Directory Name='ONLINE EXCHANGE'><preset name='top'/><Directory Name='x'><preset name='n1'/>"
        "<Directory Name='y'><preset name='n2'/></Directory></Directory></Directory>");
    manager.LoadPresets();
    YXmlNode* exchange = manager.GetTree().FindSubItem(kFolderElement);
    ASSERT_NE(exchange, nullptr);
    EXPECT_EQ(exchange->CountSubItemsRecursive(kFolderElement), 0);
    EXPECT_EQ(exchange->GetChildCount(), 3);
}

TEST_F(PresetFile, AnUnchangedFileIsNotReadAgainAndATouchedOneIs) {
    // The nameless preset with content keeps both files as they are written.
    WriteUserXml("<preset name='a' level='1'/><preset level='0'/>");
    SetTime(UserFile(), 1600000000);
    ASSERT_TRUE(manager.StepPreset(1));
    EXPECT_TRUE(manager.Current.Name == "a"_ys);
    // Clearing the current preset makes the next step start from the beginning again. Otherwise it
    // would move on from 'a' and say nothing about which file content was read.
    manager.Current = YCurrentPreset();
    // Same size and time, other content: the cache says unchanged.
    WriteUserXml("<preset name='b' level='1'/><preset level='0'/>");
    SetTime(UserFile(), 1600000000);
    ASSERT_TRUE(manager.StepPreset(1));
    EXPECT_TRUE(manager.Current.Name == "a"_ys) << "not reread";
    manager.Current = YCurrentPreset();
    // One second more is enough to count as a change, although the size is still the same.
    SetTime(UserFile(), 1600000001);
    ASSERT_TRUE(manager.StepPreset(1));
    EXPECT_TRUE(manager.Current.Name == "b"_ys) << "reread after the touch";
}

// The order of choice is the user's "ytest.presets", then the user's "ytestpresets.xml", then the
// global file. The legacy file appears while the manager is already in use, so the choice is made
// again at the next step and not only once.
TEST_F(PresetFile, GlobalThenLegacyFilesStandInUntilTheFirstSave) {
    WriteBytes(global.Join("ytest.presets"), Quoted("<ytestpresets><preset name='g'/></ytestpresets>"));
    ASSERT_TRUE(manager.StepPreset(1));
    EXPECT_TRUE(manager.Current.Name == "g"_ys);
    WriteBytes(user.Join("ytestpresets.xml"), Quoted("<ytestpresets><preset name='legacy'/></ytestpresets>"));
    ASSERT_TRUE(manager.StepPreset(1));
    EXPECT_TRUE(manager.Current.Name == "legacy"_ys) << "the legacy file wins over the global one";
    // Saving writes to the user's file under the current name, whichever file the tree was read
    // from. The saved file holds the legacy preset alone, so nothing of the global file is mixed
    // in.
    manager.SavePresets();
    YXmlNode saved;
    saved.LoadFromFile(Y(UserFile()));
    EXPECT_EQ(saved.CountSubItemsRecursive(kPresetElement), 1);
    EXPECT_TRUE(saved.GetFirstChild()->HasAttribute(kCompressedKey));
}

TEST_F(PresetFile, AFileThatDoesNotReadIsReportedAndNeverSavedOver) {
    const std::string broken = Quoted("<ytestpresets><preset name='a'><unclosed></ytestpresets>");
    WriteBytes(UserFile(), broken);
    manager.LoadPresets();
    EXPECT_FALSE(manager.GetReadError().IsEmpty());
    EXPECT_EQ(manager.GetTree().GetChildCount(), 0);
    // After a failed read the tree is empty but can still be edited. Saving it now would replace
    // the user's whole file with this one preset, which is why SavePresets throws.
    manager.GetTree().AddSubItem(kPresetElement)->SetAttribute(kPresetNameKey, YVariant::FromString("new"_ys));
    EXPECT_THROW(manager.SavePresets(), YException);
    EXPECT_EQ(ReadBytes(UserFile()), broken);
    // Mended by hand, it reads and saves again.
    WriteUserXml("<preset name='a'/>");
    // A successful reload clears the read error, and with it the block on saving. Mending the file
    // must therefore be followed by a reload before a save.
    manager.ReloadPresets();
    EXPECT_TRUE(manager.GetReadError().IsEmpty());
    EXPECT_NO_THROW(manager.SavePresets());
}

TEST_F(PresetFile, ATreePastTheCapsIsRefused) {
    std::string deep;
    // The loop includes its upper bound, so the tree has kMaxPresetFolderDepth + 1 nested folders,
    // one past the limit. The text is well formed, so the depth alone causes the error, and the
    // result is the same as for a file that does not parse: an error and an empty tree.
    for (int32_t i = 0; i <= kMaxPresetFolderDepth; ++i) deep += "<Directory Name='d'>";
    deep += "<preset name='p'/>";
    for (int32_t i = 0; i <= kMaxPresetFolderDepth; ++i) deep += "</Directory>";
    WriteUserXml(deep);
    manager.LoadPresets();
    EXPECT_FALSE(manager.GetReadError().IsEmpty());
    EXPECT_EQ(manager.GetTree().GetChildCount(), 0);
}

// Every child's parent is the node, and the node's last child and count
// are those of its chain, all the way down.
bool TreeIsWhole(const YXmlNode& node) {
    const YXmlNode* last = nullptr;
    int32_t count = 0;
    for (const YXmlNode* child = node.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (child->GetParent() != &node || !TreeIsWhole(*child)) return false;
        last = child;
        ++count;
    }
    // For a node without children, last stays null and count 0, so a last child or count left over
    // after a removal is found as well.
    return last == node.GetLastChild() && count == node.GetChildCount();
}

// A preset file may hold presets inside a preset (as its settings, or
// written so by hand or by a damaged file): they are the outer preset's
// content and go into its compressed form with it, never compressed or
// removed again after the outer one let them go.
TEST(CompressedPresets, PresetsInsideAPresetGoWithItsContent) {
    const struct {
        const char* what;
        const char* text;
        int32_t inner;  // presets inside the outer one's content
    } cases[] = {
        {"a named preset inside", "<t><preset name='o' level='1'><preset name='i' level='2'/></preset></t>", 1},
        {"an empty nameless preset inside", "<t><preset name='o' level='1'><preset/></preset></t>", 1},
        {"a nameless preset with content inside", "<t><preset name='o' level='1'><preset level='2'/></preset></t>", 1},
        {"two levels down", "<t><preset name='o'><preset name='i'><preset name='j'/></preset></preset></t>", 2},
        {"inside a module element", "<t><preset name='o'><Module><preset name='i'/><preset/></Module></preset></t>", 2},
        {"inside a folder of the preset",
         "<t><Directory Name='d'><preset name='o'><Directory Name='e'><preset name='i'/></Directory></preset>"
         "</Directory></t>",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        YXmlNode tree;
        ParseTree(c.text, tree);
        // The return value is the number of presets compressed. It is 1 in each row, because only
        // the outer preset counts, whatever its content holds.
        EXPECT_EQ(YPresetManager::CompressPresets(tree), 1);
        // Compression takes children out of the tree, so the links are checked before the calls
        // below walk along them.
        ASSERT_TRUE(TreeIsWhole(tree));
        YPresetList list;
        YPresetManager::CollectPresets(tree, list, true);
        ASSERT_EQ(list.GetCount(), 1);
        EXPECT_TRUE(list[0]->HasAttribute(kCompressedKey));
        EXPECT_EQ(list[0]->GetChildCount(), 0);
        YXmlNode expanded;
        // The content is unpacked into a separate node, where the inner presets can be counted. In
        // the row with 'i' holding 'j', both must come back, so 2 are expected.
        YPresetManager::ExpandPreset(*list[0], expanded);
        EXPECT_EQ(expanded.CountSubItemsRecursive(kPresetElement), c.inner);
    }
}

// Numbers are tried from 0 upwards, first come from preset or folder. In the first row 1 is
// missing from both, so copying stops and the preset's own 2 is never reached. In the second row
// the folder supplies 1, 2 follows from the preset, and the missing 3 ends it.
TEST(SharedAttributes, CopyStopsAtTheFirstNumberNeitherPresetNorFolderHas) {
    const struct {
        const char* folderAttributes;
        std::vector<const char*> expected;
    } cases[] = {
        {"", {"SharedAttribute0"}},
        {" SharedAttribute1='f'", {"SharedAttribute0", "SharedAttribute1", "SharedAttribute2"}},
    };
    for (const auto& c : cases) {
        YXmlNode tree;
        ParseTree(std::string("<t><Directory Name='d'") + c.folderAttributes +
                      "><preset name='p' SharedAttribute0='a' SharedAttribute2='c'/></Directory></t>",
                  tree);
        YXmlNode target;
        YPresetManager::CopySharedAttributes(*tree.GetFirstChild()->GetFirstChild(), target);
        ASSERT_EQ(target.GetAttributeCount(), int32_t(c.expected.size()));
        int32_t i = 0;
        // Names are compared by position, so the attributes must also arrive in number order.
        for (const YXmlAttribute* a = target.GetAttributes().First(); a != nullptr; a = a->next, ++i) {
            YString name;
            name.AssignShort(a->name.Text());
            EXPECT_EQ(Text(name), c.expected[size_t(i)]);
        }
    }
}

TEST(SharedAttributes, ReachALoadedCompressedPreset) {
    YXmlNode tree;
    ParseTree("<t><Directory Name='d' SharedAttribute0='x'><preset name='p' level='1'/></Directory></t>", tree);
    YPresetManager::CompressPresets(tree);
    Target target;
    YPresetManager manager;
    manager.SetTarget(&target, "t"_ys, nullptr, nullptr);
    // The shared attribute sits on the folder, outside the compressed form, and has to be added
    // while loading. The preset is therefore passed as it hangs in the tree: without its parent,
    // "x" could not be found.
    ASSERT_TRUE(manager.ApplyPreset(*tree.GetFirstChild()->GetFirstChild()));
    EXPECT_TRUE(target.last.GetAttributeText("SharedAttribute0"_yh, YString()) == "x"_ys);
    EXPECT_TRUE(target.level == "1"_ys);
}

}  // namespace
}  // namespace presets_test
