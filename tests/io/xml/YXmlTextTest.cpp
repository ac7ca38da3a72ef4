/*
 * Checks XML text in both directions: markup goes through tokenizer, event parser and tree builder
 * into a YXmlNode, and trees go back to text in the indented and the compact layout. Trees are
 * compared as the short strings of Dump, as UTF-16 units where the decoding matters, or as YBX
 * bytes where two parses must agree. Three of the tests repeat their inputs behind blank lines of
 * many lengths, so that the reader's buffer limits fall on each place in them. Refusals are
 * checked by the message that MessageOf returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XmlTestSupport.h"
#include "io/xml/YXmlNode.h"
#include "io/xml/YXmlEntities.h"
#include "io/xml/YXmlEventParser.h"
#include "io/xml/YXmlTokenizer.h"
#include "io/xml/YXmlTreeBuilder.h"

using namespace xmltest;

namespace {

// The writer tests expect exactly this text, line feed included, in front of the root in both
// layouts. Read back, it leaves no trace in the tree.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// name(attr=value,...){value}[children] with empty parts left out.
std::string Dump(const YXmlNode& node) {
    std::string out = Str(node.GetName());
    if (node.GetAttributeCount() > 0) {
        out += "(";
        // Walking the links instead of asking by name keeps the order and shows repeated names:
        // two attributes x come out as x=1,x=2.
        for (const YXmlAttribute* a = node.GetAttributes().First(); a; a = a->next) {
            out += Str(a->name.Text()) + "=" + Str(a->value.AsString()) + (a->next ? "," : "");
        }
        out += ")";
    }
    // An element with an empty value looks the same as one without a value, while an empty
    // attribute still shows, as in w= with nothing behind it.
    if (!node.GetValue().IsEmpty()) out += "{" + Str(node.GetValue().AsString()) + "}";
    if (node.GetChildCount() > 0) {
        out += "[";
        for (const YXmlNode* c = node.GetFirstChild(); c; c = c->GetNextSibling()) {
            out += Dump(*c) + (c->GetNextSibling() ? "," : "");
        }
        out += "]";
    }
    return out;
}

// A refused text leaves as an exception out of ParseInto, so a returned string stands for a parse
// that succeeded.
std::string ParseDump(const std::string& text) {
    YXmlNode node;
    ParseInto(node, text);
    return Dump(node);
}

// The cases fix what is tolerated. Double quotes delimit a value but apostrophes do not, so x='1'
// keeps them; closing names match without regard to case; a second root and text behind the root
// are ignored. Entities are resolved in one pass, so &amp;lt; ends as &lt; and not as a bare
// less-than sign, and &#65; stays as written while &#10; becomes a line feed.
TEST(YXmlReader, ParsesTheForgivingDialect) {
    struct Case {
        std::string text;
        std::string tree;
    } cases[] = {
        {"<a x=1 y=\"two words\"/>", "a(x=1,y=two words)"},
        {"<a>  Hello\n   World  </a>", "a{Hello World}"},
        {"<a>one<b/>two</a>", "a{one two}[b]"},
        {"<a v=\"x&amp;y&#10;z\"/>", "a(v=x&y\nz)"},
        {"<a v=\"&AMP;\"/>", "a(v=&)"},
        {"<a v=\"a\nb\"/>", "a(v=ab)"},
        {"<a><![CDATA[ <b> & ]]></a>", "a{<b> &}"},
        {kDecl + "<a/>", "a"},
        {"<a x='1'/>", "a(x='1')"},
        {"<a/><b/>", "a"},
        {"<a x=1 x=2/>", "a(x=1,x=2)"},
        {"<A><b></B></a>", "A[b]"},
        {"<!-- note --><a>&lt;&#65;&nbsp;&amp;lt;</a>", "a{<&#65;&nbsp;&lt;}"},
        {"<!DOCTYPE a><a>x</a>trailing", "a{x}"},
        {"<a>\t\r\n</a>", "a"},
        {"<a><<b/></a>", "a{b/>}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDump(c.text), c.tree) << c.text;
    }
}

TEST(YXmlReader, FirstOfTwoEqualAttributesIsFound) {
    YXmlNode node;
    ParseInto(node, "<a x=1 x=2/>");
    // HasAttribute also selects the attribute it found, and the GetAttribute call below, which
    // takes no name, returns that one. The order of the two calls matters. The name X finds x, so
    // case does not count.
    ASSERT_TRUE(node.HasAttribute(H("X")));
    EXPECT_EQ(node.GetAttribute().ToInt(), 1);
}

// Messages about invalid file contents carry code 256, the others code 0. Some failures show at
// the end of the input: an open quote is a missing delimiter, an open element is a document that
// ends inside an element.
TEST(YXmlReader, RefusesBrokenMarkupWithItsMessages) {
    struct Case {
        std::string text;
        std::string message;
        int32_t code;
    } cases[] = {
        {"<a></b>", "Invalid file contents. Invalid closing element name.", 256},
        {"<a x></a>", "Invalid file contents. Invalid character found where attribute was expected. '>'", 256},
        {"<a x y=1/>", "Invalid file contents. Invalid character found where attribute was expected. ' '", 256},
        {"<a></preset x>", "Invalid file contents. Invalid closing element syntax. 'preset'", 256},
        {"<a/x>", "Invalid file contents. Invalid element finishing sequence. ' '", 256},
        {"<a =1>", "Invalid file contents. Special character found where attribute was expected. '='", 256},
        {"<?xml ?/>", "Invalid file contents. Invalid special element sequence. '/'", 256},
        {"<", "Invalid file contents. No element name found. ' '", 256},
        {"<a v=\"open", "Invalid file contents. No ending delimiter found.", 256},
        {"<a><!-- open", "Invalid file contents. No ending delimiter found.", 256},
        {"</a>", "Invalid file contents. Closing element without an open element.", 256},
        {"<a><b>", "Invalid file contents. The document ends inside an element.", 256},
        {"", "Error parsing a XML file.", 0},
        {"<!-- only -->", "The XML does not contain any elements.", 0},
        {"stray text that is longer than thirty-two characters <a/>",
         "Text outside of any element. 'stray text that is longer than t'", 0},
        {"<?xml encoding=\"klingon\"?><a/>", "No codec found for encoding klingon.", 0},
    };
    for (const Case& c : cases) {
        YXmlNode node;
        // The node starts with a full tree, so that a parse which changed it before failing would
        // show in the last check of the loop.
        BuildSample(node);
        // No case expects -1, so a code that was never set fails the comparison.
        int32_t code = -1;
        EXPECT_EQ(MessageOf([&] { ParseInto(node, c.text); }, &code), c.message) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_EQ(Dump(node), "a(n=5)[b{x},c(k=v)[d]]") << c.text;
    }
}

// None of the 100000 elements is closed, so without a depth limit the text would be refused for
// ending inside an element. The message proves that the limit was reached first.
TEST(YXmlReader, NestingBeyondTheCapIsRefused) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "<n>";
    YXmlNode node;
    EXPECT_EQ(MessageOf([&] { ParseInto(node, text); }), "Invalid file contents. Elements are nested too deeply.");
}

TEST(YXmlReader, EncodingDeclarationSwitchesTheCodec) {
    YXmlNode node;
    // The byte E9 is e acute in ISO-8859-1 but is no complete character in UTF-8, so the value
    // comes out right only if the codec changed before the second line was decoded.
    ParseInto(node, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<a v=\"\xE9\"/>");
    EXPECT_EQ(node.GetAttributeText(H("v"), S("")).CharAt(0), u'\u00E9');
}

// Compares by code unit, so that characters outside ASCII and control characters such as U+0001
// are matched exactly.
std::u16string Units(const YString& text) {
    std::u16string out;
    for (int32_t i = 0; i < text.Length(); ++i) out.push_back(text.CharAt(i));
    return out;
}

std::u16string AttrUnits(const YXmlNode& node, const char* name) {
    // The fallback text tells a missing attribute from one that is present but empty.
    return Units(node.GetAttributeText(H(name), S("<none>")));
}

// Little-endian UTF-16 bytes of text.
std::string Utf16(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        // The low byte goes first: U+20AC becomes AC 20, and an ASCII character becomes its own
        // byte followed by a zero.
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// About count characters of blank lines: blank text in front of the root,
// which the reader drops.
std::string BlankLines(size_t count) {
    // The rest still to be filled decides each character: a line feed goes where the rest is 1,
    // 65, 129 and so on. For count 130 that gives one space, a line feed, then twice 63 spaces and
    // a line feed. The result has exactly count characters and ends its last line, so the text
    // behind it starts a line of its own.
    std::string out;
    while (out.size() < count) out += (count - out.size()) % 64 == 1 ? "\n" : " ";
    return out;
}

// Blank lines of every length around the places where the reader stops
// decoding ahead (16K characters) and where its byte window ends (64 KiB)
// put each line end of the text there in turn.
std::vector<std::string> AtBufferEdges(const std::string& text) {
    // The text without padding comes first, so each case also runs in its plain form.
    std::vector<std::string> out{text};
    for (const size_t edge : {size_t(16384), size_t(65536)}) {
        // For a text of 9 characters and the edge 16384, pad runs from 16373, where the text ends
        // two characters before the edge, to 16386, where it starts two behind it: 14 texts. The
        // text must be shorter than the edge by at least two characters, as the subtraction is
        // unsigned and would wrap.
        for (size_t pad = edge - text.size() - 2; pad <= edge + 2; ++pad) out.push_back(BlankLines(pad) + text);
    }
    return out;
}

// A memory stream that hands out a few bytes per read.
class TricklingStream : public YMemoryStream {
public:
    // Requests above 7 bytes are cut to 7, so the reader has to refill often and cannot count on
    // getting what it asked for. The base class is named in the call because an unqualified Read
    // would call itself.
    int64_t Read(void* buffer, int64_t size) override { return YMemoryStream::Read(buffer, size < 7 ? size : 7); }
};

TEST(YXmlReader, LineEndsReadTheSameWhereverTheDecodingStops) {
    using namespace std::string_literals;
    // Texts with a zero character need the s suffix, as a plain literal would be cut at the zero
    // when it is turned into a string. The cases treat zero and a lone CR as line ends like LF:
    // dropped between quotes, a blank in text.
    struct Case {
        std::string text;
        std::string tree;
    } cases[] = {
        // Line ends inside a quoted value are dropped, elsewhere they are blanks.
        {"<a v=\"x\ny\r\nz\"\nw=\"\"/>", "a(v=xyz,w=)"},
        {"<a v=\"p\rq\0r\"/>"s, "a(v=pqr)"},
        {"<a\nv=x\n/>", "a(v=x)"},
        {"<a\n>one\r\n\r\ntwo\0three\n</a\n>"s, "a{one two three}"},
        {"<a><![CDATA[ p\n q ]]\n]]></a>", "a{p q ]]}"},
        {"<a><!-- c\n-\n--><b\n/></a>", "a[b]"},
        {"<a>x&amp;\ny<!x\ny>z</a>", "a{x& y z}"},
        // Folding: runs of blanks become one space, words keep their single
        // spaces, and a section's keyword is compared as it was folded.
        {"<a>one two  three\tfour \nfive <b/> six</a>", "a{one two three four five six}[b]"},
        {"<a><![CDATA [ x ]]></a>", "a"},
        {"<a><![ CDATA[ x ]]>y z </a>", "a{y z}"},
    };
    for (const Case& c : cases) {
        for (const std::string& text : AtBufferEdges(c.text)) {
            // The padding is reported by its length, since the padded text can hold more than 64
            // KiB of blanks.
            EXPECT_EQ(ParseDump(text), c.tree) << c.text << " after " << text.size() - c.text.size();
        }
    }
}

// A read that begins where a line ends goes on at the next line that holds
// anything: those line ends are no blank and do not reach the end of input.
TEST(YXmlReader, ReadsStartingAtALineEndPassItUnseen) {
    // A line end right behind the opening bracket is passed over, so CDATA is still recognized,
    // while a space in the same place makes it another keyword whose section is skipped. The same
    // passing explains the message for a value with nothing but line ends behind its quote: it
    // differs from the missing delimiter reported for a value that has begun.
    struct Case {
        std::string text;
        std::string outcome;
    } cases[] = {
        {"<a><![\nCDATA[ x ]]></a>", "a{x}"},
        {"<a><![\n\n\r\nCDATA[ x ]]></a>", "a{x}"},
        {"<a v=\"\n\nx\"/>", "a(v=x)"},
        {"<a v=\"\n\n", "Invalid file contents. Special character found where attribute was expected. ' '"},
        {"<a><![CDATA[\n\n", "Invalid file contents. The document ends inside an element."},
        {"<a><!x\n\n", "Invalid file contents. The document ends inside an element."},
        {"<a><![CDATA[ ]]\n\n", "Invalid file contents. No ending delimiter found."},
    };
    for (const Case& c : cases) {
        for (const std::string& text : AtBufferEdges(c.text)) {
            std::string outcome;
            const std::string message = MessageOf([&] { outcome = ParseDump(text); });
            // A refusal throws before the assignment, which leaves outcome empty, and a successful
            // dump holds at least the root's name. Empty therefore means that the message is the
            // result to compare.
            EXPECT_EQ(outcome.empty() ? message : outcome, c.outcome)
                << c.text << " after " << text.size() - c.text.size();
        }
    }
}

// The change takes effect at the byte behind the line end that follows the declaration's closing
// bracket, even when that bracket stands on a line of its own. The unit size may change there too:
// after the UTF-16 declaration each character takes two bytes, and a second declaration written in
// UTF-16 leads back to single bytes.
TEST(YXmlReader, EncodingDeclarationAppliesFromTheLineAfterItsEnd) {
    struct Case {
        std::string text;
        std::u16string value;
    } cases[] = {
        {"<?xml encoding=\"ISO-8859-1\"?>\n<a v=\"\xE9\xFF\"/>", u"\u00E9\u00FF"},
        {"<?xml encoding=\"ISO-8859-1\"\n?>\n<a v=\"\xE9\"/>", u"\u00E9"},
        {"<?xml encoding=\"windows-1252\"?>\r\n\r\n<a v=\"\x80\"/>", u"\u20AC"},
        // The rest of the declaration's own line was read as UTF-8: the
        // lone byte starts a sequence that the next byte breaks.
        {"<?xml encoding=\"ISO-8859-1\"?><a v=\"\xE9x\"/>\n<b/>", u"\u0001"},
        {"<?xml encoding=\"utf-16\"?>\n" + Utf16(u"<a v=\"\u00E9\u20AC\"/>"), u"\u00E9\u20AC"},
        {"<?xml encoding=\"utf-16\"?>\n" + Utf16(u"<?xml encoding=\"ISO-8859-1\"?>\n") + "<a v=\"\xE9\"/>", u"\u00E9"},
        {"<?xml encoding=\"ISO-8859-1\"?>\n<?xml encoding=\"utf-8\"?>\n<a v=\"\xC3\xA9\"/>", u"\u00E9"},
    };
    for (const Case& c : cases) {
        // The padding puts blank lines in front of the declaration, which must work there as well
        // as at the very start.
        for (const std::string& text : AtBufferEdges(c.text)) {
            YXmlNode node;
            ParseInto(node, text);
            EXPECT_EQ(AttrUnits(node, "v"), c.value) << c.text << " after " << text.size() - c.text.size();
        }
    }
}

TEST(YXmlReader, DeclarationInsideTheRootChangesTheLinesAlreadyDecoded) {
    // The pair C3 A9 behind the declaration is still on its line and so is read as UTF-8, giving
    // one e acute. The declaration itself separates the two texts, which are joined with a space.
    std::string text = "<a>\xC3\xA9<?xml encoding=\"ISO-8859-1\"?>\xC3\xA9\n";
    std::u16string value = u"\u00E9 \u00E9";
    // The loop adds 40000 bytes, more than the 16K characters decoded ahead. Lines that were
    // already decoded as UTF-8 when the declaration is met must be decoded again, and later ones
    // directly with the new codec.
    for (int i = 0; i < 20000; ++i) {
        text += "\xE9\n";
        value += u" \u00E9";
    }
    text += "</a>";
    YXmlNode node;
    ParseInto(node, text);
    EXPECT_EQ(Units(node.GetValue().AsString()), value);
}

TEST(YXmlReader, StreamsThatDeliverFewBytesAtATimeGiveTheSameTree) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<root>\r\n";
    for (int i = 0; i < 3000; ++i) {
        // Each item has a two-byte character and CR LF pairs, so short reads can split both. The
        // line end inside the quotes is dropped, which joins the words on either side of it.
        text += "\t<item n=\"" + std::to_string(i) + "\" s=\"caf\xC3\xA9\r\nau lait\">text " + std::to_string(i) +
                "</item>\r\n";
    }
    text += "</root>";
    YXmlNode plain;
    ParseInto(plain, text);
    // Stops the test here if items are missing, because the last check dereferences the last
    // child.
    ASSERT_EQ(plain.GetChildCount(), 3000);
    TricklingStream stream;
    Fill(stream, text);
    YXmlNode trickled;
    trickled.ParseText(stream);
    // Equal YBX bytes mean equal names, values, value types and order, which is stricter than
    // Compare.
    EXPECT_EQ(YbxOf(trickled), YbxOf(plain));
    EXPECT_EQ(AttrUnits(*plain.GetLastChild(), "s"), u"caf\u00E9au lait");
}

TEST(YXmlReader, LinesLongerThanTheReadBufferAreReadWhole) {
    // At 200000 characters, the value and the text each exceed the 64 KiB byte window about three
    // times over.
    const std::string value(200000, 'x');
    YXmlNode node;
    ParseInto(node, "<a v=\"" + value + "\">" + value + "\xC3\xA9</a>");
    EXPECT_EQ(Attr(node, "v"), value);
    // The two bytes of the e acute count as one character: 200000 + 1.
    EXPECT_EQ(node.GetValue().AsString().Length(), 200001);
}

// A codec of the caller's own: bytes as characters, with 'a' to 'z' read
// as capitals.
class CapitalsCodec final : public YCodec {
public:
    YString GetName() const override { return S("capitals"); }
    // Decode gives back nothing, so a tree with content proves that the text came through
    // ReadLine.
    YString Decode(const YByteBuffer&) const override { return YString(); }
    YByteBuffer Encode(const YString&, bool) const override { return YByteBuffer(); }
    // Returns true for each line, an empty one included, and false when not a single byte was
    // left. For input ab without a line feed, the first call returns true with AB and the next
    // returns false.
    bool ReadLine(YStreamReadBuffer& input, YString& line) const override {
        line.Clear();
        uint8_t byte = 0;
        bool any = false;
        while (input.NextByte(byte)) {
            any = true;
            // The line feed is consumed but not stored, so the line handed over has no end mark.
            if (byte == '\n') return true;
            line.AppendChar(byte >= 'a' && byte <= 'z' ? char16_t(byte - 32) : char16_t(byte));
        }
        return any;
    }
    void WriteText(YStreamWriteBuffer&, const YString&) const override {}
};

TEST(YXmlTokenizer, OtherCodecsReadTheirOwnLines) {
    const CapitalsCodec capitals;
    YMemoryStream stream;
    Fill(stream, "<root a=\"x\ny\">one\ntwo</root>\n");
    // The three parts are wired by hand here because the codec has to be given to the tokenizer.
    // Stream and codec are passed by reference and must live until Parse has returned.
    YXmlTokenizer tokenizer(stream, const_cast<CapitalsCodec&>(capitals));
    YXmlNode root;
    YXmlTreeBuilder builder(root);
    YXmlEventParser parser;
    EXPECT_TRUE(parser.Parse(builder, tokenizer));
    EXPECT_EQ(Dump(root), "ROOT(A=XY){ONE TWO}");
}

// Records the texts between tags, each in brackets.
class TextRecorder : public YXmlEventHandler {
public:
    // Returning false lets the parse go on, as the texts behind the first tag are still recorded.
    bool OnTag(const YString&, YXmlAttributeList&, bool) override { return false; }
    bool OnText(const YString& text) override {
        // The brackets make blank ends visible and keep neighbouring texts apart.
        texts += "[" + Str(text) + "]";
        return false;
    }
    std::string texts;
};

// Runs of blanks inside a text fold to one space in both modes. The flag decides about the ends:
// kept, they fold to one space as well, so a line feed and d between spaces becomes a d with one
// space on each side; not kept, they vanish, and texts made of blanks are not reported at all.
TEST(YXmlEventParser, TextsCanKeepTheirBlankEnds) {
    struct Case {
        bool keep;
        const char* texts;
    } cases[] = {{false, "[a][b c][d]"}, {true, "[ a ][ ][b c][ ][ d ]"}};
    for (const Case& c : cases) {
        YXmlTokenizer tokenizer(S(" a <x/> <y>b \n\t c</y> <z/>\n d "));
        YXmlEventParser parser;
        parser.SetKeepBlankEnds(c.keep);
        TextRecorder recorder;
        parser.Parse(recorder, tokenizer);
        EXPECT_EQ(recorder.texts, c.texts) << c.keep;
    }
}

TEST(YXmlTokenizer, TextInMemoryKeepsLineFeedsOfQuotedValues) {
    YXmlTokenizer memory(S("x=\"a\nb\" y"));
    EXPECT_EQ(Str(memory.NextToken()), "x");
    EXPECT_EQ(memory.NextSpecial(), u'=');
    EXPECT_EQ(memory.NextSpecial(), u'"');
    // The opening quote was taken by the NextSpecial call before. ReadUntil also consumes the
    // closing one, since the next token is y.
    EXPECT_EQ(Str(memory.ReadUntil(u'"', false)), "a\nb");
    EXPECT_EQ(Str(memory.NextToken()), "y");
    // An empty token is how the end of the text shows.
    EXPECT_EQ(Str(memory.NextToken()), "");
    EXPECT_TRUE(memory.IsEnd());

    // The same text from a stream arrives line by line without its line ends, so the quoted value
    // loses its line feed.
    YMemoryStream stream;
    Fill(stream, "x=\"a\nb\" y");
    YXmlTokenizer lines(stream, YCodec::Utf8());
    EXPECT_EQ(Str(lines.NextToken()), "x");
    EXPECT_EQ(lines.NextSpecial(), u'=');
    EXPECT_EQ(lines.NextSpecial(), u'"');
    EXPECT_EQ(Str(lines.ReadUntil(u'"', false)), "ab");
    EXPECT_EQ(Str(lines.NextToken()), "y");
}

TEST(YXmlEntities, EscapeAndUnescape) {
    EXPECT_EQ(Str(EscapeXmlText(S("a<b & 'c'"))), "a&lt;b &amp; &apos;c&apos;");
    // A line feed is escaped, as the reader would drop it inside a quoted value; CR and tab stay
    // as they are.
    EXPECT_EQ(Str(EscapeXmlText(S("\r\t\n\""))), "\r\t&#10;&quot;");
    YXmlEntities entities;
    EXPECT_EQ(Str(entities.Escape(S("x>y"))), "x&gt;y");
    // Names match without regard to case, and a replaced entity is not looked at again. The codes
    // 9, 13 and 32 are resolved, while &#33;, &#0; and a lone ampersand stay as written.
    EXPECT_EQ(Str(entities.Unescape(S("&amp;lt; &Quot; &#9;&#13;&#32;&#33; &#0; &"))), "&lt; \" \t\r &#33; &#0; &");
}

TEST(YXmlWriter, IndentedAndCompactLayouts) {
    YXmlNode settings;
    settings.SetName(S("Settings"));
    settings.SetAttribute(H("a"), YVariant::FromInt(5));
    EXPECT_EQ(TextOf(settings), kDecl + "<Settings a=\"5\"/>\n");

    YXmlNode root;
    root.SetName(S("root"));
    // AddSubItem returns the new child, so calls can be chained to go deeper.
    root.AddSubItem(S("c"))->GetValue().SetString(S("x"));
    EXPECT_EQ(TextOf(root), kDecl + "<root>\n\t<c>\n\t\tx\n\t</c>\n</root>\n");
    EXPECT_EQ(TextOf(root, true), kDecl + "<root><c>x</c>\n</root>\n");

    root.GetFirstChild()->AddSubItem(S("deep"))->AddSubItem(S("e"));
    // The value is written before the child elements.
    EXPECT_EQ(TextOf(root, true), kDecl + "<root><c>x<deep><e/></deep></c>\n</root>\n");

    YXmlNode quoted;
    quoted.SetName(S("q"));
    quoted.SetAttribute(H("v"), YVariant::FromString(S("a\"b")));
    EXPECT_EQ(TextOf(quoted), kDecl + "<q v=\"a&quot;b\"/>\n");
}

// Each word with its space takes 10 characters, so the spaces are at offsets 9, 19 and on to 59
// and 69. The first one past 60 is at 69, behind seven words, and 20 words split into 7, 7 and 6.
// Reading folds each line feed and tab back into one space, which restores the value.
TEST(YXmlWriter, LongValuesWrapAtTheFirstSpaceAfterSixtyCharacters) {
    std::string value;
    for (int i = 0; i < 20; ++i) value += (i ? " " : "") + std::string("abcdefghi");
    YXmlNode root;
    root.SetName(S("r"));
    root.GetValue().SetString(S(value));
    const std::string seven = "abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi";
    const std::string six = "abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi";
    EXPECT_EQ(TextOf(root), kDecl + "<r>\n\t" + seven + "\n\t" + seven + "\n\t" + six + "\n</r>\n");
    YXmlNode back;
    ParseInto(back, TextOf(root));
    EXPECT_EQ(Str(back.GetValue().AsString()), value);
}

TEST(YXmlWriter, IndentationStopsAtThirtyTwoTabs) {
    YXmlNode root;
    root.SetName(S("r"));
    YXmlNode* node = &root;
    // The innermost of the 40 elements would get 40 tabs without the limit. Tags stay at 32 and
    // the value line gets one more, which is why 33 tabs may stand before v but not before a tag.
    for (int i = 0; i < 40; ++i) node = node->AddSubItem(S("n"));
    node->GetValue().SetString(S("v"));
    const std::string text = TextOf(root);
    EXPECT_NE(text.find(std::string(32, '\t') + "<n>\n" + std::string(33, '\t') + "v\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(33, '\t') + "<"), std::string::npos);
}

// A new node has an empty name. The indented layout writes it as it is, the compact one throws.
TEST(YXmlWriter, EmptyNamesOnlyTheCompactLayoutRefuses) {
    YXmlNode root;
    EXPECT_EQ(TextOf(root), kDecl + "</>\n");
    EXPECT_EQ(MessageOf([&] { TextOf(root, true); }), "XML entity cannot have empty name.");
}

// The reader folds runs of blanks, trims the ends of texts and drops line ends in quoted values,
// so these strings come back whole only if the writer marks such places. Each goes out both as
// attribute and as element value, since the rules for the two differ.
TEST(YXmlWriter, WhiteSpaceOfValuesAndAttributesReadsBackTheSame) {
    const char* values[] = {
        "  leading", "trailing  ", "runs   of  blanks",      "tab\there", "cr\r\nlf", "line\nfeed", " ",
        "a \t b",    "x&y<z>'\"",  "plain words stay plain",
    };
    for (const char* v : values) {
        YXmlNode root;
        root.SetName(S("r"));
        root.SetAttribute(H("v"), YVariant::FromString(S(v)));
        root.AddSubItem(S("c"))->GetValue().SetString(S(v));
        for (bool compact : {false, true}) {
            YXmlNode back;
            ParseInto(back, TextOf(root, compact));
            EXPECT_EQ(Attr(back, "v"), v) << compact;
            EXPECT_EQ(Str(back.GetFirstChild()->GetValue().AsString()), v) << compact;
        }
    }
    // A value with single spaces between its words needs no such marks and is written bare.
    YXmlNode plain;
    plain.SetName(S("r"));
    plain.GetValue().SetString(S("plain words stay plain"));
    EXPECT_EQ(TextOf(plain, true), kDecl + "<r>plain words stay plain</r>\n");
}

// Doubles take their short form and floats six decimals; 0.5 and 0.25 are exact in binary, so no
// rounding enters the expected text. Binary data is written as a dollar sign and Base64, which
// turns abc into YWJj.
TEST(YXmlWriter, TypedValuesWriteTheirTextForms) {
    YXmlNode root;
    root.SetName(S("r"));
    root.SetAttribute(H("i"), YVariant::FromInt64(-42));
    root.SetAttribute(H("d"), YVariant::FromDouble(0.5));
    YVariant f;
    f.SetFloat(0.25f);
    root.SetAttribute(H("f"), f);
    root.SetBinaryValue("abc", 3, false);
    EXPECT_EQ(TextOf(root), kDecl + "<r i=\"-42\" d=\"0.5\" f=\"0.250000\">\n\t$YWJj\n</r>\n");
}

}  // namespace
