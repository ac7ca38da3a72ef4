// Samplers, scaled and rotated copies, and resizing of bitmaps.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/image/YBitmap.h"
#include "graphics/image/YPixelMath.h"

namespace {

// The 8-bit weight pair of a bilinear mix of a and b by w, written so that
// one formula serves all w: (a * wa + b * wb) >> 8. The ends take a or b
// exactly (the plain formula would lose one unit to the shift there).
struct MixWeights {
    uint16_t wa;
    uint16_t wb;
};

MixWeights WeightsOf(uint32_t w) {
    if (w == 0) return {256, 0};
    if (w == 255) return {0, 256};
    return {static_cast<uint16_t>(255 - w), static_cast<uint16_t>(w)};
}

uint32_t MixChannels(YColor a, YColor b, MixWeights m) {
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
struct Axis {
    int32_t i0;
    uint32_t w;
};

Axis BilinearAxis(float position, int32_t size) {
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

YColor Bilinear(const YColor* pixels, int32_t width, int32_t height, float x, float y) {
    const Axis ax = BilinearAxis(x, width);
    const Axis ay = BilinearAxis(y, height);
    const YColor* row = pixels + static_cast<int64_t>(ay.i0) * width;
    const MixWeights mx = WeightsOf(ax.w);
    const YColor top = width >= 2 ? MixChannels(row[ax.i0], row[ax.i0 + 1], mx) : row[ax.i0];
    const YColor* next = height >= 2 ? row + width : row;
    const YColor bottom = height >= 2 ? (width >= 2 ? MixChannels(next[ax.i0], next[ax.i0 + 1], mx) : next[ax.i0])
                                      : row[ax.i0];
    return MixChannels(top, bottom, WeightsOf(ay.w));
}

float CatmullRom(float p0, float p1, float p2, float p3, float t) {
    return p1 + t * (p2 - p0) / 2.0f + t * t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
           t * t * t * (1.5f * (p1 - p2) + (p3 - p0) / 2.0f);
}

uint32_t ClampChannel(float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f)); }

YColor Bicubic(const YColor* pixels, int32_t width, int32_t height, float x, float y) {
    const int32_t ix = TruncateToInt(x);
    const int32_t iy = TruncateToInt(y);
    const float tx = std::clamp(x - static_cast<float>(ix), 0.0f, 1.0f);
    const float ty = std::clamp(y - static_cast<float>(iy), 0.0f, 1.0f);
    int32_t cols[4];
    int32_t rows[4];
    for (int k = 0; k < 4; ++k) {
        cols[k] = std::clamp(ix - 1 + k, 0, width - 1);
        rows[k] = std::clamp(iy - 1 + k, 0, height - 1);
    }
    YColor out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float rowValue[4];
        for (int r = 0; r < 4; ++r) {
            const YColor* row = pixels + static_cast<int64_t>(rows[r]) * width;
            float p[4];
            for (int c = 0; c < 4; ++c) p[c] = static_cast<float>((row[cols[c]] >> shift) & 0xFF);
            rowValue[r] = static_cast<float>(ClampChannel(CatmullRom(p[0], p[1], p[2], p[3], tx)));
        }
        out |= ClampChannel(CatmullRom(rowValue[0], rowValue[1], rowValue[2], rowValue[3], ty)) << shift;
    }
    return out;
}

YColor WithOpacity(YColor sample, uint32_t opacity) {
    if (opacity == 255) return sample;  // ((a + 1) * 255) >> 8 == a for every a
    return (sample & 0x00FFFFFF) | ((((AlphaOf(sample) + 1) * opacity) >> 8) << 24);
}

