// The gradients of every drawer, built only on the drawer's own clip query
// and FillRectangle / FillRectangleGradient, so any drawer paints them.
#include <algorithm>

#include "graphics/draw/YDrawer.h"

namespace {

// Gradient directions of FillRectangleGradient.
constexpr int32_t kAcross = 1;
constexpr int32_t kDown = 2;

// The colour of a line at weight k (0 to 255) between first and second.
YColor GradientColor(YColor first, YColor second, uint32_t k) {
    // The ends return early because >> 8 loses a step: a channel of 255 at k = 255 would become
    // 65025 >> 8 = 254.
    if (k == 0) return first;
    if (k == 255) return second;
    YColor out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t a = (first >> shift) & 0xFF, b = (second >> shift) & 0xFF;
        out |= ((b * k + a * (255 - k)) >> 8) << shift;
    }
    // Alpha exactly: >> 8 would make an opaque pair 254 on inner lines,
    // and those lines would blend where the ends copy.
    const uint32_t a = first >> 24, b = second >> 24;
    return out | (((b * k + a * (255 - k)) / 255) << 24);
}

}  // namespace

void YDrawer::FillGradient(const YRect& rect, YColor first, YColor second, int32_t direction, YBlendMode mode) {
    if (rect.right < rect.left || rect.bottom < rect.top) return;
    YRect clip;
    GetClipRect(clip);
    const bool across = direction == kAcross;
    const int64_t start = across ? rect.left : rect.top, end = across ? rect.right : rect.bottom;
    // Dividing by end - start lets the last line reach 255: rows 0 to 4 get k = 0, 63, 127, 191,
    // 255. A single line would divide by 0; with span 1 it gets k = 0, the first colour.
    const int64_t span = end - start < 2 ? 1 : end - start;
    // Only the stepped axis is cut to the clip here, and without an overlap from lies past to and
    // no line is drawn. The weight still counts from start, so a partial repaint gives each line
    // the same colour as a full one.
    const int64_t from = std::max<int64_t>(start, across ? clip.left : clip.top);
    const int64_t to = std::min<int64_t>(end, across ? clip.right : clip.bottom);
    // p has 64 bits so that it can step past an end of INT32_MAX and stop the loop.
    for (int64_t p = from; p <= to; ++p) {
        const YColor color = GradientColor(first, second, uint32_t(std::min<int64_t>((p - start) * 255 / span, 255)));
        YRect line = across ? YRect{int32_t(p), rect.top, int32_t(p), rect.bottom}
                            : YRect{rect.left, int32_t(p), rect.right, int32_t(p)};
        FillRectangle(&line, color, mode);
    }
}

void YDrawer::FillGradientByType(const YRect& rect, YColor first, YColor second, int32_t type, YBlendMode mode) {
    // Each odd type is the even type before it with the colours exchanged.
    switch (type) {
        case 0: FillRectangleGradient(rect, first, second, kDown, mode); break;
        case 1: FillRectangleGradient(rect, second, first, kDown, mode); break;
        case 2: FillMirroredGradient(rect, first, second, kDown, mode); break;
        case 3: FillMirroredGradient(rect, second, first, kDown, mode); break;
        case 4: FillRectangleGradient(rect, first, second, kAcross, mode); break;
        case 5: FillRectangleGradient(rect, second, first, kAcross, mode); break;
        case 6: FillMirroredGradient(rect, first, second, kAcross, mode); break;
        case 7: FillMirroredGradient(rect, second, first, kAcross, mode); break;
        default: break;
    }
}

void YDrawer::FillMirroredGradient(const YRect& rect, YColor first, YColor second, int32_t direction, YBlendMode mode) {
    // Only kDown splits into rows; any other direction splits into columns, unlike FillGradient,
    // where everything but kAcross runs down.
    if (direction == kDown) {
        // Both halves meet in the second colour: rows 0 to 9 split into 0 to 4 and 5 to 9, rows 0
        // to 10 into 0 to 5 and 6 to 10. The sum is taken in 64 bits because two large coordinates
        // would overflow 32.
        const int32_t h = int32_t((int64_t(rect.top) + rect.bottom) / 2);
        FillRectangleGradient(YRect{rect.left, rect.top, rect.right, h}, first, second, kDown, mode);
        FillRectangleGradient(YRect{rect.left, h + 1, rect.right, rect.bottom}, second, first, kDown, mode);
        return;
    }
    const int32_t w = int32_t((int64_t(rect.left) + rect.right) / 2);
    FillRectangleGradient(YRect{rect.left, rect.top, w, rect.bottom}, first, second, kAcross, mode);
    FillRectangleGradient(YRect{w + 1, rect.top, rect.right, rect.bottom}, second, first, kAcross, mode);
}
