// Folder enumeration and file lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/files/YFile.h"
#include "io/files/YFileFinder.h"
#include "tests/core/strings/YStringTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using lh::test::Narrow;

// A small tree of files and folders is created for each test, listed through YFile::GetFileList or
// YFileFinder, and the names are compared with the expected ones in order. The fixture's List
// wraps the call and its output array, and Names turns the result into standard strings without
// sorting it, so the framework's own order is what gets tested. Two small filter classes put a
// caller's rules in place of the built-in ones.
YString S(const std::string& text) { return YString::FromCString(text.c_str()); }

std::vector<std::string> Names(const YStringArray& list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.GetCount(); ++i) names.push_back(Narrow(list[i]));
    return names;
}

// A caller's own rule through the list's virtual test.
class NamesStartingWithX : public YFileFilterList {
public:
    // Searching backwards from position 0 can only find a match at the start, so this tests the
    // first character. The list holds no filters, so the result depends on this override alone.
    bool Matches(const YString& path) const override { return Narrow(YFile::GetFileName(path)).rfind('x', 0) == 0; }
};

class NotNamed : public YFolderFilter {
public:
    explicit NotNamed(std::string name) : name_(std::move(name)) {}
    // Just the last part of the folder's path is compared, so the rule applies at any depth.
    bool Accept(const YString& folder) const override { return Narrow(YFile::GetFileName(folder)) != name_; }

private:
    std::string name_;
};

class FileList : public ::testing::Test {
protected:
    void SetUp() override {
        // Creating the innermost folder creates its parents too, which the files below need.
        fs::create_directories(folder.Join("a/sub/inner"));
        // Numbers sort by value after a blank (the framework's natural order).
        for (const char* name :
             {"a/x 10.txt", "a/x 9.txt", "a/sub/s.txt", "a/sub/inner/i.wav", "a/.x", "a/..y", "a/.xy"})
            std::ofstream(folder.Join(name)) << "x";
    }
    YStringArray List(bool folders, bool files, const std::string& base, const std::string& path, bool recurse,
                      const YFileFilterList* fileFilter = nullptr, const YFolderFilter* folderFilter = nullptr) {
        YStringArray list;
        YFile::GetFileList(folders, files, S(base), S(path), recurse, list, fileFilter, folderFilter);
        return list;
    }
    lh::test::TempFolder folder;
};

TEST_F(FileList, NamesInNaturalOrderWithDottedRules) {
    const std::string a = folder.Join("a");
    // Folders are sorted in among the files and not put first. Of the dotted names ".xy" is
    // listed, while ".x" and "..y" are left out.
    EXPECT_EQ(Names(List(true, true, a, a, false)), (std::vector<std::string>{".xy", "sub", "x 9.txt", "x 10.txt"}));
    EXPECT_EQ(Names(List(false, true, a, a, false)), (std::vector<std::string>{".xy", "x 9.txt", "x 10.txt"}));
    EXPECT_EQ(Names(List(true, false, a, a, false)), (std::vector<std::string>{"sub"}));
}

TEST_F(FileList, DigitsGluedToLettersCompareAsCharacters) {
    // Numbers count by value only at the start of a name, after a blank or
    // after another number: "x10" is an 'x' followed by the character '1'.
    const std::string b = folder.Join("b");
    fs::create_directories(b);
    for (const char* name : {"x9.txt", "x10.txt", "take 9", "take 10"})
        std::ofstream(folder.Join(std::string("b/") + name)) << "x";
    // After the blank 9 counts as less than 10, but in "x10" and "x9" the characters '1' and '9'
    // are compared, so "x10" comes first.
    EXPECT_EQ(Names(List(false, true, b, b, false)),
              (std::vector<std::string>{"take 9", "take 10", "x10.txt", "x9.txt"}));
}

TEST_F(FileList, RecursionPrefixesAndSortsWholeTexts) {
    const std::string a = folder.Join("a");
    // Names are relative to the base, which is one level above the listed folder, hence the "a/"
    // in front. The contents of a folder follow directly behind it, because the complete relative
    // paths are sorted together.
    EXPECT_EQ(Names(List(true, true, folder.Path(), a, true)),
              (std::vector<std::string>{"a/.xy", "a/sub", "a/sub/inner", "a/sub/inner/i.wav", "a/sub/s.txt",
                                        "a/x 9.txt", "a/x 10.txt"}));
    // An empty base gives full paths.
    const auto full = Names(List(false, true, "", a, false));
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full[1], folder.Join("a/x 9.txt"));
}

