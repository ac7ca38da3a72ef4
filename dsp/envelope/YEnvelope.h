#pragma once
// The framework's curve model: points in a rectangle of x and y ranges, each
// naming the shape of the stretch that follows it. Dynamics processors keep
// their custom laws and transfer curves in envelopes, modulators and
// generators shape their output with them, and editors change them. Compiling
// and evaluating lives in YEnvelopeSegments; storing in YEnvelope::Store.
#include "core/containers/YArray.h"
#include "core/strings/YString.h"

#include <bit>
#include <cstdint>

class YLockable;
struct YStoreContext;

struct YEnvelopePoint {
    static constexpr uint8_t kFixed = 0x01;         // x never pushed; editors keep it (end points)
    static constexpr uint8_t kUndeletable = 0x02;   // RemoveSelectedPoints keeps it
    static constexpr uint8_t kLockSides = 0x04;     // SmoothX1 serves both sides
    static constexpr uint8_t kProportional = 0x08;  // smoothing span from the narrower side
    static constexpr uint8_t kSelected = 0x10;
    static constexpr uint8_t kLocked = 0x40;             // editors cannot move it; never pushed
    static constexpr uint8_t kIntegralCurvature = 0x80;  // periodic types repeat a whole number of times
    static constexpr uint8_t kDefaultFlags = kLockSides | kProportional | kIntegralCurvature;
    static constexpr uint8_t kEndPointFlags = kDefaultFlags | kFixed;
    static constexpr int32_t kDefaultType = 1;

    YEnvelopePoint() = default;
    YEnvelopePoint(double px, double py, double pc) : x(px), y(py), c(pc) {}

    // Curvatures, smoothing and type back to their defaults; Fixed,
    // Undeletable, Selected and bit 5 stay, Locked is cleared.
    void ResetShape();
    // Type, smoothing type and the three shape bits of another point.
    void CopyShape(const YEnvelopePoint& other);
    // What editors show for the curvature of the point's type.
    YString CurvatureText() const;
    // Stores or loads the point's attributes. Loading clamps the curvatures
    // to -1..1 and the smoothing lengths to 0..1; a coordinate that is not a
    // finite number throws (the caller keeps its points). Storing leaves the
    // point as it is, even where LockSides writes SmoothX1 for both sides.
    void Store(YStoreContext& context);

    bool Has(uint8_t mask) const { return (Flags & mask) == mask; }
    // The right-side smoothing length as the segment list reads it.
    double RightSmoothing() const { return (Flags & kLockSides) != 0 ? SmoothX1 : SmoothX2; }

    double x = 0;
    double y = 0;
    uint8_t Flags = kDefaultFlags;
    double cx = 0;        // horizontal curvature, "Free 1" only
    double c = 0;         // curvature, -1..1, meaning by Type
    double SmoothX1 = 0;  // fraction of the half distance to the left neighbour
    double SmoothX2 = 0;  // the same on the right
    int32_t Type = kDefaultType;
    int32_t SmoothingType = 0;
};

class YEnvelope {
public:
    static constexpr int32_t kModulatedCount = 32;
    // Most points an envelope takes from outside (a preset, a chunk, the
    // clipboard). Editors draw a few dozen; this bounds every compile and
    // sort the audio thread may run.
    static constexpr int32_t kMaxPoints = 4096;
    static constexpr uint8_t kPointParameters = 0x01;  // OwnerFlags: points published as parameters
    static constexpr uint8_t kStoreRanges = 0x04;      // OwnerFlags: ranges stored with the envelope
    static constexpr uint8_t kCopiedOwnerFlags = 0x0E;

    YEnvelope();
    ~YEnvelope();
    YEnvelope(const YEnvelope&) = delete;
    YEnvelope& operator=(const YEnvelope&) = delete;

