#include "graphics/software_drawer/YPolygonFill.h"

#include <algorithm>
#include <cmath>

namespace shape {
namespace {

struct Vertex {
    int32_t x, y;
};

int32_t Guarded(int64_t v) { return int32_t(std::clamp(v, -kPolygonGuard, kPolygonGuard)); }
int32_t Guarded(double v) { return int32_t(std::trunc(std::clamp(v, double(-kPolygonGuard), double(kPolygonGuard)))); }

void AddEdge(Vertex from, Vertex to, YPolygonEdgeList& edges) {
    if (from.y == to.y) return;
    const bool down = from.y < to.y;
    const Vertex top = down ? from : to, bottom = down ? to : from;
    edges.Append({int64_t(top.x) * 65536, top.x, top.y, bottom.x, bottom.y, down ? 1 : -1});
}

// The closed outline: edge 0 from the last vertex to the first, edge i from
// vertex i - 1 to vertex i.
template <class Next>
void AddOutline(int32_t count, Next vertexAt, YPolygonEdgeList& edges) {
    if (count < 2) return;
    Vertex previous = vertexAt(count - 1);
    for (int32_t i = 0; i < count; ++i) {
        const Vertex current = vertexAt(i);
        AddEdge(previous, current, edges);
        previous = current;
    }
}

bool Before(const YPolygonEdge& a, const YPolygonEdge& b) {
    if (a.yTop != b.yTop) return a.yTop < b.yTop;
    if (a.xFixed != b.xFixed) return a.xFixed < b.xFixed;
    if (a.xBottom != b.xBottom) return a.xBottom < b.xBottom;
    return a.xTop < b.xTop;
}

}  // namespace

void BuildPolygonEdges(const YPoint* points, int32_t count, YPoint offset, YPolygonEdgeList& edges) {
    AddOutline(
        count,
        [&](int32_t i) {
            return Vertex{Guarded(int64_t(points[i].x) + offset.x), Guarded(int64_t(points[i].y) + offset.y)};
        },
        edges);
}

void BuildPolygonEdges(const YDPoint* points, int32_t count, YPoint offset, YPolygonEdgeList& edges) {
    // The finite points, snapped to the grid, in a list of their own.
    YArray<Vertex, kInlineEdges> vertices;
    for (int32_t i = 0; i < count; ++i) {
        const double x = points[i].x + double(offset.x), y = points[i].y + double(offset.y);
        if (std::isfinite(x) && std::isfinite(y)) vertices.Append({Guarded(x), Guarded(y)});
    }
    AddOutline(
        vertices.GetCount(), [&](int32_t i) { return vertices[i]; }, edges);
}

// A bottom-up merge sort: stable, and its scratch list stays inline for
// small outlines instead of taking a large block of stack.
void SortPolygonEdges(YPolygonEdgeList& edges) {
    const int32_t n = edges.GetCount();
    if (n < 2) return;
    YPolygonEdgeList scratch;
    scratch.SetCount(n);
    YPolygonEdge* from = edges.Data();
    YPolygonEdge* to = scratch.Data();
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t left = 0; left < n; left += 2 * width) {
            const int32_t middle = std::min(left + width, n), right = std::min(left + 2 * width, n);
            std::merge(from + left, from + middle, from + middle, from + right, to + left, Before);
        }
        std::swap(from, to);
    }
    if (from != edges.Data()) std::copy(from, from + n, edges.Data());
}

void YActiveEdges::Advance(const YPolygonEdgeList& sorted, int32_t& next, int64_t y) {
    int32_t kept = 0;
    for (int32_t i = 0; i < edges_.GetCount(); ++i) {
        if (edges_[i].yBottom >= y) edges_[kept++] = edges_[i];
    }
    edges_.SetCount(kept);
    for (; next < sorted.GetCount() && sorted[next].yTop <= y; ++next) {
        if (sorted[next].yBottom >= y) edges_.Append(sorted[next]);
    }
    for (YPolygonEdge& e : edges_) e.xFixed = EdgeXAt(e, y);
    // Insertion sort: the order changes little from one row to the next.
    for (int32_t i = 1; i < edges_.GetCount(); ++i) {
        const YPolygonEdge e = edges_[i];
        int32_t j = i;
        for (; j > 0 && edges_[j - 1].xFixed > e.xFixed; --j) edges_[j] = edges_[j - 1];
        edges_[j] = e;
    }
}

}  // namespace shape
