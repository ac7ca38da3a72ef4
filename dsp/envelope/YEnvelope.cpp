/*
 * Owns the curve's points as heap objects held by pointer, and keeps the ranges, the
 * ModulatedPoints copies and the version counter beside them. Calls such as AddPoint, the removals
 * and FitY change the points alone; Update then clamps and sorts them, copies the first ones into
 * ModulatedPoints and steps ChangeCounter. Points come in through TakePoint and leave through
 * ReleasePoint, which recycle objects through spare_, so rebuilding within the reserve needs no
 * heap.
 */
#include "dsp/envelope/YEnvelope.h"

#include "core/errors/YException.h"
#include "core/variant/YRandom.h"
#include "dsp/envelope/YEnvelopeSegments.h"
#include "dsp/envelope/YEnvelopeSort.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Below this many points the sort's scratch lives on the stack.
constexpr int32_t kSortStackPoints = 256;

// Tolerance for equal coordinates, and also the gap ClampAndSortPoints leaves beside a pinned
// point.
constexpr double kSame = 1e-10;

bool IsPinned(const YEnvelopePoint& p) { return (p.Flags & (YEnvelopePoint::kFixed | YEnvelopePoint::kLocked)) != 0; }

uint64_t HashPositions(const YArray<YEnvelopePoint*, 8>& points) {
    uint64_t h = 0;
    for (const YEnvelopePoint* p : points) h = (h - 4886718345ULL) ^ std::bit_cast<uint64_t>(p->x);
    return h;
}

}  // namespace

void YEnvelopePoint::ResetShape() {
    cx = c = SmoothX1 = SmoothX2 = 0;
    Type = kDefaultType;
    SmoothingType = 0;
    Flags = uint8_t((Flags & 0x33) | kDefaultFlags);
}

void YEnvelopePoint::CopyShape(const YEnvelopePoint& other) {
    Type = other.Type;
    SmoothingType = other.SmoothingType;
    constexpr uint8_t kShape = kLockSides | kProportional | kIntegralCurvature;
    Flags = uint8_t((Flags & ~kShape) | (other.Flags & kShape));
}

int32_t DrawChangeCounter() {
    const uint32_t v = DrawRandom();
    // -1 is mapped to 0, so a drawn counter is never -1; NextChangeCounter never yields it either.
    return v == 0xFFFFFFFFu ? 0 : static_cast<int32_t>(v);
}

YEnvelope::YEnvelope() : ChangeCounter(DrawChangeCounter()) {
    for (YEnvelopePoint& p : ModulatedPoints) p = YEnvelopePoint(0, 0, 0);
}

YEnvelope::~YEnvelope() {
    // With no reserve left, ReleasePoint deletes each live point and FreePoints frees the pointer
    // storage, leaving just the spares for the loop below.
    reserved_ = 0;
    FreePoints();
    for (YEnvelopePoint* p : spare_) delete p;
}

void YEnvelope::FreePoints() {
    for (YEnvelopePoint* p : Points) ReleasePoint(p);
    if (reserved_ > 0) {
        Points.Clear(false);  // the reserve keeps the pointer storage too
    } else {
        Points.Free();
    }
}

void YEnvelope::ReservePoints(int32_t count) {
    count = std::clamp(count, 0, kMaxPoints);
    // The reserve never shrinks. For count 100 with 30 live points and no spares, the storage size
    // is 128 and 70 spares are made.
    if (count <= reserved_) return;
    // Appends grow by powers of two; storage of that size never grows below
    // the reserve.
    const int32_t storage = ReservedStorage(count);
    Points.SetCapacity(std::max(Points.GetCapacity(), storage));
    spare_.SetCapacity(storage);
    // Points already live come back to the reserve when freed.
    for (int32_t i = Points.GetCount() + spare_.GetCount(); i < count; ++i) spare_.Append(new YEnvelopePoint());
    reserved_ = count;
}

YEnvelopePoint* YEnvelope::TakePoint(const YEnvelopePoint& point) {
    if (spare_.IsEmpty()) return new YEnvelopePoint(point);
    const int32_t last = spare_.GetCount() - 1;
    YEnvelopePoint* p = spare_[last];
    spare_.RemoveAt(last, false);
    *p = point;
    return p;
}

void YEnvelope::ReleasePoint(YEnvelopePoint* point) noexcept {
    if (spare_.GetCount() < reserved_) {
        spare_.Append(point);  // within its capacity: never allocates
    } else {
        delete point;
    }
}

