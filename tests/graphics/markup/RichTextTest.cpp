// Mark-up elements: their attribute readers (each value syntax wraps in its
// field's width and falls back on unknown words) and deep copies.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "graphics/markup/YRichText.h"
#include "io/xml/YXmlNode.h"
#include "tests/support/RecordingDrawer.h"

namespace {

// An attribute list as the parser hands it over.
struct Attributes {
    YXmlNode node{"tag"_ys};
    // The attributes live in the node and List hands out a reference into it, so a chained
    // temporary such as Attributes().Add(...).List() is good only until the end of the full
    // expression that uses it, as in the calls below.
    Attributes& Add(const char* name, const char* value) {
        node.SetAttribute(YHashedString(YString::Literal(name)), YVariant::FromString(YString::FromCString(value)));
        return *this;
    }
    const YXmlAttributeList& List() const { return node.GetAttributes(); }
};

TEST(RichText, NumbersWrapInTheirFieldsWidth) {
    YRichTextLine line;
    // Alpha is kept in eight bits, so 300 becomes 300 - 256 = 44. The size "-3x" is read up to the
    // first character that is not part of the number, and the empty hspace reads as 0. No width is
    // given, so the last two checks see its default of 100 percent.
    line.ReadAttributes(Attributes().Add("alpha", "300").Add("size", "-3x").Add("hspace", "").List());
    EXPECT_EQ(line.alpha, 44);
    EXPECT_EQ(line.thickness, -3);
    EXPECT_EQ(line.horizontalSpace, 0);
    EXPECT_EQ(line.width.kind, YSizeSpec::kPercent);
    EXPECT_EQ(line.width.value, 100);

    YRichTextCell cell;
    // Padding wraps at sixteen bits: 65537 - 65536 = 1. The cell's fillalpha is hexadecimal, so
    // "80" is 128, unlike the decimal alpha of the line above. The -1 wraps to 255.
    cell.ReadAttributes(Attributes().Add("padding", "65537").Add("fillalpha", "80").Add("borderalpha", "-1").List());
    EXPECT_EQ(cell.padding, 1);
    EXPECT_EQ(cell.fillAlpha, 128);
    EXPECT_EQ(cell.borderAlpha, 255);

    YRichTextParagraph paragraph;
    // Two bits start set so that the test sees which one the attribute touches. The value 256 has
    // a zero low byte and therefore counts as off: 0x10 is cleared and 0x01 stays. The second
    // reading sets 0x10 again and shows that attribute names match in upper case too.
    paragraph.layoutFlags = 0x11;
    paragraph.ReadAttributes(Attributes().Add("singleline", "256").List());
    EXPECT_EQ(paragraph.layoutFlags, 0x01);
    paragraph.ReadAttributes(Attributes().Add("SINGLELINE", "1").List());
    EXPECT_EQ(paragraph.layoutFlags, 0x11);
}

TEST(RichText, KeywordsColoursAndImageSources) {
    struct Align {
        const char* text;
        // Right gives 2 and left gives 0 whatever their case; a word that is neither, or an empty
        // one, ends at 1.
        int32_t value;
    } aligns[] = {{"right", 2}, {"RIGHT", 2}, {"left", 0}, {"middle", 1}, {"", 1}};
    for (const Align& a : aligns) {
        YRichTextRectangle r;
        r.ReadAttributes(Attributes().Add("align", a.text).Add("valign", a.text).List());
        EXPECT_EQ(r.horizontalAlignment, a.value) << a.text;
    }
    YRichTextRectangle rect;
    // Eight digits are read as red, green, blue, alpha, and the alpha moves to the top byte:
    // ff000080 becomes 0x80FF0000. Six digits carry no alpha and come out opaque.
    rect.ReadAttributes(Attributes().Add("color", "ff000080").Add("bordercolor", "00ff00").List());
    EXPECT_EQ(rect.color, 0x80FF0000u);
    EXPECT_EQ(rect.borderColor, 0xFF00FF00u);

    struct Source {
        const char* name;
        const char* value;
        int32_t kind;
        // A textual id packs its first four characters with the first one in the lowest byte: 'a'
        // is 0x61 and 'b' is 0x62, so "ab" gives 0x6261, and "abcdefg" stops after 'd'. An unknown
        // icon name or an empty bitmap name still sets the source kind, with id 0.
        int32_t id;
    } sources[] = {
        {"id", "ab", YRichTextImage::kTable, 0x6261},          {"id", "abcdefg", YRichTextImage::kTable, 0x64636261},
        {"number", "17", YRichTextImage::kTable, 17},          {"icon", "bullet1", YRichTextImage::kStdIcon, 89},
        {"icon", "nosuchicon", YRichTextImage::kStdIcon, 0},   {"bitmap", "", YRichTextImage::kStdBitmap, 0},
        {"bitmap", "Question", YRichTextImage::kStdBitmap, 3},
    };
    for (const Source& s : sources) {
        YRichTextImage image;
        image.ReadAttributes(Attributes().Add(s.name, s.value).List());
        EXPECT_EQ(image.sourceKind, s.kind) << s.name << "=" << s.value;
        EXPECT_EQ(image.id, s.id) << s.name << "=" << s.value;
    }
    YRichTextImage none;
    // Without one of the source attributes the kind stays kNone, even though other attributes are
    // read.
    none.ReadAttributes(Attributes().Add("width", "50%").List());
    EXPECT_EQ(none.sourceKind, YRichTextImage::kNone);
    EXPECT_EQ(none.width.kind, YSizeSpec::kPercent);

    YRichTextIndicator indicator;
    // A comma is accepted as the decimal separator, and text that holds no number reads as 0.0.
    indicator.ReadAttributes(Attributes().Add("value", "0,25").Add("min", "-1").Add("max", "x").List());
    EXPECT_DOUBLE_EQ(indicator.value, 0.25);
    EXPECT_DOUBLE_EQ(indicator.minimum, -1.0);
    EXPECT_DOUBLE_EQ(indicator.maximum, 0.0);

    YRichTextRow row;
    // The red given as fill does not become the row's colour: fillColor stays white with a zero
    // alpha byte, while the other two attributes arrive.
    row.ReadAttributes(Attributes().Add("fill", "ff0000").Add("cellspaces", "4").Add("height", "100%").List());
    EXPECT_EQ(row.fillColor, 0x00FFFFFFu);
    EXPECT_EQ(row.cellSpacing, 4);
    EXPECT_EQ(row.minimumHeight.kind, YSizeSpec::kPercent);
}

TEST(RichText, ClonesAreDeepAndIndependent) {
    auto group = std::make_unique<YRichTextGroup>();
    auto* paragraph = new YRichTextParagraph();
    group->children.Append(paragraph);
    auto* run = new YRichTextRun();
    paragraph->runs.Append(run);
    run->text = "word"_ys;
    run->fontIndex = 2;
    auto* image = new YRichTextImage();
    image->id = 7;
    run->item = image;
    auto* row = new YRichTextRow();
    group->children.Append(row);
    auto* cell = new YRichTextCell();
    row->children.Append(cell);
    cell->padding = 9;

    // The tree holds a paragraph with a run and its image, and a row with a cell, so one Clone
    // through the base class has to follow children, runs and the run's item. The casts below also
    // check that each copy keeps its concrete type.
    std::unique_ptr<YRichTextElement> copy(group->Clone());
    group.reset();  // the copy owns its own elements
    auto* cloned = dynamic_cast<YRichTextGroup*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    ASSERT_EQ(cloned->children.GetCount(), 2);
    auto* p = dynamic_cast<YRichTextParagraph*>(cloned->children[0]);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->runs.GetCount(), 1);
    EXPECT_EQ(p->runs[0]->text, "word"_ys);
    EXPECT_EQ(p->runs[0]->fontIndex, 2);
    auto* i = dynamic_cast<YRichTextImage*>(p->runs[0]->item);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->id, 7);
    auto* r = dynamic_cast<YRichTextRow*>(cloned->children[1]);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->children.GetCount(), 1);
    EXPECT_EQ(dynamic_cast<YRichTextCell*>(r->children[0])->padding, 9);
}

