#pragma once
// The pixel loops of the software drawer, each geometry written once as a
// template over a blend step (YBlendSteps.h). Every kernel takes its own
// copies of the rectangles, clips them to the target's clip rectangle and
// reads its source only inside the source bitmap, whatever rectangles it
// is given: rectangles come from style descriptions that users install.
//
// The alpha of a blit is the weight against each sample's own alpha:
// w = ((sample alpha + 1) * alpha) >> 8.
//
// Painting thread; allocates nothing; never waits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "graphics/image/YAlphaMask.h"
#include "graphics/image/YBitmap.h"
#include "graphics/image/YPixelMath.h"
#include "graphics/software_drawer/YBlendRowsAvx2.h"
#include "graphics/software_drawer/YBlendRowsSse2.h"
#include "graphics/software_drawer/YBlendSteps.h"

namespace blit {

inline YColor* RowOf(YBitmap& bitmap, int32_t y) { return bitmap.GetPixels() + int64_t(y) * bitmap.GetWidth(); }
inline const YColor* RowOf(const YBitmap& bitmap, int32_t y) {
    return bitmap.GetPixels() + int64_t(y) * bitmap.GetWidth();
}

template <class Step>
inline void BlendSample(YColor& pixel, YColor sample, uint32_t alpha) {
    pixel = Step::Apply(pixel, sample, blend::Weight(sample >> 24, alpha));
}

// Blends count samples into a row; the loop the 1:1 blits share.
template <class Step>
inline void BlendRow(YColor* out, const YColor* in, int32_t count, uint32_t alpha) {
    int32_t i = 0;
    if constexpr (std::is_same_v<Step, blend::AlphaBlend>) {
        if (blend::avx2::HasAvx2Rows()) i = blend::avx2::AlphaBlendBlitRow(out, in, count, alpha);
        i += blend::sse2::AlphaBlendBlitRow(out + i, in + i, count - i, alpha);
    }
    for (; i < count; ++i) BlendSample<Step>(out[i], in[i], alpha);
}

// One row of a colour through coverage bytes.
template <class Step>
inline void MaskRow(YColor* out, const uint8_t* coverage, int32_t count, YColor color) {
    int32_t i = 0;
    if constexpr (std::is_same_v<Step, blend::AlphaBlend>) {
        if (blend::avx2::HasAvx2Rows()) i = blend::avx2::AlphaBlendMaskRow(out, coverage, count, color);
        i += blend::sse2::AlphaBlendMaskRow(out + i, coverage + i, count - i, color);
    }
    if constexpr (std::is_same_v<Step, blend::Add>) {
        if (blend::avx2::HasAvx2Rows()) i = blend::avx2::AddMaskRow(out, coverage, count, color);
        i += blend::sse2::AddMaskRow(out + i, coverage + i, count - i, color);
    }
    const uint32_t a = color >> 24;
    for (; i < count; ++i) out[i] = Step::Apply(out[i], color, blend::Weight(a, coverage[i]));
}

// The amounts Add puts on each channel for colour c at weight w.
inline YColor AddAmounts(YColor c, uint32_t w) {
    YColor amounts = 0;
    for (int shift : blend::kChannelShifts) amounts |= (((blend::Channel(c, shift) + 1) * w) >> 8) << shift;
    return amounts;
}

// One colour over rows of pixels at full coverage (weight = its alpha):
// the row every filled shape spends its time in. What a row needs of the
// colour is worked out once per shape, not per row.
template <class Step>
class YSolidRow {
public:
    explicit YSolidRow(YColor color) : color_(color), w_(color >> 24), avx2_(blend::avx2::HasAvx2Rows()) {
        if constexpr (std::is_same_v<Step, blend::Add>) amounts_ = AddAmounts(color, w_);
    }

