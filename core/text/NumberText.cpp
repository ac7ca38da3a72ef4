#include "core/text/NumberText.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr double kTinyForFixed = 1e-6;
// Doubles within this bound round-trip through int64 exactly.
constexpr double kInt64Bound = 9.2233720368547758e18;

int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Digit writers: each fills the buffer backwards from end and returns the
// first digit. Bases 10 and 16 get their own loops so that the compiler
// replaces the divisions by multiplications and shifts.
// The two UTF-16 digits of 0 to 99, tens first, as one 32-bit word each.
constexpr std::array<uint32_t, 100> kDigitPairs = [] {
    std::array<uint32_t, 100> pairs{};
    for (uint32_t i = 0; i < 100; ++i) pairs[i] = (u'0' + i / 10) | uint32_t(u'0' + i % 10) << 16;
    return pairs;
}();

static_assert(std::endian::native == std::endian::little, "digit pairs are stored as little-endian words");

// Writes the two digits of pair (0 to 99) at p.
inline void PutPair(char16_t* p, uint32_t pair) { std::memcpy(p, &kDigitPairs[pair], 4); }

// Writes exactly eight digits ending at end; the four pairs come from two
// independent halves, so their divisions need not wait for each other.
inline void PutEight(char16_t* end, uint32_t piece) {
    const uint32_t high = piece / 10000, low = piece % 10000;
    PutPair(end - 8, high / 100);
    PutPair(end - 6, high % 100);
    PutPair(end - 4, low / 100);
    PutPair(end - 2, low % 100);
}

// Large values are cut into 8-digit pieces so that most of the work runs
// on 32-bit numbers.
const char16_t* DecimalDigits(uint64_t m, char16_t* end) {
    char16_t* p = end;
    while (m >= 100000000) {
        PutEight(p, uint32_t(m % 100000000));
        m /= 100000000;
        p -= 8;
    }
    uint32_t rest = uint32_t(m);
    while (rest >= 100) {
        p -= 2;
        PutPair(p, rest % 100);
        rest /= 100;
    }
    if (rest >= 10) {
        p -= 2;
        PutPair(p, rest);
    } else {
        *--p = char16_t(u'0' + rest);
    }
    return p;
}

const char16_t* HexDigits(uint64_t m, char16_t* end) {
    char16_t* p = end;
    do {
        *--p = char16_t(kDigits[m & 15]);
        m >>= 4;
    } while (m > 0);
    return p;
}

int32_t DigitCount(uint64_t m, uint32_t base) {
    static constexpr uint64_t kPowers[20] = {1ULL,
                                             10ULL,
                                             100ULL,
                                             1000ULL,
                                             10000ULL,
                                             100000ULL,
                                             1000000ULL,
                                             10000000ULL,
                                             100000000ULL,
                                             1000000000ULL,
                                             10000000000ULL,
                                             100000000000ULL,
                                             1000000000000ULL,
                                             10000000000000ULL,
                                             100000000000000ULL,
                                             1000000000000000ULL,
                                             10000000000000000ULL,
                                             100000000000000000ULL,
                                             1000000000000000000ULL,
                                             10000000000000000000ULL};
    const int32_t bits = 64 - std::countl_zero(m | 1);
    if (base == 10) {
        // bits * log10(2) gives the count or one less; the table settles it.
        if (m < 10) return 1;
        const int32_t guess = (bits * 1233) >> 12;
        return guess + (m >= kPowers[guess] ? 1 : 0);
    }
    if (base == 16) return (bits + 3) / 4;
    int32_t count = 1;
    {
        while (m >= base) m /= base, ++count;
    }
    return count;
}

const char16_t* AnyBaseDigits(uint64_t m, uint32_t base, char16_t* end) {
    char16_t* p = end;
    do {
        *--p = char16_t(kDigits[m % base]);
        m /= base;
    } while (m > 0);
    return p;
}

int32_t WriteChars(char* first, char* last, double value, std::chars_format format, int32_t precision) {
    return int32_t(std::to_chars(first, last, value, format, precision).ptr - first);
}

