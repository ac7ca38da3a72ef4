// Mark-up documents laid out and painted through a recording drawer: table
// columns, paragraph heights, run colours with highlight and inversion,
// boxed items, and mark-up captions.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/errors/YException.h"
#include "graphics/image/YAlphaMask.h"
#include "graphics/markup/YCaption.h"
#include "graphics/markup/YMarkupDocument.h"
#include "graphics/text/YFont.h"
#include "io/xml/YXmlNode.h"
#include "tests/support/RecordingDrawer.h"
#include "tests/support/TestFonts.h"

namespace {

using lh::test::DrawCall;
using lh::test::RecordingDrawer;
using lh::test::TestFonts;

constexpr YColor kText = 0xFF101010;
constexpr YColor kShape = 0xFF202020;
constexpr YColor kRed = 0xFFFF0000;
constexpr YColor kWhite = 0xFFFFFFFF;

class MarkupLayout : public ::testing::Test {
protected:
    void SetUp() override {
        TestFonts::SetFont(font, "DejaVu Sans", 13);
        drawer.fonts = {&font, &font, &font};
        drawer.colors = {kText, kShape, kRed, 0xFF00FF00, 0xFF0000FF};
        drawer.metrics = {4, 3, 2, 1};
    }
    // Paints the mark-up into the box, as a caption does.
    void Paint(const char* markup, const YRect& box, bool inverted = false) {
        document = std::make_unique<YMarkupDocument>();
        document->SetText(YString::FromCString(markup));
        drawer.Clear();
        document->PaintInRect(drawer, box, inverted, -1, 0);
    }
    int32_t LineHeight() const { return font.GetFace()->GetLineHeight(); }
    std::vector<YColor> GlyphColors() const {
        std::vector<YColor> colors;
        for (const DrawCall* c : drawer.Find("AlphaMask")) colors.push_back(c->color);
        return colors;
    }

    TestFonts fonts;
    YFont font;
    RecordingDrawer drawer{200, 100};
    std::unique_ptr<YMarkupDocument> document;
};

TEST_F(MarkupLayout, ColumnsShareTheRowWidthAtLayoutAndPainting) {
    // Three shares of what four-pixel spacings leave of 300: 292 pixels.
    Paint("<tr cellspaces=4><td fill=ff0000>a</td><td fill=ff0000>b</td><td fill=ff0000>c</td></tr>", {0, 0, 299, 99});
    std::vector<YRect> fills;
    for (const DrawCall* c : drawer.Find("FillRectangleGradient")) {
        if (c->color == kRed) fills.push_back(c->rect);
    }
    ASSERT_EQ(fills.size(), 3u);
    const int32_t lefts[] = {0, 100, 200}, rights[] = {95, 195, 298};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fills[i].left, lefts[i]);
        EXPECT_EQ(fills[i].right, rights[i]);
    }
    const auto& row = *static_cast<YRichTextRow*>(document->children[0]);
    EXPECT_EQ(static_cast<YRichTextCell*>(row.children[2])->columnWidth, 99);
    // Padding 2 above and below a line of text.
    EXPECT_EQ(row.height, LineHeight() + 4);
}

TEST_F(MarkupLayout, ParagraphsMeasureByTheirLines) {
    Paint("<p></p>", {0, 0, 199, 99});
    // No text: one line of the first run's font.
    EXPECT_EQ(document->children[0]->height, LineHeight());
    YRichTextContext context = document->MakeContext(drawer, -1);
    int32_t used = -1;
    EXPECT_EQ(document->Measure(context, 100, used), LineHeight());
    EXPECT_EQ(used, 0);

    Paint("aaa bbb ccc", {0, 0, 199, 99});
    context = document->MakeContext(drawer, -1);
    const int32_t oneLine = document->GetWidthForHeight(drawer, LineHeight(), -1);
    document->Measure(context, INT32_MAX, used);
    EXPECT_EQ(oneLine, used);
    const int32_t twoLines = document->GetWidthForHeight(drawer, 2 * LineHeight() + 2, -1);
    EXPECT_LT(twoLines, oneLine);
    EXPECT_GE(twoLines, document->GetMinWidth(context));
    EXPECT_TRUE(document->CanWrap());
    document->singleLine = true;
}

