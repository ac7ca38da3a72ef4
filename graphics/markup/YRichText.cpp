/*
 * Fills the fields of mark-up elements from their tags' attribute lists, makes deep copies of
 * element trees, shares out table column widths and paints the bar indicator. Each ReadAttributes
 * walks the list through one helper, compares names without regard to case and converts the text
 * with the lenient parsers below, so fields whose attribute is absent keep their defaults. Clone
 * copies an element's plain fields through its copy constructor and then clones what it owns, one
 * child or run at a time. Column widths are computed in passes over a row's cells, and the percent
 * shares found there stay in the cells for later calls. Positions and sums that could leave int32
 * are worked out in 64 bits and saturated before they reach the drawer.
 */
#include "graphics/markup/YRichText.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

#include "core/strings/YHashedString.h"
#include "core/strings/YStringCompare.h"
#include "core/text/Colors.h"
#include "core/text/YKeywordTable.h"
#include "graphics/draw/YDrawer.h"
#include "graphics/image/YImageBase.h"
#include "graphics/markup/YCaption.h"
#include "io/xml/YXmlNode.h"

namespace {

// The position of a word is the number stored in the element's field, so reordering a table
// changes what existing mark-up means.
const char* const kHorizontalNames[] = {"Left", "Center", "Right"};
const char* const kVerticalNames[] = {"Top", "Center", "Bottom"};
const char* const kColorNames[] = {"text", "shape", "red", "green", "blue"};

// A keyword's index, or the fallback for an empty or unknown word.
int32_t Keyword(const char* const* names, int32_t count, const YString& text, int32_t fallback) {
    for (int32_t i = 0; i < count; ++i) {
        if (text.CompareNoCase(0, YString::Literal(names[i]), 0, kCompareAll) == 0) return i;
    }
    return fallback;
}

// Takes the count from the array type, so a word added to a table is searched without touching the
// callers.
template <int32_t N>
int32_t Keyword(const char* const (&names)[N], const YString& text, int32_t fallback) {
    return Keyword(names, N, text, fallback);
}

bool Named(const YXmlAttribute& a, const char* name) {
    return CompareNoCase(a.name.Text(), YString::Literal(name)) == 0;
}

// Walks the attributes in order with each one's name and text.
template <typename Visit>
void ForEachAttribute(const YXmlAttributeList& attributes, Visit visit) {
    // One string is refilled for each attribute; a visitor that wants to keep the text must copy
    // it, not hold the reference. Attributes come in list order, so where two set the same field
    // the later one wins.
    YString text;
    for (const YXmlAttribute* a = attributes.First(); a != nullptr; a = a->next) {
        a->value.ToString(text);
        visit(*a, text);
    }
}

// The cast is unchecked: T must be the type that the element's Clone really makes.
template <typename T>
T* CloneOf(const YRichTextElement* element) {
    return element != nullptr ? static_cast<T*>(element->Clone()) : nullptr;
}

}  // namespace

