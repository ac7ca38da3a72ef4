/*
 * Splits ';'-separated extension lists into sorted pattern arrays and tests a path by looking its
 * extension up in one filter after another until one accepts it. The built-in lists go through the
 * same Add as a caller's own.
 */
#include "io/files/YFileFilterList.h"

#include "core/containers/YStringMap.h"
#include "io/files/YFile.h"

YFileFilter::YFileFilter(const YString& filterName, const YString& patternList) : name(filterName) {
    YStringArray pieces;
    patternList.Split(u';', pieces);
    for (const YString& pattern : pieces) {
        // Sorted insertion is what lets Matches use FindSorted; plain appending would make
        // look-ups miss patterns.
        patterns.InsertSorted(pattern);
    }
}

YFileFilter& YFileFilterList::Add(const YString& name, const YString& patterns) {
    return *filters_.Append(new YFileFilter(name, patterns));
}

bool YFileFilterList::Matches(const YString& path) const {
    // An empty list refuses every file, whereas a null list pointer makes YFileFinder accept them
    // all.
    if (filters_.GetCount() == 0) {
        return false;
    }
    const YString extension = YFile::GetExtension(path);
    for (const YFileFilter* filter : filters_) {
        // The count is tested first, so a filter without patterns accepts even a path without
        // extension.
        if (filter->patterns.GetCount() == 0 || FindSorted(filter->patterns, extension) >= 0) {
            return true;
        }
    }
    return false;
}

namespace {

// One filter from two literals; a function-local static of this type makes
// the first use race-free.
class BuiltinFilterList : public YFileFilterList {
public:
    BuiltinFilterList(const char* name, const char* patterns) {
        Add(YString::Literal(name), YString::Literal(patterns));
    }
};

}  // namespace

const YFileFilterList& GetAudioFileFilters() {
    static const BuiltinFilterList list("Audio files", "wav;rf64;yaf;aif;aiff;mp3;flac");
    return list;
}

const YFileFilterList& GetImageFileFilters() {
    static const BuiltinFilterList list("Image files", "png;jpg;jpeg;tga;yimg");
    return list;
}

const YFileFilterList& GetTextFileFilters() {
    static const BuiltinFilterList list("Text files", "txt;rtf;doc;pdf");
    return list;
}