    void Fill(YColor* out, int32_t count) const {
        int32_t i = 0;
        // Copy stores the colour word; an opaque AlphaBlend its colour under
        // each pixel's own alpha.
        if (std::is_same_v<Step, blend::Copy> || (std::is_same_v<Step, blend::AlphaBlend> && w_ == 255)) {
            const bool keepAlpha = !std::is_same_v<Step, blend::Copy>;
            if (avx2_) i = blend::avx2::StoreSolidRow(out, count, color_, keepAlpha);
            i += blend::sse2::StoreSolidRow(out + i, count - i, color_, keepAlpha);
            for (; i < count; ++i) out[i] = keepAlpha ? (out[i] & 0xFF000000u) | (color_ & 0x00FFFFFFu) : color_;
            return;
        }
        if constexpr (std::is_same_v<Step, blend::AlphaBlend>) {
            if (w_ == 0) return;
            if (avx2_) i = blend::avx2::AlphaBlendSolidRow(out, count, color_, w_);
            i += blend::sse2::AlphaBlendSolidRow(out + i, count - i, color_, w_);
        }
        if constexpr (std::is_same_v<Step, blend::Add>) {
            if (w_ == 0) return;
            if (avx2_) i = blend::avx2::AddSolidRow(out, count, amounts_);
            i += blend::sse2::AddSolidRow(out + i, count - i, amounts_);
        }
        for (; i < count; ++i) out[i] = Step::Apply(out[i], color_, w_);
    }

private:
    YColor color_;
    uint32_t w_;
    bool avx2_;
    YColor amounts_ = 0;
};

// The source rectangle cut to the source bitmap; false when nothing of it
// lies inside (also when it is reversed).
inline bool ClipToSource(YRect& rect, const YBitmap& source) {
    rect = IntersectRects(rect, YRect{0, 0, source.GetWidth() - 1, source.GetHeight() - 1});
    return !rect.IsEmpty();
}

// Tiles narrower than this are laid out in a row buffer of kPatternChunk
// pixels before blending.
constexpr int32_t kNarrowTile = 64;
constexpr int32_t kPatternChunk = 512;

// Tiles the source rectangle over the destination from anchor (the
// destination's top-left as passed), so clipping never moves the pattern.
template <class Step>
void PatBltKernel(YBitmap& target, YRect d, const YBitmap& source, YRect s, uint32_t alpha, YPoint anchor) {
    if (!ClipToSource(s, source) || target.ClipRect(d)) return;
    const int32_t w = s.Width(), h = s.Height();
    const int32_t firstColumn = s.left + int32_t((int64_t(d.left) - anchor.x) % w);
    int32_t row = s.top + int32_t((int64_t(d.top) - anchor.y) % h);
    for (int32_t y = d.top; y <= d.bottom; ++y, ++row) {
        if (row > s.bottom) row = s.top;
        const YColor* in = RowOf(source, row);
        YColor* out = RowOf(target, y);
        int32_t k = firstColumn;
        if (w < kNarrowTile) {
            // A narrow tile is laid out along a stretch of row first, so
            // that the blend runs over long rows rather than short runs.
            // One period from the current phase, then the laid-out part
            // copied onto its own end, doubling each time.
            YColor tiled[kPatternChunk];
            for (int32_t x = d.left; x <= d.right;) {
                const int32_t count = int32_t(std::min<int64_t>(kPatternChunk, int64_t(d.right) - x + 1));
                const int32_t phase = k - s.left;
                const int32_t head = std::min(w - phase, count);
                std::memcpy(tiled, in + k, sizeof(YColor) * size_t(head));
                int32_t filled = head;
                if (filled < count) {
                    const int32_t rest = std::min(phase, count - filled);
                    std::memcpy(tiled + filled, in + s.left, sizeof(YColor) * size_t(rest));
                    filled += rest;
                }
                while (filled < count) {
                    const int32_t run = std::min(filled, count - filled);
                    std::memcpy(tiled + filled, tiled, sizeof(YColor) * size_t(run));
                    filled += run;
                }
                BlendRow<Step>(out + x, tiled, count, alpha);
                k = s.left + (phase + count) % w;
                x += count;
            }
            continue;
        }
        // A wide tile: runs of its row, each blended as a 1:1 row.
        for (int32_t x = d.left; x <= d.right;) {
            const int32_t run = int32_t(std::min<int64_t>(s.right - k + 1, int64_t(d.right) - x + 1));
            BlendRow<Step>(out + x, in + k, run, alpha);
            x += run;
            k = s.left;
        }
    }
}

// Copies count pixels unchanged, front to back; out and in do not overlap.
inline void CopyRow(YColor* out, const YColor* in, int32_t count) {
    int32_t i = 0;
    if (blend::avx2::HasAvx2Rows()) i = blend::avx2::CopyRow(out, in, count);
    i += blend::sse2::CopyRow(out + i, in + i, count - i);
    for (; i < count; ++i) out[i] = in[i];
}

// BitBlt's Copy: what YBitmap::CopyRect does (its clipping, every byte of
// each row unchanged, rows from the top, the target marked changed), with
// rows that do not overlap their source copied front to back by CopyRow.
// memmove copies a row back to front when source and target lie at the
// same offset within their pages, as large bitmaps do, and is then slower
// than the forward loop; rows of one bitmap that overlap still take it.
inline void CopyKernel(YBitmap& target, YRect d, const YBitmap& source, YPoint from) {
    if (target.ClipBlit(d, source, from) || target.GetPixels() == nullptr || source.GetPixels() == nullptr) return;
    const int32_t count = d.Width();
    for (int32_t y = d.top; y <= d.bottom; ++y) {
        YColor* out = RowOf(target, y) + d.left;
        const YColor* in = RowOf(source, from.y + (y - d.top)) + from.x;
        const auto start = reinterpret_cast<uintptr_t>(out), end = reinterpret_cast<uintptr_t>(out + count);
        const auto inStart = reinterpret_cast<uintptr_t>(in), inEnd = reinterpret_cast<uintptr_t>(in + count);
        if (end <= inStart || inEnd <= start) {
            CopyRow(out, in, count);
        } else {
            std::memmove(out, in, sizeof(YColor) * size_t(count));
        }
    }
    target.MarkChanged();
}

// 1:1 from the source point on.
template <class Step>
void BitBltKernel(YBitmap& target, YRect d, const YBitmap& source, YPoint from, uint32_t alpha) {
    if (target.ClipBlit(d, source, from)) return;
    for (int32_t y = d.top; y <= d.bottom; ++y) {
        BlendRow<Step>(RowOf(target, y) + d.left, RowOf(source, from.y + (y - d.top)) + from.x, d.Width(), alpha);
    }
}

// The colour through the mask's coverage: w = ((colour alpha + 1) * m) >> 8.
template <class Step>
void FillMaskedKernel(YBitmap& target, YRect d, const YAlphaMask& mask, YPoint from, YColor color) {
    if (mask.GetBytes() == nullptr || target.ClipBlit(d, mask, from)) return;
    for (int32_t y = d.top; y <= d.bottom; ++y) {
        const uint8_t* in = mask.GetBytes() + int64_t(from.y + (y - d.top)) * mask.GetWidth() + from.x;
        MaskRow<Step>(RowOf(target, y) + d.left, in, d.Width(), color);
    }
}

// Nearest sampling; the index is held inside the source so that a
// position the geometry lets past an edge never reads outside it.
inline YColor NearestSample(const YBitmap& source, float x, float y) {
    const int32_t px = std::clamp(RoundToInt(x), 0, source.GetWidth() - 1);
    const int32_t py = std::clamp(RoundToInt(y), 0, source.GetHeight() - 1);
    return RowOf(source, py)[px];
}

inline YColor TruncatedSample(const YBitmap& source, float x, float y) {
    const int32_t px = std::clamp(TruncateToInt(x), 0, source.GetWidth() - 1);
    const int32_t py = std::clamp(TruncateToInt(y), 0, source.GetHeight() - 1);
    return RowOf(source, py)[px];
}

// Columns are taken in chunks of this many: each column's source position
// (which does not depend on the row) is worked out once per chunk and kept
// on the stack, then the chunk's rows are sampled from it.
constexpr int32_t kStretchChunk = 1024;

// A source row's column mixes (the first step of the bilinear sample), for
// the two source rows last asked for: a scaled copy whose rows step less
// than two source rows uses each source row for several destination rows
// and mixes its columns once.
class Across {
public:
    // The mixes of source row `row` over the chunk's columns; keeps those of
    // `keep` if held.
    const YColor* Row(const YBitmap& source, int32_t row, int32_t keep, const int32_t* column, const __m128i* weights,
                      const int32_t* pairs, int32_t count) {
        for (int k = 0; k < 2; ++k)
            if (held_[k] == row) return rows_[k];
        const int k = held_[0] == keep ? 1 : 0;
        const YColor* in = RowOf(source, row);
        int32_t done = 0;
        if (blend::avx2::HasAvx2Rows()) done = blend::avx2::AcrossRow(rows_[k], in, column, pairs, count);
        // The row with itself at row weights 256 and 0 is its column mixes.
        blend::sse2::BilinearRow(rows_[k] + done, in, in, column + done, weights + done, MixWeights{256, 0},
                                 count - done);
        held_[k] = row;
        return rows_[k];
    }

private:
    YColor rows_[2][kStretchChunk];
    int32_t held_[2] = {-1, -1};
};

// The two rows' column mixes mixed by the row weights: the samples.
inline void DownRow(YColor* out, const YColor* upper, const YColor* lower, MixWeights wy, int32_t count) {
    int32_t i = 0;
    if (blend::avx2::HasAvx2Rows()) i = blend::avx2::DownRow(out, upper, lower, wy.wa, wy.wb, count);
    i += blend::sse2::DownRow(out + i, upper + i, lower + i, wy, count - i);
    for (; i < count; ++i) out[i] = MixPixels(upper[i], lower[i], wy);
}

// Scaled: sampling 0 nearest, 1 bilinear, 2 bicubic (nearest for a source
// narrower or lower than 2 pixels); another value draws nothing.
template <class Step>
void StretchBltKernel(YBitmap& target, YRect d, const YBitmap& source, float sl, float st, float sr, float sb,
                      uint32_t alpha, int32_t sampling) {
    if (sampling < kFilterNearest || sampling > kFilterBicubic) return;
    StretchMap map;
    if (!MapStretch(d, target.GetClipRect(), source.GetSize(), sl, st, sr, sb, map)) return;
    if (source.GetWidth() < 2 || source.GetHeight() < 2) sampling = kFilterNearest;
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const bool reuseRows = std::fabs(map.dy) < 2.0f;
    for (int32_t x0 = d.left; x0 <= d.right; x0 += kStretchChunk) {
        const int32_t count = int32_t(std::min<int64_t>(kStretchChunk, int64_t(d.right) - x0 + 1));
        float sx[kStretchChunk];
        int32_t column[kStretchChunk];
        __m128i weights[kStretchChunk];
        int32_t pairs[kStretchChunk];
        for (int32_t i = 0; i < count; ++i) {
            sx[i] = float(x0 + i - d.left) * map.dx + map.left;
            if (sampling == kFilterNearest) column[i] = std::clamp(RoundToInt(sx[i]), 0, sw - 1);
            if (sampling == kFilterBilinear) {
                const BilinearTap tap = BilinearAxis(sx[i], sw);
                const MixWeights w = WeightsOf(tap.w);
                column[i] = tap.i0;
                weights[i] = blend::sse2::PairWeights(w);
                pairs[i] = int32_t(uint32_t(w.wa) | uint32_t(w.wb) << 16);
            }
        }
        YColor samples[kStretchChunk];
        Across across;
        int32_t sampledRow = -1;  // nearest: the source row the samples hold
        for (int32_t y = d.top; y <= d.bottom; ++y) {
            const float sy = float(y - d.top) * map.dy + map.top;
            if (sampling == kFilterNearest) {
                const int32_t row = std::clamp(RoundToInt(sy), 0, sh - 1);
                if (row != sampledRow) {
                    const YColor* in = RowOf(source, row);
                    int32_t i = 0;
                    if (blend::avx2::HasAvx2Rows()) i = blend::avx2::GatherRow(samples, in, column, count);
                    for (; i < count; ++i) samples[i] = in[column[i]];
                    sampledRow = row;
                }
            } else if (sampling == kFilterBilinear) {
                const BilinearTap ty = BilinearAxis(sy, sh);
                const MixWeights wy = WeightsOf(ty.w);
                if (reuseRows) {
                    const YColor* upper = across.Row(source, ty.i0, ty.i0 + 1, column, weights, pairs, count);
                    const YColor* lower = across.Row(source, ty.i0 + 1, ty.i0, column, weights, pairs, count);
                    DownRow(samples, upper, lower, wy, count);
                } else {
                    const YColor* upper = RowOf(source, ty.i0);
                    int32_t done = 0;
                    if (blend::avx2::HasAvx2Rows()) {
                        done = blend::avx2::BilinearRow(samples, upper, upper + sw, column, pairs, wy.wa, wy.wb, count);
                    }
                    blend::sse2::BilinearRow(samples + done, upper, upper + sw, column + done, weights + done, wy,
                                             count - done);
                }
            } else {
                for (int32_t i = 0; i < count; ++i) source.GetPixelBicubic(samples[i], sx[i], sy);
            }
            BlendRow<Step>(RowOf(target, y) + x0, samples, count, alpha);
        }
    }
}

// The repeated axis of StretchBltH / StretchBltV: the source lines inside
// both the source rectangle and the bitmap, and the anchor of the tiling
// (the unclipped destination edge). False when no line is left to repeat.
struct Repeat {
    int32_t first;
    int32_t count;
    int32_t anchor;
    int32_t LineAt(int32_t position) const { return first + int32_t((int64_t(position) - anchor) % count); }
};

inline bool MakeRepeat(int32_t from, int32_t to, int32_t size, int32_t anchor, Repeat& out) {
    const int32_t first = std::max(from, 0);
    const int32_t last = std::min(to, size - 1);
    if (last < first) return false;
    out = {first, last - first + 1, anchor};
    return true;
}

// Stretched across, source rows repeated downward from the unclipped top.
template <class Step>
void StretchBltHKernel(YBitmap& target, YRect d, const YBitmap& source, float sl, int32_t st, float sr, int32_t sb,
                       uint32_t alpha) {
    Repeat rows;
    if (d.IsEmpty() || sb < st || !MakeRepeat(st, sb, source.GetHeight(), d.top, rows)) return;
    StretchMap map;
    // The vertical axis maps no source: only the clip cuts it.
    if (!MapStretch(d, target.GetClipRect(), YSize{source.GetWidth(), 1}, sl, 0.0f, sr, 0.0f, map)) return;
    const bool bilinear = source.GetWidth() >= 2 && source.GetHeight() >= 2;
    for (int32_t y = d.top; y <= d.bottom; ++y) {
        const int32_t row = rows.LineAt(y);
        YColor* out = RowOf(target, y);
        for (int32_t x = d.left; x <= d.right; ++x) {
            const float sx = float(x - d.left) * map.dx + map.left;
            YColor sample;
            if (bilinear) {
                sample = Bilinear(source.GetPixels(), source.GetWidth(), source.GetHeight(), sx, float(row));
            } else {
                sample = NearestSample(source, sx, float(row));
            }
            BlendSample<Step>(out[x], sample, alpha);
        }
    }
}

// Stretched downward, source columns repeated rightward from the unclipped
// left.
template <class Step>
void StretchBltVKernel(YBitmap& target, YRect d, const YBitmap& source, int32_t sl, float st, int32_t sr, float sb,
                       uint32_t alpha) {
    Repeat columns;
    if (d.IsEmpty() || sr < sl || !MakeRepeat(sl, sr, source.GetWidth(), d.left, columns)) return;
    StretchMap map;
    if (!MapStretch(d, target.GetClipRect(), YSize{1, source.GetHeight()}, 0.0f, st, 0.0f, sb, map)) return;
    const bool bilinear = source.GetWidth() >= 2 && source.GetHeight() >= 2;
    for (int32_t y = d.top; y <= d.bottom; ++y) {
        const float sy = float(y - d.top) * map.dy + map.top;
        YColor* out = RowOf(target, y);
        for (int32_t x = d.left; x <= d.right; ++x) {
            const float column = float(columns.LineAt(x));
            YColor sample;
            if (bilinear) {
                sample = Bilinear(source.GetPixels(), source.GetWidth(), source.GetHeight(), column, sy);
            } else {
                sample = NearestSample(source, column, sy);
            }
            BlendSample<Step>(out[x], sample, alpha);
        }
    }
}

// The rotated blit lays out this many samples of a row before blending them.
constexpr int32_t kRotatedChunk = 256;

// The source rectangle scaled to the destination and turned by angle about
// its centre; pixels whose source position falls outside the source
// rectangle are left alone. Positions are also held inside the bitmap.
template <class Step>
void RotatedBltKernel(YBitmap& target, YRect d, const YBitmap& source, float sl, float st, float sr, float sb,
                      float angle, uint32_t alpha) {
    const YRect edges = d;
    // One column or row has no span to scale by.
    if (edges.right <= edges.left || edges.bottom <= edges.top || target.ClipRect(d)) return;
    const float s = std::sin(angle), c = std::cos(angle);
    const float cx = (sl + sr) * 0.5f, cy = (st + sb) * 0.5f;
    const float stepX = (sr - sl) / float(int64_t(edges.right) - edges.left);
    const float stepY = (sb - st) / float(int64_t(edges.bottom) - edges.top);
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const float maxX = float(sw - 1), maxY = float(sh - 1);
    const bool wide = sw >= 2 && sh >= 2;
    // Columns in groups of four where their offsets from the left edge fit
    // the vectors' 32-bit lanes: the same float operations in the same
    // order. The samples of a stretch of row are laid out first (0 where a
    // position falls outside), then blended as a row; AlphaBlend leaves a
    // pixel alone under a clear sample, other modes take only the columns
    // inside.
    const bool grouped = wide && int64_t(d.right) - edges.left < (int64_t(1) << 24);
    const bool avx2 = blend::avx2::HasAvx2Rows();
    YColor samples[kRotatedChunk];
    uint8_t inside[kRotatedChunk];
    for (int32_t y = d.top; y <= d.bottom; ++y) {
        const float v = float(int64_t(y) - edges.top) * stepY + (st - cy);
        YColor* out = RowOf(target, y);
        int32_t x = d.left;
        if (grouped) {
            const blend::RotatedFrame frame{stepX, sl - cx, c, s, v * s, v * c, cx, cy, sl, st, sr, sb, maxX, maxY};
            while (d.right - x >= 3) {
                const int32_t count = std::min(kRotatedChunk, d.right - x + 1) & ~3;
                int32_t done = 0;
                if (avx2) {
                    done = blend::avx2::RotatedRow(samples, inside, frame, x - edges.left, source.GetPixels(), sw, sh,
                                                   count);
                }
                for (; done < count; done += 4) {
                    blend::sse2::RotatedTaps taps;
                    const int lanes = blend::sse2::RotatedPositions(frame, x + done - edges.left, sw, sh, taps);
                    for (int j = 0; j < 4; ++j) {
                        inside[done + j] = 0;
                        samples[done + j] = 0;
                        if ((lanes & (1 << j)) == 0) continue;
                        const YColor* upper = source.GetPixels() + int64_t(taps.iy[j]) * sw;
                        inside[done + j] = 0xFF;
                        samples[done + j] = blend::sse2::BilinearPixel(
                            upper, upper + sw, taps.ix[j], blend::sse2::ColumnWeights(taps.wx[j]),
                            blend::sse2::FirstWeight(taps.wy[j]), blend::sse2::SecondWeight(taps.wy[j]));
                    }
                }
                if constexpr (std::is_same_v<Step, blend::AlphaBlend>) {
                    BlendRow<Step>(out + x, samples, count, alpha);
                } else {
                    for (int32_t j = 0; j < count; ++j) {
                        if (inside[j] != 0) BlendSample<Step>(out[x + j], samples[j], alpha);
                    }
                }
                x += count;
            }
        }
        for (; x <= d.right; ++x) {
            const float u = float(int64_t(x) - edges.left) * stepX + (sl - cx);
            const float px = u * c - v * s + cx;
            const float py = u * s + v * c + cy;
            if (!(px >= sl && px <= sr && py >= st && py <= sb)) continue;
            if (!(px >= 0.0f && px <= maxX && py >= 0.0f && py <= maxY)) continue;
            const YColor sample = wide ? blend::sse2::BilinearAt(source.GetPixels(), sw, sh, px, py)
                                       : Bilinear(source.GetPixels(), sw, sh, px, py);
            BlendSample<Step>(out[x], sample, alpha);
        }
    }
}

// The angle of a pixel about a centre, clockwise on the screen from
// straight down: in (0, 2 pi], down 2 pi, left pi / 2, up pi, right 3 pi / 2.
inline double SectorAngle(double dx, double dy) {
    constexpr double kThreeQuarterTurn = 4.71238898038469;
    constexpr double kFullTurn = 6.283185307179586;
    constexpr double kQuarterTurn = 1.5707963267948966;
    const double direction = (std::fabs(dx) < 1e-10 && std::fabs(dy) < 1e-10) ? 0.0 : std::atan2(dy, dx);
    const double n = direction + kThreeQuarterTurn;
    return n > kFullTurn ? direction - kQuarterTurn : n;
}

// StretchBlt's geometry, drawing only the pixels whose angle about the
// unclipped destination's centre lies between the two angles; samples
// truncated, not interpolated.
template <class Step>
void StretchBltArcKernel(YBitmap& target, YRect d, const YBitmap& source, float sl, float st, float sr, float sb,
                         double angle1, double angle2, uint32_t alpha) {
    const double cx = (double(d.left) + d.right) * 0.5, cy = (double(d.top) + d.bottom) * 0.5;
    const double low = std::min(angle1, angle2), high = std::max(angle1, angle2);
    StretchMap map;
    if (!MapStretch(d, target.GetClipRect(), source.GetSize(), sl, st, sr, sb, map)) return;
    for (int32_t y = d.top; y <= d.bottom; ++y) {
        const float sy = float(y - d.top) * map.dy + map.top;
        YColor* out = RowOf(target, y);
        for (int32_t x = d.left; x <= d.right; ++x) {
            const double n = SectorAngle(x - cx, y - cy);
            if (!(n >= low && n <= high)) continue;
            const float sx = float(x - d.left) * map.dx + map.left;
            BlendSample<Step>(out[x], TruncatedSample(source, sx, sy), alpha);
        }
    }
}

}  // namespace blit