namespace lh::markup {

// Accumulating in the unsigned type makes overflow wrap in a defined way. In uint8_t "300" gives
// 44 and "256" gives 0, so a flag read in 8 bits is off for "256"; in int16_t "40000" gives
// -25536.
template <typename T>
T ParseDecimal(const YString& text) {
    using U = std::make_unsigned_t<T>;
    int32_t i = 0;
    const bool negative = text.Length() > 0 && text.CharAt(0) == u'-';
    if (negative) ++i;
    U v = 0;
    // Text without a leading digit gives 0, and "12px" gives 12.
    for (; i < text.Length() && text.CharAt(i) >= u'0' && text.CharAt(i) <= u'9'; ++i)
        v = static_cast<U>(v * 10u + static_cast<U>(text.CharAt(i) - u'0'));
    if (negative) v = static_cast<U>(U(0) - v);
    return static_cast<T>(v);
}
// The template's body is visible only in this source file, so a further field type needs its own
// instantiation here or its callers will not link.
template int32_t ParseDecimal<int32_t>(const YString&);
template int16_t ParseDecimal<int16_t>(const YString&);
template uint8_t ParseDecimal<uint8_t>(const YString&);

// Only the last two digits survive the 8 bits: "1FF" gives 0xFF. "-1" gives 255, and "0x80" gives
// 0 because the scan stops at the x.
uint8_t ParseHexByte(const YString& text) {
    int32_t i = 0;
    const bool negative = text.Length() > 0 && text.CharAt(0) == u'-';
    if (negative) ++i;
    uint8_t v = 0;
    for (; i < text.Length(); ++i) {
        const char16_t c = text.CharAt(i);
        int32_t d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            break;
        v = static_cast<uint8_t>(v * 16 + d);
    }
    return negative ? static_cast<uint8_t>(0 - v) : v;
}

// Only the low byte of each character counts, and shorter text leaves the upper bytes 0. "AB"
// gives 0x4241, the same id as the decimal number 16961.
int32_t PackId(const YString& text) {
    uint32_t id = 0;
    for (int32_t i = 0; i < 4 && i < text.Length(); ++i) id |= static_cast<uint32_t>(text.CharAt(i) & 0xFF) << (8 * i);
    return static_cast<int32_t>(id);
}

// Scaling all channels by the same ratio keeps the hue: (200, 100, 0) has m = 200 and becomes
// (184, 92, 0).
YColor ShadingColor(YColor color) {
    const uint32_t r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
    const uint32_t m = std::max({r, g, b});
    // Black has no ratio to scale and would divide by zero.
    if (m == 0) return MakeColor(AlphaOf(color), 16, 16, 16);
    const uint32_t to = m >= 128 ? m - 16 : m + 16;
    return MakeColor(AlphaOf(color), r * to / m, g * to / m, b * to / m);
}

// (100, 50, 0) has m = 100, so t is 255 and the result is (255, 127, 0). From m = 128 on t is 0,
// which turns every channel to 0.
YColor ContrastFlip(YColor color) {
    const uint32_t r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
    const uint32_t m = std::max({r, g, b});
    const uint32_t t = m < 128 ? 255 : 0;
    if (m == 0) return MakeColor(AlphaOf(color), t, t, t);
    return MakeColor(AlphaOf(color), r * t / m, g * t / m, b * t / m);
}

YColor InvertColor(YColor color) { return color ^ 0x00FFFFFFu; }

void PaintShadedBand(YDrawer& drawer, const YRect& band, YColor color) {
    if (AlphaOf(color) == 0) return;
    // The sum is taken in 64 bits because two large int32 rows would overflow. Rows are inclusive,
    // so the lower half starts one row further down: a band from 10 to 20 is filled as 10 to 15
    // and 16 to 20, and no row is blended twice.
    const auto mid = static_cast<int32_t>((int64_t(band.top) + band.bottom) / 2);
    const YColor shade = ShadingColor(color);
    drawer.FillRectangleGradient({band.left, band.top, band.right, mid}, color, shade, 2, YBlendMode::AlphaBlend);
    drawer.FillRectangleGradient({band.left, Saturate(int64_t(mid) + 1), band.right, band.bottom}, shade, color, 2,
                                 YBlendMode::AlphaBlend);
}

YSize DisplayedImageSize(const YImageBase& image, YDrawer& drawer) {
    YSize size = image.GetSize();
    if (image.GetFlags() & YImageBase::kDpiScalable) {
        // A density of 0 or less counts as 1, which keeps the division defined. Scaling comes
        // before dividing to lose less to rounding: 64 pixels scaled to 96 at density 2 are shown
        // as 48.
        const int32_t density = std::max<int32_t>(1, image.GetDensity());
        size = {drawer.ScaleX(size.width) / density, drawer.ScaleY(size.height) / density};
    }
    return size;
}

}  // namespace lh::markup

using lh::markup::ParseDecimal;
using lh::markup::ParseHexByte;

// ---- Elements ----

void YRichTextElement::ReadFillAttributes(const YXmlAttributeList& attributes) {
    ForEachAttribute(attributes, [&](const YXmlAttribute& a, const YString& text) {
        if (Named(a, "fill"))
            fillColor = HexTextToColor(text);
        else if (Named(a, "invert"))
            invert = ParseDecimal<int32_t>(text) != 0;
        else if (Named(a, "fillalpha"))
            fillAlpha = ParseHexByte(text);
    });
}

template <typename T>
YRichTextElement* YRichTextGroup::CloneWithChildren(const T& self) const {
    // The group's copy constructor leaves children out, so the copy starts with an empty list.
    // That constructor is protected in cells and rows, hence their friend declaration for
    // YRichTextGroup.
    std::unique_ptr<T> copy(new T(self));
    for (const YRichTextElement* child : children) {
        std::unique_ptr<YRichTextElement> clone(child->Clone());
        // A child whose Clone returns null is left out. The pointer is released only after Append,
        // so a throwing Append leaks nothing.
        if (clone) copy->children.Append(clone.get());
        (void)clone.release();
    }
    return copy.release();
}

