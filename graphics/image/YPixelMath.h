#pragma once
// Small pieces of pixel arithmetic that several image operations share.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/image/YGeometry.h"

// Float to int32 toward zero, held inside the int32 range (NaN gives 0), so
// that a far-off coordinate never becomes undefined behaviour.
inline int32_t TruncateToInt(float v) {
    if (!(v > -2147483520.0f)) return v != v ? 0 : INT32_MIN;
    if (!(v < 2147483520.0f)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Rounded to nearest, ties to even, then held as TruncateToInt holds. The
// conversion instruction rounds by the current mode as nearbyint does, in
// one instruction where nearbyint is a library call (samplers round twice
// per pixel); the range is checked first, so it never sees a value it
// cannot convert.
inline int32_t RoundToInt(float v) {
    if (!(v > -2147483520.0f)) return v != v ? 0 : INT32_MIN;
    if (!(v < 2147483520.0f)) return INT32_MAX;
    return _mm_cvtss_si32(_mm_set_ss(v));
}
inline int32_t RoundToInt(double v) {
    if (!(v > -2147483648.5)) return v != v ? 0 : INT32_MIN;
    if (!(v < 2147483647.5)) return INT32_MAX;
    return _mm_cvtsd_si32(_mm_set_sd(v));
}

inline uint8_t ClampToByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The bilinear sampler of YBitmap::GetPixelBilinear, in pieces, so that
// loops can take one axis once per column or row.
// The 8-bit weight pair of a bilinear mix of a and b by w, written so that
// one formula serves all w: (a * wa + b * wb) >> 8. The ends take a or b
// exactly (the plain formula would lose one unit to the shift there).
struct MixWeights {
    uint16_t wa;
    uint16_t wb;
};

inline MixWeights WeightsOf(uint32_t w) {
    if (w == 0) return {256, 0};
    if (w == 255) return {0, 256};
    return {static_cast<uint16_t>(255 - w), static_cast<uint16_t>(w)};
}

inline uint32_t MixPixels(YColor a, YColor b, MixWeights m) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFF;
        const uint32_t cb = (b >> shift) & 0xFF;
        out |= ((ca * m.wa + cb * m.wb) >> 8) << shift;
    }
    return out;
}

// One axis of the bilinear sampler: the first of the two source positions
// and the 8-bit weight of the second.
struct BilinearTap {
    int32_t i0;
    uint32_t w;
};

inline BilinearTap BilinearAxis(float position, int32_t size) {
    int32_t i0 = TruncateToInt(position);
    if (i0 < 0 || size < 2) {
        i0 = 0;  // a one-pixel axis has only its pixel, wherever asked
    } else if (i0 >= size - 1) {
        i0 = size - 2;
    }
    // Inside the image the weight lies in 0..255; past an edge it is held there.
    const int32_t w = RoundToInt(255.0f * (position - static_cast<float>(i0)));
    return {i0, static_cast<uint32_t>(std::clamp(w, 0, 255))};
}

inline YColor Bilinear(const YColor* pixels, int32_t width, int32_t height, float x, float y) {
    const BilinearTap ax = BilinearAxis(x, width);
    const BilinearTap ay = BilinearAxis(y, height);
    const YColor* row = pixels + static_cast<int64_t>(ay.i0) * width;
    const MixWeights mx = WeightsOf(ax.w);
    const YColor top = width >= 2 ? MixPixels(row[ax.i0], row[ax.i0 + 1], mx) : row[ax.i0];
    const YColor* next = height >= 2 ? row + width : row;
    const YColor bottom =
        height >= 2 ? (width >= 2 ? MixPixels(next[ax.i0], next[ax.i0 + 1], mx) : next[ax.i0]) : row[ax.i0];
    return MixPixels(top, bottom, WeightsOf(ay.w));
}

// Where a scaled copy reads: destination column L maps to source x sl, and
// each column further on adds dx (rows likewise).
struct StretchMap {
    float left;
    float top;
    float dx;
    float dy;
};

// The steps every scaled copy shares: the step from the destination's span
// (0 for a single column or row), the destination cut to the clip rectangle
// and to what the source covers, with the source corners moved alike. The
// destination is written back; false when nothing is left to draw.
bool MapStretch(YRect& d, const YRect& clip, const YSize& source, float sl, float st, float sr, float sb,
                StretchMap& map);

// The filter a resize uses: below bilinear is raised to bilinear when the
// image grows wider (nearest would only repeat pixels).
inline int32_t ResizeFilter(int32_t filter, int32_t newWidth, int32_t oldWidth) {
    return filter < 1 && newWidth > oldWidth ? 1 : filter;
}

// The half-size summary of a 32-bit image: output pixel (x, y) sums up the
// source box (2x .. 2x + 1, 2y .. 2y + 1). Alpha is the mean of the four;
// the colour the plain mean when all four are opaque, the alpha-weighted
// mean otherwise, and the top-left pixel's colour when all four are clear.
void HalvePixels(const YColor* source, int32_t sourceWidth, YColor* out, const YSize& outSize);