// Precision 0: the value rounded half to even. Beyond the int64 range the
// fixed notation with no decimals gives the same digits.
int32_t WriteRounded(char* out, double value) {
    const double r = std::nearbyint(value);
    if (std::fabs(r) < kInt64Bound) {
        char16_t wide[kIntTextCapacity];
        const int64_t i = int64_t(r);
        const int32_t n = WriteIntText(wide, i < 0 ? 0 - uint64_t(i) : uint64_t(i), i < 0, 10, 0, u' ');
        for (int32_t k = 0; k < n; ++k) out[k] = char(wide[k]);
        return n;
    }
    return WriteChars(out, out + kDoubleTextCapacity, r, std::chars_format::fixed, 0);
}

template <class S>
S MakeText(const char16_t* units, int32_t n) {
    S text;
    text.AssignChars(units, n);
    return text;
}

template <class S>
S MakeText(const char* chars, int32_t n) {
    S text;
    text.AssignNarrow(chars, n);
    return text;
}

template <class S>
S IntText(int64_t value, int32_t base, int8_t width, char16_t fill) {
    char16_t buffer[kIntTextCapacity];
    const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    return MakeText<S>(buffer, WriteIntText(buffer, magnitude, value < 0, base, width, fill));
}

template <class S>
S DoubleText(double value, int8_t precision) {
    char buffer[kDoubleTextCapacity];
    return MakeText<S>(buffer, WriteDoubleText(buffer, value, precision));
}

}  // namespace

int32_t IntTextLength(uint64_t magnitude, bool negative, int32_t base, int32_t width) {
    const int32_t count = DigitCount(magnitude, uint32_t(ClampInt(base, 2, 16)));
    const int32_t padded = ClampInt(width, 0, kIntTextMaxWidth);
    return (negative ? 1 : 0) + (count > padded ? count : padded);
}

int32_t WriteIntText(char16_t* out, uint64_t magnitude, bool negative, int32_t base, int32_t width, char16_t fill) {
    base = ClampInt(base, 2, 16);
    const int32_t count = DigitCount(magnitude, uint32_t(base));
    const int32_t padded = ClampInt(width, 0, kIntTextMaxWidth);
    int32_t k = 0;
    if (negative) out[k++] = u'-';
    for (int32_t pad = padded - count; pad > 0; --pad) out[k++] = fill;
    char16_t* const end = out + k + count;
    if (base == 10) {
        DecimalDigits(magnitude, end);
    } else if (base == 16) {
        HexDigits(magnitude, end);
    } else {
        AnyBaseDigits(magnitude, uint32_t(base), end);
    }
    return k + count;
}

int32_t WriteDoubleText(char* out, double value, int32_t precision) {
    precision = ClampInt(precision, 0, 99);
    if (precision == 0) return WriteRounded(out, value);
    char* const last = out + kDoubleTextCapacity;
    if (precision <= 9) {
        // Tiny values would otherwise print as "-0.000".
        if (std::fabs(value) < kTinyForFixed) value = 0.0;
        return WriteChars(out, last, value, std::chars_format::fixed, precision);
    }
    return WriteChars(out, last, value, std::chars_format::general, precision);
}

YString IntToText(int64_t value, int32_t base, int8_t width, char16_t fill) {
    return IntText<YString>(value, base, width, fill);
}

YShortString IntToShortText(int64_t value, int32_t base, int8_t width, char16_t fill) {
    return IntText<YShortString>(value, base, width, fill);
}

YString DoubleToText(double value, int8_t precision) { return DoubleText<YString>(value, precision); }

YShortString DoubleToShortText(double value, int8_t precision) { return DoubleText<YShortString>(value, precision); }

YString UInt64ToHexText(uint64_t value) {
    char16_t buffer[kIntTextCapacity];
    return MakeText<YString>(buffer, WriteIntText(buffer, value, false, 16, 16, u'0'));
}
