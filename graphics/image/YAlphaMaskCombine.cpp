// Masks combined and turned: the saturating addition that text masks are
// built with, and the quarter turns of vertical text.
#include <algorithm>

#include "graphics/image/YAlphaMask.h"

namespace {

// The sum is held in 32 bits and then limited, so it cannot wrap: 200 plus 100 at scale 256 gives
// 300 and is stored as 255, while at scale 128 it gives 250.
void AddRow(uint8_t* d, const uint8_t* s, int32_t n, uint32_t scale, bool invert) {
    for (int32_t x = 0; x < n; ++x) {
        const uint32_t v = invert ? 255u - s[x] : s[x];
        const uint32_t sum = d[x] + ((v * scale) >> 8);
        d[x] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
    }
}

}  // namespace

void YAlphaMask::AddMask(YRect rect, const YAlphaMask& source, int32_t offsetX, int32_t offsetY, uint8_t alpha,
                         bool invert) {
    if (bytes_ == nullptr || source.bytes_ == nullptr) return;
    YPoint origin{offsetX, offsetY};
    // The row lambdas do no checks of their own; they rely on rect and origin as ClipBlit leaves
    // them.
    if (ClipBlit(rect, source, origin)) return;
    const int64_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    const int64_t ox = origin.x, oy = origin.y;
    const uint32_t scale = static_cast<uint32_t>(alpha) + 1;
    const auto sourceRow = [&](int64_t y) { return source.bytes_ + (oy + y - top) * source.width_ + ox; };
    const auto targetRow = [&](int64_t y) { return bytes_ + y * width_ + left; };
    // Bytes outside the runs are skipped, so the list must name every pixel that should count.
    // Inverting turns uncovered bytes into 255, which the runs would miss.
    if (source.spans_ != nullptr && !invert) {
        // Only the covered runs: a span is in source coordinates.
        for (int32_t i = 0; i < source.spanCount_; ++i) {
            const Span& span = source.spans_[i];
            // Moves the span's row from source to target: row 5 with oy = 3 and top = 10 lands on
            // row 12.
            const int64_t y = span.row - oy + top;
            if (y < top || y > bottom) continue;
            // The run is cut at both sides of the rectangle, and a run wholly outside ends with
            // last < first.
            const int64_t first = std::max<int64_t>(span.first - ox + left, left);
            const int64_t last = std::min<int64_t>(span.last - ox + left, right);
            if (last < first) continue;
            AddRow(targetRow(y) + (first - left), sourceRow(y) + (first - left), static_cast<int32_t>(last - first + 1),
                   scale, false);
        }
    } else {
        for (int64_t y = top; y <= bottom; ++y)
            AddRow(targetRow(y), sourceRow(y), static_cast<int32_t>(right - left + 1), scale, invert);
    }
    MarkChanged();
}

// Rows of the result are height_ long. In a 3 x 2 mask the top right pixel (2, 0) goes to index (3
// - 1 - 2) * 2 + 0 = 0, the top left. The local mask lets target be this mask.
void YAlphaMask::RotateLeftInto(YAlphaMask& target) const {
    YAlphaMask turned;
    turned.SetSize({height_, width_});
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) turned.bytes_[(width_ - 1 - x) * height_ + y] = GetByte(x, y);
    target.TakeBytes(turned);
    target.MarkChanged();
}

// The mirror case: in a 3 x 2 mask the top left pixel (0, 0) goes to index 0 * 2 + (2 - 1 - 0) =
// 1, the top right.
void YAlphaMask::RotateRightInto(YAlphaMask& target) const {
    YAlphaMask turned;
    turned.SetSize({height_, width_});
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) turned.bytes_[x * height_ + (height_ - 1 - y)] = GetByte(x, y);
    target.TakeBytes(turned);
    target.MarkChanged();
}