TEST_F(MarkupLayout, RunsPaintInTheirColours) {
    struct Case {
        const char* markup;
        std::vector<YColor> colors;
    } cases[] = {
        {"a<cred>b</cred>", {kText, kRed}},
        // The explicit colour's hue at the standard colour's brightness.
        {"<c color=ff0000>x", {0xFF100000}},
        {"<alpha value=128>x", {0x80101010}},
        // A highlighted run's glyphs contrast with the box behind them.
        {"<ci>x", {kWhite}},
        // An inverted paragraph is painted on the text colour.
        {"<p invert=1>x", {kWhite}},
    };
    for (const Case& c : cases) {
        Paint(c.markup, {0, 0, 199, 99});
        EXPECT_EQ(GlyphColors(), c.colors) << c.markup;
    }
    Paint("<ci>x", {0, 0, 199, 99});
    ASSERT_EQ(drawer.Count("FillRectangle"), 1);
    EXPECT_EQ(drawer.Find("FillRectangle")[0]->color, kText);
}

TEST_F(MarkupLayout, InvertedBackgroundsFollowThePaintFlag) {
    struct Case {
        bool inverted;
        YColor background;
        YColor glyph;
    } cases[] = {{false, kText, kWhite}, {true, 0xFFEFEFEF, kText}};
    for (const Case& c : cases) {
        Paint("<p invert=1>x", {0, 0, 199, 99}, c.inverted);
        const auto fills = drawer.Find("FillRectangleGradient");
        ASSERT_EQ(fills.size(), 2u);
        EXPECT_EQ(fills[0]->color, c.background);
        EXPECT_EQ(fills[0]->color2, lh::markup::ShadingColor(c.background));
        EXPECT_EQ(GlyphColors(), std::vector<YColor>{c.glyph});
    }
}

TEST_F(MarkupLayout, BoxedItemsTakeTheirSizes) {
    struct Case {
        const char* markup;
        const char* call;  // "" for none
        YRect rect;
        YColor color;
    } cases[] = {
        {"<rectangle>", "FillRectangle", {0, 0, 0, 0}, kRed},
        {"<rectangle width=100%>", "FillRectangle", {0, 0, 199, 0}, kRed},
        {"<rectangle width=10 height=4 align=right bordercolor=0000ff>", "Rectangle", {190, 0, 199, 3}, 0xFF0000FF},
        // A line of thickness 1 in the middle of its 13 rows, inside its
        // horizontal space, in the shape colour at alpha 200.
        {"<hline>", "FillRectangle", {6, 6, 193, 6}, 0xC8202020},
        {"<hline alpha=0>", "", {}, 0},
        {"<hline size=3 color=red hspace=0 vspace=1>", "FillRectangle", {0, 1, 199, 3}, 0xC8FF0000},
    };
    for (const Case& c : cases) {
        Paint(c.markup, {0, 0, 199, 99});
        const std::string call = c.call;
        if (call.empty()) {
            EXPECT_EQ(drawer.Count("FillRectangle") + drawer.Count("Rectangle"), 0) << c.markup;
            continue;
        }
        ASSERT_GE(drawer.Count(call), 1) << c.markup;
        EXPECT_EQ(drawer.Find(call)[0]->rect, c.rect) << c.markup;
        EXPECT_EQ(drawer.Find(call)[0]->color, c.color) << c.markup;
    }
}

