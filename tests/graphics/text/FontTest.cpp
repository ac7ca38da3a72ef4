// Fonts, faces, the glyph cache and the system font list, over copies of the
// DejaVu core fonts in a temporary vendor font folder.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "core/text/Utf8.h"
#include "graphics/image/YAlphaMask.h"
#include "graphics/text/YFont.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "tests/support/TestFonts.h"

namespace {

using lh::test::TestFonts;

// The result is built from pointer and length, so it does not depend on a terminator behind the
// encoded bytes.
std::string Narrow(const YString& text) {
    const YByteBuffer bytes = EncodeUtf8(text, false);
    return std::string(reinterpret_cast<const char*>(bytes.data), size_t(bytes.size));
}

YString Text(const std::string& s) { return YString::FromCString(s.c_str()); }

std::string FileName(const YString& path) { return std::filesystem::path(Narrow(path)).filename().string(); }

// Turns a thrown YException into its text, so that tests can compare messages in tables. Other
// exception types pass through and fail the test. The marker for a normal return must differ from
// every message a test expects.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const YException& e) {
        return Narrow(e.Message());
    }
    return "(nothing thrown)";
}

TEST(SystemFonts, FindsFamiliesAndStyles) {
    TestFonts fonts;
    // Families match without regard to case. With fallback allowed, a missing style yields the
    // family's regular file, as for bold Mono; without it, the missing style is an error. Fallback
    // never replaces a missing family, which fails even when it is allowed.
    struct Case {
        const char* family;
        bool bold;
        bool italic;
        bool fallback;
        const char* file;  // or the message
    } cases[] = {
        {"dejavu sans", false, false, false, "DejaVuSans.ttf"},
        {"DEJAVU SANS", true, false, false, "DejaVuSans-Bold.ttf"},
        {"DejaVu Sans Mono", false, false, false, "DejaVuSansMono.ttf"},
        {"dejavu sans mono", true, false, true, "DejaVuSansMono.ttf"},
        {"DejaVu Sans", false, true, true, "DejaVuSans.ttf"},
        {"DejaVu Sans", false, true, false, "Font DejaVu Sans was not found in the system with correct styles."},
        {"Nowhere Sans", false, false, true, "Font Nowhere Sans was not found in the system."},
    };
    for (const Case& c : cases) {
        YFontFileInfo info;
        const std::string message =
            MessageOf([&] { YFont::FindSystemFont(Text(c.family), c.bold, c.italic, c.fallback, info); });
        // The marker tells which meaning the file column has in this case: a file name after
        // success, otherwise the expected message.
        if (message == "(nothing thrown)")
            EXPECT_EQ(FileName(info.path), c.file) << c.family;
        else
            EXPECT_EQ(message, c.file) << c.family;
    }
    // Sorted by face name, regular before bold.
    const YArray<YFontFileInfo*>& list = GetSystemFontList();
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(FileName(list[0]->path), "DejaVuSans.ttf");
    EXPECT_EQ(FileName(list[1]->path), "DejaVuSans-Bold.ttf");
    EXPECT_EQ(Narrow(list[2]->faceName), "DejaVu Sans Mono");
}

