#pragma once
// Caps on images read from outside (style folders, user files, built-in
// data): every reader checks the size against them before it allocates, and
// computes sizes in 64 bits.
#include <cstdint>

// The widest and highest image of any reader: YIMG's own limit, which is
// also beyond what any other format here can describe but PNG.
inline constexpr int32_t kMaxImageSide = 262144;
// 2^26 pixels: 256 MiB of 32-bit pixels, an 8192 x 8192 image. GUI images
// are far smaller; a header asking for more is refused, not attempted.
inline constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

// Whether an image of this size may be allocated for a reader (0 x 0 and
// empty images included).
inline bool IsImageSizeAllowed(int64_t width, int64_t height) {
    return width >= 0 && height >= 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}
