// Measuring, layout and painting of the mark-up elements.
#include <algorithm>

#include "graphics/draw/YDrawer.h"
#include "graphics/image/YAlphaMask.h"
#include "graphics/image/YBitmap.h"
#include "graphics/markup/YMarkupDocument.h"
#include "graphics/markup/YRichText.h"
#include "graphics/text/YFont.h"
#include "graphics/text/YTextLayout.h"

using lh::markup::ContrastFlip;
using lh::markup::InvertColor;
using lh::markup::Saturate;
using lh::markup::ScaleAlpha;
using lh::markup::WithAlpha;

namespace {

// Index the drawer's GetStdColor takes. Text backgrounds, border rings and highlights all start
// from this one colour, which is why content drawn on them has to be contrasted.
constexpr int32_t kTextColor = 0;
// Read for its alpha alone, when a bitmap is painted.
constexpr int32_t kShapeColor = 1;
// The paragraph's own layout flags: alignment and single line.
constexpr uint8_t kParagraphFlags = 0x03 | kTextSingleLine;

// A box's width or height, for boxes anywhere in int32.
int32_t Extent(int32_t first, int32_t last) { return Saturate(int64_t(last) - first + 1); }

// Edges are inclusive: {0, 0, 9, 9} inset by 2 is {2, 2, 7, 7}, 6 pixels wide. A box narrower than
// twice the inset comes back with right below left.
YRect Inset(const YRect& box, int32_t by) {
    return {Saturate(int64_t(box.left) + by), Saturate(int64_t(box.top) + by), Saturate(int64_t(box.right) - by),
            Saturate(int64_t(box.bottom) - by)};
}

// The style's text colour, inverted on an inverted background, at an alpha
// scaled by factor.
YColor TextColor(YRichTextContext& context, bool inverted, uint8_t factor) {
    YColor color = 0;
    context.drawer->GetStdColor(color, kTextColor);
    if (inverted) color = InvertColor(color);
    return WithAlpha(color, ScaleAlpha(AlphaOf(color), factor));
}

// A missing font or face counts as height 0, so a caller can take the maximum over several fonts
// without testing each.
int32_t LineHeightOf(const YFont* font) {
    return font != nullptr && font->GetFace() != nullptr ? font->GetFace()->GetLineHeight() : 0;
}

// ---- Stacks of children (groups and cells) ----

// Each child is offered the height those above it left; returns their sum.
int64_t LayoutStack(const YOwnedPointerArray<YRichTextElement>& children, YRichTextContext& context, int32_t width,
                    int32_t height) {
    int64_t sum = 0;
    // An item takes its natural height whatever it is offered, so a later child can be offered
    // less than nothing: of 50, after children of 30 and 40, the third is offered -20. The
    // subtraction runs in 64 bits, and the sum is left uncapped for the caller to limit.
    for (YRichTextElement* child : children) sum += child->Layout(context, width, Saturate(height - sum));
    return sum;
}

int64_t MeasureStack(const YOwnedPointerArray<YRichTextElement>& children, YRichTextContext& context, int32_t width,
                     int32_t& widest) {
    int64_t sum = 0;
    // Set here and not by the caller, so an empty stack reports a width of 0.
    widest = 0;
    for (YRichTextElement* child : children) {
        int32_t used = 0;
        // No height limit applies here, and the children's height fields are not what is summed:
        // PaintStack depends on a Layout, not on this.
        sum += child->Measure(context, width, used);
        widest = std::max(widest, used);
    }
    return sum;
}

// Children lie one above the other, so the stack is as narrow as its widest child allows; no
// children give 0.
int32_t WidestMinimum(const YOwnedPointerArray<YRichTextElement>& children, YRichTextContext& context) {
    int32_t widest = 0;
    for (YRichTextElement* child : children) widest = std::max(widest, child->GetMinWidth(context));
    return widest;
}

// Stays in 64 bits so that a cell can add its frame before the result is saturated once.
int64_t SumOfMinimumHeights(const YOwnedPointerArray<YRichTextElement>& children, YRichTextContext& context) {
    int64_t sum = 0;
    for (YRichTextElement* child : children) sum += child->GetMinHeight(context);
    return sum;
}

// Each child in the width from left to right, from top down by the heights
// of the last layout.
void PaintStack(const YOwnedPointerArray<YRichTextElement>& children, YRichTextContext& context, int32_t left,
                int32_t right, int32_t top, bool inverted) {
    int64_t y = top;
    for (YRichTextElement* child : children) {
        // The bottom edge is inclusive: a child of height 20 at y 5 gets 5 to 24 and the next
        // starts at 25. A child of height 0 gets a bottom one above its top.
        child->Paint(context, {left, Saturate(y), right, Saturate(y + child->height - 1)}, inverted);
        y += child->height;
    }
}

// ---- The paragraph's text source ----

// Reads a paragraph's runs as one text: characters in their runs' fonts,
// and inline items as objects one position long. Keeps the look of the
// run it is in.
class YRichTextCursor : public YTextSource {
public:
    // Holds references to the context and to the paragraph's runs, so both must outlive the
    // cursor. Selecting the first run at once gives the cursor a font and colour before anything
    // is read.
    YRichTextCursor(YRichTextContext& context, const YRichTextParagraph& paragraph)
        : context_(context), runs_(paragraph.runs) {
        if (runs_.GetCount() > 0) SelectRun(0);
    }

