// Samplers, scaled and rotated copies, and resizing of bitmaps.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/image/YBitmap.h"
#include "graphics/image/YPixelMath.h"

namespace {

// Interpolates between p1 and p2: t = 0 gives p1 and t = 1 gives p2, while p0 and p3 only shape
// the slope. The curve can leave the range of its inputs: 0, 255, 255, 0 at t = 0.5 gives 286.875,
// so callers clamp the result.
float CatmullRom(float p0, float p1, float p2, float p3, float t) {
    return p1 + t * (p2 - p0) / 2.0f + t * t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
           t * t * t * (1.5f * (p1 - p2) + (p3 - p0) / 2.0f);
}

// The clamp has to come before the cast, because converting a negative float to an unsigned
// integer is undefined. The fraction is dropped, not rounded.
uint32_t ClampChannel(float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f)); }

// Reads a 4 by 4 block around the position, mixes each of its rows across by tx, then mixes the
// four row results down by ty. Alpha is interpolated like the colour channels and does not weight
// them. Width and height must be at least 1, or the clamp of the taps has no valid range.
YColor Bicubic(const YColor* pixels, int32_t width, int32_t height, float x, float y) {
    const int32_t ix = TruncateToInt(x);
    const int32_t iy = TruncateToInt(y);
    const float tx = std::clamp(x - static_cast<float>(ix), 0.0f, 1.0f);
    const float ty = std::clamp(y - static_cast<float>(iy), 0.0f, 1.0f);
    int32_t cols[4];
    int32_t rows[4];
    for (int k = 0; k < 4; ++k) {
        // Taps outside the image repeat its edge pixel: ix = 0 reads columns 0, 0, 1, 2, and ix =
        // 4 in a width of 5 reads 3, 4, 4, 4.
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
            // Each row result is cut to a whole number in 0..255 before the vertical mix, so an
            // overshoot across does not carry into the pass down.
            rowValue[r] = static_cast<float>(ClampChannel(CatmullRom(p[0], p[1], p[2], p[3], tx)));
        }
        // A value above 255 would spill into the next channel's bits when shifted, hence the
        // second clamp.
        out |= ClampChannel(CatmullRom(rowValue[0], rowValue[1], rowValue[2], rowValue[3], ty)) << shift;
    }
    return out;
}

// Scales the alpha alone and leaves the straight colour as it is. Alpha 200 at opacity 128 becomes
// (201 * 128) >> 8 = 100; opacity 0 gives alpha 0 with the colour kept.
YColor WithOpacity(YColor sample, uint32_t opacity) {
    if (opacity == 255) return sample;  // ((a + 1) * 255) >> 8 == a for every a
    return (sample & 0x00FFFFFF) | ((((AlphaOf(sample) + 1) * opacity) >> 8) << 24);
}

// The bilinear rows of a stretch, exactly as Bilinear mixes: each source
// row is first mixed across (per destination column, by that column's
// weights) into a row of 16-bit channels, and each destination row then
// mixes two such rows down. A source row serves every destination row
// that reads it, so it is mixed across once while it is in use, not twice
// per destination row.
class StretchRows {
public:
    // Works out the source column and weights of each destination column once, since they are the
    // same for every row. Column i is counted from the left edge of the clipped destination, where
    // map.left is the source position. If the allocation fails, the pointers stay null and Write
    // must not be called, which is what IsReady tells.
    StretchRows(const YBitmap& source, const StretchMap& map, int32_t count)
        : source_(source), count_(count), block_(Allocate(count)) {
        if (block_ == nullptr) return;
        columns_ = reinterpret_cast<Column*>(block_);
        rows_[0] = reinterpret_cast<uint16_t*>(columns_ + count);
        rows_[1] = rows_[0] + RowLanes(count);
        for (int32_t i = 0; i < count; ++i) {
            const BilinearTap ax = BilinearAxis(static_cast<float>(i) * map.dx + map.left, source.GetWidth());
            const MixWeights m = WeightsOf(ax.w);
            columns_[i].x0 = ax.i0;
            // The intrinsic takes its highest lane first, so wb lands on the right pixel of a pair
            // and wa on the left one.
            columns_[i].weights = _mm_set_epi16(short(m.wb), short(m.wb), short(m.wb), short(m.wb), short(m.wa),
                                                short(m.wa), short(m.wa), short(m.wa));
        }
    }
    ~StretchRows() { _mm_free(block_); }
    // The object owns block_, so a copy would free it twice.
    StretchRows(const StretchRows&) = delete;
    StretchRows& operator=(const StretchRows&) = delete;

