// Backups of all preset files and their restore, including backups made to
// write outside the vendor folder.
#include <filesystem>
#include <memory>

#include "io/resources/YLargeResourceLibrary.h"
#include "io/streams/YFileStream.h"
#include "presets/manager/YPresetBackup.h"
#include "presets/manager/YPresetTree.h"
#include "tests/presets/manager/PresetTestSupport.h"

namespace presets_test {
namespace {

namespace fs = std::filesystem;

// Paths are relative to root, so listings of different temporary folders can be compared. Only
// regular files are listed, which means an empty folder left behind does not show.
std::vector<std::string> FilesBelow(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
    }
    // A directory iterator promises no order, so the list is sorted before tests compare it with
    // literal lists.
    std::sort(files.begin(), files.end());
    return files;
}

// The vendor folder, the backup file and the restore target live in three separate temporary
// folders, so the backup file never turns up in a listing of the other two.
class Backup : public ::testing::Test {
protected:
    // Four files are written but only two belong in a backup. notes.txt has the wrong ending,
    // while Stale.presets has the right one and is left out only because it lies below
    // PRESETBACKUP, where a restore puts its safety copies.
    void SetUp() override {
        fs::create_directories(vendor.Join("Lanternhall"));
        fs::create_directories(vendor.Join("PRESETBACKUP/Old"));
        WriteBytes(vendor.Join("Lanternhall/YADSR.presets"),
                   Quoted("<YADSRpresets><preset name='a' v='1'/></YADSRpresets>"));
        WriteBytes(vendor.Join("Top.presets"), Quoted("<Toppresets><preset name='t'/></Toppresets>"));
        WriteBytes(vendor.Join("PRESETBACKUP/Old/Stale.presets"), "<x/>");
        WriteBytes(vendor.Join("Lanternhall/notes.txt"), "not a preset file");
    }
    std::string BackupFile() const { return elsewhere.Join("all.presetbackup"); }