    // More than a query: once the current run is used up, this is the call that moves to the next
    // run with text. The reading methods do not check for a run's end, so it has to come before
    // each of them. With runs "ab", "" and "c", the call after b skips the empty run and selects
    // the third at offset 0.
    bool AtEnd() override {
        if (runIndex_ < runs_.GetCount() && offset_ < runs_[runIndex_]->text.Length()) return false;
        for (int32_t next = runIndex_ + 1; next < runs_.GetCount(); ++next) {
            if (runs_[next]->text.IsEmpty()) continue;
            SelectRun(next);
            offset_ = 0;
            return false;
        }
        // Past the end of the text in the last selected run, so further calls keep answering true
        // until Seek sets a new position.
        offset_ = INT32_MAX;
        return true;
    }
    // A run with an item gives objects, not characters; its text then serves for its length alone.
    // An item whose run has an empty text is never reached, because AtEnd passes over it.
    bool IsCharacter() override { return runs_[runIndex_]->item == nullptr; }
    YFont* NextCharacter(char16_t& code) override {
        code = runs_[runIndex_]->text.CharAt(offset_++);
        return font_;
    }
    void NextObject(int32_t& width, int32_t& height) override {
        // Objects are placed at their natural size; an item's width and height specs do not enter
        // here.
        const YSize size = static_cast<YRichTextItem*>(runs_[runIndex_]->item)->GetNaturalSize(context_);
        width = size.width;
        height = size.height;
        ++offset_;
    }
    void Seek(int32_t position) override {
        int32_t index = 0;
        // A position on the border of two runs stays at the end of the earlier one, and the next
        // AtEnd moves on. With runs of 3 and 4 characters, position 3 gives run 0 at offset 3, and
        // position 5 gives run 1 at offset 2. A position beyond the text ends up in the last run.
        while (index + 1 < runs_.GetCount() && runs_[index]->text.Length() < position) {
            position -= runs_[index]->text.Length();
            ++index;
        }
        if (runs_.GetCount() == 0) return;
        // SelectRun leaves the offset alone, so it is set separately afterwards.
        SelectRun(index);
        offset_ = position;
    }

    // Needs a paragraph with at least one run.
    const YRichTextRun& Run() const { return *runs_[runIndex_]; }
    YColor GetColor() const { return color_; }

private:
    void SelectRun(int32_t index);

    YRichTextContext& context_;
    const YOwnedPointerArray<YRichTextRun>& runs_;
    // Counted within the current run, not within the whole paragraph.
    int32_t offset_ = 0;
    int32_t runIndex_ = 0;
    YFont* font_ = nullptr;
    YColor color_ = 0;
};

// Makes a run current and works out its font and colour once, so that reading its characters needs
// no further lookup.
void YRichTextCursor::SelectRun(int32_t index) {
    runIndex_ = index;
    const YRichTextRun& run = *runs_[index];
    // An item has no text look of its own: font_ and color_ keep the values of the run selected
    // before it.
    if (run.item != nullptr) return;
    YDrawer& drawer = *context_.drawer;
    YColor color = context_.defaultColor;
    // An index of -1 means the context's default colour. Either way the run's alpha scales the
    // colour's own alpha.
    if (run.colorIndex != -1) drawer.GetStdColor(color, run.colorIndex);
    color = WithAlpha(color, ScaleAlpha(AlphaOf(color), run.alpha));
    // An explicit colour with alpha 0 counts as not set.
    if (const uint32_t a = AlphaOf(run.explicitColor); a != 0) {
        // The explicit colour gives the hue, the standard colour the
        // brightness.
        YColor adjusted = 0;
        drawer.AdjustColor(adjusted, WithAlpha(run.explicitColor, ScaleAlpha(a, run.alpha)));
        // The largest channel stands for brightness. With a standard colour of (200, 100, 50) and
        // an adjusted one of (50, 100, 0), w is 200 and v is 100, so the result is (100, 200, 0).
        // Black has no hue and would divide by zero, so it becomes a grey of brightness w. The
        // alpha comes from the adjusted colour, not from the standard one.
        const uint32_t w = std::max({RedOf(color), GreenOf(color), BlueOf(color)});
        const uint32_t v = std::max({RedOf(adjusted), GreenOf(adjusted), BlueOf(adjusted)});
        color = v == 0 ? MakeColor(AlphaOf(adjusted), w, w, w)
                       : MakeColor(AlphaOf(adjusted), RedOf(adjusted) * w / v, GreenOf(adjusted) * w / v,
                                   BlueOf(adjusted) * w / v);
    }
    color_ = color;
    font_ = drawer.GetStdFont(run.fontIndex == -1 ? context_.defaultFontIndex : run.fontIndex);
}

}  // namespace

