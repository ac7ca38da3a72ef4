// The AVX2 build of the utility kernels.
#include "simd/utility/UtilityKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/dispatch/Lanes.inl"
#include "simd/dispatch/VectorMath.inl"
#include "simd/utility/UtilityKernels.inl"

namespace {

// The key steps through all 256 values before it repeats, so the key stream
// from any starting key is the one cycle read from that key's place. The
// cycle is laid out once, with its first 32 keys repeated after its end so
// that 32 consecutive keys can be loaded from any place.
struct KeyCycle {
    uint8_t keys[256 + 32] = {};
    uint8_t place[256] = {};
    bool complete = false;
};

constexpr KeyCycle MakeKeyCycle() {
    KeyCycle c;
    bool seen[256] = {};
    uint8_t k = 0;
    for (int i = 0; i < 256; ++i) {
        if (seen[k]) return c;
        seen[k] = true;
        c.keys[i] = k;
        c.place[k] = (uint8_t)i;
        k = (uint8_t)((uint8_t)(k + kScrambleAddend) ^ kScrambleMask);
    }
    for (int i = 0; i < 32; ++i) c.keys[256 + i] = c.keys[i];
    c.complete = k == 0;
    return c;
}

constexpr KeyCycle kKeyCycle = MakeKeyCycle();
static_assert(kKeyCycle.complete, "the key step must run through all 256 keys");

typedef uint8_t V32B __attribute__((vector_size(32)));

}  // namespace

// 32 bytes per step against the laid-out key cycle; the bytes and the final
// key are those of the byte loop.
void ScrambleBytes(uint8_t* data, int32_t length, uint8_t* key) {
    unsigned place = kKeyCycle.place[*key];
    int32_t i = 0;
    for (; i + 32 <= length; i += 32) {
        V32B d, k;
        __builtin_memcpy(&d, data + i, 32);
        __builtin_memcpy(&k, kKeyCycle.keys + place, 32);
        d ^= k;
        __builtin_memcpy(data + i, &d, 32);
        place = (place + 32) & 255;
    }
    for (; i < length; ++i) {
        data[i] ^= kKeyCycle.keys[place];
        place = (place + 1) & 255;
    }
    *key = kKeyCycle.keys[place];
}

}  // namespace lh::simd::avx2
