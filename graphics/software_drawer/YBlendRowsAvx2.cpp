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

void SpreadWeights(__m256i w32, __m256i& low, __m256i& high) {
    const __m256i w16 = _mm256_packs_epi32(w32, w32);
    const __m256i pairs = _mm256_unpacklo_epi16(w16, w16);
    low = _mm256_unpacklo_epi32(pairs, pairs);
    high = _mm256_unpackhi_epi32(pairs, pairs);
}

__m256i MixEight(__m256i d, __m256i s, __m256i w32) {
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

__m256i WeightEight(__m256i aPlusOne, __m256i k) { return _mm256_srli_epi32(_mm256_mullo_epi16(aPlusOne, k), 8); }

__m256i CoverageEight(const uint8_t* coverage) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(coverage)));
}

bool AllZero(__m256i w) { return _mm256_testz_si256(w, w) != 0; }

}  // namespace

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

// Two samples per register, one in each 128-bit half, each mixed exactly
// as the SSE2 row mixes one.
int32_t BilinearRow(YColor* out, const YColor* upper, const YColor* lower, const int32_t* column,
                    const __m128i* weights, uint16_t rowUpper, uint16_t rowLower, int32_t count) {
    const __m256i wa = _mm256_set1_epi16(short(rowUpper)), wb = _mm256_set1_epi16(short(rowLower));
    const auto pair = [](const YColor* row, int32_t k0, int32_t k1) {
        const __m128i p0 = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + k0)));
        const __m128i p1 = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + k1)));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(p0), p1, 1);
    };
    int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const int32_t k0 = column[i], k1 = column[i + 1];
        const __m256i w = _mm256_inserti128_si256(_mm256_castsi128_si256(weights[i]), weights[i + 1], 1);
        const __m256i t = _mm256_mullo_epi16(pair(upper, k0, k1), w);
        const __m256i b = _mm256_mullo_epi16(pair(lower, k0, k1), w);
        const __m256i top = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_si256(t, 8)), 8);
        const __m256i bottom = _mm256_srli_epi16(_mm256_add_epi16(b, _mm256_srli_si256(b, 8)), 8);
        const __m256i v =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(top, wa), _mm256_mullo_epi16(bottom, wb)), 8);
        const __m256i packed = _mm256_packus_epi16(v, v);
        out[i] = YColor(_mm256_extract_epi32(packed, 0));
        out[i + 1] = YColor(_mm256_extract_epi32(packed, 4));
    }
    return i;
}

}  // namespace blend::avx2
