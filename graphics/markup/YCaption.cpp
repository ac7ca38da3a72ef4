/*
 * Measures and paints a small piece of GUI content: a text, an image next to it, a mark-up
 * document, or whatever a custom painter or callback draws. Paint and the size queries choose by
 * the flags in one order (custom, then mark-up, then text and image), and that order has to stay
 * the same everywhere for sizes to match what is drawn. Fonts, metrics, icons and style colours
 * are asked from the drawer on every call, so nothing measured is kept between calls.
 * YSharedCaption holds a caption in a reference-counted block and copies it before a change when
 * other handles share it. Bitmaps a caption owns have a count of their own, so such copies share
 * them.
 */
#include "graphics/markup/YCaption.h"

#include <algorithm>
#include <memory>

#include "core/strings/YHashedString.h"
#include "core/text/YFormatter.h"
#include "core/text/YKeywordTable.h"
#include "graphics/image/YAlphaMask.h"
#include "graphics/image/YBitmap.h"
#include "graphics/markup/YMarkupDocument.h"
#include "graphics/markup/YRichText.h"
#include "graphics/text/YFont.h"
#include "graphics/text/YTextLayout.h"
#include "io/xml/YXmlNode.h"

namespace {

// Style metrics a caption asks for.
constexpr int32_t kMetricXSpace = 0;
constexpr int32_t kMetricYSpace = 1;
constexpr int32_t kMetricXBorder = 2;
constexpr int32_t kMetricYBorder = 3;
// Bitmaps are drawn with their own colours; of this style colour DrawImage uses the alpha alone.
constexpr int32_t kShapeColor = 1;
// Caption texts come from GUI descriptions and user-installable styles;
// a label of more than this is not a label.
constexpr int32_t kMaxCaptionTextLength = 65536;
// The box a text is measured in when nothing but line feeds may break it.
constexpr int32_t kUnbounded = 2147483645;

// The position in the list is the icon number that SetIcon stores and the drawer resolves: "left"
// is 0 and "ok" is 45. Inserting or moving a name shifts the numbers of those behind it.
const char* const kIconNames[] = {"left",       "right",          "up",           "down",          "leftthin",
                                  "rightthin",  "upthin",         "downthin",     "righttriangle", "lefttriangle",
                                  "uptriangle", "downtriangle",   "add",          "delete",        "duplicate",
                                  "report",     "list",           "eye",          "rotate-left",   "rotate-right",
                                  "reorder",    "sort",           "sortdown",     "minus",         "mul",
                                  "div",        "close",          "maximize",     "unmaximize",    "minimize",
                                  "help",       "collapse",       "collapseh",    "fullscreen",    "showpopup",
                                  "load",       "save",           "saveas",       "download",      "upload",
                                  "export",     "import",         "directory",    "directoryup",   "drive",
                                  "ok",         "cancel",         "enable",       "pencil",        "selector",
                                  "eraser",     "hand",           "aim",          "arrow",         "undo",
                                  "redo",       "snaphorizontal", "snapvertical", "grid",          "fadeout",
                                  "fadein",     "lock",           "unlock",       "clipboardcopy", "clipboardpaste",
                                  "play",       "mute",           "pause",        "record",        "start",
                                  "stop",       "repeat",         "rewindleft",   "rewindright",   "nextsong",
                                  "prevsong",   "input",          "sidechain",    "output",        "invertphase",
                                  "panic",      "sound",          "zoomin",       "zoomout",       "zoomdefault",
                                  "parallel",   "serial",         "swap",         "feedback",      "bullet1",
                                  "bullet2",    "bullet3",        "checkboxoff",  "checkboxon",    "checkboxgrayed",
                                  "www",        "mail",           "message",      "phone",         "video",
                                  "audio",      "midi",           "facebook",     "twitter",       "youtube",
                                  "thumbup",    "thumbdown",      "starfull",     "starempty",     "heartfull",
                                  "heartempty", "presets",        "randomize",    "process",       "settings",
                                  "menu",       "reset",          "meters",       "metervu",       "analyse",
                                  "normalize",  "search",         "dragndrop",    "keyboard",      "tap",
                                  "eq",         "graph",          "clock",        "layout",        "morphing",
                                  "network",    "link",           "bypass",       "user",          "signal",
                                  "pin",        "bell",           "stepsequencer"};
// Positions are the numbers handed to GetStdBitmap, so "notice" gives 2.
const char* const kBitmapNames[] = {"yes", "no", "notice", "question", "exclamation"};
// Positions become fontIndex, which goes to GetStdFont; "bold" gives 1.
const char* const kFontNames[] = {"normal", "bold", "italic", "small", "large1", "large2", "large3", "large4"};
// "yyy" and "xxx" hold the values 3 and 7, which no real alignment has.
const char* const kAlignmentNames[] = {"center,center", "left,center", "right,center", "yyy",
                                       "center,top",    "left,top",    "right,top",    "xxx",
                                       "center,bottom", "left,bottom", "right,bottom"};
// Catches a name added or lost, but not two names swapped, which would exchange icons silently.
static_assert(sizeof(kIconNames) / sizeof(kIconNames[0]) == 138);

// An unknown name falls back to entry 0 of its table: the icon "left", the bitmap "yes", the font
// "normal" or the centred alignment. Callers therefore never see the table's negative result.
int32_t FindName(const YKeywordTable& table, const YString& name) {
    const int32_t found = table.Find(name);
    return found >= 0 ? found : 0;
}

// Leading optional sign and decimal digits; 0 when there are none.
int32_t ParseSigned(const YString& text) {
    // Skips spaces and also control characters such as tabs, which all lie at or below code 32.
    int32_t i = 0;
    while (i < text.Length() && text.CharAt(i) <= 32) ++i;
    bool negative = false;
    // The sign is consumed by the increment inside the assignment, so a plus is stepped over too
    // and leaves negative false.
    if (i < text.Length() && (text.CharAt(i) == u'-' || text.CharAt(i) == u'+')) negative = text.CharAt(i++) == u'-';
    int64_t v = 0;
    // The bound on v stops before the number can outgrow int32: "1234567890" ends after nine
    // digits as 123456789, and the largest possible result is 999999999.
    for (; i < text.Length() && text.CharAt(i) >= u'0' && text.CharAt(i) <= u'9' && v < 100000000; ++i)
        v = v * 10 + (text.CharAt(i) - u'0');
    // Whatever follows the digits is ignored, so "-12px" gives -12.
    return static_cast<int32_t>(negative ? -v : v);
}

using lh::markup::WithAlpha;

// Tells which class stands behind the untyped image pointer: YAlphaMask for these two kinds,
// YBitmap for the rest. An image callback therefore has to return a YBitmap. A new mask kind must
// be added here, or its pointer is cast to the wrong class.
bool IsMaskKind(int32_t kind) { return kind == YCaption::kAlphaMask || kind == YCaption::kStdIcon; }

using lh::markup::DisplayedImageSize;

}  // namespace

