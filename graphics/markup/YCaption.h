#pragma once
// What a control shows as its label, title or cell: a plain text, an image
// beside a text or alone, or custom painting. A caption holds only indices
// and explicit values; fonts, colours, standard images, default borders and
// scaling are asked of the drawer it paints through, which answers from the
// control's style.
//
// Controls, menus and lists hold captions through YSharedCaption, a
// reference-counted, copy-on-write handle; paint and measure receive that
// handle so that the callbacks get it.
//
// GUI thread; a caption is not locked (controls guard their handles).
#include <atomic>
#include <cstdint>

#include "core/strings/YString.h"
#include "graphics/draw/YDrawer.h"

class YAlphaMask;
class YBitmap;
class YFormatter;
class YKeywordTable;
class YMarkupDocument;
class YSharedCaption;
class YXmlNode;

// Custom caption content. Sizes exclude the caption's borders.
class YCaptionPainter {
public:
    virtual ~YCaptionPainter() = default;
    virtual YCaptionPainter* Clone() const = 0;
    virtual int32_t Paint(const YSharedCaption& caption, YDrawer& drawer, const YRect& rect, uint8_t alpha) = 0;
    virtual void GetSize(const YSharedCaption& caption, YDrawer& drawer, int32_t& width, int32_t& height) = 0;
    virtual bool CanWrap(const YSharedCaption& caption) = 0;
    virtual int32_t GetWidth(const YSharedCaption& caption, YDrawer& drawer, int32_t height) = 0;
    virtual int32_t GetHeight(const YSharedCaption& caption, YDrawer& drawer, int32_t width, int32_t* usedWidth) = 0;
    virtual int32_t GetMinimumWidth(const YSharedCaption& caption, YDrawer& drawer) = 0;
    virtual int32_t GetMinimumHeight(const YSharedCaption& caption, YDrawer& drawer) = 0;
};

class YCaption {
public:
    // Content flags.
    static constexpr uint16_t kShowText = 0x01;
    static constexpr uint16_t kShowImage = 0x02;
    static constexpr uint16_t kCustom = 0x04;
    static constexpr uint16_t kMarkup = 0x08;
    static constexpr uint16_t kOwnsPainter = 0x10;
    static constexpr uint16_t kBorderX = 0x20;
    static constexpr uint16_t kBorderY = 0x40;
    // Image kinds.
    enum ImageKind : int32_t { kBitmap = 0, kAlphaMask = 1, kStdIcon = 2, kStdBitmap = 3, kImageCallback = 4 };
    // Where the image stands beside a text.
    enum ImagePosition : int32_t { kImageRight = 0, kImageLeft = 1, kImageBelow = 2, kImageAbove = 3 };
    // Content alignment 5 (left and top): the block fills the rectangle.
    static constexpr uint8_t kFillRect = 5;

    using TextCallback = void (*)(YString& out, const YSharedCaption& caption);
    using ImageCallback = YBitmap* (*)(const YSharedCaption& caption);
    using PaintCallback = int32_t (*)(const YSharedCaption& caption, YDrawer& drawer, const YRect& rect, uint8_t alpha);

    YCaption() = default;
    // Shares the text, clones an owned painter, shares the owned image.
    YCaption(const YCaption& other);
    YCaption& operator=(const YCaption&) = delete;
    virtual ~YCaption();

    // Empties the caption; the explicit text colour, the border values (no
    // longer in force) and the content alignment stay.
    void Reset();
    void SetText(const YString& text);
    void SetBitmap(YBitmap* bitmap);
    // The caption owns the bitmap (shared with its copies, deleted once).
    void SetOwnedBitmap(YBitmap* bitmap);
    void SetAlphaMask(YAlphaMask* mask, int32_t colorIndex);
    void SetIcon(int32_t number);
    void SetStdBitmap(int32_t number);
    void SetBorders(int32_t x, int32_t y);
    // The caption owns the painter when owned is set.
    void SetPainter(YCaptionPainter* painter, bool owned);
    void SetPaintCallback(PaintCallback callback) { paintCallback_ = callback; }
    void SetTextCallback(TextCallback callback) { textCallback_ = callback; }
    void SetImageCallback(ImageCallback callback);
    // Shows the document (owned from here on) in place of text and image.
    void SetMarkup(YMarkupDocument* document);
    // Builds a document from mark-up text, single-line when the text flags
    // say so. A text the builder refuses leaves the caption as it was.
    void SetMarkupText(const YString& markup);
    YMarkupDocument* GetDocument() const { return document_; }

    int32_t GetBorderX(YDrawer& drawer) const;
    int32_t GetBorderY(YDrawer& drawer) const;

