#pragma once
// Four pixels at a time for the rows that painting spends most of its time
// in: AlphaBlend blits and AlphaBlend and Add masks (text). SSE2 is part of
// every x86-64, so these need no build of their own. Each gives exactly
// the result of the scalar step; each handles whole groups of four and
// returns how many pixels it did, the caller finishing the rest.
//
// Any thread; allocates nothing; never waits.
#include <emmintrin.h>

#include <cstdint>

#include "graphics/image/YGeometry.h"
#include "graphics/image/YPixelMath.h"
#include "graphics/software_drawer/YRotatedFrame.h"

namespace blend::sse2 {

// The weights of four pixels (one per 32-bit lane, 0 to 255) spread over
// the four 16-bit channels of pixels 0, 1 (low) and 2, 3 (high).
inline void SpreadWeights(__m128i w32, __m128i& low, __m128i& high) {
    const __m128i w16 = _mm_packs_epi32(w32, w32);
    const __m128i pairs = _mm_unpacklo_epi16(w16, w16);
    low = _mm_unpacklo_epi32(pairs, pairs);
    high = _mm_unpackhi_epi32(pairs, pairs);
}

// (d * (255 - w) + s * w) >> 8 per channel; weight 255 takes s and 0 keeps
// d exactly; the alpha bytes of d stay.
inline __m128i MixFour(__m128i d, __m128i s, __m128i w32) {
    const __m128i zero = _mm_setzero_si128();
    __m128i wl, wh;
    SpreadWeights(w32, wl, wh);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i lo =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, wl)),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), wl)),
                       8);
    const __m128i hi =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, wh)),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), wh)),
                       8);
    __m128i mixed = _mm_packus_epi16(lo, hi);
    const __m128i all = _mm_cmpeq_epi32(w32, _mm_set1_epi32(255));
    const __m128i none = _mm_cmpeq_epi32(w32, zero);
    mixed = _mm_or_si128(_mm_andnot_si128(all, mixed), _mm_and_si128(all, s));
    mixed = _mm_or_si128(_mm_andnot_si128(none, mixed), _mm_and_si128(none, d));
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    return _mm_or_si128(_mm_andnot_si128(alpha, mixed), _mm_and_si128(alpha, d));
}

// ((a + 1) * k) >> 8 in each 32-bit lane; a + 1 and k below 2^9 and 2^8.
inline __m128i WeightFour(__m128i aPlusOne, __m128i k) { return _mm_srli_epi32(_mm_mullo_epi16(aPlusOne, k), 8); }

// Copies pixels forward, four per step; out and in must not overlap.
inline int32_t CopyRow(YColor* out, const YColor* in, int32_t count) {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    }
    return i;
}

inline int32_t AlphaBlendBlitRow(YColor* out, const YColor* in, int32_t count, uint32_t alpha) {
    const __m128i globalAlpha = _mm_set1_epi32(int32_t(alpha));
    const __m128i one = _mm_set1_epi32(1);
    const __m128i full = _mm_set1_epi32(255);
    const __m128i alphaBytes = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i w = WeightFour(_mm_add_epi32(_mm_srli_epi32(s, 24), one), globalAlpha);
        __m128i* at = reinterpret_cast<__m128i*>(out + i);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(w, full)) == 0xFFFF) {
            // Four opaque samples at full alpha (tiles, icons): a copy that
            // keeps the destination's alpha bytes.
            _mm_storeu_si128(
                at, _mm_or_si128(_mm_andnot_si128(alphaBytes, s), _mm_and_si128(alphaBytes, _mm_loadu_si128(at))));
            continue;
        }
        _mm_storeu_si128(at, MixFour(_mm_loadu_si128(at), s, w));
    }
    return i;
}

// The four coverage bytes as 32-bit lanes.
inline __m128i CoverageFour(const uint8_t* coverage) {
    int32_t bytes;
    __builtin_memcpy(&bytes, coverage, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
}

inline int32_t AlphaBlendMaskRow(YColor* out, const uint8_t* coverage, int32_t count, YColor color) {
    const __m128i aPlusOne = _mm_set1_epi32(int32_t((color >> 24) + 1));
    const __m128i s = _mm_set1_epi32(int32_t(color));
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i w = WeightFour(aPlusOne, CoverageFour(coverage + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(w, _mm_setzero_si128())) == 0xFFFF) continue;
        __m128i* at = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(at, MixFour(_mm_loadu_si128(at), s, w));
    }
    return i;
}

// d + (((c + 1) * w) >> 8), saturating; the alpha lane adds 0.
inline int32_t AddMaskRow(YColor* out, const uint8_t* coverage, int32_t count, YColor color) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i aPlusOne = _mm_set1_epi32(int32_t((color >> 24) + 1));
    const __m128i channels = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(color & 0x00FFFFFFu)), zero);
    const __m128i plusOne = _mm_add_epi16(channels, _mm_set_epi16(0, 0, 0, 0, 0, 1, 1, 1));
    const __m128i c = _mm_unpacklo_epi64(plusOne, plusOne);  // both pixels of a half
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i w = WeightFour(aPlusOne, CoverageFour(coverage + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(w, zero)) == 0xFFFF) continue;
        __m128i wl, wh;
        SpreadWeights(w, wl, wh);
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(c, wl), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(c, wh), 8);
        __m128i* at = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), _mm_packus_epi16(lo, hi)));
    }
    return i;
}

