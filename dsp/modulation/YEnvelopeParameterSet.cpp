/*
 * Connects the parameter items of a curve's points to the curve itself, along two roads. Automated
 * and modulated positions pass from an item to SetInlineValue, which writes only the envelope's
 * copy of its points and never waits: when the lock is busy the position rests in held_ until
 * ApplyHeld writes it. Quiet sets pass through SetPointValue, which waits for the lock, moves the
 * real point and refreshes the copy from it. Both roads end in WriteComponent, where the flags and
 * limits of a point are enforced, and both ask for a render. Items must exist before a value
 * operation has any effect on the curve, as the arrays behind it are made and dropped with them.
 */
#include "dsp/modulation/YEnvelopeParameterSet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/concurrency/YCriticalSection.h"
#include "core/text/ValueText.h"
#include "plugin/parameters/YParameterRegistry.h"

namespace {

// Marks an empty slot in held_. Not a number can serve as the mark because WriteComponent refuses
// it as a position, so no usable value is lost.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr double kApart = 1e-10;  // the least distance a moved x keeps from its neighbours

// Maps x to its place in the range, held to 0..1: 5 in 0..20 gives 0.25. An empty or reversed
// range gives 0 and so never divides by zero.
double Normalise(double x, double least, double most) {
    return most > least ? std::clamp((x - least) / (most - least), 0.0, 1.0) : 0.0;
}

}  // namespace

// ---- items

void YEnvelopePointItem::SetNormalized(double position) {
    set_.SetInlineValue(index_, position);
    // Runs after the write to the copy, since GetNormalized of this item reads that copy and not a
    // value stored in the base.
    YParameterItem::SetNormalized(position);
}

bool YEnvelopePointItem::TakeQuiet(double position) { return set_.SetPointValue(index_, position); }

bool YEnvelopePointItem::WriteModulated(double position) {
    // Held to 0..1 as the write holds it, so that a modulator standing
    // beyond the range changes the point once, not every block; no number
    // writes nothing.
    if (std::isnan(position)) return false;
    position = std::clamp(position, 0.0, 1.0);
    // A modulator standing at 1.3 is clamped to 1.0 and written once; on the next block the copy
    // already reads 1.0 and this returns false.
    if (std::fabs(set_.GetInlineValue(index_) - position) < 1e-12) return false;
    SetNormalized(position);
    return true;
}

double YEnvelopePointItem::GetNormalized() const { return set_.GetInlineValue(index_); }
YString YEnvelopePointItem::GetName(bool) const { return set_.GetItemName(index_); }
YString YEnvelopePointItem::GetValueText() const { return set_.GetValueText(index_); }
YString YEnvelopePointItem::FormatNormalized(double position) const { return set_.FormatValue(index_, position); }
double YEnvelopePointItem::ParseToNormalized(const YString& text) const { return set_.ParseValue(index_, text); }
// Refreshes the whole copy from the real points, not only this item's component, so modulated
// positions in it are replaced.
void YEnvelopePointItem::SyncTarget() { set_.CopyToInline(); }

// ---- the set

YEnvelopeParameterSet::~YEnvelopeParameterSet() {
    // Items in reverse order of making.
    while (!items_.empty()) items_.pop_back();
}

void YEnvelopeParameterSet::Attach(YEnvelope& envelope, int32_t tag, bool hostFlag, bool acm) {
    envelope_ = &envelope;
    tag_ = tag;
    hostFlag_ = hostFlag;
    // Comes last because the making of the items reads the envelope, the tag and the host flag set
    // above.
    UpdateItems(acm);
}

bool YEnvelopeParameterSet::UpdateItems(bool acm) {
    if (envelope_ != nullptr && (envelope_->Assignable != 0 || acm)) {
        // Items that exist are kept with the tag and flags they were made with, so pointers to
        // them stay valid over repeated calls.
        if (!items_.empty()) return true;
        const int32_t count = kComponents * kMaxPoints;
        held_ = std::make_unique<std::atomic<double>[]>(size_t(count));
        lastRead_ = std::make_unique<std::atomic<double>[]>(size_t(count));
        items_.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            held_[size_t(i)].store(kNone, std::memory_order_relaxed);
            // Gives lastRead_ a real value from the start, so a read that finds the lock busy
            // before any other read still has something to return.
            NoteInline(i);
            items_.push_back(std::make_unique<YEnvelopePointItem>(*this, i));
            YEnvelopePointItem& item = *items_.back();
            item.SetDisplayName(GetItemName(i));
            item.SetId(GetItemName(i));
            item.SetOptionValue(tag_);
            // With 5 host points and 4 components, the indices 0 to 19 may be host parameters; the
            // rest have the automation flag cleared.
            const bool host = hostFlag_ && i < kComponents * kHostPoints;
            item.ChangeFlags(0, host ? YParameterItem::kHostAutomation : 0, host ? 0 : YParameterItem::kHostAutomation);
        }
        return true;
    }
    // Noted before the items go, so that the caller learns whether this call dropped any.
    const bool had = !items_.empty();
    while (!items_.empty()) items_.pop_back();
    held_.reset();
    lastRead_.reset();
    return had;
}

