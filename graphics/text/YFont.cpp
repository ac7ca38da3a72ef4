/*
 * Turns font files into cached glyph bitmaps and measures text with them, using FreeType for
 * parsing and rendering. A font gets its face either from the shared list, through a description
 * and a system font search, or as a private one read from a stream. Both ways run the same
 * sequence: open the bytes, add synthetic styles, set the size. Glyphs are then rendered on first
 * request and kept, so style and size must be settled before the first glyph is asked for. Shared
 * faces are counted, and the last release deletes the face with its glyphs and file bytes.
 */
#include "graphics/text/YFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>

#include "core/strings/YStringCompare.h"
#include "core/text/Utf8.h"
#include "core/text/YFormatter.h"
#include "graphics/image/YAlphaMask.h"
#include "graphics/text/YFontSystem.h"
#include "io/streams/YFileStream.h"

namespace {

// FreeType's code for a file it does not recognise.
constexpr FT_Error kUnknownFileFormat = 2;
// Only the first face of a file is used.
constexpr FT_Long kFaceIndex = 0;
// Rendering during the load leaves a finished bitmap in the glyph slot, so LoadGlyph needs no
// separate render call.
constexpr FT_Int32 kGlyphLoadFlags = FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT;
// Sizes within this are the same face size.
constexpr double kSizeTolerance = 1e-4;
constexpr double kDescriptionTolerance = 1e-10;
// A refused height is lowered by this step (the single-precision 0.9).
constexpr double kHeightStep = static_cast<double>(0.9f);
// 16.16 transform entries of the synthetic styles: a quarter slant, a
// quarter wider.
constexpr FT_Fixed kUnit = 0x10000;
constexpr FT_Fixed kItalicSlant = 0x4000;
constexpr FT_Fixed kBoldWidth = 0x14000;

[[noreturn]] void ThrowInvalid(const char* message) {
    throw YException(YString(), YString::Literal(message), YExceptionCode::InvalidData);
}

bool SameName(const YString& a, const YString& b) { return a.CompareNoCase(0, b, 0, kCompareAll) == 0; }

// Style names that keep a file under its family's name: the plain,
// italic and bold styles, with the other names fonts use for the first two
// (DejaVu calls its regular style "Book", many fonts say "Oblique").
bool IsBasicStyleName(const YString& style) {
    for (const char* name : {"regular", "italic", "bold", "book", "normal", "roman", "oblique"}) {
        if (SameName(style, YString::Literal(name))) return true;
    }
    return false;
}

YString NarrowFaceText(const char* text) {
    // FreeType's names are 8-bit: each byte is the code 0 to 255.
    YString result;
    // The step through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, where a
    // signed char would give 0xFFE9.
    for (const char* p = text; *p != 0; ++p) result += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return result;
}

// The rendered bitmap as coverage bytes, row by row with FreeType's pitch
// (which may be wider than the width, or negative for bottom-up bitmaps);
// 1-bit strikes are expanded to 0 and 255.
void CopyGlyphBitmap(const FT_Bitmap& bitmap, YAlphaMask& mask) {
    const int32_t width = static_cast<int32_t>(bitmap.width);
    const int32_t rows = static_cast<int32_t>(bitmap.rows);
    uint8_t* out = mask.GetBytes();
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        // The target rows are packed at exactly width bytes, whatever the source pitch, so the
        // mask must already have the bitmap's size.
        uint8_t* target = out + static_cast<ptrdiff_t>(y) * width;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 with the mask 0x80 >> 2 =
            // 0x20.
            for (int32_t x = 0; x < width; ++x) target[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256) {
            std::memcpy(target, row, static_cast<size_t>(width));
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays > 1) {
            // Fewer grey levels are stretched to the full range: with 5 levels, value 3 becomes 3
            // * 255 / 4 = 191.
            for (int32_t x = 0; x < width; ++x) target[x] = static_cast<uint8_t>(row[x] * 255 / (bitmap.num_grays - 1));
        } else {
            // Any other pixel mode gives a fully transparent mask of the right size, so the glyph
            // still keeps its place in the text.
            std::memset(target, 0, static_cast<size_t>(width));
        }
    }
}

}  // namespace