// Stores the colour word, or (keepAlpha) the colour's blue, green and red
// under each pixel's own alpha byte, sixteen pixels per round.
inline int32_t StoreSolidRow(YColor* out, int32_t count, YColor color, bool keepAlpha) {
    const __m128i c = _mm_set1_epi32(int32_t(keepAlpha ? color & 0x00FFFFFFu : color));
    const __m128i alphaBytes = _mm_set1_epi32(keepAlpha ? int32_t(0xFF000000u) : 0);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(at, keepAlpha ? _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), alphaBytes), c) : c);
    }
    return i;
}

// One colour over a row at the weight w (1 to 254; the callers take 0
// and 255 themselves): (d * (255 - w) + s * w) >> 8 per channel, the alpha
// bytes kept. s * w is the same for every pixel and formed once.
inline int32_t AlphaBlendSolidRow(YColor* out, int32_t count, YColor color, uint32_t w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i inverse = _mm_set1_epi16(short(255 - w));
    const __m128i source = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(color)), zero);
    const __m128i weighted = _mm_mullo_epi16(source, _mm_set1_epi16(short(w)));
    const __m128i alphaBytes = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(out + i);
        const __m128i d = _mm_loadu_si128(at);
        const __m128i lo =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), inverse), weighted), 8);
        const __m128i hi =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), inverse), weighted), 8);
        const __m128i mixed = _mm_packus_epi16(lo, hi);
        _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(alphaBytes, mixed), _mm_and_si128(alphaBytes, d)));
    }
    return i;
}

// d + amount per channel, saturating: the amounts (((c + 1) * w) >> 8 of
// each channel, 0 in the alpha byte) are formed once by the caller.
inline int32_t AddSolidRow(YColor* out, int32_t count, YColor amounts) {
    const __m128i add = _mm_set1_epi32(int32_t(amounts));
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), add));
    }
    return i;
}

// A column's bilinear weight pair: the left pixel's in the low four 16-bit
// lanes, the right pixel's in the high four.
inline __m128i PairWeights(MixWeights m) {
    const short a = short(m.wa), b = short(m.wb);
    return _mm_set_epi16(b, b, b, b, a, a, a, a);
}

// Bilinear samples of count columns (column k and k + 1 of both rows, by
// the column's weights, then the rows by the row's), exactly as the
// bitmap's sampler mixes them: (a * wa + b * wb) >> 8 per channel.
// One sample from columns k, k + 1 of two rows; wa and wb are the row
// weights in every 16-bit lane.
inline YColor BilinearPixel(const YColor* upper, const YColor* lower, int32_t k, __m128i column, __m128i wa,
                            __m128i wb) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i t =
        _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + k)), zero), column);
    const __m128i b =
        _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + k)), zero), column);
    const __m128i top = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_si128(t, 8)), 8);
    const __m128i bottom = _mm_srli_epi16(_mm_add_epi16(b, _mm_srli_si128(b, 8)), 8);
    const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top, wa), _mm_mullo_epi16(bottom, wb)), 8);
    return YColor(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}

inline void BilinearRow(YColor* out, const YColor* upper, const YColor* lower, const int32_t* column,
                        const __m128i* weights, MixWeights row, int32_t count) {
    const __m128i wa = _mm_set1_epi16(short(row.wa)), wb = _mm_set1_epi16(short(row.wb));
    for (int32_t i = 0; i < count; ++i) out[i] = BilinearPixel(upper, lower, column[i], weights[i], wa, wb);
}

