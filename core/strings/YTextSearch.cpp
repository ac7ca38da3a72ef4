#include "core/strings/YTextSearch.h"

#include "core/strings/YStringCompare.h"

namespace {

uint32_t Code(char c) { return static_cast<unsigned char>(c); }
uint32_t Code(char16_t c) { return c; }

}  // namespace

void YTextSearch::Init(const YString& pattern, bool caseSensitive) {
    caseSensitive_ = caseSensitive;
    YString prepared(pattern);
    prepared.FoldAccents();
    if (!caseSensitive) {
        prepared.MakeLower();
    }
    pattern_ = prepared.ToNarrowBuffer(false);
    const auto m = static_cast<int32_t>(pattern_.size);
    for (int32_t& entry : skip_) {
        entry = m + 1;
    }
    for (int32_t i = 0; i < m; ++i) {
        skip_[pattern_.data[i]] = m - i;
    }
}

uint32_t YTextSearch::FoldText(uint32_t c) const {
    const uint32_t base = FoldAccentedChar(static_cast<char16_t>(c));
    return caseSensitive_ ? base : FoldCase(base);
}

int32_t YTextSearch::Find(const YString& text, int32_t start) const {
    if (start < 0) {
        start = 0;
    }
    return text.IsNarrow() ? FindIn(text.NarrowText(), text.Length(), start)
                           : FindIn(text.WideText(), text.Length(), start);
}

// Both widths fold the text the way the pattern was folded, so an accented
// byte of a literal matches its base letter as it does in a 16-bit text.
template <typename C>
int32_t YTextSearch::FindIn(const C* text, int32_t length, int32_t start) const {
    const auto m = static_cast<int32_t>(pattern_.size);
    if (m == 0) {
        return start <= length ? start : -1;
    }
    int32_t p = start;
    while (p <= length - m) {
        int32_t i = 0;
        while (i < m && FoldText(Code(text[p + i])) == pattern_.data[i]) {
            ++i;
        }
        if (i == m) {
            return p;
        }
        // The last window has no character after it to skip by.
        if (p + m >= length) {
            return -1;
        }
        p += skip_[FoldText(Code(text[p + m])) & 0xFF];
    }
    return -1;
}
