#pragma once
// Backups of every preset file of the vendor's products in one file, and
// their restore: a large resource library whose definition is a
// "PresetBackup" root with one "file" child (attribute "path", relative to
// the vendor folder) per preset file, and whose entries are the files'
// bytes. Restoring merges into preset files that exist, after a safety copy
// in the "PRESETBACKUP" folder, and writes those that do not.
//
// A backup file comes from outside: restore writes only inside the vendor
// folder, only preset file names, and only data that reads as a preset
// tree. GUI thread (the library's entries are packed on the shared worker
// pool); allocates; file access.
#include <cstdint>

#include "core/strings/YString.h"
#include "core/strings/YStringArray.h"

inline const YString kPresetSafetyFolder("PRESETBACKUP"_ys);
// Most entries one backup may list.
inline constexpr int32_t kMaxBackupEntries = 10000;

struct YPresetBackupResult {
    YStringArray processed;  // relative paths, in order
    int32_t written = 0;     // files written (restore) or packed (backup)
    YString errors;          // one line per entry that failed (restore)
};

// Packs every "*.presets" file below vendorFolder (the safety folder left
// out) into a new backup file at backupPath. Throws YException.
YPresetBackupResult BackupPresets(const YString& vendorFolder, const YString& backupPath);
// Unpacks backupPath into vendorFolder. A library that does not open
// throws; an entry that fails is listed in errors and the others go on.
YPresetBackupResult RestorePresets(const YString& backupPath, const YString& vendorFolder);

// The user's messages after a backup and a restore.
YString FormatBackupMessage(const YPresetBackupResult& result);
YString FormatRestoreMessage(const YPresetBackupResult& result);

// Whether an entry's relative path may be written below the vendor folder:
// '/'-separated, not absolute, no empty, "." or ".." part, no '\' or ':',
// and a file name ending in ".presets" or the legacy "presets.xml".
bool IsSafeBackupEntryPath(const YString& relativePath);
// The legacy name "Dir/Namepresets.xml" becomes "Dir/Name.presets"; a file
// named only "presets.xml" keeps its name.
YString RestoredEntryPath(const YString& relativePath);
