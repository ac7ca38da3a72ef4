// The settings-tree form of envelopes and their points. Presets, chunks and
// the clipboard are outside input: a load checks the point count and every
// coordinate before it touches the envelope.
#include "core/concurrency/YCriticalSection.h"
#include "core/containers/YNameList.h"
#include "core/errors/YException.h"
#include "dsp/envelope/YEnvelope.h"
#include "dsp/envelope/YEnvelopeSegment.h"
#include "plugin/state/YStateKeys.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Stands for zero wherever values are compared here: smaller numbers are left out of the tree,
// smaller spans are not divided by, and points closer than this in both axes coincide.
constexpr double kUnchanged = 1e-10;
constexpr double kOnBound = 1e-8;  // how near the short form's ends must lie to the ranges
// Bit 0 of the root element's mode bits: the tree holds an envelope preset
// whose points were stored in ranges of their own, to be mapped into ours.
constexpr uint8_t kRangeRemapMark = 0x01;

// These texts are the stored format. A changed one would no longer match existing trees, whose
// value for that key would then be treated as missing.
const YHashedString kAssignable("Assignable"_ys);
const YHashedString kEnvPreset("ENVPRESET"_ys);
const YHashedString kDrawingMode("DrawingMode"_ys);
const YHashedString kSnapToGridX("SnapToGridX"_ys);
const YHashedString kSnapToGridY("SnapToGridY"_ys);
const YHashedString kOverrideUnitsX("OverrideUnitsX"_ys);
const YHashedString kOverrideUnitsY("OverrideUnitsY"_ys);
const YHashedString kMinX("MinX"_ys);
const YHashedString kMinY("MinY"_ys);
const YHashedString kMaxX("MaxX"_ys);
const YHashedString kMaxY("MaxY"_ys);
const YHashedString kX("x"_ys);
const YHashedString kY("y"_ys);
const YHashedString kC("c"_ys);
const YHashedString kCx("cx"_ys);
const YHashedString kType("Type"_ys);
const YHashedString kFlagsB("FlagsB"_ys);
const YHashedString kFlagsLegacy("Flags"_ys);
const YHashedString kFixedLegacy("fixed"_ys);
const YHashedString kSmoothingType("SmoothingType"_ys);
const YHashedString kSmoothX1("SmoothX1"_ys);
const YHashedString kSmoothX2("SmoothX2"_ys);

// The position in this list is the stored SmoothingType, 0 or 1, so the order must stay.
const char* const kSmoothingNames[2] = {"Mode 1", "Mode 2"};

// Built at the first lookup and shared from then on. C++ runs a local static's initialiser once,
// even when two threads arrive together.
const YNameList<kControlPointTypeCount>& TypeNames() {
    static const YNameList<kControlPointTypeCount> names(ControlPointTypeNames);
    return names;
}

const YNameList<2>& SmoothingNames() {
    static const YNameList<2> names(kSmoothingNames);
    return names;
}

// The type a point has when its Type key is missing. It depends on the curvature, so storing and
// loading must both call it with the point's c, or a type left out as the default would come back
// as another one.
int32_t DefaultTypeFor(double c) { return std::fabs(c) >= kUnchanged ? 2 : YEnvelopePoint::kDefaultType; }

// A curvature or smoothing length as loaded: NaN counts as 0.
double Limited(double v, double lo, double hi) { return std::isnan(v) ? 0.0 : std::clamp(v, lo, hi); }

// A coordinate as loaded: refused unless it is a finite number.
double Coordinate(YXmlNode& node, const YHashedString& key) {
    // A missing key means 0, which matches WriteDouble leaving such values out. GetAttribute takes
    // no key and reads what the HasAttribute call before it found, so nothing may come between the
    // two.
    if (!node.HasAttribute(key)) return 0.0;
    const YVariant& raw = node.GetAttribute();
    const double v = raw.GetType() == YVariantType::String ? raw.AsString().ToDouble() : raw.ToDouble();
    if (!std::isfinite(v)) throw YException("An envelope point is not a finite number."_ys);
    return v;
}

// Leaves out a value that a load would restore as 0 anyway: 5e-11 is not written, 0.25 is. NaN
// fails the comparison and is left out too. An attribute already present is not cleared, so the
// element should be new, as StorePoints makes it.
void WriteDouble(YXmlNode& node, const YHashedString& key, double v) {
    if (std::fabs(v) >= kUnchanged) node.SetAttribute(key, YVariant::FromDouble(v));
}