// ---- Owned image, shared by a caption and its copies ----

struct YCaption::OwnedImage {
    // Starts at 1 for the caption that creates it; each copied caption adds one.
    std::atomic<int32_t> references{1};
    YBitmap* bitmap;
    explicit OwnedImage(YBitmap* b) : bitmap(b) {}
    // Runs when the last caption lets go, which is the moment the bitmap itself is freed.
    ~OwnedImage() { delete bitmap; }
};

// What a measure or paint works with: the shown text, the image and its
// displayed size, the spacing and the borders.
struct YCaption::Content {
    // Stays false for an empty text even when the text flag is set.
    bool hasText = false;
    // Follows the image flag alone, so it can be true while image is null.
    bool hasImage = false;
    YString text;
    // Borrowed for the length of one call; imageKind tells its class, see IsMaskKind.
    void* image = nullptr;
    // Both sizes stay 0 when no image could be resolved.
    int32_t iw = 0;
    int32_t ih = 0;
    int32_t spacing = 0;
    int32_t bx = 0;
    int32_t by = 0;
    YFont* font = nullptr;
};

// Copies what the caption owns in three ways: an owned painter is cloned, the document is copied,
// and an owned bitmap is shared by counting. A painter or image that is merely borrowed is copied
// as a pointer, so it must outlive both captions.
YCaption::YCaption(const YCaption& other)
    : flags(other.flags),
      text(other.text),
      textFlags(other.textFlags),
      textAlpha(other.textAlpha),
      textColorIndex(other.textColorIndex),
      textColor(other.textColor),
      fontIndex(other.fontIndex),
      imageAlignment(other.imageAlignment),
      imageAlpha(other.imageAlpha),
      imageColorIndex(other.imageColorIndex),
      imageKind(other.imageKind),
      image(other.image),
      imageNumber(other.imageNumber),
      imagePosition(other.imagePosition),
      textImageSpacing(other.textImageSpacing),
      borderX(other.borderX),
      borderY(other.borderY),
      contentAlignment(other.contentAlignment),
      textCallback_(other.textCallback_),
      imageCallback_(other.imageCallback_),
      paintCallback_(other.paintCallback_) {
    painter_ = (other.flags & kOwnsPainter) && other.painter_ != nullptr ? other.painter_->Clone() : other.painter_;
    if (other.document_ != nullptr) {
        try {
            document_ = other.document_->Copy();
        } catch (...) {
            // A constructor that throws gets no destructor call, so the cloned painter has to be
            // freed here. The copied flags tell whether it is a clone or a borrowed one.
            DeletePainter();
            throw;
        }
    }
    // Taken last, when nothing can throw any more, so the handler above has no reference to give
    // back.
    owned_ = other.owned_;
    if (owned_ != nullptr) owned_->references.fetch_add(1, std::memory_order_relaxed);
}

YCaption::~YCaption() {
    DeletePainter();
    delete document_;
    ReleaseOwnedImage();
}

// A borrowed painter is only forgotten. Clearing the flag matters as much as the delete: left set,
// it would make a painter borrowed later look owned and get it deleted.
void YCaption::DeletePainter() noexcept {
    if (flags & kOwnsPainter) delete painter_;
    painter_ = nullptr;
    flags &= static_cast<uint16_t>(~kOwnsPainter);
}

