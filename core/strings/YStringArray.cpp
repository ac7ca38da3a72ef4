/*
 * Inserts into and sorts arrays of YString, and packs 8-bit copies of texts into fixed-size pages.
 * InsertSorted relies on the array already being in CompareNoCase order. YStringSet fills its last
 * page from used_ onwards and frees pages only in its destructor, which keeps the pointers from
 * Add valid until then.
 */
#include "core/strings/YStringArray.h"

#include <cstdlib>
#include <new>

void YStringArray::Remove(int32_t index, bool keepText, bool shrink) {
    (void)keepText;
    RemoveAt(index, shrink);
}

int32_t YStringArray::InsertSorted(const YString& text) {
    const int32_t count = GetCount();
    auto greater = [&text](const YString& element) { return CompareNoCase(element, text) > 0; };
    if (count > 7) {
        if (!greater((*this)[count - 1])) {
            return InsertAt(count, text);
        }
        int32_t lo = 0;
        int32_t hi = count - 1;
        if (CompareNoCase((*this)[lo], text) >= 0) {
            return InsertAt(lo, text);
        }
        // Here lo sorts before the text and hi after it, so once they are neighbours hi is the
        // slot. With 8 elements the first mid is 3.
        while (hi != lo + 1) {
            const int32_t mid = (lo + hi) / 2;
            const int32_t order = CompareNoCase((*this)[mid], text);
            if (order == 0) {
                return InsertAt(mid, text);
            }
            (order < 0 ? lo : hi) = mid;
        }
        return InsertAt(hi, text);
    }
    for (int32_t i = 0; i < count; ++i) {
        if (CompareNoCase((*this)[i], text) >= 0) {
            return InsertAt(i, text);
        }
    }
    return InsertAt(count, text);
}

void YStringArray::Sort(CompareFunction compare) {
    MergeSort(Data(), GetCount(),
              [compare](const YString& left, const YString& right) { return compare(left, right) > 0; });
}

void YStringArray::SortNoCase() {
    Sort([](const YString& a, const YString& b) { return CompareNoCase(a, b); });
}

YStringSet::~YStringSet() {
    for (char* page : pages_) {
        std::free(page);
    }
}

const char* YStringSet::Add(const YString& text) {
    if (text.IsNarrow()) {
        return text.NarrowText();
    }
    const int32_t length = text.Length();
    if (length >= kPageBytes) {
        throw YException(YString(), "YStringSet failure"_ys, 0);
    }
    // used_ starts at kPageBytes, so the first copy opens a page. With used_ at 8190 one character
    // still fits (8192), two do not (8193).
    if (used_ + length + 1 > kPageBytes) {
        // The slot comes before the malloc, so a failing Append leaks no page. If malloc fails,
        // the slot is taken back and used_ still describes the previous page.
        pages_.Append(nullptr);
        char* page = static_cast<char*>(std::malloc(kPageBytes));
        if (page == nullptr) {
            pages_.RemoveAt(pages_.GetCount() - 1);
            throw std::bad_alloc();
        }
        pages_[pages_.GetCount() - 1] = page;
        used_ = 0;
    }
    char* copy = pages_[pages_.GetCount() - 1] + used_;
    // Straight into the page: ids are interned by the thousand at load.
    text.CopyNarrowTo(copy);
    copy[length] = 0;
    used_ += length + 1;
    return copy;
}
