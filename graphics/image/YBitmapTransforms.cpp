// Whole-image transforms and the Overlay line kernel.
#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/image/YBitmap.h"

// Swaps rows from the outside in through one spare row. With five rows, 0 and 4 then 1 and 3
// change places and row 2 stays. In palette form only the indices move.
void YBitmap::FlipVertical() {
    const bool palette = IsPalette();
    uint8_t* base = palette ? GetIndices() : reinterpret_cast<uint8_t*>(pixels_);
    if (base != nullptr) {
        const size_t rowBytes = static_cast<size_t>(width_) * (palette ? 1 : sizeof(YColor));
        std::vector<uint8_t> spare(rowBytes);
        for (int32_t k = 0; k < height_ / 2; ++k) {
            uint8_t* a = base + rowBytes * static_cast<size_t>(k);
            uint8_t* b = base + rowBytes * static_cast<size_t>(height_ - 1 - k);
            std::memcpy(spare.data(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, spare.data(), rowBytes);
        }
    }
    MarkChanged();
}

void YBitmap::RotateClockwise() {
    // A palette bitmap turns as its colours: the palette has no place in a
    // 32-bit result otherwise.
    ExpandPalette();
    YBitmap turned(YSize{height_, width_});
    for (int32_t y = 0; y < turned.height_; ++y) {
        // The source column becomes the row. For an image 3 wide and 2 high, the new (0, 0) comes
        // from (0, 1) and the new (1, 0) from (0, 0), so the top left corner ends at the top
        // right.
        for (int32_t x = 0; x < turned.width_; ++x) turned.SetPixel(x, y, GetPixel(y, height_ - 1 - x));
    }
    TakeStorage(turned);
}

void YBitmap::InvertColors() {
    int64_t count;
    YColor* colors = GetColorBlock(count);
    // Turns each colour channel c into 255 - c and keeps alpha, so a second call restores the
    // colours.
    for (int64_t i = 0; i < count; ++i) colors[i] ^= 0x00FFFFFF;
    MarkChanged();
}

// Scales the colour so that its largest channel m becomes 255 - m, with the ratios kept up to
// truncation: (200, 100, 50) becomes (55, 27, 13).
void YBitmap::InvertBrightness() {
    int64_t count;
    YColor* colors = GetColorBlock(count);
    for (int64_t i = 0; i < count; ++i) {
        const YColor c = colors[i];
        const uint32_t m = std::max({RedOf(c), GreenOf(c), BlueOf(c)});
        // Black has no ratios to keep and would divide by zero, so it becomes white.
        if (m == 0) {
            colors[i] = c | 0x00FFFFFF;
        } else {
            const uint32_t k = 255 - m;
            colors[i] = MakeColor(AlphaOf(c), RedOf(c) * k / m, GreenOf(c) * k / m, BlueOf(c) * k / m);
        }
    }
    MarkChanged();
}

// Gives transparent pixels the colour of visible ones near them while their alpha stays 0. Pixels
// touching a visible one are coloured first and queued; the queue then spreads their colours
// outwards. Without a visible pixel the whole image ends as the marker.
void YBitmap::BleedColors() {
    if (pixels_ == nullptr) return;
    constexpr YColor kMarker = 0x00FF0000;  // red 255, alpha 0: "no colour yet"
    const int64_t count = static_cast<int64_t>(width_) * height_;
    for (int64_t i = 0; i < count; ++i) {
        if (AlphaOf(pixels_[i]) == 0) pixels_[i] = kMarker;
    }
    auto inside = [this](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < width_ && y < height_; };
    std::vector<YPoint> work;
    for (int32_t x = 0; x < width_; ++x) {
        for (int32_t y = 0; y < height_; ++y) {
            if (AlphaOf(GetPixel(x, y)) != 0) continue;
            static constexpr int32_t kNeighbours[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                                          {0, 1},   {1, -1}, {1, 0},  {1, 1}};
            uint32_t bestAlpha = 0;
            YColor taken = 0;
            for (const auto& n : kNeighbours) {
                if (!inside(x + n[0], y + n[1])) continue;
                const YColor c = GetPixel(x + n[0], y + n[1]);
                // Pixels coloured earlier in this pass still have alpha 0 and cannot win here, so
                // the scan order does not feed colours forward. Among equal alphas the first
                // neighbour wins.
                if (AlphaOf(c) > bestAlpha) {
                    bestAlpha = AlphaOf(c);
                    taken = c & 0x00FFFFFF;
                }
            }
            if (bestAlpha == 0) continue;
            // A pure red neighbour equals the marker once its alpha is stripped, and the spread
            // would then take this pixel for an uncoloured one.
            if (taken == kMarker) taken = 0x00FE0000;  // never the marker
            SetPixel(x, y, taken);
            work.push_back({x, y});
        }
    }
    const size_t limit = static_cast<size_t>(count);
    for (size_t k = 0; k < work.size() && k < limit; ++k) {
        // A copy, because push_back below may move the queue's storage.
        const YPoint p = work[k];
        const YColor value = GetPixel(p.x, p.y);
        static constexpr int32_t kDiagonals[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (const auto& n : kDiagonals) {
            const int32_t x = p.x + n[0], y = p.y + n[1];
            if (inside(x, y) && GetPixel(x, y) == kMarker) {
                // Overwriting the marker before queueing lets a pixel enter the queue only once.
                SetPixel(x, y, value);
                work.push_back({x, y});
            }
        }
    }
    MarkChanged();
}

void YBitmap::OverlayVLine(int32_t x, int32_t y0, int32_t y1, YColor color) {
    if (pixels_ == nullptr || x < clip_.left || x > clip_.right) return;
    // The ends may come in either order and both are drawn; a span outside the clip leaves first
    // above last and draws nothing.
    const int32_t first = std::max(std::min(y0, y1), clip_.top);
    const int32_t last = std::min(std::max(y0, y1), clip_.bottom);
    const uint32_t a = AlphaOf(color);
    for (int32_t y = first; y <= last; ++y) {
        const YColor own = GetPixel(x, y);
        if (AlphaOf(own) == 0) {
            SetPixel(x, y, color);
            continue;
        }
        const uint32_t alpha = std::min(a + AlphaOf(own), 255u);
        YColor rgb;
        // The ends are handled apart because the shift by 8 divides by 256: at a = 255 a channel
        // of 255 over 0 would come out as 254.
        if (a == 255) {
            rgb = color & 0x00FFFFFF;
        } else if (a == 0) {
            rgb = own & 0x00FFFFFF;
        } else {
            rgb = MakeColor(0, (RedOf(own) * (255 - a) + RedOf(color) * a) >> 8,
                            (GreenOf(own) * (255 - a) + GreenOf(color) * a) >> 8,
                            (BlueOf(own) * (255 - a) + BlueOf(color) * a) >> 8);
        }
        SetPixel(x, y, (alpha << 24) | rgb);
    }
}