// The image pointer is not touched, and it may still name the bitmap just freed. Reset clears it
// afterwards and SetOwnedBitmap replaces it.
void YCaption::ReleaseOwnedImage() noexcept {
    if (owned_ != nullptr && owned_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete owned_;
    owned_ = nullptr;
}

void YCaption::Reset() {
    // Has to run before the flags are zeroed, since kOwnsPainter in them decides whether the
    // painter is deleted.
    DeletePainter();
    delete document_;
    document_ = nullptr;
    ReleaseOwnedImage();
    // Text colour, border values and content alignment outlive a reset. The border flags do not,
    // so the style's borders apply again until the flags are set anew.
    const YColor keptColor = textColor;
    const int16_t keptX = borderX, keptY = borderY;
    const uint8_t keptAlignment = contentAlignment;
    flags = 0;
    text = YString();
    textFlags = 0x08;
    textAlpha = 255;
    // Index 0 is a real style colour. The kept textColor shows only once the index is -1.
    textColorIndex = 0;
    fontIndex = -1;
    imageAlignment = 0;
    imageAlpha = 255;
    imageColorIndex = 1;
    imageKind = kBitmap;
    image = nullptr;
    imageNumber = 0;
    imagePosition = kImageLeft;
    textImageSpacing = 0;
    textCallback_ = nullptr;
    imageCallback_ = nullptr;
    paintCallback_ = nullptr;
    textColor = keptColor;
    borderX = keptX;
    borderY = keptY;
    contentAlignment = keptAlignment;
}

// The callback is dropped because ShownText prefers it, and the new text would never appear.
void YCaption::SetText(const YString& value) {
    text = value;
    flags |= kShowText;
    textCallback_ = nullptr;
}

// The bitmap stays the caller's and must live as long as captions show it. An image set here joins
// a text already present, since flags are only added.
void YCaption::SetBitmap(YBitmap* bitmap) {
    image = bitmap;
    imageKind = kBitmap;
    flags |= kShowImage;
}

void YCaption::SetOwnedBitmap(YBitmap* bitmap) {
    // Allocated before the old image is released, so a failed allocation leaves the caption
    // showing what it had.
    OwnedImage* owned = new OwnedImage(bitmap);
    ReleaseOwnedImage();
    owned_ = owned;
    SetBitmap(bitmap);
}

// The mask is borrowed. It is painted in the style colour of the given index, or in textColor when
// the index is -1.
void YCaption::SetAlphaMask(YAlphaMask* mask, int32_t colorIndex) {
    image = mask;
    imageColorIndex = colorIndex;
    imageKind = kAlphaMask;
    flags |= kShowImage;
}

// Only the number is kept; the drawer turns it into a mask at each use, so the icon follows the
// drawer's style.
void YCaption::SetIcon(int32_t number) {
    imageNumber = number;
    imageKind = kStdIcon;
    flags |= kShowImage;
}

// Resolved through the drawer like an icon, but the result is handled as a YBitmap and keeps its
// own colours.
void YCaption::SetStdBitmap(int32_t number) {
    imageNumber = number;
    imageKind = kStdBitmap;
    flags |= kShowImage;
}

// The callback is asked again at each measure and each draw, so it should give the same image for
// both; otherwise the space reserved will not fit what is painted.
void YCaption::SetImageCallback(ImageCallback callback) {
    imageCallback_ = callback;
    imageKind = kImageCallback;
    flags |= kShowImage;
}

void YCaption::SetMarkup(YMarkupDocument* document) {
    // Takes ownership at once, so the document is freed if anything throws before document_ holds
    // it.
    std::unique_ptr<YMarkupDocument> owned(document);
    // Mark-up replaces everything else: text, image, painter and callbacks go, and kMarkup is then
    // the only flag set.
    Reset();
    flags |= kMarkup;
    document_ = owned.release();
}

void YCaption::SetMarkupText(const YString& markup) {
    // Built before anything changes, so that refused mark-up loses nothing.
    auto document = std::make_unique<YMarkupDocument>();
    // The flag is read at this moment, so textFlags has to be set before this call for the
    // document to get it.
    document->singleLine = (textFlags & kTextSingleLine) != 0;
    document->SetText(markup);
    // SetMarkup resets the caption, which would put textFlags back to the default.
    const uint8_t keptFlags = textFlags;
    SetMarkup(document.release());
    textFlags = keptFlags;
}

// The flags mark the borders as set, so an explicit 0 differs from no border given. Values are
// stored in 16 bits and must lie within -32768..32767.
void YCaption::SetBorders(int32_t x, int32_t y) {
    borderX = static_cast<int16_t>(x);
    borderY = static_cast<int16_t>(y);
    flags |= kBorderX | kBorderY;
}

// With owned true the caption deletes the painter and clones it for copies; otherwise the caller
// keeps it alive. The kCustom flag is not raised here, and without it neither Paint nor the
// measures look at the painter.
void YCaption::SetPainter(YCaptionPainter* painter, bool owned) {
    DeletePainter();
    painter_ = painter;
    if (owned) flags |= kOwnsPainter;
}

// The flag decides, not the value: a border of 0 set by the caller wins over the style's metric.
int32_t YCaption::GetBorderX(YDrawer& drawer) const {
    return (flags & kBorderX) ? borderX : drawer.GetStdMetric(kMetricXBorder);
}

int32_t YCaption::GetBorderY(YDrawer& drawer) const {
    return (flags & kBorderY) ? borderY : drawer.GetStdMetric(kMetricYBorder);
}

void YCaption::PrepareText(YString& value) {
    const YString pattern = " # "_ys;
    // The search resumes behind the inserted space, so each round moves forward. "Save # Load"
    // becomes "Save Load", while "a # # b" becomes "a # b", because the second mark's leading
    // space is the one just inserted.
    for (int32_t at = value.FindNoCase(pattern, 0); at >= 0; at = value.FindNoCase(pattern, at + 1)) {
        value.Replace(at, 3, " "_ys);
    }
}

YString YCaption::ShownText(const YSharedCaption& shared) const {
    // Works on its own string, so the stored text keeps its marks. A text callback can run three
    // times in one Paint (height, width, then drawing) and should answer alike each time.
    YString shown;
    if (textCallback_ != nullptr)
        textCallback_(shown, shared);
    else
        shown = text;
    PrepareText(shown);
    return shown;
}

void* YCaption::ResolveImage(const YSharedCaption& shared, YDrawer& drawer) const {
    // A null result is normal, for instance from an unset callback; DrawImage then draws nothing
    // and Measure counts a size of 0.
    switch (imageKind) {
        case kBitmap:
        case kAlphaMask: return image;
        case kStdIcon: return drawer.GetStdIcon(imageNumber);
        case kStdBitmap: return drawer.GetStdBitmap(imageNumber);
        case kImageCallback: return imageCallback_ != nullptr ? imageCallback_(shared) : nullptr;
        default: return nullptr;
    }
}

YCaption::Content YCaption::Measure(const YSharedCaption& shared, YDrawer& drawer) {
    Content c;
    c.bx = GetBorderX(drawer);
    c.by = GetBorderY(drawer);
    c.font = drawer.GetStdFont(fontIndex);
    if (flags & kShowText) {
        c.text = ShownText(shared);
        // An empty text takes neither room nor spacing in most measures; GetSize is the exception
        // and goes by the flag.
        c.hasText = !c.text.IsEmpty();
    }
    if (flags & kShowImage) {
        c.hasImage = true;
        c.image = ResolveImage(shared, drawer);
        if (c.image != nullptr) {
            // A void pointer must go back to its exact class before it is turned into the base
            // class. A direct cast to YImageBase would skip any pointer adjustment between the
            // two.
            const YImageBase* base = IsMaskKind(imageKind) ? static_cast<YImageBase*>(static_cast<YAlphaMask*>(c.image))
                                                           : static_cast<YImageBase*>(static_cast<YBitmap*>(c.image));
            const YSize size = DisplayedImageSize(*base, drawer);
            c.iw = size.width;
            c.ih = size.height;
        }
    }
    // Relies on the order of the position constants: kImageBelow and kImageAbove must come after
    // left and right, or the wrong axis' metric is taken.
    const int32_t metric = drawer.GetStdMetric(imagePosition >= kImageBelow ? kMetricYSpace : kMetricXSpace);
    // The style's spacing is a lower limit: with a metric of 4, a caption's 10 gives 10 but its 2
    // still gives 4.
    c.spacing = std::max(metric, textImageSpacing);
    return c;
}

// ---- Painting ----

void YCaption::Paint(const YSharedCaption& shared, YDrawer& drawer, const YRect& rect, const uint8_t* alignment,
                     uint8_t alpha) {
    const int32_t bx = GetBorderX(drawer), by = GetBorderY(drawer);
    YColor color = textColor;
    if (textColorIndex != -1) drawer.GetStdColor(color, textColorIndex);
    // Multiplies three alphas in 8 bits. Adding 1 to one factor each time keeps full opacity
    // exact: three times 255 gives 255, where a plain shift would lose a unit. A colour alpha of
    // 255, textAlpha 128 and alpha 255 give 128, and a zero in any of them gives 0.
    const uint32_t ta = (((((AlphaOf(color) + 1) * textAlpha) >> 8) + 1) * alpha) >> 8;
    color = WithAlpha(color, ta);
    YFont* font = drawer.GetStdFont(fontIndex);
    // A caller's alignment replaces the caption's own for this call alone.
    const uint8_t m = alignment != nullptr ? *alignment : contentAlignment;
    YRect box = rect;
    if (m != kFillRect) {
        const int32_t w = rect.Width();
        // Height comes first, for the full width, then the width needed at that height, so wrapped
        // text is aligned by the room it really takes. Both include the borders.
        const int32_t h = GetHeight(shared, drawer, w, nullptr);
        const int32_t cw = GetWidth(shared, drawer, h);
        // Without a usable size the content gets the whole rectangle. This is how a paint callback
        // is served, since both measures give 0 for it.
        if (h > 0 && cw > 0) {
            // Content larger than the rectangle is held to it, so alignment never moves an edge
            // outside.
            const int32_t hh = std::min(h, rect.Height()), ww = std::min(cw, w);
            // Bit 1 means left and bit 2 right; neither means centred. Left-aligned content keeps
            // the full width of the rectangle, as only its start matters.
            if (!(m & 0x01)) {
                if (m & 0x02) {
                    // Edges are inclusive, hence the added 1: with right at 99 and a width of 30
                    // the box starts at 70 and covers 70..99.
                    box.left = rect.right + 1 - ww;
                } else {
                    // In a rectangle 0..99 a width of 30 gives 35..64.
                    box.left = rect.left + (rect.right + 1 - rect.left - ww) / 2;
                    box.right = box.left + ww - 1;
                }
            }
            // The same for rows, with bit 4 for top and bit 8 for bottom.
            if (!(m & 0x04)) {
                if (m & 0x08) {
                    box.top = rect.bottom - hh + 1;
                } else {
                    // An odd remainder goes below: a height of 25 in 0..99 gives 37..61, with 37
                    // rows above and 38 beneath.
                    box.top = rect.top + (rect.bottom - rect.top + 1 - hh) / 2;
                    box.bottom = box.top + hh - 1;
                }
            }
        }
    }
    // The measured size held the borders on both sides, so taking them off here leaves the content
    // the room it was measured for.
    box = {box.left + bx, box.top + by, box.right - bx, box.bottom - by};
    // Clips to the caller's rectangle rather than to the box, and lasts until the method returns,
    // so it covers each of the branches below.
    YDrawerClipGuard clip(drawer, rect, true);
    if (clip.IsEmpty()) return;
    if (flags & kCustom) {
        // The callback takes precedence over the painter here and in the measures. Both get the
        // text's combined alpha, not the image's.
        if (paintCallback_ != nullptr)
            paintCallback_(shared, drawer, box, static_cast<uint8_t>(ta));
        else if (painter_ != nullptr)
            painter_->Paint(shared, drawer, box, static_cast<uint8_t>(ta));
        return;
    }
    if (flags & kMarkup) {
        // A style colour lets the document use the style's text colour.
        if (document_ != nullptr)
            document_->PaintInRect(drawer, box, false, fontIndex, textColorIndex == -1 ? color : 0);
        return;
    }
    const uint8_t ia = static_cast<uint8_t>(((alpha + 1) * imageAlpha) >> 8);
    const bool showText = (flags & kShowText) != 0, showImage = (flags & kShowImage) != 0;
    if (showText && showImage) {
        // Measured again because the split below needs the image's size and the spacing, which
        // GetHeight and GetWidth do not hand out.
        const Content c = Measure(shared, drawer);
        const int32_t l = box.left, t = box.top, r = box.right, b = box.bottom, s = c.spacing;
        YRect textBox, imageBox;
        // The image takes its size at one edge and the text the rest, less the spacing. For a box
        // 0..99, an image 16 wide and spacing 4, an image on the right covers 84..99 and the text
        // ends at 79; on the left, the image covers 0..15 and the text starts at 20. Both leave
        // exactly 4 columns free.
        switch (imagePosition) {
            case kImageRight: textBox = {l, t, r - c.iw - s, b}, imageBox = {r - c.iw + 1, t, r, b}; break;
            case kImageLeft: textBox = {l + c.iw + s, t, r, b}, imageBox = {l, t, l + c.iw - 1, b}; break;
            case kImageBelow: textBox = {l, t, r, b - c.ih - s}, imageBox = {l, b - c.ih + 1, r, b}; break;
            case kImageAbove: textBox = {l, t + c.ih + s, r, b}, imageBox = {l, t, r, t + c.ih - 1}; break;
            default: return;
        }
        YDrawer::AlignedTextOut(drawer, font, textBox, c.text, textFlags, color, YBlendMode::AlphaBlend);
        DrawImage(drawer, imageBox, c.image, imageAlignment, ia, YBlendMode::AlphaBlend);
    } else if (showText) {
        YDrawer::AlignedTextOut(drawer, font, box, ShownText(shared), textFlags, color, YBlendMode::AlphaBlend);
    } else if (showImage) {
        DrawImage(drawer, box, ResolveImage(shared, drawer), imageAlignment, ia, YBlendMode::AlphaBlend);
    }
}

void YCaption::DrawImage(YDrawer& drawer, const YRect& box, void* shown, uint8_t alignment, uint8_t alpha,
                         YBlendMode mode) const {
    // An icon or callback image that could not be resolved is simply left out; the text is drawn
    // all the same.
    if (shown == nullptr) return;
    if (IsMaskKind(imageKind)) {
        auto& mask = *static_cast<YAlphaMask*>(shown);
        const YSize size = DisplayedImageSize(mask, drawer);
        YColor color = textColor;
        if (imageColorIndex != -1) drawer.GetStdColor(color, imageColorIndex);
        // The colour's own alpha scales the image alpha, so a translucent style colour gives a
        // translucent icon.
        color = WithAlpha(color, (alpha * (AlphaOf(color) + 1)) >> 8);
        drawer.DrawAlphaMaskFitted(box, mask, {0, 0, mask.GetWidth() - 1, mask.GetHeight() - 1}, alignment, color, mode,
                                   size);
        return;
    }
    auto& bitmap = *static_cast<YBitmap*>(shown);
    const YSize size = DisplayedImageSize(bitmap, drawer);
    YColor shape = 0;
    drawer.GetStdColor(shape, kShapeColor);
    // At full image alpha, a style alpha of 127 gives 255 * 128 >> 8 = 127.
    const auto a = static_cast<uint8_t>((alpha * (AlphaOf(shape) + 1)) >> 8);
    drawer.DrawBitmapFitted(box, bitmap, {0, 0, bitmap.GetWidth() - 1, bitmap.GetHeight() - 1}, alignment, a, mode,
                            size);
}

// ---- Measures ----

int32_t YCaption::GetHeight(const YSharedCaption& shared, YDrawer& drawer, int32_t width, int32_t* usedWidth) {
    const Content c = Measure(shared, drawer);
    // The width given is the outer one; content is laid out between the borders, which are added
    // back at the end.
    const int32_t aw = width - 2 * c.bx;
    int32_t height = 0, used = 0;
    if (flags & kCustom) {
        // A paint callback cannot be asked for a size. The 0 carries no borders, so Paint can tell
        // it from a real height.
        if (paintCallback_ != nullptr) return 0;
        if (painter_ != nullptr) height = painter_->GetHeight(shared, drawer, aw, &used);
    } else if (flags & kMarkup) {
        if (document_ != nullptr) {
            YRichTextContext context = document_->MakeContext(drawer, fontIndex);
            height = document_->Measure(context, aw, used);
        }
    } else {
        YPlainTextSource source(c.text, c.font);
        int32_t widest = 0;
        const bool beside = imagePosition == kImageRight || imagePosition == kImageLeft;
        // Beside an image the text wraps in what remains: 200 wide less an image of 16 and spacing
        // 4 leaves 180, and the taller of the two sets the height. Stacked, the text has the full
        // width and the heights add up: 30 + 4 + 16 = 50.
        if (c.hasText && c.hasImage) {
            const int32_t t =
                YTextLayout::MeasureHeight(source, beside ? aw - c.iw - c.spacing : aw, &widest, textFlags);
            height = beside ? std::max(t, c.ih) : t + c.spacing + c.ih;
            used = beside ? c.iw + c.spacing + widest : std::max(c.iw, widest);
        } else if (c.hasImage) {
            height = c.ih;
            used = c.iw;
        } else if (c.hasText) {
            height = YTextLayout::MeasureHeight(source, aw, &used, textFlags);
        }
    }
    if (usedWidth != nullptr) *usedWidth = used + 2 * c.bx;
    return height + 2 * c.by;
}

int32_t YCaption::GetWidth(const YSharedCaption& shared, YDrawer& drawer, int32_t height) {
    const Content c = Measure(shared, drawer);
    // The reverse of GetHeight: from an outer height to the width needed, again with the borders
    // taken off first and added last.
    const int32_t ah = height - 2 * c.by;
    int32_t width = 0;
    if (flags & kCustom) {
        if (paintCallback_ != nullptr) return 0;
        if (painter_ != nullptr) width = painter_->GetWidth(shared, drawer, ah);
    } else if (flags & kMarkup) {
        if (document_ != nullptr) width = document_->GetWidthForHeight(drawer, ah, fontIndex);
    } else {
        YPlainTextSource source(c.text, c.font);
        const bool beside = imagePosition == kImageRight || imagePosition == kImageLeft;
        if (c.hasText && c.hasImage) {
            // Beside an image the text may use the full height; stacked, it has only what image
            // and spacing leave, and the wider of the two decides.
            width = beside ? c.iw + c.spacing + source.GetWidthForHeight(ah, textFlags)
                           : std::max(c.iw, source.GetWidthForHeight(ah - c.ih - c.spacing, textFlags));
        } else if (c.hasImage) {
            width = c.iw;
        } else if (c.hasText) {
            width = source.GetWidthForHeight(ah, textFlags);
        }
    }
    return width + 2 * c.bx;
}

void YCaption::GetSize(const YSharedCaption& shared, YDrawer& drawer, int32_t& width, int32_t& height) {
    // Gives the natural size, with no width or height imposed. Unlike GetHeight, the text is
    // measured as it stands, without wrapping to a width.
    Content c = Measure(shared, drawer);
    width = height = 0;
    if (flags & kCustom) {
        if (paintCallback_ != nullptr) return;
        if (painter_ != nullptr) painter_->GetSize(shared, drawer, width, height);
    } else if (flags & kMarkup) {
        if (document_ != nullptr) {
            YRichTextContext context = document_->MakeContext(drawer, fontIndex);
            // The document's least height comes first, and the width is then the one it needs at
            // that height.
            height = document_->GetMinHeight(context);
            width = document_->GetWidthForHeight(drawer, height, fontIndex);
        }
    } else {
        // Here an empty text still counts as one line of the font.
        const bool hasText = (flags & kShowText) != 0;
        YSize t;
        if (hasText && c.font != nullptr && c.font->GetFace() != nullptr) {
            t = c.text.IsEmpty() ? YSize{0, c.font->GetFace()->GetLineHeight()} : c.font->MeasureText(c.text);
        }
        const bool beside = imagePosition == kImageRight || imagePosition == kImageLeft;
        if (hasText && c.hasImage) {
            width = beside ? c.iw + t.width + c.spacing : std::max(c.iw, t.width);
            height = beside ? std::max(c.ih, t.height) : c.ih + t.height + c.spacing;
        } else if (c.hasImage) {
            width = c.iw;
            height = c.ih;
        } else if (hasText) {
            width = t.width;
            height = t.height;
        }
    }
    // An empty text keeps width 0 but still has a line's height: with a line of 15 and a vertical
    // border of 2 the size is 0 by 19.
    if (width > 0) width += 2 * c.bx;
    height += 2 * c.by;
}

int32_t YCaption::GetMinimumWidth(const YSharedCaption& shared, YDrawer& drawer) {
    const Content c = Measure(shared, drawer);
    int32_t width = 0;
    if (flags & kCustom) {
        if (paintCallback_ != nullptr) return 0;
        if (painter_ != nullptr) width = painter_->GetMinimumWidth(shared, drawer);
    } else if (flags & kMarkup) {
        if (document_ != nullptr) {
            YRichTextContext context = document_->MakeContext(drawer, fontIndex);
            width = document_->GetMinWidth(context);
        }
    } else {
        YPlainTextSource source(c.text, c.font);
        // Asked of the text source, which knows textFlags and so where the text may break.
        const int32_t m = c.hasText ? source.GetMinimumWidth(textFlags) : 0;
        const bool beside = imagePosition == kImageRight || imagePosition == kImageLeft;
        if (c.hasImage)
            width = beside ? c.iw + m + c.spacing : std::max(c.iw, m);
        else
            width = m;
    }
    return width + 2 * c.bx;
}

int32_t YCaption::GetMinimumHeight(const YSharedCaption& shared, YDrawer& drawer) {
    const Content c = Measure(shared, drawer);
    int32_t height = 0;
    if (flags & kCustom) {
        if (paintCallback_ != nullptr) return 0;
        if (painter_ != nullptr) height = painter_->GetMinimumHeight(shared, drawer);
    } else if (flags & kMarkup) {
        if (document_ != nullptr) {
            YRichTextContext context = document_->MakeContext(drawer, fontIndex);
            height = document_->GetMinHeight(context);
        }
    } else {
        int32_t t = 0;
        if (c.hasText) {
            YPlainTextSource source(c.text, c.font);
            YTextLayout layout;
            // A box this large leaves line feeds as the only breaks, which gives the fewest lines
            // the text can have.
            layout.Begin({0, 0, kUnbounded, kUnbounded}, source, 0);
            t = layout.GetTotalHeight();
        }
        const bool beside = imagePosition == kImageRight || imagePosition == kImageLeft;
        if (c.hasImage)
            height = beside ? std::max(c.ih, t) : c.ih + t + (c.hasText ? c.spacing : 0);
        else
            height = t;
    }
    return height + 2 * c.by;
}

// Tells whether height depends on width. A paint callback never wraps, a painter or document
// answers for itself, and an image without text cannot wrap.
bool YCaption::CanWrap(const YSharedCaption& shared) {
    if (flags & kCustom) return paintCallback_ == nullptr && painter_ != nullptr && painter_->CanWrap(shared);
    if (flags & kMarkup) return document_ != nullptr && document_->CanWrap();
    return (flags & kShowText) && !(textFlags & kTextSingleLine);
}

// ---- Description ----

const YKeywordTable& GetStdIconNames() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the language makes this first construction thread-safe.
    static const YKeywordTable table(kIconNames);
    return table;
}

