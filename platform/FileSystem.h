#pragma once
// File and folder queries and changes. Paths are UTF-8 with '/' separators.
// Every failing call returns false (or an empty value) and sets the thread's
// last error (Errors.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lh::platform {

struct DirectoryEntry {
    std::string name;
    bool isFolder = false;  // the entry, or the target of a link, is a folder
    bool isLink = false;    // the entry itself is a symbolic link
    bool isHidden = false;  // the name begins with '.'
};

// Reads a folder's entries one at a time ("." and ".." never appear).
class DirectoryReader {
public:
    DirectoryReader();
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    bool Open(const std::string& folder);
    // False at the end of the folder.
    bool Next(DirectoryEntry& entry);
    void Close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The entries of a folder, in no particular order; with recurse, those of its
// sub-folders too, named relative to folder ("sub/file"). Unreadable
// sub-folders list as empty. Linked folders are listed but never
// entered, so a walk stays inside the tree and cannot loop. False when the
// folder cannot be read.
bool ListDirectory(const std::string& folder, bool recurse, std::vector<DirectoryEntry>& entries);

struct FileAttributes {
    bool isFolder = false;
    bool isLink = false;
    bool isHidden = false;
    bool isReadOnly = false;  // the user may not write it
    int64_t size = 0;
};
// False (ENOENT ...) when path does not exist.
bool GetFileAttributes(const std::string& path, FileAttributes& attributes);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

// UTC, whole seconds.
struct FileTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};
// Any output may be nullptr. Creation is the birth time where the file system
// keeps one, else the time of the last status change.
bool GetFileTimes(const std::string& path, FileTime* creation, FileTime* modification, FileTime* access);
// The size in bytes and the last-write time of a file from one status call,
// without opening it; either output may be nullptr.
bool GetFileSizeAndTime(const std::string& path, int64_t* size, FileTime* modification);

bool CreateFolder(const std::string& path);
// Removes a file or a link (never what a link points to).
bool DeleteFile(const std::string& path);
// Removes an empty folder.
bool DeleteEmptyFolder(const std::string& path);
// Renames; fails (EEXIST) when newPath exists.
bool RenameNoReplace(const std::string& oldPath, const std::string& newPath);

// Saving without losing the old file: write everything into a temporary file
// beside the target, then replace the target with it in one step.
//
// Creates a new, empty temporary file in target's folder and returns its
// path; empty on failure. Its name ".<name>.<id>-<start>-<unique>.tmp"
// records the writing process (id and start time, so a reused id is told
// apart); temporaries of the same target whose writer no longer runs (a save
// killed before it committed) are removed first.
std::string CreateTemporaryFileBeside(const std::string& target);
// Flushes temporary to disk, gives it the target's permissions when the
// target exists, and renames it over target. On failure the temporary file is
// removed and target is untouched.
bool CommitTemporaryFile(const std::string& temporary, const std::string& target);
// Removes a temporary file that will not be committed.
void DiscardTemporaryFile(const std::string& temporary);
// The whole sequence for data already in memory.
bool ReplaceFileContents(const std::string& target, const void* data, size_t size);

}  // namespace lh::platform
