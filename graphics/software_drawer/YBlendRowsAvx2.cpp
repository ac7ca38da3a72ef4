// Eight pixels at a time for the AVX2 machines: the rows of YBlendRowsSse2.h
// with 256-bit registers. Every instruction works within its 128-bit half,
// so each half computes what the SSE2 row computes for its four pixels.
// Built with AVX2 enabled for this file alone; chosen at run time. It
// includes no header with inline code: an inline function compiled here
// could be the copy the linker keeps for the whole program.
#include <immintrin.h>

#include "graphics/software_drawer/YBlendRowsAvx2.h"

namespace blend::avx2 {
namespace {

// The helpers are forced inline: out of line, the compiler left some as
// calls that pass their vectors through memory and load their constants
// again for every group of pixels.
[[gnu::always_inline]] inline void SpreadWeights(__m256i w32, __m256i& low, __m256i& high) {
    const __m256i w16 = _mm256_packs_epi32(w32, w32);
    const __m256i pairs = _mm256_unpacklo_epi16(w16, w16);
    low = _mm256_unpacklo_epi32(pairs, pairs);
    high = _mm256_unpackhi_epi32(pairs, pairs);
}

[[gnu::always_inline]] inline __m256i MixEight(__m256i d, __m256i s, __m256i w32) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i wl, wh;
    SpreadWeights(w32, wl, wh);
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i lo = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(full, wl)),
                         _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), wl)),
        8);
    const __m256i hi = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(full, wh)),
                         _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), wh)),
        8);
    __m256i mixed = _mm256_packus_epi16(lo, hi);
    mixed = _mm256_blendv_epi8(mixed, s, _mm256_cmpeq_epi32(w32, _mm256_set1_epi32(255)));
    mixed = _mm256_blendv_epi8(mixed, d, _mm256_cmpeq_epi32(w32, zero));
    return _mm256_blendv_epi8(mixed, d, _mm256_set1_epi32(int32_t(0xFF000000u)));
}

[[gnu::always_inline]] inline __m256i WeightEight(__m256i aPlusOne, __m256i k) {
    return _mm256_srli_epi32(_mm256_mullo_epi16(aPlusOne, k), 8);
}

[[gnu::always_inline]] inline __m256i CoverageEight(const uint8_t* coverage) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(coverage)));
}

[[gnu::always_inline]] inline bool AllZero(__m256i w) { return _mm256_testz_si256(w, w) != 0; }

}  // namespace

int32_t CopyRow(YColor* out, const YColor* in, int32_t count) {
    int32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const auto* from = reinterpret_cast<const __m256i*>(in + i);
        auto* to = reinterpret_cast<__m256i*>(out + i);
        const __m256i a = _mm256_loadu_si256(from), b = _mm256_loadu_si256(from + 1);
        const __m256i c = _mm256_loadu_si256(from + 2), d = _mm256_loadu_si256(from + 3);
        _mm256_storeu_si256(to, a);
        _mm256_storeu_si256(to + 1, b);
        _mm256_storeu_si256(to + 2, c);
        _mm256_storeu_si256(to + 3, d);
    }
    for (; i + 8 <= count; i += 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
    }
    return i;
}

int32_t GatherRow(YColor* out, const YColor* in, const int32_t* column, int32_t count) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_i32gather_epi32(reinterpret_cast<const int*>(in), at, 4));
    }
    return i;
}

int32_t AlphaBlendBlitRow(YColor* out, const YColor* in, int32_t count, uint32_t alpha) {
    const __m256i globalAlpha = _mm256_set1_epi32(int32_t(alpha));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i full = _mm256_set1_epi32(255);
    const __m256i alphaBytes = _mm256_set1_epi32(int32_t(0xFF000000u));
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i w = WeightEight(_mm256_add_epi32(_mm256_srli_epi32(s, 24), one), globalAlpha);
        __m256i* at = reinterpret_cast<__m256i*>(out + i);
        const __m256i d = _mm256_loadu_si256(at);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(w, full)) == -1) {
            _mm256_storeu_si256(at, _mm256_blendv_epi8(s, d, alphaBytes));
            continue;
        }
        _mm256_storeu_si256(at, MixEight(d, s, w));
    }
    return i;
}

int32_t AlphaBlendMaskRow(YColor* out, const uint8_t* coverage, int32_t count, YColor color) {
    const __m256i aPlusOne = _mm256_set1_epi32(int32_t((color >> 24) + 1));
    const __m256i s = _mm256_set1_epi32(int32_t(color));
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i w = WeightEight(aPlusOne, CoverageEight(coverage + i));
        if (AllZero(w)) continue;
        __m256i* at = reinterpret_cast<__m256i*>(out + i);
        _mm256_storeu_si256(at, MixEight(_mm256_loadu_si256(at), s, w));
    }
    return i;
}

