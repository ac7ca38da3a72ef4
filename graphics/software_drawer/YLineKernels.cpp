/*
 * Cuts segments to an inclusive rectangle, once in integers and once in doubles, so that the line
 * walkers visit only the visible part. Both versions order the ends by x, reject by outcode, cut
 * at left and right, then take fresh outcodes before cutting at top and bottom, because a side cut
 * changes y.
 */
#include "graphics/software_drawer/YLineKernels.h"

#include <utility>

namespace shape {
namespace {

enum : int { kLeftOf = 1, kRightOf = 2, kAbove = 4, kBelow = 8 };

// 0 means inside, edges included. A bit shared by both ends puts the whole segment beyond that
// edge.
template <class Rect, class Point>
int Outcode(const Rect& r, const Point& p) {
    return (p.x < r.left ? kLeftOf : 0) | (p.x > r.right ? kRightOf : 0) | (p.y < r.top ? kAbove : 0) |
           (p.y > r.bottom ? kBelow : 0);
}

// a * b / c truncated toward zero; two 33-bit differences may not fit a
// 64-bit product.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) { return int64_t((__int128(a) * b) / c); }

}  // namespace

// The ends are rewritten in place, on some false returns too, so they are usable only after true.
bool ClipLine(const YRect& rect, YPoint& p, YPoint& q) {
    if (rect.right < rect.left || rect.bottom < rect.top) return false;
    if (p.x > q.x) std::swap(p, q);
    int a = Outcode(rect, p), b = Outcode(rect, q);
    if ((a & b) != 0) return false;
    int64_t px = p.x, py = p.y, qx = q.x, qy = q.y;
    // After the swap only p can be left of the rectangle, and q is not, so qx - px is above 0.
    // With left 0, (-5,0)-(5,10) gives py = 0 + 10 * 5 / 10 = 5.
    if (((a | b) & kLeftOf) != 0) py += MulDiv(qy - py, rect.left - px, qx - px), px = rect.left;
    if (((a | b) & kRightOf) != 0) qy -= MulDiv(qy - py, qx - rect.right, qx - px), qx = rect.right;
    p = {int32_t(px), int32_t(py)};
    q = {int32_t(qx), int32_t(qy)};
    a = Outcode(rect, p), b = Outcode(rect, q);
    if ((a & b) != 0) return false;
    if (((a | b) & kAbove) != 0) {
        if (py < rect.top) {
            px += MulDiv(rect.top - py, qx - px, qy - py), py = rect.top;
        } else {
            qx += MulDiv(qx - px, rect.top - qy, qy - py), qy = rect.top;
        }
    }
    // These outcodes still hold: the cut at the top moves only the end that was above.
    if (((a | b) & kBelow) != 0) {
        if (py > rect.bottom) {
            px -= MulDiv(qx - px, py - rect.bottom, qy - py), py = rect.bottom;
        } else {
            qx -= MulDiv(qx - px, qy - rect.bottom, qy - py), qy = rect.bottom;
        }
    }
    p = {int32_t(px), int32_t(py)};
    q = {int32_t(qx), int32_t(qy)};
    return true;
}

bool ClipLineToRect(const YDRect& rect, YDPoint& p, YDPoint& q) {
    // The negated comparisons also reject NaN edges.
    if (!(rect.left <= rect.right) || !(rect.top <= rect.bottom)) return false;
    if (p.x > q.x) std::swap(p, q);
    int a = Outcode(rect, p), b = Outcode(rect, q);
    if ((a & b) != 0) return false;
    // y comes first, since its quotient needs the old p.x.
    if (((a | b) & kLeftOf) != 0) p.y += (q.y - p.y) * (rect.left - p.x) / (q.x - p.x), p.x = rect.left;
    if (((a | b) & kRightOf) != 0) q.y += (p.y - q.y) * (q.x - rect.right) / (q.x - p.x), q.x = rect.right;
    a = Outcode(rect, p), b = Outcode(rect, q);
    if ((a & b) != 0) return false;
    if (((a | b) & kAbove) != 0) {
        if (p.y >= rect.top) {
            q.x += (q.x - p.x) * (rect.top - q.y) / (q.y - p.y), q.y = rect.top;
        } else {
            p.x += (rect.top - p.y) * (q.x - p.x) / (q.y - p.y), p.y = rect.top;
        }
    }
    if (((a | b) & kBelow) != 0) {
        if (p.y <= rect.bottom) {
            q.x += (q.x - p.x) * (q.y - rect.bottom) / (p.y - q.y), q.y = rect.bottom;
        } else {
            p.x += (q.x - p.x) * (p.y - rect.bottom) / (p.y - q.y), p.y = rect.bottom;
        }
    }
    return true;
}

}  // namespace shape