TEST(SystemFonts, CacheFileIsWrittenReadAndRepaired) {
    TestFonts fonts;
    // The scan is what writes the cache file, so it has to run before the file is loaded below.
    EnsureSystemFontsScanned();
    YXmlNode cache;
    cache.LoadFromFile(Text(fonts.CacheFile()));
    ASSERT_EQ(cache.GetChildCount(), 3);
    // Elements in the order the sorted file names were added.
    YXmlNode* bold = cache.GetFirstChild();
    // File names sort by character code and '-' comes before '.', so DejaVuSans-Bold.ttf precedes
    // DejaVuSans.ttf here. The font list has them the other way round, because it sorts by face
    // name and style.
    YXmlNode* regular = bold->GetNextSibling();
    EXPECT_EQ(FileName(bold->GetAttributeText("Path"_yh, YString())), "DejaVuSans-Bold.ttf");
    EXPECT_EQ(Narrow(bold->GetAttributeText("Face"_yh, YString())), "DejaVu Sans");
    // A style is stored by the mere presence of its attribute; a regular face carries neither B
    // nor I.
    EXPECT_TRUE(bold->HasAttribute("B"_yh));
    EXPECT_FALSE(bold->HasAttribute("I"_yh));
    EXPECT_FALSE(regular->HasAttribute("B"_yh));

    // A cached record is believed without opening the file: a face name
    // written into the cache shows up in the next scan.
    regular->SetAttribute("Face"_yh, YVariant::FromString("Cached Name"_ys));
    cache.SaveToFile(Text(fonts.CacheFile()), false);
    // Stopping drops the list held in memory. Without the restart the lookup would be answered
    // from the first scan and never see the edited cache.
    StopFontSystem();
    StartFontSystem();
    YFontFileInfo info;
    YFont::FindSystemFont("cached name"_ys, false, false, false, info);
    EXPECT_EQ(FileName(info.path), "DejaVuSans.ttf");

    // A deleted file leaves the list; a corrupt cache is ignored and
    // written anew.
    std::filesystem::remove(fonts.FontFolder() + "/DejaVuSans-Bold.ttf");
    { std::ofstream(fonts.CacheFile(), std::ios::binary) << "\x01garbage"; }
    StopFontSystem();
    StartFontSystem();
    EnsureSystemFontsScanned();
    // Two fonts remain, found from the files themselves since the cache was unreadable. The
    // deleted bold file must not come back.
    EXPECT_EQ(GetSystemFontList().GetCount(), 2);
    YXmlNode repaired;
    repaired.LoadFromFile(Text(fonts.CacheFile()));
    EXPECT_EQ(repaired.GetChildCount(), 2);
}

TEST(SystemFonts, DuplicateCachePathsAndBadFilesAreSkipped) {
    // Only the regular font is installed, so the folder holds one good file beside the two bad
    // ones made below.
    TestFonts fonts({"DejaVuSans.ttf"});
    // A truncated font file and a text file named like a font.
    {
        // The first 4096 bytes of a real font keep its genuine header, so this file begins like a
        // font and breaks off later. The other bad file is wrong from its first byte.
        std::ifstream in(TestFonts::SourceFolder() + "/DejaVuSans-Bold.ttf", std::ios::binary);
        std::vector<char> head(4096);
        in.read(head.data(), head.size());
        std::ofstream(fonts.FontFolder() + "/Truncated.ttf", std::ios::binary).write(head.data(), head.size());
        std::ofstream(fonts.FontFolder() + "/NotAFont.otf") << "hello";
    }
    YXmlNode cache("YSystemFontCacheAll"_ys);
    // Two records name the same path with different faces. Neither face name is the font's real
    // one, so the name found at the end shows both that the cache was used and which record won:
    // the first.
    for (const char* face : {"First", "Second"}) {
        YXmlNode* e = cache.AddSubItem("Font"_ys);
        e->SetAttribute("Path"_yh, YVariant::FromString(Text(fonts.FontFolder() + "/DejaVuSans.ttf")));
        e->SetAttribute("Face"_yh, YVariant::FromString(Text(face)));
    }
    cache.SaveToFile(Text(fonts.CacheFile()), false);
    EnsureSystemFontsScanned();
    const YArray<YFontFileInfo*>& list = GetSystemFontList();
    // One entry is left: the second record of the same path is dropped and the two bad files add
    // none.
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(Narrow(list[0]->faceName), "First");
}

