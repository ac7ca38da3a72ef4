// Changing the file system: delete, create, rename, copy, recursive walks,
// starting programs and the special folders.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/errors/YException.h"
#include "io/files/YFile.h"
#include "tests/core/strings/YStringTestSupport.h"
#include "tests/io/ScratchUserFolders.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The text goes through c_str(), so a path holding a zero byte would be cut there.
YString S(const std::string& text) { return YString::FromCString(text.c_str()); }

std::string N(const YString& text) { return lh::test::Narrow(text); }

// The temporary stream closes at the end of the statement, so the data is on disk before the next
// line of a test runs. An existing file is replaced, and a failed open goes unreported.
void WriteFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// A missing file reads as an empty string, the same as an empty file, so tests compare with
// content that is not empty or ask fs::exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs f and returns the message of the YException it must throw. The code has to be 0, since
// these errors carry their cause in the text. If nothing is thrown the test is marked failed but
// goes on with an empty string, and an exception of another type passes through to GoogleTest.
template <typename F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const YException& e) {
        EXPECT_EQ(e.Code(), 0);
        return N(e.Message());
    }
    ADD_FAILURE() << "no exception";
    return {};
}

// GoogleTest builds a new fixture object for each test, so names such as "src" or "f" in one test
// do not meet those of another. At() only forms a path and creates nothing.
class FileOperations : public ::testing::Test {
protected:
    std::string At(const std::string& name) const { return folder.Join(name); }
    lh::test::TempFolder folder;
};

TEST_F(FileOperations, DeleteRemovesReadOnlyFilesAndReportsMissingOnes) {
    WriteFile(At("ro"), "x");
    // Leaves the file without write permission; Delete has to remove it all the same.
    fs::permissions(At("ro"), fs::perms::owner_read);
    YFile::Delete(S(At("ro")));
    EXPECT_FALSE(fs::exists(At("ro")));
    // The file is gone by now, so the second call fails with ENOENT. The whole message is compared
    // here, including the system's text for that error.
    EXPECT_EQ(MessageOf([&] { YFile::Delete(S(At("ro"))); }),
              "Could not delete file \"" + At("ro") + "\". " + std::strerror(ENOENT));
}

TEST_F(FileOperations, CreateFolderAndPath) {
    YFile::CreateFolder(S(folder.Path()));  // exists: nothing to do
    // CreateFolder makes one level only: "a" does not exist, so "a/b" fails. rfind(prefix, 0) can
    // match at position 0 alone, which makes it a test for a prefix and leaves the system's reason
    // after it open.
    EXPECT_EQ(
        MessageOf([&] { YFile::CreateFolder(S(At("a/b"))); }).rfind("Could not create path \"" + At("a/b") + "\".", 0),
        0u);
    // CreatePath, unlike CreateFolder, also makes the missing parents "a" and "a/b".
    YFile::CreatePath(S(At("a/b/c")));
    EXPECT_TRUE(fs::is_directory(At("a/b/c")));
    WriteFile(At("file"), "");
    // "file" is a regular file, so no folder can be made below it and the call must throw.
    EXPECT_EQ(MessageOf([&] { YFile::CreatePath(S(At("file/sub"))); }).rfind("Could not create path", 0), 0u);
}

TEST_F(FileOperations, RenameComparesNamesExactly) {
    // The bytes C3 A9 are the UTF-8 form of U+00E9, so this is the same name that is built from
    // UTF-16 further down.
    WriteFile(At("caf\xC3\xA9"), "1");
    // Equal names: nothing to do.
    YFile::Rename(S(At("caf\xC3\xA9")), S(At("caf\xC3\xA9")));
    // Names that differ only by an accent or by case are different files.
    YString accented = S(folder.Path());
    // The rename finds the file only if the UTF-16 name reaches the file system as the bytes C3 A9
    // written above.
    accented += YString::FromUtf16(u"/caf\u00e9");
    YFile::Rename(accented, S(At("cafe")));
    EXPECT_TRUE(fs::exists(At("cafe")));
    YFile::Rename(S(At("cafe")), S(At("CAFE")));
    EXPECT_TRUE(fs::exists(At("CAFE")));
    WriteFile(At("other"), "2");
    // "CAFE" exists already, so the rename must refuse; a plain POSIX rename would silently
    // replace it.
    EXPECT_EQ(MessageOf([&] {
                  YFile::Rename(S(At("other")), S(At("CAFE")));
              }).rfind("Could not rename file \"" + At("other") + "\" to \"" + At("CAFE") + "\".", 0),
              0u);
    EXPECT_EQ(ReadFile(At("CAFE")), "1");  // never overwritten
}

