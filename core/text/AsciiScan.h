#pragma once

// The SSE2 steps every text reader and writer shares: finding where a run of
// plain ASCII ends, widening bytes to UTF-16 units and narrowing units back.
// Plain bytes mean the same in UTF-8 and in every 8-bit codec, so a reader
// copies them without decoding; SSE2 is part of every x86-64 processor, so
// these need no build of their own.

#include <emmintrin.h>

#include <bit>
#include <cstdint>

// Sixteen bytes from p, which need no alignment.
inline __m128i LoadBytes16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// A bit for each byte of block equal to c.
inline unsigned BytesEqual16(__m128i block, uint8_t c) {
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(char(c)))));
}

// A bit for each byte of block that ends a plain-ASCII run: 128 and up,
// zero, or the reader's own stop byte (pass 0 when it has none).
inline unsigned AsciiStops16(__m128i block, uint8_t stop) {
    const __m128i zero = _mm_cmpeq_epi8(block, _mm_setzero_si128());
    const __m128i other = _mm_cmpeq_epi8(block, _mm_set1_epi8(char(stop)));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(zero, other), block)));
}

// Writes the 16 bytes of block as 16 UTF-16 units at out.
inline void WidenBytes16(__m128i block, char16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(block, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(block, zero));
}

// Widens the bytes from p to end into as many units at out.
inline void WidenBytes(const uint8_t* p, const uint8_t* end, char16_t* out) {
    for (; end - p >= 16; p += 16, out += 16) WidenBytes16(LoadBytes16(p), out);
    while (p < end) *out++ = *p++;
}

// The first byte from p on that ends a plain-ASCII run (see AsciiStops16),
// or end. seen is set when the byte watch comes before it; a reader that
// watches for nothing passes 0, which always stops the run first.
inline const uint8_t* FindAsciiStop(const uint8_t* p, const uint8_t* end, uint8_t stop, uint8_t watch, bool& seen) {
    for (; end - p >= 16; p += 16) {
        const __m128i block = LoadBytes16(p);
        const unsigned stops = AsciiStops16(block, stop);
        const unsigned before = stops == 0 ? 0xFFFFu : (1u << std::countr_zero(stops)) - 1;
        seen |= (BytesEqual16(block, watch) & before) != 0;
        if (stops != 0) return p + std::countr_zero(stops);
    }
    for (; p < end && *p != 0 && *p != stop && *p < 0x80; ++p) seen |= *p == watch;
    return p;
}

// Sixteen UTF-16 units from p as two halves of eight.
struct Units16 {
    __m128i low, high;
};

inline Units16 LoadUnits16(const char16_t* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8))};
}

// True when every unit of block is below limit, a power of two up to 0x8000.
inline bool UnitsBelow(__m128i block, uint16_t limit) {
    const __m128i over = _mm_and_si128(block, _mm_set1_epi16(short(uint16_t(-limit))));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) == 0xFFFF;
}

// A bit for each of the 16 units that is plain ASCII (below 0x80).
inline unsigned AsciiUnits16(Units16 units) {
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_cmpeq_epi16(_mm_and_si128(units.low, high), zero);
    const __m128i upper = _mm_cmpeq_epi16(_mm_and_si128(units.high, high), zero);
    return unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, upper)));
}

// Writes the 16 units as bytes at out; those below 0x80 are their own
// bytes, the others come out as 0xFF (a caller keeps only an ASCII prefix).
inline void NarrowUnits16(Units16 units, uint8_t* out) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units.low, units.high));
}
