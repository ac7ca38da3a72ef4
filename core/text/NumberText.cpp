#include "core/text/NumberText.h"

#include <charconv>
#include <cmath>

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr double kTinyForFixed = 1e-6;
// Doubles within this bound round-trip through int64 exactly.
constexpr double kInt64Bound = 9.2233720368547758e18;

int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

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

int32_t WriteIntText(char16_t* out, uint64_t magnitude, bool negative, int32_t base,
                     int32_t width, char16_t fill) {
  base = ClampInt(base, 2, 16);
  width = ClampInt(width, 0, kIntTextMaxWidth);
  char16_t digits[64];
  int32_t count = 0;
  do {
    digits[count++] = char16_t(kDigits[magnitude % uint32_t(base)]);
    magnitude /= uint32_t(base);
  } while (magnitude > 0);
  int32_t n = 0;
  if (negative) out[n++] = u'-';
  for (int32_t pad = width - count; pad > 0; --pad) out[n++] = fill;
  while (count > 0) out[n++] = digits[--count];
  return n;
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

YShortString DoubleToShortText(double value, int8_t precision) {
  return DoubleText<YShortString>(value, precision);
}

YString UInt64ToHexText(uint64_t value) {
  char16_t buffer[kIntTextCapacity];
  return MakeText<YString>(buffer, WriteIntText(buffer, value, false, 16, 16, u'0'));
}
