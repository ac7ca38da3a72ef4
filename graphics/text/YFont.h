#pragma once
// Fonts over FreeType. A YFont is a family and style at one size; it points
// to a YFontFace, one opened FreeType face with its pixel metrics and the
// cache of every glyph it rendered. Faces chosen by family are shared and
// reference-counted between all fonts of the same face name, style and size;
// a face loaded from a stream belongs to its font alone.
//
// Threads: faces and their glyph caches may be used from several threads
// (each face guards its cache with its own lock; the shared face list has
// one process-wide lock). A YFont itself is changed and used by one thread
// at a time. StartFontSystem and StopFontSystem run on the module's thread.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "graphics/image/YGeometry.h"
#include "io/streams/YMemoryStream.h"

class YAlphaMask;
class YStream;
class YXmlNode;
struct FT_FaceRec_;

// What a font asks for. Non-negative sizes are typographic (72 dpi, so a
// height of 12 is an em of 12 pixels; a width of 0 means the height);
// a negative height or width asks for whole pixels.
struct YFontDescription {
    YString family;  // matched without regard to case or accents
    bool bold = false;
    bool italic = false;
    // When the family lacks the wanted style: take its first style and
    // synthesise the missing ones.
    bool allowStyleFallback = true;
    double height = 0.0;
    double width = 0.0;

    // Same styles and flags, sizes within 1e-10, families equal ignoring case
    // and accents.
    bool Matches(const YFontDescription& other) const;
};

// One font file as the system font list knows it: its path (empty for a face
// read from a stream), its face name and its style.
class YFontFileInfo {
public:
    virtual ~YFontFileInfo() = default;

    // Face name and style from an opened face. The face name is the family
    // name, followed by a space and the style name when that is neither
    // regular, italic nor bold. Throws "Invalid font family name." for a
    // face without family name.
    void SetFromFace(FT_FaceRec_* face);
    // The settings walk of one record into (writing) or out of a "Font"
    // element.
    void Store(YXmlNode& node, bool writing);

    YString path;
    YString faceName;
    bool italic = false;
    bool bold = false;
};

// A cached glyph. Loaded once per face (also when loading failed: then the
// advance is 0 and there is no mask) and kept as long as the face.
struct YGlyph {
    bool loaded = false;
    uint32_t index = 0;           // 0 for a missing glyph
    int32_t advance = 0;          // 1/64 pixel
    int32_t verticalAdvance = 0;  // pixels; 0 for horizontal fonts
    int32_t leftBearing = 0;      // the mask's left column from the pen
    int32_t topBearing = 0;       // the mask's top row above the baseline
    YAlphaMask* mask = nullptr;   // owned; null for a glyph without pixels
};

// Glyphs of the codes 256 and above: 32 buckets by the low five bits, each
// sorted by code, made on the first insertion.
class YGlyphMap {
public:
    static constexpr int32_t kBucketCount = 32;
    struct Entry {
        uint16_t code;
        YGlyph* glyph;
    };

    YGlyphMap() = default;
    YGlyphMap(const YGlyphMap&) = delete;
    YGlyphMap& operator=(const YGlyphMap&) = delete;
    ~YGlyphMap();

    YGlyph* Find(uint16_t code) const;
    // A new zeroed record for code, which must not be in the map yet.
    YGlyph* Insert(uint16_t code);
    int32_t GetCount() const { return count_; }
    template <typename Visit>
    void ForEach(Visit visit) const {
        if (buckets_ == nullptr) return;
        for (int32_t b = 0; b < kBucketCount; ++b)
            for (const Entry& e : buckets_[b]) visit(*e.glyph);
    }

private:
    YArray<Entry, 4>* buckets_ = nullptr;
    int32_t count_ = 0;
};

class YFontFace : public YFontFileInfo {
public:
    static constexpr int32_t kTableSize = 256;

    YFontFace() = default;
    YFontFace(const YFontFace&) = delete;
    YFontFace& operator=(const YFontFace&) = delete;
    ~YFontFace() override;

    // Finds the shared face for the file record (its face name and the
    // wanted italic and bold) at the size, or opens it. Opening or sizing
    // failures pass on and leave the list as it was. Set-up thread;
    // allocates; takes the face list lock.
    static YFontFace* Acquire(const YFontFileInfo& file, double height, double width);
    // Drops one reference: a private face goes at once, a shared one when
    // its last font lets go. Takes the face list lock.
    void Release();

    // The glyph of code, rendered on first use. The record stays valid for
    // the face's life. Any thread; takes the face's lock.
    const YGlyph* GetGlyph(uint16_t code);

    // Reads the whole file into the face's bytes and opens it.
    void OpenFile(const YString& filePath);
    // Opens the face from the file bytes held in the face (FreeType reads
    // them for the face's whole life) and takes name and style from it.
    void OpenFromMemory();
    // Slant (italic) and widening (bold) for styles the file lacks.
    void ApplySyntheticStyles(bool wantItalic, bool wantBold);
    // Sets the size, lowering a refused height by 0.9 steps while it stays
    // above 1 ("Unable to accept required font size." after that).
    void SetSize(double height, double width);

    YMemoryStream& GetFileBytes() { return bytes_; }
    bool IsOpen() const { return face_ != nullptr; }
    bool IsShared() const { return shared_; }
    int32_t GetReferences() const { return references_.load(std::memory_order_relaxed); }
    double GetHeight() const { return height_; }
    double GetWidth() const { return width_; }
    int32_t GetAscent() const { return ascent_; }
    int32_t GetDescent() const { return descent_; }
    int32_t GetLineHeight() const { return lineHeight_; }
    // How many glyphs FreeType was asked to load (loads are never repeated).
    int32_t GetGlyphLoads() const { return glyphLoads_.load(std::memory_order_relaxed); }

private:
    friend void StopFontSystem();
    void LoadGlyph(YGlyph& glyph, uint16_t code);
    // Closes the FreeType face; cached glyphs stay usable.
    void CloseFace() noexcept;