// ---- Background ----

bool YRichTextElement::PaintBackground(YRichTextContext& context, YRect box, bool inverted, int32_t border,
                                       uint8_t borderAlpha) {
    // Paints ring and fill and returns whether the content on top must be drawn inverted. The
    // caller has to hand that result, not its own flag, to its children.
    YDrawer& drawer = *context.drawer;
    YColor fill = 0;
    bool contentInverted = inverted;
    // An inverted element is filled with the text colour itself, so its content flips relative to
    // the surroundings: inside an already inverted parent it is back to normal. No ring is drawn
    // in this case.
    if (invert) {
        fill = TextColor(context, inverted, 255);
        contentInverted = !inverted;
    } else {
        if (border > 0) {
            const YColor ring = TextColor(context, inverted, borderAlpha);
            // One outline per pixel of border, each inside the last. A border of 2 on {0, 0, 9, 9}
            // draws that box and {1, 1, 8, 8} and leaves {2, 2, 7, 7} for the fill, so ring and
            // fill do not blend over each other. A border thicker than the box stops when nothing
            // is left.
            for (int32_t i = 0; i < border && !box.IsEmpty(); ++i) {
                YRect r = box;
                drawer.Rectangle(&r, ring, YBlendMode::AlphaBlend);
                box = Inset(box, 1);
            }
        }
        // fillAlpha wins over fillColor. It tints with the text colour and leaves the content's
        // inversion as it was.
        if (fillAlpha != 0) {
            fill = TextColor(context, inverted, fillAlpha);
        } else if (AlphaOf(fillColor) != 0) {
            // The fill colour itself is adapted to an inverted surrounding, and content on it is
            // then drawn as on a normal background.
            fill = inverted ? ContrastFlip(fillColor) : fillColor;
            contentInverted = false;
        } else {
            // Without a fill the parent's background shows through, so its inversion carries on to
            // the content.
            return inverted;
        }
    }
    lh::markup::PaintShadedBand(drawer, box, fill);
    return contentInverted;
}

// ---- Groups ----

int32_t YRichTextGroup::Layout(YRichTextContext& context, int32_t width, int32_t availableHeight) {
    // The cap applies to the group alone: children keep the full heights they chose, and
    // PaintStack still places them by those. Children of 60 and 70 in 100 give a group height of
    // 100, with the second painted from 60 to 129.
    height = Saturate(std::min<int64_t>(availableHeight, LayoutStack(children, context, width, availableHeight)));
    return height;
}

// Unlike Layout, this does not cap the sum and leaves the group's height field untouched.
int32_t YRichTextGroup::Measure(YRichTextContext& context, int32_t width, int32_t& usedWidth) {
    return Saturate(MeasureStack(children, context, width, usedWidth));
}

int32_t YRichTextGroup::GetMinWidth(YRichTextContext& context) { return WidestMinimum(children, context); }

int32_t YRichTextGroup::GetMinHeight(YRichTextContext& context) {
    return Saturate(SumOfMinimumHeights(children, context));
}

void YRichTextGroup::Paint(YRichTextContext& context, const YRect& box, bool inverted) {
    // Groups have no border, so with a width of 0 the ring's alpha has no effect.
    const bool content = PaintBackground(context, box, inverted, 0, 255);
    PaintStack(children, context, box.left, box.right, box.top, content);
}

// One child that can wrap is enough; an empty group cannot.
bool YRichTextGroup::CanWrap() const {
    return std::any_of(children.begin(), children.end(), [](const YRichTextElement* c) { return c->CanWrap(); });
}

// ---- Paragraphs ----

namespace {

// The line height of the first run's font, for a paragraph without text.
int32_t FallbackLineHeight(YRichTextContext& context, const YRichTextParagraph& paragraph) {
    // Without any run there is no font to ask, and the paragraph has height 0.
    if (paragraph.runs.GetCount() == 0) return 0;
    return LineHeightOf(context.drawer->GetStdFont(paragraph.runs[0]->fontIndex));
}

}  // namespace

