// Merging preset trees by name, with and without exchange indices.
#include <algorithm>

#include "presets/manager/YPresetMerge.h"
#include "presets/manager/YPresetTree.h"
#include "tests/presets/manager/PresetTestSupport.h"

namespace presets_test {
namespace {

// One table row. Rows are brace-initialised by position, so a new or reordered field means
// changing every row.
struct MergeCase {
    const char* what;
    const char* destination;
    const char* source;
    // In the rows, -1 leaves the merged presets without an ExchangeIndex attribute, while 0 is
    // written onto each copied preset, also inside nested folders.
    int32_t exchangeIndex;
    YPresetMergeMode mode;
    // Counts presets only, not folders: the row that copies folder F with p, and G with q inside
    // it, expects 2.
    int32_t count;
    const char* expected;  // the destination afterwards, compact XML text
};

// Drops line breaks and whatever precedes the first "<d", so the expected texts need no XML
// declaration. This relies on the tree's root name starting with d; if it doesn't, the whole text
// comes back and the failed comparison shows it.
std::string Compact(const YXmlNode& tree) {
    YMemoryStream out;
    tree.WriteText(out, false, true);
    std::string text(reinterpret_cast<const char*>(out.GetData()), size_t(out.GetSize()));
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    const size_t start = text.find("<d");
    return start == std::string::npos ? text : text.substr(start);
}

TEST(MergePresetTrees, AddsReplacesAndTagsAsAsked) {
    const MergeCase cases[] = {
        {"add keeps both presets of one name", "<d><preset name='A' v='1'/></d>", "<s><preset name='a' v='2'/></s>", -1,
         YPresetMergeMode::Add, 1, "<d><preset name=\"A\" v=\"1\"/><preset name=\"a\" v=\"2\"/></d>"},
        {"replace takes the content and keeps the favourite and info",
         "<d><preset name='A' info='mine' Favourite='1' compressed='1'>old</preset></d>",
         "<s><preset name='A' compressed='1'>new</preset></s>", -1, YPresetMergeMode::Replace, 1,
         "<d><preset name=\"A\" info=\"mine\" Favourite=\"1\" compressed=\"1\">new</preset></d>"},
        {"replace with a plain preset copies it whole", "<d><preset name='A' v='1'/></d>",
         "<s><preset name='A' w='2'/></s>", 0, YPresetMergeMode::Replace, 1,
         "<d><preset name=\"A\" w=\"2\" ExchangeIndex=\"0\"/></d>"},
        {"a new folder is copied whole and tagged", "<d/>",
         "<s><Directory Name='F'><preset name='p'/><Directory Name='G'><preset name='q'/></Directory></Directory></s>",
         0, YPresetMergeMode::Replace, 2,
         "<d><Directory Name=\"F\"><preset name=\"p\" ExchangeIndex=\"0\"/><Directory Name=\"G\">"
         "<preset name=\"q\" ExchangeIndex=\"0\"/></Directory></Directory></d>"},
        {"folders of one name merge", "<d><Directory Name='f'><preset name='p'/></Directory></d>",
         "<s><Directory Name='F'><preset name='P' x='1'/><preset name='n'/></Directory></s>", -1,
         YPresetMergeMode::Replace, 2,
         "<d><Directory Name=\"f\"><preset name=\"P\" x=\"1\"/><preset name=\"n\"/></Directory></d>"},
        {"nameless presets match by their attributes", "<d><preset v='1' ExchangeIndex='3'/></d>",
         "<s><preset v='1'/></s>", -1, YPresetMergeMode::Replace, 1, "<d><preset v=\"1\"/></d>"},
    };
    for (const MergeCase& c : cases) {
        // Both trees are new for each row because the merge changes the destination in place.
        YXmlNode destination, source;
        ParseTree(c.destination, destination);
        ParseTree(c.source, source);
        EXPECT_EQ(MergePresetTrees(destination, source, c.exchangeIndex, c.mode), c.count) << c.what;
        EXPECT_EQ(Compact(destination), c.expected) << c.what;
    }
}

// A nameless preset can only be matched by its attributes, so one with child elements is refused,
// as is a folder without a name to merge by.
TEST(MergePresetTrees, RefusesNamelessPresetsWithContentAndNamelessFolders) {
    const char* sources[] = {"<s><preset><x/></preset></s>", "<s><Directory/></s>"};
    for (const char* text : sources) {
        YXmlNode destination, source;
        ParseTree("<d><Directory Name='f'/></d>", destination);
        ParseTree(text, source);
        EXPECT_THROW(MergePresetTrees(destination, source, -1, YPresetMergeMode::Add), YException) << text;
    }
    YXmlNode destination, source;
    // Here the nameless preset with content is in the destination and the source is well formed,
    // which shows that both sides are checked.
    ParseTree("<d><preset><x/></preset></d>", destination);
    ParseTree("<s><preset name='a'/></s>", source);
    // Caught by hand because the message is compared too; FAIL() covers the case where nothing is
    // thrown.
    try {
        MergePresetTrees(destination, source, -1, YPresetMergeMode::Add);
        FAIL();
    } catch (const YException& e) {
        EXPECT_TRUE(e.Message() == "Cannot merge presets without names."_ys);
    }
}

}  // namespace
}  // namespace presets_test