    // alignment, when not null, replaces the content alignment for the call.
    void Paint(const YSharedCaption& shared, YDrawer& drawer, const YRect& rect, const uint8_t* alignment,
               uint8_t alpha);
    void DrawImage(YDrawer& drawer, const YRect& box, void* image, uint8_t imageAlignment, uint8_t alpha,
                   YBlendMode mode) const;
    int32_t GetHeight(const YSharedCaption& shared, YDrawer& drawer, int32_t width, int32_t* usedWidth);
    int32_t GetWidth(const YSharedCaption& shared, YDrawer& drawer, int32_t height);
    void GetSize(const YSharedCaption& shared, YDrawer& drawer, int32_t& width, int32_t& height);
    int32_t GetMinimumWidth(const YSharedCaption& shared, YDrawer& drawer);
    int32_t GetMinimumHeight(const YSharedCaption& shared, YDrawer& drawer);
    bool CanWrap(const YSharedCaption& shared);

    // " # " becomes one space, the search going on after it.
    static void PrepareText(YString& text);
    // Reads "stml" (mark-up, in place of "text", "icon" and "bitmap"),
    // "text", "icon", "bitmap", "font", "alignment", "borderx", "bordery"
    // and "spacebetweentextandbitmap"; accepts any value, but a text or
    // mark-up of more than 65536 characters is refused ("Caption text is
    // too long."), as is mark-up the parser refuses, and the caption stays
    // as it was.
    void LoadFromXml(YXmlNode& node);

    // The image of the caption for a drawer (null when none).
    void* ResolveImage(const YSharedCaption& shared, YDrawer& drawer) const;

    // Fields; the meanings are those of the flags and kinds above.
    uint16_t flags = 0;
    YString text;
    uint8_t textFlags = 0x08;
    uint8_t textAlpha = 255;
    int32_t textColorIndex = 0;  // -1: the explicit text colour
    YColor textColor = 0xFFFFFFFF;
    int32_t fontIndex = -1;  // -1: the drawer's default font
    uint8_t imageAlignment = 0;
    uint8_t imageAlpha = 255;
    int32_t imageColorIndex = 1;  // -1: the explicit text colour
    int32_t imageKind = kBitmap;
    void* image = nullptr;    // kBitmap, kAlphaMask
    int32_t imageNumber = 0;  // kStdIcon, kStdBitmap
    int32_t imagePosition = kImageLeft;
    int32_t textImageSpacing = 0;
    int16_t borderX = 0;
    int16_t borderY = 0;
    uint8_t contentAlignment = kFillRect;

    TextCallback GetTextCallback() const { return textCallback_; }
    ImageCallback GetImageCallback() const { return imageCallback_; }
    YCaptionPainter* GetPainter() const { return painter_; }

private:
    struct OwnedImage;
    struct Content;
    Content Measure(const YSharedCaption& shared, YDrawer& drawer);
    YString ShownText(const YSharedCaption& shared) const;
    void ReleaseOwnedImage() noexcept;
    void DeletePainter() noexcept;

    TextCallback textCallback_ = nullptr;
    ImageCallback imageCallback_ = nullptr;
    PaintCallback paintCallback_ = nullptr;
    YCaptionPainter* painter_ = nullptr;
    YMarkupDocument* document_ = nullptr;
    OwnedImage* owned_ = nullptr;
};

// The handle controls hold: a pointer to a reference-counted block with one
// caption; a handle changes its caption only after making the block its own.
// Handles of one block may be copied and released on different threads.
class YSharedCaption {
public:
    YSharedCaption() = default;
    YSharedCaption(const YSharedCaption& other);
    YSharedCaption& operator=(const YSharedCaption& other);
    virtual ~YSharedCaption() { Release(); }

    // Creators: a fresh block with the text (flags as text flags), or with a
    // standard icon (and its image alignment).
    static YSharedCaption Create(const YString& text, uint8_t textFlags);
    static YSharedCaption CreateWithStyle(const YFormatter& formatter, uint8_t textFlags);
    static YSharedCaption CreateFromText(const char* literal, uint8_t textFlags);
    static YSharedCaption CreateWithOption(int32_t iconNumber, uint8_t imageAlignment);

    // Drops this handle's reference; the last one destroys the caption.
    void Release() noexcept;
    // The caption, made this handle's own first (a copy when it is shared,
    // a new empty one when there is none).
    YCaption& MakeUnique();
    // The caption to read or paint; null for an empty handle.
    YCaption* Get() const;
    bool IsEmpty() const { return block_ == nullptr; }
    int32_t GetReferenceCount() const;

    // The text callback's text when set, else the text.
    YString GetText() const;
    // Sets the text and shows it; a text callback stays in force.
    void SetText(const YString& text);
    void* GetImage(YDrawer& drawer) const;

    // Paint and measure through the caption, with this handle.
    void Paint(YDrawer& drawer, const YRect& rect, const uint8_t* alignment, uint8_t alpha) const;

private:
    struct Block;
    Block* block_ = nullptr;
};

// The names of the style's 138 standard icons and 5 standard bitmaps, in
// number order, as captions and mark-up name them.
const YKeywordTable& GetStdIconNames();
const YKeywordTable& GetStdBitmapNames();
