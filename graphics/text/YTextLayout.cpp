/*
 * Breaks text and embedded objects into lines and hands out where each glyph goes. Begin measures
 * the lines once for their number, widest width and total height, because vertical alignment needs
 * the total before the first line is placed; StartLine then measures a wrapped line again as the
 * walk reaches it, and NextGlyph moves the pen along it. Measuring and walking share the source's
 * one reading position, so the walk seeks back to a line's start after measuring it. The size
 * measures and the rendering into masks are built on this layout too.
 */
#include "graphics/text/YTextLayout.h"

#include <algorithm>

#include "graphics/image/YAlphaMask.h"
#include "graphics/text/YFont.h"

namespace {

constexpr char16_t kTab = 9;
constexpr char16_t kLineFeed = 10;
constexpr char16_t kSpace = 32;
// The "unbounded" boxes of the measures: wide and tall enough for any text,
// yet width and height stay inside int32.
constexpr int32_t kUnboundedEdge = 2147483645;
constexpr int32_t kUnboundedBottom = 2147483646;

bool IsWhitespace(char16_t c) { return c == kSpace || c == kTab; }

// Sums kept inside int32: far-off items (huge objects of mark-up) must not
// wrap positions around.
int32_t Saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

bool HasFace(const YFont* font) { return font != nullptr && font->GetFace() != nullptr; }

}  // namespace

// ---- Line measures ----

void YTextLayout::LineMetrics::TakeFace(const YFont& font) {
    // Fonts mixed in a line each raise the maxima. Only advance includes the vertical space, so it
    // separates lines but adds nothing below the last one.
    const YFontFace& face = *font.GetFace();
    height = std::max(height, face.GetLineHeight());
    advance = std::max(advance, face.GetLineHeight() + font.GetVerticalSpace());
    faceHeight = std::max(faceHeight, face.GetLineHeight());
    ascent = std::max(ascent, face.GetAscent());
}

// lineItems is what the line consumes and itemsLeft what it hands out: a line broken at a space or
// line feed takes one more than it shows.
void YTextLayout::FinishLine(const LineMetrics& m, int32_t itemsLeft, int32_t lineItems) {
    line_ = m;
    itemsLeft_ = itemsLeft;
    lineItems_ = lineItems;
    // No font contributed to this line, so the baseline becomes its bottom row.
    if (line_.faceHeight == 0) line_.ascent = line_.height - 1;
}

// Fills the line greedily from the source's present position. With characters 10 pixels wide and
// 55 available, "ab cd ef" reaches width 50 before the second space, which would make it 60; the
// line then has width 50, hands out 5 items and consumes 6.
void YTextLayout::MeasureLine(int32_t available) {
    endedByLineFeed_ = atEnd_ = false;
    justifyExtra_ = 0;
    LineMetrics m, atBreak;
    int64_t running = 0;
    int32_t n = 0, lastBreak = 0;
    YTextSource& source = *source_;
    if (source.AtEnd()) {
        // Zero items tell Begin that no line is left, so a text ending in a line feed gets no
        // empty line after it.
        endedByLineFeed_ = atEnd_ = true;
        FinishLine(m, 0, 0);
        return;
    }
    for (;;) {
        if (!source.IsCharacter()) {
            int32_t w = 0, h = 0;
            source.NextObject(w, h);
            if (running + w > available && running > 0) break;
            // An object wider than the box is accepted while the line has no width yet and counted
            // as the full width; otherwise no line could take it. With 30 of 100 used, an object
            // of 80 breaks the line instead.
            running = running + w > available && running == 0 ? available : running + w;
            m.height = std::max(m.height, h);
            ++n;
        } else {
            char16_t c = 0;
            YFont* font = source.NextCharacter(c);
            if (HasFace(font)) {
                m.TakeFace(*font);
                bool printing = true;
                if (c <= kSpace) {
                    // Remembers the line as it is before the blank, so a break here leaves the
                    // blank's width out.
                    atBreak = m;
                    atBreak.width = Saturate(running);
                    if (c == kLineFeed) {
                        endedByLineFeed_ = true;
                        FinishLine(atBreak, n, n + 1);
                        return;
                    }
                    lastBreak = n + 1;
                    if (IsWhitespace(c))
                        ++m.spaces;
                    else
                        printing = false;
                }
                if (printing) {
                    const int64_t next = running + font->PixelAdvance(c);
                    if (next > available) break;
                    running = next;
                }
            }
            ++n;
        }
        if (source.AtEnd()) {
            endedByLineFeed_ = atEnd_ = true;
            m.width = Saturate(running);
            FinishLine(m, n, n);
            return;
        }
    }
    // The item just read does not fit: break at the last whitespace or
    // control character (taken, not handed out), else cut before the item.
    if (lastBreak > 0) {
        atBreak.spaces = m.spaces - 1;
        FinishLine(atBreak, lastBreak - 1, lastBreak);
    } else {
        m.width = Saturate(running);
        FinishLine(m, n, n);
    }
}