// Here *this has the static type YRichTextGroup, so a subclass without its own override is cloned
// as a plain group and loses its extra fields.
YRichTextElement* YRichTextGroup::Clone() const { return CloneWithChildren(*this); }

YRichTextElement* YRichTextParagraph::Clone() const {
    std::unique_ptr<YRichTextParagraph> copy(new YRichTextParagraph(*this));
    for (const YRichTextRun* run : runs) {
        // Runs cannot be copied because they own their item, so the fields are carried over by
        // hand; a field added to YRichTextRun must be added here as well.
        auto r = std::make_unique<YRichTextRun>();
        r->text = run->text;
        r->fontIndex = run->fontIndex;
        r->colorIndex = run->colorIndex;
        r->explicitColor = run->explicitColor;
        r->alpha = run->alpha;
        r->highlight = run->highlight;
        r->item = CloneOf<YRichTextElement>(run->item);
        copy->runs.Append(r.get());
        (void)r.release();
    }
    return copy.release();
}

void YRichTextParagraph::ReadAttributes(const YXmlAttributeList& attributes) {
    // Only bit 0x10 is touched, so alignment bits already set survive. A value of 0 clears the bit
    // even if the paragraph was created single-line.
    ForEachAttribute(attributes, [&](const YXmlAttribute& a, const YString& text) {
        if (!Named(a, "singleline")) return;
        if (ParseDecimal<uint8_t>(text) != 0)
            layoutFlags |= 0x10;
        else
            layoutFlags &= static_cast<uint8_t>(~0x10);
    });
    ReadFillAttributes(attributes);
}

YRichTextElement* YRichTextCell::Clone() const { return CloneWithChildren(*this); }

void YRichTextCell::ReadAttributes(const YXmlAttributeList& attributes) {
    // A missing valign leaves the default 0 (Top), while an unknown word selects 1 (Center).
    ForEachAttribute(attributes, [&](const YXmlAttribute& a, const YString& text) {
        if (Named(a, "width"))
            width.Parse(text);
        else if (Named(a, "valign"))
            verticalAlignment = Keyword(kVerticalNames, text, 1);
        else if (Named(a, "padding"))
            padding = ParseDecimal<int16_t>(text);
        else if (Named(a, "autosize"))
            autosize = ParseDecimal<uint8_t>(text) != 0 ? 1 : 0;
        else if (Named(a, "border"))
            border = ParseDecimal<int16_t>(text);
        else if (Named(a, "borderalpha"))
            borderAlpha = ParseHexByte(text);
    });
    ReadFillAttributes(attributes);
}

YRichTextElement* YRichTextRow::Clone() const { return CloneWithChildren(*this); }

void YRichTextRow::ReadAttributes(const YXmlAttributeList& attributes) {
    ForEachAttribute(attributes, [&](const YXmlAttribute& a, const YString& text) {
        if (Named(a, "height"))
            minimumHeight.Parse(text);
        else if (Named(a, "padding"))
            padding = ParseDecimal<int16_t>(text);
        else if (Named(a, "border"))
            border = ParseDecimal<int16_t>(text);
        else if (Named(a, "cellspaces"))
            cellSpacing = ParseDecimal<int16_t>(text);
        else if (Named(a, "borderalpha"))
            borderAlpha = ParseHexByte(text);
    });
}

