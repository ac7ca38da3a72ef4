/*
 * Checks directory listing, file attributes and times, create, delete and rename operations, and
 * the replacing of file contents through a temporary file. Most tests work in a temporary folder
 * of their own, prepare it with std::filesystem or the small helpers below, and then compare both
 * the return value and the error left in GetLastError. Replacing goes through
 * CreateTemporaryFileBeside, then writing, then either CommitTemporaryFile or
 * DiscardTemporaryFile. The last test kills a process between writing and commit to see which
 * leftovers the next save clears away.
 */
#include "platform/FileSystem.h"

#include "platform/Errors.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace lh::platform {
namespace {

namespace fs = std::filesystem;

// Binary mode and a stream copy keep zero bytes intact. A file that cannot be opened reads as an
// empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    // The unnamed stream is destroyed at the end of this statement, so the contents are written
    // out and the file is closed before the function returns. An existing file is truncated.
    std::ofstream(path, std::ios::binary) << content;
}

// Directories list their entries in no fixed order, so the names are sorted before they are
// compared.
std::vector<std::string> Names(const std::vector<DirectoryEntry>& entries) {
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : entries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

// The result points into entries and is valid while that vector is alive and unchanged; null means
// that no entry has the name.
const DirectoryEntry* Find(const std::vector<DirectoryEntry>& entries, const std::string& name) {
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
    return found != entries.end() ? &*found : nullptr;
}

// root/ a.txt .hidden sub/ sub/b.txt loop -> root, outside -> a folder
// elsewhere holding secret.txt, dangling -> nowhere.
class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = tree_.Join("root");
        fs::create_directories(root_ + "/sub");
        WriteFile(root_ + "/a.txt", "a");
        WriteFile(root_ + "/.hidden", "h");
        WriteFile(root_ + "/sub/b.txt", "b");
        fs::create_directory(tree_.Join("elsewhere"));
        WriteFile(tree_.Join("elsewhere/secret.txt"), "s");
        // This link leads back to its own parent, so a recursion that followed it would go round
        // through loop/loop and so on.
        fs::create_directory_symlink(root_, root_ + "/loop");
        fs::create_directory_symlink(tree_.Join("elsewhere"), root_ + "/outside");
        fs::create_symlink(tree_.Join("nowhere"), root_ + "/dangling");
    }

    lh::test::TempFolder tree_;
    std::string root_;
};

using DirectoryTest = TreeFixture;

TEST_F(DirectoryTest, EntriesCarryTheirKinds) {
    std::vector<DirectoryEntry> entries;
    ASSERT_TRUE(ListDirectory(root_, false, entries));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{".hidden", "a.txt", "dangling", "loop", "outside", "sub"}));
    struct Case {
        std::string name;
        bool isFolder, isLink, isHidden;
    };
    // isFolder describes what a link leads to, isLink the entry itself, so loop and outside are
    // both. dangling leads nowhere and is therefore no folder.
    const Case cases[] = {
        {".hidden", false, false, true}, {"a.txt", false, false, false}, {"dangling", false, true, false},
        {"loop", true, true, false},     {"outside", true, true, false}, {"sub", true, false, false},
    };
    for (const Case& c : cases) {
        const DirectoryEntry* entry = Find(entries, c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->isFolder, c.isFolder) << c.name;
        EXPECT_EQ(entry->isLink, c.isLink) << c.name;
        EXPECT_EQ(entry->isHidden, c.isHidden) << c.name;
    }
}

TEST_F(DirectoryTest, RecursionNeverFollowsLinkedFolders) {
    std::vector<DirectoryEntry> entries;
    ASSERT_TRUE(ListDirectory(root_, true, entries));
    // The links are listed but not entered: following them would add names such as loop/a.txt or
    // outside/secret.txt. Entries from deeper folders carry their path relative to the start, as
    // in sub/b.txt.
    EXPECT_EQ(Names(entries),
              (std::vector<std::string>{".hidden", "a.txt", "dangling", "loop", "outside", "sub", "sub/b.txt"}));
}

TEST_F(DirectoryTest, ReaderListsOneAtATimeAndFailsOnMissingFolders) {
    DirectoryReader reader;
    EXPECT_FALSE(reader.Open(root_ + "/missing"));
    EXPECT_EQ(GetLastError(), ENOENT);
    EXPECT_FALSE(reader.Open(root_ + "/a.txt"));
    EXPECT_EQ(GetLastError(), ENOTDIR);
    // The same reader can be opened again after failed attempts.
    ASSERT_TRUE(reader.Open(root_ + "/sub"));
    DirectoryEntry entry;
    ASSERT_TRUE(reader.Next(entry));
    EXPECT_EQ(entry.name, "b.txt");
    EXPECT_FALSE(reader.Next(entry));
    // Asking again after the end keeps returning false.
    EXPECT_FALSE(reader.Next(entry));
    std::vector<DirectoryEntry> entries;
    EXPECT_FALSE(ListDirectory(root_ + "/missing", true, entries));
}

