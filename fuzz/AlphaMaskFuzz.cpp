/*
 * Loads the same bytes as an uncompressed and as a compressed mask, then reads the first and last
 * byte of whatever mask results, even after a refusal.
 */
#include <cstdlib>

#include "core/errors/YException.h"
#include "graphics/image/YAlphaMask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool compressed : {false, true}) {
        YAlphaMask mask;
        try {
            mask.Load(data, static_cast<int32_t>(size), compressed);
        } catch (const YException&) {
        }
        // Widened first so the product cannot overflow 32 bits.
        const int64_t count = int64_t(mask.GetWidth()) * mask.GetHeight();
        if (count > 0) {
            volatile uint8_t sum = 0;
            sum = sum + mask.GetBytes()[0] + mask.GetBytes()[count - 1];
        }
    }
    return 0;
}
