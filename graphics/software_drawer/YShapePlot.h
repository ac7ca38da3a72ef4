#pragma once
// How the shape kernels reach pixels. Every shape is one geometry, written
// once as a template over a plotter: the geometry decides which pixels of
// the clip rectangle a shape visits and with which coverage; the plotter
// writes them. YPixelPlotter writes with the blend step of the mode (one
// plotter type per mode, so the mode is chosen once per call); tests plug
// in a plotter that records the visits.
//
// A plotter offers Plot(x, y, coverage) for one pixel inside the clip and
// Span(y, x0, x1) for a run of pixels inside it at full coverage.
//
// Painting thread; allocates nothing; never waits.
#include <cstdint>

#include "graphics/image/YBitmap.h"
#include "graphics/software_drawer/YBlitKernels.h"

namespace shape {

// Coordinates are tested in 64 bits: a shape's far points (a centre plus a
// radius, a rectangle's far edge) may lie outside the 32-bit range.
inline bool Inside(const YRect& clip, int64_t x, int64_t y) {
    return x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
}

template <class Step>
class YPixelPlotter {
public:
    YPixelPlotter(YBitmap& target, YColor color)
        : pixels_(target.GetPixels()), width_(target.GetWidth()), color_(color), row_(color) {}

    // A pixel of coverage 0 is left alone in every mode: shapes visit the
    // pixels just outside their edge at coverage 0, and Copy would punch
    // transparent holes there.
    void Plot(int32_t x, int32_t y, uint32_t coverage) {
        if (coverage == 0) return;
        YColor& pixel = pixels_[x + int64_t(y) * width_];
        pixel = Step::Apply(pixel, color_, blend::Weight(color_ >> 24, coverage));
    }
    void Span(int32_t y, int32_t x0, int32_t x1) { row_.Fill(pixels_ + int64_t(y) * width_ + x0, x1 - x0 + 1); }

private:
    YColor* pixels_;
    int32_t width_;
    YColor color_;
    blit::YSolidRow<Step> row_;
};

// The pixel (x, y) when it lies inside the clip.
template <class Plot>
inline void PlotClipped(const YRect& clip, Plot& plot, int64_t x, int64_t y, uint32_t coverage) {
    if (Inside(clip, x, y)) plot.Plot(int32_t(x), int32_t(y), coverage);
}

// Columns x0 to x1 of row y, cut to the clip, at full coverage.
template <class Plot>
inline void SpanClipped(const YRect& clip, Plot& plot, int64_t y, int64_t x0, int64_t x1) {
    if (y < clip.top || y > clip.bottom) return;
    if (x0 < clip.left) x0 = clip.left;
    if (x1 > clip.right) x1 = clip.right;
    if (x0 <= x1) plot.Span(int32_t(y), int32_t(x0), int32_t(x1));
}

// Rows y0 to y1 of column x, cut to the clip, at full coverage.
template <class Plot>
inline void ColumnClipped(const YRect& clip, Plot& plot, int64_t x, int64_t y0, int64_t y1) {
    if (x < clip.left || x > clip.right) return;
    if (y0 < clip.top) y0 = clip.top;
    if (y1 > clip.bottom) y1 = clip.bottom;
    for (int64_t y = y0; y <= y1; ++y) plot.Plot(int32_t(x), int32_t(y), 255);
}

}  // namespace shape