// The bilinear rows of a stretch: per column the first source column and
// the weights, mixed four channels at a time in 16-bit lanes. Gives exactly
// what Bilinear gives at the same positions.
void StretchBilinearRows(YColor* out, int32_t outWidth, const YRect& d, const YBitmap& source, const StretchMap& map,
                         uint32_t opacity) {
    const int32_t count = d.Width();
    const int32_t sw = source.GetWidth();
    const YColor* src = source.GetPixels();
    struct Column {
        int32_t x0;
        __m128i weights;  // wa in the low four lanes, wb in the high four
    };
    Column* columns = static_cast<Column*>(_mm_malloc(sizeof(Column) * static_cast<size_t>(count), 16));
    if (columns == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        const Axis ax = BilinearAxis(static_cast<float>(i) * map.dx + map.left, sw);
        const MixWeights m = WeightsOf(ax.w);
        columns[i] = {ax.i0, _mm_set_epi16(short(m.wb), short(m.wb), short(m.wb), short(m.wb), short(m.wa),
                                          short(m.wa), short(m.wa), short(m.wa))};
    }
    const __m128i zero = _mm_setzero_si128();
    for (int32_t y = d.top; y <= d.bottom; ++y) {
        const Axis ay = BilinearAxis(static_cast<float>(y - d.top) * map.dy + map.top, source.GetHeight());
        const MixWeights my = WeightsOf(ay.w);
        const __m128i rowWeights = _mm_set_epi16(short(my.wb), short(my.wb), short(my.wb), short(my.wb),
                                                 short(my.wa), short(my.wa), short(my.wa), short(my.wa));
        const YColor* top = src + static_cast<int64_t>(ay.i0) * sw;
        const YColor* bottom = top + sw;
        YColor* target = out + static_cast<int64_t>(y) * outWidth + d.left;
        for (int32_t i = 0; i < count; ++i) {
            const Column& c = columns[i];
            const __m128i t = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + c.x0)), zero);
            const __m128i b =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom + c.x0)), zero);
            __m128i tm = _mm_mullo_epi16(t, c.weights);
            __m128i bm = _mm_mullo_epi16(b, c.weights);
            tm = _mm_srli_epi16(_mm_add_epi16(tm, _mm_srli_si128(tm, 8)), 8);
            bm = _mm_srli_epi16(_mm_add_epi16(bm, _mm_srli_si128(bm, 8)), 8);
            __m128i v = _mm_mullo_epi16(_mm_unpacklo_epi64(tm, bm), rowWeights);
            v = _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_si128(v, 8)), 8);
            target[i] = WithOpacity(static_cast<YColor>(_mm_cvtsi128_si32(_mm_packus_epi16(v, zero))), opacity);
        }
    }
    _mm_free(columns);
}

}  // namespace

YColor YBitmap::GetPixelBilinear(YColor& out, float x, float y) const {
    out = pixels_ != nullptr ? Bilinear(pixels_, width_, height_, x, y) : 0;
    return out;
}

YColor YBitmap::GetPixelBicubic(YColor& out, float x, float y) const {
    out = pixels_ != nullptr ? Bicubic(pixels_, width_, height_, x, y) : 0;
    return out;
}

void YBitmap::StretchCopy(YRect& d, const YBitmap& source, float sl, float st, float sr, float sb, YColor color,
                          int32_t filter) {
    if (filter < kFilterNearest || filter > kFilterBicubic || pixels_ == nullptr || source.pixels_ == nullptr) return;
    StretchMap map;
    if (!MapStretch(d, clip_, source.GetSize(), sl, st, sr, sb, map)) return;
    const int32_t sw = source.width_;
    const int32_t sh = source.height_;
    if (sw <= 1 || sh <= 1) filter = kFilterNearest;
    const uint32_t opacity = AlphaOf(color);
    if (filter == kFilterBilinear) {
        StretchBilinearRows(pixels_, width_, d, source, map, opacity);
    } else {
        for (int32_t y = d.top; y <= d.bottom; ++y) {
            const float sy = static_cast<float>(y - d.top) * map.dy + map.top;
            YColor* row = pixels_ + static_cast<int64_t>(y) * width_;
            for (int32_t x = d.left; x <= d.right; ++x) {
                const float sx = static_cast<float>(x - d.left) * map.dx + map.left;
                YColor sample;
                if (filter == kFilterNearest) {
                    const int32_t px = std::clamp(RoundToInt(sx), 0, sw - 1);
                    const int32_t py = std::clamp(RoundToInt(sy), 0, sh - 1);
                    sample = source.pixels_[px + static_cast<int64_t>(py) * sw];
                } else {
                    sample = Bicubic(source.pixels_, sw, sh, sx, sy);
                }
                row[x] = WithOpacity(sample, opacity);
            }
        }
    }
    MarkChanged();
}