// The points a load reads, owned until they join the envelope.
class StagedPoints {
public:
    ~StagedPoints() {
        // After a completed load the entries are null and this deletes nothing. When a later point
        // throws, it frees those read before it.
        for (YEnvelopePoint* p : points) delete p;
    }
    YArray<YEnvelopePoint*, 8> points;
};

// The short-form code of a two-point line, or -1 when the envelope needs
// the long form.
int32_t ShortFormCode(const YEnvelope& e) {
    // The short form has no place for the ranges, so an owner that stores them needs the long
    // form.
    if ((e.OwnerFlags & YEnvelope::kStoreRanges) != 0 || e.GetPointCount() != 2) return -1;
    // Store returns right after writing a short form and skips these settings, so each must be at
    // the value a load without its key gives.
    if (e.DrawingMode != 0 || e.SnapToGridX != 0 || e.SnapToGridY != 0 || e.OverrideUnitsX != 0 ||
        e.OverrideUnitsY != 0) {
        return -1;
    }
    const YEnvelopePoint& a = e.Point(0);
    const YEnvelopePoint& b = e.Point(1);
    const auto zero = [](double v) { return std::fabs(v) <= kUnchanged; };
    constexpr uint8_t kShape = YEnvelopePoint::kProportional | YEnvelopePoint::kIntegralCurvature;
    // Written as a negated conjunction so that NaN, which fails each comparison, leads to the long
    // form instead of passing as zero or as on the bound.
    if (!(std::fabs(a.x - e.MinX) <= kOnBound && zero(a.cx) && zero(a.c) && zero(a.SmoothX1) && zero(a.SmoothX2) &&
          a.Type == 1 && a.SmoothingType == 0 && a.Has(kShape))) {
        return -1;
    }
    // Unlike for the first point, c, cx and Type are not tested: a second point that differs in
    // them still takes the short form.
    if (!(std::fabs(b.x - e.MaxX) <= kOnBound && zero(b.SmoothX1) && zero(b.SmoothX2) && b.SmoothingType == 0 &&
          b.Has(YEnvelopePoint::kProportional))) {
        return -1;
    }
    // Maps a height to 0 for the bottom, 1 for the middle and 2 for the top of the range. With
    // MinY 0 and MaxY 1, 0.5 gives 1 and 0.3 gives -1. If both bounds are equal, the first test
    // wins and the code is 0.
    const auto code = [&e](double y) {
        if (std::fabs(y - e.MinY) <= kOnBound) return 0;
        if (std::fabs(y - e.MaxY) <= kOnBound) return 2;
        if (std::fabs(y - (e.MinY + e.MaxY) / 2) <= kOnBound) return 1;
        return -1;
    };
    const int32_t start = code(a.y), end = code(b.y);
    if (start < 0 || end < 0) return -1;
    // Two bits per end, the start in the low pair. A line rising from MinY to MaxY has start 0 and
    // end 2, so its code is 8; on loading, 8 & 3 is 0 and 8 >> 2 is 2, which give MinY and MaxY
    // again.
    return start + 4 * end;
}

// Looks at the two low bits only, so the caller need not mask, and each integer from a tree gives
// a height inside the range. The value 3, which ShortFormCode does not produce, falls to the
// middle like 1.
double DecodeShortForm(int32_t code, double minY, double maxY) {
    switch (code & 3) {
        case 0: return minY;
        case 2: return maxY;
        default: return (minY + maxY) / 2;
    }
}

// The mark sits on the root element, so this climbs from the envelope's element until there is no
// parent. A null node counts as unmarked.
bool HasRangeRemapMark(const YXmlNode* node) {
    while (node != nullptr && node->GetParent() != nullptr) node = node->GetParent();
    return node != nullptr && (node->GetModeBits() & kRangeRemapMark) != 0;
}

}  // namespace