void YEnvelopeParameterSet::AddParameters(YParameterRegistry& registry, const YString& group, int32_t floor) {
    if (envelope_ == nullptr || items_.empty()) return;
    // Parameterised: the curve's compile reads the points' copy.
    envelope_->OwnerFlags |= YEnvelope::kPointParameters;
    // The compile reads the copy from here on, so it has to match the real points before the items
    // are listed.
    CopyToInline();
    const int32_t tag = tag_ > floor ? tag_ : floor;
    for (const auto& item : items_) registry.AddParameterWithOptions(item.get(), group, tag, -1, true);
}

// Writes one component from a position in 0..1, into a real point or its copy. kLocked holds every
// component, kFixed holds x and kUndeletable holds y. The caller holds the envelope's lock where
// there is one.
void YEnvelopeParameterSet::WriteComponent(YEnvelopePoint& target, int32_t point, int32_t component, double v) const {
    const YEnvelope& e = *envelope_;
    // Positions from a host or a link's sum may leave 0..1 or be no number;
    // the point stays inside the curve's rectangle and its own ranges.
    if ((target.Flags & YEnvelopePoint::kLocked) != 0 || std::isnan(v)) return;
    v = std::clamp(v, 0.0, 1.0);
    switch (component) {
        case 0: {
            if ((target.Flags & YEnvelopePoint::kFixed) != 0) return;
            double x = e.MinX + (e.MaxX - e.MinX) * v;
            // Keeps the points in order along x. Between real neighbours at 0.25 and 0.5 in a
            // range of 0..1, a position of 0.9 ends just below 0.5 instead of crossing the next
            // point. The limits come from the real points even when the target is a copy.
            if (point > 0) x = std::max(x, e.Point(point - 1).x + kApart);
            if (point + 1 < e.GetPointCount()) x = std::min(x, e.Point(point + 1).x - kApart);
            target.x = x;
            break;
        }
        case 1:
            if ((target.Flags & YEnvelopePoint::kUndeletable) != 0) return;
            target.y = e.MinY + (e.MaxY - e.MinY) * v;
            break;
        // Curvature runs from -1 to 1, so 0.75 is stored as 0.5, and ReadComponent turns 0.5 back
        // into 0.75.
        case 2: target.c = 2.0 * v - 1.0; break;
        default:
            // One position drives both smoothing values, which is why ReadComponent needs to look
            // at SmoothX1 only.
            target.SmoothX1 = v;
            target.SmoothX2 = v;
            break;
    }
}

double YEnvelopeParameterSet::ReadComponent(const YEnvelopePoint& source, int32_t component) const {
    const YEnvelope& e = *envelope_;
    switch (component) {
        case 0: return Normalise(source.x, e.MinX, e.MaxX);
        case 1: return Normalise(source.y, e.MinY, e.MaxY);
        case 2: return source.c * 0.5 + 0.5;
        default: return source.SmoothX1;
    }
}

void YEnvelopeParameterSet::RequestRender() {
    // Sets this set's bit alone and leaves other bits of the shared byte standing.
    if (pending_ != nullptr) pending_->fetch_or(bit_, std::memory_order_release);
}

// Needs the envelope's lock held by the caller. Index 13 is component 1 of point 3; an index whose
// point the curve does not have at the moment is dropped without a trace.
void YEnvelopeParameterSet::WriteInline(int32_t index, double v) {
    const int32_t point = index / kComponents;
    if (point < envelope_->GetPointCount() && point < kMaxPoints) {
        WriteComponent(envelope_->ModulatedPoints[point], point, index % kComponents, v);
        NoteInline(index);
        envelope_->AdvanceChangeCounter();
    }
}

void YEnvelopeParameterSet::SetInlineValue(int32_t index, double v) {
    if (!items_.empty() && index >= 0 && index < GetItemCount()) {
        YLockable* lock = envelope_->Lock;
        if (lock == nullptr || lock->Lock(false, true, false)) {
            // A position left for the tick is older than this one.
            held_[size_t(index)].store(kNone, std::memory_order_relaxed);
            WriteInline(index, v);
            if (lock != nullptr) lock->Unlock(true);
        } else {
            // A compile or an editor holds the curve: the tick writes it.
            held_[size_t(index)].store(v, std::memory_order_relaxed);
            // Raised after the position is stored, with release order, so that the tick which sees
            // the flag also sees the position.
            anyHeld_.store(true, std::memory_order_release);
        }
    }
    RequestRender();
}

