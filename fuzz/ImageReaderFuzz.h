#pragma once
// Runs one image reader over outside bytes: only YException may come out,
// and the bitmap must be whole afterwards (the reader took a complete image
// or kept the one it had).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/errors/YException.h"
#include "graphics/image/YBitmap.h"
#include "io/streams/YMemoryStream.h"

inline void CheckWholeBitmap(const YBitmap& bitmap) {
    const int64_t count = int64_t(bitmap.GetWidth()) * bitmap.GetHeight();
    if (bitmap.IsEmpty()) return;
    volatile uint32_t sum = 0;
    if (bitmap.IsPalette()) {
        sum = sum + bitmap.GetIndices()[0] + bitmap.GetIndices()[count - 1] + bitmap.GetPalette()[255];
    } else {
        sum = sum + bitmap.GetPixels()[0] + bitmap.GetPixels()[count - 1];
    }
    const YRect clip = bitmap.GetClipRect();
    if (clip.right != bitmap.GetWidth() - 1 || clip.bottom != bitmap.GetHeight() - 1) std::abort();
}

template <typename Read>
void ReadImageBytes(const uint8_t* data, size_t size, Read&& read) {
    YMemoryStream stream;
    stream.Attach(data, static_cast<int64_t>(size));
    YBitmap bitmap;
    try {
        read(bitmap, stream);
    } catch (const YException&) {
    }
    CheckWholeBitmap(bitmap);
}