    lh::test::TempFolder vendor;
    lh::test::TempFolder elsewhere;
    lh::test::TempFolder restored;
};

// The count of 2 must agree in the backup's result, in its message and in the restore's result.
// The target starts empty, so there is nothing to merge with and the files must come back byte for
// byte.
TEST_F(Backup, RestoringOntoAnEmptyFolderGivesTheSameBytesWithoutTheSafetyFolder) {
    const YPresetBackupResult made = BackupPresets(Y(vendor.Path()), Y(BackupFile()));
    EXPECT_EQ(made.processed.GetCount(), 2);
    EXPECT_NE(Text(FormatBackupMessage(made)).find("processed 2 preset files"), std::string::npos);
    const YPresetBackupResult result = RestorePresets(Y(BackupFile()), Y(restored.Path()));
    EXPECT_TRUE(result.errors.IsEmpty()) << Text(result.errors);
    EXPECT_EQ(result.written, 2);
    EXPECT_EQ(FilesBelow(restored.Path()), (std::vector<std::string>{"Lanternhall/YADSR.presets", "Top.presets"}));
    for (const char* file : {"Lanternhall/YADSR.presets", "Top.presets"}) {
        EXPECT_EQ(ReadBytes(restored.Join(file)), ReadBytes(vendor.Join(file))) << file;
    }
}

TEST_F(Backup, RestoringOverAFileMergesAfterASafetyCopy) {
    BackupPresets(Y(vendor.Path()), Y(BackupFile()));
    fs::create_directories(restored.Join("Lanternhall"));
    // One preset is unknown to the backup, and 'A' matches the backup's 'a' when case is ignored.
    // Merging must therefore give 2 presets, not 3.
    const std::string mine = Quoted("<YADSRpresets><preset name='mine'/><preset name='A' v='0'/></YADSRpresets>");
    WriteBytes(restored.Join("Lanternhall/YADSR.presets"), mine);
    const YPresetBackupResult result = RestorePresets(Y(BackupFile()), Y(restored.Path()));
    EXPECT_TRUE(result.errors.IsEmpty()) << Text(result.errors);
    // The safety copy keeps the same relative path below PRESETBACKUP and must hold the bytes from
    // before the merge, so it has to be made before the file is written.
    EXPECT_EQ(ReadBytes(restored.Join("PRESETBACKUP/Lanternhall/YADSR.presets")), mine);
    YXmlNode merged;
    merged.LoadFromFile(Y(restored.Join("Lanternhall/YADSR.presets")));
    EXPECT_EQ(merged.GetChildCount(), 2) << "mine stays, A is replaced by the backup's a";
    // The second child is the matched preset. Its v was "0" in the user's file and "1" in the
    // backup, so "1" shows that the backup wins where names match.
    EXPECT_EQ(merged.GetFirstChild()->GetNextSibling()->GetAttributeText("v"_yh, YString()), "1"_ys);
}

// An accepted path is relative, uses forward slashes, has no empty, "." or ".." part, and ends in
// ".presets" or "presets.xml" in either case. "x.presets/.." has the right ending only in the
// middle, and "a/../../x.presets" climbs out only after entering a folder, so checking just the
// start or just the ending would not be enough.
TEST(BackupPaths, OnlyPresetFilesInsideTheVendorFolderAreWritten) {
    const struct {
        const char* path;
        bool safe;
    } cases[] = {
        {"Lanternhall/YADSR.presets", true},
        {"Top.PRESETS", true},
        {"Dir/Namepresets.xml", true},
        {"presets.xml", true},
        {"/etc/x.presets", false},
        {"../x.presets", false},
        {"a/../../x.presets", false},
        {"a//x.presets", false},
        {"./x.presets", false},
        {"a\\x.presets", false},
        {"C:/x.presets", false},
        {"x.sh", false},
        {"", false},
        {"dir/", false},
        {"x.presets/..", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSafeBackupEntryPath(Y(c.path)), c.safe) << c.path;
}

// A trailing "presets.xml" in the file name becomes ".presets", so "Namepresets.xml" gives
// "Name.presets". A file called just "presets.xml" would be left without a name and stays as it
// is, and a folder such as "presets.xml.d" is not touched.
TEST(BackupPaths, LegacyNamesChangeOnlyInTheirFileName) {
    const struct {
        const char* from;
        const char* to;
    } cases[] = {
        {"Dir/Namepresets.xml", "Dir/Name.presets"},
        {"Dir/NamePRESETS.XML", "Dir/Name.presets"},
        {"Dir/presets.xml", "Dir/presets.xml"},
        {"presets.xml", "presets.xml"},
        {"presets.xml.d/Name.presets", "presets.xml.d/Name.presets"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(RestoredEntryPath(Y(c.from))), c.to) << c.from;
}

// A library whose entries name paths and hold bytes of the test's choosing.
class FixedSource : public YLargeResourceSource {
public:
    explicit FixedSource(std::string bytes) : bytes_(std::move(bytes)) {}
    YStream* OpenEntrySource(void*, YXmlNode* element) override {
        // The root element has no parent and carries no data. Every element below it gets a new
        // stream with the same bytes.
        if (element->GetParent() == nullptr) return nullptr;
        auto* stream = new YMemoryStream;
        stream->Write(bytes_.data(), int64_t(bytes_.size()));
        // Writing leaves the position at the end, so without this seek a reader would find
        // nothing.
        stream->Seek(0, kSeekStart);
        return stream;
    }

private:
    std::string bytes_;
};

TEST(BackupPaths, AMaliciousBackupWritesNothingOutsideTheVendorFolder) {
    lh::test::TempFolder sandbox;
    fs::create_directories(sandbox.Join("vendor"));
    const std::string library = sandbox.Join("evil.presetbackup");
    // The first content parses as a preset file and the second does not, which separates refusal
    // by path from refusal by content.
    for (const char* bytes : {"<p><preset name=\"x\"/></p>", "#!/bin/sh\necho owned\n"}) {
        YXmlNode definition("PresetBackup"_ys);
        for (const char* path :
             {"../escaped.presets", "/tmp/abs.presets", "ok/../../up.presets", "run.sh", "Good.presets"}) {
            definition.AddSubItem("file"_ys)->SetAttribute("path"_yh, YVariant::FromString(Y(path)));
        }
        {
            YFileStream out(Y(library), kFileReplace);
            FixedSource source(bytes);
            // The library is built directly from the definition, not through BackupPresets, so it
            // can hold paths that do not come from real files in a vendor folder.
            YLargeResourceLibrary::Build(nullptr, definition, out, source, 3);
            out.Close();
        }
        // One bad entry must not stop the rest: in the first round Good.presets is written
        // although the other entries are refused. In the second round even Good.presets is
        // refused, because its bytes do not parse.
        const YPresetBackupResult result = RestorePresets(Y(library), Y(sandbox.Join("vendor")));
        EXPECT_FALSE(result.errors.IsEmpty());
        const bool parses = bytes[0] == '<';
        EXPECT_EQ(FilesBelow(sandbox.Join("vendor")),
                  parses ? std::vector<std::string>{"Good.presets"} : std::vector<std::string>{});
        // Listing the whole sandbox also catches "../escaped.presets" and "ok/../../up.presets",
        // which would land beside the vendor folder.
        EXPECT_EQ(FilesBelow(sandbox.Path()).size(), parses ? 2u : 1u) << "only the library and Good.presets";
        // The folder is emptied between rounds, or Good.presets from the first round would be
        // counted in the second.
        fs::remove_all(sandbox.Join("vendor"));
        fs::create_directories(sandbox.Join("vendor"));
    }
}

}  // namespace
}  // namespace presets_test
