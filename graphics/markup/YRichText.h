#pragma once
// The elements of a mark-up text: groups of blocks stacked from top to
// bottom (paragraphs of text runs, table rows of cells, lines, rectangles,
// indicators) and the boxed items that flow with text (images). The
// builder makes each element with its defaults and hands it the attribute
// list of its tag; no attribute is rejected (unknown names are ignored,
// numbers stop at the first other character and wrap in their field's
// width, unknown keywords take a fallback).
//
// Measuring, layout and painting go through a paint context whose drawer
// answers every style question. Layout stores each element's height,
// which painting uses to stack children; rows recompute their column
// widths in every operation. Everything is drawn alpha-blended.
//
// GUI thread; no locks.
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "graphics/image/YGeometry.h"
#include "graphics/markup/YSizeSpec.h"

class YDrawer;
class YImageBase;
class YMarkupDocument;
class YXmlAttributeList;

// Built by the document's owner for one measuring or painting pass.
struct YRichTextContext {
    YMarkupDocument* document = nullptr;
    YDrawer* drawer = nullptr;
    int32_t defaultFontIndex = 0;
    YColor defaultColor = 0;
};

class YRichTextElement {
public:
    YRichTextElement() = default;
    YRichTextElement& operator=(const YRichTextElement&) = delete;
    virtual ~YRichTextElement() = default;

    // A deep copy the caller owns (null for the base).
    virtual YRichTextElement* Clone() const { return nullptr; }
    // The height at the available size, also kept in height.
    virtual int32_t Layout(YRichTextContext& context, int32_t width, int32_t availableHeight) { return 0; }
    virtual int32_t Measure(YRichTextContext& context, int32_t width, int32_t& usedWidth) {
        usedWidth = 0;
        return 0;
    }
    virtual int32_t GetMinWidth(YRichTextContext& context) { return 0; }
    virtual int32_t GetMinHeight(YRichTextContext& context) { return 0; }
    virtual void Paint(YRichTextContext& context, const YRect& box, bool inverted) {}
    virtual bool CanWrap() const { return false; }

    // "fill" (colour), "invert" (decimal, on when not 0), "fillalpha" (hex
    // byte).
    void ReadFillAttributes(const YXmlAttributeList& attributes);

    // The element's background and border: inverted elements in the text
    // colour, else border rings in the text colour at borderAlpha, then a
    // fill (text colour at the fill alpha, or the fill colour), each fill
    // shaded toward the middle row. Returns whether the content is to be
    // painted inverted.
    bool PaintBackground(YRichTextContext& context, YRect box, bool inverted, int32_t border, uint8_t borderAlpha);

    int32_t height = 0;
    bool invert = false;
    uint8_t fillAlpha = 0;
    YColor fillColor = 0x00FFFFFF;  // alpha 0: no background

protected:
    // Copies the fields, for Clone; whatever an element owns is cloned by
    // the Clone that uses it.
    YRichTextElement(const YRichTextElement& other) = default;
};

// Children laid out from top to bottom.
class YRichTextGroup : public YRichTextElement {
public:
    YRichTextGroup() = default;
    YRichTextElement* Clone() const override;
    // Children one under the other; each is offered what those above it
    // left of the height.
    int32_t Layout(YRichTextContext& context, int32_t width, int32_t availableHeight) override;
    int32_t Measure(YRichTextContext& context, int32_t width, int32_t& usedWidth) override;
    int32_t GetMinWidth(YRichTextContext& context) override;
    int32_t GetMinHeight(YRichTextContext& context) override;
    void Paint(YRichTextContext& context, const YRect& box, bool inverted) override;
    bool CanWrap() const override;
    YOwnedPointerArray<YRichTextElement> children;

protected:
    // The fields without the children.
    YRichTextGroup(const YRichTextGroup& other) : YRichTextElement(other) {}
    // copy (made from this by its copy constructor) with clones of the
    // children.
    template <typename T>
    YRichTextElement* CloneWithChildren(const T& self) const;
};

// One run of text in one look, or one inline item standing for one
// position of the text.
struct YRichTextRun {
    YRichTextElement* item = nullptr;  // owned
    YString text;
    int32_t fontIndex = -1;    // -1: the context's default font
    int32_t colorIndex = -1;   // -1: the context's default colour
    YColor explicitColor = 0;  // alpha 0: none
    uint8_t alpha = 255;
    bool highlight = false;

    YRichTextRun() = default;
    YRichTextRun(const YRichTextRun&) = delete;
    YRichTextRun& operator=(const YRichTextRun&) = delete;
    ~YRichTextRun() { delete item; }
};