TEST_F(FileOperations, DeleteFolderNeedsAnEmptyFolder) {
    fs::create_directory(At("d"));
    WriteFile(At("d/f"), "");
    // The folder still holds "f". The call has to fail instead of removing content, which is the
    // work of DeleteRecursive.
    EXPECT_EQ(MessageOf([&] { YFile::DeleteFolder(S(At("d"))); }).rfind("Could not remove directory \"", 0), 0u);
    fs::remove(At("d/f"));
    YFile::DeleteFolder(S(At("d")));
    EXPECT_FALSE(fs::exists(At("d")));
}

TEST_F(FileOperations, CopyFileReplacesTheTargetWhole) {
    std::string data(200000, 0);
    // The low byte of i * 31 runs through all 256 values, zeros included, before it repeats: byte
    // 1 is 31 and byte 9 is 279 - 256 = 23. Text handling, a cut at a zero byte or a lost piece
    // would therefore show in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
    WriteFile(At("src"), data);
    WriteFile(At("dst"), "old");
    YFile::CopyFile(S(At("src")), S(At("dst")));
    EXPECT_EQ(ReadFile(At("dst")), data);
    EXPECT_EQ(YFile::GetFileSize(S(At("dst"))), 200000);
    // A missing file gives -1 and no exception.
    EXPECT_EQ(YFile::GetFileSize(S(At("missing"))), -1);
    // A failed copy leaves the old target.
    EXPECT_THROW(YFile::CopyFile(S(At("missing")), S(At("dst"))), YException);
    EXPECT_EQ(ReadFile(At("dst")), data);
}

TEST_F(FileOperations, CopyFileOrFolderReproducesATree) {
    fs::create_directories(At("src/sub/deeper"));
    WriteFile(At("src/a.txt"), "a");
    WriteFile(At("src/sub/b.txt"), "b");
    WriteFile(At("src/sub/deeper/c.txt"), "c");
    // "copy" does not exist yet, so the call has to create it as well as the folders below it.
    YFile::CopyFileOrFolder(S(At("src")), S(At("copy")));
    EXPECT_EQ(ReadFile(At("copy/a.txt")), "a");
    EXPECT_EQ(ReadFile(At("copy/sub/b.txt")), "b");
    EXPECT_EQ(ReadFile(At("copy/sub/deeper/c.txt")), "c");
}

// Callback for ForEachFile. The context must point to a std::vector<std::string>, because the cast
// is unchecked. Kind and path are joined into one string, as in "D /tmp/t", so a single comparison
// covers both.
void Record(const YString& path, void* context, bool isFolder) {
    static_cast<std::vector<std::string>*>(context)->push_back((isFolder ? "D " : "F ") + N(path));
}

TEST_F(FileOperations, ForEachFileVisitsContentBeforeFolders) {
    fs::create_directories(At("t/sub"));
    WriteFile(At("t/f"), "");
    WriteFile(At("t/sub/g"), "");
    std::vector<std::string> visits;
    YFile::ForEachFile(S(At("t")), Record, &visits, false);
    // The starting folder must be visited last, so it is left out of the sort. The three entries
    // before it then have a fixed order: 'D' sorts before 'F', and "t/f" before "t/sub/g".
    std::sort(visits.begin(), visits.end() - 1);  // directory order is the system's
    EXPECT_EQ(visits,
              (std::vector<std::string>{"D " + At("t/sub"), "F " + At("t/f"), "F " + At("t/sub/g"), "D " + At("t")}));
    visits.clear();
    YFile::ForEachFile(S(At("t")), Record, &visits, true);
    // The last argument takes one of the four visits away; only the count is checked here.
    EXPECT_EQ(visits.size(), 3u);
    visits.clear();
    // A start path that is a file itself gets exactly one visit, as a file.
    YFile::ForEachFile(S(At("t/f")), Record, &visits, false);
    EXPECT_EQ(visits, (std::vector<std::string>{"F " + At("t/f")}));
}

TEST_F(FileOperations, DeleteRecursiveNeverFollowsLinks) {
    fs::create_directories(At("outside/keep"));
    WriteFile(At("outside/keep/precious"), "p");
    fs::create_directories(At("tree/sub"));
    WriteFile(At("tree/sub/x"), "");
    WriteFile(At("tree/.hidden"), "");  // short dotted names go too
    // Following this link would reach "precious"; only the link itself may go.
    fs::create_directory_symlink(At("outside"), At("tree/link"));
    // This link points back to the tree's own root, so a walk that followed it would go round
    // through "sub/loop/sub/loop".
    fs::create_directory_symlink(At("tree"), At("tree/sub/loop"));
    YFile::DeleteRecursive(S(At("tree")));
    EXPECT_FALSE(fs::exists(At("tree")));
    EXPECT_EQ(ReadFile(At("outside/keep/precious")), "p");
}

