#pragma once
// Filled polygons: a closed outline turned into its non-horizontal edges,
// then filled row by row by the non-zero winding rule, sampling at pixel
// centres (a centre on the outline is inside). Triangles, polygons of both
// point kinds and the graph fills all end in FillSpans.
//
// Vertices come from layouts and imported graph points, so nothing about
// them is trusted: points that are not finite are dropped, every vertex is
// clamped to kPolygonGuard, crossings are computed in 64-bit (128-bit
// products), rows above the clip are skipped without being walked and the
// fill stops at the clip's bottom. A polygon reaching a million rows above
// the clip costs only its visible rows.
//
// Painting thread; allocates only for outlines of more than
// kInlineEdges edges; never waits.
#include <cstdint>

#include "core/containers/YArray.h"
#include "graphics/draw/YDrawer.h"
#include "graphics/software_drawer/YShapePlot.h"

// One non-horizontal side of an outline. xFixed is the side's x on the row
// being filled in 16.16 fixed point (64 bits wide, so any vertex in the
// guard range fits); direction is +1 when the side runs down (y grows) in
// outline order, -1 when it runs up.
struct YPolygonEdge {
    int64_t xFixed;
    int32_t xTop;
    int32_t yTop;
    int32_t xBottom;
    int32_t yBottom;
    int32_t direction;
};

namespace shape {

// Vertices are clamped to +-kPolygonGuard: far beyond any bitmap, and small
// enough that differences and 16.16 crossings never overflow.
constexpr int64_t kPolygonGuard = int64_t(1) << 30;
// Outlines of up to this many edges are built and sorted without the heap.
constexpr int32_t kInlineEdges = 32;

using YPolygonEdgeList = YArray<YPolygonEdge, kInlineEdges>;

// The edge list of the closed outline through the points, each plus the
// offset (integer points wrap nowhere: sums are 64-bit, then clamped).
void BuildPolygonEdges(const YPoint* points, int32_t count, YPoint offset, YPolygonEdgeList& edges);
// Double points: those that are not finite are dropped; the rest are
// truncated toward zero after the offset is added.
void BuildPolygonEdges(const YDPoint* points, int32_t count, YPoint offset, YPolygonEdgeList& edges);

// Stable, ascending by yTop, then xFixed, xBottom, xTop.
void SortPolygonEdges(YPolygonEdgeList& edges);

// x of the edge on row y, 16.16, truncated toward zero.
inline int64_t EdgeXAt(const YPolygonEdge& e, int64_t y) {
    const int64_t dy = int64_t(e.yBottom) - e.yTop;
    if (dy == 0) return int64_t(e.xTop) * 65536;
    const __int128 product = __int128(int64_t(e.xBottom) - e.xTop) * (y - e.yTop) * 65536;
    return int64_t(e.xTop) * 65536 + int64_t(product / dy);
}

// The edge's share of the winding count on row y: its direction twice on
// rows strictly inside it, once on its top and bottom rows.
inline int32_t RowWeight(const YPolygonEdge& e, int64_t y) {
    return e.direction * (int32_t(e.yTop <= y && y < e.yBottom) + int32_t(e.yTop < y && y <= e.yBottom));
}

// The active edges of one row, in x order.
class YActiveEdges {
public:
    // Drops the edges that ended above row y, takes in those of the sorted
    // list (from next on) that begin on or above it, places every edge at
    // row y and sorts by x, keeping the order of equal crossings.
    void Advance(const YPolygonEdgeList& sorted, int32_t& next, int64_t y);
    int32_t GetCount() const { return edges_.GetCount(); }
    const YPolygonEdge& operator[](int32_t i) const { return edges_[i]; }

private:
    YPolygonEdgeList edges_;
};

// The spans of row y between the active edges, non-zero winding; each
// pixel of the row at most once, at least one pixel per span.
template <class Plot>
void FillRowSpans(const YRect& clip, const YActiveEdges& active, int64_t y, Plot& plot) {
    int64_t free = clip.left;
    for (int32_t k = 0; k < active.GetCount();) {
        const int64_t start = std::max(free, (active[k].xFixed + 65535) >> 16);
        if (start > clip.right) return;
        int32_t sum = RowWeight(active[k], y), c = k;
        while (sum != 0 && c + 1 < active.GetCount()) sum += RowWeight(active[++c], y);
        if (sum != 0) return;  // an outline that does not close on this row
        int64_t end = active[c].xFixed >> 16;
        if (end < clip.left) {
            free = start;
        } else {
            end = std::max(std::min<int64_t>(end, clip.right), start);
            plot.Span(int32_t(y), int32_t(start), int32_t(end));
            free = end + 1;
        }
        k = c + 1;
    }
}

// Fills the outline of the edge list (sorted here) inside the clip.
template <class Plot>
void FillSpans(const YRect& clip, YPolygonEdgeList& edges, Plot& plot) {
    if (edges.GetCount() == 0 || clip.right < clip.left) return;
    SortPolygonEdges(edges);
    int64_t lastRow = edges[0].yBottom;
    for (const YPolygonEdge& e : edges) lastRow = std::max<int64_t>(lastRow, e.yBottom);
    lastRow = std::min<int64_t>(lastRow, clip.bottom);
    YActiveEdges active;
    int32_t next = 0;
    for (int64_t y = std::max<int64_t>(edges[0].yTop, clip.top); y <= lastRow; ++y) {
        active.Advance(edges, next, y);
        if (active.GetCount() == 0) {
            // A gap between two outlines of one list: on to the next one.
            if (next >= edges.GetCount()) return;
            y = edges[next].yTop - 1;
            continue;
        }
        FillRowSpans(clip, active, y, plot);
    }
}

}  // namespace shape