bool YFontDescription::Matches(const YFontDescription& other) const {
    return bold == other.bold && italic == other.italic && allowStyleFallback == other.allowStyleFallback &&
           std::fabs(height - other.height) < kDescriptionTolerance &&
           std::fabs(width - other.width) < kDescriptionTolerance && SameName(family, other.family);
}

void YFontFileInfo::SetFromFace(FT_FaceRec_* face) {
    // The name is what Acquire compares when it looks for a shared face, so a file without a
    // family name is refused.
    if (face->family_name == nullptr || face->family_name[0] == 0) {
        throw YException(YString(), "Invalid font family name."_ys, YExceptionCode::General);
    }
    faceName = NarrowFaceText(face->family_name);
    if (face->style_name != nullptr && face->style_name[0] != 0) {
        const YString style = NarrowFaceText(face->style_name);
        // A style outside the basic ones makes a family of its own: "Sans" with "Condensed"
        // becomes "Sans Condensed", while "Sans" with "Book" stays "Sans".
        if (!IsBasicStyleName(style)) {
            faceName += u' ';
            faceName += style;
        }
    }
    italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
}

// ---- Glyph map ----

YGlyphMap::~YGlyphMap() {
    // Deletes the glyph objects but not their masks; the owning face must free those first, as its
    // destructor does.
    if (buckets_ == nullptr) return;
    ForEach([](YGlyph& g) { delete &g; });
    delete[] buckets_;
}

