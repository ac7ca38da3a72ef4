// The transfer curve builder: thresholds with ratios, widths and corner
// smoothing, plus an optional floor, laid out as a node list in dB and
// handed to the processor as a linear-level envelope.
#include "dsp/dynamics/YDynamicsProcessor.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDbPerNeper = 8.685889638065037;    // 20 / ln 10
constexpr double kNeperPerDb = 0.11512925464970228;  // ln 10 / 20
constexpr double kBottomDb = -140.0;
constexpr double kUnlimitedWidth = 96.0;
constexpr double kInfiniteRatio = 1.7e308;
constexpr double kSame = 1e-10;
constexpr double kExtendDb = 64.0;
constexpr double kExtendLevel = 1584.893192461113;  // +64 dB
// Nodes closer than this in dB (gates of infinite ratio make such pairs)
// give no slope to interpolate along.
constexpr double kNodeGap = 1e-9;
// Nodes kept without heap storage: the bottom and top, two per band (its
// threshold and a knee start) and a floor's two, for the few bands the
// modules pass; the curve is rebuilt on the audio thread.
constexpr int32_t kInlineNodes = 16;

// x: dB in; the segment after the node rises 1 / out dB per dB; a positive
// in marks a lower band's node.
struct Node {
    double x, in, out, smoothing, width, y;
};

double Db(double level) { return kDbPerNeper * std::log(level); }

class NodeList {
public:
    int32_t Count() const { return nodes_.GetCount(); }
    Node& operator[](int32_t i) { return nodes_[i]; }
    void Append(const Node& n) { nodes_.Append(n); }
    void Insert(int32_t at, const Node& n) { nodes_.InsertAt(at, n); }
    // Removes nodes first .. last - 1.
    void Remove(int32_t first, int32_t last) {
        for (int32_t i = last - 1; i >= first; --i) nodes_.RemoveAt(i);
    }
    void ShiftY(int32_t through, double shift) {
        for (int32_t i = 0; i <= through; ++i) nodes_[i].y += shift;
    }
    // Stable by x within 1e-10.
    void Sort() {
        for (int32_t i = 1; i < Count(); ++i) {
            const Node n = nodes_[i];
            int32_t j = i;
            while (j > 0 && nodes_[j - 1].x - n.x > kSame) {
                nodes_[j] = nodes_[j - 1];
                --j;
            }
            nodes_[j] = n;
        }
    }

private:
    YArray<Node, kInlineNodes, YArrayAligned> nodes_;
};

// A lower band's node cur at index m; returns the next m.
int32_t WalkLowerBand(NodeList& nodes, int32_t m, double step) {
    const Node prev = nodes[m - 1];
    Node& cur = nodes[m];
    double start = std::fabs(cur.width - kUnlimitedWidth) <= kSame ? kBottomDb : cur.x - cur.width;
    if (prev.x < start - kSame || std::fabs(prev.out - 1) >= kSame) {
        start = std::max(start, (prev.x + cur.x) / 2);
        const double ys = cur.y + (start - cur.x) * cur.in;
        if (ys > kBottomDb) {
            cur.out = prev.out;
            const double shift = std::min(ys - prev.y - step / 2, 0.0);
            nodes.Insert(m, Node{start, cur.in, cur.in, cur.smoothing, kUnlimitedWidth, ys});
            if (shift != 0) nodes.ShiftY(m - 1, shift);
            return m + 2;
        }
        const Node gate{
            cur.x + (kBottomDb - cur.y) / cur.in, cur.in, cur.out, cur.smoothing, kUnlimitedWidth, kBottomDb};
        nodes.Remove(1, m);
        nodes.Insert(1, gate);
        return 3;
    }
    const double yp = cur.y - (cur.x - prev.x) * cur.in;
    if (yp >= kBottomDb) {
        nodes[m - 1].out = cur.in;
        nodes.ShiftY(m - 1, yp - prev.y);
        return m + 1;
    }
    const Node gate{cur.x + (kBottomDb - cur.y) / cur.in, cur.in, cur.in, cur.smoothing, cur.width, kBottomDb};
    nodes.Insert(m, gate);
    nodes.Remove(1, m);
    return 3;
}

void Walk(NodeList& nodes) {
    for (int32_t m = 1; m < nodes.Count();) {
        const Node prev = nodes[m - 1];
        Node& cur = nodes[m];
        const double step = (cur.x - prev.x) / prev.out;
        cur.y = prev.y + step;
        if (cur.in > 0) {
            m = WalkLowerBand(nodes, m, step);
            continue;
        }
        if (cur.out > 0 && m < nodes.Count() - 1) {
            const double end = cur.x + cur.width;
            if (end < nodes[m + 1].x - kSame) {
                nodes.Insert(m + 1, Node{end, -1, prev.out, cur.smoothing, kUnlimitedWidth, cur.y});
            }
        }
        ++m;
    }
}