TEST_F(FileOperations, ExecuteStartsProgramsWithoutAShell) {
    // With the last argument true the call returns the program's exit code, which is 1 for
    // /bin/false.
    EXPECT_EQ(YFile::Execute(S("/bin/false"), {}, YString(), true), 1);
    // "sh" has no slash, so it has to be found by searching for it. The list holds only the
    // arguments after the program name.
    EXPECT_EQ(YFile::Execute(S("sh"), {S("-c"), S("exit 3")}, YString(), true), 3);
    // Arguments arrive unchanged, spaces and shell characters included.
    YFile::Execute(S("sh"), {S("-c"), S("printf '%s' \"$1\" > out"), S("sh"), S("a b; $(x)")}, S(folder.Path()), true);
    // In "sh -c script sh arg" the word after the script becomes $0 and the next one $1, so the
    // script writes the last argument without a newline. The relative name "out" lands in the
    // test's folder because that was passed as the working folder.
    EXPECT_EQ(ReadFile(At("out")), "a b; $(x)");
    EXPECT_NE(fs::current_path().string(), folder.Path());  // our folder never changes
    EXPECT_EQ(MessageOf([&] {
                  // A program that cannot be started gives an exception, not an exit code.
                  YFile::Execute(S(At("no-such-program")), {}, YString(), true);
              }).rfind("Could not execute file \"" + At("no-such-program") + "\".", 0),
              0u);
}

TEST_F(FileOperations, AddressesOtherThanWebAndMailAreNeverStarted) {
    // A program name or a path handed in as an address starts nothing.
    const std::string marker = At("started");
    // The script leaves the marker file behind if it runs, so the marker's absence is the evidence
    // that it did not. The single quotes keep a path with spaces in one piece.
    WriteFile(At("prog.sh"), "#!/bin/sh\ntouch '" + marker + "'\n");
    // The script needs execute permission, or it could not start anyway and the test would prove
    // nothing.
    fs::permissions(At("prog.sh"), fs::perms::owner_all);
    YFile::ExecuteWWW(S(At("prog.sh")));
    YFile::ExecuteWWW(S("true"));
    YFile::ExecuteWWW(YString());
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(FileOperations, FileTimesInUtc) {
    WriteFile(At("f"), "x");
    const auto when = fs::last_write_time(At("f"));
    // 400 days is more than a leap year, so the write time falls in an earlier year than today and
    // cannot be mistaken for the current time.
    fs::last_write_time(At("f"), when - std::chrono::hours(24 * 400));
    YDateTime written, created;
    // Each output pointer may be null when that time is not wanted.
    YFile::GetFileTimes(S(At("f")), &created, &written, nullptr);
    // Converts from the file clock to the system clock, whose days are UTC days, and drops the
    // fraction of a second.
    const auto expected =
        std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(when - std::chrono::hours(24 * 400)));
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(expected)};
    EXPECT_EQ(written.year, static_cast<int>(day.year()));
    EXPECT_EQ(written.month, static_cast<int>(static_cast<unsigned>(day.month())));
    EXPECT_EQ(written.day, static_cast<int>(static_cast<unsigned>(day.day())));
    EXPECT_EQ(written.microsecond, 0);
    // Setting the write time gives no known creation time, so only a plausible year is asked for.
    EXPECT_GE(created.year, 2000);
    YFile::GetFileTimes(S(At("f")), nullptr, nullptr, nullptr);
    // The two spaces after "of" belong to the message and have to match.
    EXPECT_EQ(MessageOf([&] {
                  YFile::GetFileTimes(S(At("gone")), &written, nullptr, nullptr);
              }).rfind("Cannot retrieve file time of  \"" + At("gone") + "\". ", 0),
              0u);
}

using lh::test::ScratchUserFolders;

TEST(SpecialFolders, VendorFoldersFollowXdgAndTempIsCreated) {
    // The home pointer must be set before this body runs; the expected paths are built on that
    // scratch folder.
    const lh::test::TempFolder& home = *ScratchUserFolders::home;
    EXPECT_EQ(N(YFile::GetSpecialFolder(1)), home.Join("Veltrane"));
    const std::string temp = home.Join("Veltrane/!temp");
    EXPECT_EQ(N(YFile::GetSpecialFolder(21)), temp);
    EXPECT_TRUE(fs::is_directory(temp));
    // fs::remove takes only an empty folder, so this also relies on the earlier requests having
    // left nothing in it.
    fs::remove(temp);
    YFile::GetSpecialFolder(21);  // created again on every request
    EXPECT_TRUE(fs::is_directory(temp));
    EXPECT_EQ(N(YFile::GetSpecialFolder(0)), "/usr/local/share/Veltrane");
    EXPECT_EQ(N(YFile::GetSpecialFolder(14)), "/usr/local/share/Veltrane/LIB");
    EXPECT_TRUE(YFile::IsAbsolute(YFile::GetSpecialFolder(YFile::kTemporaryFolder)));
    // Numbers just outside the range 0 to 21 give an empty string, not an exception.
    EXPECT_EQ(YFile::GetSpecialFolder(-1).Length(), 0);
    EXPECT_EQ(YFile::GetSpecialFolder(22).Length(), 0);
}

}  // namespace