// Picks the bucket by the low bits of the code, then searches it by halves, which relies on Insert
// keeping each bucket in ascending order. An empty bucket starts with hi = -1 and gives null.
YGlyph* YGlyphMap::Find(uint16_t code) const {
    if (buckets_ == nullptr) return nullptr;
    const YArray<Entry, 4>& bucket = buckets_[code & (kBucketCount - 1)];
    int32_t lo = 0, hi = bucket.GetCount() - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) >> 1;
        const uint16_t c = bucket[mid].code;
        if (c == code) return bucket[mid].glyph;
        if (c < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Does not look for an existing entry, so the caller must have had null from Find for this code.
// Entries hold pointers, so glyphs handed out earlier stay where they are when a bucket shifts or
// grows.
YGlyph* YGlyphMap::Insert(uint16_t code) {
    if (buckets_ == nullptr) buckets_ = new YArray<Entry, 4>[kBucketCount];
    YArray<Entry, 4>& bucket = buckets_[code & (kBucketCount - 1)];
    int32_t at = 0;
    while (at < bucket.GetCount() && bucket[at].code < code) ++at;
    YGlyph* glyph = new YGlyph();
    try {
        bucket.InsertAt(at, Entry{code, glyph});
    } catch (...) {
        delete glyph;
        throw;
    }
    ++count_;
    return glyph;
}

// ---- Faces ----

YFontFace::~YFontFace() {
    // Table glyphs are members of the face and need just their masks freed; map glyphs lose their
    // masks here and are deleted later by the map's own destructor. The face is closed in this
    // body because FreeType may read bytes_ until then, and members are destroyed afterwards.
    for (YGlyph& g : table_) delete g.mask;
    map_.ForEach([](YGlyph& g) { delete g.mask; });
    CloseFace();
}

void YFontFace::CloseFace() noexcept {
    if (face_ == nullptr) return;
    lh::detail::FontLibraryGuard guard;
    FT_Done_Face(face_);
    face_ = nullptr;
    lh::detail::ForgetFace(this);
}

void YFontFace::OpenFile(const YString& filePath) {
    YFileStream file(filePath, kFileRead);
    // Tested before reading, so an oversized file is refused without filling memory; the copy
    // below is held to the same limit.
    if (file.GetSize() > lh::detail::kMaxFontFileSize) ThrowInvalid("Invalid file contents. Font file is too large.");
    bytes_.Clear();
    CopyStream(file, bytes_, lh::detail::kMaxFontFileSize);
    OpenFromMemory();
    path = filePath;
}

void YFontFace::OpenFromMemory() {
    // Opening and closing faces changes state inside the shared FreeType library, so this and
    // CloseFace hold the same guard.
    lh::detail::FontLibraryGuard guard;
    FT_Library library = static_cast<FT_Library>(lh::detail::RequireFontLibrary());
    FT_Face face = nullptr;
    // FreeType does not copy the buffer: bytes_ must stay unchanged and allocated for as long as
    // the face is open.
    const FT_Error error =
        FT_New_Memory_Face(library, bytes_.GetData(), static_cast<FT_Long>(bytes_.GetSize()), kFaceIndex, &face);
    if (error == kUnknownFileFormat) ThrowInvalid("Invalid file contents. Unknown font file format.");
    if (error != 0) ThrowInvalid("Invalid file contents. Invalid font file format.");
    // Until face_ is assigned nothing else owns the new face, so a refused name must close it
    // here.
    try {
        SetFromFace(face);
    } catch (...) {
        FT_Done_Face(face);
        throw;
    }
    face_ = face;
    lh::detail::RememberFace(this);
    ascent_ = descent_ = lineHeight_ = 0;
}

// Adds just the styles the file lacks and sets their flags, so that Acquire later finds the face
// under the styles that were asked for. A second call with the same wishes changes nothing.
void YFontFace::ApplySyntheticStyles(bool wantItalic, bool wantBold) {
    if (face_ == nullptr) return;
    FT_Matrix m{kUnit, 0, 0, kUnit};
    if (wantItalic && !italic) {
        italic = true;
        // x gains a quarter of y: a point 8 units above the baseline moves 2 to the right. With
        // bold as well, x is also multiplied by 0x14000 / 0x10000 = 1.25.
        m.xy = kItalicSlant;
        if (wantBold && !bold) {
            m.xx = kBoldWidth;
            bold = true;
        }
    } else if (wantBold && !bold) {
        bold = true;
        m.xx = kBoldWidth;
    } else {
        return;
    }
    FT_Set_Transform(face_, &m, nullptr);
}

// Non-negative sizes are passed as points in 26.6 fixed point, 12.5 becoming 800; negative ones
// are whole pixels, so height -16 with width 0 asks for 16 pixels.
void YFontFace::SetSize(double height, double width) {
    if (face_ == nullptr) ThrowInvalid("Invalid file contents. Invalid font file format.");
    double h = height;
    for (;;) {
        FT_Error error;
        if (width >= 0.0 && h >= 0.0) {
            error =
                FT_Set_Char_Size(face_, static_cast<FT_F26Dot6>(width * 64.0), static_cast<FT_F26Dot6>(h * 64.0), 0, 0);
        } else {
            error = FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(static_cast<int64_t>(-width)),
                                       static_cast<FT_UInt>(static_cast<int64_t>(-h)));
        }
        if (error == 0 && face_->size->metrics.height > 0) break;
        h *= kHeightStep;
        // A refused height of 12 is tried again at about 10.8, then 9.7, and so on while it stays
        // above 1. A negative height fails this test at its first refusal.
        if (!(h > 1.0)) throw YException(YString(), "Unable to accept required font size."_ys);
    }
    const FT_Size_Metrics& metrics = face_->size->metrics;
    ascent_ = static_cast<int32_t>(metrics.ascender / 64);
    // FreeType's descender is negative below the baseline, hence the sign change.
    descent_ = -static_cast<int32_t>(metrics.descender / 64);
    const int32_t metricsHeight = static_cast<int32_t>(metrics.height / 64);
    // Ascent 15 and descent 4 with a font height of 18 give 19, so the glyph extents of
    // neighbouring lines do not overlap by these metrics.
    lineHeight_ = metricsHeight > ascent_ + descent_ ? metricsHeight : ascent_ + descent_;
    height_ = h;
    width_ = width;
}

