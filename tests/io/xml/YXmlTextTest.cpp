#include <gtest/gtest.h>

#include <string>

#include "XmlTestSupport.h"
#include "io/xml/YXmlNode.h"
#include "io/xml/YXmlParser.h"

using namespace xmltest;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// name(attr=value,...){value}[children] with empty parts left out.
std::string Dump(const YXmlNode& node) {
    std::string out = Str(node.GetName());
    if (node.GetAttributeCount() > 0) {
        out += "(";
        for (const YXmlAttribute* a = node.GetAttributes().First(); a; a = a->next) {
            out += Str(a->name.Text()) + "=" + Str(a->value.AsString()) + (a->next ? "," : "");
        }
        out += ")";
    }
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

std::string ParseDump(const std::string& text) {
    YXmlNode node;
    ParseInto(node, text);
    return Dump(node);
}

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
    ASSERT_TRUE(node.HasAttribute(H("X")));
    EXPECT_EQ(node.GetAttribute().ToInt(), 1);
}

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
        BuildSample(node);
        int32_t code = -1;
        EXPECT_EQ(MessageOf([&] { ParseInto(node, c.text); }, &code), c.message) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_EQ(Dump(node), "a(n=5)[b{x},c(k=v)[d]]") << c.text;
    }
}

TEST(YXmlReader, NestingBeyondTheCapIsRefused) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "<n>";
    YXmlNode node;
    EXPECT_EQ(MessageOf([&] { ParseInto(node, text); }), "Invalid file contents. Elements are nested too deeply.");
}

TEST(YXmlReader, EncodingDeclarationSwitchesTheCodec) {
    YXmlNode node;
    ParseInto(node, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<a v=\"\xE9\"/>");
    EXPECT_EQ(node.GetAttributeText(H("v"), S("")).CharAt(0), u'\u00E9');
}

TEST(YXmlEntities, EscapeAndUnescape) {
    EXPECT_EQ(Str(EscapeXmlText(S("a<b & 'c'"))), "a&lt;b &amp; &apos;c&apos;");
    EXPECT_EQ(Str(EscapeXmlText(S("\r\t\n\""))), "\r\t&#10;&quot;");
    YXmlEntities entities;
    EXPECT_EQ(Str(entities.Escape(S("x>y"))), "x&gt;y");
    EXPECT_EQ(Str(entities.Unescape(S("&amp;lt; &Quot; &#9;&#13;&#32;&#33; &#0; &"))), "&lt; \" \t\r &#33; &#0; &");
}

TEST(YXmlWriter, IndentedAndCompactLayouts) {
    YXmlNode settings;
    settings.SetName(S("Settings"));
    settings.SetAttribute(H("a"), YVariant::FromInt(5));
    EXPECT_EQ(TextOf(settings), kDecl + "<Settings a=\"5\"/>\n");

    YXmlNode root;
    root.SetName(S("root"));
    root.AddSubItem(S("c"))->GetValue().SetString(S("x"));
    EXPECT_EQ(TextOf(root), kDecl + "<root>\n\t<c>\n\t\tx\n\t</c>\n</root>\n");
    EXPECT_EQ(TextOf(root, true), kDecl + "<root><c>x</c>\n</root>\n");

    root.GetFirstChild()->AddSubItem(S("deep"))->AddSubItem(S("e"));
    EXPECT_EQ(TextOf(root, true), kDecl + "<root><c>x<deep><e/></deep></c>\n</root>\n");

    YXmlNode quoted;
    quoted.SetName(S("q"));
    quoted.SetAttribute(H("v"), YVariant::FromString(S("a\"b")));
    EXPECT_EQ(TextOf(quoted), kDecl + "<q v=\"a&quot;b\"/>\n");
}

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
    for (int i = 0; i < 40; ++i) node = node->AddSubItem(S("n"));
    node->GetValue().SetString(S("v"));
    const std::string text = TextOf(root);
    EXPECT_NE(text.find(std::string(32, '\t') + "<n>\n" + std::string(33, '\t') + "v\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(33, '\t') + "<"), std::string::npos);
}

TEST(YXmlWriter, EmptyNamesOnlyTheCompactLayoutRefuses) {
    YXmlNode root;
    EXPECT_EQ(TextOf(root), kDecl + "</>\n");
    EXPECT_EQ(MessageOf([&] { TextOf(root, true); }), "XML entity cannot have empty name.");
}

TEST(YXmlWriter, WhiteSpaceOfValuesAndAttributesReadsBackTheSame) {
    const char* values[] = {
        "  leading", "trailing  ", "runs   of  blanks", "tab\there", "cr\r\nlf", "line\nfeed", " ", "a \t b",
        "x&y<z>'\"", "plain words stay plain",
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
    YXmlNode plain;
    plain.SetName(S("r"));
    plain.GetValue().SetString(S("plain words stay plain"));
    EXPECT_EQ(TextOf(plain, true), kDecl + "<r>plain words stay plain</r>\n");
}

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