    std::atomic<int32_t> references_{0};
    bool shared_ = false;
    FT_FaceRec_* face_ = nullptr;
    YCriticalSection lock_;
    YMemoryStream bytes_;
    double height_ = 0.0;
    double width_ = 0.0;
    YGlyph table_[kTableSize];
    YGlyphMap map_;
    int32_t ascent_ = 0;
    int32_t descent_ = 0;
    int32_t lineHeight_ = 0;
    std::atomic<int32_t> glyphLoads_{0};
};

class YFont {
public:
    YFont() = default;
    YFont(const YFont&) = delete;
    YFont& operator=(const YFont&) = delete;
    virtual ~YFont();

    // Selects the face for a description (nothing when it is the current
    // one). A failure passes on and leaves the font as it was: its face and
    // its description. Set-up thread; allocates.
    void Set(const YFontDescription& description);
    // Releases the face; never throws.
    void Clear() noexcept;
    // Replaces the face by a private face read from the stream. When reading
    // or opening fails the font keeps that empty face (everything measures 0)
    // and the exception passes on.
    void LoadFromStream(YStream& stream, bool bold, bool italic, double height, double width);

    YFontFace* GetFace() const { return face_; }
    const YFontDescription& GetDescription() const { return description_; }

    int32_t GetLetterSpacing() const { return letterSpacing_; }
    void SetLetterSpacing(int32_t spacing64) { letterSpacing_ = spacing64; }
    int32_t GetVerticalShift() const { return verticalShift_; }
    void SetVerticalShift(int32_t pixels) { verticalShift_ = pixels; }
    int32_t GetVerticalSpace() const { return verticalSpace_; }
    void SetVerticalSpace(int32_t pixels) { verticalSpace_ = pixels; }
    bool IsUpperCase() const { return upperCase_; }
    void SetUpperCase(bool upper) { upperCase_ = upper; }

    // The code as measured and drawn (a to z as A to Z with upper case).
    char16_t MapChar(char16_t c) const { return upperCase_ && c >= 97 && c <= 122 ? char16_t(c - 32) : c; }
    // The glyph of c (upper case applied); the font must have a face.
    const YGlyph* GetGlyph(char16_t c) const { return face_->GetGlyph(MapChar(c)); }
    // (glyph advance + letter spacing) / 64, truncated toward zero.
    int32_t PixelAdvance(const YGlyph& glyph) const { return (glyph.advance + letterSpacing_) / 64; }
    int32_t PixelAdvance(char16_t c) const { return PixelAdvance(*GetGlyph(c)); }

    // The three direct measures; the font must have a face.
    int32_t GetTextWidth(const YString& text) const;
    // Characters of the first line that fit in maxWidth, without breaking
    // at words.
    int32_t GetFittingLength(const YString& text, int32_t maxWidth, int32_t* outWidth) const;
    // Characters the first line takes when wrapped at whitespace (the
    // whitespace or line feed it breaks at included).
    int32_t GetWrappedLineLength(const YString& text, int32_t maxWidth, int32_t* outWidth) const;

    // The size of a text broken only at line feeds (width, height); an
    // empty text is 0 x 0.
    YSize MeasureText(const YString& text);
    // The text as a mask turned by a quarter turn: counter-clockwise reads
    // from bottom to top, clockwise from top to bottom.
    void RenderTextToMask(const YString& text, YAlphaMask& mask, bool counterClockwise);

    // The file record of a family in a style from the system font list,
    // scanning it first when needed. Throws "Font {0} was not found in the
    // system." or "... with correct styles.".
    static void FindSystemFont(const YString& family, bool bold, bool italic, bool allowStyleFallback,
                               YFontFileInfo& out);
    // Builds the system font list and updates the cache file; never throws.
    static void ReScanSystemFonts();

private:
    YFontFace* face_ = nullptr;
    int32_t letterSpacing_ = 0;
    int32_t verticalShift_ = 0;
    int32_t verticalSpace_ = 0;
    bool upperCase_ = false;
    YFontDescription description_;
};

// Start and stop of FreeType, counted: the first start opens the library,
// the last stop closes it, empties the system font list and lets go of the
// shared faces. Faces that fonts still hold are detached (closed, their
// cached glyphs kept), never freed under them. A library that does not
// start is reported: opening a face then throws "The font system could not
// be started (FreeType error {0})." Module thread.
void StartFontSystem();
void StopFontSystem();
bool IsFontSystemStarted();

// Runs the scan once per font-system start.
void EnsureSystemFontsScanned();
// The system font list after the scan, sorted by face name, then regular
// before italic, then regular before bold. Not locked: GUI thread.
const YArray<YFontFileInfo*>& GetSystemFontList();

// Where the scan looks. By default: the vendor's shared "Fonts" folder; when
// it holds no font file, the system and user font folders; the cache file
// in the vendor's per-user folder. Tests point it at folders of their own.
struct YSystemFontLocations {
    YString vendorFolder;
    YArray<YString> fallbackFolders;
    YString cacheFile;
};
YSystemFontLocations GetDefaultSystemFontLocations();
// Replaces the locations for later scans (an empty vendor folder restores
// the defaults). Takes effect at the next scan.
void SetSystemFontLocations(const YSystemFontLocations& locations);

namespace lh::detail {
// Replaces FreeType's start for tests of its failure; null restores it.
using FontLibraryStart = int (*)(void** library);
void SetFontLibraryStartForTest(FontLibraryStart start);
}  // namespace lh::detail
