// The mark-up builder: runs and their looks from the style tags, paragraphs,
// tables and list items, tag sets, and the bounds that hold for mark-up
// from outside.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "graphics/image/YAlphaMask.h"
#include "graphics/markup/YMarkupDocument.h"

namespace {

YString Text(const std::string& s) { return YString::FromCString(s.c_str()); }

std::string Narrow(const YString& s) {
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i));
    return out;
}

// A run as "text/font/colour", with "/explicit" when it has one, "/a" and
// the alpha when it is not 255, and "/h" when highlighted.
std::string Describe(const YRichTextRun& run) {
    std::string d = Narrow(run.text) + "/" + std::to_string(run.fontIndex) + "/" + std::to_string(run.colorIndex);
    if (run.explicitColor != 0) d += "/" + std::to_string(run.explicitColor);
    if (run.alpha != 255) d += "/a" + std::to_string(run.alpha);
    if (run.highlight) d += "/h";
    return d;
}

// The tree in one line: paragraphs as "P[run,run]", rows as "R{cells}",
// cells as "C(children)", items by their first letter.
std::string Describe(const YRichTextElement& e) {
    if (auto* p = dynamic_cast<const YRichTextParagraph*>(&e)) {
        std::string d = "P[";
        for (int32_t i = 0; i < p->runs.GetCount(); ++i) d += (i ? "," : "") + Describe(*p->runs[i]);
        return d + "]";
    }
    const char* open = "(";
    const char* close = ")";
    std::string d;
    if (dynamic_cast<const YRichTextRow*>(&e)) {
        d = "R", open = "{", close = "}";
    } else if (dynamic_cast<const YRichTextCell*>(&e)) {
        d = "C";
    } else if (auto* g = dynamic_cast<const YRichTextGroup*>(&e); g == nullptr) {
        return dynamic_cast<const YRichTextImage*>(&e)       ? "img"
               : dynamic_cast<const YRichTextLine*>(&e)      ? "line"
               : dynamic_cast<const YRichTextIndicator*>(&e) ? "ind"
                                                             : "rect";
    }
    d += open;
    const auto& g = static_cast<const YRichTextGroup&>(e);
    for (int32_t i = 0; i < g.children.GetCount(); ++i) d += (i ? " " : "") + Describe(*g.children[i]);
    return d + close;
}

std::string Build(const std::string& markup) {
    YMarkupDocument document;
    document.SetText(Text(markup));
    return Describe(document);
}

struct TreeCase {
    const char* markup;
    const char* tree;
};

void ExpectTrees(std::initializer_list<TreeCase> cases, const std::string& prefix = "") {
    for (const TreeCase& c : cases) EXPECT_EQ(Build(prefix + c.markup), c.tree) << c.markup;
}

TEST(MarkupBuilder, TagsGiveRunsTheirLook) {
    ExpectTrees({
        // A style change between words starts a new run; spaces stay.
        {"x <b>y</b> z", "(P[x /-1/-1,y/1/-1, z/-1/-1])"},
        // Changes before any text touch one empty run.
        {"<b><i>x", "(P[x/2/-1])"},
        // A closing tag with nothing open leaves the start element.
        {"</b>a<b>b", "(P[a/-1/-1,b/1/-1])"},
        {"<s>a</s><l1>b</l1><l4>c</l4><normal>d", "(P[a/3/-1,b/4/-1,c/7/-1,d/0/-1])"},
        // An explicit colour, the style colour inside it, and back.
        {"<c color=ff0000>a<cd>b</cd>c</c>d", "(P[a/-1/0/4294901760,b/-1/0,c/-1/0/4294901760,d/-1/-1])"},
        {"<c color=\"00ff0080\">a", "(P[a/-1/0/2147548928])"},
        {"<cred>a<cgreen>b<cblue>c</cblue></cgreen></cred>d", "(P[a/-1/2,b/-1/3,c/-1/4,d/-1/-1])"},
        {"<alpha value=128>a</alpha>b<alpha>c", "(P[a/-1/-1/a128,b/-1/-1,c/-1/-1])"},
        {"a<ci>b</ci>c", "(P[a/-1/-1,b/-1/-1/h,c/-1/-1])"},
        // Leading blanks of a paragraph go; a spacer closed in itself is
        // two spaces; tag names ignore case.
        {"   a  <B>b</B>", "(P[a /-1/-1,b/1/-1,/-1/-1])"},
        {"a<spacer/>b", "(P[a  b/-1/-1])"},
        // Paragraph tags, alignment and headers with their blank lines.
        {"a<p>b</p>c", "(P[a/-1/-1] P[b/-1/-1] P[c/-1/-1])"},
        {"a<HEADER1>h</HEADER1>b", "(P[a/-1/-1] P[/-1/-1] P[h/4/-1,/-1/-1] P[/-1/-1] P[b/-1/-1])"},
        // Unknown tags do nothing.
        {"a<nosuchtag x=1>b</nosuchtag>", "(P[ab/-1/-1])"},
    });
}