    bool IsReady() const { return block_ != nullptr; }

    // One destination row of count pixels from source rows y0 and y0 + 1.
    void Write(YColor* out, const BilinearTap& ay, uint32_t opacity) {
        // The top row must be fetched before the bottom one. Across marks the row it returns as
        // last used and overwrites only the other buffer, so fetching the bottom row cannot
        // destroy the top. After rows 5 and 6, a step to 6 and 7 reuses row 6 and mixes only row
        // 7, in the place of row 5.
        const uint16_t* top = Across(ay.i0);
        const uint16_t* bottom = Across(ay.i0 + 1);
        const MixWeights my = WeightsOf(ay.w);
        const __m128i wa = _mm_set1_epi16(short(my.wa));
        const __m128i wb = _mm_set1_epi16(short(my.wb));
        int32_t i = 0;
        for (; i + 2 <= count_; i += 2) {
            // The aligned loads hold because i is even here: 4 * i lanes of two bytes are a
            // multiple of 16 bytes.
            const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(top + 4 * i));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(bottom + 4 * i));
            // t * wa + b * wb stays below 2^16: the weights add up to 256 at most.
            const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t, wa), _mm_mullo_epi16(b, wb)), 8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
        }
        // An odd count leaves one pixel. It is stored as four bytes, because the eight-byte store
        // of the loop would overwrite the pixel after the row.
        if (i < count_) {
            const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + 4 * i));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom + 4 * i));
            const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t, wa), _mm_mullo_epi16(b, wb)), 8);
            out[i] = static_cast<YColor>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
        }
        if (opacity != 255) {
            for (int32_t k = 0; k < count_; ++k) out[k] = WithOpacity(out[k], opacity);
        }
    }

private:
    // The vector member aligns the struct to 16 bytes and pads its size to a multiple of 16, so
    // the mixed rows placed behind the column array start aligned as well.
    struct Column {
        __m128i weights;  // wa in the low four lanes, wb in the high four
        int32_t x0;
    };

    // 16-bit lanes of a mixed row, rounded up to whole pairs of pixels so
    // that the second row starts on a 16-byte boundary too.
    static size_t RowLanes(int32_t count) { return 4 * static_cast<size_t>((count + 1) & ~1); }

    // One block holds the columns and then both rows. For count 5 that is 5 * 32 bytes of columns
    // and two rows of 24 lanes, 48 bytes each: 256 bytes.
    static void* Allocate(int32_t count) {
        return _mm_malloc(sizeof(Column) * static_cast<size_t>(count) + 2 * sizeof(uint16_t) * RowLanes(count), 16);
    }

    // Source row y mixed across, from the two rows kept when it is one of them.
    const uint16_t* Across(int32_t y) {
        for (int k = 0; k < 2; ++k) {
            if (held_[k] == y) {
                last_ = k;
                return rows_[k];
            }
        }
        const int k = 1 - last_;  // keep the row used last: it is the next top
        MixRow(y, rows_[k]);
        held_[k] = y;
        last_ = k;
        return rows_[k];
    }

    void MixRow(int32_t y, uint16_t* out) const {
        const YColor* row = source_.GetPixels() + static_cast<int64_t>(y) * source_.GetWidth();
        const __m128i zero = _mm_setzero_si128();
        for (int32_t i = 0; i < count_; ++i) {
            const Column& c = columns_[i];
            // Loads the pixels x0 and x0 + 1 together and widens their eight channels to 16 bits,
            // so x0 + 1 must still lie in the row.
            const __m128i pair = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + c.x0)), zero);
            const __m128i m = _mm_mullo_epi16(pair, c.weights);
            // Moving the upper half down puts the right pixel's products over the left pixel's,
            // and the low four lanes then hold the sum. Channels 100 and 200 with weights 64 and
            // 192 give (6400 + 38400) >> 8 = 175.
            const __m128i v = _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_si128(m, 8)), 8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), v);
        }
    }

    const YBitmap& source_;
    int32_t count_;
    void* block_;
    Column* columns_ = nullptr;
    uint16_t* rows_[2] = {nullptr, nullptr};
    // Source row number each buffer holds; -1 while it has not been filled.
    int32_t held_[2] = {-1, -1};
    int last_ = 0;
};