// Never wraps: the text up to the first line feed is the line, and its width may exceed the box.
void YTextLayout::MeasureSingleLine() {
    endedByLineFeed_ = atEnd_ = false;
    justifyExtra_ = 0;
    LineMetrics m;
    int64_t running = 0;
    int32_t n = 0;
    bool lastIsBlank = false;
    YTextSource& source = *source_;
    while (!source.AtEnd()) {
        if (!source.IsCharacter()) {
            int32_t w = 0, h = 0;
            source.NextObject(w, h);
            running += w;
            m.height = std::max(m.height, h);
            m.advance = std::max(m.advance, h);
            lastIsBlank = false;
        } else {
            char16_t c = 0;
            YFont* font = source.NextCharacter(c);
            if (c == kLineFeed) {
                endedByLineFeed_ = true;
                break;
            }
            lastIsBlank = c <= kSpace;
            if (HasFace(font)) {
                m.TakeFace(*font);
                if (IsWhitespace(c)) ++m.spaces;
                if (c > kSpace || IsWhitespace(c)) running += font->PixelAdvance(c);
            }
        }
        ++n;
    }
    if (!endedByLineFeed_) {
        atEnd_ = true;
        if (lastIsBlank && n > 0) --n;
    }
    m.width = Saturate(running);
    FinishLine(m, n, n);
}

// ---- Layout walk ----

void YTextLayout::Begin(const YRect& rect, YTextSource& source, uint8_t flags) {
    rect_ = rect;
    source_ = &source;
    flags_ = flags;
    // The box includes its right and bottom edges, so 0 to 99 is 100 pixels; the sum is taken in
    // 64 bits so that edges far apart cannot overflow it.
    width_ = Saturate(int64_t(rect.right) - rect.left + 1);
    height_ = Saturate(int64_t(rect.bottom) - rect.top + 1);
    glyph_ = nullptr;
    spacesLeft_ = justifyRemainder_ = 0;
    int64_t total = 0;
    if (flags & kTextSingleLine) {
        lineCount_ = 1;
        source.Seek(0);
        MeasureSingleLine();
        total = line_.height;
        widestLine_ = line_.width;
    } else {
        lineCount_ = widestLine_ = 0;
        int64_t taken = 0;
        int32_t lastAdvance = 0, lastHeight = 0;
        source.Seek(0);
        MeasureLine(width_);
        while (lineItems_ > 0) {
            ++lineCount_;
            total += line_.advance;
            widestLine_ = std::max(widestLine_, line_.width);
            taken += lineItems_;
            lastAdvance = line_.advance;
            lastHeight = line_.height;
            source.Seek(Saturate(taken));
            MeasureLine(width_);
        }
        // The last line counts with its height instead of its advance: three lines of height 15
        // with 4 pixels between them give 3 * 19 - 19 + 15 = 53.
        if (lineCount_ > 0) total = total - lastAdvance + lastHeight;
    }
    totalHeight_ = Saturate(total);
    int64_t offset = 0;
    if (flags & kTextVCenter)
        offset = std::max<int64_t>(0, (int64_t(height_) - totalHeight_) / 2);
    else if (flags & kTextBottom)
        offset = std::max<int64_t>(0, int64_t(height_) - totalHeight_);
    nextLineTop_ = Saturate(rect.top + offset);
    position_ = 0;
    lineIndex_ = 0;
    StartLine();
}

