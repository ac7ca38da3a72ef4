#pragma once
// The 80-bit IEEE extended numbers of AIFF headers (the sample rate).
#include <cstdint>

// The number as a double; the largest exponent reads as infinity.
double ExtendedToDouble(const uint8_t bytes[10]);