const YKeywordTable& GetStdBitmapNames() {
    static const YKeywordTable table(kBitmapNames);
    return table;
}

// Attributes that are absent leave their settings alone. Mark-up in "stml" rules out "text",
// "icon" and "bitmap", and "icon" wins over "bitmap".
void YCaption::LoadFromXml(YXmlNode& node) {
    const YKeywordTable& icons = GetStdIconNames();
    const YKeywordTable& bitmaps = GetStdBitmapNames();
    static const YKeywordTable fonts(kFontNames);
    static const YKeywordTable alignments(kAlignmentNames);
    YString value;
    // Puts the attribute into the shared value, which the next successful read overwrites; each
    // value has to be used or copied before then.
    auto read = [&](const YHashedString& key) {
        if (!node.HasAttribute(key)) return false;
        node.GetAttribute().ToString(value);
        return true;
    };
    // Checked before anything changes, so a refused description leaves the
    // caption as it was.
    auto checkLength = [&] {
        // Exactly 65536 characters still pass. For mark-up the tags count as well.
        if (value.Length() > kMaxCaptionTextLength) {
            throw YException(YString(), "Caption text is too long."_ys, YExceptionCode::InvalidData);
        }
    };
    if (read("stml"_yh)) {
        checkLength();
        SetMarkupText(value);
    } else {
        YString shown;
        const bool hasText = read("text"_yh);
        if (hasText) {
            checkLength();
            shown = value;
        }
        if (hasText) SetText(shown);
        if (read("icon"_yh)) {
            SetIcon(FindName(icons, value));
        } else if (read("bitmap"_yh)) {
            SetStdBitmap(FindName(bitmaps, value));
        }
    }
    // These settings must follow the mark-up: SetMarkupText resets the caption and would wipe the
    // font, the border flags and the spacing.
    if (read("font"_yh)) fontIndex = FindName(fonts, value);
    // The place in the table is also the bit pattern Paint tests: "right,bottom" is entry 10,
    // which is 2 for right plus 8 for bottom.
    if (read("alignment"_yh)) contentAlignment = static_cast<uint8_t>(FindName(alignments, value));
    if (read("borderx"_yh)) {
        borderX = static_cast<int16_t>(ParseSigned(value));
        flags |= kBorderX;
    }
    if (read("bordery"_yh)) {
        borderY = static_cast<int16_t>(ParseSigned(value));
        flags |= kBorderY;
    }
    // Takes effect only where it exceeds the style's spacing, see Measure.
    if (read("spacebetweentextandbitmap"_yh)) textImageSpacing = ParseSigned(value);
}