int32_t YRichTextParagraph::Layout(YRichTextContext& context, int32_t width, int32_t availableHeight) {
    YRichTextCursor cursor(context, *this);
    YTextLayout layout;
    // Edges are inclusive, hence the -1 on both. Of this layout just the total height is kept;
    // Paint builds its own for the final box.
    layout.Begin({0, 0, Saturate(int64_t(width) - 1), Saturate(int64_t(availableHeight) - 1)}, cursor,
                 layoutFlags & kParagraphFlags);
    height = layout.GetTotalHeight();
    // Keeps a paragraph without text, such as a blank line, from collapsing to nothing.
    if (height == 0) height = FallbackLineHeight(context, *this);
    return height;
}

int32_t YRichTextParagraph::Measure(YRichTextContext& context, int32_t width, int32_t& usedWidth) {
    YRichTextCursor cursor(context, *this);
    usedWidth = 0;
    // Runs the text through a cursor as Layout does, but with no height limit and without setting
    // the height field.
    const int32_t measured = YTextLayout::MeasureHeight(cursor, width, &usedWidth, layoutFlags & kParagraphFlags);
    return measured != 0 ? measured : FallbackLineHeight(context, *this);
}

int32_t YRichTextParagraph::GetMinWidth(YRichTextContext& context) {
    YRichTextCursor cursor(context, *this);
    // The minimum width comes from the text source base class, which reads the runs through the
    // cursor's overrides.
    return cursor.GetMinimumWidth(layoutFlags & kParagraphFlags);
}

int32_t YRichTextParagraph::GetMinHeight(YRichTextContext& context) {
    int32_t tallest = 0;
    for (const YRichTextRun* run : runs) {
        // The minimum is one line in the tallest font among the runs, even if that run is not on
        // the first line.
        tallest = std::max(tallest, LineHeightOf(context.drawer->GetStdFont(run->fontIndex)));
    }
    return tallest != 0 ? tallest : FallbackLineHeight(context, *this);
}

void YRichTextParagraph::Paint(YRichTextContext& context, const YRect& box, bool inverted) {
    YDrawer& drawer = *context.drawer;
    YRichTextCursor cursor(context, *this);
    YTextLayout layout;
    // Layout and cursor work as a pair: taking a glyph from the layout moves the cursor, so Run()
    // and GetColor() in the loop below belong to the glyph just returned.
    layout.Begin(box, cursor, layoutFlags & kParagraphFlags);
    YColor highlight = 0;
    drawer.GetStdColor(highlight, kTextColor);
    // Follows the inversion of the surroundings, not the one PaintBackground returns for the
    // content.
    if (inverted) highlight = InvertColor(highlight);
    // Must come before the glyph loop, or the fill would cover the text.
    const bool content = PaintBackground(context, box, inverted, 0, 255);
    YGlyphPlacement glyph;
    while (layout.NextGlyph(glyph)) {
        const YRichTextRun& run = cursor.Run();
        // Filled glyph by glyph and before the glyph's own mask, so the glyph lands on top of its
        // highlight.
        if (run.highlight) {
            YRect cell = glyph.cell;
            drawer.FillRectangle(&cell, highlight, YBlendMode::AlphaBlend);
        }
        // The colour flips when exactly one of highlight and inverted content holds. A highlighted
        // run on a normal background flips, and so does a plain run on an inverted one; a
        // highlighted run on an inverted background keeps its colour. A glyph without a mask draws
        // nothing here but can still have a highlight.
        if (glyph.mask != nullptr) {
            // Glyphs on a background of the text colour take the contrasting
            // colour; a highlight is such a background, so it flips the rule.
            const YColor color = run.highlight != content ? ContrastFlip(cursor.GetColor()) : cursor.GetColor();
            const YRect at{glyph.maskX, glyph.maskY, Saturate(int64_t(glyph.maskX) + glyph.mask->GetWidth() - 1),
                           Saturate(int64_t(glyph.maskY) + glyph.mask->GetHeight() - 1)};
            drawer.AlphaMask(at, const_cast<YAlphaMask&>(*glyph.mask), {0, 0}, color, YBlendMode::AlphaBlend);
        }
        // Items follow the same either-or rule, passed on as their inverted flag, since they
        // choose their own colours.
        if (glyph.isObject && run.item != nullptr) run.item->Paint(context, glyph.cell, content != run.highlight);
    }
}

// ---- Cells ----