TEST(Fonts, SetSharesFacesAndKeepsItsStateWhenItFails) {
    TestFonts fonts;
    YFont a, b;
    TestFonts::SetFont(a, "DejaVu Sans", 13);
    TestFonts::SetFont(b, "dejavu SANS", 13);
    ASSERT_NE(a.GetFace(), nullptr);
    EXPECT_EQ(a.GetFace(), b.GetFace());
    // The count is the number of fonts holding the face. The two spellings of the family lead to
    // the same face, so it is 2.
    EXPECT_EQ(a.GetFace()->GetReferences(), 2);
    // A plain pointer takes no reference. It stays valid here because font a holds the face to the
    // end of the test.
    YFontFace* face = a.GetFace();
    TestFonts::SetFont(a, "DEJAVU SANS", 13);  // the same description: nothing
    EXPECT_EQ(a.GetFace(), face);

    YFontDescription missing = a.GetDescription();
    missing.family = "Nowhere"_ys;
    // A failing Set must leave both face and description as they were, so the new face has to be
    // found before the old one is let go.
    EXPECT_THROW(a.Set(missing), YException);
    EXPECT_EQ(a.GetFace(), face);
    EXPECT_EQ(Narrow(a.GetDescription().family), "DejaVu Sans");
    // Here the family exists but has no italic file, so the failure comes from the style and not
    // from the name. State must survive this path as well.
    YFontDescription noStyle = a.GetDescription();
    noStyle.italic = true;
    noStyle.allowStyleFallback = false;
    EXPECT_THROW(a.Set(noStyle), YException);
    EXPECT_EQ(a.GetFace(), face);
    EXPECT_FALSE(a.GetDescription().italic);

    b.Clear();
    // Exactly one reference is left, held by a. The repeated and the failed Set calls have neither
    // leaked one nor dropped one.
    EXPECT_EQ(face->GetReferences(), 1);
}

TEST(Fonts, SynthesisedStylesGiveOneFaceWithBothFlags) {
    TestFonts fonts;
    YFont plain, slanted;
    TestFonts::SetFont(plain, "DejaVu Sans Mono", 20);
    YFontDescription d = plain.GetDescription();
    // Only the regular Mono file is installed, so both styles have to be synthesised from it.
    d.bold = d.italic = true;
    slanted.Set(d);
    // Both faces come from the same file, so the requested styles must be part of what identifies
    // a shared face. Otherwise the slanted font would be handed the plain one.
    ASSERT_NE(slanted.GetFace(), plain.GetFace());
    EXPECT_TRUE(slanted.GetFace()->bold);
    EXPECT_TRUE(slanted.GetFace()->italic);
    // The widening makes the synthesised face's advances a quarter wider.
    EXPECT_GT(slanted.PixelAdvance(u'M'), plain.PixelAdvance(u'M'));
    YFont again;
    // Asking again with the same description must find the synthesised face already made, although
    // no installed file has these styles.
    again.Set(d);
    EXPECT_EQ(again.GetFace(), slanted.GetFace());
}

TEST(Fonts, PixelAdvanceAddsSpacingBeforeTruncating) {
    struct Case {
        int32_t advance;
        int32_t spacing;
        int32_t pixels;
    } cases[] = {{448, 32, 7}, {448, 0, 7}, {448, 63, 7}, {448, 64, 8}, {-8, -32, 0}, {0, -64, -1}};
    // No face is set: the advance comes from the glyph passed in. Values are in 1/64 pixel, so 448
    // is 7 pixels; 448 + 63 = 511 still gives 7 and 448 + 64 = 512 gives 8. Negative sums are cut
    // towards zero: -8 - 32 = -40 gives 0, where a right shift would give -1.
    YFont font;
    for (const Case& c : cases) {
        YGlyph glyph;
        glyph.advance = c.advance;
        font.SetLetterSpacing(c.spacing);
        EXPECT_EQ(font.PixelAdvance(glyph), c.pixels) << c.advance << " + " << c.spacing;
    }
}