void YEnvelopePoint::Store(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        WriteDouble(node, kX, x);
        WriteDouble(node, kY, y);
        WriteDouble(node, kC, c);
        WriteDouble(node, kCx, cx);
        // StoreNamedKey takes its value by reference, so storing hands it a copy and the point
        // stays as it is.
        int32_t type = Type;
        StoreNamedKey(context, kType, type, DefaultTypeFor(c), 1, ControlPointTypeNames, kControlPointTypeCount,
                      [](const YString&) { return -1; });
        // Written even when 0, because a load that finds no FlagsB falls back to the older keys
        // and sets other bits. The byte goes out signed: 0xC1 becomes -63, and the mask with 0xFF
        // on loading brings 0xC1 back.
        YVariant flags;
        flags.SetInt8(static_cast<int8_t>(Flags));
        node.SetAttribute(kFlagsB, flags);
        int32_t smoothing = SmoothingType != 0 ? 1 : 0;
        StoreNamedKey(context, kSmoothingType, smoothing, 0, 0, kSmoothingNames, 2, [](const YString&) { return -1; });
        WriteDouble(node, kSmoothX1, SmoothX1);
        // With LockSides, SmoothX1 serves both sides: the written form says
        // so by leaving SmoothX2 out, and the point itself stays untouched.
        if ((Flags & kLockSides) == 0) WriteDouble(node, kSmoothX2, SmoothX2);
        return;
    }
    // Either call may throw with the point half read, so a caller should load into a point it can
    // discard, as StorePoints does.
    x = Coordinate(node, kX);
    y = Coordinate(node, kY);
    StoreDoubleKey(context, kC, c, 0.0);
    c = Limited(c, -1, 1);
    StoreDoubleKey(context, kCx, cx, 0.0);
    cx = Limited(cx, -1, 1);
    // Must follow the loading and limiting of c, which picks the default for a missing Type. A
    // name that is not in the list becomes type 1.
    StoreNamedKey(context, kType, Type, DefaultTypeFor(c), 1, ControlPointTypeNames, kControlPointTypeCount,
                  [](const YString& text) { return TypeNames().Find(text); });
    // The first key found decides, and the others are ignored. Flags lacks the curvature bit, so
    // it is added here; without either key the point gets locked sides and proportional shape,
    // plus what "fixed" holds.
    if (node.HasAttribute(kFlagsB)) {
        Flags = static_cast<uint8_t>(node.GetAttribute().ToInt() & 0xFF);
    } else if (node.HasAttribute(kFlagsLegacy)) {
        Flags = static_cast<uint8_t>((node.GetAttribute().ToInt() & 0xFF) | kIntegralCurvature);
    } else {
        const int32_t fixed = node.HasAttribute(kFixedLegacy) ? node.GetAttribute().ToInt16() & 0xFF : 0;
        Flags = static_cast<uint8_t>(fixed | kLockSides | kProportional);
    }
    StoreNamedKey(context, kSmoothingType, SmoothingType, 0, 0, kSmoothingNames, 2,
                  [](const YString& text) { return SmoothingNames().Find(text); });
    StoreDoubleKey(context, kSmoothX1, SmoothX1, 0.0);
    SmoothX1 = Limited(SmoothX1, 0, 1);
    // Storing leaves SmoothX2 out for locked sides, so it is rebuilt from SmoothX1, after that one
    // has been limited to 0..1.
    if ((Flags & kLockSides) != 0) {
        SmoothX2 = SmoothX1;
    } else {
        StoreDoubleKey(context, kSmoothX2, SmoothX2, 0.0);
        SmoothX2 = Limited(SmoothX2, 0, 1);
    }
}

// Storing appends one child per point and does not look at clear, so the caller removes older
// children first. Loading counts, checks, reads all points aside and only then changes the
// envelope, so an exception while reading leaves the old points in place.
void YEnvelope::StorePoints(YStoreContext& context, const YString& name, bool clear) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        for (YEnvelopePoint* p : Points) {
            YStoreContext child = context.ForChild(node.AddSubItem(name));
            p->Store(child);
        }
        return;
    }
    int32_t count = 0;
    for (YXmlNode* child = node.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        count += child->GetName() == name ? 1 : 0;
    }
    // The first test also keeps the sum in the second one small, as it is reached only when count
    // is within the limit.
    if (count > kMaxPoints || (!clear && count + GetPointCount() > kMaxPoints)) {
        throw YException("The envelope has too many points."_ys);
    }
    StagedPoints staged;
    staged.points.SetCapacity(count);
    for (YXmlNode* child = node.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (child->GetName() != name) continue;
        // Read into a local first: if Store throws, no heap point is left without an owner.
        YEnvelopePoint point;
        YStoreContext pointContext = context.ForChild(child);
        point.Store(pointContext);
        staged.points.Append(new YEnvelopePoint(point));
    }
    if (clear) FreePoints();
    // Room is made before the hand-over, so that Append need not grow the array while points
    // change owners.
    Points.SetCapacity(Points.GetCount() + count);
    for (YEnvelopePoint*& p : staged.points) {
        Points.Append(p);
        // Gives up the staged pointer. Otherwise the destructor of staged would delete a point
        // that the envelope now holds.
        p = nullptr;
    }
}