TEST(RichText, ColumnsShareWhatIsLeft) {
    lh::test::RecordingDrawer drawer;
    drawer.metrics.assign(50, 0);
    // Index 18 is the slot of MaxStdIconSizeX in the named size table, so the third case below
    // resolves that name to 24.
    drawer.metrics[18] = 24;
    YRichTextContext context{nullptr, &drawer, 0, 0};
    struct Case {
        std::vector<const char*> widths;  // "" leaves the default (a share)
        int32_t spacing;
        std::vector<int32_t> shares;  // the percent each cell ends with
        // In the first case two gaps of 4 leave 292 of 300 pixels: 33 percent is 96 and 34 percent
        // is 99, both rounded down. In the second, the 60 percent left over are split into 30 and
        // 30. In the third, the fixed sizes 50 and 24 each come out 4 wider, as 54 and 28, and the
        // share takes the remaining 218.
        std::vector<int32_t> columns;
    } cases[] = {
        {{"", "", ""}, 4, {33, 33, 34}, {96, 96, 99}},
        {{"40%", "", ""}, 0, {40, 30, 30}, {120, 90, 90}},
        {{"50", "", "MaxStdIconSizeX"}, 0, {0, 100, 0}, {54, 218, 28}},
    };
    for (const Case& c : cases) {
        YRichTextRow row;
        row.cellSpacing = static_cast<int16_t>(c.spacing);
        for (const char* w : c.widths) {
            auto* cell = new YRichTextCell();
            if (*w != 0) cell->ReadAttributes(Attributes().Add("width", w).List());
            row.children.Append(cell);
        }
        row.ComputeColumnWidths(context, 300);
        for (size_t i = 0; i < c.widths.size(); ++i) {
            auto* cell = static_cast<YRichTextCell*>(row.children[int32_t(i)]);
            // ComputeColumnWidths writes the computed share back into the cell's width. Cells with
            // a pixel or named size keep their kind, so the zeros listed for them in shares are
            // not compared.
            if (cell->width.kind == YSizeSpec::kPercent) {
                EXPECT_EQ(cell->width.value, c.shares[i]) << i;
            }
            EXPECT_EQ(cell->columnWidth, c.columns[i]) << i;
        }
        // The shares are fixed by the first pass.
        row.ComputeColumnWidths(context, 300);
        EXPECT_EQ(static_cast<YRichTextCell*>(row.children[0])->columnWidth, c.columns[0]);
    }
}

