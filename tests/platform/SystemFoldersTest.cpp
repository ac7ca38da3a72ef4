/*
 * Checks how special folders are worked out from the environment, the user-dirs.dirs file and
 * built-in defaults, and how the program finds its home, its own module and the current folder.
 * The folder tests share a fixture that changes environment variables and restores them
 * afterwards, since these belong to the whole process and would leak into later tests. Each such
 * test first sets up a known home, then overrides single variables, then asks for folders.
 */
#include "platform/SystemFolders.h"

#include "tests/platform/module_probe/ModuleProbe.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <gtest/gtest.h>

namespace lh::platform {
namespace {

// Sets environment variables for one test and puts the old values back.
class EnvironmentFixture : public ::testing::Test {
protected:
    // Changes a variable, or removes it when value is null. Only the first change of a name saves
    // the old value; a second one, as when UseHome clears XDG_CONFIG_HOME and the test then sets
    // it, would otherwise save the test's own value.
    void Set(const std::string& name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            // Copied into a string because a later setenv may invalidate the pointer from getenv.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value != nullptr)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

    // Runs after a failed assertion too, so the environment is restored either way.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // A known user: every XDG variable cleared, home and config in a fixture.
    void UseHome(const std::string& home) {
        // Every change goes through Set, so TearDown can undo it.
        Set("HOME", home.c_str());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR",
                                 "XDG_DESKTOP_DIR", "XDG_MUSIC_DIR", "XDG_VIDEOS_DIR", "XDG_PICTURES_DIR", "TMPDIR"})
            Set(name, nullptr);
    }

private:
    // An empty optional means the variable was not set, which is different from being set to an
    // empty string.
    std::map<std::string, std::optional<std::string>> saved_;
};

using SystemFoldersTest = EnvironmentFixture;

TEST_F(SystemFoldersTest, DefaultsFollowTheHomeFolder) {
    UseHome("/home/ann");
    const std::pair<SpecialFolder, std::string> cases[] = {
        {SpecialFolder::CommonVendorData, "/usr/local/share/Veltrane"},
        {SpecialFolder::UserVendorData, "/home/ann/.config/Veltrane"},
        {SpecialFolder::Profile, "/home/ann"},
        {SpecialFolder::CommonDocuments, "/home/ann/Documents"},
        {SpecialFolder::Documents, "/home/ann/Documents"},
        {SpecialFolder::ProgramFiles, "/opt"},
        {SpecialFolder::CommonProgramFiles, ""},
        {SpecialFolder::CommonStartMenu, "/usr/share/applications"},
        {SpecialFolder::StartMenu, "/home/ann/.local/share/applications"},
        {SpecialFolder::CommonPrograms, "/usr/share/applications"},
        {SpecialFolder::Programs, "/home/ann/.local/share/applications"},
        {SpecialFolder::CommonDesktop, ""},
        {SpecialFolder::Desktop, "/home/ann/Desktop"},
        {SpecialFolder::System, ""},
        {SpecialFolder::CommonVendorLibrary, "/usr/local/share/Veltrane/LIB"},
        {SpecialFolder::Fonts, "/usr/share/fonts"},
        {SpecialFolder::Downloads, "/home/ann/Downloads"},
        {SpecialFolder::Music, "/home/ann/Music"},
        {SpecialFolder::Videos, "/home/ann/Videos"},
        {SpecialFolder::Pictures, "/home/ann/Pictures"},
        {SpecialFolder::Temporary, "/tmp"},
    };
    // The table needs a row for each folder, so a newly added one fails here until its default is
    // listed.
    ASSERT_EQ(std::size(cases), static_cast<size_t>(kSpecialFolderCount));
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ(GetSpecialFolder(folder), expected) << static_cast<int>(folder);
    EXPECT_EQ(GetSpecialFolder(-1), "");
    EXPECT_EQ(GetSpecialFolder(kSpecialFolderCount), "");
}

TEST_F(SystemFoldersTest, AbsoluteXdgVariablesWinAndRelativeOnesAreIgnored) {
    // The trailing slash must not survive: Profile is expected as /home/ann.
    UseHome("/home/ann/");
    Set("XDG_CONFIG_HOME", "/cfg/");
    // A relative value counts as unset, so Programs falls back to .local/share under the home.
    Set("XDG_DATA_HOME", "relative/data");
    Set("XDG_DOWNLOAD_DIR", "/mnt/dl");
    Set("TMPDIR", "/var/tmp/");
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::UserVendorData), "/cfg/Veltrane");
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Profile), "/home/ann");
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Programs), "/home/ann/.local/share/applications");
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Downloads), "/mnt/dl");
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Temporary), "/var/tmp");
}

TEST_F(SystemFoldersTest, UserDirsFileNamesTheUserFolders) {
    lh::test::TempFolder config;
    UseHome("/home/ann");
    Set("XDG_CONFIG_HOME", config.Path().c_str());
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the first lookup. $HOME expands to the fixture's home, and the trailing slash of
    // /srv/music/ is dropped.
    std::ofstream(config.Join("user-dirs.dirs")) << "# written by xdg-user-dirs-update\n"
                                                    "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                    "XDG_MUSIC_DIR=\"/srv/music/\"\n"
                                                    "XDG_VIDEOS_DIR=\"relative\"\n"
                                                    "XDG_PICTURES_DIR=$HOME/unquoted\n";
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Documents), "/home/ann/Dokumente");
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Music), "/srv/music");
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Videos), "/home/ann/Videos") << "a relative entry is ignored";
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Pictures), "/home/ann/Pictures") << "a malformed entry is ignored";
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Downloads), "/home/ann/Downloads") << "a missing entry";
}

TEST_F(SystemFoldersTest, AnOversizedUserDirsFileIsNotRead) {
    lh::test::TempFolder config;
    UseHome("/home/ann");
    Set("XDG_CONFIG_HOME", config.Path().c_str());
    // The valid entry comes before the 100 KiB of filler, so getting the default back shows that
    // not even the start of the file was used.
    std::ofstream(config.Join("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                 << std::string(100 * 1024, '#') << "\n";
    EXPECT_EQ(GetSpecialFolder(SpecialFolder::Documents), "/home/ann/Documents");
}

TEST_F(SystemFoldersTest, WithoutHomeTheUsersOwnEntryIsUsed) {
    Set("HOME", nullptr);
    const std::string home = HomeFolder();
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(home.front(), '/');
    // A relative HOME is treated like a missing one and gives the same answer.
    Set("HOME", "not/absolute");
    EXPECT_EQ(HomeFolder(), home);
}

TEST(ModulePathTest, NamesTheFileHoldingThisCode) {
    const std::string path = OwnModulePath();
    // On Linux this link points to the running executable, which holds this test's code.
    EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").string());
}

TEST(ModulePathTest, InASharedLibraryNamesTheLibrary) {
    // The probe makes its lookup from inside a shared library, so the answer must be that library
    // and not the test program.
    const std::filesystem::path path = ModuleProbePath();
    EXPECT_TRUE(path.is_absolute()) << path;
    EXPECT_EQ(path.filename(), "libplatform_module_probe.so");
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(ModulePathTest, CurrentFolderIsTheWorkingDirectory) {
    EXPECT_EQ(CurrentFolder(), std::filesystem::current_path().string());
}

}  // namespace
}  // namespace lh::platform