TEST_F(FileList, FiltersChooseFilesAndFolders) {
    const std::string a = folder.Join("a");
    // Folders are not asked for, yet "sub" is searched: that flag decides what is listed and not
    // where the recursion goes. Nor does a folder have to pass the file filter.
    EXPECT_EQ(Names(List(false, true, a, a, true, &GetTextFileFilters())),
              (std::vector<std::string>{"sub/s.txt", "x 9.txt", "x 10.txt"}));
    EXPECT_EQ(Names(List(false, true, a, a, true, &GetAudioFileFilters())),
              (std::vector<std::string>{"sub/inner/i.wav"}));
    const NamesStartingWithX startingWithX;
    // ".xy" is missing because its name starts with the dot.
    EXPECT_EQ(Names(List(false, true, a, a, true, &startingWithX)), (std::vector<std::string>{"x 9.txt", "x 10.txt"}));
    // A single file passes the same test.
    EXPECT_TRUE(Names(List(false, true, a, folder.Join("a/sub/s.txt"), false, &GetAudioFileFilters())).empty());
    const NotNamed notSub("sub");
    // The refused folder is still listed itself, but nothing inside it is.
    EXPECT_EQ(Names(List(true, true, a, a, true, nullptr, &notSub)),
              (std::vector<std::string>{".xy", "sub", "x 9.txt", "x 10.txt"}));
}

TEST_F(FileList, SingleFilesAndMissingPaths) {
    EXPECT_EQ(Names(List(true, true, folder.Path(), folder.Join("a/x 9.txt"), false)),
              (std::vector<std::string>{"a/x 9.txt"}));
    // A path to a file yields nothing when only folders are wanted.
    EXPECT_TRUE(Names(List(true, false, folder.Path(), folder.Join("a/x 9.txt"), false)).empty());
    // A missing path gives an empty list here, whereas constructing a YFileFinder on one throws.
    EXPECT_TRUE(Names(List(true, true, folder.Path(), folder.Join("nothing"), true)).empty());
}

TEST_F(FileList, RecursionNeverEntersLinkedFolders) {
    // The link points back to a folder above it, so following it would lead round in circles.
    fs::create_directory_symlink(folder.Join("a"), folder.Join("a/sub/loop"));
    const std::string a = folder.Join("a");
    const auto names = Names(List(true, true, a, a, true));
    EXPECT_EQ(std::count(names.begin(), names.end(), "sub/loop"), 1);  // listed as a folder
    for (const auto& name : names) EXPECT_EQ(name.find("sub/loop/"), std::string::npos) << name;
}

TEST_F(FileList, FinderOfTheEmptyPathListsRootAndPlaces) {
    YFileFinder finder(YString(), true, true, nullptr);
    YFileFinderEntry entry;
    ASSERT_TRUE(finder.Next(entry));
    EXPECT_EQ(Narrow(entry.name), "/");
    EXPECT_TRUE(entry.isFolder);
    EXPECT_FALSE(entry.isSpecial);
    int places = 0;
    while (finder.Next(entry)) {
        // Entries after the root carry a complete path as their name, so a caller must not join
        // them to the searched folder.
        EXPECT_TRUE(entry.isSpecial && entry.isFullPath && entry.isFolder);
        EXPECT_TRUE(YFile::IsAbsolute(entry.name));
        ++places;
    }
    // Which places exist depends on the machine, so only an upper bound is checked and none at all
    // is accepted.
    EXPECT_LE(places, 4);
    YFileFinder filesOnly(YString(), false, true, nullptr);
    EXPECT_FALSE(filesOnly.Next(entry));
    YStringArray drives;
    AddLogicalDrives(drives);
    EXPECT_EQ(Names(drives), (std::vector<std::string>{"/"}));
}

TEST_F(FileList, FinderRefusesAMissingFolder) {
    const std::string missing = folder.Join("missing");
    try {
        // The constructor itself must throw, before Next is ever called.
        YFileFinder finder(S(missing), true, true, nullptr);
        ADD_FAILURE();
    } catch (const YException& e) {
        // Only the start of the message is compared, so whatever text follows it can vary.
        EXPECT_EQ(Narrow(e.Message()).rfind("Could not access path \"" + missing + "\" to get file list. ", 0), 0u);
        EXPECT_EQ(e.Code(), 0);
    }
}

}  // namespace
