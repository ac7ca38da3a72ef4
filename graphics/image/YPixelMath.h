#pragma once
// Small pieces of pixel arithmetic that several image operations share.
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

// Rounded to nearest, ties to even, then as TruncateToInt.
inline int32_t RoundToInt(float v) { return TruncateToInt(std::nearbyint(v)); }
inline int32_t RoundToInt(double v) {
    const double r = std::nearbyint(v);
    if (!(r > -2147483648.0)) return r != r ? 0 : INT32_MIN;
    if (!(r < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(r);
}

inline uint8_t ClampToByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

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
