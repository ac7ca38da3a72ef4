/*
 * Fills a temporary folder with font copies, points the font system's locations at it and starts
 * it; destruction stops the system and resets the locations before the folder member is deleted.
 */
#include "tests/support/TestFonts.h"

#include <filesystem>

#include "graphics/text/YFont.h"

namespace lh::test {

namespace {

YString Text(const std::string& s) { return YString::FromCString(s.c_str()); }

}  // namespace

std::vector<std::string> TestFonts::DefaultFiles() {
    return {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"};
}

std::string TestFonts::SourceFolder() { return LH_DEJAVU_FOLDER; }

TestFonts::TestFonts(const std::vector<std::string>& files) {
    fontFolder_ = folder_.Join("Fonts");
    std::filesystem::create_directories(fontFolder_);
    // Parent folder for the cache file, which is not itself created here.
    std::filesystem::create_directories(folder_.Join("user"));
    for (const std::string& name : files) {
        // Throws if a source is missing or a name is listed twice; the font system has not started
        // then, and folder_ still cleans up.
        std::filesystem::copy_file(SourceFolder() + "/" + name, fontFolder_ + "/" + name);
    }
    cacheFile_ = folder_.Join("user/SystemFonts11all.cache");
    YSystemFontLocations where;
    where.vendorFolder = Text(fontFolder_);
    where.cacheFile = Text(cacheFile_);
    SetSystemFontLocations(where);
    StartFontSystem();
}

TestFonts::~TestFonts() {
    StopFontSystem();
    SetSystemFontLocations(YSystemFontLocations());
}

void TestFonts::SetFont(YFont& font, const char* family, double pixels, bool bold) {
    YFontDescription d;
    d.family = YString::FromCString(family);
    d.bold = bold;
    d.height = -pixels;
    font.Set(d);
}

}  // namespace lh::test
