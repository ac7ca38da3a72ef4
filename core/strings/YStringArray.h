#pragma once
// Containers of strings: YStringArray (the dynamic array of YString with
// sorted insertion and stable sorts), YStringSet (8-bit copies that stay
// valid as long as the set), and the natural-order sorts of the file
// browser's owned entry lists.
#include "core/containers/YArray.h"
#include "core/containers/YMergeSort.h"
#include "core/strings/YString.h"
#include "core/strings/YStringCompare.h"

#include <cstdint>

class YStringArray : public YArray<YString> {
public:
    using CompareFunction = int32_t (*)(const YString&, const YString&);

    // "Index out of range." for a bad index. keepText is for callers that
    // have moved the string out first; the slot is released either way,
    // which is harmless for a moved-from (empty) string.
    void Remove(int32_t index, bool keepText = false, bool shrink = false);

    // Into an array kept sorted by CompareNoCase: before the first element
    // that is not smaller (an equal element never prevents the insertion).
    // Returns the index.
    int32_t InsertSorted(const YString& text);

    // Stable merge sorts.
    void Sort(CompareFunction compare);
    void SortNoCase();
};

// 8-bit copies in pages of kPageBytes; a pointer handed out stays valid
// until the set goes.
class YStringSet {
public:
    static constexpr int32_t kPageBytes = 8192;

    YStringSet() = default;
    YStringSet(const YStringSet&) = delete;
    YStringSet& operator=(const YStringSet&) = delete;
    ~YStringSet();

    // A literal is returned itself; otherwise a new zero-terminated copy
    // (codes above 255 through FoldAccentedChar, then their low byte).
    // Throws "YStringSet failure" for texts of kPageBytes characters or more.
    const char* Add(const YString& text);

    int32_t GetPageCount() const { return pages_.GetCount(); }
    int32_t GetBytesUsedInLastPage() const { return used_; }

private:
    YArray<char*> pages_;
    int32_t used_ = kPageBytes;
};

// The browser's sorts over pointers to entries that the caller owns.
// Directory nodes: by sortByte, then nodes whose flagByte is 0 first, then
// natural order of displayName. File entries: files (flags bit 0 clear)
// before folders, then natural order of displayName.
template <typename Node>
void SortDirectoryNodes(Node** nodes, int32_t count) {
    MergeSort(nodes, count, [](const Node* left, const Node* right) {
        if (left->sortByte != right->sortByte) {
            return left->sortByte > right->sortByte;
        }
        if ((left->flagByte == 0) != (right->flagByte == 0)) {
            return right->flagByte == 0;
        }
        return CompareStringsNatural(left->displayName, right->displayName) > 0;
    });
}

template <typename Entry>
void SortFileEntries(Entry** entries, int32_t count) {
    MergeSort(entries, count, [](const Entry* left, const Entry* right) {
        const bool leftFolder = (left->flags & 1) != 0;
        const bool rightFolder = (right->flags & 1) != 0;
        if (leftFolder != rightFolder) {
            return leftFolder;
        }
        return CompareStringsNatural(left->displayName, right->displayName) > 0;
    });
}