void YEnvelope::Store(YStoreContext& context, bool update) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        YScopedLock lock;
        lock.AcquireOptional(Lock, true, false);
        // Storing into an element that already holds an envelope replaces
        // it rather than adding a second set of points.
        node.RemoveAttribute(kEnvPreset);
        node.RemoveSubItems("Point"_ys);
        // Belongs to both forms, so it is written before the short form returns. LoadForm likewise
        // reads it ahead of its branch.
        StoreBoolKey(context, kAssignable, Assignable, true);
        const int32_t code = ShortFormCode(*this);
        if (code >= 0) {
            node.SetAttribute(kEnvPreset, YVariant::FromInt(code));
            return;
        }
        StoreBoolKey(context, kDrawingMode, DrawingMode, false);
        StoreBoolKey(context, kSnapToGridX, SnapToGridX, false);
        StoreBoolKey(context, kSnapToGridY, SnapToGridY, false);
        StoreIntKey(context, kOverrideUnitsX, OverrideUnitsX, 0);
        StoreIntKey(context, kOverrideUnitsY, OverrideUnitsY, 0);
        if ((OwnerFlags & kStoreRanges) != 0) {
            StoreDoubleKey(context, kMinX, MinX, 0.0);
            StoreDoubleKey(context, kMinY, MinY, 0.0);
            StoreDoubleKey(context, kMaxX, MaxX, 1.0);
            StoreDoubleKey(context, kMaxY, MaxY, 1.0);
        }
        StorePoints(context, "Point"_ys, true);
        return;
    }
    YScopedLock lock;
    lock.AcquireOptional(Lock, true, true);
    // May throw. The steps below are then skipped, and the envelope keeps its points, settings and
    // ranges.
    LoadForm(context);
    if (update) {
        ClampAndSortPoints();
        RefreshModulatedPoints();
        AdvanceChangeCounter();
    }
    // Compares neighbours only, so it comes after the sorting that an update does. Owners with
    // kPointParameters keep coinciding points.
    if ((OwnerFlags & kPointParameters) == 0) RemoveCoincidingPoints();
    AdvanceChangeCounter();
}

void YEnvelope::LoadForm(YStoreContext& context) {
    YXmlNode& node = *context.node;
    // Everything is read into a copy of the header first, so a refused load
    // leaves the envelope as it was.
    YEnvelope header;
    header.Assignable = Assignable;
    header.OwnerFlags = OwnerFlags;
    // The header needs these bounds as the target when RemapStoredRanges runs on it. They also
    // pass through the commit unchanged when the tree's own ranges are not read.
    header.MinX = MinX;
    header.MaxX = MaxX;
    header.MinY = MinY;
    header.MaxY = MaxY;
    StoreBoolKey(context, kAssignable, header.Assignable, true);
    YStoreContext headerContext{context.flags, &node};
    if (node.HasAttribute(kEnvPreset)) {
        // The short form carries only the line, so drawing mode, grid and units stay as a new
        // envelope has them, and the commit copies those values over the current ones.
        const int32_t code = node.GetAttribute().ToInt();
        header.SetLine(DecodeShortForm(code, MinY, MaxY), DecodeShortForm(code >> 2, MinY, MaxY));
    } else {
        StoreBoolKey(headerContext, kDrawingMode, header.DrawingMode, false);
        StoreBoolKey(headerContext, kSnapToGridX, header.SnapToGridX, false);
        StoreBoolKey(headerContext, kSnapToGridY, header.SnapToGridY, false);
        StoreIntKey(headerContext, kOverrideUnitsX, header.OverrideUnitsX, 0);
        StoreIntKey(headerContext, kOverrideUnitsY, header.OverrideUnitsY, 0);
        if ((OwnerFlags & kStoreRanges) != 0) {
            StoreDoubleKey(headerContext, kMinX, header.MinX, 0.0);
            StoreDoubleKey(headerContext, kMinY, header.MinY, 0.0);
            StoreDoubleKey(headerContext, kMaxX, header.MaxX, 1.0);
            StoreDoubleKey(headerContext, kMaxY, header.MaxY, 1.0);
        }
        header.StorePoints(headerContext, "Point"_ys, true);
        // An owner that stores ranges has just taken over the tree's bounds, so its points already
        // fit. Otherwise the points are mapped, and this must follow StorePoints, which creates
        // them.
        if ((OwnerFlags & kStoreRanges) == 0 && HasRangeRemapMark(&node)) header.RemapStoredRanges(headerContext);
    }
    // Commit: nothing below can fail.
    FreePoints();
    // The array holds plain pointers, so the old points have to be freed before it is overwritten.
    Points = std::move(header.Points);
    Assignable = header.Assignable;
    DrawingMode = header.DrawingMode;
    SnapToGridX = header.SnapToGridX;
    SnapToGridY = header.SnapToGridY;
    OverrideUnitsX = header.OverrideUnitsX;
    OverrideUnitsY = header.OverrideUnitsY;
    MinX = header.MinX;
    MaxX = header.MaxX;
    MinY = header.MinY;
    MaxY = header.MaxY;
    if (node.HasAttribute(kEnvPreset)) {
        // As freeing the points and drawing the line would: three steps.
        for (int32_t i = 0; i < 3; ++i) AdvanceChangeCounter();
        // Needs the new points and bounds in place. For the long form this is left to the update
        // step in Store.
        RefreshModulatedPoints();
    }
}

