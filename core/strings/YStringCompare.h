#pragma once
// The one notion of case- and accent-insensitive order. Case folding is A-Z
// only; accent folding maps a character to the base letter of its canonical
// decomposition (the fold table). Nothing depends on a locale.
//
// The comparison families take zero-terminated texts of either width (8-bit
// bytes count as codes 0..255) and compare at most `limit` characters.
#include "core/strings/YString.h"

#include <cstdint>

inline constexpr int32_t kAccentFoldCount = 988;
// Pairs (code, base), sorted by code.
extern const uint16_t kAccentFoldTable[kAccentFoldCount][2];

// Whole texts: the limit callers pass to compare everything.
inline constexpr int32_t kCompareAll = 2147483647;

namespace lh::detail {
char16_t FoldAccentedFromTable(char16_t c);
}

// The base character of an accented one; everything else unchanged.
inline char16_t FoldAccentedChar(char16_t c) { return c < 192 ? c : lh::detail::FoldAccentedFromTable(c); }

// A to Z to a to z; nothing else has a case here.
constexpr uint32_t FoldCase(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// 0-9, A-F, a-f as their value; anything else throws YException
// "Invalid character to be converted to a number.".
int32_t HexDigitValue(char16_t c);

// Accent and case folded.
int32_t CompareNoCase(const char* a, const char* b, int32_t limit = kCompareAll);
int32_t CompareNoCase(const char* a, const char16_t* b, int32_t limit = kCompareAll);
int32_t CompareNoCase(const char16_t* a, const char* b, int32_t limit = kCompareAll);
int32_t CompareNoCase(const char16_t* a, const char16_t* b, int32_t limit = kCompareAll);
// Accent folded, case-sensitive.
int32_t CompareNoAccent(const char* a, const char* b, int32_t limit = kCompareAll);
int32_t CompareNoAccent(const char* a, const char16_t* b, int32_t limit = kCompareAll);
int32_t CompareNoAccent(const char16_t* a, const char* b, int32_t limit = kCompareAll);
int32_t CompareNoAccent(const char16_t* a, const char16_t* b, int32_t limit = kCompareAll);
// As CompareNoCase, but runs of digits (with + and -) at the start, after a
// character of code 0..32 or after another run compare by numeric value.
int32_t CompareNatural(const char* a, const char* b, int32_t limit = kCompareAll);
int32_t CompareNatural(const char* a, const char16_t* b, int32_t limit = kCompareAll);
int32_t CompareNatural(const char16_t* a, const char* b, int32_t limit = kCompareAll);
int32_t CompareNatural(const char16_t* a, const char16_t* b, int32_t limit = kCompareAll);

// The member of a family that fits the storage kinds of two strings.
template <int N, int M, typename Family>
int32_t CompareStrings(const YStringStorage<N>& a, const YStringStorage<M>& b, int32_t limit, Family family) {
    if (a.IsNarrow()) {
        return b.IsNarrow() ? family(a.NarrowText(), b.NarrowText(), limit)
                            : family(a.NarrowText(), b.WideText(), limit);
    }
    return b.IsNarrow() ? family(a.WideText(), b.NarrowText(), limit) : family(a.WideText(), b.WideText(), limit);
}

template <int N, int M>
int32_t CompareNoCase(const YStringStorage<N>& a, const YStringStorage<M>& b, int32_t limit = kCompareAll) {
    return CompareStrings(a, b, limit, [](auto x, auto y, int32_t n) { return CompareNoCase(x, y, n); });
}
template <int N, int M>
int32_t CompareNoAccent(const YStringStorage<N>& a, const YStringStorage<M>& b, int32_t limit = kCompareAll) {
    return CompareStrings(a, b, limit, [](auto x, auto y, int32_t n) { return CompareNoAccent(x, y, n); });
}
template <int N, int M>
int32_t CompareNatural(const YStringStorage<N>& a, const YStringStorage<M>& b, int32_t limit = kCompareAll) {
    return CompareStrings(a, b, limit, [](auto x, auto y, int32_t n) { return CompareNatural(x, y, n); });
}

// Natural order of two whole strings: the order natural sorts pass on.
int32_t CompareStringsNatural(const YString& a, const YString& b);
