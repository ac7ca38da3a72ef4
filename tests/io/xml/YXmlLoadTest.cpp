/*
 * Saves sample trees, reads them back from files and memory streams, and compares each result with
 * the tree that was saved. Other tests feed malformed or oversized input and check the exception
 * text and that a refused load leaves the caller's tree unchanged. The save tests check that a
 * failed save keeps the old file contents. The YBX switch is global state, so the round-trip test
 * changes it only through a scope object that turns it back off.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "XmlTestSupport.h"
#include "io/streams/YZlibStream.h"
#include "io/xml/YXmlNode.h"
#include "tests/support/TempFolder.h"

using namespace xmltest;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a following read sees the whole contents.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A tree with every kind of value, to check that each form keeps them.
void BuildRich(YXmlNode& root) {
    BuildSample(root);
    YXmlNode* values = root.AddSubItem(S("values"));
    values->SetAttribute(H("big"), YVariant::FromInt64(1LL << 40));
    values->SetAttribute(H("text"), YVariant::FromString(YString::FromUtf16(u"\u20AC and \u00E9")));
    // The length 11 is 6 + 1 + 4: the zero byte in the middle counts, the terminator does not.
    values->SetBinaryValue("binary\0data", 11, true);
}

class DisableYBXScope {
public:
    explicit DisableYBXScope(bool on) { SetDisableYBX(on); }
    // Sets the switch to false, not to its earlier value, so these scopes must not be nested.
    ~DisableYBXScope() { SetDisableYBX(false); }
};

TEST(YXmlLoad, EveryStoredFormLoadsBackFromFilesAndMemory) {
    lh::test::TempFolder folder;
    YXmlNode tree;
    BuildRich(tree);
    struct Case {
        bool disableYBX;
        bool compressed;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        const std::string path = folder.Join("tree.bin");
        {
            // The scope covers the save alone: the loads below run with the switch off and must
            // recognise the form from the bytes.
            DisableYBXScope scope(c.disableYBX);
            tree.SaveToFile(S(path), c.compressed);
        }
        YXmlNode loaded;
        loaded.LoadFromFile(S(path));
        // Text keeps values as text: compare by text forms.
        EXPECT_EQ(loaded.Compare(tree), 0) << c.disableYBX << c.compressed;
        YMemoryStream memory;
        Fill(memory, ReadFile(path));
        YXmlNode fromMemory;
        fromMemory.LoadFromStream(memory);
        EXPECT_EQ(fromMemory.Compare(tree), 0);
    }
    const std::string ybx = folder.Join("plain.ybx");
    tree.SaveToFile(S(ybx), false);
    // Needs the switch off, as the scopes above leave it: a plain save is then exactly what
    // WriteYBX writes uncompressed.
    EXPECT_EQ(ReadFile(ybx), YbxOf(tree));
}

TEST(YXmlLoad, DollarLineCarriesCompressedYBX) {
    YXmlNode tree;
    BuildRich(tree);
    YString text;
    tree.WriteYBXText(text);
    ASSERT_EQ(text.CharAt(0), u'$');
    YMemoryStream memory;
    Fill(memory, Str(text) + "\r\nignored");
    YXmlNode loaded;
    loaded.LoadFromStream(memory);
    EXPECT_EQ(loaded.Compare(tree), 0);
    const YXmlAttribute* big = loaded.FindSubItem(S("values"))->GetAttributes().First();
    // Text would bring the number back as text, so the Int64 type shows that typed YBX data was
    // read.
    EXPECT_EQ(big->value.GetType(), YVariantType::Int64);
}

TEST(YXmlLoad, TextFileWithDeclarationLoadsFromStreamPosition) {
    YMemoryStream memory;
    Fill(memory, "prefix<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a b=\"1\"><c/></a>");
    // Skips the 6 bytes of "prefix"; a loader that went back to 0 would meet text outside of any
    // element.
    memory.Seek(6, kSeekStart);
    YXmlNode node;
    node.LoadFromStream(memory);
    EXPECT_EQ(Str(node.GetName()), "a");
    EXPECT_EQ(node.GetChildCount(), 1);
}

TEST(YXmlLoad, UnreadableContentIsRefusedAndTheTreeKept) {
    struct Case {
        std::string bytes;
        std::string message;
        int32_t code;
    } cases[] = {
        {"", "Could not read the required data from stream.", 256},
        {"hello", "Invalid file contents. Text outside of any element. 'hello'", 256},
        {"<a><b>", "Invalid file contents. The document ends inside an element.", 256},
        {"<a></b>", "Invalid file contents. Invalid closing element name.", 256},
        {std::string("\0YBXXa\0", 7), "Invalid file contents. Unexpected YBX end.", 256},
        {"$!!!!", "Could not read the required data from stream.", 256},
        {"$JCQkJA==", "Could not read the required data from stream.", 256},
        {"$PGE+PGI+", "Invalid file contents. The document ends inside an element.", 256},
    };
    for (const Case& c : cases) {
        YXmlNode node;
        BuildSample(node);
        YMemoryStream memory;
        Fill(memory, c.bytes);
        // No case expects -1, so a load that throws nothing fails the code check as well.
        int32_t code = -1;
        EXPECT_EQ(MessageOf([&] { node.LoadFromStream(memory); }, &code), c.message) << c.bytes;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(node.GetChildCount(), 2) << c.bytes;
        EXPECT_EQ(Attr(node, "n"), "5");
    }
}

// A stream that claims more data than any tree may hold.
class OversizedStream : public YMemoryStream {
public:
    // Only the claimed size changes. The stored bytes stay a small valid document, so the refusal
    // can come only from the size.
    int64_t GetSize() override { return kMaxXmlInputSize + 1; }
};

TEST(YXmlLoad, OversizedInputIsRefusedBeforeReading) {
    OversizedStream stream;
    Fill(stream, "<a/>");
    YXmlNode node;
    int32_t code = 0;
    EXPECT_EQ(MessageOf([&] { node.LoadFromStream(stream); }, &code), "Invalid file contents. The data is too large.");
    EXPECT_EQ(code, 256);
    EXPECT_EQ(MessageOf([&] { node.ParseText(stream); }), "Invalid file contents. The data is too large.");
    EXPECT_EQ(stream.GetPosition(), 0);
}

TEST(YXmlLoad, MissingFileReportsTheFileStreamMessage) {
    lh::test::TempFolder folder;
    YXmlNode node;
    const std::string message = MessageOf([&] { node.LoadFromFile(S(folder.Join("none.xml"))); });
    // A search from position 0 backwards matches only at the start, so this tests the prefix and
    // ignores the path, which varies with the temporary folder.
    EXPECT_EQ(message.rfind("File \"", 0), 0u) << message;
}

TEST(YXmlSave, FailedSerialisationLeavesTheOldFile) {
    lh::test::TempFolder folder;
    const std::string path = folder.Join("keep.xml");
    WriteFile(path, "old contents");
    YXmlNode unnamed;
    // An element with an empty name can't be written, so the save fails while serialising, and by
    // then the target must not have been truncated.
    unnamed.AddSubItem(S(""));
    EXPECT_EQ(MessageOf([&] { unnamed.SaveTextToFile(S(path), true); }), "XML entity cannot have empty name.");
    EXPECT_EQ(ReadFile(path), "old contents");
}

TEST(YXmlSave, SavingIntoAMissingFolderFailsWithoutTouchingTheTarget) {
    lh::test::TempFolder folder;
    YXmlNode tree;
    BuildSample(tree);
    EXPECT_NE(MessageOf([&] { tree.SaveToFile(S(folder.Join("no/such/folder.ybx")), false); }), "<no exception>");
    const std::string path = folder.Join("settings.ybx");
    tree.SaveToFile(S(path), true);
    const std::string before = ReadFile(path);
    tree.AddSubItem(S("more"));
    tree.SaveToFile(S(path), true);
    // Shows that the second save replaced the existing file, so the load below can't pass by
    // reading the first tree.
    EXPECT_NE(ReadFile(path), before);
    YXmlNode loaded;
    loaded.LoadFromFile(S(path));
    EXPECT_EQ(loaded.Compare(tree), 0);
}

}  // namespace