// The lock covers the cache as well as the load, since all loads of a face share its one glyph
// slot. The result is never null and stays valid as long as the face does.
const YGlyph* YFontFace::GetGlyph(uint16_t code) {
    YScopedLock hold(lock_);
    if (code < kTableSize) {
        YGlyph& glyph = table_[code];
        if (!glyph.loaded) LoadGlyph(glyph, code);
        return &glyph;
    }
    YGlyph* glyph = map_.Find(code);
    if (glyph == nullptr) {
        glyph = map_.Insert(code);
        LoadGlyph(*glyph, code);
    }
    return glyph;
}

void YFontFace::LoadGlyph(YGlyph& glyph, uint16_t code) {
    // Set before any work, so a character that is missing or fails to load is not tried again on
    // each request.
    glyph.loaded = true;
    if (face_ == nullptr) return;
    glyphLoads_.fetch_add(1, std::memory_order_relaxed);
    glyph.index = FT_Get_Char_Index(face_, code);
    if (glyph.index == 0 || FT_Load_Glyph(face_, glyph.index, kGlyphLoadFlags) != 0) return;
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    delete glyph.mask;
    // Cleared before the new mask is built, so that an exception below leaves no pointer to freed
    // memory.
    glyph.mask = nullptr;
    // A blank glyph such as a space has no bitmap: it keeps a null mask but still gets its advance
    // below.
    if (bitmap.width > 0 && bitmap.rows > 0 && bitmap.buffer != nullptr) {
        auto* mask = new YAlphaMask();
        try {
            mask->SetSize({static_cast<int32_t>(bitmap.width), static_cast<int32_t>(bitmap.rows)});
            CopyGlyphBitmap(bitmap, *mask);
        } catch (...) {
            delete mask;
            throw;
        }
        glyph.mask = mask;
    }
    // The horizontal advance stays in FreeType's 1/64 pixels, while the vertical one is cut to
    // whole pixels: 640 is stored as 640 here but would be 10 there.
    glyph.advance = static_cast<int32_t>(slot->advance.x);
    glyph.verticalAdvance = static_cast<int32_t>(slot->advance.y / 64);
    glyph.leftBearing = slot->bitmap_left;
    glyph.topBearing = slot->bitmap_top;
}

YFontFace* YFontFace::Acquire(const YFontFileInfo& file, double height, double width) {
    // Held from the search to the end of the creation, so two threads asking for the same font
    // cannot both create it. The library guard is taken inside this one, here as in Release; keep
    // that order.
    lh::detail::FaceListGuard list;
    for (YFontFace* face : list.Faces()) {
        if (face->shared_ && face->italic == file.italic && face->bold == file.bold &&
            std::fabs(face->height_ - height) < kSizeTolerance && std::fabs(face->width_ - width) < kSizeTolerance &&
            SameName(face->faceName, file.faceName)) {
            face->references_.fetch_add(1, std::memory_order_relaxed);
            return face;
        }
    }
    auto* face = new YFontFace();
    try {
        face->OpenFile(file.path);
        face->ApplySyntheticStyles(file.italic, file.bold);
        face->SetSize(height, width);
        face->references_.store(1, std::memory_order_relaxed);
        // Set last, when file, styles and size are all accepted, because the search above passes
        // over faces without it.
        face->shared_ = true;
    } catch (...) {
        delete face;
        throw;
    }
    return face;
}

void YFontFace::Release() {
    // With the list held, Acquire cannot hand out this face between the count reaching zero and
    // the deletion.
    lh::detail::FaceListGuard list;
    // A private face has no count (0); a face detached at StopFontSystem
    // keeps the count of the fonts that still hold it.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) <= 1) {
        shared_ = false;
        delete this;
    }
}

// ---- Fonts ----

YFont::~YFont() { Clear(); }

