// The Linux path rules: '/' separates and is the root, absolute paths begin
// with '/', and only the root keeps a trailing '/'.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "io/files/YFile.h"
#include "tests/core/strings/YStringTestSupport.h"

namespace {

YString S(const char* text) { return YString::FromCString(text); }

std::string N(const YString& text) { return lh::test::Narrow(text); }

TEST(PathRules, FullPath) {
    // Read at run time, so the relative cases hold whichever folder the test is started from.
    const std::string cwd = std::filesystem::current_path().string();
    const struct {
        const char* path;
        std::string full;
    } cases[] = {
        {"", ""},
        {"/", "/"},
        {"//", "/"},
        {"/data/x/", "/data/x"},
        {"/data/x//", "/data/x"},
        {"/f", "/f"},
        {"sub/f", cwd + "/sub/f"},
        {"sub/", cwd + "/sub"},
        {".hidden", cwd + "/.hidden"},
        {"back\\slash", cwd + "/back\\slash"},  // '\' is an ordinary character here
    };
    // The path is streamed into the assertion so a failure names its table row.
    for (const auto& c : cases) EXPECT_EQ(N(YFile::GetFullPath(S(c.path))), c.full) << c.path;
    EXPECT_TRUE(YFile::IsAbsolute(S("/x")));
    EXPECT_FALSE(YFile::IsAbsolute(S("x/y")));
    EXPECT_FALSE(YFile::IsAbsolute(S("")));
}

// A leading ".." in the name removes the folder's last segment, so "/x/y" with "../../z" loses "y"
// and "x" and gives "/z". When nothing is left to remove, an absolute path stays at the root while
// a relative one keeps the "..": "a" with "../../x" uses up "a" and gives "../x". A folder that
// ends in ".." cannot be shortened either, so "a/.." with "../x" becomes "a/../../x".
TEST(PathRules, JoinPath) {
    const struct {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {
        {"/a/b", "c.txt", "/a/b/c.txt"},
        {"/a/b/", "/c", "/a/b/c"},
        {"/x/y", "../../z", "/z"},
        {"/x/y", "..", "/x/"},
        {"/x/y", "../..", "/"},
        {"..", "../x", "../../x"},
        {"a/..", "../x", "a/../../x"},
        {"/", "x", "/x"},
        {"/", "../x", "/x"},  // the root's parent is the root
        {"/a", "../../../x", "/x"},
        {"a", "../../x", "../x"},
        {"", "n", "n"},
        {"f", "", "f"},
        {"f", "/", "f"},
        {"/a", "..b", "/a/..b"},  // only a whole ".." segment climbs
    };
    for (const auto& c : cases)
        EXPECT_EQ(N(YFile::JoinPath(S(c.folder), S(c.name))), c.joined) << c.folder << " + " << c.name;
}

// The name starts after the last '/', and the extension after the last dot within that name.
// "a/archive.tar.gz" therefore splits into "archive.tar" and "gz", while the dot in "a.b/file"
// belongs to the folder and gives no extension. A name with only a leading dot has an empty stem.
// The directory loses its closing '/' unless it is the root.
TEST(PathRules, DirectoryAndFileName) {
    const struct {
        const char* path;
        const char* directory;
        const char* name;
        const char* stem;
        const char* extension;
    } cases[] = {
        {"/a/b.txt", "/a", "b.txt", "b", "txt"},
        {"b.txt", "", "b.txt", "b", "txt"},
        {"/b", "/", "b", "b", ""},
        {"/", "", "", "", ""},
        {"a/archive.tar.gz", "a", "archive.tar.gz", "archive.tar", "gz"},
        {"a.b/file", "a.b", "file", "file", ""},
        {".profile", "", ".profile", "", "profile"},
        {"/a/b/", "/a/b", "", "", ""},
        {"C:\\a/b", "C:\\a", "b", "b", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(N(YFile::GetDirectory(S(c.path))), c.directory) << c.path;
        EXPECT_EQ(N(YFile::GetFileName(S(c.path))), c.name) << c.path;
        EXPECT_EQ(N(YFile::GetFileNameWithoutExtension(S(c.path))), c.stem) << c.path;
        EXPECT_EQ(N(YFile::GetExtension(S(c.path))), c.extension) << c.path;
    }
}

// Only a dot in the last segment counts, so "/dir.old/file" gains an extension instead of being
// cut at ".old". The dot is written even for an empty extension, which turns "name" into "name.".
TEST(PathRules, ChangeExtensionAndReplaceFileName) {
    const struct {
        const char* path;
        const char* extension;
        const char* changed;
    } cases[] = {
        {"/x/plug.so", "yrf", "/x/plug.yrf"},
        {"/dir.old/file", "yrf", "/dir.old/file.yrf"},
        {"name", "", "name."},
        {"a.b.c", "d", "a.b.d"},
    };
    for (const auto& c : cases) EXPECT_EQ(N(YFile::ChangeExtension(S(c.path), S(c.extension))), c.changed);
    EXPECT_EQ(N(YFile::ReplaceFileName(S("a/b/c.txt"), S("d.xml"))), "a/b/d.xml");
    // The root's '/' must appear once, not doubled, in the joined result.
    EXPECT_EQ(N(YFile::ReplaceFileName(S("/c.txt"), S("d.xml"))), "/d.xml");
}

// The shared leading segments are dropped, each segment left in the base becomes "..", and the
// rest of the path follows. From "/a/x" to "/a/b/c" the shared part is "/a", "x" gives one "..",
// and the result is "../b/c". Two absolute paths share at least the root, so "/x" from "/y" is
// "../x", while relative paths with no common start come back unchanged.
TEST(PathRules, RelativePath) {
    const struct {
        const char* path;
        const char* base;
        const char* relative;
    } cases[] = {
        {"/a/b/c", "/a/x", "../b/c"}, {"/a", "/a", ""},        {"/a", "/A", "../a"},  // names differ by case here
        {"/a/b", "", "/a/b"},         {"/a/b/c", "/a", "b/c"}, {"/a", "/a/b/c", "../.."}, {"/x", "/y", "../x"},
        {"rel/p", "other", "rel/p"},  // nothing in common
    };
    for (const auto& c : cases)
        EXPECT_EQ(N(YFile::GetRelativePath(S(c.path), S(c.base))), c.relative) << c.path << " from " << c.base;
}

// A leading dot hides an entry, and so does an empty name; a dot further inside, as in "a.b", does
// not. With an empty folder even ".git" counts as visible.
TEST(PathRules, HiddenEntries) {
    const struct {
        const char* folder;
        const char* name;
        bool hidden;
    } cases[] = {
        {"/a", ".git", true},  {"/a", "..", true},  {"/a", "", true},     {"/a", "git", false},
        {"/", ".cache", true}, {"", ".git", false}, {"/a", "a.b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(YFile::IsHiddenEntry(S(c.folder), S(c.name)), c.hidden) << c.name;
}

}  // namespace