bool YTextLayout::StartLine() {
    source_->Seek(position_);
    if (flags_ & kTextSingleLine) {
        // The single-line measures of Begin stay; the line ends the text.
        endedByLineFeed_ = false;
        atEnd_ = true;
        itemsLeft_ = lineItems_;
    } else {
        MeasureLine(width_);
    }
    if (lineItems_ == 0) return false;
    position_ = Saturate(int64_t(position_) + lineItems_);
    justifyExtra_ = justifyRemainder_ = 0;
    spacesLeft_ = line_.spaces;
    penY_ = nextLineTop_;
    if ((flags_ & kTextJustify) != kTextJustify) {
        int64_t x = 0;
        // An odd rest rounds up: a line of 75 in 100 starts at (25 + 1) >> 1 = 13. A line wider
        // than the box gets a negative start.
        if (flags_ & kTextCenter)
            x = (int64_t(width_) - line_.width + 1) >> 1;
        else if (flags_ & kTextRight)
            x = int64_t(width_) - line_.width;
        penX_ = Saturate(rect_.left + x);
    } else {
        penX_ = rect_.left;
        if (!endedByLineFeed_ && !atEnd_) {
            // Spare width goes evenly to the items and the remainder to the spaces. With 100 wide,
            // a line of 80 and 8 items, the last being the space at the break, s is 20: the 7
            // items shown get 2 each, and the remaining 6 go to the spaces between them.
            const int32_t k = lineItems_;
            const int32_t s = width_ - line_.width;
            justifyExtra_ = k >= 2 ? s / (k - 1) : 0;
            justifyRemainder_ = s - (k - 1) * justifyExtra_;
        }
    }
    // Measuring has read past the line, so reading starts over at its first item.
    source_->Seek(position_ - lineItems_);
    nextLineTop_ = Saturate(int64_t(nextLineTop_) + line_.advance);
    return true;
}

bool YTextLayout::NextGlyphInLine(YGlyphPlacement& out) {
    YTextSource& source = *source_;
    for (;;) {
        if (source.AtEnd() || itemsLeft_ <= 0) return false;
        --itemsLeft_;
        int32_t xAdvance = 0, yAdvance = 0;
        out.mask = nullptr;
        out.isObject = false;
        if (!source.IsCharacter()) {
            int32_t h = 0;
            source.NextObject(xAdvance, h);
            out.isObject = true;
            glyph_ = nullptr;
        } else {
            char16_t c = 0;
            YFont* font = source.NextCharacter(c);
            if (HasFace(font)) {
                if (c < kSpace && c != kTab) {
                    glyph_ = nullptr;
                    continue;
                }
                const YGlyph* glyph = font->GetGlyph(c);
                glyph_ = glyph;
                if (glyph->mask != nullptr) {
                    out.mask = glyph->mask;
                    out.maskX = Saturate(int64_t(penX_) + glyph->leftBearing);
                    // The baseline is penY_ plus the ascent. With the pen at 10, ascent 12, top
                    // bearing 9 and shift 2 the mask's top row is 10 + 12 - 9 - 2 = 11, so a
                    // positive shift raises the glyph.
                    out.maskY = Saturate(int64_t(penY_) + line_.ascent - glyph->topBearing - font->GetVerticalShift());
                }
                xAdvance = font->PixelAdvance(*glyph);
                yAdvance = glyph->verticalAdvance;
                if (IsWhitespace(c) && spacesLeft_ > 0) {
                    // Dividing by the spaces still to come spends the remainder fully: 7 over 2
                    // spaces gives 3, then 4 / 1 = 4.
                    const int32_t share = justifyRemainder_ / spacesLeft_;
                    xAdvance += share;
                    justifyRemainder_ -= share;
                    --spacesLeft_;
                }
            }
        }
        out.cell = {penX_, penY_, Saturate(int64_t(penX_) + xAdvance - 1), Saturate(int64_t(penY_) + line_.height - 1)};
        penX_ = Saturate(int64_t(penX_) + xAdvance + justifyExtra_);
        penY_ = Saturate(int64_t(penY_) + yAdvance);
        return true;
    }
}

bool YTextLayout::NextGlyph(YGlyphPlacement& out) {
    while (lineIndex_ < lineCount_) {
        if (NextGlyphInLine(out)) return true;
        // A next line whose top lies below the box ends the walk; one that starts inside is still
        // handed out whole.
        if (nextLineTop_ > rect_.bottom) return false;
        if (++lineIndex_ < lineCount_) StartLine();
    }
    return false;
}

// ---- Measures ----