namespace {

// Padding and border together, in device pixels, on each side.
int32_t FrameOf(YDrawer& drawer, int16_t padding, int16_t border) {
    // Each part is scaled on its own and then added, so the border share matches the ring width
    // PaintBackground is given. The horizontal scale serves for all four sides.
    return Saturate(int64_t(drawer.ScaleX(padding)) + drawer.ScaleX(border));
}

}  // namespace

int32_t YRichTextCell::Layout(YRichTextContext& context, int32_t width, int32_t availableHeight) {
    const int32_t i = FrameOf(*context.drawer, padding, border);
    // The children are offered what the frame leaves. This goes negative when the frame alone is
    // higher than the space.
    const int32_t inner = Saturate(int64_t(availableHeight) - 2 * int64_t(i));
    const int64_t sum = LayoutStack(children, context, Saturate(int64_t(width) - 2 * int64_t(i)), inner);
    // The result never exceeds the offered height unless saturated. With 100 offered and a frame
    // of 5, children of 40 give 50 and children of 120 give 100.
    height = Saturate(2 * int64_t(i) + std::min<int64_t>(inner, sum));
    return height;
}

int32_t YRichTextCell::Measure(YRichTextContext& context, int32_t width, int32_t& usedWidth) {
    const int32_t i = FrameOf(*context.drawer, padding, border);
    const int64_t sum = MeasureStack(children, context, Saturate(int64_t(width) - 2 * int64_t(i)), usedWidth);
    // The children reported their own width; the frame on both sides comes on top.
    usedWidth = Saturate(int64_t(usedWidth) + 2 * int64_t(i));
    return Saturate(sum + 2 * int64_t(i));
}

int32_t YRichTextCell::GetMinWidth(YRichTextContext& context) {
    int32_t widest = WidestMinimum(children, context);
    int32_t spec = 0;
    // The cell's width spec describes the content without the frame. Children needing 40 with a
    // spec of 60 and a frame of 5 give 70; a spec that does not resolve leaves the children's 40.
    if (width.Resolve(*context.drawer, nullptr, true, spec)) widest = std::max(widest, spec);
    return Saturate(int64_t(widest) + 2 * int64_t(FrameOf(*context.drawer, padding, border)));
}

int32_t YRichTextCell::GetMinHeight(YRichTextContext& context) {
    return Saturate(SumOfMinimumHeights(children, context) + 2 * int64_t(FrameOf(*context.drawer, padding, border)));
}

void YRichTextCell::Paint(YRichTextContext& context, const YRect& box, bool inverted) {
    YDrawer& drawer = *context.drawer;
    const bool content = PaintBackground(context, box, inverted, drawer.ScaleX(border), borderAlpha);
    const int32_t i = FrameOf(drawer, padding, border);
    // Measured from the full box: i already contains the border, which PaintBackground took off
    // its own copy of the box.
    const YRect inner = Inset(box, i);
    // The content's height less one, from the last Layout, so top + t is its last row. The box may
    // be taller than that, because a row gives all its cells the same height.
    const int64_t t = int64_t(height) - 2 * int64_t(i) - 1;
    int64_t top = inner.top;
    // With a box from 0 to 99, a frame of 5 and a height of 50, t is 39. Bottom alignment starts
    // at 94 - 39 = 55, centring at (0 + 99 - 39 + 1) / 2 = 30. Content too tall for the box starts
    // at the inner top in both cases, so its beginning stays visible.
    if (verticalAlignment == 2) {
        top = std::max<int64_t>(inner.top, inner.bottom - t);
    } else if (verticalAlignment == 1) {
        const int64_t centre = (int64_t(box.top) + box.bottom - t + 1) / 2;
        if (inner.top < centre) top = centre;
    }
    PaintStack(children, context, inner.left, inner.right, Saturate(top), content);
}

// ---- Rows ----

namespace {

// What a row needs besides its columns, in device pixels.
struct RowFrame {
    int32_t inset;    // padding and border on each side
    int32_t spacing;  // between two cells, all together
};

RowFrame FrameOf(YDrawer& drawer, const YRichTextRow& row) {
    // n cells have n - 1 gaps: three cells with a scaled spacing of 4 give 8. The maximum keeps an
    // empty row from getting a negative spacing.
    const int32_t n = row.children.GetCount();
    return {FrameOf(drawer, row.padding, row.border),
            Saturate(int64_t(std::max(n - 1, 0)) * drawer.ScaleX(row.cellSpacing))};
}

// Autosize overrides a percent width, so such a cell counts as an ordinary column.
bool IsPercentColumn(const YRichTextCell& cell) { return !cell.autosize && cell.width.kind == YSizeSpec::kPercent; }

// The width a percent column needs for its cell to have width: the cell's
// share scaled up to the whole (nothing for a share of 0 or less).
int64_t WholeForShare(int64_t width, int32_t share) { return share > 0 ? (width * 100 + share - 1) / share : 0; }

// A height spec that is not a percent gives the row a height of its own.
bool FixedHeight(YDrawer& drawer, const YSizeSpec& spec, int32_t& out) {
    // A percent height depends on the space offered, which the measuring methods do not know, so
    // it does not count as fixed.
    if (!spec.IsSet() || spec.kind == YSizeSpec::kPercent) return false;
    return spec.Resolve(drawer, nullptr, false, out);
}

}  // namespace