TEST(SizeSpec, ResolvesAgainstAnAvailableLength) {
    lh::test::RecordingDrawer drawer;
    drawer.metrics.assign(50, 0);
    drawer.metrics[19] = 30;
    drawer.scale = 2.0;
    struct Case {
        const char* text;
        bool withLength;
        bool resolved;
        // A percentage needs a length: 50% of 120 is 60, and without a length it stays unresolved.
        // Pixels are multiplied by the drawer's scale of 2 and then cut to the length if there is
        // one, so "100" gives 120 with it and 200 without. The named size comes back as the plain
        // metric, 30. Empty text parses to zero pixels, which counts as no size.
        int32_t size;
    } cases[] = {
        {"50%", true, true, 60},  {"50%", false, false, 0},  {"40", true, true, 80},
        {"100", true, true, 120}, {"100", false, true, 200}, {"MaxStdIconSizeY", true, true, 30},
        {"", true, false, 0},
    };
    for (const Case& c : cases) {
        YSizeSpec spec;
        spec.Parse(YString::Literal(c.text));
        const int32_t length = 120;
        int32_t size = 0;
        EXPECT_EQ(spec.Resolve(drawer, c.withLength ? &length : nullptr, true, size), c.resolved) << c.text;
        if (c.resolved) {
            EXPECT_EQ(size, c.size) << c.text;
        }
    }
}

TEST(RichText, IndicatorBarsAndDegenerateRanges) {
    const double nan = std::nan("");
    struct Case {
        // The bar runs between the middle and the value, whichever is further left, so a middle of
        // 0.0 makes it start at the left edge.
        double value, minimum, maximum, middle;
        int32_t barLeft, barRight;  // -1: no bar
        bool marker;
    } cases[] = {
        {0.5, 0.0, 1.0, 0.0, 0, 50, true},
        {-1.0, 0.0, 1.0, 0.5, 0, 50, true},   // below the minimum: from the minimum
                                              // to the middle
        {0.5, 0.0, 1.0, 0.5, 50, 50, true},   // at the middle: one pixel
        {0.5, 1.0, 1.0, 0.0, -1, -1, false},  // no range: border only
        {nan, 0.0, 1.0, 0.0, -1, -1, false},
        {0.5, 0.0, nan, 0.0, -1, -1, false},
        {0.5, 2.0, 1.0, 0.0, -1, -1, false},
    };
    for (const Case& c : cases) {
        // A new drawer for each case keeps the recorded calls of one case out of the counts of the
        // next.
        lh::test::RecordingDrawer drawer;
        YRichTextContext context{nullptr, &drawer, 0, 0};
        YRichTextIndicator indicator;
        indicator.value = c.value;
        indicator.minimum = c.minimum;
        indicator.maximum = c.maximum;
        indicator.middle = c.middle;
        indicator.PaintContent(context, {0, 0, 100, 9}, false);
        const auto bars = drawer.Find("FillRectangleGradient");
        if (c.barLeft < 0) {
            EXPECT_TRUE(bars.empty()) << c.value << " " << c.minimum << " " << c.maximum;
        } else {
            ASSERT_EQ(bars.size(), 2u);
            // The bar is painted as two gradients, rows 1 to 4 and rows 5 to 8, and the lower one
            // starts with the shaded colour on which the upper one ends.
            EXPECT_EQ(bars[0]->rect, (YRect{c.barLeft, 1, c.barRight, 4}));
            EXPECT_EQ(bars[1]->rect, (YRect{c.barLeft, 5, c.barRight, 8}));
            EXPECT_EQ(bars[0]->color, 0xFFFF0000u);
            EXPECT_EQ(bars[0]->color2, 0xFFEF0000u);  // shaded: 255 * 239 / 255
            EXPECT_EQ(bars[1]->color, 0xFFEF0000u);
        }
        ASSERT_EQ(drawer.Count("Rectangle"), 1);
        EXPECT_EQ(drawer.Find("Rectangle")[0]->rect, (YRect{1, 1, 99, 8}));
        EXPECT_EQ(drawer.Count("FillRectangle"), c.marker ? 1 : 0);
    }
    // Alpha is kept. The largest channel moves by 16: black rises to 0x10, 64 rises to 80, while
    // the full red above fell from 255 to 239. In the second colour the smaller channels keep
    // their ratio to the largest: 32 becomes 40 and 16 becomes 20.
    EXPECT_EQ(lh::markup::ShadingColor(0x80000000), 0x80101010u);
    EXPECT_EQ(lh::markup::ShadingColor(0xFF402010), 0xFF502814u);
}

}  // namespace
