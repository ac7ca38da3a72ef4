#pragma once
// Text layout: items (characters in their fonts, and inline objects with a
// size) broken into lines inside a rectangle, aligned, and handed out one
// positioned glyph at a time. Everything that draws or measures text goes
// through it.
//
// A layout and its source live on the user's stack for one pass and
// allocate nothing; glyph masks belong to the fonts' faces. One thread per
// layout; glyph look-ups take the face's lock.
#include <cstdint>

#include "core/strings/YString.h"
#include "graphics/image/YGeometry.h"

class YAlphaMask;
class YFont;
struct YGlyph;

// Layout flags.
enum : uint8_t {
    kTextCenter = 0x01,
    kTextRight = 0x02,
    kTextJustify = 0x03,  // both: lines broken by wrapping spread to the width
    kTextBottom = 0x04,
    kTextVCenter = 0x08,  // takes precedence over kTextBottom
    kTextSingleLine = 0x10,
};

// The items a layout reads. A source must be able to seek, since the
// layout measures each line twice.
class YTextSource {
public:
    virtual ~YTextSource() = default;
    virtual bool AtEnd() = 0;
    // Whether the next item is a character (else an inline object).
    virtual bool IsCharacter() = 0;
    // Consumes the next item, a character; returns its font.
    virtual YFont* NextCharacter(char16_t& code) = 0;
    // Consumes the next item, an object, and gives its size in pixels.
    virtual void NextObject(int32_t& width, int32_t& height) = 0;
    // Makes the item with this index (from 0) the next one.
    virtual void Seek(int32_t index) = 0;

    // Width of the widest run of items between whitespace.
    int32_t GetWidestWord();
    // The narrowest width the items wrap to: the widest word, or the whole
    // line with kTextSingleLine.
    int32_t GetMinimumWidth(uint8_t flags);
    // The narrowest width at which the wrapped items stay within maxHeight.
    int32_t GetWidthForHeight(int32_t maxHeight, uint8_t flags);
};

// One text in one font.
class YPlainTextSource : public YTextSource {
public:
    YPlainTextSource(const YString& text, YFont* font) : text_(text), font_(font) {}
    bool AtEnd() override { return position_ >= text_.Length(); }
    bool IsCharacter() override { return true; }
    YFont* NextCharacter(char16_t& code) override {
        code = text_.CharAt(position_++);
        return font_;
    }
    void NextObject(int32_t& width, int32_t& height) override { width = height = 0; }
    void Seek(int32_t index) override { position_ = index; }

private:
    YString text_;
    YFont* font_;
    int32_t position_ = 0;
};

// Where one handed-out item goes.
struct YGlyphPlacement {
    bool isObject = false;
    int32_t maskX = 0;  // where the mask's top-left pixel goes
    int32_t maskY = 0;
    const YAlphaMask* mask = nullptr;  // null for objects and empty glyphs
    YRect cell;                        // the item's advance by the line height
};

class YTextLayout {
public:
    // Measures every line and prepares the first.
    void Begin(const YRect& rect, YTextSource& source, uint8_t flags);
    // The next positioned item; false when there is none.
    bool NextGlyph(YGlyphPlacement& out);

    // Total height of the items wrapped to width; widest gets the widest
    // line.
    static int32_t MeasureHeight(YTextSource& source, int32_t width, int32_t* widest, uint8_t flags);

    int32_t GetLineCount() const { return lineCount_; }
    int32_t GetTotalHeight() const { return totalHeight_; }
    int32_t GetWidestLine() const { return widestLine_; }
    // The glyph of the last character handed out (null after an object).
    const YGlyph* GetCurrentGlyph() const { return glyph_; }

private:
    // A line's measures, also kept at the last possible break.
    struct LineMetrics {
        int32_t width = 0;
        int32_t ascent = 0;
        int32_t height = 0;
        int32_t advance = 0;
        int32_t faceHeight = 0;
        int32_t spaces = 0;
        // A character's face raises the line's heights and ascent.
        void TakeFace(const YFont& font);
    };
    void MeasureLine(int32_t available);
    void MeasureSingleLine();
    void FinishLine(const LineMetrics& m, int32_t itemsLeft, int32_t lineItems);
    bool StartLine();
    bool NextGlyphInLine(YGlyphPlacement& out);

    int32_t penX_ = 0;
    int32_t penY_ = 0;
    LineMetrics line_;
    int32_t itemsLeft_ = 0;
    int32_t lineItems_ = 0;
    bool endedByLineFeed_ = false;
    bool atEnd_ = false;
    const YGlyph* glyph_ = nullptr;
    YTextSource* source_ = nullptr;
    int32_t spacesLeft_ = 0;
    int32_t justifyRemainder_ = 0;
    int32_t justifyExtra_ = 0;
    YRect rect_;
    int32_t nextLineTop_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t position_ = 0;
    int32_t totalHeight_ = 0;
    int32_t widestLine_ = 0;
    int32_t lineCount_ = 0;
    int32_t lineIndex_ = 0;
    uint8_t flags_ = 0;
};

// Adds the text's glyph masks into mask inside rect (saturating), at alpha.
void RenderTextIntoMask(YAlphaMask& mask, const YRect& rect, const YString& text, YFont* font, uint8_t flags,
                        uint8_t alpha);