TEST_F(DirectoryTest, AttributesDescribeTheEntry) {
    FileAttributes attributes;
    ASSERT_TRUE(GetFileAttributes(root_ + "/a.txt", attributes));
    EXPECT_FALSE(attributes.isFolder);
    EXPECT_EQ(attributes.size, 1);
    EXPECT_FALSE(attributes.isHidden);
    ASSERT_TRUE(GetFileAttributes(root_ + "/.hidden", attributes));
    EXPECT_TRUE(attributes.isHidden);
    ASSERT_TRUE(GetFileAttributes(root_ + "/outside", attributes));
    EXPECT_TRUE(attributes.isFolder);
    EXPECT_TRUE(attributes.isLink);
    // A link without a target still has attributes of its own, unlike a name that does not exist.
    ASSERT_TRUE(GetFileAttributes(root_ + "/dangling", attributes));
    EXPECT_TRUE(attributes.isLink);
    EXPECT_FALSE(attributes.isFolder);
    EXPECT_FALSE(GetFileAttributes(root_ + "/missing", attributes));
    EXPECT_EQ(GetLastError(), ENOENT);

    EXPECT_TRUE(FileExists(root_ + "/a.txt"));
    EXPECT_TRUE(FileExists(root_ + "/sub"));
    // FileExists follows the link and so says no here, although GetFileAttributes above finds the
    // entry.
    EXPECT_FALSE(FileExists(root_ + "/dangling"));
    EXPECT_TRUE(FolderExists(root_ + "/sub"));
    EXPECT_FALSE(FolderExists(root_ + "/a.txt"));
}

TEST(FileTimesTest, TimesAreUtcBrokenDown) {
    lh::test::TempFolder folder;
    const std::string path = folder.Join("dated.txt");
    WriteFile(path, "x");
    // 2024-02-29 23:59:58 UTC, a leap day just before midnight.
    const std::chrono::sys_seconds moment{std::chrono::seconds{1709251198}};
    // The file clock may count from another epoch than the system clock, so the moment has to be
    // converted.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(moment));

    FileTime modification;
    FileTime creation;
    FileTime access;
    ASSERT_TRUE(GetFileTimes(path, &creation, &modification, &access)) << GetLastErrorText();
    // These fields also show that no local time zone is applied: one hour east of UTC the same
    // moment is already 1 March.
    EXPECT_EQ(modification.year, 2024);
    EXPECT_EQ(modification.month, 2);
    EXPECT_EQ(modification.day, 29);
    EXPECT_EQ(modification.hour, 23);
    EXPECT_EQ(modification.minute, 59);
    EXPECT_EQ(modification.second, 58);
    // The creation time cannot be set through std::filesystem, so just a lower bound for its year
    // is checked.
    EXPECT_GE(creation.year, 2024) << "created now (birth or change time)";
    // Each of the three results is optional, and a null pointer skips it.
    EXPECT_TRUE(GetFileTimes(path, nullptr, nullptr, nullptr));
    EXPECT_FALSE(GetFileTimes(folder.Join("missing"), &creation, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ENOENT);
}

TEST(FileOperationsTest, FoldersAreCreatedAndRemovedOneAtATime) {
    lh::test::TempFolder folder;
    const std::string path = folder.Join("new");
    ASSERT_TRUE(CreateFolder(path));
    EXPECT_FALSE(CreateFolder(path));
    EXPECT_EQ(GetLastError(), EEXIST);
    // Just the last part of a path is created, so this fails because folder a does not exist.
    EXPECT_FALSE(CreateFolder(folder.Join("a/b")));
    EXPECT_EQ(GetLastError(), ENOENT);
    WriteFile(path + "/f", "f");
    EXPECT_FALSE(DeleteEmptyFolder(path));
    // A folder with contents is refused, not emptied; it can go once the file inside is deleted.
    EXPECT_EQ(GetLastError(), ENOTEMPTY);
    ASSERT_TRUE(DeleteFile(path + "/f"));
    EXPECT_FALSE(DeleteFile(path + "/f"));
    ASSERT_TRUE(DeleteEmptyFolder(path));
    EXPECT_FALSE(fs::exists(path));
}

TEST(FileOperationsTest, DeletingALinkKeepsItsTarget) {
    lh::test::TempFolder folder;
    WriteFile(folder.Join("target"), "t");
    fs::create_symlink(folder.Join("target"), folder.Join("link"));
    // The link itself is removed, not the file it names.
    ASSERT_TRUE(DeleteFile(folder.Join("link")));
    EXPECT_EQ(ReadFile(folder.Join("target")), "t");
}

TEST(FileOperationsTest, RenameNeverReplacesAnExistingName) {
    lh::test::TempFolder folder;
    WriteFile(folder.Join("old"), "old");
    WriteFile(folder.Join("taken"), "taken");
    // A plain POSIX rename would silently replace the taken name. Here it must fail with EEXIST
    // and leave both files as they were.
    EXPECT_FALSE(RenameNoReplace(folder.Join("old"), folder.Join("taken")));
    EXPECT_EQ(GetLastError(), EEXIST);
    EXPECT_EQ(ReadFile(folder.Join("taken")), "taken");
    EXPECT_EQ(ReadFile(folder.Join("old")), "old");

    ASSERT_TRUE(RenameNoReplace(folder.Join("old"), folder.Join("new")));
    EXPECT_EQ(ReadFile(folder.Join("new")), "old");
    EXPECT_FALSE(fs::exists(folder.Join("old")));
    // Folders are renamed by the same call as files.
    fs::create_directory(folder.Join("dir"));
    ASSERT_TRUE(RenameNoReplace(folder.Join("dir"), folder.Join("dir2")));
    EXPECT_TRUE(fs::is_directory(folder.Join("dir2")));
    EXPECT_FALSE(RenameNoReplace(folder.Join("missing"), folder.Join("other")));
    EXPECT_EQ(GetLastError(), ENOENT);
}

// Names in folder other than the ones given, e.g. left-over temporary files.
std::vector<std::string> OtherNames(const std::string& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
    }
    return others;
}