// ---- Shared captions ----

struct YSharedCaption::Block {
    // Starts at 1 for the handle that creates the block.
    std::atomic<int32_t> references{1};
    YCaption caption;
    Block() = default;
    explicit Block(const YCaption& source) : caption(source) {}
};

// Copying a handle copies no caption; both see the same one until either calls MakeUnique.
YSharedCaption::YSharedCaption(const YSharedCaption& other) : block_(other.block_) {
    if (block_ != nullptr) block_->references.fetch_add(1, std::memory_order_relaxed);
}

YSharedCaption& YSharedCaption::operator=(const YSharedCaption& other) {
    // The new block is counted before the old one is released. On self-assignment the count goes
    // 1, 2, 1; the other way round it would reach 0 and free the block still needed. The pointer
    // is saved because Release clears block_, which may be the very one being read.
    Block* taken = other.block_;
    if (taken != nullptr) taken->references.fetch_add(1, std::memory_order_relaxed);
    Release();
    block_ = taken;
    return *this;
}

void YSharedCaption::Release() noexcept {
    if (block_ == nullptr) return;
    // The acquire and release order makes the other holders' last writes visible before the block
    // is deleted.
    if (block_->references.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete block_;
    block_ = nullptr;
}

// Every change through a handle has to start here, or it would show in the other handles too. Call
// it anew for each change rather than keeping the reference: once the handle has been copied, an
// old reference writes into a caption that is shared again.
YCaption& YSharedCaption::MakeUnique() {
    if (block_ == nullptr) {
        block_ = new Block();
    } else if (block_->references.load(std::memory_order_acquire) > 1) {
        // The copy is made while this handle still holds its reference, so
        // no other holder's release can free the block under the copy.
        Block* own = new Block(block_->caption);
        // Comes after the copy is complete, so a copy that throws leaves the handle as it was.
        Release();
        block_ = own;
    }
    return block_->caption;
}

// Gives the shared caption without copying it, so a change made through this pointer shows in
// every handle of the block. Null for an empty handle.
YCaption* YSharedCaption::Get() const { return block_ != nullptr ? &block_->caption : nullptr; }

int32_t YSharedCaption::GetReferenceCount() const {
    // A momentary value: other threads may change it before the caller looks at it.
    return block_ != nullptr ? block_->references.load(std::memory_order_relaxed) : 0;
}

// Returns the text as stored or as the callback gives it, without PrepareText, so " # " marks that
// painting removes are still in it.
YString YSharedCaption::GetText() const {
    YString result;
    if (block_ == nullptr) return result;
    if (block_->caption.GetTextCallback() != nullptr)
        block_->caption.GetTextCallback()(result, *this);
    else
        result = block_->caption.text;
    return result;
}

void YSharedCaption::SetText(const YString& text) {
    // Detaches first, so the other handles keep their old text.
    YCaption& caption = MakeUnique();
    caption.text = text;
    caption.flags |= YCaption::kShowText;
}

void* YSharedCaption::GetImage(YDrawer& drawer) const {
    // The class behind the result depends on the caption's imageKind, as in ResolveImage.
    return block_ != nullptr ? block_->caption.ResolveImage(*this, drawer) : nullptr;
}

void YSharedCaption::Paint(YDrawer& drawer, const YRect& rect, const uint8_t* alignment, uint8_t alpha) const {
    // Painting needs no copy of its own. The handle is passed along so that callbacks and painters
    // know which caption they serve.
    if (block_ != nullptr) block_->caption.Paint(*this, drawer, rect, alignment, alpha);
}

YSharedCaption YSharedCaption::Create(const YString& text, uint8_t textFlags) {
    YSharedCaption handle;
    // The handle is new, so the second MakeUnique finds a count of 1 and returns the same caption
    // without a copy.
    handle.MakeUnique().SetText(text);
    handle.MakeUnique().textFlags = textFlags;
    return handle;
}

YSharedCaption YSharedCaption::CreateWithStyle(const YFormatter& formatter, uint8_t textFlags) {
    // The text is formatted once, here; later changes to the formatter do not reach the caption.
    return Create(formatter.Result(), textFlags);
}

YSharedCaption YSharedCaption::CreateFromText(const char* literal, uint8_t textFlags) {
    return Create(YString::Literal(literal), textFlags);
}

// Makes an icon without text. The number is a position in the icon name table, and the alignment
// places the icon inside its box, not the caption in its rectangle.
YSharedCaption YSharedCaption::CreateWithOption(int32_t iconNumber, uint8_t imageAlignment) {
    YSharedCaption handle;
    handle.MakeUnique().SetIcon(iconNumber);
    handle.MakeUnique().imageAlignment = imageAlignment;
    return handle;
}
