#pragma once
// File-type filters: named lists of extensions that file dialogs, browsers
// and the file finder match file names against, and the framework's own
// lists of audio, image and text files.
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "core/strings/YStringArray.h"

// A name and its extension patterns, kept sorted by CompareNoCase so that a
// look-up ignores case and accents. No patterns stands for every file.
struct YFileFilter {
    // patterns separated by ';', such as "wav;flac".
    YFileFilter(const YString& filterName, const YString& patternList);

    YString name;
    YStringArray patterns;
};

// The filters a listing accepts files by. The file finder asks through the
// virtual Matches, so a caller may supply a rule of its own.
class YFileFilterList {
public:
    YFileFilterList() = default;
    YFileFilterList(const YFileFilterList&) = delete;
    YFileFilterList& operator=(const YFileFilterList&) = delete;
    // Deletes every filter; never throws.
    virtual ~YFileFilterList() = default;

    // Appends a new filter made of name and its ';'-separated patterns.
    YFileFilter& Add(const YString& name, const YString& patterns);

    // True when path's extension is a pattern of some filter, or some filter
    // has no patterns; false for an empty list.
    virtual bool Matches(const YString& path) const;

    int32_t GetCount() const { return filters_.GetCount(); }
    const YFileFilter& operator[](int32_t index) const { return *filters_[index]; }

private:
    YOwnedPointerArray<YFileFilter> filters_;
};

// The framework's file-type lists, one filter each: "Audio files", "Image
// files" and "Text files". Built once on first use (the library's start-up
// builds them at load) and kept until process exit; safe to reach from any
// thread.
const YFileFilterList& GetAudioFileFilters();
const YFileFilterList& GetImageFileFilters();
const YFileFilterList& GetTextFileFilters();