// Three passes: the first sizes autosize and fixed cells and adds up the percentages, the second
// gives the undecided percent cells their share, and the third turns percentages into pixels. All
// children must be cells, since the casts are unchecked.
void YRichTextRow::ComputeColumnWidths(YRichTextContext& context, int32_t innerWidth) {
    YDrawer& drawer = *context.drawer;
    int64_t fixedSum = 0, percentSum = 0;
    int32_t autoShares = 0;
    for (YRichTextElement* element : children) {
        auto& cell = *static_cast<YRichTextCell*>(element);
        const int32_t frame = 2 * (drawer.ScaleX(cell.padding) + drawer.ScaleX(cell.border));
        if (cell.autosize) {
            int32_t used = 0;
            // Measured with unlimited width, so the column becomes as wide as the content wants to
            // be without wrapping.
            cell.Measure(context, INT32_MAX, used);
            cell.columnWidth = lh::markup::Saturate(int64_t(used) + frame);
            fixedSum += cell.columnWidth;
        } else if (cell.width.kind == YSizeSpec::kPercent) {
            percentSum += cell.width.value;
            // A percentage of 0 stands for "no share yet", which is also the default of a cell
            // without a width.
            autoShares += cell.width.value == 0;
        } else {
            // A named metric is taken from the drawer as it is, while a plain number is scaled.
            // Both describe the content only, so the frame is added on top.
            const int32_t spec = cell.width.kind == YSizeSpec::kNamed ? drawer.GetStdMetric(cell.width.namedIndex)
                                                                      : drawer.ScaleX(cell.width.value);
            cell.columnWidth = lh::markup::Saturate(int64_t(spec) + frame);
            fixedSum += cell.columnWidth;
        }
    }
    int64_t rest = 100 - percentSum;
    for (YRichTextElement* element : children) {
        auto& cell = *static_cast<YRichTextCell*>(element);
        if (cell.autosize || cell.width.kind != YSizeSpec::kPercent || cell.width.value != 0) continue;
        // Dividing the remainder by the cells still waiting loses nothing to rounding: with 30
        // percent taken and three cells open, the shares are 23, 23 and 24. The divisor stays at
        // least 1 because this loop meets exactly the cells counted above.
        const int64_t share = rest / autoShares--;
        rest -= share;
        // Later calls find the share already set and skip the cell, so all cells must be in the
        // row before the first call. Clones inherit the shares.
        cell.width.value = static_cast<int32_t>(share);
    }
    // Fixed and autosize columns and the gaps are served first. With an inner width of 500, three
    // cells 10 apart and 180 fixed, 300 remains and a 30 percent cell gets 90, its own padding and
    // border included.
    const int64_t available =
        int64_t(innerWidth) - int64_t(children.GetCount() - 1) * drawer.ScaleX(cellSpacing) - fixedSum;
    for (YRichTextElement* element : children) {
        auto& cell = *static_cast<YRichTextCell*>(element);
        if (!cell.autosize && cell.width.kind == YSizeSpec::kPercent)
            cell.columnWidth = lh::markup::Saturate(available * cell.width.value / 100);
    }
}

// ---- Items ----

void YRichTextItem::ReadItemAttributes(const YXmlAttributeList& attributes) {
    // Unknown words for either alignment mean Center, although a missing align leaves 0 (Left).
    ForEachAttribute(attributes, [&](const YXmlAttribute& a, const YString& text) {
        if (Named(a, "width"))
            width.Parse(text);
        else if (Named(a, "height"))
            itemHeight.Parse(text);
        else if (Named(a, "align"))
            horizontalAlignment = Keyword(kHorizontalNames, text, 1);
        else if (Named(a, "valign"))
            verticalAlignment = Keyword(kVerticalNames, text, 1);
    });
}

YRichTextElement* YRichTextImage::Clone() const { return new YRichTextImage(*this); }

void YRichTextImage::ReadAttributes(const YXmlAttributeList& attributes) {
    ReadItemAttributes(attributes);
    // Each of these attributes overwrites both the source kind and the id, so the last one in the
    // list decides. An unknown icon or bitmap name selects index 0 of its kind, not the kNone
    // state.
    ForEachAttribute(attributes, [&](const YXmlAttribute& a, const YString& text) {
        if (Named(a, "id")) {
            sourceKind = kTable;
            id = lh::markup::PackId(text);
        } else if (Named(a, "number")) {
            sourceKind = kTable;
            id = ParseDecimal<int32_t>(text);
        } else if (Named(a, "icon")) {
            const int32_t found = GetStdIconNames().Find(text);
            sourceKind = kStdIcon;
            id = found >= 0 ? found : 0;
        } else if (Named(a, "bitmap")) {
            const int32_t found = GetStdBitmapNames().Find(text);
            sourceKind = kStdBitmap;
            id = found >= 0 ? found : 0;
        }
    });
}

YRichTextElement* YRichTextLine::Clone() const { return new YRichTextLine(*this); }

void YRichTextLine::ReadAttributes(const YXmlAttributeList& attributes) {
    ReadItemAttributes(attributes);
    // Unlike fillalpha and borderalpha, alpha is decimal here: "80" means 80, not 128. An unknown
    // colour word falls back to 1, "shape".
    ForEachAttribute(attributes, [&](const YXmlAttribute& a, const YString& text) {
        if (Named(a, "size"))
            thickness = ParseDecimal<int32_t>(text);
        else if (Named(a, "color"))
            colorIndex = Keyword(kColorNames, text, 1);
        else if (Named(a, "alpha"))
            alpha = ParseDecimal<uint8_t>(text);
        else if (Named(a, "hspace"))
            horizontalSpace = ParseDecimal<int32_t>(text);
        else if (Named(a, "vspace"))
            verticalSpace = ParseDecimal<int32_t>(text);
    });
}