int32_t YTextLayout::MeasureHeight(YTextSource& source, int32_t width, int32_t* widest, uint8_t flags) {
    YTextLayout layout;
    layout.Begin({0, 0, Saturate(int64_t(width) - 1), kUnboundedBottom}, source, flags);
    if (widest != nullptr) *widest = layout.widestLine_;
    return layout.totalHeight_;
}

int32_t YTextSource::GetWidestWord() {
    Seek(0);
    // A run ends only at characters up to the space. An object does not end it, so a word of 30,
    // an object of 20 and a word of 10 without blanks between them count as 60.
    int64_t run = 0, widest = 0;
    while (!AtEnd()) {
        if (!IsCharacter()) {
            int32_t w = 0, h = 0;
            NextObject(w, h);
            run += w;
            continue;
        }
        char16_t c = 0;
        YFont* font = NextCharacter(c);
        if (c <= kSpace) {
            widest = std::max(widest, run);
            run = 0;
        } else if (HasFace(font)) {
            run += font->PixelAdvance(c);
        }
    }
    return Saturate(std::max(widest, run));
}

int32_t YTextSource::GetMinimumWidth(uint8_t flags) {
    // Wrapped text can shrink to its widest word; a single line cannot break and needs its whole
    // width.
    if (!(flags & kTextSingleLine)) return GetWidestWord();
    YTextLayout layout;
    layout.Begin({0, 0, kUnboundedEdge, kUnboundedEdge}, *this, flags);
    return layout.GetWidestLine();
}

int32_t YTextSource::GetWidthForHeight(int32_t maxHeight, uint8_t flags) {
    YTextLayout layout;
    if (flags & kTextSingleLine) {
        layout.Begin({0, 0, kUnboundedEdge, kUnboundedEdge}, *this, 0);
        return layout.GetWidestLine();
    }
    // Bisects between the widest word and the unwrapped width. From 40 and 200 it tries 120; if
    // that fits with a widest line of 110, upper falls to 110 and 75 is next, else lower rises to
    // 120. When no try fits, the unwrapped width is returned.
    int32_t lower = GetWidestWord();
    layout.Begin({0, 0, kUnboundedEdge, kUnboundedBottom}, *this, 0);
    int32_t upper = layout.GetWidestLine();
    while (int64_t(upper) - lower > 1) {
        const int32_t mid = static_cast<int32_t>((int64_t(lower) + upper) / 2);
        layout.Begin({0, 0, mid - 1, kUnboundedBottom}, *this, 0);
        if (layout.GetTotalHeight() > maxHeight)
            lower = mid;
        else
            upper = layout.GetWidestLine();
    }
    return upper;
}

YSize YFont::MeasureText(const YString& text) {
    YPlainTextSource source(text, this);
    YTextLayout layout;
    layout.Begin({0, 0, kUnboundedEdge, kUnboundedEdge}, source, 0);
    return {layout.GetWidestLine(), layout.GetTotalHeight()};
}

// ---- Text into masks ----

void RenderTextIntoMask(YAlphaMask& mask, const YRect& rect, const YString& text, YFont* font, uint8_t flags,
                        uint8_t alpha) {
    if (!HasFace(font)) return;
    YPlainTextSource source(text, font);
    YTextLayout layout;
    layout.Begin(rect, source, flags);
    YGlyphPlacement glyph;
    while (layout.NextGlyph(glyph)) {
        if (glyph.mask == nullptr) continue;
        const YRect at{glyph.maskX, glyph.maskY, Saturate(int64_t(glyph.maskX) + glyph.mask->GetWidth() - 1),
                       Saturate(int64_t(glyph.maskY) + glyph.mask->GetHeight() - 1)};
        mask.AddMask(at, *glyph.mask, 0, 0, alpha, false);
    }
}

void YFont::RenderTextToMask(const YString& text, YAlphaMask& mask, bool counterClockwise) {
    const YSize size = MeasureText(text);
    YAlphaMask flat;
    flat.SetSize(size);
    // Needed because RenderTextIntoMask adds to what the mask holds and does not clear it.
    flat.Fill(0);
    RenderTextIntoMask(flat, {0, 0, size.width - 1, size.height - 1}, text, this,
                       kTextSingleLine | kTextVCenter | kTextCenter, 255);
    if (counterClockwise)
        flat.RotateLeftInto(mask);
    else
        flat.RotateRightInto(mask);
}