int32_t AddMaskRow(YColor* out, const uint8_t* coverage, int32_t count, YColor color) {
    const __m256i aPlusOne = _mm256_set1_epi32(int32_t((color >> 24) + 1));
    const __m128i channels = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(color & 0x00FFFFFFu)), _mm_setzero_si128());
    const __m128i plusOne = _mm_add_epi16(channels, _mm_set_epi16(0, 0, 0, 0, 0, 1, 1, 1));
    const __m256i c = _mm256_broadcastq_epi64(plusOne);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i w = WeightEight(aPlusOne, CoverageEight(coverage + i));
        if (AllZero(w)) continue;
        __m256i wl, wh;
        SpreadWeights(w, wl, wh);
        const __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(c, wl), 8);
        const __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(c, wh), 8);
        __m256i* at = reinterpret_cast<__m256i*>(out + i);
        _mm256_storeu_si256(at, _mm256_adds_epu8(_mm256_loadu_si256(at), _mm256_packus_epi16(lo, hi)));
    }
    return i;
}

int32_t StoreSolidRow(YColor* out, int32_t count, YColor color, bool keepAlpha) {
    const __m256i c = _mm256_set1_epi32(int32_t(keepAlpha ? color & 0x00FFFFFFu : color));
    int32_t i = 0;
    if (!keepAlpha) {
        for (; i + 8 <= count; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), c);
        return i;
    }
    const __m256i alphaBytes = _mm256_set1_epi32(int32_t(0xFF000000u));
    for (; i + 8 <= count; i += 8) {
        __m256i* at = reinterpret_cast<__m256i*>(out + i);
        _mm256_storeu_si256(at, _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(at), alphaBytes), c));
    }
    return i;
}

int32_t AlphaBlendSolidRow(YColor* out, int32_t count, YColor color, uint32_t w) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i inverse = _mm256_set1_epi16(short(255 - w));
    const __m256i source = _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(color)), zero);
    const __m256i weighted = _mm256_mullo_epi16(source, _mm256_set1_epi16(short(w)));
    const __m256i alphaBytes = _mm256_set1_epi32(int32_t(0xFF000000u));
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i* at = reinterpret_cast<__m256i*>(out + i);
        const __m256i d = _mm256_loadu_si256(at);
        const __m256i lo = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), inverse), weighted), 8);
        const __m256i hi = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), inverse), weighted), 8);
        _mm256_storeu_si256(at, _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), d, alphaBytes));
    }
    return i;
}

int32_t AddSolidRow(YColor* out, int32_t count, YColor amounts) {
    const __m256i add = _mm256_set1_epi32(int32_t(amounts));
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i* at = reinterpret_cast<__m256i*>(out + i);
        _mm256_storeu_si256(at, _mm256_adds_epu8(_mm256_loadu_si256(at), add));
    }
    return i;
}

namespace {

// The pixel pairs at four places (each a pixel and its right neighbour):
// the first two in the low half, the last two in the high half. Pixels
// are only 4-byte aligned: the 8-byte loads used allow that.
[[gnu::always_inline]] inline __m256i PixelPairs(const YColor* a, const YColor* b, const YColor* c, const YColor* d) {
    const auto two = [](const YColor* first, const YColor* second) {
        const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)));
        return _mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double*>(second)));
    };
    return _mm256_inserti128_si256(_mm256_castsi128_si256(two(a, b)), two(c, d), 1);
}

// Where the first and the second sample of each 128-bit half of a
// PixelPairs vector stand (bytes 0..7 and 8..15: left pixel, then right
// pixel), with the shuffles that spread a sample's pixels as left/right
// pairs of 16-bit channels, and the lanes that spread its weight pair.
struct SampleLanes {
    __m256i spread;
    __m256i weightLanes;
};

[[gnu::always_inline]] inline SampleLanes FirstSamples() {  // samples 0 | 2
    return {_mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1, -1, 5, -1, 2, -1,
                             6, -1, 3, -1, 7, -1),
            _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2)};
}

[[gnu::always_inline]] inline SampleLanes SecondSamples() {  // samples 1 | 3
    return {_mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12, -1, 9, -1, 13, -1,
                             10, -1, 14, -1, 11, -1, 15, -1),
            _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3)};
}

