#pragma once
// The favourite directories of the file parameters' selector, kept in
// "FavoriteDirectories.xml" in the module's per-user folder: a
// "FavoriteDirectories" root with one "Dir" per favourite ("Path", or the
// element's text, and "Global": the custom-path switch). The file is read
// afresh whenever the menu opens; the last writer wins.
//
// GUI thread; allocates; file access.
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"

class YFavouriteDirectories {
public:
    struct Entry {
        YString path;
        bool global = false;
    };
    // Most favourites read from a file.
    static constexpr int32_t kMaxEntries = 1000;

    // Reads file; a missing or unreadable one gives no favourites.
    void Load(const YString& file);
    // Writes the favourites as XML text (replacing the file safely).
    void Save(const YString& file) const;
    // The last favourite whose path equals path (letter case and accents
    // aside), or -1.
    int32_t FindCurrent(const YString& path) const;
    void Add(const YString& path, bool global);
    void Remove(int32_t index);
    // The menu caption of a favourite: its path, "default" when empty.
    static YString Caption(const Entry& entry);

    YArray<Entry> entries;
};