    // set-up thread; allocates (every operation that makes points).
    YEnvelope& CopyFrom(const YEnvelope& other);
    void SetLine(double startY, double endY);
    // Appends a point (owned by the envelope from now on).
    YEnvelopePoint& AddPoint(const YEnvelopePoint& point);
    void SortPoints();
    void ClampAndSortPoints();
    void Update();
    // "Index out of range." for a bad index, and nothing changes.
    void RemovePoint(int32_t index, bool keep, bool shrink);
    void RemoveDuplicatePoints();
    void RemoveSelectedPoints();
    int32_t CountSelectedPoints() const;
    void SelectAll();
    void DeselectAll();
    bool IsConstant(double y) const;
    int32_t FindPointIndex(double x) const;
    void ScaleX(double factor, bool withRanges);
    void ScaleY(double factor, bool withRanges);
    void Offset(double dx, double dy, bool withRanges);
    void FitY(bool keepFirst);
    // Compiles a temporary segment list for one value: editors and set-up.
    double ValueAt(double x) const;
    // Stores or loads the whole envelope in the context's element. A load
    // that fails (too many points, a coordinate that is not a number)
    // throws and leaves the envelope as it was.
    void Store(YStoreContext& context, bool update = true);
    // Storing appends one element per point; loading replaces the points
    // (clear) or appends to them.
    void StorePoints(YStoreContext& context, const YString& name, bool clear);

    // The version step: below -1 goes to 0, otherwise up by one, wrapping
    // from the largest value to the smallest (which the next step takes to 0).
    void AdvanceChangeCounter();
    static int32_t NextChangeCounter(int32_t counter);
    void RefreshModulatedPoints();
    // Drops every point. Points within the reserve go back to it for the
    // next AddPoint. allocates nothing.
    void FreePoints();
    // Keeps storage for up to count points (at most kMaxPoints), so that
    // rebuilding the envelope with no more than that many (FreePoints, then
    // AddPoint, CopyFrom or SetLine) allocates nothing: an owner that
    // rebuilds a curve on the audio thread reserves its largest count at
    // set-up. set-up thread; allocates.
    void ReservePoints(int32_t count);
    int32_t GetReservedPoints() const { return reserved_; }
    // The array capacity that takes count appends without growing: appends
    // grow to powers of two.
    static int32_t ReservedStorage(int32_t count) {
        return count <= 0 ? 0 : static_cast<int32_t>(std::bit_ceil(uint32_t(count)));
    }

    int32_t GetPointCount() const { return Points.GetCount(); }
    YEnvelopePoint& Point(int32_t i) { return *Points[i]; }
    const YEnvelopePoint& Point(int32_t i) const { return *Points[i]; }

    YArray<YEnvelopePoint*, 8> Points;
    int32_t ChangeCounter = 0;
    YLockable* Lock = nullptr;  // the owner's; compiling and storing read-lock it
    YEnvelopePoint ModulatedPoints[kModulatedCount];
    double MinX = 0;
    double MaxX = 1;
    double MinY = 0;
    double MaxY = 1;
    double DefaultY = 0;
    int32_t OverrideUnitsX = 0;
    int32_t OverrideUnitsY = 0;
    uint8_t SnapToGridX = 0;
    uint8_t SnapToGridY = 0;
    uint8_t DrawingMode = 0;
    uint8_t Assignable = 1;
    uint8_t OwnerFlags = 0x0A;

private:
    YEnvelopePoint* TakePoint(const YEnvelopePoint& point);
    void ReleasePoint(YEnvelopePoint* point) noexcept;
    void LoadForm(YStoreContext& context);
    void RemapStoredRanges(YStoreContext& context);
    void RemoveCoincidingPoints();
    void ShrinkPoints();
    void Transform(double sx, double sy, double dx, double dy, bool withRanges);

    // Unused points of the reserve; its capacity is the reserve.
    YArray<YEnvelopePoint*> spare_;
    int32_t reserved_ = 0;
};

// The change counter a new or copied envelope starts from.
int32_t DrawChangeCounter();