// Here out is the start of the whole destination block, and d must already be clipped to it. The
// source position is counted from d.top, which map.top belongs to.
void StretchBilinearRows(YColor* out, int32_t outWidth, const YRect& d, const YBitmap& source, const StretchMap& map,
                         uint32_t opacity) {
    StretchRows rows(source, map, d.Width());
    if (!rows.IsReady()) return;
    for (int32_t y = d.top; y <= d.bottom; ++y) {
        const BilinearTap ay = BilinearAxis(static_cast<float>(y - d.top) * map.dy + map.top, source.GetHeight());
        rows.Write(out + static_cast<int64_t>(y) * outWidth + d.left, ay, opacity);
    }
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
    // A palette bitmap on either side or an unknown filter ends the call with nothing drawn and
    // the changed flag untouched.
    if (filter < kFilterNearest || filter > kFilterBicubic || pixels_ == nullptr || source.pixels_ == nullptr) return;
    StretchMap map;
    if (!MapStretch(d, clip_, source.GetSize(), sl, st, sr, sb, map)) return;
    const int32_t sw = source.width_;
    const int32_t sh = source.height_;
    // Bilinear mixing reads a second column and a second row next to the first, which a source one
    // pixel wide or high does not have.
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
                    // Keeps a rounded position inside the source, so a coordinate just past its
                    // edge takes the edge pixel.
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

// Works backwards: each destination pixel is mapped to a source position turned about the centre
// of the source rectangle, so the result has no holes. The angle is in radians. At a quarter turn
// (c = 0, s = 1) a pixel 10 to the right of the centre reads the source 10 below it.
void YBitmap::RotatedCopy(YRect& destination, const YBitmap& source, float sl, float st, float sr, float sb,
                          float angle, YColor color) {
    if (pixels_ == nullptr || source.pixels_ == nullptr) return;
    // The steps come from the unclipped rectangle, so clipping cuts the picture instead of
    // squeezing it. With a target of 0..100 clipped to 50..100 and a source of 0..100, x = 50
    // still reads the centre.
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
            // Positions outside the source rectangle leave the destination pixel as it was, so the
            // corners around a turned picture keep their background.
            if (px >= sl && px <= sr && py >= st && py <= sb) {
                row[x] = WithOpacity(Bilinear(source.pixels_, source.width_, source.height_, px, py), opacity);
            }
        }
    }
    MarkChanged();
}

// Equal sizes copy, which keeps a palette; an exact half goes to HalveFrom, whatever the filter,
// so 101 by 51 to 50 by 25 is halved; other sizes are stretched. The source must be another
// bitmap, because Free or SetSize drops this one's pixels before they would be read.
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
                    static_cast<float>(source.height_ - 1), 0xFF000000u,
                    ResizeFilter(filter, size.width, source.width_));
    }
    MarkChanged();
}

// The old pixels are read throughout the resize, so the result is built in a second bitmap. An
// unchanged size returns early without setting the changed flag.
void YBitmap::Resize(const YSize& size, int32_t filter) {
    if (size == GetSize()) return;
    YBitmap resized;
    resized.ResizeFrom(*this, size, filter);
    TakeStorage(resized);
}

// Odd sizes lose their last column or row in the division: 5 by 3 becomes 2 by 1. A side of one
// pixel gives 0 and so an empty bitmap.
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
                // Indices cannot be averaged, since neighbouring palette entries need not be
                // similar colours. Every second index of every second row is taken: x = 3, y = 1
                // reads column 6 of row 2.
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
    // The source is this bitmap, and SetSize would discard the pixels still to be read.
    YBitmap half(size);
    if (!half.IsEmpty()) HalvePixels(source.pixels_, source.width_, half.pixels_, size);
    TakeStorage(half);
}