TEST_F(MarkupLayout, FarOffBoxesAndHugeSizesStayInRange) {
    // Sizes from mark-up and boxes near the ends of int32: every shape lands
    // inside the box (the indicator's marker may reach one pixel beyond its
    // left edge), none wraps around.
    const YRect box{-2000000000, -2000000000, 2000000000, 2000000000};
    Paint(
        "<rectangle width=999999999 height=999999999 bordercolor=000000>"
        "<indicator width=100% height=999999999 value=0.75><tr><td width=999999999 fill=ff0000>x</td></tr>",
        box);
    ASSERT_GE(drawer.Count("Rectangle"), 2);
    for (const DrawCall& c : drawer.calls) {
        if (c.name != "Rectangle" && c.name != "FillRectangle" && c.name != "FillRectangleGradient") continue;
        EXPECT_GE(c.rect.left, box.left - 1) << c.name;
        EXPECT_GE(c.rect.top, box.top) << c.name;
        EXPECT_LE(c.rect.left, box.right) << c.name;
    }
}

TEST_F(MarkupLayout, InlineImagesFlowWithTheText) {
    YAlphaMask bullet;
    bullet.SetSize({6, 6});
    drawer.icons.assign(92, nullptr);
    drawer.icons[89] = &bullet;
    Paint("a<img icon=bullet1>b", {0, 0, 199, 99});
    std::vector<const DrawCall*> icons;
    for (const DrawCall* c : drawer.Find("AlphaMask")) {
        if (c->object == &bullet) icons.push_back(c);
    }
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0]->color, kText);
    // Between the two letters, centred in the line.
    const auto glyphs = drawer.Find("AlphaMask");
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_GT(icons[0]->rect.left, glyphs[0]->rect.left);
    EXPECT_LT(icons[0]->rect.right, glyphs[2]->rect.left + 1);
    EXPECT_EQ(icons[0]->rect.Height(), 6);

    // A list item's bullet column: the cell's measured width (the icon and
    // its padding) and the padding once more.
    Paint("<li size=1>text", {0, 0, 199, 99});
    const auto& row = *static_cast<YRichTextRow*>(document->children[0]);
    EXPECT_EQ(static_cast<YRichTextCell*>(row.children[0])->columnWidth, 6 + 4 + 4);
}

TEST_F(MarkupLayout, CaptionsShowMarkup) {
    YXmlNode node("caption"_ys);
    node.SetAttribute("stml"_yh, YVariant::FromString("a <b>bold</b>"_ys));
    node.SetAttribute("borderx"_yh, YVariant::FromString("0"_ys));
    node.SetAttribute("bordery"_yh, YVariant::FromString("1"_ys));
    YSharedCaption shared;
    YCaption& caption = shared.MakeUnique();
    caption.LoadFromXml(node);
    ASSERT_NE(caption.GetDocument(), nullptr);
    EXPECT_TRUE(caption.flags & YCaption::kMarkup);
    EXPECT_EQ(caption.GetHeight(shared, drawer, 200, nullptr), LineHeight() + 2);
    EXPECT_EQ(caption.GetMinimumHeight(shared, drawer), LineHeight() + 2);
    EXPECT_TRUE(caption.CanWrap(shared));
    int32_t w = 0, h = 0;
    caption.GetSize(shared, drawer, w, h);
    EXPECT_EQ(h, LineHeight() + 2);
    EXPECT_EQ(w, caption.GetWidth(shared, drawer, h));
    shared.Paint(drawer, {0, 0, 199, 19}, nullptr, 255);
    EXPECT_EQ(drawer.Count("AlphaMask"), 5);  // the space has no mask

    // A copy owns its own document.
    YSharedCaption other = shared;
    other.MakeUnique();
    ASSERT_NE(other.Get()->GetDocument(), caption.GetDocument());
    other.Release();
    EXPECT_EQ(caption.GetDocument()->children.GetCount(), 1);

    // Mark-up the parser refuses, or too long, leaves the caption as it was.
    for (const YString& bad : {"a</ b c"_ys, YString::FromCString(std::string(70000, 'x').c_str())}) {
        node.SetAttribute("stml"_yh, YVariant::FromString(bad));
        EXPECT_THROW(caption.LoadFromXml(node), YException);
        EXPECT_TRUE(caption.flags & YCaption::kMarkup);
        EXPECT_EQ(caption.GetDocument()->children.GetCount(), 1);
    }
}

}  // namespace
