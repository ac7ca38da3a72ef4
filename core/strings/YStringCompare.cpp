/*
 * Compares 8-bit and 16-bit texts in any mix: with accents and case folded, with accents folded
 * only, or in natural order, where numbers rank by value. The public overloads choose the
 * character types and the fold, and the templates walk the raw pointers until a difference, a
 * shared terminator or the limit. Accent folds come from kAccentFoldTable, with a direct table for
 * the Latin range filled on first use. A negative result puts the first text before the second.
 */
#include "core/strings/YStringCompare.h"

#include "core/errors/YException.h"

namespace {

// Going through unsigned char makes a byte above 127 equal to the same 16-bit code: 0xE9 becomes
// 233 even where char is signed.
uint32_t Code(char c) { return static_cast<unsigned char>(c); }
uint32_t Code(char16_t c) { return c; }

struct FoldBoth {
    // The accent goes first, so that the case fold sees the base letter.
    uint32_t operator()(uint32_t c) const { return FoldCase(FoldAccentedChar(static_cast<char16_t>(c))); }
};
struct FoldAccent {
    uint32_t operator()(uint32_t c) const { return FoldAccentedChar(static_cast<char16_t>(c)); }
};

template <typename A, typename B, typename Fold>
int32_t CompareFolded(const A* a, const B* b, int32_t limit, Fold fold) {
    // A limit of 0 or less compares nothing and gives 0.
    for (int32_t i = 0; i < limit; ++i) {
        const uint32_t ra = Code(a[i]);
        const uint32_t rb = Code(b[i]);
        if (ra == rb) {
            // Equal characters fold equally: only a difference needs folding.
            if (ra == 0) {
                return 0;
            }
            continue;
        }
        const uint32_t ca = fold(ra);
        const uint32_t cb = fold(rb);
        if (ca != cb) {
            return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
        }
    }
    return 0;
}

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }
bool IsRunChar(uint32_t c) { return IsDigit(c) || c == '+' || c == '-'; }

// A run of digits and signs of at most `limit` characters. Signs carry no
// weight; digits make the value, compared exactly (leading zeros dropped,
// then by digit count, then digit by digit) so that long runs never wrap.
template <typename C>
struct NumberRun {
    const C* digits = nullptr;  // first significant digit
    int32_t significant = 0;
    int32_t length = 0;

    // "007-5" gives length 5 and significant 2, with digits at the 7. A run of only zeros and
    // signs leaves digits null and significant 0, so it ranks below a run with a nonzero digit.
    NumberRun(const C* text, int32_t limit) {
        bool leading = true;
        for (; length < limit && IsRunChar(Code(text[length])); ++length) {
            const uint32_t c = Code(text[length]);
            if (!IsDigit(c) || (leading && c == '0')) {
                continue;
            }
            if (leading) {
                digits = text + length;
                leading = false;
            }
            ++significant;
        }
    }
};

template <typename A, typename B>
int32_t CompareRunValues(const NumberRun<A>& a, const NumberRun<B>& b) {
    if (a.significant != b.significant) {
        return a.significant < b.significant ? -1 : 1;
    }
    const A* pa = a.digits;
    const B* pb = b.digits;
    for (int32_t k = 0; k < a.significant; ++k, ++pa, ++pb) {
        // Signs inside a run are stepped over, so "1-2" and "12" have equal values. The scan needs
        // no bound: while k < significant, another digit lies ahead in both runs.
        while (!IsDigit(Code(*pa))) {
            ++pa;
        }
        while (!IsDigit(Code(*pb))) {
            ++pb;
        }
        if (Code(*pa) != Code(*pb)) {
            return Code(*pa) < Code(*pb) ? -1 : 1;
        }
    }
    return 0;
}

