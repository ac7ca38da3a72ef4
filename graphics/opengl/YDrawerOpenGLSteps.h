#pragma once
// Geometry the OpenGL drawer's operations share, kept free of GL calls so
// that it can be checked on its own. GUI thread; allocates nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/draw/YDrawer.h"

namespace opengl {

// Both drawers draw nothing for None and for values outside the modes.
inline bool DrawsWith(YBlendMode mode) {
    const auto value = static_cast<int32_t>(mode);
    return value >= 1 && value < kBlendModeCount;
}

// Vertex colours as GL reads them: red, green, blue, alpha in memory.
inline uint32_t GlColor(YColor color, uint32_t alpha) {
    return RedOf(color) | (GreenOf(color) << 8) | (BlueOf(color) << 16) | (alpha << 24);
}

// Scratch arrays only grow, so steady painting allocates nothing.
template <class T>
void GrowTo(std::vector<T>& array, size_t count) {
    if (array.size() < count) array.resize(count);
}

// A point of a sector fan: its place relative to the destination (0 at the
// left or top edge, 1 at the right or bottom) and a half-pixel offset that
// puts it on the outer edge of the border pixels.
struct ArcPoint {
    double xr, yr, ox, oy;
};

// Angle 0 points straight down from the centre, growing angles turn
// clockwise on the screen; an eighth of a turn per octant.
inline int32_t ArcOctant(double angle) {
    constexpr double kOctantsPerRadian = 1.2732395447351628;  // 4 / pi
    const double k = std::floor(angle * kOctantsPerRadian);
    return static_cast<int32_t>(std::clamp(k, 0.0, 7.0));
}

// Where the direction of angle meets the destination's border.
inline ArcPoint ArcBorderPoint(double angle) {
    double s = std::sin(angle), c = std::cos(angle);
    if (std::fabs(std::fabs(s) - std::fabs(c)) < 1e-8) {
        s = static_cast<double>((s > 0) - (s < 0));
        c = static_cast<double>((c > 0) - (c < 0));
    } else if (std::fabs(s) < std::fabs(c)) {
        s /= std::max(std::fabs(c), 1e-10);
    } else {
        c /= std::max(std::fabs(s), 1e-10);
    }
    switch (ArcOctant(angle)) {
        case 0:
        case 7: return {0.5 - 0.5 * s, 1.0, 0.5, 0.5};
        case 1:
        case 2: return {0.0, 0.5 + 0.5 * c, -0.5, 0.5};
        case 3:
        case 4: return {0.5 - 0.5 * s, 0.0, -0.5, -0.5};
        default: return {1.0, 0.5 + 0.5 * c, 0.5, -0.5};
    }
}

// The border point that closes octant index.
inline ArcPoint ArcCornerPoint(int32_t index) {
    static constexpr ArcPoint kCorners[8] = {{0.0, 1.0, -0.5, 0.5}, {0.0, 0.5, -0.5, 0.0}, {0.0, 0.0, -0.5, -0.5},
                                             {0.5, 0.0, 0.0, -0.5}, {1.0, 0.0, 0.5, -0.5}, {1.0, 0.5, 0.5, 0.0},
                                             {1.0, 1.0, 0.5, 0.5},  {0.5, 1.0, 0.0, 0.5}};
    return kCorners[std::clamp(index, 0, 7)];
}

// The frame-buffer texture side for a content side when textures must be
// powers of two: at least 64, so small resizes do not reallocate.
inline int32_t FrameTextureSide(int32_t n) {
    constexpr int32_t kLeast = 64;
    int32_t side = n < 3 ? n : 1;
    if (n >= 3)
        while (side < n) side *= 2;
    return side <= kLeast ? kLeast : side;
}

// Whether the outline of count (x, y, z) corners is convex and runs round
// once: every turn the same way, a full turn in all. Straight and doubled
// corners do not count as turns.
inline bool IsConvexOutline(const double* xyz, int32_t count) {
    int32_t sign = 0;
    double turning = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double* a = xyz + 3 * i;
        const double* b = xyz + 3 * ((i + 1) % count);
        const double* c = xyz + 3 * ((i + 2) % count);
        const double ux = b[0] - a[0], uy = b[1] - a[1], vx = c[0] - b[0], vy = c[1] - b[1];
        const double cross = ux * vy - uy * vx;
        if (cross != 0.0) {
            const int32_t turn = cross > 0 ? 1 : -1;
            if (sign != 0 && turn != sign) return false;
            sign = turn;
        }
        turning += std::atan2(cross, ux * vx + uy * vy);
    }
    constexpr double kFullTurn = 6.283185307179586;
    return std::fabs(std::fabs(turning) - kFullTurn) < 1e-6;
}

// A triangle's corners pushed half a pixel outwards along their angle
// bisectors, so its edges cover the boundary pixels as a rectangle's
// +-0.5 does.
inline void WidenTriangle(const YDPoint in[3], YDPoint out[3]) {
    auto unit = [](double x, double y) {
        const double length = std::sqrt(x * x + y * y);
        return length == 0.0 ? YDPoint{x, y} : YDPoint{x / length, y / length};
    };
    for (int32_t i = 0; i < 3; ++i) {
        const YDPoint& p = in[i];
        const YDPoint& next = in[(i + 1) % 3];
        const YDPoint& previous = in[(i + 2) % 3];
        const YDPoint a = unit(p.x - previous.x, p.y - previous.y);
        const YDPoint b = unit(p.x - next.x, p.y - next.y);
        out[i] = {p.x + 0.5 * (a.x + b.x), p.y + 0.5 * (a.y + b.y)};
    }
}

}  // namespace opengl
