#pragma once
// A prepared search for one pattern in many texts (a quick search with a
// skip table over the pattern's 8-bit form). Accents always fold; case
// folds (A-Z) unless the search is case-sensitive.
#include "core/strings/YByteBuffer.h"
#include "core/strings/YString.h"

#include <cstdint>

class YTextSearch {
public:
    void Init(const YString& pattern, bool caseSensitive);
    // The first position at or after start, or -1; an empty pattern gives
    // start.
    int32_t Find(const YString& text, int32_t start) const;

private:
    template <typename C>
    int32_t FindIn(const C* text, int32_t length, int32_t start) const;
    uint32_t FoldText(uint32_t c) const;

    bool caseSensitive_ = false;
    YByteBuffer pattern_;
    int32_t skip_[256] = {};
};
