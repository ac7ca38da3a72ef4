#pragma once
// Reading folders one entry at a time, and collecting names into lists.
#include <cstdint>
#include <memory>

#include "core/strings/YString.h"
#include "core/strings/YStringArray.h"
#include "io/files/YFileFilterList.h"

namespace lh::platform {
class DirectoryReader;
struct DirectoryEntry;
}  // namespace lh::platform

// Decides which folders a recursive listing reads.
class YFolderFilter {
public:
    virtual ~YFolderFilter() = default;
    virtual bool Accept(const YString& folder) const = 0;
};

struct YFileFinderEntry {
    virtual ~YFileFinderEntry() = default;
    // Takes what the system reports about the entry.
    virtual void SetFromFindData(const lh::platform::DirectoryEntry& found);

    YString name;  // the entry's name; the full path of a special folder
    bool isFolder = false;
    bool isFullPath = false;  // set for special folders
    bool isSpecial = false;   // set for special folders
    bool isLink = false;      // a symbolic link; walks never enter one
};

// Yields the entries of a folder; for the empty folder, the root "/" and
// then the user's profile, desktop, Documents and Downloads folders.
class YFileFinder {
public:
    YFileFinder(const YString& folder, bool includeFolders, bool includeFiles, const YFileFilterList* fileFilter);
    ~YFileFinder();
    YFileFinder(const YFileFinder&) = delete;
    YFileFinder& operator=(const YFileFinder&) = delete;

    // Fills entry with the next accepted entry; false when there is none.
    bool Next(YFileFinderEntry& entry);

private:
    bool NextPlace(YFileFinderEntry& entry);
    bool Accepts(const YFileFinderEntry& entry) const;

    YString folder_;
    bool includeFolders_;
    bool includeFiles_;
    const YFileFilterList* fileFilter_;
    int32_t specialIndex_ = -1;  // the next special folder to list, -1 for none
    bool listsRoot_ = false;
    std::unique_ptr<lh::platform::DirectoryReader> reader_;
};

// The roots of the file system for a browser: "/" only.
void AddLogicalDrives(YStringArray& list);