TEST(FileReplaceTest, ReplacesContentsAndKeepsPermissions) {
    lh::test::TempFolder folder;
    const std::string target = folder.Join("settings.xml");
    // At 28 bytes this is longer than the 8 new ones, so any tail left from the old contents would
    // show in the comparison.
    WriteFile(target, "old contents that are longer");
    // The new contents arrive in a file created separately, so these permissions survive only if
    // they are carried over from the old target.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The explicit length of 8 keeps the zero byte and what follows it; without it the string
    // would end after "new".
    const std::string content = std::string("new\0data", 8);
    ASSERT_TRUE(ReplaceFileContents(target, content.data(), content.size())) << GetLastErrorText();
    EXPECT_EQ(ReadFile(target), content);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(OtherNames(folder.Path(), {"settings.xml"}).empty());

    // A target that does not exist yet is created, and zero bytes are valid contents.
    ASSERT_TRUE(ReplaceFileContents(folder.Join("fresh.bin"), "", 0));
    EXPECT_EQ(ReadFile(folder.Join("fresh.bin")), "");
}

TEST(FileReplaceTest, AFailedCommitLeavesTheTargetAlone) {
    lh::test::TempFolder folder;
    // A non-empty folder cannot be replaced by a file.
    const std::string target = folder.Join("busy");
    fs::create_directory(target);
    WriteFile(target + "/keep", "keep");
    EXPECT_FALSE(ReplaceFileContents(target, "x", 1));
    EXPECT_EQ(ReadFile(target + "/keep"), "keep");
    EXPECT_TRUE(OtherNames(folder.Path(), {"busy"}).empty()) << "the temporary file is removed";

    // Without the parent folder there is no place for a temporary file, so the save fails with
    // ENOENT.
    EXPECT_FALSE(ReplaceFileContents(folder.Join("missing/file"), "x", 1));
    EXPECT_EQ(GetLastError(), ENOENT);
}

TEST(FileReplaceTest, TemporaryFilesAreNewAndBesideTheTarget) {
    lh::test::TempFolder folder;
    const std::string target = folder.Join("preset.ybx");
    // The call creates an empty file and returns its path, so the name is already taken when the
    // second call picks one.
    const std::string first = CreateTemporaryFileBeside(target);
    const std::string second = CreateTemporaryFileBeside(target);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    // In the target's folder the file is also on the target's file system; a rename across file
    // systems would fail.
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(target).parent_path());
    EXPECT_EQ(ReadFile(first), "");
    WriteFile(first, "written by a stream");
    ASSERT_TRUE(CommitTemporaryFile(first, target));
    EXPECT_EQ(ReadFile(target), "written by a stream");
    DiscardTemporaryFile(second);
    // The commit has used up the first file and the discard has deleted the second, so the target
    // stands alone.
    EXPECT_TRUE(OtherNames(folder.Path(), {"preset.ybx"}).empty());
}

