#pragma once
// The framework's file-system functions: path texts, existence tests, file
// operations, special folders and recursive walks.
//
// Paths use '/' as the only separator. A path is absolute when it begins
// with '/'; the root is "/", the one path that keeps a trailing '/'. Every
// other full path has no trailing '/'.
#include <cstdint>
#include <vector>

#include "core/strings/YString.h"
#include "core/text/YDateTime.h"

class YStringArray;
class YFileFilterList;
class YFolderFilter;

class YFile {
public:
    // ---- Path texts ----
    // Absolute, without trailing '/' (the root stays "/"); a relative path is
    // taken from the current folder.
    static YString GetFullPath(const YString& path);
    static bool IsAbsolute(const YString& path);
    // Joins with one '/', and lets leading ".." segments of name climb out of
    // folder; ".." above the root stays at the root.
    static YString JoinPath(const YString& folder, const YString& name);
    // The text before the last '/': "/" for an entry of the root, empty for
    // the root itself and for a bare name.
    static YString GetDirectory(const YString& path);
    static YString GetFileName(const YString& path);
    static YString GetFileNameWithoutExtension(const YString& path);
    static YString GetExtension(const YString& path);
    static YString ChangeExtension(const YString& path, const YString& extension);
    // path seen from base ("../b/c"); names compare exactly, as the file
    // system does.
    static YString GetRelativePath(const YString& path, const YString& base);
    // Another file in the same folder.
    static YString ReplaceFileName(const YString& path, const YString& name);

    // ---- Existence ----
    // True for the empty path.
    static bool Exists(const YString& path);
    static bool DirectoryExists(const YString& path);
    // There are no volumes that may not answer here: the same as
    // DirectoryExists.
    static bool DirectoryExistsOnVolume(const YString& path);
    // Entries that file browsers hide: names that begin with '.'.
    static bool IsHiddenEntry(const YString& folder, const YString& name);

    // ---- Listings ----
    // Appends the entries of folder as JoinPath(prefix, name), descending into
    // sub-folders (never through links) with recurse. A folder that cannot
    // be read adds nothing.
    static void GetFileListRecursed(bool includeFolders, bool includeFiles, const YString& folder,
                                    const YString& prefix, bool recurse, YStringArray& list,
                                    const YFileFilterList* fileFilter, const YFolderFilter* folderFilter);
    // The entries of path (or path itself when it is a file), named relative
    // to base (full paths when base is empty), in natural order.
    static void GetFileList(bool includeFolders, bool includeFiles, const YString& base, const YString& path,
                            bool recurse, YStringArray& list, const YFileFilterList* fileFilter = nullptr,
                            const YFolderFilter* folderFilter = nullptr);

    // UTC times with whole seconds; any output may be null. Creation is the
    // birth time where the file system keeps one, else the last status
    // change. Throws when the file cannot be read.
    static void GetFileTimes(const YString& path, YDateTime* creation, YDateTime* lastWrite, YDateTime* lastAccess);
    // Size and last-write time from one status call, without opening the
    // file (a cheap test whether a file changed). Throws when there is no
    // such file.
    static void GetFileSizeAndTime(const YString& path, int64_t* size, YDateTime* lastWrite);

    // ---- File operations (failures throw YException, code 0) ----
    // -1 when the file cannot be read.
    static int64_t GetFileSize(const YString& path);
    static void Delete(const YString& path);
    static void CreateFolder(const YString& path);
    // Creates the folder and every missing folder above it.
    static void CreatePath(const YString& path);
    // Fails when newName exists; nothing to do for identical names.
    static void Rename(const YString& oldName, const YString& newName);
    // The folder must be empty.
    static void DeleteFolder(const YString& path);
    // Replaces target safely: the old target stays until the copy is whole.
    static void CopyFile(const YString& source, const YString& target);
    static void CopyFileOrFolder(const YString& source, const YString& target);
    // A file, or a folder with everything in it, content first. Symbolic
    // links are removed themselves, never followed.
    static void DeleteRecursive(const YString& path);
    // Visits every file of a tree and then each folder after its content
    // (the root too unless skipRoot). Linked folders are visited as entries
    // and never entered.
    using Visitor = void (*)(const YString& path, void* context, bool isFolder);
    static void ForEachFile(const YString& path, Visitor visit, void* context, bool skipRoot);

    // ---- Programs and addresses ----
    // Starts a program directly (looked up in PATH when the path has no
    // '/'), with the arguments passed unchanged and folder as its working
    // folder; the caller's current folder never changes. What cannot be
    // started (a document, a folder, a web address) is handed to the
    // desktop's opener instead, at once with useShell. With wait, returns the
    // exit code, otherwise 0. Throws when nothing could be started.
    static int32_t Execute(const YString& path, const std::vector<YString>& arguments, const YString& folder, bool wait,
                           bool useShell = false);
    // Opens an http, https or mailto address with the desktop's opener.
    // Anything else is refused. Never throws.
    static void ExecuteWWW(const YString& address);
    // Composes a mail; address and subject are percent-encoded so neither can
    // add fields. Never throws.
    static void ExecuteMail(const YString& address, const YString& subject);

    // ---- Special folders ----
    enum : int32_t { kSpecialFolderCount = 22, kTemporaryFolder = 20, kVendorTemporaryFolder = 21 };
    // Entries 0..21 of the special-folder table (see the SpecialFolder list
    // of the platform layer for 0..20); 21 is the vendor's "!temp" folder,
    // created on every request. Empty for a folder with no meaning here.
    static YString GetSpecialFolder(int32_t index);
};
