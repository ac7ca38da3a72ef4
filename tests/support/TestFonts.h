#pragma once
// A font system started over a temporary vendor font folder that holds
// copies of the DejaVu core fonts (fonts-dejavu-core), so that no test reads
// the machine's own font folders. One per test; stops the font system and
// restores the default locations when it goes.
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

class YFont;

namespace lh::test {

class TestFonts {
public:
    // The files to copy, by file name in the DejaVu folder; by default
    // DejaVuSans, DejaVuSans-Bold and DejaVuSansMono.
    explicit TestFonts(const std::vector<std::string>& files = DefaultFiles());
    ~TestFonts();
    TestFonts(const TestFonts&) = delete;
    TestFonts& operator=(const TestFonts&) = delete;

    static std::vector<std::string> DefaultFiles();
    // Where the DejaVu files of the machine are.
    static std::string SourceFolder();

    const std::string& FontFolder() const { return fontFolder_; }
    const std::string& CacheFile() const { return cacheFile_; }
    TempFolder& Folder() { return folder_; }

    // Sets font to a family at a pixel size (height -pixels), regular.
    static void SetFont(YFont& font, const char* family, double pixels, bool bold = false);

private:
    TempFolder folder_;
    std::string fontFolder_;
    std::string cacheFile_;
};

}  // namespace lh::test