void YEnvelope::RemapStoredRanges(YStoreContext& context) {
    double storedMinX = MinX, storedMaxX = MaxX, storedMinY = MinY, storedMaxY = MaxY;
    // A missing bound defaults to our own, so a tree without any of the four keys maps each point
    // onto itself, apart from rounding.
    StoreDoubleKey(context, kMinX, storedMinX, MinX);
    StoreDoubleKey(context, kMaxX, storedMaxX, MaxX);
    StoreDoubleKey(context, kMinY, storedMinY, MinY);
    StoreDoubleKey(context, kMaxY, storedMaxY, MaxY);
    // Equal stored bounds would divide by zero: such an axis keeps its values.
    const double spanX = storedMaxX - storedMinX, spanY = storedMaxY - storedMinY;
    const bool mapX = std::fabs(spanX) >= kUnchanged, mapY = std::fabs(spanY) >= kUnchanged;
    for (YEnvelopePoint* p : Points) {
        // With stored bounds 0 and 4 and our bounds 0 and 1, an x of 3 becomes 3 * 1 / 4 + 0 =
        // 0.75.
        if (mapX) p->x = (p->x - storedMinX) * (MaxX - MinX) / spanX + MinX;
        if (mapY) p->y = (p->y - storedMinY) * (MaxY - MinY) / spanY + MinY;
        // Finite input can still overflow: 1e300 over a span of 1e-9 is infinite. LoadForm calls
        // this on its header, so the throw comes before the envelope changes.
        if (!std::isfinite(p->x) || !std::isfinite(p->y)) {
            throw YException("An envelope point is not a finite number."_ys);
        }
    }
}

void YEnvelope::RemoveCoincidingPoints() {
    constexpr uint8_t kEnd = YEnvelopePoint::kFixed | YEnvelopePoint::kUndeletable;
    bool removed = false;
    for (int32_t i = 0; i + 1 < Points.GetCount(); ++i) {
        const YEnvelopePoint& p = *Points[i];
        // Removing a point pulls the next one into the same slot, so the loop stays at i until a
        // neighbour differs. Each is compared with the survivor p: at equal height, x values 0,
        // 0.8e-10 and 1.6e-10 lose only the second.
        while (i + 1 < Points.GetCount()) {
            const YEnvelopePoint& q = *Points[i + 1];
            // The end flags must agree as well, so a fixed or undeletable end is not merged with
            // an ordinary point at the same place.
            if (!(std::fabs(q.x - p.x) <= kUnchanged && std::fabs(q.y - p.y) <= kUnchanged &&
                  (q.Flags & kEnd) == (p.Flags & kEnd))) {
                break;
            }
            ReleasePoint(Points[i + 1]);
            Points.RemoveAt(i + 1, false);
            removed = true;
        }
    }
    if (removed) ShrinkPoints();
}

void YEnvelope::ShrinkPoints() {
    // Up to 8 points the capacity is exact; above that it is the next power of two, so 9 points
    // get 16 and 20 get 32.
    const int32_t n = Points.GetCount();
    // A reserve keeps its storage: the owner rebuilds within it.
    const int32_t target = n <= 8 ? n : static_cast<int32_t>(std::bit_ceil(uint32_t(n)));
    Points.SetCapacity(std::max(target, ReservedStorage(reserved_)));
}