YRichTextElement* YRichTextRectangle::Clone() const { return new YRichTextRectangle(*this); }

void YRichTextRectangle::ReadAttributes(const YXmlAttributeList& attributes) {
    ReadItemAttributes(attributes);
    ForEachAttribute(attributes, [&](const YXmlAttribute& a, const YString& text) {
        if (Named(a, "color"))
            color = HexTextToColor(text);
        else if (Named(a, "bordercolor"))
            borderColor = HexTextToColor(text);
    });
}

YRichTextElement* YRichTextIndicator::Clone() const { return new YRichTextIndicator(*this); }

void YRichTextIndicator::ReadAttributes(const YXmlAttributeList& attributes) {
    ReadItemAttributes(attributes);
    // The numbers are stored unchecked, so the attributes may come in any order; PaintContent
    // decides whether they form a usable range.
    ForEachAttribute(attributes, [&](const YXmlAttribute& a, const YString& text) {
        if (Named(a, "color"))
            color = HexTextToColor(text);
        else if (Named(a, "bordercolor"))
            borderColor = HexTextToColor(text);
        else if (Named(a, "value"))
            value = text.ToDouble();
        else if (Named(a, "min"))
            minimum = text.ToDouble();
        else if (Named(a, "max"))
            maximum = text.ToDouble();
        else if (Named(a, "middle"))
            middle = text.ToDouble();
    });
}

// With a range of 0 to 100, middle 50, value 80 and a box from x = 10 to 210, span is 200, d is
// 100 and h is 160. The bar runs from 110 to 170 and the marker from 109 to 111.
void YRichTextIndicator::PaintContent(YRichTextContext& context, const YRect& box, bool inverted) {
    using lh::markup::Saturate;
    YDrawer& drawer = *context.drawer;
    const double range = maximum - minimum;
    // Boxes may lie anywhere in int32: positions are worked out in 64 bits.
    const int64_t left = box.left, top = box.top, right = box.right, bottom = box.bottom;
    const int64_t span = right - left;
    // Positions are only defined over a range of some width; otherwise the
    // border is all there is to draw.
    const bool drawable = std::isfinite(range) && range > 0.0 && std::isfinite(middle) && !std::isnan(value);
    int64_t d = 0;
    if (drawable) {
        // std::clamp needs minimum <= maximum, which drawable has established. An infinite value
        // ends up at one end of the range.
        const double v = std::clamp(value, minimum, maximum);
        // The middle is not forced into the range, so its marker may lie outside the box; the
        // limit of 1e12 keeps the conversion to int64 defined and later sums far from overflow.
        d = static_cast<int64_t>(std::clamp((middle - minimum) * double(span) / range, -1e12, 1e12));
        const auto h = static_cast<int64_t>((v - minimum) * double(span) / range);
        if (AlphaOf(color) != 0) {
            // A box of fewer than three rows gets its bar drawn upside down
            // from the row below the top to the row above the bottom.
            const bool tall = bottom - top + 1 >= 3;
            const int64_t upper = tall ? top + 1 : bottom - 1;
            const int64_t lower = tall ? bottom - 1 : top + 1;
            // A value below the middle puts h left of d, so the edges are sorted: value 20 in the
            // example above gives a bar from 50 to 110.
            lh::markup::PaintShadedBand(
                drawer,
                {Saturate(left + std::min(d, h)), Saturate(upper), Saturate(left + std::max(d, h)), Saturate(lower)},
                color);
        }
    }
    // Frame and marker share this colour and come after the bar, so they lie on top of it. A
    // border of alpha 0 drops the marker too.
    if (AlphaOf(borderColor) != 0) {
        YColor c = 0;
        drawer.AdjustColor(c, borderColor);
        YRect frame{Saturate(left + 1), Saturate(top + 1), Saturate(right - 1), Saturate(bottom - 1)};
        drawer.Rectangle(&frame, c, YBlendMode::AlphaBlend);
        // Without a usable range d is still 0 and marks no real position.
        if (!drawable) return;
        YRect marker{Saturate(left + d - 1), Saturate(top + 2), Saturate(left + d + 1), Saturate(bottom - 2)};
        drawer.FillRectangle(&marker, c, YBlendMode::AlphaBlend);
    }
}