// Two rows of column mixes (BilinearRow's per-row values) mixed by the
// row weights, (t * wa + b * wb) >> 8 per channel, four pixels at a time.
inline int32_t DownRow(YColor* out, const YColor* upper, const YColor* lower, MixWeights row, int32_t count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(short(row.wa)), wb = _mm_set1_epi16(short(row.wb));
    const auto mix = [&](__m128i t, __m128i b) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t, wa), _mm_mullo_epi16(b, wb)), 8);
    };
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i));
        const __m128i lo = mix(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i hi = mix(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}

// The sampler at (x, y) of a source at least 2 x 2 pixels.
inline YColor BilinearAt(const YColor* pixels, int32_t width, int32_t height, float x, float y) {
    const BilinearTap tx = BilinearAxis(x, width), ty = BilinearAxis(y, height);
    const MixWeights wy = WeightsOf(ty.w);
    const YColor* upper = pixels + int64_t(ty.i0) * width;
    return BilinearPixel(upper, upper + width, tx.i0, PairWeights(WeightsOf(tx.w)), _mm_set1_epi16(short(wy.wa)),
                         _mm_set1_epi16(short(wy.wb)));
}

struct RotatedTaps {
    alignas(16) int32_t ix[4];
    alignas(16) int32_t iy[4];
    alignas(16) int32_t wx[4];
    alignas(16) int32_t wy[4];
};

// One axis of BilinearAxis for positions inside [0, size - 1], with the
// weight pair of WeightsOf packed in each lane: the first pixel's weight
// in the low 16 bits, the second's in the high (256 and 0 at the ends).
inline void TapsInside(__m128 position, int32_t size, int32_t* index, int32_t* pair) {
    const __m128i truncated = _mm_cvttps_epi32(position);
    const __m128i last = _mm_set1_epi32(size - 2);
    const __m128i beyond = _mm_cmpgt_epi32(truncated, last);
    const __m128i i0 = _mm_or_si128(_mm_andnot_si128(beyond, truncated), _mm_and_si128(beyond, last));
    __m128i w = _mm_cvtps_epi32(_mm_mul_ps(_mm_set1_ps(255.0f), _mm_sub_ps(position, _mm_cvtepi32_ps(i0))));
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi32(255);
    w = _mm_and_si128(w, _mm_cmpgt_epi32(w, zero));  // below 0: 0
    w = _mm_or_si128(_mm_andnot_si128(_mm_cmpgt_epi32(w, full), w), _mm_and_si128(_mm_cmpgt_epi32(w, full), full));
    const __m128i atZero = _mm_srli_epi32(_mm_cmpeq_epi32(w, zero), 31);  // 1 where w = 0
    const __m128i atFull = _mm_srli_epi32(_mm_cmpeq_epi32(w, full), 31);  // 1 where w = 255
    const __m128i first = _mm_add_epi32(_mm_sub_epi32(full, w), atZero);
    const __m128i second = _mm_add_epi32(w, atFull);
    _mm_store_si128(reinterpret_cast<__m128i*>(index), i0);
    _mm_store_si128(reinterpret_cast<__m128i*>(pair), _mm_or_si128(first, _mm_slli_epi32(second, 16)));
}

// A packed weight pair as PairWeights lays it out (first four lanes, second
// four) and as the row weights (every lane).
inline __m128i ColumnWeights(int32_t pair) {
    const __m128i both = _mm_set1_epi32(pair);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(1, 1, 1, 1));
}
inline __m128i FirstWeight(int32_t pair) { return _mm_set1_epi16(short(pair & 0xFFFF)); }
inline __m128i SecondWeight(int32_t pair) { return _mm_set1_epi16(short(uint32_t(pair) >> 16)); }

// The source positions of columns offset .. offset + 3 (from the left
// edge), as the scalar loop computes them: u = offset * step + offsetX,
// X = u * cos - v * sin + cx, Y = u * sin + v * cos + cy. Returns a bit
// per column whose position lies in the source rectangle and the bitmap;
// only those columns' taps are meaningful.
inline int RotatedPositions(const RotatedFrame& f, int32_t offset, int32_t width, int32_t height, RotatedTaps& out) {
    const __m128i columns = _mm_add_epi32(_mm_set1_epi32(offset), _mm_set_epi32(3, 2, 1, 0));
    const __m128 u = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(columns), _mm_set1_ps(f.stepX)), _mm_set1_ps(f.offsetX));
    const __m128 x =
        _mm_add_ps(_mm_sub_ps(_mm_mul_ps(u, _mm_set1_ps(f.cosine)), _mm_set1_ps(f.vSine)), _mm_set1_ps(f.cx));
    const __m128 y =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(u, _mm_set1_ps(f.sine)), _mm_set1_ps(f.vCosine)), _mm_set1_ps(f.cy));
    __m128 inside = _mm_and_ps(_mm_cmpge_ps(x, _mm_set1_ps(f.left)), _mm_cmple_ps(x, _mm_set1_ps(f.right)));
    inside =
        _mm_and_ps(inside, _mm_and_ps(_mm_cmpge_ps(y, _mm_set1_ps(f.top)), _mm_cmple_ps(y, _mm_set1_ps(f.bottom))));
    inside = _mm_and_ps(inside, _mm_and_ps(_mm_cmpge_ps(x, _mm_setzero_ps()), _mm_cmple_ps(x, _mm_set1_ps(f.maxX))));
    inside = _mm_and_ps(inside, _mm_and_ps(_mm_cmpge_ps(y, _mm_setzero_ps()), _mm_cmple_ps(y, _mm_set1_ps(f.maxY))));
    const int lanes = _mm_movemask_ps(inside);
    if (lanes == 0) return 0;
    // Lanes outside are moved to 0 so that their conversions stay tame.
    TapsInside(_mm_and_ps(x, inside), width, out.ix, out.wx);
    TapsInside(_mm_and_ps(y, inside), height, out.iy, out.wy);
    return lanes;
}

}  // namespace blend::sse2
