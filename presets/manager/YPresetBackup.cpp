/*
 * Packs the preset files below a folder into one library file and merges them back. BackupPresets
 * turns the file list into the library's definition and hands it to the builder with the base
 * folder. RestorePresets takes one entry at a time through a name check, a size-limited unpack and
 * a parse before it writes or merges anything. A YException ends only its own entry, and the
 * result gathers paths, counts and error lines for the two message functions.
 */
#include "presets/manager/YPresetBackup.h"

#include <memory>

#include "core/errors/YException.h"
#include "core/text/YFormatter.h"
#include "io/files/YFile.h"
#include "io/files/YFileFilterList.h"
#include "io/resources/YLargeResourceLibrary.h"
#include "io/streams/YFileStream.h"
#include "io/streams/YMemoryStream.h"
#include "presets/manager/YPresetManager.h"
#include "presets/manager/YPresetMerge.h"
#include "presets/manager/YPresetTree.h"

namespace {

const YString kLegacySuffix("presets.xml"_ys);
const YString kPresetSuffix(".presets"_ys);
const YHashedString kPathKey("path"_ys);
constexpr int32_t kBackupFlags = kLargeLibraryCompressEntries | kLargeLibraryCompressDefinition;

// A text shorter than the suffix gives a negative start and is refused before the compare.
bool EndsWithNoCase(const YString& text, const YString& suffix) {
    const int32_t start = text.Length() - suffix.Length();
    return start >= 0 && text.CompareNoCase(start, suffix, 0, suffix.Length()) == 0;
}

// The '/' must follow the folder name directly: "presetbackup/A.presets" matches "PRESETBACKUP",
// while "PRESETBACKUP2/A.presets" has '2' at index 12 and does not.
bool FirstPartIs(const YString& path, const YString& folder) {
    const int32_t n = folder.Length();
    return path.Length() > n && path.CharAt(n) == '/' && path.CompareNoCase(0, folder, 0, n) == 0;
}

YString JoinLines(const YStringArray& list) {
    YString text;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        if (i > 0) text += ", "_ys;
        text += list[i];
    }
    return text;
}

void WriteFileBytes(const YString& path, YMemoryStream& data) {
    YFileStream file(path, kFileReplace);
    // The stream has been read by the parser before it gets here, so the copy has to start again
    // from the first byte.
    data.Seek(0, kSeekStart);
    CopyStream(data, file, INT64_MAX);
    file.Close();
}

// One entry of a restore; throws YException for the entry's error line.
void RestoreEntry(YLargeResourceLibrary& library, YXmlNode& element, const YString& vendorFolder,
                  YPresetBackupResult& result) {
    const YString stored = element.GetRequiredAttribute(kPathKey).AsString();
    if (!IsSafeBackupEntryPath(stored)) {
        throw YException(
            YFormatter("The backup entry \"{0}\" is not a preset file and was skipped."_ys).AddString(stored).Result());
    }
    const YString rel = RestoredEntryPath(stored);
    YMemoryStream data;
    {
        std::unique_ptr<YLargeResourceEntry> entry(library.OpenEntry(element));
        // Asking for one byte past the limit tells an entry that is too large from one of exactly
        // the limit, without unpacking the rest.
        CopyStream(entry->GetStream(), data, kMaxPresetFileBytes + 1);
    }
    if (data.GetSize() > kMaxPresetFileBytes) {
        throw YException(
            YFormatter("The backup entry \"{0}\" is too large for a preset file."_ys).AddString(stored).Result());
    }
    data.Seek(0, kSeekStart);
    YXmlNode backup;
    // Parsed before any folder or file is made, so an entry that throws here leaves the vendor
    // folder as it was.
    ReadPresetTreeStream(data, "PresetBackup"_ys, backup);

    const YString dest = YFile::JoinPath(vendorFolder, rel);
    YFile::CreatePath(YFile::GetDirectory(dest));
    if (!YFile::Exists(dest)) {
        WriteFileBytes(dest, data);
        ++result.written;
        result.processed.Append(rel);
        return;
    }
    YXmlNode existing;
    // An existing file that cannot be read throws here and stays untouched; its entry becomes an
    // error line.
    ReadPresetTreeFile(dest, "presets"_ys, existing);
    const YString safety = YFile::JoinPath(YFile::JoinPath(vendorFolder, kPresetSafetyFolder), rel);
    YFile::CreatePath(YFile::GetDirectory(safety));
    // The copy must come before the merge result is saved; if it throws, dest still has its old
    // content.
    YFile::CopyFile(dest, safety);
    result.processed.Append(rel);
    int32_t merged = 0;
    try {
        merged = MergePresetTrees(existing, backup, 0, YPresetMergeMode::Replace);
    } catch (const YException& e) {
        // This failure is known only by its message, so the text must stay equal to the one
        // MergePresetTrees throws. The entry's bytes then replace the whole file, whose former
        // content is in the safety copy.
        if (e.Message() != "Cannot merge presets without names."_ys) throw;
        WriteFileBytes(dest, data);
        ++result.written;
        return;
    }
    // A merge that changes nothing leaves the file unwritten, though its path is already in
    // processed.
    if (merged > 0) {
        existing.SaveTextToFile(dest, false);
        ++result.written;
    }
}

}  // namespace