void YFont::Clear() noexcept {
    if (face_ == nullptr) return;
    GuardedCall("YFont::Clear", [&] {
        face_->Release();
        face_ = nullptr;
    });
}

void YFont::Set(const YFontDescription& description) {
    if (face_ != nullptr && description.Matches(description_)) return;
    YFontFileInfo file;
    FindSystemFont(description.family, description.bold, description.italic, description.allowStyleFallback, file);
    // The wanted styles go into the record, because Acquire both matches on them and synthesises
    // what the file lacks.
    file.italic = description.italic;
    file.bold = description.bold;
    // Acquired before the old face is released: if this throws, the font keeps its present face
    // and description.
    YFontFace* face = YFontFace::Acquire(file, description.height, description.width);
    Clear();
    face_ = face;
    description_ = description;
}

void YFont::LoadFromStream(YStream& stream, bool bold, bool italic, double height, double width) {
    Clear();
    face_ = new YFontFace();
    try {
        CopyStream(stream, face_->GetFileBytes(), lh::detail::kMaxFontFileSize);
        face_->OpenFromMemory();
        // The order of the two flags is italic, bold here, the reverse of this method's own
        // parameters; both are bool, so a swap would compile.
        face_->ApplySyntheticStyles(italic, bold);
        face_->SetSize(height, width);
    } catch (...) {
        face_->GetFileBytes().Clear();
        throw;
    }
}

// Counts each code unit, control characters and line feeds included, unlike the two methods below.
int32_t YFont::GetTextWidth(const YString& text) const {
    int32_t width = 0;
    for (int32_t i = 0; i < text.Length(); ++i) width += PixelAdvance(text.CharAt(i));
    return width;
}

// Returns how many leading characters fit on one line. With advances of 10 and a maxWidth of 25,
// "abc" gives 2 and a width of 20; the result is 0 when the first character is already too wide.
int32_t YFont::GetFittingLength(const YString& text, int32_t maxWidth, int32_t* outWidth) const {
    int32_t width = 0;
    int32_t i = 0;
    for (; i < text.Length(); ++i) {
        const char16_t c = text.CharAt(i);
        // The line feed ends the line and is not counted; other control characters except tab are
        // counted but add no width.
        if (c == 10) break;
        if (c < 32 && c != 9) continue;
        const int32_t next = width + PixelAdvance(c);
        if (next > maxWidth) break;
        width = next;
    }
    if (outWidth != nullptr) *outWidth = width;
    return i;
}

// Returns how many characters the line takes, including the space or line feed it breaks at. With
// advances of 10 and a maxWidth of 45, "ab cd" overflows at the d and goes back to the break: 3
// characters, width 20.
int32_t YFont::GetWrappedLineLength(const YString& text, int32_t maxWidth, int32_t* outWidth) const {
    int32_t width = 0;
    int32_t breakAt = 0;
    int32_t breakWidth = 0;
    bool reachedEnd = true;
    int32_t i = 0;
    for (; i < text.Length(); ++i) {
        const char16_t c = text.CharAt(i);
        if (c < 32 || c == 32) {
            breakAt = i + 1;
            // Taken before the space's own advance is added, so the reported width leaves out the
            // space at the break, and a space that itself overflows still ends the line after the
            // word.
            breakWidth = width;
            if (c == 10) {
                reachedEnd = false;
                break;
            }
            if (c != 9 && c != 32) continue;
        }
        const int32_t next = width + PixelAdvance(c);
        if (next > maxWidth) {
            reachedEnd = false;
            break;
        }
        width = next;
    }
    // Text that fits is taken whole, trailing spaces counted in its width. A word too long for the
    // line has no break to return to and is cut at i, which is 0 when even its first character is
    // too wide.
    if (reachedEnd || breakAt == 0) {
        if (outWidth != nullptr) *outWidth = width;
        return i;
    }
    if (outWidth != nullptr) *outWidth = breakWidth;
    return breakAt;
}
