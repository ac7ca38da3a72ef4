/*
 * Shrinks pixels to half size and works out what a clipped stretch draws. HalvePixels averages
 * each 2 by 2 box, two output pixels at a time with SSE2 when all eight source pixels are opaque
 * and through HalveBox otherwise; both round down, so opaque boxes come out the same either way.
 * MapStretch cuts a destination and its source range together, then leaves the source start and
 * the steps per pixel in the map.
 */
#include "graphics/image/YPixelMath.h"

#include <emmintrin.h>

#include <algorithm>

namespace {

YColor HalveBox(YColor p0, YColor p1, YColor p2, YColor p3) {
    const uint32_t a0 = AlphaOf(p0), a1 = AlphaOf(p1), a2 = AlphaOf(p2), a3 = AlphaOf(p3);
    const uint32_t alphaSum = a0 + a1 + a2 + a3;
    if (alphaSum == 4 * 255) {
        // Every channel sum of four bytes fits in ten bits: add the even and
        // the odd channels in two lanes each.
        const uint64_t evens =
            (uint64_t(p0 & 0x00FF00FF) + (p1 & 0x00FF00FF)) + ((p2 & 0x00FF00FF) + (p3 & 0x00FF00FF));
        const uint64_t odds = (uint64_t((p0 >> 8) & 0x00FF00FF) + ((p1 >> 8) & 0x00FF00FF)) +
                              (((p2 >> 8) & 0x00FF00FF) + ((p3 >> 8) & 0x00FF00FF));
        // The shift by 2 pushes the upper lane's remainder into bits 14 and 15, which the mask
        // removes.
        return static_cast<YColor>(((evens >> 2) & 0x00FF00FF) | (((odds >> 2) & 0x00FF00FF) << 8));
    }
    // Also keeps the division by alphaSum below from meeting 0.
    if (alphaSum == 0) return p0 & 0x00FFFFFF;
    uint32_t out = (alphaSum >> 2) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        // Colours are weighted by alpha, so transparent pixels do not bleed in: one opaque 200
        // among three of alpha 0 gives 200 * 255 / 255 = 200, at alpha 63.
        const uint32_t sum = ((p0 >> shift) & 0xFF) * a0 + ((p1 >> shift) & 0xFF) * a1 + ((p2 >> shift) & 0xFF) * a2 +
                             ((p3 >> shift) & 0xFF) * a3;
        out |= (sum / alphaSum) << shift;
    }
    return out;
}

// Two output pixels from four source pixels of each of two rows, when all
// eight are opaque: each channel the sum of its box >> 2, in 16-bit lanes.
// False (nothing written) when any of them is not opaque.
bool HalveOpaquePair(const YColor* top, const YColor* bottom, YColor* out) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i both = _mm_and_si128(_mm_and_si128(t, b), alpha);
    // All 16 mask bits are set only when the four columns have alpha 255 in both rows.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(both, alpha)) != 0xFFFF) return false;
    const __m128i zero = _mm_setzero_si128();
    const __m128i low =
        _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));  // boxes' left and right of pixel 0
    const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));  // of pixel 1
    // Adds the right column of the box to the left one; four bytes sum to at most 1020, which fits
    // a 16-bit lane.
    const __m128i first = _mm_add_epi16(low, _mm_srli_si128(low, 8));
    const __m128i second = _mm_add_epi16(high, _mm_srli_si128(high, 8));
    const __m128i sums = _mm_srli_epi16(_mm_unpacklo_epi64(first, second), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(sums, sums));
    return true;
}

}  // namespace

// The source must have at least 2 * outSize.height rows, and sourceWidth must be at least 2 *
// outSize.width; a leftover odd column or row is not read.
void HalvePixels(const YColor* source, int32_t sourceWidth, YColor* out, const YSize& outSize) {
    for (int32_t y = 0; y < outSize.height; ++y) {
        const YColor* top = source + static_cast<int64_t>(2 * y) * sourceWidth;
        const YColor* bottom = top + sourceWidth;
        YColor* row = out + static_cast<int64_t>(y) * outSize.width;
        int32_t x = 0;
        for (; x + 2 <= outSize.width; x += 2) {
            if (HalveOpaquePair(top + 2 * x, bottom + 2 * x, row + x)) continue;
            row[x] = HalveBox(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
            row[x + 1] = HalveBox(top[2 * x + 2], top[2 * x + 3], bottom[2 * x + 2], bottom[2 * x + 3]);
        }
        for (; x < outSize.width; ++x) {
            row[x] = HalveBox(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
        }
    }
}

namespace {

int32_t SaturatedAdd(int32_t a, int64_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
}

}  // namespace

bool MapStretch(YRect& d, const YRect& clip, const YSize& source, float sl, float st, float sr, float sb,
                StretchMap& map) {
    if (d.right < d.left || d.bottom < d.top || sl > sr || st > sb) return false;
    // Differences in 64 bits: far-off rectangles must not wrap.
    const float dx = d.right == d.left ? 0.0f : (sr - sl) / static_cast<float>(int64_t(d.right) - d.left);
    const float dy = d.bottom == d.top ? 0.0f : (sb - st) / static_cast<float>(int64_t(d.bottom) - d.top);
    // Steps divide by right - left because both edges are drawn: 0..10 over a source of 0..20
    // gives dx = 2 and ix = 0.5. A step of 0, from a one-pixel destination or a flat source range,
    // keeps an inverse of 0 instead of dividing by it.
    const float ix = dx == 0.0f ? 0.0f : 1.0f / dx;
    const float iy = dy == 0.0f ? 0.0f : 1.0f / dy;
    // Source and destination move together: cutting the left edge from 0 to 3 at dx = 2 takes sl
    // from 0 to 6.
    if (d.left < clip.left) {
        sl += static_cast<float>(int64_t(clip.left) - d.left) * dx;
        d.left = clip.left;
    }
    if (d.top < clip.top) {
        st += static_cast<float>(int64_t(clip.top) - d.top) * dy;
        d.top = clip.top;
    }
    // Destination pixels that would read left of the source are skipped: sl = -4 at ix = 0.5 moves
    // d.left by 2.
    if (sl < 0.0f) {
        d.left = SaturatedAdd(d.left, -int64_t(TruncateToInt(sl * ix)));
        sl = 0.0f;
    }
    if (st < 0.0f) {
        d.top = SaturatedAdd(d.top, -int64_t(TruncateToInt(st * iy)));
        st = 0.0f;
    }
    if (clip.right < d.right) {
        sr -= static_cast<float>(int64_t(d.right) - clip.right) * dx;
        d.right = clip.right;
    }
    if (clip.bottom < d.bottom) {
        sb -= static_cast<float>(int64_t(d.bottom) - clip.bottom) * dy;
        d.bottom = clip.bottom;
    }
    // Stops at the last source pixel: width 15, sl = 0 and ix = 0.5 allow d.left + 7, which reads
    // column 14.
    if (static_cast<float>(source.width) <= sr) {
        d.right =
            std::min(d.right, SaturatedAdd(d.left, TruncateToInt((static_cast<float>(source.width - 1) - sl) * ix)));
    }
    if (static_cast<float>(source.height) <= sb) {
        d.bottom =
            std::min(d.bottom, SaturatedAdd(d.top, TruncateToInt((static_cast<float>(source.height - 1) - st) * iy)));
    }
    // The steps above may leave the rectangle beyond the clip (a step of 0).
    d.right = std::min(d.right, clip.right);
    d.bottom = std::min(d.bottom, clip.bottom);
    map = {sl, st, dx, dy};
    return d.right >= d.left && d.bottom >= d.top;
}
