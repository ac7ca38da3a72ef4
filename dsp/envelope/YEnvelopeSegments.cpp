/*
 * Turns an envelope's points into a list of curve segments and then evaluates that list for single
 * positions, evenly spaced samples or arbitrary inputs. Building runs in a fixed order: the points
 * are copied, a segment is laid down per pair, the smooth types are filled from their neighbours,
 * and corners are rounded last, since they read finished values and slopes. Before corners are
 * inserted, segment i ends at point i, and the later steps rely on that numbering. A segment
 * stores only its end, so it starts where the previous one stops and the ends must not decrease.
 * Seek and RenderRange move the shared cursor, while ProcessPiecewise leaves the list untouched
 * and keeps its own hint.
 */
#include "dsp/envelope/YEnvelopeSegments.h"

#include "core/concurrency/YCriticalSection.h"
#include "core/errors/YException.h"
#include "dsp/envelope/YEnvelopeSort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Marks a smooth segment whose cubic is not computed yet. It is compared for exact equality, so no
// finished segment may end here.
constexpr double kPlaceholderEnd = -1.7e308;
constexpr double kJumpWidth = 1e-8;   // closer points make a jump, never a division
constexpr double kFlat = 1e-10;       // equal levels, zero curvature
constexpr double kSmoothFlat = 1e-6;  // "Smooth 2" neighbours closer than this give a flat tangent
constexpr int32_t kRunGroup = 16;     // inputs tested at once while a run grows

// Up to eight points fit the inline slots and need no rounding; above that the capacity is the
// next power of two, so 9 points give 16.
int32_t CopyCapacityFor(int32_t n) { return n <= 8 ? n : static_cast<int32_t>(std::bit_ceil(uint32_t(n))); }

// A curvature counts only if the point's type uses it, so a leftover c on a type without kUsesC
// still yields a straight line.
bool CurvatureMatters(const YEnvelopePoint& l) {
    const uint8_t flags = ControlPointTypes[l.Type].flags;
    return ((flags & YControlPointType::kUsesCx) != 0 && std::fabs(l.cx) >= kFlat) ||
           ((flags & YControlPointType::kUsesC) != 0 && std::fabs(l.c) >= kFlat);
}

// The averaged slope at the middle point m of (a, m, b), or 0 where the
// point is not above the lower neighbour or a neighbour is too close.
double NeighbourSlope(double ax, double ay, double mx, double my, double bx, double by) {
    // At the first or last point the missing neighbour is the point itself, so its distance is 0
    // and the tangent is flat. This also keeps both divisions below away from zero.
    if (std::fabs(ax - mx) < kSmoothFlat || std::fabs(mx - bx) < kSmoothFlat) return 0.0;
    if (!(my - kFlat > std::min(ay, by))) return 0.0;
    // For (0, 0), (1, 1), (3, 2) the two slopes are 1 and 0.5, so the tangent is 0.75.
    return ((by - my) / (bx - mx) + (my - ay) / (mx - ax)) / 2;
}

// Four floats and four comparison masks, in the baseline build's registers.
using Lanes = float __attribute__((vector_size(16)));
using Masks = int32_t __attribute__((vector_size(16)));

// The smallest float not below v (+infinity above the float range).
float FloatAtOrAbove(double v) {
    // The cast rounds to nearest and may land below v: 0.7 becomes about 0.69999999, so the next
    // float up is returned.
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, INFINITY) : f;
}

}  // namespace

YEnvelopeSegments::~YEnvelopeSegments() {
    BuiltFrom = nullptr;
    Free();
}

void YEnvelopeSegments::Free() {
    PointCopies.Free();
    SmoothingRecords.Free();
    Segments.Free();
    sortScratch_.Free();
}

// Only what evaluation needs is copied. The point copies and smoothing records are build-time
// working data and are left as they are.
void YEnvelopeSegments::CopyFrom(const YEnvelopeSegments& other) {
    CursorX = other.CursorX;
    CursorIndex = other.CursorIndex;
    RangeMinX = other.RangeMinX;
    RangeMaxX = other.RangeMaxX;
    ZeroFrom = other.ZeroFrom;
    Segments.Assign(other.Segments);
    BuiltCounter = kNeverBuilt;
    BuiltFrom = nullptr;
}