// left * first + right * second per channel of the samples `lanes` picks,
// in 32 bits, by their weight pairs (first | second << 16, four samples).
[[gnu::always_inline]] inline __m256i AcrossSums(__m256i pairs, const SampleLanes& lanes, __m256i weightPairs) {
    return _mm256_madd_epi16(_mm256_shuffle_epi8(pairs, lanes.spread),
                             _mm256_permutevar8x32_epi32(weightPairs, lanes.weightLanes));
}

// The channel values (32-bit lanes) of samples 0 | 2 and 1 | 3 as the four
// pixels 0, 1, 2, 3.
[[gnu::always_inline]] inline __m128i PackFour(__m256i first, __m256i second) {
    const __m256i words = _mm256_packus_epi32(first, second);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), _MM_SHUFFLE(3, 1, 2, 0));
    return _mm256_castsi256_si128(bytes);
}

// Four bilinear samples from the pixel pairs of their upper (t) and lower
// (b) rows as PixelPairs lays them out, with each sample's column and row
// weight pairs (first | second << 16). Each column's two pixels are spread
// into 16-bit lanes with the left and right pixel of a channel side by
// side, so that one multiply-add per row gives left * wa + right * wb per
// channel in 32 bits; the two rows are then paired the same way and mixed
// by the row weights. The sums stay below 2^16 (the weights of a pair add
// up to 255 or 256), so the values equal the SSE2 BilinearPixel's 16-bit
// arithmetic exactly.
[[gnu::always_inline]] inline __m128i MixFourSamples(__m256i t, __m256i b, __m128i columnPairs, __m128i rowPairs) {
    const __m256i columns = _mm256_castsi128_si256(columnPairs), rows = _mm256_castsi128_si256(rowPairs);
    const auto mix = [&](const SampleLanes& lanes) {
        // Each sum is below 2^16: top >> 8 fills the low 16 bits of its
        // lane, and the high 16 bits of bottom << 8 are bottom >> 8.
        const __m256i top = _mm256_srli_epi32(AcrossSums(t, lanes, columns), 8);
        const __m256i bottom = _mm256_slli_epi32(AcrossSums(b, lanes, columns), 8);
        const __m256i both = _mm256_blend_epi16(top, bottom, 0xAA);
        return _mm256_srli_epi32(_mm256_madd_epi16(both, _mm256_permutevar8x32_epi32(rows, lanes.weightLanes)), 8);
    };
    return PackFour(mix(FirstSamples()), mix(SecondSamples()));
}

// One axis of the SSE2 TapsInside for eight positions inside [0, size - 1]:
// the first index and the packed weight pair of each.
[[gnu::always_inline]] inline void TapsInside(__m256 position, int32_t size, __m256i& index, __m256i& pair) {
    const __m256i truncated = _mm256_cvttps_epi32(position);
    const __m256i i0 = _mm256_min_epi32(truncated, _mm256_set1_epi32(size - 2));
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi32(255);
    __m256i w =
        _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_set1_ps(255.0f), _mm256_sub_ps(position, _mm256_cvtepi32_ps(i0))));
    w = _mm256_min_epi32(_mm256_max_epi32(w, zero), full);
    const __m256i atZero = _mm256_srli_epi32(_mm256_cmpeq_epi32(w, zero), 31);  // 1 where w = 0
    const __m256i atFull = _mm256_srli_epi32(_mm256_cmpeq_epi32(w, full), 31);  // 1 where w = 255
    const __m256i first = _mm256_add_epi32(_mm256_sub_epi32(full, w), atZero);
    const __m256i second = _mm256_add_epi32(w, atFull);
    index = i0;
    pair = _mm256_or_si256(first, _mm256_slli_epi32(second, 16));
}

}  // namespace

int32_t BilinearRow(YColor* out, const YColor* upper, const YColor* lower, const int32_t* column, const int32_t* pairs,
                    uint16_t rowUpper, uint16_t rowLower, int32_t count) {
    const __m128i rowPairs = _mm_set1_epi32(int32_t(uint32_t(rowUpper) | uint32_t(rowLower) << 16));
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const int32_t* k = column + i;
        const __m256i t = PixelPairs(upper + k[0], upper + k[1], upper + k[2], upper + k[3]);
        const __m256i b = PixelPairs(lower + k[0], lower + k[1], lower + k[2], lower + k[3]);
        const __m128i columnPairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), MixFourSamples(t, b, columnPairs, rowPairs));
    }
    return i;
}

int32_t AcrossRow(YColor* out, const YColor* row, const int32_t* column, const int32_t* pairs, int32_t count) {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const int32_t* k = column + i;
        const __m256i t = PixelPairs(row + k[0], row + k[1], row + k[2], row + k[3]);
        const __m256i columns = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + i)));
        const __m128i four = PackFour(_mm256_srli_epi32(AcrossSums(t, FirstSamples(), columns), 8),
                                      _mm256_srli_epi32(AcrossSums(t, SecondSamples(), columns), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), four);
    }
    return i;
}