int32_t YEnvelope::NextChangeCounter(int32_t counter) {
    if (counter < -1) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

void YEnvelope::AdvanceChangeCounter() { ChangeCounter = NextChangeCounter(ChangeCounter); }

void YEnvelope::RefreshModulatedPoints() {
    const int32_t n = std::min(Points.GetCount(), kModulatedCount);
    for (int32_t i = 0; i < n; ++i) ModulatedPoints[i] = *Points[i];
}

YEnvelopePoint& YEnvelope::AddPoint(const YEnvelopePoint& point) {
    YEnvelopePoint* p = TakePoint(point);
    try {
        Points.Append(p);
    } catch (...) {
        // Append may throw while growing, and the point is not in the list yet, so it would leak
        // without this.
        ReleasePoint(p);
        throw;
    }
    return *p;
}

YEnvelope& YEnvelope::CopyFrom(const YEnvelope& other) {
    if (&other == this) return *this;
    FreePoints();
    for (const YEnvelopePoint* p : other.Points) AddPoint(*p);
    MinX = other.MinX;
    MaxX = other.MaxX;
    MinY = other.MinY;
    MaxY = other.MaxY;
    DefaultY = other.DefaultY;
    OverrideUnitsX = other.OverrideUnitsX;
    OverrideUnitsY = other.OverrideUnitsY;
    SnapToGridX = other.SnapToGridX;
    SnapToGridY = other.SnapToGridY;
    DrawingMode = other.DrawingMode;
    // Bit 0, kPointParameters, is in neither mask, so a copy comes out unpublished: own 0x11 and
    // source 0x05 give 0x14.
    OwnerFlags = uint8_t((OwnerFlags & 0xF0) | (other.OwnerFlags & kCopiedOwnerFlags));
    Assignable = 1;
    std::copy(std::begin(other.ModulatedPoints), std::end(other.ModulatedPoints), ModulatedPoints);
    ChangeCounter = DrawChangeCounter();
    return *this;
}

void YEnvelope::SetLine(double startY, double endY) {
    FreePoints();
    AdvanceChangeCounter();
    YEnvelopePoint start(MinX, startY, 0), end(MaxX, endY, 0);
    start.Flags = end.Flags = YEnvelopePoint::kEndPointFlags;
    AddPoint(start);
    AddPoint(end);
    RefreshModulatedPoints();
    AdvanceChangeCounter();
}

void YEnvelope::SortPoints() {
    const int32_t n = Points.GetCount();
    if (n < 2) return;
    if (n <= kSortStackPoints) {
        YEnvelopePoint* scratch[kSortStackPoints];
        SortEnvelopePoints(Points.Data(), scratch, n);
    } else {
        YArray<YEnvelopePoint*> scratch;
        scratch.SetCount(n);
        SortEnvelopePoints(Points.Data(), scratch.Data(), n);
    }
}

// Clamps points into the ranges, lets movable points give way to their neighbours, then sorts if
// the clamped order was broken. Fixed and locked points are clamped too but not pushed. The
// counter stays as it is; Update steps it.
void YEnvelope::ClampAndSortPoints() {
    const bool published = (OwnerFlags & kPointParameters) != 0;
    const uint64_t before = published ? HashPositions(Points) : 0;
    const int32_t n = Points.GetCount();
    double order = MinX;
    for (YEnvelopePoint* p : Points) {
        p->x = std::max(std::min(p->x, MaxX), MinX);
        p->y = std::max(std::min(p->y, MaxY), MinY);
        order = p->x < order ? MaxX + 1 : p->x;  // once out of order, above every later x
    }
    // Rightward pass: a movable point lying before its predecessor is raised to it, so x of 0.6
    // then 0.4 becomes 0.6 and 0.6. After a pinned point it keeps a gap of kSame.
    for (int32_t j = 1; j < n; ++j) {
        YEnvelopePoint& p = *Points[j];
        if (IsPinned(p)) continue;
        const YEnvelopePoint& left = *Points[j - 1];
        p.x = std::max(p.x, left.x + (IsPinned(left) ? kSame : 0.0));
    }
    // Leftward pass, for pinned points the first pass could not move: a free point at 0.6 before a
    // locked one at 0.4 drops to just below 0.4, and one clamped onto a pinned end point stays
    // just before it.
    for (int32_t k = n - 2; k >= 0; --k) {
        YEnvelopePoint& p = *Points[k];
        if (IsPinned(p)) continue;
        const YEnvelopePoint& right = *Points[k + 1];
        p.x = std::min(p.x, right.x - (IsPinned(right) ? kSame : 0.0));
    }
    if (order > MaxX) SortPoints();
    if (published && HashPositions(Points) != before) RefreshModulatedPoints();
}

void YEnvelope::Update() {
    ClampAndSortPoints();
    RefreshModulatedPoints();
    AdvanceChangeCounter();
}

void YEnvelope::RemovePoint(int32_t index, bool keep, bool shrink) {
    if (index < 0 || index >= Points.GetCount()) throw YException("Index out of range."_ys);
    if (!keep) ReleasePoint(Points[index]);
    Points.RemoveAt(index, shrink && reserved_ == 0);  // a reserve keeps its storage
}

void YEnvelope::RemoveDuplicatePoints() {
    // Only neighbours are compared, so equal points must be adjacent. The index stays put after a
    // removal, which folds a run of equal points into its first.
    for (int32_t i = 1; i < Points.GetCount();) {
        const YEnvelopePoint& a = *Points[i - 1];
        const YEnvelopePoint& b = *Points[i];
        if (std::fabs(a.x - b.x) < kSame && std::fabs(a.y - b.y) < kSame) {
            RemovePoint(i, false, true);
        } else {
            ++i;
        }
    }
}

void YEnvelope::RemoveSelectedPoints() {
    for (int32_t i = Points.GetCount() - 1; i >= 0; --i) {
        // 0x13 takes in Selected, Undeletable and Fixed: a point goes only if the first is set and
        // the other two are clear. Locked has no say here.
        if ((Points[i]->Flags & 0x13) == YEnvelopePoint::kSelected) RemovePoint(i, false, true);
    }
}

int32_t YEnvelope::CountSelectedPoints() const {
    int32_t n = 0;
    for (const YEnvelopePoint* p : Points) n += (p->Flags & YEnvelopePoint::kSelected) != 0 ? 1 : 0;
    return n;
}

void YEnvelope::SelectAll() {
    for (YEnvelopePoint* p : Points) p->Flags |= YEnvelopePoint::kSelected;
}

void YEnvelope::DeselectAll() {
    for (YEnvelopePoint* p : Points) p->Flags &= uint8_t(~YEnvelopePoint::kSelected);
}

// True for an empty envelope.
bool YEnvelope::IsConstant(double y) const {
    for (const YEnvelopePoint* p : Points) {
        if (std::fabs(p->y - y) > kSame) return false;
    }
    return true;
}

// Index of the last point at or before x in sorted points, with two special results: -1 before the
// first point, and the point count when no point lies beyond x. Points at 0, 0.5 and 1 give 1 for
// 0.7 and 3 for 1.
int32_t YEnvelope::FindPointIndex(double x) const {
    const int32_t n = Points.GetCount();
    for (int32_t i = 0; i < n; ++i) {
        if (Points[i]->x > x) return i - 1;
    }
    return n;
}

// Scaling is about zero, not MinX: a range of 1 to 3 scaled by 2 becomes 2 to 6. Points are
// neither clamped nor sorted.
void YEnvelope::Transform(double sx, double sy, double dx, double dy, bool withRanges) {
    if (withRanges) {
        MinX = MinX * sx + dx;
        MaxX = MaxX * sx + dx;
        MinY = MinY * sy + dy;
        MaxY = MaxY * sy + dy;
    }
    for (YEnvelopePoint* p : Points) {
        p->x = p->x * sx + dx;
        p->y = p->y * sy + dy;
    }
    RefreshModulatedPoints();
    AdvanceChangeCounter();
}

void YEnvelope::ScaleX(double factor, bool withRanges) { Transform(factor, 1, 0, 0, withRanges); }
void YEnvelope::ScaleY(double factor, bool withRanges) { Transform(1, factor, 0, 0, withRanges); }
void YEnvelope::Offset(double dx, double dy, bool withRanges) { Transform(1, 1, dx, dy, withRanges); }

void YEnvelope::FitY(bool keepFirst) {
    const int32_t n = Points.GetCount();
    if (n < 2) return;
    double lo = Points[0]->y, hi = lo;
    for (const YEnvelopePoint* p : Points) {
        lo = std::min(lo, p->y);
        hi = std::max(hi, p->y);
    }
    // A flat curve would divide by almost nothing; the negated test also stops when lo or hi is
    // NaN.
    if (!(lo < hi - kSame)) return;
    const double s = (MaxY - MinY) / (hi - lo);
    for (int32_t i = keepFirst ? 1 : 0; i < n; ++i) {
        double& y = Points[i]->y;
        y = keepFirst ? (y + (MinY - lo)) * s : (y - lo) * s + MinY;
    }
}

double YEnvelope::ValueAt(double x) const {
    YEnvelopeSegments segments;
    segments.Build(*this, false, false);
    return segments.ValueAt(x);
}