TEST(MarkupBuilder, ParagraphsTakeAlignmentAndSingleLine) {
    YMarkupDocument document;
    document.singleLine = true;
    document.SetText("<center>a</center><right fill=ff0000>b"_ys);
    ASSERT_EQ(document.children.GetCount(), 2);
    auto* first = static_cast<YRichTextParagraph*>(document.children[0]);
    auto* second = static_cast<YRichTextParagraph*>(document.children[1]);
    EXPECT_EQ(first->layoutFlags, 0x11);
    EXPECT_EQ(second->layoutFlags, 0x12);
    EXPECT_EQ(second->fillColor, 0xFFFF0000u);
}

TEST(MarkupBuilder, TablesListItemsAndBlocks) {
    ExpectTrees({
        {"<tr><td>a</td><td>b</td></tr>c", "(R{C(P[a/-1/-1]) C(P[b/-1/-1])} P[c/-1/-1])"},
        // Text in a row outside its cells, and after a closed cell, is lost.
        {"<tr>lost</tr>", "(R{})"},
        {"<tr><td>a</td>lost<td>b</td></tr>", "(R{C(P[a/-1/-1]) C(P[b/-1/-1])})"},
        // A row directly inside a row is ignored, and so is a list item.
        {"<tr><tr><li><td>a</td></tr>", "(R{C(P[a/-1/-1])})"},
        // A table inside a cell; closing it returns to that cell.
        {"<tr><td><tr><td>in</td></tr>after</td></tr>", "(R{C(R{C(P[in/-1/-1])} P[after/-1/-1])})"},
        {"<li>item</li>", "(R{C(img) C(P[item/-1/-1])})"},
        // Lines start a new paragraph below them; rectangles do not.
        {"a<hline>b", "(P[a/-1/-1] line P[b/-1/-1])"},
        {"a<rectangle>b<indicator/>c", "(P[abc/-1/-1] rect ind)"},
        // An image is a run of its own, one space long.
        {"a<img icon=bullet1>b", "(P[a/-1/-1, /-1/-1,b/-1/-1])"},
    });
}

TEST(MarkupBuilder, ListItemBulletsFollowTheirSize) {
    struct Case {
        const char* markup;
        int32_t icon;
    } cases[] = {
        {"<li size=1>x", 89}, {"<li>x", 90}, {"<li size=2>x", 90}, {"<li size=7>x", 91}, {"<li size=-1>x", 91}};
    for (const Case& c : cases) {
        YMarkupDocument document;
        document.SetText(Text(c.markup));
        auto& row = *static_cast<YRichTextRow*>(document.children[0]);
        auto& bulletCell = *static_cast<YRichTextCell*>(row.children[0]);
        auto& bullet = *static_cast<YRichTextImage*>(bulletCell.children[0]);
        EXPECT_EQ(bullet.sourceKind, YRichTextImage::kStdIcon) << c.markup;
        EXPECT_EQ(bullet.id, c.icon) << c.markup;
        EXPECT_EQ(bulletCell.autosize, 1);
        EXPECT_EQ(bulletCell.verticalAlignment, 1);
    }
}

TEST(MarkupBuilder, TagSetsReplayTheirTags) {
    // The definitions help texts are shown with, in part.
    const std::string sets =
        "<tagset name=\"name\"><l1><cred></tagset><tagset name=\"shortcut\"><p><cgreen></tagset>"
        "<tagset name=\"reference\"><cred><i></tagset>";
    ExpectTrees(
        {
            {"<name>Word</name> rest", "(P[Word/4/2, rest/-1/-1])"},
            {"a<shortcut>b</shortcut>c", "(P[a/-1/-1] P[b/-1/3,/-1/-1] P[c/-1/-1])"},
            {"<REFERENCE>r</reference>", "(P[r/2/2,/-1/-1])"},
        },
        sets);
    // Text inside a definition goes into the document; its tags wait.
    EXPECT_EQ(Build("<tagset name=x><b>kept</tagset>y<x>z"), "(P[kepty/-1/-1,z/1/-1])");
    // A name defined twice replays twice.
    EXPECT_EQ(Build("<tagset name=x><b></tagset><tagset name=x><i></tagset><x>z</x>w"), "(P[z/2/-1,w/-1/-1])");
}

