#pragma once
// The blend steps as operations on one pixel of a bitmap, for the kernels
// that paint pixel by pixel (lines, outlines, filled shapes and spans).
// None of them tests the clip rectangle: callers pass pixels inside it.
//
// Any thread; allocates nothing; never waits.
#include <cstdint>

#include "graphics/image/YBitmap.h"
#include "graphics/software_drawer/YBlendSteps.h"

namespace blend {

inline YColor& PixelAt(YBitmap& bitmap, int32_t x, int32_t y) {
    return bitmap.GetPixels()[x + int64_t(y) * bitmap.GetWidth()];
}

// The colour with a coverage (0 to 255; only its low byte counts):
// weight ((colour alpha + 1) * coverage) >> 8. The colour is not written.
template <class Step>
inline void BlendPixel(const YColor& color, YBitmap& bitmap, int32_t x, int32_t y, uint32_t coverage) {
    YColor& pixel = PixelAt(bitmap, x, y);
    pixel = Step::Apply(pixel, color, Weight(color >> 24, coverage));
}

// A blit sample with the blit's alpha (the alpha byte of alphaColor; its
// colour bytes are not read): the weight ((sample alpha + 1) * blit alpha)
// >> 8 replaces the sample's alpha byte, then the sample is blended.
template <class Step>
inline void BlendSample(const YColor& alphaColor, YBitmap& bitmap, int32_t x, int32_t y, YColor& sample) {
    const uint32_t w = Weight(sample >> 24, alphaColor >> 24);
    sample = (sample & 0x00FFFFFFu) | (w << 24);
    YColor& pixel = PixelAt(bitmap, x, y);
    pixel = Step::Apply(pixel, sample, w);
}

// CopyS and CopyV on a pixel with a scratch colour whose alpha byte holds
// the weight: the scratch's blue, green and red become the rebuilt colour
// (its alpha stays), and the pixel is mixed toward it.
template <class Step>
inline void BlendPixelRebuilt(YColor* pixel, YColor* scratch) {
    const uint32_t w = *scratch >> 24;
    const YColor t = Step::Rebuild(*pixel, *scratch, w);
    *scratch = (t & 0x00FFFFFFu) | (w << 24);
    *pixel = MixRebuilt(*pixel, t, w);
}

inline void BlendPixelCopyS(YColor* pixel, YColor* scratch) { BlendPixelRebuilt<CopyS>(pixel, scratch); }
inline void BlendPixelCopyV(YColor* pixel, YColor* scratch) { BlendPixelRebuilt<CopyV>(pixel, scratch); }

}  // namespace blend