// The new segment is a constant 0 that ends at 0; the caller fills it in and keeps the ends in
// ascending order.
YEnvelopeSegment& YEnvelopeSegments::AddSegment() { return Segments.Append(YEnvelopeSegment::Constant(0, 0)); }

bool YEnvelopeSegments::Build(const YEnvelope& envelope, bool plainPoints, bool force) {
    YScopedLock lock;
    lock.AcquireOptional(envelope.Lock, true, false);
    // The cursor and range are reset even when the compiled list turns out to be current.
    CursorIndex = 0;
    CursorX = envelope.MinX;
    RangeMinX = envelope.MinX;
    RangeMaxX = envelope.MaxX;
    const bool current =
        envelope.ChangeCounter != 0 && envelope.ChangeCounter == BuiltCounter && BuiltFrom == &envelope;
    // A ChangeCounter of 0 never counts as current, so such an envelope is compiled at each call.
    if (current && !force) return false;
    BuiltCounter = envelope.ChangeCounter;
    BuiltFrom = &envelope;
    try {
        Compile(envelope, plainPoints);
    } catch (...) {
        // A half-built list may lack its closing constant; the cursor would
        // walk past it. Leave the neutral constant and build again next time.
        Segments.Clear(false);
        Segments.Append(YEnvelopeSegment::Constant((envelope.MinY + envelope.MaxY) / 2, kSegmentEndless));
        BuiltCounter = kNeverBuilt;
        BuiltFrom = nullptr;
        throw;
    }
    return true;
}

void YEnvelopeSegments::Reserve(int32_t points) {
    // With n points there are n + 1 segments before smoothing and at most n corners, which 2n + 2
    // covers: 5 points need up to 11 of 12.
    points = std::clamp(points, 0, YEnvelope::kMaxPoints);
    // One segment per pair and per smoothed corner, a constant at each end.
    const int32_t segments = YEnvelope::ReservedStorage(2 * points + 2);
    PointCopies.SetCapacity(std::max(PointCopies.GetCapacity(), CopyCapacityFor(points)));
    SmoothingRecords.SetCapacity(std::max(SmoothingRecords.GetCapacity(), YEnvelope::ReservedStorage(2 * points)));
    Segments.SetCapacity(std::max(Segments.GetCapacity(), segments));
}

void YEnvelopeSegments::Compile(const YEnvelope& envelope, bool plainPoints) {
    Segments.Clear(false);
    SmoothingRecords.Clear(false);
    const int32_t n = envelope.GetPointCount();
    if (SmoothingRecords.GetCapacity() < 2 * n) SmoothingRecords.SetCapacity(YEnvelope::ReservedStorage(2 * n));
    // Without a pair there is nothing to interpolate: an empty envelope sits at the middle of its
    // y range, a single point holds its own y everywhere.
    if (n < 2) {
        const double level = n == 0 ? (envelope.MinY + envelope.MaxY) / 2 : envelope.Point(0).y;
        Segments.Append(YEnvelopeSegment::Constant(level, kSegmentEndless));
        return;
    }
    CopyPoints(envelope, plainPoints);
    AppendPairSegments();
    FillSmoothSegments();
    SmoothCorners();
}