TEST(MarkupBuilder, SelfReplayingAndDoublingTagSetsAreBounded) {
    // A set that uses itself, sets that double at every level, and one that
    // records more definitions as it replays: all end, with bounded output.
    const char* markups[] = {
        "<tagset name=a><spacer/><a></tagset><a>x",
        "<tagset name=a><b><c></tagset><tagset name=b><c><c></tagset><tagset name=c><a><a><spacer/></tagset><a>x",
        "<tagset name=a><tagset name=a><a><a></tagset><a><a></tagset><a><a>x",
    };
    for (const char* markup : markups) {
        YMarkupDocument document;
        document.SetText(Text(markup));
        int64_t characters = 0;
        for (const YRichTextElement* e : document.children) {
            for (const YRichTextRun* run : static_cast<const YRichTextParagraph*>(e)->runs)
                characters += run->text.Length();
        }
        EXPECT_LE(characters, 2 * YMarkupDocument::kMaxReplayedEvents + 1) << markup;
    }
}

TEST(MarkupBuilder, OutsideMarkupIsBounded) {
    // Too long: refused before anything changes.
    YMarkupDocument document;
    document.SetText("kept"_ys);
    std::string huge(YMarkupDocument::kMaxTextLength + 1, 'x');
    EXPECT_THROW(document.SetText(Text(huge)), YException);
    EXPECT_EQ(Describe(document), "(P[kept/-1/-1])");

    // Tables nest no deeper than the cap.
    std::string nested;
    for (int i = 0; i < 3 * YMarkupDocument::kMaxTableNesting; ++i) nested += "<tr><td>";
    YMarkupDocument deep;
    deep.SetText(Text(nested + "x"));
    int32_t depth = 0;
    for (const YRichTextElement* e = deep.children[0]; e != nullptr; ++depth) {
        const auto& cell = *static_cast<const YRichTextCell*>(static_cast<const YRichTextRow*>(e)->children[0]);
        e = cell.children.GetCount() > 0 ? dynamic_cast<const YRichTextRow*>(cell.children[0]) : nullptr;
    }
    EXPECT_EQ(depth, YMarkupDocument::kMaxTableNesting);

    // Elements and runs stop at their caps.
    std::string many;
    for (int i = 0; i < YMarkupDocument::kMaxElements + 10; ++i) many += "<hline/>";
    YMarkupDocument lines;
    lines.SetText(Text(many));
    EXPECT_EQ(lines.children.GetCount(), YMarkupDocument::kMaxElements);
    std::string runs;
    for (int i = 0; i < YMarkupDocument::kMaxRunsPerParagraph + 10; ++i) runs += "<b>x</b>";
    YMarkupDocument styled;
    styled.SetText(Text(runs));
    EXPECT_EQ(static_cast<YRichTextParagraph*>(styled.children[0])->runs.GetCount(),
              YMarkupDocument::kMaxRunsPerParagraph);
}

TEST(MarkupBuilder, MalformedMarkupKeepsWhatWasBuilt) {
    YMarkupDocument document;
    EXPECT_THROW(document.SetText("a<b>b</ b c"_ys), YException);
    EXPECT_EQ(Describe(document), "(P[a/-1/-1,b/1/-1])");
}

TEST(MarkupBuilder, ImageTableFindsEntriesByOpenAddressing) {
    YMarkupDocument document;
    YAlphaMask masks[2];
    // 0x100 and 0x1 share a start slot: the second goes on to the next.
    EXPECT_TRUE(document.SetImage(0x1, nullptr, &masks[0]));
    EXPECT_TRUE(document.SetImage(0x100, nullptr, &masks[1]));
    EXPECT_EQ(document.FindImage(0x100)->mask, &masks[1]);
    EXPECT_EQ(document.FindImage(0x1)->mask, &masks[0]);
    EXPECT_EQ(document.FindImage(0x2), nullptr);
    for (int32_t id = 10; id < 72; ++id) EXPECT_TRUE(document.SetImage(id, nullptr, &masks[0]));
    EXPECT_FALSE(document.SetImage(1000, nullptr, &masks[0]));  // full
    // A copy carries the table and clones of the children.
    document.SetText("a<b>b"_ys);
    std::unique_ptr<YMarkupDocument> copy(document.Copy());
    EXPECT_EQ(copy->FindImage(0x100)->mask, &masks[1]);
    EXPECT_EQ(Describe(*copy), Describe(document));
}

}  // namespace
