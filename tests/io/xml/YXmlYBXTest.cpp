/*
 * Checks the binary YBX form of XML trees: the exact bytes written, reading them back, and the
 * refusal of damaged data. Most tests write a tree with YbxOf, put the bytes into a memory stream
 * and read them into another node, then compare bytes or trees. Others build the bytes by hand,
 * record by record, to reach cases that a written tree would not contain. The last two cover the
 * compressed form and the global switch that makes WriteYBX produce text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XmlTestSupport.h"
#include "io/streams/YZlibStream.h"
#include "io/xml/YXmlNode.h"

using namespace xmltest;
using namespace std::string_literals;

namespace {

// The signature begins with a zero, so without the s suffix the string would be empty.
const std::string kSig = "\0YBX"s;

// X opens an element and A an attribute, each with a name ended by zero; V gives the element's
// value, a slash closes a child and a tilde the root. A value starts with its type character: 1
// with one byte, s with a text ended by zero. The literal is cut before the 1 because a zero
// escape followed by that digit would be read as one octal escape.
std::string SampleBytes() { return kSig + "Xa\0An\0"s + "1\x05"s + "Xb\0V"s + "sx\0/~"s; }

TEST(YXmlYBX, WritesTheSignatureAndRecordsByteForByte) {
    YXmlNode empty;
    empty.SetName(S("a"));
    EXPECT_EQ(YbxOf(empty), "\0YBXXa\0~"s);

    YXmlNode root;
    root.SetName(S("a"));
    root.SetAttribute(H("n"), YVariant::FromInt(5));
    root.AddSubItem(S("b"))->GetValue().SetString(S("x"));
    EXPECT_EQ(YbxOf(root), SampleBytes());

    YXmlNode latin;
    latin.SetName(YString::FromUtf16(u"r\u00E9"));
    // A name takes one byte per character, so e acute is E9 and not the two bytes of UTF-8.
    EXPECT_EQ(YbxOf(latin), kSig + "Xr\xE9\0~"s);
}

TEST(YXmlYBX, ReadsBackAnEqualTypedTree) {
    YXmlNode node;
    YMemoryStream memory;
    Fill(memory, SampleBytes());
    node.ReadYBX(memory);
    EXPECT_EQ(Str(node.GetName()), "a");
    ASSERT_TRUE(node.HasAttribute(H("n")));
    // The 5 was set as a plain integer and written in one byte, and that smaller type is what
    // comes back.
    EXPECT_EQ(node.GetAttribute().GetType(), YVariantType::Int8);
    EXPECT_EQ(node.GetAttribute().ToInt(), 5);
    ASSERT_EQ(node.GetChildCount(), 1);
    EXPECT_EQ(Str(node.GetFirstChild()->GetValue().AsString()), "x");

    YXmlNode sample;
    BuildSample(sample);
    YMemoryStream again;
    Fill(again, YbxOf(sample));
    YXmlNode back;
    back.ReadYBX(again);
    EXPECT_EQ(back.Compare(sample), 0);
    // Compare takes values of different types as equal if they say the same, so the bytes are
    // compared as well.
    EXPECT_EQ(YbxOf(back), YbxOf(sample));
}

// The reader keeps the names it has met; names that differ only in one byte,
// names around the lengths it compares a word at a time, more distinct
// names than it keeps, and names in the last bytes of the data must all read
// back as written.
TEST(YXmlYBX, ManySimilarNamesReadBackExactly) {
    std::vector<std::string> names = {"c",
                                      "d",
                                      "cd",
                                      "dc",
                                      "abcdefg",
                                      "abcdefh",
                                      "abcdefgh",
                                      "abcdefgi",
                                      "abcdefghi",
                                      "abcdefghj",
                                      "abcdefghijklmno",
                                      "abcdefghijklmnp",
                                      "abcdefghijklmnop",
                                      "abcdefghijklmnoq",
                                      "abcdefghijklmnopq"};
    // Adds n0 to n74 and then n0x to n74x, which with the 15 above makes 165 different names.
    for (int i = 0; i < 150; ++i) names.push_back("n" + std::to_string(i % 75) + (i < 75 ? "" : "x"));
    YXmlNode tree;
    tree.SetName(S("root"));
    YXmlNode* parent = &tree;
    for (size_t i = 0; i < names.size(); ++i) {
        YXmlNode* child = parent->AddSubItem(S(names[i].c_str()));
        // The attribute takes its name from the other end of the list, so a name occurs both as
        // element and as attribute, mostly far apart in the data.
        child->SetAttribute(H(names[names.size() - 1 - i].c_str()), YVariant::FromInt(static_cast<int32_t>(i)));
        // Each third child becomes the parent of those that follow, which nests the tree 55 levels
        // deep.
        if (i % 3 == 0) parent = child;
    }
    // The last records: two names of one length fewer than sixteen bytes
    // before the end.
    tree.AddSubItem(S("e"));
    // The data now ends with the records of e and g, four bytes each, and the closing tilde, so e
    // starts nine bytes before the end.
    tree.AddSubItem(S("g"));
    YMemoryStream memory;
    Fill(memory, YbxOf(tree));
    YXmlNode back;
    back.ReadYBX(memory);
    EXPECT_EQ(YbxOf(back), YbxOf(tree));
    EXPECT_EQ(back.Compare(tree), 0);
}

// Found by fuzzing: a tree whose attributes share a name, read from text or
// YBX, keeps both in order through YBX.
TEST(YXmlYBX, RepeatedAttributeNamesKeepTheirOrder) {
    // The pieces are joined from separate literals because a hex escape takes in all hex digits
    // behind it, and the A of the next record is one. The two values also differ in type, so a
    // swap would show in the bytes.
    const std::string bytes = kSig + "Xr\0Ad\0"s + "1\x01" + "Ad\0"s + "2\x02\x01" + "~";
    YMemoryStream memory;
    Fill(memory, bytes);
    YXmlNode node;
    node.ReadYBX(memory);
    EXPECT_EQ(node.GetAttributeCount(), 2);
    EXPECT_EQ(YbxOf(node), bytes);
    YXmlNode fromText;
    ParseInto(fromText, "<p nh=1 nh=2 v='x'>t</p>");
    YMemoryStream again;
    Fill(again, YbxOf(fromText));
    YXmlNode back;
    back.ReadYBX(again);
    EXPECT_EQ(YbxOf(back), YbxOf(fromText));
}

TEST(YXmlYBX, AttributeNamesLoseTheirBlanks) {
    YMemoryStream memory;
    // The stored name has a space in it, and the attribute is then found under the name without
    // it.
    Fill(memory, kSig + "Xa\0Amy name\0"s + "1\x01~"s);
    YXmlNode node;
    node.ReadYBX(memory);
    EXPECT_EQ(Attr(node, "myname"), "1");
}

// Found by fuzzing: a character above 255 whose low byte is zero (U+3D00)
// or a zero character would end a name early and leave a file that cannot be
// read; such characters are left out of names, as the 8-bit names cannot
// hold them anyway.
TEST(YXmlYBX, NameCharactersThatNarrowToZeroAreLeftOut) {
    YXmlNode tree;
    // The low byte of U+3D00 is zero, and a zero ends a name in the file, so writing it would cut
    // the name behind r.
    tree.SetName(YString::FromUtf16(u"r\u3D00t"));
    YString attribute = YString::FromUtf16(u"a\u3D00b");
    // The zero is appended by itself because it would end a literal.
    attribute.AppendChar(0);
    attribute.AppendChar(u'c');
    tree.SetAttribute(YHashedString(attribute), YVariant::FromInt(1));
    tree.AddSubItem(YString::FromUtf16(u"\u0100x"));
    const std::string bytes = YbxOf(tree);
    // U+3D00 and the zero character are gone from rt and abc. U+0100, an A with macron, has a zero
    // low byte too but is written as a plain A, which makes the child's name Ax.
    EXPECT_EQ(bytes, kSig + "Xrt\0Aabc\0"s + "1\x01"s + "XAx\0/~"s);
    YMemoryStream memory;
    Fill(memory, bytes);
    YXmlNode back;
    back.ReadYBX(memory);
    EXPECT_EQ(Str(back.GetName()), "rt");
    EXPECT_EQ(Attr(back, "abc"), "1");
    ASSERT_EQ(back.GetChildCount(), 1);
}

// A root must end with a tilde and a child with a slash, so each mark in the other's place is
// refused with its own message. Attributes, values and closing marks before the first X count as
// unknown commands. The binary value announces 16 bytes while three are left.
TEST(YXmlYBX, RefusesMalformedRecordsAndKeepsTheTree) {
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"<?xml", "Not an YBX file."},
        {"\0YB"s, "Not an YBX file."},
        {kSig + "Xa\0/"s, "Incorrect YBX ending."},
        {kSig + "Xa\0Xb\0~"s, "Unexpected YBX end."},
        {kSig + "Xa\0Q"s, "Incorrect YBX command identifier."},
        {kSig + "An\0"s + "1\x05~"s, "Incorrect YBX command identifier."},
        {kSig + "V1\x05~"s, "Incorrect YBX command identifier."},
        {kSig + "/"s, "Incorrect YBX command identifier."},
        {kSig, "Unexpected YBX end."},
        {kSig + "Xa\0Xb\0/"s, "Unexpected YBX end."},
        {kSig + "Xabc"s, "Not a terminated string for GetStringLength."},
        {kSig + "X"s, "Invalid buffer GetStringLength call."},
        {kSig + "Xa\0Vb\x10\0\0\0ab~"s, "Data range not available."},
        {kSig + "Xa\0An\0?~"s, "Unknown variant type."},
    };
    for (const Case& c : cases) {
        YXmlNode node;
        // The node is filled beforehand, and the name and child count checked below must survive
        // the failed read.
        BuildSample(node);
        YMemoryStream memory;
        Fill(memory, c.bytes);
        EXPECT_EQ(MessageOf([&] { node.ReadYBX(memory); }), c.message);
        EXPECT_EQ(Str(node.GetName()), "a");
        EXPECT_EQ(node.GetChildCount(), 2);
    }
}

TEST(YXmlYBX, EveryProperPrefixIsRefused) {
    YXmlNode sample;
    BuildSample(sample);
    // Adds data whose length is stored in front of it, so that some prefixes end inside such a
    // block and not just inside names or between records.
    sample.FindSubItem(S("b"))->SetBinaryValue("0123456789", 10, false);
    const std::string bytes = YbxOf(sample);
    // Starts with no bytes at all and stops one byte short of the whole, which is the one length
    // that may be read.
    for (size_t n = 0; n < bytes.size(); ++n) {
        YMemoryStream memory;
        Fill(memory, bytes.substr(0, n));
        YXmlNode node;
        // MessageOf returns this text when nothing was thrown, so any real message passes.
        EXPECT_NE(MessageOf([&] { node.ReadYBX(memory); }), "<no exception>") << n;
        EXPECT_EQ(node.GetChildCount(), 0);
    }
}

TEST(YXmlYBX, NestingBeyondTheCapIsInvalidContents) {
    std::string bytes = kSig;
    // Opens two elements more than kMaxXmlDepth and closes none. The depth has to be refused
    // before the reader gets to the missing end, which would give another message.
    for (int i = 0; i <= kMaxXmlDepth + 1; ++i) bytes += "Xn\0"s;
    int32_t code = 0;
    YMemoryStream memory;
    Fill(memory, bytes);
    YXmlNode node;
    EXPECT_EQ(MessageOf([&] { node.ReadYBX(memory); }, &code),
              "Invalid file contents. Elements are nested too deeply.");
    // The same message and code as in the text reader, so callers can treat both formats alike.
    EXPECT_EQ(code, 256);
}

TEST(YXmlYBX, CompressedAndPlainBothReadThroughTheCompressedReader) {
    YXmlNode sample;
    BuildSample(sample);
    for (bool compressed : {false, true}) {
        YMemoryStream memory;
        // The four bytes in front show that writing and reading start at the stream's current
        // position and not at its beginning.
        memory.Write("junk", 4);
        sample.WriteYBX(memory, compressed);
        memory.Seek(4, kSeekStart);
        YXmlNode node;
        // The reader is not told which form it gets and has to find out from the data.
        node.ReadCompressedYBX(memory);
        EXPECT_EQ(node.Compare(sample), 0) << compressed;
    }
}

TEST(YXmlYBX, DisabledYBXWritesText) {
    YXmlNode sample;
    BuildSample(sample);
    // The switch is global and is turned off again right after the two writes, so that later tests
    // get YBX.
    SetDisableYBX(true);
    YMemoryStream plain;
    sample.WriteYBX(plain, false);
    YMemoryStream compressed;
    sample.WriteYBX(compressed, true);
    SetDisableYBX(false);
    // Without compression the text has the indented layout; the compressed stream holds the
    // compact one.
    EXPECT_EQ(Bytes(plain), TextOf(sample));
    // Writing left the position at the end, so the stream is rewound before it is unpacked.
    compressed.Seek(0, kSeekStart);
    YZlibStream zlib;
    zlib.Init(&compressed, false, 0);
    // The buffer must hold the whole compact text, as it is taken with a single Read, whose result
    // gives the length.
    char text[512] = {};
    const int64_t n = zlib.Read(text, sizeof(text));
    EXPECT_EQ(std::string(text, static_cast<size_t>(n)), TextOf(sample, true));
}

}  // namespace