void YEnvelopeSegments::CopyPoints(const YEnvelope& envelope, bool plainPoints) {
    const int32_t n = envelope.GetPointCount();
    if (PointCopies.GetCapacity() < n) {
        PointCopies.SetCount(0);
        PointCopies.SetCapacity(CopyCapacityFor(n));
    }
    PointCopies.SetCount(n);
    for (int32_t i = 0; i < n; ++i) PointCopies[i] = envelope.Point(i);
    if (plainPoints || (envelope.OwnerFlags & YEnvelope::kPointParameters) == 0) return;
    // Only the first kModulatedCount points are published as parameters, and only these five
    // fields come from them; type, flags and cx stay as copied above.
    const int32_t m = std::min(n, YEnvelope::kModulatedCount);
    bool unordered = n > m && PointCopies[m].x < PointCopies[m - 1].x;
    for (int32_t i = 0; i < m; ++i) {
        YEnvelopePoint& p = PointCopies[i];
        const YEnvelopePoint& source = envelope.ModulatedPoints[i];
        p.x = source.x;
        p.y = source.y;
        p.c = source.c;
        p.SmoothX1 = source.SmoothX1;
        p.SmoothX2 = source.SmoothX2;
        unordered = unordered || (i > 0 && p.x < PointCopies[i - 1].x);
    }
    if (unordered) {
        // The scratch is sized to the capacity of the copies, not to n, so a later build with a
        // few more points need not grow it.
        if (sortScratch_.GetCount() < n) sortScratch_.SetCount(PointCopies.GetCapacity());
        SortEnvelopePoints(PointCopies.Data(), sortScratch_.Data(), n);
    }
}

void YEnvelopeSegments::AppendPairSegments() {
    const int32_t n = PointCopies.GetCount();
    Segments.Append(YEnvelopeSegment::Constant(PointCopies[0].y, PointCopies[0].x));
    for (int32_t i = 1; i < n; ++i) {
        const YEnvelopePoint& l = PointCopies[i - 1];
        const YEnvelopePoint& r = PointCopies[i];
        const int32_t t = l.Type;
        // The order of these tests matters. Jumps come first because the shapes divide by the
        // width. Periodic and smooth types come before the equal-level test, since they can leave
        // the level between two equal ends.
        if (std::fabs(r.x - l.x) <= kJumpWidth) {
            Segments.Append(YEnvelopeSegment::Constant(l.y, r.x));
        } else if (t >= 8 && t <= 12) {
            Segments.Append(YEnvelopeSegment::Curved(l, r));
        } else if (t < 0 || t > 12) {
            throw YException("Invalid control point type."_ys);
        } else if (t == kSmoothType1 || t == kSmoothType2) {
            const YEnvelopePoint& p0 = PointCopies[std::max(i - 2, 0)];
            const YEnvelopePoint& p3 = PointCopies[std::min(i + 1, n - 1)];
            SmoothingRecords.Append(
                YSmoothingRecord{Segments.GetCount(), t, p0.x, p0.y, l.x, l.y, r.x, r.y, p3.x, p3.y});
            // The placeholder holds the slot so that SegmentIndex and the numbering of later
            // segments stay right.
            Segments.Append(YEnvelopeSegment::Constant(0, kPlaceholderEnd));
        } else if (std::fabs(l.y - r.y) < kFlat) {
            Segments.Append(YEnvelopeSegment::Constant(l.y, r.x));
        } else if (CurvatureMatters(l)) {
            Segments.Append(YEnvelopeSegment::Curved(l, r));
        } else {
            Segments.Append(YEnvelopeSegment::Linear(l, r));
        }
    }
    Segments.Append(YEnvelopeSegment::Constant(PointCopies[n - 1].y, kSegmentEndless));
}

void YEnvelopeSegments::FillSmoothSegments() {
    for (const YSmoothingRecord& r : SmoothingRecords) {
        double s0, s1;
        if (r.Type == kSmoothType2) {
            s0 = NeighbourSlope(r.p0x, r.p0y, r.lx, r.ly, r.rx, r.ry);
            s1 = NeighbourSlope(r.lx, r.ly, r.rx, r.ry, r.p3x, r.p3y);
        } else {
            // Records run left to right, so the left neighbour is already final, while a smooth
            // right neighbour may still be a placeholder and then counts as slope 0. The opening
            // and closing constants guarantee that both neighbours exist.
            s0 = Segments[r.SegmentIndex - 1].SlopeLeft(r.lx);
            const YEnvelopeSegment& next = Segments[r.SegmentIndex + 1];
            s1 = next.End == kPlaceholderEnd ? 0.0 : next.SlopeRight(r.rx);
        }
        Segments[r.SegmentIndex] = YEnvelopeSegment::Cubic(r.lx, r.ly, s0, r.rx, r.ry, s1);
    }
}