int32_t YRichTextRow::Layout(YRichTextContext& context, int32_t width, int32_t availableHeight) {
    YDrawer& drawer = *context.drawer;
    const RowFrame frame = FrameOf(drawer, *this);
    // Has to come before the loop, which reads each cell's columnWidth. These widths belong to the
    // latest call, so each method that uses them computes them anew for its own width.
    ComputeColumnWidths(context, Saturate(int64_t(width) - 2 * int64_t(frame.inset)));
    const int32_t inner = Saturate(int64_t(availableHeight) - 2 * int64_t(frame.inset));
    int32_t tallest = 0;
    for (YRichTextElement* element : children) {
        // The cast is unchecked: a row's children must all be cells.
        auto& cell = *static_cast<YRichTextCell*>(element);
        tallest = std::max(tallest, cell.Layout(context, cell.columnWidth, inner));
    }
    height = Saturate(int64_t(tallest) + 2 * int64_t(frame.inset));
    int32_t least = 0;
    // Raises the height and never lowers it. The whole for a percent is the offered height, and
    // the result is not capped to it.
    if (minimumHeight.Resolve(drawer, &availableHeight, false, least)) height = std::max(height, least);
    return height;
}

int32_t YRichTextRow::Measure(YRichTextContext& context, int32_t width, int32_t& usedWidth) {
    YDrawer& drawer = *context.drawer;
    int32_t fixed = 0;
    // A fixed height answers without measuring the cells, and the width reported is the row's
    // minimum.
    if (FixedHeight(drawer, minimumHeight, fixed)) {
        usedWidth = GetMinWidth(context);
        return fixed;
    }
    const RowFrame frame = FrameOf(drawer, *this);
    ComputeColumnWidths(context, Saturate(int64_t(width) - 2 * int64_t(frame.inset)));
    int64_t used = int64_t(frame.spacing) + 2 * int64_t(frame.inset), widestWhole = 0;
    int32_t tallest = 0;
    for (YRichTextElement* element : children) {
        auto& cell = *static_cast<YRichTextCell*>(element);
        int32_t cellUsed = 0;
        tallest = std::max(tallest, cell.Measure(context, cell.columnWidth, cellUsed));
        // A percent column asks for a whole row width large enough for its share, rounded up: 30
        // pixels at 25 percent need 120, 50 at 40 percent need 125. Shares refer to the same
        // whole, so the largest demand counts and they are not added; other columns add their
        // widths.
        if (IsPercentColumn(cell))
            widestWhole = std::max(widestWhole, WholeForShare(cellUsed, cell.width.value));
        else
            used += cell.columnWidth;
    }
    usedWidth = Saturate(used + widestWhole);
    return Saturate(int64_t(tallest) + 2 * int64_t(frame.inset));
}

int32_t YRichTextRow::GetMinWidth(YRichTextContext& context) {
    const RowFrame frame = FrameOf(*context.drawer, *this);
    // Leaves the cells with column widths for a row width of 0, so Layout and Paint must not reuse
    // them.
    ComputeColumnWidths(context, 0);
    int64_t fixed = 0, widestWhole = 0;
    for (YRichTextElement* element : children) {
        auto& cell = *static_cast<YRichTextCell*>(element);
        if (IsPercentColumn(cell))
            widestWhole = std::max(widestWhole, WholeForShare(cell.GetMinWidth(context), cell.width.value));
        else
            fixed += cell.columnWidth;
    }
    // An ordinary column of 50 beside a 25 percent cell needing 30 gives 50 + 120, plus frame and
    // gaps.
    return Saturate(fixed + widestWhole + 2 * int64_t(frame.inset) + frame.spacing);
}

int32_t YRichTextRow::GetMinHeight(YRichTextContext& context) {
    YDrawer& drawer = *context.drawer;
    int32_t fixed = 0;
    if (FixedHeight(drawer, minimumHeight, fixed)) return fixed;
    int32_t tallest = 0;
    // Cells stand side by side, so the tallest one decides and the heights are not added.
    for (YRichTextElement* cell : children) tallest = std::max(tallest, cell->GetMinHeight(context));
    return Saturate(int64_t(tallest) + 2 * int64_t(FrameOf(drawer, *this).inset));
}

