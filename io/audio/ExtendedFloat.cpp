/*
 * Decodes a big-endian 80-bit extended float by scaling the two halves of its 64-bit mantissa
 * separately.
 */
#include "io/audio/ExtendedFloat.h"

#include <cmath>

#include "io/audio/AudioFileLimits.h"

double ExtendedToDouble(const uint8_t bytes[10]) {
    const int32_t exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    const uint32_t hi = LoadBE32(bytes + 2);
    const uint32_t lo = LoadBE32(bytes + 6);
    double value;
    if (exponent == 0 && hi == 0 && lo == 0) {
        value = 0.0;
    } else if (exponent == 0x7FFF) {
        value = HUGE_VAL;
    } else {
        // Exponent 16383 with hi 0x80000000 gives 2^31 * 2^-31 = 1.0; lo weighs 2^32 times less.
        value = std::ldexp(static_cast<double>(hi), exponent - 16414) +
                std::ldexp(static_cast<double>(lo), exponent - 16446);
    }
    return (bytes[0] & 0x80) != 0 ? -value : value;
}