void YEnvelopeSegments::SmoothCorners() {
    ZeroFrom = kSegmentEndless;
    bool seen = false;
    const int32_t n = PointCopies.GetCount();
    // Runs from right to left because each corner inserts at k + 1: the segments up to k, which
    // the remaining corners use, keep their indices.
    for (int32_t k = n - 1; k >= 0; --k) {
        const YEnvelopePoint& p = PointCopies[k];
        // Neither end of a jump is rounded, as there is no width on that side to smooth over.
        if (k < n - 1 && std::fabs(PointCopies[k + 1].x - p.x) <= kJumpWidth) continue;
        if (k >= 1 && std::fabs(p.x - PointCopies[k - 1].x) <= kJumpWidth) continue;
        if (!seen && std::fabs(p.y) < kFlat) ZeroFrom = p.x;
        seen = seen || std::fabs(p.y) >= kFlat;
        if (std::fabs(p.SmoothX1) >= 1e-5 || std::fabs(p.SmoothX2) >= 1e-5) SmoothCorner(k, seen);
    }
}

void YEnvelopeSegments::SmoothCorner(int32_t k, bool& seen) {
    const int32_t n = PointCopies.GetCount();
    const YEnvelopePoint& p = PointCopies[k];
    const bool hasLeft = k >= 1, hasRight = k < n - 1;
    const double xl = hasLeft ? PointCopies[k - 1].x : 0, xr = hasRight ? PointCopies[k + 1].x : 0;
    double a0, b0;
    // Finds the widest window around the point. Normally each side reaches halfway to its own
    // neighbour, and a missing side mirrors the other; a proportional point uses half the smaller
    // gap on both sides. For x = 4 between 0 and 6 that gives 2 to 5, or 3 to 5 when proportional.
    // As neighbouring windows meet at most at the midpoint, smoothing amounts from 0 to 1 keep
    // them from overlapping.
    if ((p.Flags & YEnvelopePoint::kProportional) == 0) {
        a0 = hasLeft ? (xl + p.x) / 2 : 0;
        b0 = hasRight ? (p.x + xr) / 2 : 0;
        if (!hasLeft) a0 = 2 * p.x - b0;
        if (!hasRight) b0 = 2 * p.x - a0;
    } else {
        double half = kSegmentEndless;
        if (hasLeft) half = std::min(half, (p.x - xl) / 2);
        if (hasRight) half = std::min(half, (xr - p.x) / 2);
        a0 = p.x - half;
        b0 = p.x + half;
    }
    const double a = p.x + (a0 - p.x) * p.SmoothX1;
    const double b = p.x + (b0 - p.x) * p.RightSmoothing();
    const double ya = Segments[k].Value(a), yb = Segments[k + 1].Value(b);
    // If both window edges and the point share one level, there is no corner to round.
    if (!(std::fabs(ya - yb) >= kFlat || std::fabs(ya - p.y) >= kFlat)) return;
    const double s0 = Segments[k].SlopeLeft(a), s1 = Segments[k + 1].SlopeRight(b);
    const int32_t at = std::min(k + 1, Segments.GetCount());
    if (p.SmoothingType == 0 || p.SmoothingType == 1) {
        double s = kSegmentEndless;
        // s is the distance from a to where the two edge tangents cross, which becomes the
        // Bezier's control point. With a = 0, b = 2, both levels 0 and slopes 1 and -1, s = -2 /
        // -2 = 1, so the control point is (1, 1). Parallel tangents, or a crossing outside the
        // window, fall through to the cubic.
        if (p.SmoothingType == 0 && std::fabs(s0 - s1) >= kFlat) s = ((ya - yb) + (b - a) * s1) / (s1 - s0);
        if (p.SmoothingType == 0 && s >= kFlat && s <= (b - 1e-10) - a) {
            Segments.InsertAt(at, YEnvelopeSegment::Bezier(a, ya, a + s, ya + s0 * s, b, yb));
        } else {
            Segments.InsertAt(at, YEnvelopeSegment::Cubic(a, ya, s0, b, yb, s1));
        }
    }
    if (!seen && std::fabs(yb) < kFlat) ZeroFrom = b;
    seen = seen || std::fabs(yb) >= kFlat;
    // Cutting the left segment at a makes the inserted one take over there; its own end b then
    // hands over to the right segment.
    Segments[k].End = a;
}