TEST(Fonts, GlyphCacheLoadsOnceAndKeepsCodesApart) {
    TestFonts fonts;
    YFont font;
    TestFonts::SetFont(font, "DejaVu Sans", 16);
    YFontFace& face = *font.GetFace();
    // Loads are counted from here, so those made while the font was set do not matter.
    const int32_t before = face.GetGlyphLoads();
    const YGlyph* missing = face.GetGlyph(0xE123);
    EXPECT_EQ(missing->index, 0u);
    EXPECT_EQ(missing->mask, nullptr);
    EXPECT_EQ(font.PixelAdvance(char16_t(0xE123)), 0);
    EXPECT_EQ(face.GetGlyph(0xE123), missing);
    // The character is looked up three times, once through PixelAdvance, but loaded once. Missing
    // glyphs are cached too, or text full of unknown characters would go back to the font file
    // each time.
    EXPECT_EQ(face.GetGlyphLoads(), before + 1);

    // 256 and 0 have the same low byte, so a cache indexed by that byte alone would mix them up.
    const YGlyph* aMacron = face.GetGlyph(256);
    EXPECT_NE(aMacron, face.GetGlyph(0));
    EXPECT_NE(aMacron->mask, nullptr);
    // Upper case: a to z as A to Z, nothing else.
    font.SetUpperCase(true);
    // The font applies the upper case mapping before it asks the face; the face itself knows
    // nothing of it. Its glyphs therefore serve as the reference here.
    EXPECT_EQ(font.GetGlyph(u'q'), face.GetGlyph(u'Q'));
    EXPECT_EQ(font.GetGlyph(u'7'), face.GetGlyph(u'7'));
    EXPECT_EQ(font.GetGlyph(0xE4), face.GetGlyph(0xE4));
}

// The masks hold FreeType's coverage row by row, whatever its pitch.
TEST(Fonts, GlyphMasksMatchFreeTypeRendering) {
    TestFonts fonts;
    YFont font;
    TestFonts::SetFont(font, "DejaVu Sans", 17);
    // A second, independent FreeType instance renders the reference, so the font system's own
    // library and face stay untouched.
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, (fonts.FontFolder() + "/DejaVuSans.ttf").c_str(), 0, &face), 0);
    // A width of 0 means the same as the height, 17 pixels, which has to match the size set on the
    // font above.
    FT_Set_Pixel_Sizes(face, 0, 17);
    for (char16_t c : std::u16string(u"W,gy@Ā")) {
        // The reference uses forced autohinting, because hinting changes outlines and advances.
        // Should the font load its glyphs with other flags, these must change along with them.
        ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT), 0);
        // This refers to the face's single glyph slot, which the next load overwrites, so all
        // comparisons are done within the same pass.
        const FT_Bitmap& bm = face->glyph->bitmap;
        const YGlyph* glyph = font.GetGlyph(c);
        ASSERT_NE(glyph->mask, nullptr);
        ASSERT_EQ(glyph->mask->GetWidth(), int32_t(bm.width));
        ASSERT_EQ(glyph->mask->GetHeight(), int32_t(bm.rows));
        for (int32_t y = 0; y < int32_t(bm.rows); ++y)
            for (int32_t x = 0; x < int32_t(bm.width); ++x)
                ASSERT_EQ(glyph->mask->GetByte(x, y), bm.buffer[y * bm.pitch + x]) << int(c) << " " << x << "," << y;
        EXPECT_EQ(glyph->topBearing, face->glyph->bitmap_top);
        EXPECT_EQ(glyph->advance, face->glyph->advance.x);
    }
    // The face goes first: closing the library also destroys the faces opened from it, and the
    // pointer would then be stale.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST(Fonts, LineMeasuresOfAMonospacedFont) {
    TestFonts fonts;
    YFont font;
    TestFonts::SetFont(font, "DejaVu Sans Mono", 14);
    const int32_t w = font.PixelAdvance(u'a');
    ASSERT_GT(w, 0);
    // Lengths count characters and widths count advances. In "one two" with room for 6, "one tw"
    // fits, but wrapping takes 4 characters, "one ", with a width of 3: the breaking space is
    // consumed yet not measured. A line feed behaves alike. A word without a break is cut at the
    // room. The \x01 takes no width and allows a break after it; its literal is split because "bc"
    // would otherwise be read as more hex digits.
    struct Case {
        const char16_t* text;
        int32_t room;  // in characters
        int32_t fitting;
        int32_t fittingWidth;
        int32_t wrapped;
        int32_t wrappedWidth;
    } cases[] = {
        {u"ab\ncd", 10, 2, 2, 3, 2},
        {u"one two", 6, 6, 6, 4, 3},
        {u"abcdef", 3, 3, 3, 3, 3},
        {u"a\x01"
         u"bc",
         2, 3, 2, 2, 1},
        {u"", 5, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const YString text = YString::FromUtf16(c.text);
        // Starts at an impossible width, so a first call that leaves it unset shows up, above all
        // for the empty text, where 0 is expected.
        int32_t width = -1;
        EXPECT_EQ(font.GetFittingLength(text, c.room * w, &width), c.fitting) << Narrow(text);
        EXPECT_EQ(width, c.fittingWidth * w) << Narrow(text);
        EXPECT_EQ(font.GetWrappedLineLength(text, c.room * w, &width), c.wrapped) << Narrow(text);
        EXPECT_EQ(width, c.wrappedWidth * w) << Narrow(text);
    }
    // GetTextWidth does not stop at the line feed, unlike the two measures above: all four letters
    // count, plus whatever advance the line feed has.
    EXPECT_EQ(font.GetTextWidth("ab\ncd"_ys), 4 * w + font.PixelAdvance(u'\n'));
}