// Nothing below the bottom: the node before the first one at or above it
// moves along its segment to where that reaches the bottom.
void CutAtBottom(NodeList& nodes) {
    int32_t j = 0;
    while (j < nodes.Count() && nodes[j].y + kSame < kBottomDb) ++j;
    if (j <= 0 || j >= nodes.Count()) return;
    Node& a = nodes[j - 1];
    const Node& b = nodes[j];
    if (std::fabs(b.y - a.y) >= kSame) a.x += (b.x - a.x) * (kBottomDb - a.y) / (b.y - a.y);
    for (int32_t i = 0; i < j; ++i) nodes[i].y = kBottomDb;
}

void AddFloor(NodeList& nodes, const YTransferFloor& floor) {
    // A start level of 0 would put the floor at minus infinity dB.
    const double lx = Db(std::max(floor.startLevel, 1e-7));
    const double ly = Db(std::max(floor.floorLevel, 1e-40));
    const int32_t count = nodes.Count();
    int32_t t = count <= 2 ? 1 : count - 1;
    for (int32_t i = 1; i <= count - 2; ++i) {
        if (lx <= nodes[i].x + kSame) {
            t = i;
            break;
        }
    }
    const Node& a = nodes[t - 1];
    const Node& b = nodes[t];
    const double gap = b.x - a.x;
    const double yl = std::fabs(gap) < kNodeGap ? b.y : a.y + (b.y - a.y) * (lx - a.x) / gap;
    nodes.Remove(1, t);
    nodes.Insert(1, Node{lx - floor.range, -1, 1, floor.smoothing, kUnlimitedWidth, ly});
    nodes.Insert(2, Node{lx, -1, 1, floor.smoothing, kUnlimitedWidth, yl});
    nodes[0].y = std::min(nodes[0].y, ly);
}

double Level(double db) { return db <= -139.9999999999 ? 0.0 : std::exp(kNeperPerDb * db); }

}  // namespace

double YDynamicsProcessor::BuildTransferCurve(const YTransferBand* bands, int32_t bandCount,
                                              const YTransferFloor* floor, YEnvelope& curve, double topDb,
                                              bool extend) {
    YEnvelopePoint origin(0, 0, 0);
    origin.Flags &= uint8_t(~(YEnvelopePoint::kFixed | YEnvelopePoint::kUndeletable));
    curve.AddPoint(origin);

    NodeList nodes;
    double smallest = kSegmentEndless;
    nodes.Append(Node{kBottomDb, -1, 1, 0, kUnlimitedWidth, kBottomDb});
    for (int32_t i = 0; i < bandCount; ++i) {
        const YTransferBand& b = bands[i];
        const double ratio = std::fabs(b.ratio - 20) <= kSame ? kInfiniteRatio : b.ratio;
        nodes.Append(b.above ? Node{Db(b.threshold), -1, ratio, b.smoothing, b.width, 0}
                             : Node{Db(b.threshold), ratio, 1, b.smoothing, b.width, 0});
        smallest = std::min(smallest, b.threshold);
    }
    nodes.Append(Node{topDb, -1, 1, 0, kUnlimitedWidth, 0});
    nodes.Sort();
    Walk(nodes);
    CutAtBottom(nodes);
    if (floor != nullptr) AddFloor(nodes, *floor);

    const int32_t count = nodes.Count();
    for (int32_t i = 0; i < count; ++i) {
        YEnvelopePoint p(Level(nodes[i].x), Level(nodes[i].y), 0);
        p.SmoothX1 = p.SmoothX2 = nodes[i].smoothing;
        curve.AddPoint(p);
    }
    if (extend && count >= 2) {
        const Node& last = nodes[count - 1];
        const Node& prev = nodes[count - 2];
        if (std::fabs(last.x - prev.x) >= kSame) {
            const double y = last.y + (kExtendDb - last.x) * (last.y - prev.y) / (last.x - prev.x);
            curve.AddPoint(YEnvelopePoint(kExtendLevel, Level(y), 0));
        }
    }
    curve.SortPoints();
    curve.RemoveDuplicatePoints();
    curve.Point(0).Flags |= YEnvelopePoint::kFixed;
    curve.Point(curve.GetPointCount() - 1).Flags |= YEnvelopePoint::kFixed;
    return smallest;
}