// Needs at least one segment. Where two ends coincide, as at a jump, the empty segment is stepped
// over. A NaN fails both comparisons and stays at the cursor.
int32_t YEnvelopeSegments::Seek(double x) {
    const int32_t last = Segments.GetCount() - 1;
    int32_t i = std::min(std::max(CursorIndex, 0), last);
    while (i > 0 && x < Segments[i - 1].End) --i;
    while (i < last && x >= Segments[i].End) ++i;
    CursorIndex = i;
    CursorX = x;
    return i;
}

void YEnvelopeSegments::RenderRange(float* output, double x, double dx, int32_t count) {
    const int32_t last = Segments.GetCount() - 1;
    if (last < 0) return;
    int32_t k = 0;
    while (k < last && Segments[k].End <= x) ++k;
    while (count > 0) {
        int32_t m = count;
        if (k < last) {
            // Counts the positions strictly before the end: from x = 0 with dx = 0.25 and an end
            // at 1, ceil(4) = 4 samples, and x = 1 belongs to the next segment. The comparison
            // with count is made in double, so a distant end never overflows the integer cast.
            const double run = std::ceil((Segments[k].End - x) / dx);
            if (run < count) m = run > 0 ? static_cast<int32_t>(run) : 0;
        }
        Segments[k].GenerateFloat(output, x, dx, m);
        output += m;
        count -= m;
        x += m * dx;
        if (count > 0) ++k;
    }
    CursorIndex = k;
    CursorX = x;
}

void ProcessPiecewise(const YEnvelopeSegments& list, float* output, const float* input, int32_t count) {
    const YEnvelopeSegment* segments = list.Segments.Data();
    const int32_t last = list.Segments.GetCount() - 1;
    int32_t hint = 0;
    for (int32_t i = 0; i < count;) {
        const double v = input[i];
        int32_t k = 0;
        // Walks back to the nearest segment that ends at or before v; the one after it is the
        // candidate. If there is none, the search starts at segment 0. The forward loop then
        // covers inputs beyond the hint.
        for (int32_t j = hint - 1; j >= 0; --j) {
            if (segments[j].End <= v) {
                k = j + 1;
                break;
            }
        }
        while (k < last && v >= segments[k].End) ++k;
        const double low = k == 0 ? -INFINITY : segments[k - 1].End;
        const double high = segments[k].End;
        // The same bounds for float inputs: low <= w exactly when lowF <= w,
        // w < high exactly when w < highF.
        const float lowF = FloatAtOrAbove(low), highF = FloatAtOrAbove(high);
        // The first input already has its segment, so the run is at least 1 and the outer loop
        // advances even for a NaN or +infinity, which fail the range test.
        int32_t run = 1;
        // Whole groups of lanes first (a NaN fails both tests and ends the run).
        const Lanes lowLanes = {lowF, lowF, lowF, lowF}, highLanes = {highF, highF, highF, highF};
        // Reads only whole groups inside the input. With i = 0 and count = 40, inputs 1 to 32 go
        // in two groups and 33 to 39 one by one. A group with a misfit is left to the scalar loop,
        // which finds the exact end.
        while (i + run + kRunGroup <= count) {
            Masks inside = {-1, -1, -1, -1};
            for (int32_t j = 0; j < kRunGroup; j += 4) {
                Lanes w;
                std::memcpy(&w, input + i + run + j, sizeof(w));
                // A lane comparison gives -1 for true and 0 for false, so the mask stays all ones
                // only while each input lies inside the bounds.
                inside &= (lowLanes <= w) & (w < highLanes);
            }
            if ((inside[0] & inside[1] & inside[2] & inside[3]) != -1) break;
            run += kRunGroup;
        }
        while (i + run < count && lowF <= input[i + run] && input[i + run] < highF) ++run;
        // Mapping comes after the run is measured, and later searches read only inputs past it,
        // which is what lets output be the same array as input.
        segments[k].MapFloat(output + i, input + i, run);
        i += run;
        hint = k;
    }
}