TEST(Fonts, StreamFacesAndBrokenData) {
    TestFonts fonts;
    std::ifstream in(TestFonts::SourceFolder() + "/DejaVuSans.ttf", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    YFont font;
    YMemoryStream whole;
    whole.Attach(bytes.data(), int64_t(bytes.size()));
    font.LoadFromStream(whole, false, false, 12.0, 0.0);
    ASSERT_NE(font.GetFace(), nullptr);
    // A face read from a stream belongs to this font alone, since it has no family and file by
    // which others could find it.
    EXPECT_FALSE(font.GetFace()->IsShared());
    EXPECT_GT(font.PixelAdvance(u'x'), 0);

    struct Case {
        int64_t size;
        const char* message;
    } cases[] = {{0, "Invalid file contents. Invalid font file format."},
                 {2000, "Invalid file contents. Unknown font file format."}};
    for (const Case& c : cases) {
        YMemoryStream part;
        part.Attach(bytes.data(), c.size);
        EXPECT_EQ(MessageOf([&] { font.LoadFromStream(part, false, false, 12.0, 0.0); }), c.message);
        // Unlike a failed Set, a failed load does not keep the old face working. The font still
        // has a face object, but 'x', which measured above 0 before, now measures 0.
        ASSERT_NE(font.GetFace(), nullptr);
        EXPECT_EQ(font.PixelAdvance(u'x'), 0);
    }
}

TEST(FontSystem, AFailedStartIsReported) {
    // The replacement start routine reports error 42. It is taken out again right after the start,
    // so that later tests get the real library.
    lh::detail::SetFontLibraryStartForTest([](void**) { return 42; });
    StartFontSystem();
    lh::detail::SetFontLibraryStartForTest(nullptr);
    EXPECT_FALSE(IsFontSystemStarted());
    YFont font;
    YMemoryStream empty;
    // The stream is empty as well, but the failed start is reported first and not the invalid file
    // format.
    EXPECT_EQ(MessageOf([&] { font.LoadFromStream(empty, false, false, 12.0, 0.0); }),
              "The font system could not be started (FreeType error 42).");
    StopFontSystem();
}

TEST(FontSystem, StopDetachesFacesThatFontsStillHold) {
    auto fonts = std::make_unique<TestFonts>();
    YFont font;
    TestFonts::SetFont(font, "DejaVu Sans", 15);
    const int32_t x = font.PixelAdvance(u'x');
    // Stops the system while the font still holds its face. 'x' was measured just before, so it is
    // in the glyph cache, while 'y' is not.
    StopFontSystem();
    // Glyphs cached before still measure; new ones are empty; nothing is
    // freed under the font.
    EXPECT_EQ(font.PixelAdvance(u'x'), x);
    EXPECT_EQ(font.PixelAdvance(u'y'), 0);
    EXPECT_FALSE(font.GetFace()->IsShared());
    // With the system gone, the font is the last holder of the detached face, so releasing it must
    // work without the font system.
    font.Clear();
    StartFontSystem();  // the helper stops it once more
}

}  // namespace