void YRichTextRow::Paint(YRichTextContext& context, const YRect& box, bool inverted) {
    YDrawer& drawer = *context.drawer;
    const RowFrame frame = FrameOf(drawer, *this);
    // Repeated for the width really painted, since a measuring call in between may have changed
    // the columns.
    ComputeColumnWidths(context, Saturate(int64_t(Extent(box.left, box.right)) - 2 * int64_t(frame.inset)));
    const bool content = PaintBackground(context, box, inverted, drawer.ScaleX(border), borderAlpha);
    const YRect inner = Inset(box, frame.inset);
    // The gap between two neighbours, not the total held in the frame.
    const int32_t spacing = drawer.ScaleX(cellSpacing);
    int64_t x = inner.left;
    for (YRichTextElement* element : children) {
        auto& cell = *static_cast<YRichTextCell*>(element);
        // Each cell gets the row's full inner height, which gives its vertical alignment room to
        // work in.
        cell.Paint(context, {Saturate(x), inner.top, Saturate(x + cell.columnWidth - 1), inner.bottom}, content);
        x += int64_t(cell.columnWidth) + spacing;
    }
}

// ---- Items ----

int32_t YRichTextItem::Layout(YRichTextContext& context, int32_t width, int32_t availableHeight) {
    // The offered size plays no part: an item keeps its natural height, and its own spec can only
    // enlarge it.
    height = GetNaturalSize(context).height;
    int32_t spec = 0;
    if (itemHeight.Resolve(*context.drawer, nullptr, false, spec)) height = std::max(height, spec);
    return height;
}

int32_t YRichTextItem::Measure(YRichTextContext& context, int32_t width, int32_t& usedWidth) {
    const YSize size = GetNaturalSize(context);
    usedWidth = size.width;
    return size.height;
}

int32_t YRichTextItem::GetMinWidth(YRichTextContext& context) { return GetNaturalSize(context).width; }

int32_t YRichTextItem::GetMinHeight(YRichTextContext& context) { return GetNaturalSize(context).height; }

namespace {

// Where content of a size goes along one axis of the box (alignment 0 at
// the start, 2 at the end, else centred); from the start when it does not
// fit. Returns the first and last position, cut to the box.
void PlaceContent(int32_t start, int32_t end, int32_t size, int32_t alignment, int32_t& first, int32_t& last) {
    int64_t at = start;
    // Size 4 in 10 to 19 goes to 16 to 19 at the end and to (10 + 19 - 4 + 1) / 2 = 13, so 13 to
    // 16, when centred. Size 15 does not fit: it starts at 10 and is cut at 19.
    if (int64_t(size) < int64_t(end) - start + 1) {
        if (alignment == 2)
            at = int64_t(end) - size + 1;
        else if (alignment != 0)
            at = (int64_t(start) + end - size + 1) / 2;
    }
    first = Saturate(std::max<int64_t>(start, at));
    last = Saturate(std::min<int64_t>(at + size - 1, end));
}

}  // namespace

void YRichTextItem::Paint(YRichTextContext& context, const YRect& box, bool inverted) {
    YDrawer& drawer = *context.drawer;
    const YSize natural = GetNaturalSize(context);
    int32_t w = natural.width, h = natural.height, spec = 0;
    int32_t boxWidth = Extent(box.left, box.right), boxHeight = Extent(box.top, box.bottom);
    // Here a percent refers to the box being painted. The specs enlarge the natural size but do
    // not shrink it; PlaceContent then cuts the result to the box.
    if (width.Resolve(drawer, &boxWidth, true, spec)) w = std::max(w, spec);
    if (itemHeight.Resolve(drawer, &boxHeight, false, spec)) h = std::max(h, spec);
    YRect content;
    PlaceContent(box.left, box.right, w, horizontalAlignment, content.left, content.right);
    PlaceContent(box.top, box.bottom, h, verticalAlignment, content.top, content.bottom);
    PaintContent(context, content, inverted);
}

// ---- Images ----

