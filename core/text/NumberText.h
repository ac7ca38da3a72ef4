#pragma once

#include <cstdint>

#include "core/strings/YString.h"

// Room for an integer text: up to 62 digits or fill characters and a sign.
inline constexpr int kIntTextCapacity = 63;
// Room for any floating-point text: fixed notation of the largest double
// with nine decimals, or 99 significant digits with an exponent.
inline constexpr int kDoubleTextCapacity = 330;
// Widest padding an integer text takes; wider requests are cut to it.
inline constexpr int kIntTextMaxWidth = 62;

// The number of characters WriteIntText writes for these arguments.
int32_t IntTextLength(uint64_t magnitude, bool negative, int32_t base, int32_t width);

// Writes magnitude in base (2 to 16, digits "0123456789ABCDEF"), padded on
// the left with fill to width characters, with '-' in front when negative.
// out needs kIntTextCapacity units; returns the number written.
int32_t WriteIntText(char16_t* out, uint64_t magnitude, bool negative, int32_t base, int32_t width, char16_t fill);

// Writes value by its precision code (0: rounded to an integer, 1 to 9:
// fixed decimals, 10 to 99: significant digits); always with '.' as the
// decimal point, whatever the C locale says. out needs kDoubleTextCapacity
// bytes; returns the number written.
int32_t WriteDoubleText(char* out, double value, int32_t precision);

YString IntToText(int64_t value, int32_t base, int8_t width, char16_t fill);
YShortString IntToShortText(int64_t value, int32_t base, int8_t width, char16_t fill);
YString DoubleToText(double value, int8_t precision);
YShortString DoubleToShortText(double value, int8_t precision);
// Exactly 16 upper-case hexadecimal digits.
YString UInt64ToHexText(uint64_t value);