class YRichTextParagraph : public YRichTextElement {
public:
    YRichTextParagraph() = default;
    YRichTextElement* Clone() const override;
    // "singleline" (decimal, 8 bits: sets or clears 0x10), then the fill
    // attributes.
    void ReadAttributes(const YXmlAttributeList& attributes);
    // The runs as wrapped text (the layout flags' alignment and single-line
    // bits); an empty paragraph is one line of its first run's font high.
    int32_t Layout(YRichTextContext& context, int32_t width, int32_t availableHeight) override;
    int32_t Measure(YRichTextContext& context, int32_t width, int32_t& usedWidth) override;
    int32_t GetMinWidth(YRichTextContext& context) override;
    int32_t GetMinHeight(YRichTextContext& context) override;
    // Glyphs in their runs' colours (highlighted runs on a box of the text
    // colour), inline items in their cells.
    void Paint(YRichTextContext& context, const YRect& box, bool inverted) override;
    bool CanWrap() const override { return !(layoutFlags & 0x10); }
    YOwnedPointerArray<YRichTextRun> runs;
    uint8_t layoutFlags = 0;

protected:
    // The fields without the runs.
    YRichTextParagraph(const YRichTextParagraph& other) : YRichTextElement(other), layoutFlags(other.layoutFlags) {}
};

class YRichTextCell : public YRichTextGroup {
public:
    YRichTextCell() = default;
    YRichTextElement* Clone() const override;
    void ReadAttributes(const YXmlAttributeList& attributes);
    // The children stacked inside the padding and border.
    int32_t Layout(YRichTextContext& context, int32_t width, int32_t availableHeight) override;
    int32_t Measure(YRichTextContext& context, int32_t width, int32_t& usedWidth) override;
    int32_t GetMinWidth(YRichTextContext& context) override;
    int32_t GetMinHeight(YRichTextContext& context) override;
    // The stack placed by the vertical alignment within the last layout's
    // height.
    void Paint(YRichTextContext& context, const YRect& box, bool inverted) override;
    int32_t columnWidth = 0;
    YSizeSpec width{YSizeSpec::kPercent, 0, 0};
    int16_t padding = 2;
    uint8_t borderAlpha = 255;
    int16_t border = 0;
    int32_t verticalAlignment = 0;
    uint8_t autosize = 0;

protected:
    YRichTextCell(const YRichTextCell& other) = default;
    friend class YRichTextGroup;
};

// A table row; its children are its cells.
class YRichTextRow : public YRichTextGroup {
public:
    YRichTextRow() = default;
    YRichTextElement* Clone() const override;
    // A row reads no fill attributes: its background is never filled.
    void ReadAttributes(const YXmlAttributeList& attributes);
    // Sets every cell's column width for an inner width (the row's width
    // less its padding and border on both sides). Percent cells without a
    // share (0) divide what the others leave of 100 in cell order, once:
    // the share is written into their width spec.
    void ComputeColumnWidths(YRichTextContext& context, int32_t innerWidth);
    // The cells side by side in their columns, cellSpacing apart.
    int32_t Layout(YRichTextContext& context, int32_t width, int32_t availableHeight) override;
    int32_t Measure(YRichTextContext& context, int32_t width, int32_t& usedWidth) override;
    int32_t GetMinWidth(YRichTextContext& context) override;
    int32_t GetMinHeight(YRichTextContext& context) override;
    void Paint(YRichTextContext& context, const YRect& box, bool inverted) override;
    YSizeSpec minimumHeight;
    int16_t padding = 0;
    uint8_t borderAlpha = 255;
    int16_t border = 0;
    int16_t cellSpacing = 0;

protected:
    YRichTextRow(const YRichTextRow& other) = default;
    friend class YRichTextGroup;
};

class YRichTextItem : public YRichTextElement {
public:
    YRichTextItem() = default;
    // The content's own size, and its painting into the content box.
    virtual YSize GetNaturalSize(YRichTextContext& context) { return {}; }
    virtual void PaintContent(YRichTextContext& context, const YRect& box, bool inverted) {}
    // Every item measures as its natural size (raised by its height spec
    // at layout) and paints its content sized by its specs against the box
    // and placed by its alignments.
    int32_t Layout(YRichTextContext& context, int32_t width, int32_t availableHeight) override;
    int32_t Measure(YRichTextContext& context, int32_t width, int32_t& usedWidth) override;
    int32_t GetMinWidth(YRichTextContext& context) override;
    int32_t GetMinHeight(YRichTextContext& context) override;
    void Paint(YRichTextContext& context, const YRect& box, bool inverted) override;
    // "width", "height", "align", "valign".
    void ReadItemAttributes(const YXmlAttributeList& attributes);
    YSizeSpec width;
    YSizeSpec itemHeight;
    int32_t horizontalAlignment = 0;
    int32_t verticalAlignment = 1;

protected:
    // Items own nothing: their clones are copies.
    YRichTextItem(const YRichTextItem& other) = default;
};