int32_t DownRow(YColor* out, const YColor* upper, const YColor* lower, uint16_t rowUpper, uint16_t rowLower,
                int32_t count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wa = _mm256_set1_epi16(short(rowUpper)), wb = _mm256_set1_epi16(short(rowLower));
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + i));
        const auto mix = [&](__m256i top, __m256i bottom) {
            return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(top, wa), _mm256_mullo_epi16(bottom, wb)), 8);
        };
        const __m256i lo = mix(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(b, zero));
        const __m256i hi = mix(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(b, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}

int32_t RotatedRow(YColor* out, uint8_t* inside, const RotatedFrame& f, int32_t offset, const YColor* pixels,
                   int32_t width, int32_t height, int32_t count) {
    const __m256 stepX = _mm256_set1_ps(f.stepX), offsetX = _mm256_set1_ps(f.offsetX);
    const __m256 cosine = _mm256_set1_ps(f.cosine), sine = _mm256_set1_ps(f.sine);
    const __m256 vSine = _mm256_set1_ps(f.vSine), vCosine = _mm256_set1_ps(f.vCosine);
    const __m256 cx = _mm256_set1_ps(f.cx), cy = _mm256_set1_ps(f.cy);
    const __m256 left = _mm256_set1_ps(f.left), right = _mm256_set1_ps(f.right);
    const __m256 top = _mm256_set1_ps(f.top), bottom = _mm256_set1_ps(f.bottom);
    const __m256 zero = _mm256_setzero_ps(), maxX = _mm256_set1_ps(f.maxX), maxY = _mm256_set1_ps(f.maxY);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // The positions in the SSE2 RotatedPositions' order of operations.
        const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(offset + i), lanes);
        const __m256 u = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(columns), stepX), offsetX);
        const __m256 x = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(u, cosine), vSine), cx);
        const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(u, sine), vCosine), cy);
        __m256 in = _mm256_and_ps(_mm256_cmp_ps(x, left, _CMP_GE_OQ), _mm256_cmp_ps(x, right, _CMP_LE_OQ));
        in = _mm256_and_ps(in, _mm256_and_ps(_mm256_cmp_ps(y, top, _CMP_GE_OQ), _mm256_cmp_ps(y, bottom, _CMP_LE_OQ)));
        in = _mm256_and_ps(in, _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ), _mm256_cmp_ps(x, maxX, _CMP_LE_OQ)));
        in = _mm256_and_ps(in, _mm256_and_ps(_mm256_cmp_ps(y, zero, _CMP_GE_OQ), _mm256_cmp_ps(y, maxY, _CMP_LE_OQ)));
        const __m256i mask = _mm256_castps_si256(in);
        const __m128i bytes = _mm_packs_epi16(
            _mm_packs_epi32(_mm256_castsi256_si128(mask), _mm256_extracti128_si256(mask, 1)), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(inside + i), bytes);
        if (_mm256_testz_si256(mask, mask)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_setzero_si256());
            continue;
        }
        // Lanes outside are moved to 0 so that their conversions stay tame
        // and their reads stay inside the bitmap.
        __m256i ix, wx, iy, wy;
        TapsInside(_mm256_and_ps(x, in), width, ix, wx);
        TapsInside(_mm256_and_ps(y, in), height, iy, wy);
        alignas(32) int32_t column[8], row[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(column), ix);
        _mm256_store_si256(reinterpret_cast<__m256i*>(row), iy);
        const YColor* upper[8];
        for (int j = 0; j < 8; ++j) upper[j] = pixels + int64_t(row[j]) * width + column[j];
        for (int half = 0; half < 2; ++half) {
            const YColor* const* at = upper + 4 * half;
            const __m256i t = PixelPairs(at[0], at[1], at[2], at[3]);
            const __m256i b = PixelPairs(at[0] + width, at[1] + width, at[2] + width, at[3] + width);
            const __m128i columnPairs = half == 0 ? _mm256_castsi256_si128(wx) : _mm256_extracti128_si256(wx, 1);
            const __m128i rowPairs = half == 0 ? _mm256_castsi256_si128(wy) : _mm256_extracti128_si256(wy, 1);
            const __m128i keep = half == 0 ? _mm256_castsi256_si128(mask) : _mm256_extracti128_si256(mask, 1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4 * half),
                             _mm_and_si128(MixFourSamples(t, b, columnPairs, rowPairs), keep));
        }
    }
    return i;
}

}  // namespace blend::avx2
