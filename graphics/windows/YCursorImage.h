#pragma once
// A cursor picture a style hands out per cursor kind: the bitmap, the
// hotspot and the alpha below which a pixel is transparent. The window
// system builds the native cursor once and keeps it with the bitmap (in its
// property slot under kNativeCursorTag), so it goes when the image goes.
//
// GUI thread.
#include <cstdint>

#include "graphics/image/YBitmap.h"

class YCursorImage {
public:
    // "W3CD" as the property tag of the native cursor.
    static constexpr int32_t kNativeCursorTag = 0x44433357;

    YBitmap bitmap;
    int16_t hotspotX = 0;
    int16_t hotspotY = 0;
    uint8_t alphaThreshold = 128;
};