bool YEnvelopeParameterSet::ApplyHeld() {
    // The flag is cleared before the slots are emptied. A position left during the walk raises it
    // again and is found by this pass or the next tick, never forgotten.
    if (items_.empty() || !anyHeld_.exchange(false, std::memory_order_acquire)) return false;
    YScopedLock lock;
    lock.AcquireOptional(envelope_->Lock);
    for (int32_t i = 0; i < GetItemCount(); ++i) {
        // Takes the position and empties the slot in one step. Several positions left for one item
        // since the last tick have overwritten each other, so just the latest is written.
        const double v = held_[size_t(i)].exchange(kNone, std::memory_order_relaxed);
        if (!std::isnan(v)) WriteInline(i, v);
    }
    return true;
}

bool YEnvelopeParameterSet::SetPointValue(int32_t index, double v) {
    if (items_.empty() || index < 0 || index >= GetItemCount()) return false;
    {
        YScopedLock lock;
        lock.AcquireOptional(envelope_->Lock);
        const int32_t point = index / kComponents;
        if (point < envelope_->GetPointCount()) {
            // The editor's move is newer than an automated one left for the tick.
            held_[size_t(index)].store(kNone, std::memory_order_relaxed);
            WriteComponent(envelope_->Point(point), point, index % kComponents, v);
            // Done while the lock is still held, so a compile that takes the lock cannot see the
            // moved point beside an old copy.
            CopyToInline();
            envelope_->AdvanceChangeCounter();
        }
    }
    RequestRender();
    // True also when the curve has no such point: the answer tells that the set has items, not
    // that something moved.
    return true;
}

double YEnvelopeParameterSet::GetInlineValue(int32_t index) const {
    if (items_.empty() || index < 0 || index >= GetItemCount()) return 0.0;
    // The copy is read under the curve's lock as it is written; while a
    // write or a compile holds the lock the last value read stands in.
    YLockable* lock = envelope_->Lock;
    if (lock == nullptr || lock->Lock(false, false, false)) {
        NoteInline(index);
        if (lock != nullptr) lock->Unlock(false);
    }
    return lastRead_[size_t(index)].load(std::memory_order_relaxed);
}

// Const although it stores, because the array lies behind a pointer; this lets GetInlineValue
// refresh the remembered value.
void YEnvelopeParameterSet::NoteInline(int32_t index) const {
    lastRead_[size_t(index)].store(ReadComponent(envelope_->ModulatedPoints[index / kComponents], index % kComponents),
                                   std::memory_order_relaxed);
}

double YEnvelopeParameterSet::GetPointValue(int32_t index) const {
    if (items_.empty() || index < 0 || index >= GetItemCount()) return 0.0;
    YScopedLock lock;
    lock.AcquireOptional(envelope_->Lock, true, false);  // shared
    const int32_t point = index / kComponents;
    // An item whose point does not exist reads as 0.
    return point < envelope_->GetPointCount() ? ReadComponent(envelope_->Point(point), index % kComponents) : 0.0;
}

// Takes no lock itself, as SetPointValue calls it with the lock held. Without items the loop does
// not run and the missing lastRead_ is not touched.
void YEnvelopeParameterSet::CopyToInline() {
    if (envelope_ == nullptr) return;
    envelope_->RefreshModulatedPoints();
    for (int32_t i = 0; i < GetItemCount(); ++i) NoteInline(i);
}

YString YEnvelopeParameterSet::GetItemName(int32_t index) const {
    static const char* const kNames[kComponents] = {" X", " Y", " curvature", " smoothness"};
    if (index < 0) return YString();
    // Points are counted from 1 in names: index 5 becomes "Point 2 Y".
    std::string name = "Point " + std::to_string(index / kComponents + 1) + kNames[index % kComponents];
    return YString::FromCString(name.c_str());
}

YString YEnvelopeParameterSet::GetValueText(int32_t index) const {
    if (items_.empty() || index < 0 || index >= GetItemCount()) return YString();
    YScopedLock lock;
    lock.AcquireOptional(envelope_->Lock, true, false);  // shared
    const int32_t point = index / kComponents;
    if (point >= envelope_->GetPointCount()) return YString();
    const YEnvelopePoint& p = envelope_->Point(point);
    const int32_t component = index % kComponents;
    // The text follows the real point and not the modulated copy. Curvature is passed on signed,
    // from -1 to 1, where the other components are normalised.
    return FormatPercent(component == 2 ? p.c : ReadComponent(p, component));
}

YString YEnvelopeParameterSet::FormatValue(int32_t index, double v) const {
    return FormatPercent(index >= 0 && index % kComponents == 2 ? 2.0 * v - 1.0 : v);
}

double YEnvelopeParameterSet::ParseValue(int32_t index, const YString& text) const {
    const double t = text.ToDouble();
    // The inverse of FormatValue in percent: a typed 50 gives 0.75 for curvature and 0.5 for the
    // others. Nothing is clamped here; WriteComponent does that when the position is written.
    return index >= 0 && index % kComponents == 2 ? t * 0.005 + 0.5 : t * 0.01;
}