// Saves of the target and of another file in its folder, written up to the
// commit by a child process that is then killed with -9; returns the names of
// the temporary files it left.
std::vector<std::string> KillSavingChild(const std::string& folder, const std::vector<std::string>& targets) {
    // The pipe carries a single byte that tells the parent that all temporary files are written.
    int ready[2];
    if (pipe(ready) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        for (const std::string& target : targets) WriteFile(CreateTemporaryFileBeside(target), std::string(4096, 'x'));
        const char byte = 1;
        // The child waits here with its files uncommitted until the parent kills it.
        if (write(ready[1], &byte, 1) == 1) pause();
        // Reached if the write fails or pause returns. _exit skips the exit handlers and stream
        // buffers copied from the parent, so the child does not go on as a second test run.
        _exit(1);
    }
    // With the parent's copy of the write end closed, read returns 0 if the child dies early;
    // otherwise it would wait forever.
    close(ready[1]);
    char byte = 0;
    const bool written = child > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (child > 0) {
        kill(child, SIGKILL);
        // Until it is reaped, a killed child remains as a zombie and its process id still exists,
        // so its files could seem to have a living owner.
        waitpid(child, nullptr, 0);
    }
    // With no expected names, OtherNames returns everything in the folder.
    return written ? OtherNames(folder, {}) : std::vector<std::string>{};
}

TEST(FileReplaceTest, TheNextSaveRemovesWhatKilledSavesOfTheTargetLeft) {
    lh::test::TempFolder folder;
    const std::string target = folder.Join("preset.ybx");
    const std::vector<std::string> left = KillSavingChild(folder.Path(), {target, folder.Join("other.ybx")});
    ASSERT_EQ(left.size(), 2u);
    // rfind with position 0 is a test for a prefix; it picks the leftover of this target, and the
    // other name belongs to other.ybx.
    const std::string killed = *std::find_if(
        left.begin(), left.end(), [](const std::string& name) { return name.rfind(".preset.ybx.", 0) == 0; });
    const std::string otherTarget = left[0] == killed ? left[1] : left[0];

    // A save of ours still writing, and the name it would have if its
    // process id had been reused by a process started later.
    const std::string live = fs::path(CreateTemporaryFileBeside(target)).filename().string();
    ASSERT_NE(live.find('-'), std::string::npos) << live << " names no owner";
    // The start value stands in hexadecimal between the first two dashes. A name ending in
    // 1f-2a0-3.tmp gives 2a0, and the copy built below ends in 1f-2a1-3.tmp: the same process id
    // with a different start. The target's own name must not contain a dash, or the wrong part
    // would be cut out.
    const size_t startBegin = live.find('-') + 1;
    const size_t startEnd = live.find('-', startBegin);
    const unsigned long long start = std::stoull(live.substr(startBegin, startEnd - startBegin), nullptr, 16);
    std::ostringstream reused;
    reused << live.substr(0, startBegin) << std::hex << start + 1 << live.substr(startEnd);
    WriteFile(folder.Join(reused.str()), "stale");
    // Names that record no owner are never touched.
    const std::vector<std::string> foreign = {".preset.ybx.1b484c3870cc.tmp", ".preset.ybx.notes.tmp",
                                              ".preset.ybx.0x1-2-3.tmp"};
    // The last of these has both dashes of an owned name, but its first part is written with an 0x
    // prefix and does not count as an owner.
    for (const std::string& name : foreign) WriteFile(folder.Join(name), "kept");

    ASSERT_TRUE(ReplaceFileContents(target, "new", 3));
    EXPECT_EQ(ReadFile(target), "new");
    std::vector<std::string> expected = foreign;
    // Two names are missing from the list on purpose, the killed save's file and the one with the
    // changed start. The live file stays because its owner still runs, the other leftover because
    // it belongs to another target.
    expected.insert(expected.end(), {"preset.ybx", live, otherTarget});
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names = OtherNames(folder.Path(), {});
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected) << "removed: " << killed << " and " << reused.str();
    DiscardTemporaryFile(folder.Join(live));
}

}  // namespace
}  // namespace lh::platform