namespace {

// At most one of the two is set; both null means there is nothing to draw. It frees neither.
struct ImageSource {
    YBitmap* bitmap = nullptr;
    YAlphaMask* mask = nullptr;
};

ImageSource Resolve(YRichTextContext& context, const YRichTextImage& image) {
    switch (image.sourceKind) {
        case YRichTextImage::kTable: {
            // A context without a document, or an id the table does not know, ends as an empty
            // source. An entry with both a bitmap and a mask uses the bitmap.
            const YMarkupDocument::ImageEntry* entry =
                context.document != nullptr ? context.document->FindImage(image.id) : nullptr;
            if (entry == nullptr) return {};
            return entry->bitmap != nullptr ? ImageSource{entry->bitmap, nullptr} : ImageSource{nullptr, entry->mask};
        }
        case YRichTextImage::kStdIcon: return {nullptr, context.drawer->GetStdIcon(image.id)};
        case YRichTextImage::kStdBitmap: return {context.drawer->GetStdBitmap(image.id), nullptr};
        default: return {};
    }
}

}  // namespace

YSize YRichTextImage::GetNaturalSize(YRichTextContext& context) {
    const ImageSource source = Resolve(context, *this);
    // The cast gives both branches a common type, as a bitmap pointer and a mask pointer do not
    // convert to each other. With neither present the result is null.
    const YImageBase* image = source.bitmap != nullptr ? static_cast<const YImageBase*>(source.bitmap) : source.mask;
    if (image == nullptr) return {};
    // Only images of the document's own table follow the style's scale.
    return sourceKind == kTable ? lh::markup::DisplayedImageSize(*image, *context.drawer) : image->GetSize();
}

void YRichTextImage::PaintContent(YRichTextContext& context, const YRect& box, bool inverted) {
    YDrawer& drawer = *context.drawer;
    const ImageSource source = Resolve(context, *this);
    if (source.bitmap != nullptr) {
        // A bitmap keeps its own colours and ignores inversion; it takes over just the alpha of
        // this standard colour.
        YColor shape = 0;
        drawer.GetStdColor(shape, kShapeColor);
        YRect whole{0, 0, source.bitmap->GetWidth() - 1, source.bitmap->GetHeight() - 1};
        drawer.StretchBlt(box, *source.bitmap, &whole, static_cast<uint8_t>(AlphaOf(shape)), YBlendMode::AlphaBlend);
    } else if (source.mask != nullptr) {
        // A mask has no colours of its own, so it takes the default colour, contrasted on an
        // inverted background.
        const YColor color = inverted ? ContrastFlip(context.defaultColor) : context.defaultColor;
        drawer.DrawAlphaMaskFitted(box, *source.mask, {0, 0, source.mask->GetWidth() - 1, source.mask->GetHeight() - 1},
                                   0, color, YBlendMode::AlphaBlend, {-1, -1});
    }
}

// ---- Lines and rectangles ----

YSize YRichTextLine::GetNaturalSize(YRichTextContext&) {
    // The 1 is the shortest line, which Paint stretches to the box. Spaces of 3 and 4 with a
    // thickness of 2 give 7 by 10.
    return {Saturate(2 * int64_t(horizontalSpace) + 1), Saturate(2 * int64_t(verticalSpace) + thickness)};
}

void YRichTextLine::PaintContent(YRichTextContext& context, const YRect& box, bool inverted) {
    YDrawer& drawer = *context.drawer;
    YColor color = context.defaultColor;
    if (colorIndex != -1) drawer.GetStdColor(color, colorIndex);
    color = WithAlpha(color, ScaleAlpha(AlphaOf(color), alpha));
    // A fully transparent line is left out before any geometry is worked out.
    if (AlphaOf(color) == 0) return;
    if (inverted) color = InvertColor(color);
    // Centred in the box, so the vertical space is not needed again: thickness 2 in rows 0 to 9
    // gives (0 + 9 - 2 + 1) / 2 = 4, rows 4 and 5.
    const int32_t top = Saturate((int64_t(box.top) + box.bottom - thickness + 1) / 2);
    YRect line{Saturate(int64_t(box.left) + horizontalSpace), top, Saturate(int64_t(box.right) - horizontalSpace),
               Saturate(int64_t(top) + thickness - 1)};
    drawer.FillRectangle(&line, color, YBlendMode::AlphaBlend);
}

void YRichTextRectangle::PaintContent(YRichTextContext& context, const YRect& box, bool inverted) {
    YDrawer& drawer = *context.drawer;
    YRect area = box;
    if (AlphaOf(borderColor) != 0) {
        YColor c = 0;
        drawer.AdjustColor(c, borderColor);
        YRect frame = area;
        drawer.Rectangle(&frame, c, YBlendMode::AlphaBlend);
        // The fill starts inside the one-pixel border, so a translucent fill does not blend over
        // it. Without a border the fill takes the whole box.
        area = Inset(area, 1);
    }
    if (AlphaOf(color) != 0) {
        YColor c = 0;
        drawer.AdjustColor(c, color);
        drawer.FillRectangle(&area, c, YBlendMode::AlphaBlend);
    }
}
