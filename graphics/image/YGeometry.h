#pragma once
// The value types of images and drawing: points, sizes, inclusive
// rectangles and colours.
#include <cstdint>

struct YPoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct YSize {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const YSize&, const YSize&) = default;
};

// Inclusive on all four sides; empty when right < left or bottom < top.
// Images use (0, 0, -1, -1) as their empty rectangle.
struct YRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;
    bool IsEmpty() const { return right < left || bottom < top; }
    int32_t Width() const { return right - left + 1; }
    int32_t Height() const { return bottom - top + 1; }
    friend bool operator==(const YRect&, const YRect&) = default;
};

// The overlap of two rectangles: larger left and top, smaller right and
// bottom (empty when they miss).
constexpr YRect IntersectRects(const YRect& a, const YRect& b) {
    return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
            a.bottom < b.bottom ? a.bottom : b.bottom};
}

// 0xAARRGGBB, in memory the bytes blue, green, red, alpha; alpha straight
// (not premultiplied), 255 opaque.
using YColor = uint32_t;

constexpr uint32_t AlphaOf(YColor c) { return c >> 24; }
constexpr uint32_t RedOf(YColor c) { return (c >> 16) & 0xFF; }
constexpr uint32_t GreenOf(YColor c) { return (c >> 8) & 0xFF; }
constexpr uint32_t BlueOf(YColor c) { return c & 0xFF; }
constexpr YColor MakeColor(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
    return (alpha << 24) | (red << 16) | (green << 8) | blue;
}