bool IsSafeBackupEntryPath(const YString& path) {
    if (path.IsEmpty() || path.CharAt(0) == '/') return false;
    int32_t partStart = 0;
    // The loop runs one step past the end with a '/' put in, so the last part is tested like the
    // others: "A/" fails on the empty part after its slash.
    for (int32_t i = 0; i <= path.Length(); ++i) {
        const bool end = i == path.Length();
        const char16_t c = end ? u'/' : path.CharAt(i);
        // Windows reads '\' as a separator and ':' as a drive or stream mark, which splitting at
        // '/' alone would not notice.
        if (c == u'\\' || c == u':' || c < 32) return false;
        if (c != u'/') continue;
        const YString part = path.Mid(partStart, i - partStart);
        if (part.IsEmpty() || part == "."_ys || part == ".."_ys) return false;
        partStart = i + 1;
    }
    return EndsWithNoCase(path, kPresetSuffix) || EndsWithNoCase(path, kLegacySuffix);
}

YString RestoredEntryPath(const YString& path) {
    const YString name = YFile::GetFileName(path);
    // The length test is on the file name, not the path, so "Sub/presets.xml" does not turn into
    // "Sub/.presets". For "Sub/Bankpresets.xml" the last 11 of 19 characters are cut, giving
    // "Sub/Bank.presets".
    if (name.Length() <= kLegacySuffix.Length() || !EndsWithNoCase(name, kLegacySuffix)) return path;
    YString renamed = path.Mid(0, path.Length() - kLegacySuffix.Length());
    renamed += kPresetSuffix;
    return renamed;
}

YPresetBackupResult BackupPresets(const YString& vendorFolder, const YString& backupPath) {
    YStringArray files;
    YFileFilterList filter;
    filter.Add("Presets"_ys, "presets"_ys);
    YFile::GetFileList(false, true, vendorFolder, vendorFolder, true, files, &filter);
    YPresetBackupResult result;
    YXmlNode definition("PresetBackup"_ys);
    for (const YString& file : files) {
        // The safety copies of earlier restores are not presets to keep.
        if (FirstPartIs(file, kPresetSafetyFolder)) continue;
        result.processed.Append(file);
        definition.AddSubItem("file"_ys)->SetAttribute(kPathKey, YVariant::FromString(file));
    }
    YFileStream output(backupPath, kFileReplace);
    YLargeResourceFileSource source;
    YString base = vendorFolder;
    YLargeResourceLibrary::Build(&base, definition, output, source, kBackupFlags);
    output.Close();
    // Set only once Build and Close have returned without throwing.
    result.written = result.processed.GetCount();
    return result;
}

YPresetBackupResult RestorePresets(const YString& backupPath, const YString& vendorFolder) {
    YLargeResourceLibrary library;
    library.Open(backupPath);
    // Checked before the first entry, so a list that is too long changes no file.
    if (library.CountSubItemsRecursive("file"_ys) > kMaxBackupEntries) {
        throw YException(YFormatter("The backup lists more than {0} files."_ys).AddInt(kMaxBackupEntries).Result());
    }
    YPresetBackupResult result;
    for (YXmlNode* element = library.GetFirstChild(); element != nullptr; element = element->GetNextSibling()) {
        if (!SameTextNoCase(element->GetName(), "file"_ys)) continue;
        try {
            RestoreEntry(library, *element, vendorFolder, result);
        } catch (const YException& e) {
            // Each message ends with its own newline; the single one after {0} in
            // FormatRestoreMessage then makes the blank line.
            result.errors += e.Message();
            result.errors += "\n"_ys;
        }
    }
    return result;
}

YString FormatBackupMessage(const YPresetBackupResult& result) {
    return YFormatter("Backup has been successful, processed {0} preset files:\n\n{1}"_ys)
        .AddInt(result.processed.GetCount())
        .AddString(JoinLines(result.processed))
        .Result();
}

YString FormatRestoreMessage(const YPresetBackupResult& result) {
    // The number shown is that of files written, which can be smaller than the list of paths after
    // it.
    if (result.errors.IsEmpty()) {
        return YFormatter("Restore has been successful, processed {0} preset files:\n\n{1}"_ys)
            .AddInt(result.written)
            .AddString(JoinLines(result.processed))
            .Result();
    }
    return YFormatter("There have been errors:\n\n{0}\nProcessed {1} preset files:\n\n{2}"_ys)
        .AddString(result.errors)
        .AddInt(result.written)
        .AddString(JoinLines(result.processed))
        .Result();
}
