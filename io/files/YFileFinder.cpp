/*
 * Walks folders through a pull-style finder and builds path lists on top of it. Next draws from
 * the system's directory reader or, when there is none, from the fixed places of NextPlace.
 * GetFileListRecursed opens a new finder for each folder and calls itself for sub-folders, all
 * levels appending to the same list, which GetFileList sorts once at the end.
 */
#include "io/files/YFileFinder.h"

#include "core/errors/YException.h"
#include "io/files/YFile.h"
#include "io/streams/YFileStream.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/SystemFolders.h"

namespace {

// The special folders listed after the root: profile, desktop, Documents,
// Downloads.
constexpr int32_t kPlaces[] = {2, 12, 4, 16};
// Must equal the number of entries in kPlaces, since NextPlace uses it as its bound.
constexpr int32_t kPlaceCount = 4;

// ".", "..", two-character names such as ".x" and every name that begins
// with ".." are never listed.
bool IsSkippedName(const std::string& name) {
    if (name.empty() || name[0] != '.') return false;
    // ".git" passes both tests and is listed, so hidden entries as such are not dropped here.
    return name.size() < 3 || name[1] == '.';
}

}  // namespace

// Next sets the name before this virtual call, so an override can already use it.
void YFileFinderEntry::SetFromFindData(const lh::platform::DirectoryEntry& found) {
    isFolder = found.isFolder;
    isLink = found.isLink;
}

YFileFinder::YFileFinder(const YString& folder, bool includeFolders, bool includeFiles,
                         const YFileFilterList* fileFilter)
    : folder_(folder), includeFolders_(includeFolders), includeFiles_(includeFiles), fileFilter_(fileFilter) {
    // No reader is opened here, which sends Next to NextPlace. Without includeFolders both place
    // markers keep their defaults and the finder yields nothing.
    if (folder.IsEmpty()) {
        if (includeFolders) {
            listsRoot_ = true;
            specialIndex_ = 0;
        }
        return;
    }
    if (!YFile::DirectoryExistsOnVolume(folder)) {
        YString message = YString::Literal("Could not access path \"");
        message += folder;
        message += YString::Literal("\" to get file list. ");
        message += FromSystemText(lh::platform::GetLastErrorText());
        throw YException(YString(), message, 0);
    }
    reader_ = std::make_unique<lh::platform::DirectoryReader>();
    // A folder that cannot be searched reads as empty.
    if (!reader_->Open(ToSystemPath(folder))) reader_.reset();
}

// Defined here because the unique_ptr needs the complete DirectoryReader type, which the header
// only declares.
YFileFinder::~YFileFinder() = default;

bool YFileFinder::NextPlace(YFileFinderEntry& entry) {
    if (listsRoot_) {
        listsRoot_ = false;
        entry.name = YString::Literal("/");
        entry.isFolder = true;
        return true;
    }
    while (specialIndex_ >= 0 && specialIndex_ < kPlaceCount) {
        const YString path = YFile::GetSpecialFolder(kPlaces[specialIndex_++]);
        // Marks the end before the empty-path test: after the last place the index goes from 3 to
        // 4 and then to -1, so the loop ends even when that place is skipped.
        if (specialIndex_ == kPlaceCount) specialIndex_ = -1;
        if (path.IsEmpty()) continue;  // no such folder on this system
        entry.name = path;
        entry.isFolder = entry.isFullPath = entry.isSpecial = true;
        return true;
    }
    return false;
}

bool YFileFinder::Accepts(const YFileFinderEntry& entry) const {
    if (entry.isFolder) return includeFolders_;
    // The filter sees a bare name here but a full path in GetFileList, so a custom Matches must
    // cope with both.
    return includeFiles_ && (!fileFilter_ || fileFilter_->Matches(entry.name));
}

bool YFileFinder::Next(YFileFinderEntry& entry) {
    if (!reader_) return NextPlace(entry);
    lh::platform::DirectoryEntry found;
    while (reader_->Next(found)) {
        if (IsSkippedName(found.name)) continue;
        entry.name = FromSystemText(found.name);
        entry.SetFromFindData(found);
        if (Accepts(entry)) return true;
    }
    // Later calls fall through to NextPlace, whose markers were never set for a real folder, so
    // they keep returning false.
    reader_.reset();
    return false;
}

void AddLogicalDrives(YStringArray& list) { list.Append(YString::Literal("/")); }

void YFile::GetFileListRecursed(bool includeFolders, bool includeFiles, const YString& folder, const YString& prefix,
                                bool recurse, YStringArray& list, const YFileFilterList* fileFilter,
                                const YFolderFilter* folderFilter) {
    GuardedCall("YFile::GetFileListRecursed", [&] {
        // A refused folder is not read, but its own name may already be in the list, added by the
        // level above.
        if (folderFilter && !folderFilter->Accept(folder)) return;
        // Recursion needs the folders even when the caller doesn't want them listed;
        // includeFolders is checked again before appending.
        YFileFinder finder(folder, includeFolders || recurse, includeFiles, fileFilter);
        YFileFinderEntry entry;
        while (finder.Next(entry)) {
            // Listed and real paths advance side by side: entry "c" of folder "/x/b" with prefix
            // "../b" is listed as "../b/c" and read as "/x/b/c".
            const YString item = JoinPath(prefix, entry.name);
            if (!entry.isFolder) {
                list.Append(item);
                continue;
            }
            if (includeFolders) list.Append(item);
            if (recurse && !entry.isLink)
                GetFileListRecursed(includeFolders, includeFiles, JoinPath(folder, entry.name), item, recurse, list,
                                    fileFilter, folderFilter);
        }
    });
}

void YFile::GetFileList(bool includeFolders, bool includeFiles, const YString& base, const YString& path, bool recurse,
                        YStringArray& list, const YFileFilterList* fileFilter, const YFolderFilter* folderFilter) {
    const YString full = GetFullPath(path);
    const YString prefix = base.IsEmpty() ? full : GetRelativePath(full, GetFullPath(base));
    if (DirectoryExists(full)) {
        GetFileListRecursed(includeFolders, includeFiles, full, prefix, recurse, list, fileFilter, folderFilter);
        // Sorts the whole list, including anything the caller had put in it before.
        list.Sort(CompareStringsNatural);
        return;
    }
    if (includeFiles && Exists(full) && (!fileFilter || fileFilter->Matches(full))) list.Append(prefix);
}