template <typename A, typename B>
int32_t CompareNaturalImpl(const A* a, const B* b, int32_t n) {
    while (n > 0) {
        if (IsRunChar(Code(*a)) && IsRunChar(Code(*b))) {
            const NumberRun<A> ra(a, n);
            const NumberRun<B> rb(b, n);
            const int32_t order = CompareRunValues(ra, rb);
            if (order != 0) {
                return order;
            }
            a += ra.length;
            b += rb.length;
            // Both terminators are tested before the skip below, because 0 also counts as <= 32
            // and would be stepped over. The character after a run is read even when the run used
            // up n, so it must be readable.
            if (Code(*a) == 0) {
                return Code(*b) == 0 ? 0 : -1;
            }
            if (Code(*b) == 0) {
                return 1;
            }
            int32_t advanceA = ra.length;
            int32_t advanceB = rb.length;
            // One blank after the number is dropped on each side, so "7 a" and "07a" compare as
            // equal.
            if (Code(*a) <= 32) {
                ++a;
                ++advanceA;
            }
            if (Code(*b) <= 32) {
                ++b;
                ++advanceB;
            }
            // The two sides may have moved by different amounts, and n falls by the smaller one.
            // That is at least 1, since both runs hold a character, so the loop always advances.
            n -= advanceA < advanceB ? advanceA : advanceB;
            continue;
        }
        uint32_t ca = 0;
        // Text is compared up to and including the next character that folds to 32 or less, and
        // only then is a number looked for again. So "a 10" comes after "a 9", but "a10" comes
        // before "a9".
        do {
            ca = FoldBoth()(Code(*a));
            const uint32_t cb = FoldBoth()(Code(*b));
            if (ca != cb) {
                return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
            }
            if (ca == 0) {
                return 0;
            }
            ++a;
            ++b;
            --n;
        } while (ca > 32 && n > 0);
    }
    return 0;
}

}  // namespace

namespace {

// Folds of the Latin blocks (U+00C0 to U+02FF) by direct look-up: the
// characters that accented text is mostly made of.
constexpr char16_t kLatinFirst = 0x00C0;
constexpr char16_t kLatinEnd = 0x0300;

// Binary search, so the table must stay in ascending order of its first column. A character
// without an entry folds to itself.
char16_t SearchFoldTable(char16_t c) {
    int32_t lo = 0;
    int32_t hi = kAccentFoldCount - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const uint16_t code = kAccentFoldTable[mid][0];
        if (code == c) {
            return kAccentFoldTable[mid][1];
        }
        if (code < c) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return c;
}

struct LatinFolds {
    char16_t base[kLatinEnd - kLatinFirst];
    LatinFolds() {
        for (char16_t c = kLatinFirst; c < kLatinEnd; ++c) {
            base[c - kLatinFirst] = SearchFoldTable(c);
        }
    }
};

}  // namespace

// c must be at least kLatinFirst, or the index goes negative. U+00E9 reads entry 233 - 192 = 41;
// codes from kLatinEnd on are searched for at each call.
char16_t lh::detail::FoldAccentedFromTable(char16_t c) {
    // A function-local table: static initialisers elsewhere may fold text.
    static const LatinFolds latinFolds;
    return c < kLatinEnd ? latinFolds.base[c - kLatinFirst] : SearchFoldTable(c);
}

// Accepts either case, so 'b' and 'B' both give 11; anything else throws.
int32_t HexDigitValue(char16_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    throw YException(YString(), "Invalid character to be converted to a number."_ys, 0);
}

int32_t CompareNoCase(const char* a, const char* b, int32_t limit) { return CompareFolded(a, b, limit, FoldBoth()); }
int32_t CompareNoCase(const char* a, const char16_t* b, int32_t limit) {
    return CompareFolded(a, b, limit, FoldBoth());
}
int32_t CompareNoCase(const char16_t* a, const char* b, int32_t limit) {
    return CompareFolded(a, b, limit, FoldBoth());
}
int32_t CompareNoCase(const char16_t* a, const char16_t* b, int32_t limit) {
    return CompareFolded(a, b, limit, FoldBoth());
}

// Case still counts in these four: 'a' and 'A' differ.
int32_t CompareNoAccent(const char* a, const char* b, int32_t limit) {
    return CompareFolded(a, b, limit, FoldAccent());
}
int32_t CompareNoAccent(const char* a, const char16_t* b, int32_t limit) {
    return CompareFolded(a, b, limit, FoldAccent());
}
int32_t CompareNoAccent(const char16_t* a, const char* b, int32_t limit) {
    return CompareFolded(a, b, limit, FoldAccent());
}
int32_t CompareNoAccent(const char16_t* a, const char16_t* b, int32_t limit) {
    return CompareFolded(a, b, limit, FoldAccent());
}

int32_t CompareNatural(const char* a, const char* b, int32_t limit) { return CompareNaturalImpl(a, b, limit); }
int32_t CompareNatural(const char* a, const char16_t* b, int32_t limit) { return CompareNaturalImpl(a, b, limit); }
int32_t CompareNatural(const char16_t* a, const char* b, int32_t limit) { return CompareNaturalImpl(a, b, limit); }
int32_t CompareNatural(const char16_t* a, const char16_t* b, int32_t limit) { return CompareNaturalImpl(a, b, limit); }

// SortDirectoryNodes and SortFileEntries test this result for > 0, so names that compare as equal
// keep their existing order in the stable merge sort.
int32_t CompareStringsNatural(const YString& a, const YString& b) { return CompareNatural(a, b, kCompareAll); }