class YRichTextImage : public YRichTextItem {
public:
    enum Source : int32_t { kNone = -1, kTable = 0, kStdIcon = 1, kStdBitmap = 2 };
    YRichTextElement* Clone() const override;
    void ReadAttributes(const YXmlAttributeList& attributes);
    // Images of the document's table, standard icons or bitmaps; a missing
    // image is 0 x 0 and draws nothing.
    YSize GetNaturalSize(YRichTextContext& context) override;
    void PaintContent(YRichTextContext& context, const YRect& box, bool inverted) override;
    int32_t sourceKind = kNone;
    int32_t id = 0;
};

class YRichTextLine : public YRichTextItem {
public:
    YRichTextLine() { width = {YSizeSpec::kPercent, 100, 0}; }
    YRichTextElement* Clone() const override;
    void ReadAttributes(const YXmlAttributeList& attributes);
    YSize GetNaturalSize(YRichTextContext& context) override;
    void PaintContent(YRichTextContext& context, const YRect& box, bool inverted) override;
    int32_t thickness = 1;
    int32_t colorIndex = 1;
    uint8_t alpha = 200;
    int32_t horizontalSpace = 6;
    int32_t verticalSpace = 6;
};

class YRichTextRectangle : public YRichTextItem {
public:
    YRichTextElement* Clone() const override;
    void ReadAttributes(const YXmlAttributeList& attributes);
    YSize GetNaturalSize(YRichTextContext& context) override { return {1, 1}; }
    void PaintContent(YRichTextContext& context, const YRect& box, bool inverted) override;
    YColor color = 0xFFFF0000;
    YColor borderColor = 0x00FFFFFF;
};

class YRichTextIndicator : public YRichTextItem {
public:
    YRichTextElement* Clone() const override;
    YSize GetNaturalSize(YRichTextContext& context) override { return {1, 1}; }
    // A bar from the middle's position to the value's, shaded toward its
    // centre, in a border with a marker at the middle. A range that is
    // empty or not a number (maximum = minimum, NaN) draws the border only.
    void PaintContent(YRichTextContext& context, const YRect& box, bool inverted) override;
    void ReadAttributes(const YXmlAttributeList& attributes);
    YColor color = 0xFFFF0000;
    YColor borderColor = 0xFF000000;
    double value = 0.0;
    double minimum = 0.0;
    double maximum = 1.0;
    double middle = 0.0;
};

// The attribute value syntaxes of mark-up, shared with the builder.
namespace lh::markup {
// Optional '-', decimal digits, accumulated (and wrapped) in T.
template <typename T>
T ParseDecimal(const YString& text);
// Optional '-', hexadecimal digits, accumulated in 8 bits.
uint8_t ParseHexByte(const YString& text);
// The first four characters packed into 32 bits, the first lowest.
int32_t PackId(const YString& text);
// The middle of a shaded background or bar: the brightest channel m moves
// 16 toward the middle (c * (m - 16) / m from 128 on, c * (m + 16) / m
// below); black becomes 16 grey. Alpha stays.
YColor ShadingColor(YColor color);
// Content painted on a background of the text colour: a dark colour
// becomes its brightest form, a light one black. Alpha stays.
YColor ContrastFlip(YColor color);
// Red, green and blue replaced by 255 minus themselves. Alpha stays.
YColor InvertColor(YColor color);
// An alpha scaled by a factor of 0 to 255.
inline uint32_t ScaleAlpha(uint32_t alpha, uint32_t factor) { return ((alpha + 1) * factor) >> 8; }
inline YColor WithAlpha(YColor color, uint32_t alpha) { return (color & 0x00FFFFFFu) | ((alpha & 255u) << 24); }
// A band filled from colour at its top row to the shading colour at its
// middle row and back to colour at its bottom row; nothing at alpha 0.
void PaintShadedBand(YDrawer& drawer, const YRect& band, YColor color);
// The size an image is shown at: DPI-scalable images scaled by the style
// and divided by their pixel density.
YSize DisplayedImageSize(const YImageBase& image, YDrawer& drawer);
// Sums of sizes kept inside int32: sizes from mark-up may be huge.
inline int32_t Saturate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
}  // namespace lh::markup
