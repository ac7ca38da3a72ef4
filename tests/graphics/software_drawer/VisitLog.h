#pragma once
// A plotter that records the pixels a shape geometry visits, in order, with
// their coverage: the geometry of every shape is checked through it, and
// the drawer's output is checked against the blend operator applied along
// it.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "graphics/image/YGeometry.h"

struct Visit {
    int32_t x, y;
    uint32_t coverage;
};

class VisitLog {
public:
    void Plot(int32_t x, int32_t y, uint32_t coverage) { visits.push_back({x, y, coverage}); }
    void Span(int32_t y, int32_t x0, int32_t x1) {
        for (int32_t x = x0; x <= x1; ++x) visits.push_back({x, y, 255});
    }

    // How often each pixel was visited.
    std::map<std::pair<int32_t, int32_t>, int> Counts() const {
        std::map<std::pair<int32_t, int32_t>, int> counts;
        for (const Visit& v : visits) ++counts[{v.x, v.y}];
        return counts;
    }
    bool EachPixelOnce() const { return Counts().size() == visits.size(); }
    // The coverage of the (last) visit of a pixel, -1 when not visited.
    int32_t CoverageAt(int32_t x, int32_t y) const {
        int32_t found = -1;
        for (const Visit& v : visits)
            if (v.x == x && v.y == y) found = int32_t(v.coverage);
        return found;
    }
    // The pixels of row y with coverage, left to right.
    std::vector<uint32_t> Row(int32_t y, int32_t x0, int32_t x1) const {
        std::vector<uint32_t> row;
        for (int32_t x = x0; x <= x1; ++x) row.push_back(uint32_t(CoverageAt(x, y) < 0 ? 0 : CoverageAt(x, y)));
        return row;
    }

    std::vector<Visit> visits;
};