void YBitmap::RotatedCopy(YRect& destination, const YBitmap& source, float sl, float st, float sr, float sb,
                          float angle, YColor color) {
    if (pixels_ == nullptr || source.pixels_ == nullptr) return;
    const YRect edges = destination;
    if (ClipRect(destination)) return;
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float cx = (sl + sr) / 2.0f;
    const float cy = (sb + st) / 2.0f;
    // A one-column or one-row target has no span to divide by: its step is
    // 0, as in StretchCopy, so it draws the source's first column or row.
    const float stepX = edges.right == edges.left ? 0.0f : (sr - sl) / static_cast<float>(edges.right - edges.left);
    const float stepY = edges.bottom == edges.top ? 0.0f : (sb - st) / static_cast<float>(edges.bottom - edges.top);
    const uint32_t opacity = AlphaOf(color);
    for (int32_t y = destination.top; y <= destination.bottom; ++y) {
        const float v = static_cast<float>(y - edges.top) * stepY + st - cy;
        YColor* row = pixels_ + static_cast<int64_t>(y) * width_;
        for (int32_t x = destination.left; x <= destination.right; ++x) {
            const float u = static_cast<float>(x - edges.left) * stepX + sl - cx;
            const float px = u * c - v * s + cx;
            const float py = u * s + v * c + cy;
            if (px >= sl && px <= sr && py >= st && py <= sb) {
                row[x] = WithOpacity(Bilinear(source.pixels_, source.width_, source.height_, px, py), opacity);
            }
        }
    }
    MarkChanged();
}

void YBitmap::ResizeFrom(const YBitmap& source, const YSize& size, int32_t filter) {
    if (size == source.GetSize()) {
        Free();
        CopyFrom(source);
    } else if (size.width == source.width_ / 2 && size.height == source.height_ / 2) {
        HalveFrom(source);
    } else {
        SetSize(size);
        YRect whole{0, 0, width_ - 1, height_ - 1};
        StretchCopy(whole, source, 0.0f, 0.0f, static_cast<float>(source.width_ - 1),
                    static_cast<float>(source.height_ - 1), 0xFF000000u, ResizeFilter(filter, size.width, source.width_));
    }
    MarkChanged();
}

void YBitmap::Resize(const YSize& size, int32_t filter) {
    if (size == GetSize()) return;
    YBitmap resized;
    resized.ResizeFrom(*this, size, filter);
    TakeStorage(resized);
}

void YBitmap::HalveFrom(const YBitmap& source) {
    const YSize size{source.width_ / 2, source.height_ / 2};
    if (source.palette_ != nullptr) {
        // The source may be this bitmap: build apart, then take over.
        YBitmap half;
        half.SetSizePalette(size);
        if (!half.IsEmpty()) {
            std::memcpy(half.GetPalette(), source.GetPalette(), sizeof(YColor) * kPaletteSize);
            for (int32_t y = 0; y < size.height; ++y) {
                const uint8_t* from = source.GetIndices() + static_cast<int64_t>(2 * y) * source.width_;
                uint8_t* to = half.GetIndices() + static_cast<int64_t>(y) * size.width;
                for (int32_t x = 0; x < size.width; ++x) to[x] = from[2 * x];
            }
        }
        TakeStorage(half);
        return;
    }
    if (&source != this) {
        // A bitmap of the right size already is written in place.
        SetSize(size);
        if (pixels_ != nullptr && source.pixels_ != nullptr) HalvePixels(source.pixels_, source.width_, pixels_, size);
        MarkChanged();
        return;
    }
    YBitmap half(size);
    if (!half.IsEmpty()) HalvePixels(source.pixels_, source.width_, half.pixels_, size);
    TakeStorage(half);
}
