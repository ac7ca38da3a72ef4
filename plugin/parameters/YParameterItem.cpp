/*
 * Converts parameters between normalised positions, plain numbers, display text and stored
 * attributes, and tells handlers about changes. A quiet write takes the value through TakeQuiet
 * and posts a change, while SetNormalized writes the target that processing reads and reports it
 * as applied. Store works in both directions, chosen by the context, and an attribute missing on
 * load means the default. Define gives an item its names and appends it to its owner, whose list
 * order decides which items form a section. Events are created on demand, so code that fires them
 * first checks that they exist.
 */
#include "plugin/parameters/YParameterItem.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "core/strings/YHashedString.h"
#include "core/text/ValueText.h"
#include "core/variant/YRandom.h"
#include "core/variant/YVariant.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/ValueMath.h"
#include "simd/kernels/KernelTable.h"

using lh::parameters::Clamp01;

namespace {

using lh::parameters::kRampTolerance;
// 20 / ln(10): the natural logarithm of a linear gain to decibels.
constexpr double kLnToDb = 8.685889638065037;
constexpr double kLn10 = 2.302585092994046;
// Frequency modulation works on 20 Hz x 1000^c: ln(1000), ln(20), the
// largest upward offset per unit of modulation, and the band's ends.
constexpr double kLnThousand = 6.907755278982137;
constexpr double kLnTwenty = 2.995732273553991;
constexpr double kFrequencyDepth = 10000.0;
constexpr double kLowestFrequency = 20.0;
constexpr double kHighestFrequency = 20000.0;
// These two undo f = exp(c * ln 1000 + ln 20) as c = ln(f) * kInvLnThousand -
// kLnTwentyOverLnThousand. They must agree with kLnThousand and kLnTwenty, or a frequency would
// not come back to the position it came from.
constexpr double kInvLnThousand = 0.14476482730108395;
constexpr double kLnTwentyOverLnThousand = 0.4336766652213271;
// Stored log10 frequencies this close to an end are snapped onto it.
constexpr double kStoredSnap = 0.0001;

YString TinyText(const YTinyString& tiny) {
    YString text;
    text.AssignTiny(tiny);
    return text;
}

YTinyString ToTiny(const YString& text) {
    YTinyString tiny;
    tiny.Assign(text);
    return tiny;
}

bool IsTilde(const YString& text) { return text.Length() == 1 && text.CharAt(0) == u'~'; }

bool EqualsNoCase(const YString& text, const char* word) {
    return text.CompareNoCase(0, YString::Literal(word), 0, std::numeric_limits<int32_t>::max()) == 0;
}

}  // namespace

// exp(x * ln 10) is 10 to the power x, so x = 3 is formatted as 1000.
YString FormatLogFrequency(double x) { return FormatFrequency(std::exp(x * kLn10)); }

// ---------------------------------------------------------------------------
// YStorable

YStorable::~YStorable() = default;

int32_t YStorable::FindChildItem(const YParameterItem* item) const {
    for (int32_t i = 0; i < childItems_.GetCount(); ++i) {
        if (childItems_[i] == item) {
            return i;
        }
    }
    return -1;
}

// Has to run before any item is loaded: the items choose their key form by the kHashKeys flag set
// here. When storing, the marker is written because the items always write hash keys.
void YStorable::StoreMarker(YStoreContext& context) {
    if (context.IsStoring()) {
        YVariant marker;
        marker.SetInt8(1);
        context.node->SetAttribute("#"_yh, marker);
        return;
    }
    // GetAttribute takes no name and reads what the HasAttribute call before it found, so the two
    // must stay together and in this order. The same pairing is used by the loads below.
    const bool marked = context.node->HasAttribute("#"_yh) && (context.node->GetAttribute().ToInt() & 1) != 0;
    context.flags =
        uint8_t(marked ? context.flags | YStoreContext::kHashKeys : context.flags & ~YStoreContext::kHashKeys);
}

void YStorable::Store(YStoreContext& context) {
    StoreMarker(context);
    for (int32_t i = 0; i < childItems_.GetCount(); ++i) {
        if (childItems_[i]->IsStorable()) {
            childItems_[i]->Store(context, false);
        }
    }
}

namespace {

// Whether an item starts a new section of its owner's list.
bool IsSectionBoundary(YParameterItem* item) {
    if ((item->GetItemFlags() & YParameterItem::kSection) == 0) {
        return false;
    }
    if (item->GetKind() == YItemKind::Tab) {
        return true;
    }
    // The cast relies on kind Group being used by YGroupParameterItem and classes derived from it.
    // A group that is not a section header stays inside the section before it.
    return item->GetKind() == YItemKind::Group && static_cast<YGroupParameterItem*>(item)->IsSectionHeader();
}

// Items of a section are written at their defaults and under generic keys
// when the section's first item asks for it.
bool SectionStoreArgument(const YParameterItem* item, bool forceByBit) {
    return forceByBit && (item->GetFlags(2) & YParameterItem::kStoredInGroups) != 0;
}

}  // namespace

// Stores or loads one item and those after it in the owner's list, up to the next section
// boundary. The start item itself is not tested as a boundary, so a section header can be passed
// in. Returns false for an item this owner does not list.
bool YStorable::StoreChildItem(YParameterItem* item, YStoreContext& context) {
    StoreMarker(context);
    const int32_t first = FindChildItem(item);
    if (first < 0) {
        return false;
    }
    // The first item decides for the section, but each follower also needs the flag itself. If the
    // first item and the second have it and the third does not, the third is stored in the
    // ordinary way.
    const bool forceByBit = (item->GetFlags(2) & YParameterItem::kStoredInGroups) != 0;
    item->Store(context, SectionStoreArgument(item, forceByBit));
    for (int32_t j = first + 1; j < childItems_.GetCount(); ++j) {
        YParameterItem* next = childItems_[j];
        if (IsSectionBoundary(next)) {
            break;
        }
        next->Store(context, SectionStoreArgument(next, forceByBit));
    }
    return true;
}

// ---------------------------------------------------------------------------
// YParameterItem

YParameterItem::YParameterItem() = default;

YParameterItem::~YParameterItem() {
    // Passing null deletes the modulator without calling the owner, which may be in the middle of
    // its own destruction.
    TakeModulator(nullptr);
    if (attachments_ != nullptr) {
        for (int32_t i = 0; i < kAttachmentCount; ++i) {
            // Frees the attachments this item owns; deleting the array alone would only drop the
            // pointers.
            SetAttachment(i, -1, nullptr, false);
        }
        delete[] attachments_;
    }
    // Each dying event unregisters itself from its handlers' targets.
    delete events_.exchange(nullptr, std::memory_order_acq_rel);
}

YParameterItem::Events& YParameterItem::MakeEvents() {
    Events* events = events_.load(std::memory_order_acquire);
    if (events != nullptr) {
        return *events;
    }
    // Two threads asking at once: one set is kept, the other freed.
    Events* made = new Events;
    if (events_.compare_exchange_strong(events, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return *made;
    }
    delete made;
    // The failed exchange has put the other thread's pointer into events, so both callers end up
    // with the same set.
    return *events;
}

void YParameterItem::FireEditEvent() {
    if (Events* events = FindEvents()) {
        YEventPayload payload{nullptr, this};
        events->edit.ExecuteImmediately(&payload);
    }
}

// Kind 2 marks an object the slot owns, which is deleted when the slot is refilled or freed. The
// new attachment must therefore not be the one the slot already owns. slot is used as an index
// unchecked and must be below kAttachmentCount.
void YParameterItem::SetAttachment(int32_t slot, int32_t index, YItemAttachment* attachment, bool owned) {
    if (attachments_ == nullptr) {
        if (attachment == nullptr && index == -1) {
            return;  // freeing a slot of an item that never took one
        }
        attachments_ = new Attachment[kAttachmentCount];
    }
    Attachment& a = attachments_[slot];
    if (a.kind == 2) {
        delete a.object;
    }
    a.index = index;
    a.object = attachment;
    a.kind = owned && attachment != nullptr ? 2 : 0;
}

// Takes ownership of modulator and deletes the one held before, so the same pointer must not be
// passed twice.
void YParameterItem::TakeModulator(YParameterModulator* modulator) {
    delete modulator_;
    modulator_ = modulator;
    if (modulator != nullptr) {
        flags_[2] |= kHasModulator;
        // Processing that plans on the item standing still hears of it.
        if (owner_ != nullptr) {
            owner_->MarkParametersChanged();
        }
    }
}

YString YParameterItem::GetInfo() const { return TinyText(info_); }

YString YParameterItem::GetName(bool alternative) const {
    if (alternative && (flags_[2] & kUsesAlternativeName) != 0) {
        return TinyText(alternativeName_);
    }
    return TinyText(displayName_);
}

void YParameterItem::FireValueApplied(Events& events) {
    YEventPayload payload{nullptr, this};
    events.valueApplied.ExecuteImmediately(&payload);
}

// The base has no number to write and only reports. Overrides write their target first and then
// call this, so that handlers find the new state.
void YParameterItem::SetNormalized(double position) { NotifyApplied(); }

bool SetsPlainLinearly(const YParameterItem& item) {
    // The exact class: one derived from these may override the setter. The
    // records are compared by address, which a node creation can afford:
    // a class whose record sits in another module compares unequal, and
    // its items take the virtual call, as before.
    const std::type_info* type = &typeid(item);
    return type == &typeid(YDoubleParameterItem) || type == &typeid(YGainParameterItem) ||
           type == &typeid(YPercentParameterItem) || type == &typeid(YTimeParameterItem) ||
           type == &typeid(YBandQParameterItem) || type == &typeid(YLogFrequencyParameterItem);
}

// Nothing is posted when TakeQuiet reports that the value stayed the same. The target is not
// written here; that is left to SetNormalized or WriteModulated.
bool YParameterItem::SetNormalizedQuiet(double position) {
    if (!TakeQuiet(position)) {
        return false;
    }
    NoteChange();
    PostChange();
    return true;
}

bool YParameterItem::WriteModulated(double position) {
    if (!TakeQuiet(position)) {
        return false;
    }
    SetNormalized(position);
    return true;
}

// Posts only when someone listens and no change is waiting yet, so repeated calls between two
// deliveries add a single entry.
void YParameterItem::PostOwedChange() {
    const Events* events = FindEvents();
    if (events != nullptr && events->change.HandlerCount() > 0 && events->change.PendingCount() == 0) {
        PostChange();
    }
}

namespace {

// The owed count of the innermost NoWaitPosts scope on this thread.
thread_local std::atomic<int32_t>* t_noWaitOwed = nullptr;

}  // namespace

YParameterItem::NoWaitPosts::NoWaitPosts(std::atomic<int32_t>& owed) : previous_(t_noWaitOwed) { t_noWaitOwed = &owed; }

// Restores the enclosing scope's count. Scopes must end on the thread that opened them and in
// reverse order, as local variables do.
YParameterItem::NoWaitPosts::~NoWaitPosts() { t_noWaitOwed = previous_; }

void YParameterItem::PostChange() {
    // Without events there is no handler, and a post would be dropped.
    if (Events* events = FindEvents()) {
        YEventPayload payload{nullptr, this};
        // Inside a NoWaitPosts scope the post is only noted. Three changes of one item make the
        // exchange return 0, 1 and 1, so the scope's count rises by one, and a single later
        // delivery covers all three.
        if (std::atomic<int32_t>* owed = t_noWaitOwed) {
            // Posting takes the global lock and may grow the pending list.
            if (events->change.HandlerCount() > 0 && events->changePostOwed.exchange(1) == 0) {
                owed->fetch_add(1);
            }
            return;
        }
        events->change.PostPending(&GetGuiEventQueue(), payload);
    }
}

// Call this outside any NoWaitPosts scope, or PostChange would just note the post as owed again.
// The mark is cleared before posting, so a change that arrives in between is owed anew and not
// lost.
void YParameterItem::DeliverOwedChangePost() {
    if (Events* events = FindEvents(); events != nullptr && events->changePostOwed.exchange(0) != 0) {
        PostChange();
    }
}

namespace {

// The item whose AnnounceEdit runs on this thread, and its position.
struct CarriedPosition {
    const YParameterItem* item;
    double position;
};
// One per thread, so an announcement does not affect what GetAnnouncedNormalized returns on other
// threads.
thread_local CarriedPosition tCarried{nullptr, 0.0};

}  // namespace

void YParameterItem::AnnounceEdit(double position, bool deferred) {
    YEventPayload payload{nullptr, this};
    if (Events* events = FindEvents()) {
        // Put back on every way out: announcements may nest.
        struct Carry {
            CarriedPosition previous = tCarried;
            ~Carry() { tCarried = previous; }
        } carry;
        tCarried = CarriedPosition{this, position};
        // Handlers run inside this call and can read the announced position through
        // GetAnnouncedNormalized, even when the item's value has not caught up with it.
        events->automation.ExecuteImmediately(&payload);
    }
    if (deferred) {
        PostChange();
    }
}

// If a handler of one item announces a second item, asking for the first during that inner
// announcement gives its current position, because only the innermost one is carried.
double YParameterItem::GetAnnouncedNormalized() const {
    return tCarried.item == this ? tCarried.position : GetNormalized();
}

void YParameterItem::AnnounceValue(bool edit, bool force, bool deferred) {
    YEventPayload payload{nullptr, this};
    // A connected item without kImmediate is applied by the handlers of its apply event and not
    // directly. force overrides this.
    const bool throughRecord = (flags_[0] & kConnected) != 0 && (flags_[0] & kImmediate) == 0;
    if (force || !throughRecord) {
        // Writing the item's own position back leaves it where it is, but repeats the setter's
        // other work: a typed item refreshes its target, and the applied event is reported.
        SetNormalized(GetNormalized());
    } else if (Events* events = FindEvents()) {
        events->apply.ExecuteImmediately(&payload);
    }
    if (edit) {
        AnnounceEdit(GetNormalized(), deferred);
    } else if (deferred) {
        PostChange();
    }
}

// The label becomes the id used in stored keys, and an empty label means the name is used. A label
// of "~" sets only the shown name and makes the item unstorable. So name "Gain" with label "g1" is
// stored under "g1", and with an empty label under "Gain". An empty name leaves both as they were.
void YParameterItem::Define(YStorable* owner, const YString& name, const YString& label, const YTinyString& info) {
    if (IsTilde(label)) {
        displayName_.Assign(name);
        flags_[1] &= uint8_t(~kStorable);
    } else if (!name.IsEmpty()) {
        displayName_.Assign(name);
        id_.Assign(label.IsEmpty() ? name : label);
    }
    info_ = info;
    if (owner != nullptr) {
        owner_ = owner;
        YValue::TouchLayout();
        owner->AppendChildItem(this);
    }
}

// The generic form drops the number from the id so that items of different sections share a key.
// With id "Gain12", "#Gain12" is trimmed to "#Gain"; kKeepsLastChar then makes it "#Gain2". These
// strings are the saved format, so changing them makes existing trees load as defaults.
YString YParameterItem::MakeKeyName(bool hashForm, bool generic) const {
    YString key = hashForm ? "#"_ys : "parameter"_ys;
    key.Append(id_);
    if (!generic || (itemFlags_ & kGenericKeys) == 0) {
        return key;
    }
    const int32_t n = key.Length();
    const bool keepLast = (flags_[2] & kKeepsLastChar) != 0 && n >= 1;
    const bool keepSecond = (flags_[3] & kKeepsSecondToLastChar) != 0 && n >= 2;
    // Both characters are read before trimming, which shortens the key. They are put back
    // second-to-last first, which restores their order.
    const char16_t last = keepLast ? key.CharAt(n - 1) : 0;
    const char16_t second = keepSecond ? key.CharAt(n - 2) : 0;
    key.TrimLeftDigits();
    key.TrimRightDigits();
    if (keepSecond) {
        key.AppendChar(second);
    }
    if (keepLast) {
        key.AppendChar(last);
    }
    return key;
}

// An item without kStoredInPresets is skipped in preset trees, both when storing and when loading,
// so loading a preset leaves its value alone.
bool YParameterItem::PassesStoreGates(const YStoreContext& context) const {
    return IsStorable() && ((flags_[2] & kStoredInPresets) != 0 || !context.IsPresetTree());
}

// ---------------------------------------------------------------------------
// YTypedParameterItem

YTypedParameterItem::YTypedParameterItem(YValue& value) : value_(value) {}

// Hands out addresses inside this item, which are valid only while it lives. owes and fires are
// read once here, so a handler added later is not seen until the cells are fetched again.
void YTypedParameterItem::GetLinearCells(YLinearTargetCells& cells) {
    cells.value = value_.GetTarget();
    cells.valueChanged = value_.GetChangedFlag();
    cells.target = target_.target;
    cells.targetChanged = &target_.changed;
    cells.mark = GetChangeMark();
    cells.bit = GetChangeBit();
    cells.min = value_.GetMin();
    cells.max = value_.GetMax();
    cells.owner = GetOwner();
    const Events* events = FindEvents();
    cells.owes = events != nullptr && events->change.HandlerCount() > 0 ? 1 : 0;
    cells.fires = events != nullptr && events->valueApplied.HandlerCount() > 0 ? 1 : 0;
}

// Writes the target only and leaves value_ to TakeQuiet. The changed flag is raised after the new
// number is in place.
void YTypedParameterItem::SetNormalized(double position) {
    // Positions are [0, 1] by definition; a NaN from outside must not reach
    // processing.
    StoreUntorn(*target_.target, value_.NormalizedToValue(Clamp01(position)));
    target_.changed = 1;
    YParameterItem::SetNormalized(position);
}

// Differs from the base in posting the change even when the value stayed the same; only NoteChange
// depends on a real change.
bool YTypedParameterItem::SetNormalizedQuiet(double position) {
    const bool changed = TakeQuiet(position);
    if (changed) {
        NoteChange();
    }
    PostChange();
    return changed;
}

bool YTypedParameterItem::TakeQuiet(double position) {
    return value_.SetValue(value_.NormalizedToValue(Clamp01(position)));
}

// The position is converted once, so value and target get the same number. If the value did not
// change, the target is left alone.
bool YTypedParameterItem::WriteModulated(double position) {
    const double x = value_.NormalizedToValue(Clamp01(position));
    return value_.SetValue(x) && TakeModulatedTarget(x);
}

void YTypedParameterItem::SyncTarget() {
    // One untorn store, as a modulated write makes: a worker may read the
    // target meanwhile.
    StoreUntorn(*target_.target, value_.Get());
    target_.changed = 1;
    // Makes the previous number equal to the target, so the next block starts at the value without
    // a ramp. LoadNumber leaves previous alone, and a loaded number is therefore ramped to.
    ramp_.previous = value_.Get();
    NoteChange();
}

void YTypedParameterItem::LoadNumber(double x) {
    value_.SetValue(x);
    // Reads the number back, so that the target gets what SetValue kept and not the raw x.
    StoreUntorn(*target_.target, value_.Get());
    target_.changed = 1;
    NoteChange();
}

// present must be the result of a HasAttribute call made just before, since the attribute is read
// here without its name. The number is tested again after FromStored because a conversion can turn
// a finite input into a non-finite one.
double YTypedParameterItem::LoadedOrDefault(bool present, double defaultValue, YStoreContext& context) const {
    if (!present) {
        return defaultValue;
    }
    // A damaged state or preset may hold NaN or an infinity: it loads as
    // the default rather than reaching the stored form's conversion or the
    // value's clamps (which would make it an end of the range).
    const double stored = context.node->GetAttribute().ToDouble();
    if (!std::isfinite(stored)) {
        return defaultValue;
    }
    const double x = FromStored(stored);
    return std::isfinite(x) ? x : defaultValue;
}

void YTypedParameterItem::Store(YStoreContext& context, bool generic) {
    if (!PassesStoreGates(context)) {
        return;
    }
    // This hash form also names the modulator's node in both directions, while the load key below
    // follows the tree's own marker.
    const YString key = MakeKeyName(true, generic);
    if (context.IsStoring()) {
        // A value at its default is left out and a missing attribute loads as the default, so the
        // two rules belong together. Changing a default also changes what trees saved without the
        // attribute load as. Generic items are written in any case.
        if (generic || std::fabs(value_.Get() - value_.GetDefault()) >= 1e-10) {
            context.node->SetAttribute(YHashedString(key), YVariant::FromDouble(ToStored(value_.Get())));
        }
    } else {
        const YHashedString loadKey(MakeKeyName(context.HasHashKeys(), generic));
        const bool present = context.node->HasAttribute(loadKey);
        LoadNumber(LoadedOrDefault(present, value_.GetDefault(), context));
    }
    StoreModulator(context, key);
}

// Works like Store, but with the caller's key and default, without the store gates and without the
// modulator. The loaded number is limited to the value's range.
void YTypedParameterItem::StoreValue(YStoreContext& context, const YString& key, double defaultValue) {
    const YHashedString name(key);
    if (context.IsStoring()) {
        if (std::fabs(value_.Get() - defaultValue) >= 1e-10) {
            context.node->SetAttribute(name, YVariant::FromDouble(ToStored(value_.Get())));
        }
        return;
    }
    double x = LoadedOrDefault(context.node->HasAttribute(name), defaultValue, context);
    x = std::fmax(value_.GetMin(), std::fmin(value_.GetMax(), x));
    LoadNumber(x);
}

void YTypedParameterItem::StoreModulator(YStoreContext& context, const YString& key) {
    YParameterModulator* modulator = GetModulator();
    if (modulator == nullptr) {
        return;
    }
    YString name = "MOD"_ys;
    name += key;
    YXmlNode* child = context.node->GetOrAddSubItem(name);
    YStoreContext childContext = context.ForChild(child);
    modulator->StoreSettings(childContext);
    // The node is added even when loading, or when the modulator has nothing to write. Removing an
    // empty one keeps such a pass from leaving traces in the tree.
    if (child->GetAttributeCount() == 0 && child->GetChildCount() == 0) {
        child->Remove();
    }
}

void YTypedParameterItem::Define(YStorable* owner, const YString& name, const YString& label, const YString& info) {
    YParameterItem::Define(owner, name, label, ToTiny(info));
    ChangeFlags(0, 0, kImmediate);
    typedFlags_ &= uint8_t(~0x07);
    // The target and the ramp start at the default while value_ keeps its number. DefineParameter
    // therefore resets the value before coming here, so that all three agree.
    ramp_.previous = value_.GetDefault();
    StoreUntorn(*target_.target, value_.GetDefault());
    target_.changed = 1;
}

void YTypedParameterItem::DefineParameter(YStorable* owner, const YString& name, const YString& label,
                                          const YString& info) {
    value_.SetValue(value_.GetDefault());
    Define(owner, name, label, info);
}

// Gives the place of x in the range, bent by the value's curve. With a range of -20 to 20, x = 0
// is 0.5 before the curve. An x outside the range counts as the nearer end.
double YTypedParameterItem::CurvePosition(double x) const {
    const double range = value_.GetMax() - value_.GetMin();
    // An empty range has one position; dividing by it would give NaN.
    if (!(range != 0.0)) {
        return 0.0;
    }
    return value_.CurveForward(Clamp01((x - value_.GetMin()) / range));
}

// The ramp and the modulation are added up as curve positions; only then is the curve undone and
// the result scaled to the range. Swapping these steps would change the ramp's shape and the
// modulation's depth.
void YTypedParameterItem::RenderBlock(const YProcessingContext* context, int32_t count, float* buffer) const {
    if (count <= 0) {
        return;
    }
    const double a = CurvePosition(rampStart_);
    const double b = CurvePosition(rampEnd_);
    // The end belongs to the sample after the buffer: from 0 to 1 over 4 samples the step is 0.25.
    // count is above zero here because of the early return.
    double step = (b - a) / count;
    YParameterModulator* modulator = GetModulator();
    const bool modulated = modulated_ != 0 && modulator != nullptr;
    if (std::fabs(step) < kRampTolerance || (modulated && rampOn_ == 0)) {
        step = 0.0;
    }
    VecRampFill(buffer, count, a, step);
    if (modulated) {
        modulator->AddToBlock(context, buffer, count);
    }
    value_.CurveInverseArrayFloat(buffer, count);
    VecScaleOffset(buffer, buffer, count, float(value_.GetMax() - value_.GetMin()), float(value_.GetMin()));
}

double YTypedParameterItem::GetModulatedValue(const YProcessingContext* context, int32_t sampleIndex) const {
    YParameterModulator* modulator = GetModulator();
    if (modulator == nullptr || modulated_ == 0) {
        return value_.Get();
    }
    const double c = CurvePosition(rampStart_);
    const double d = modulator->SumContributions(context, sampleIndex);
    double p = c + d;
    // A frequency modulator shifts by hertz and not by position. With c = 0 and d = 0.1, f goes
    // from 20 to 1020 Hz, which is position 0.569, where a plain sum would give 0.1. The limits
    // keep the logarithm's argument positive.
    if (modulator->GetKind() == YParameterModulator::kKindFrequency) {
        double f = std::exp(c * kLnThousand + kLnTwenty);
        f = std::fmin(f + d * kFrequencyDepth, kHighestFrequency);
        f = std::fmax(f, kLowestFrequency);
        p = std::log(f) * kInvLnThousand - kLnTwentyOverLnThousand;
    }
    double q = 0.0;
    if (modulator->Wraps()) {
        // Keeps the fractional part, so p = 1.25 becomes 0.25 and p = -0.25 becomes 0.75. An
        // infinite p gives NaN in the subtraction, which the test below turns into 0.
        q = (p + 10.0) - std::floor(p + 10.0);
        if (!std::isfinite(q)) {
            q = 0.0;
        }
    } else {
        q = Clamp01(p);
    }
    return value_.GetMin() + (value_.GetMax() - value_.GetMin()) * value_.CurveInverse(q);
}

// ---------------------------------------------------------------------------
// Typed members

namespace {

// Going through log10 and back leaves a rounding error, so a number near an end returns exactly
// that end. With min = 20, a stored 1.30103 gives about 20.0000002 and becomes 20. Numbers beyond
// an end are also brought back to it.
double SnapStoredFrequency(double stored, double min, double max) {
    const double y = std::exp(stored * kLn10);
    if (y < min + kStoredSnap) {
        return min;
    }
    if (y > max - kStoredSnap) {
        return max;
    }
    return y;
}

}  // namespace

// A linear factor becomes a sum on the decibel number: a gain of 2 adds about 6.02. The target is
// updated as well, through LoadNumber.
bool YTypedParameterItem::ApplyDecibelFactor(double gain) {
    LoadNumber(value_.Get() + std::log(gain) * kLnToDb);
    return true;
}

// The decibel gain ramp of the gain members: from the previous number to the
// target, as linear factors.
bool YTypedParameterItem::GetDecibelRamp(int32_t count, double& start, double& step, double scale) {
    return GetDecibelRampTo(GetTarget(), count, start, step, scale);
}

bool YGainParameterItem::ApplyGainFactor(double gain) { return ApplyDecibelFactor(gain); }

bool YGainParameterItem::GetBlockRamp(int32_t count, double& start, double& step, double scale) {
    return GetDecibelRamp(count, start, step, scale);
}

bool YGainOffParameterItem::ApplyGainFactor(double gain) { return ApplyDecibelFactor(gain); }

bool YGainOffParameterItem::GetBlockRamp(int32_t count, double& start, double& step, double scale) {
    return GetDecibelRamp(count, start, step, scale);
}

// The ramp below squares this number to get the gain, so the number takes the square root of the
// factor: 0.5 with a gain of 4 becomes 1, and its square goes from 0.25 to 1. gain must not be
// negative. The number's sign is dropped.
bool YSqrtGainParameterItem::ApplyGainFactor(double gain) {
    LoadNumber(std::sqrt(gain) * std::fabs(Value().Get()));
    return true;
}

bool YSqrtGainParameterItem::GetBlockRamp(int32_t count, double& start, double& step, double scale) {
    const double p = ramp_.previous;
    const double t = GetTarget();
    if (std::fabs(t - p) >= kRampTolerance) {
        start = scale * p * p;
        step = (scale * t * t - start) * InverseCount(count);
        // The next block continues from here, so ask once per block: a second call would find no
        // difference and return a flat gain. A difference below the tolerance leaves previous as
        // it is.
        ramp_.previous = t;
        return true;
    }
    start = scale * t * t;
    step = 0.0;
    return false;
}

YString YPercentParameterItem::FormatNormalized(double position) const {
    return FormatPercent(Value().NormalizedToValue(position));
}

double YPercentParameterItem::ParseToNormalized(const YString& text) const {
    // The text is in percent and the value a fraction: "50" is taken as 0.5.
    return Value().ValueToNormalized(text.ToDouble() * 0.01);
}

YString YTimeParameterItem::FormatNormalized(double position) const {
    return FormatTimeMs(Value().NormalizedToValue(position));
}

double YTimeParameterItem::ParseToNormalized(const YString& text) const {
    // The text is in milliseconds and the value in seconds: "250" is taken as 0.25.
    return Value().ValueToNormalized(text.ToDouble() * 0.001);
}

YPeakParameterItem::YPeakParameterItem() { value_.SetOffText("Peak"_ys); }

double YLogMinOffLog10ParameterItem::ToStored(double x) const { return std::log10(x); }

double YLogMinOffLog10ParameterItem::FromStored(double x) const {
    return SnapStoredFrequency(x, Value().GetMin(), Value().GetMax());
}

double YLogMaxOffLog10ParameterItem::ToStored(double x) const { return std::log10(x); }

double YLogMaxOffLog10ParameterItem::FromStored(double x) const {
    return SnapStoredFrequency(x, Value().GetMin(), Value().GetMax());
}

// The position is passed on without NormalizedToValue, and ParseToNormalized returns its result as
// a position in the same way, so the two must be changed together.
YString YBandQParameterItem::FormatNormalized(double position) const { return FormatBandQ(position); }

double YBandQParameterItem::ParseToNormalized(const YString& text) const { return BandWidthFromQ(text.ToDouble()); }

YString YLogFrequencyParameterItem::FormatNormalized(double position) const {
    return FormatFrequency(std::exp(Value().NormalizedToValue(position) * kLn10));
}

double YLogFrequencyParameterItem::ParseToNormalized(const YString& text) const {
    const double f = ParseFrequencyText(text);
    // Zero, negative and NaN frequencies have no usable logarithm and give position 0. The value
    // is a log10, so 1000 Hz is looked up as 3.
    return f > 0.0 ? Value().ValueToNormalized(std::log10(f)) : 0.0;
}

double YPanParameterItem::ParseToNormalized(const YString& text) const {
    return Value().ValueToNormalized(text.ToDouble() * 0.01);
}

// ---------------------------------------------------------------------------
// YIntParameterItem

YIntParameterItem::YIntParameterItem(int32_t defaultValue, int32_t min, int32_t max)
    : value_(YValueCell<int32_t>(defaultValue), min, max) {}

double YIntParameterItem::PositionOf(int32_t x) const {
    // Subtracts in doubles because the distance between two int32 limits can overflow int32.
    const double range = double(value_.GetMax()) - double(value_.GetMin());
    return range != 0.0 ? Clamp01((double(x) - double(value_.GetMin())) / range) : 0.0;
}

double YIntParameterItem::GetNormalized() const { return PositionOf(value_.Get()); }

double YIntParameterItem::GetDefaultNormalized() const { return PositionOf(value_.GetDefault()); }

bool YIntParameterItem::TakeQuiet(double position) {
    const double min = value_.GetMin();
    const double max = value_.GetMax();
    // The position is scaled to the range and then held within it before rounding, so a rounding
    // error in the product cannot pass an end. Between 0 and 10, a position of 0.33 gives 3.3 and
    // then 3.
    const double x = std::fmin(max, (max - min) * Clamp01(position) + min);
    const int32_t v = NearestEven(std::fmax(x, min));
    if (v == value_.Get()) {
        return false;
    }
    value_.SetValue(v);
    return true;
}

void YIntParameterItem::Randomise() {
    if ((intFlags_ & kRandomised) == 0) {
        return;
    }
    // Counts both ends, in 64 bits because the full int32 range has 2^32 numbers. With 3 to 7 the
    // span is 5, and a draw of 12 gives 3 + 12 % 5 = 5. A max below min gives no span to divide
    // by, and the value stays.
    const int64_t span = int64_t(value_.GetMax()) - int64_t(value_.GetMin()) + 1;
    if (span <= 0) {
        return;
    }
    value_.SetValue(int32_t(int64_t(value_.GetMin()) + int64_t(DrawRandom()) % span));
}

void YIntParameterItem::Store(YStoreContext& context, bool generic) {
    if (!PassesStoreGates(context)) {
        return;
    }
    if (context.IsStoring()) {
        if (generic || value_.Get() != value_.GetDefault()) {
            context.node->SetAttribute(YHashedString(MakeKeyName(true, generic)), YVariant::FromInt(value_.Get()));
        }
        return;
    }
    const YHashedString key(MakeKeyName(context.HasHashKeys(), generic));
    value_.SetValue(context.node->HasAttribute(key) ? context.node->GetAttribute().ToInt() : value_.GetDefault());
}

void YIntParameterItem::Define(YStorable* owner, const YString& name, const YString& label, const YString& info) {
    YParameterItem::Define(owner, name, label, ToTiny(info));
    ChangeFlags(0, kImmediate, 0);
}

void YIntParameterItem::Define(YStorable* owner, const YString& name, const YString& label, const YString& info,
                               int32_t defaultValue) {
    Define(owner, name, label, info);
    intFlags_ = uint8_t((intFlags_ & 0x80) | 0x20);
    value_.SetDefault(defaultValue);
    // Marked here because SetValue is skipped below when the value already equals the default.
    value_.MarkChanged();
    if (value_.Get() != defaultValue) {
        value_.SetValue(defaultValue);
    }
}

// ---------------------------------------------------------------------------
// YEnumParameterItem

YEnumParameterItem::YEnumParameterItem(int32_t count, const char* const* entries) : value_(count, 0, 0, entries) {}

bool YEnumParameterItem::TakeQuiet(double position) {
    const int32_t index = value_.NormalizedToIndex(position);
    // Compares entries and not positions, so moving within the range of one entry does not count
    // as a change.
    if (index == value_.Get()) {
        return false;
    }
    value_.SetIndex(index);
    return true;
}

void YEnumParameterItem::Store(YStoreContext& context, bool generic) {
    if (!PassesStoreGates(context)) {
        return;
    }
    const bool byText = (value_.GetFlags() & YEnumValue::kStoreByText) != 0;
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // Brings the index into range first, since it is compared with the default and used to
        // fetch the entry's text.
        value_.Clamp();
        if (!generic && value_.Get() == value_.GetDefault()) {
            return;
        }
        const YHashedString key(MakeKeyName(true, generic));
        node.SetAttribute(
            key, byText ? YVariant::FromString(value_.GetEntry(value_.Get())) : YVariant::FromInt(value_.Get()));
        return;
    }
    const YString key = MakeKeyName(context.HasHashKeys(), generic);
    // An empty list would give -1, and std::clamp needs an upper limit that is not below the lower
    // one.
    const int32_t last = std::max(value_.GetCount() - 1, 0);
    int32_t index = value_.GetDefault();
    YString textKey = key;
    if (!context.HasHashKeys()) {
        // Older trees kept the entry text under the key and "Enum".
        textKey += "Enum"_ys;
    }
    // For an item stored by text with id "Mode", a tree without hash keys is searched for text
    // under "parameterModeEnum" and then for a number under "parameterMode". With hash keys only
    // the text under "#Mode" counts. If nothing is found, the default stays.
    if (byText && node.HasAttribute(YHashedString(textKey))) {
        index = value_.FindEntry(node.GetAttribute().AsString());
    } else if ((!byText || !context.HasHashKeys()) && node.HasAttribute(YHashedString(key))) {
        index = std::clamp(node.GetAttribute().ToInt(), 0, last);
    }
    value_.SetIndex(index);
}

void YEnumParameterItem::Define(YStorable* owner, const YString& name, const YString& label, const YString& info,
                                int32_t index) {
    YParameterItem::Define(owner, name, label, ToTiny(info));
    ChangeFlags(0, kImmediate, 0);
    value_.SetIndex(index);
    value_.SetDefault(index);
    value_.SetFlags(uint8_t(0x15 | (value_.GetFlags() & 0xE0)));
    value_.SetDefineField(0);
}

// ---------------------------------------------------------------------------
// On/off items

YOnOffParameterItem::YOnOffParameterItem() { cell_.changed = 0; }

// Sets the state in either case; asDefault also makes it the default that Store compares with.
void YOnOffParameterItem::SetOnOff(bool on, bool asDefault) {
    if (asDefault) {
        default_ = on ? 1 : 0;
    }
    cell_.Exchange(on ? 1 : 0);
}

bool YOnOffParameterItem::TakeQuiet(double position) {
    // 0.5 itself is on, as in FormatNormalized. A NaN fails the comparison and means off.
    const bool on = position >= 0.5;
    if (on == IsOn()) {
        return false;
    }
    SetOnOff(on, false);
    return true;
}

YString YOnOffParameterItem::FormatNormalized(double position) const {
    return position >= 0.5 ? YString::Literal("On") : YString::Literal("Off");
}

double YOnOffParameterItem::ParseToNormalized(const YString& text) const {
    // Text other than these three words means on, and that includes empty text.
    const bool off = EqualsNoCase(text, "0") || EqualsNoCase(text, "off") || EqualsNoCase(text, "false");
    return off ? 0.0 : 1.0;
}

// Both directions build the key in its non-generic form, so within a section these items keep the
// digits in their keys. force only makes a state equal to the default be written too.
void YOnOffParameterItem::Store(YStoreContext& context, bool force) {
    if (!PassesStoreGates(context)) {
        return;
    }
    if (!context.IsStoring()) {
        const YHashedString key(MakeKeyName(context.HasHashKeys(), false));
        int32_t value = default_;
        if (context.node->HasAttribute(key)) {
            value = context.node->GetAttribute().ToInt();
        }
        SetOnOff(value != 0, false);
        return;
    }
    if (!force && IsOn() == (default_ != 0)) {
        return;
    }
    YVariant flag;
    flag.SetInt8(int8_t(IsOn() ? 1 : 0));
    context.node->SetAttribute(YHashedString(MakeKeyName(true, false)), flag);
}

// Shared by Define and DefineOff. With off set, the item also gets kNoParameter, and the 0x10 bit
// stays clear. The given state becomes the default too, so Store leaves it out until it is
// switched.
void YGroupParameterItem::DefineGroup(YStorable* owner, const YString& name, const YString& label, const YString& info,
                                      bool flag, bool on, bool off) {
    SetStyleByte(2);
    groupFlags_[0] = 0x50;
    groupFlags_[1] &= 0xC0;
    ChangeFlags(2, 0, kNotGroupDefined);
    YParameterItem::Define(owner, name, label, ToTiny(info));
    ChangeFlags(0, uint8_t(kImmediate | (off ? kNoParameter : 0)), 0);
    groupFlags_[1] = uint8_t((groupFlags_[1] & ~0x30) | (off ? 0 : 0x10) | (flag ? 0x20 : 0));
    SetOnOff(on, true);
}

void YGroupParameterItem::Define(YStorable* owner, const YString& name, const YString& label, const YString& info,
                                 bool flag, bool on) {
    DefineGroup(owner, name, label, info, flag, on, false);
}

void YGroupParameterItem::DefineOff(YStorable* owner, const YString& name, const YString& label, const YString& info,
                                    bool flag) {
    DefineGroup(owner, name, label, info, flag, false, true);
}

void YGroupParameterItem::DetachControl() {
    YParameterItem::DetachControl();
    secondControl_ = nullptr;
}

bool YSwitchParameterItem::SetNormalizedQuiet(double position) {
    if (!YOnOffParameterItem::SetNormalizedQuiet(position)) {
        return false;
    }
    // Calls the base setter directly, which only reports the value as applied. The state was
    // already set by the call above, and an unchanged state reports nothing.
    YParameterItem::SetNormalized(position);
    return true;
}

void YSwitchParameterItem::Define(YStorable* owner, const YString& name, const YString& label, const YString& info,
                                  bool on, int32_t number, bool flag) {
    YParameterItem::Define(owner, name, label, ToTiny(info));
    ChangeFlags(0, kImmediate, 0);
    SetOnOff(on, true);
    switchFlags_ = uint8_t((switchFlags_ & 0xF0) | 0x08 | (flag ? 0x01 : 0x04));
    number_ = number;
}

// ---------------------------------------------------------------------------
// YTabParameterItem

void YTabParameterItem::DetachControl() {
    YParameterItem::DetachControl();
    tabControl_ = nullptr;
}

void YTabParameterItem::Store(YStoreContext& context, bool generic) {
    // Without an id of their own, such tabs would all share one key and overwrite each other's
    // number.
    if (!PassesStoreGates(context) || GetId().IsEmpty() || IsTilde(TinyText(GetId()))) {
        return;
    }
    YString key = MakeKeyName(context.IsStoring() || context.HasHashKeys(), generic);
    key += "Tab"_ys;
    const YHashedString hashedKey(key);
    if (context.IsStoring()) {
        // Tab 0 is what a missing attribute loads as, so it is written only for generic items. An
        // item with id "Page" on tab 2 stores 2 under "#PageTab".
        if (generic || tab_ >= 1) {
            context.node->SetAttribute(hashedKey, YVariant::FromInt(tab_));
        }
        return;
    }
    tab_ = context.node->HasAttribute(hashedKey) ? context.node->GetAttribute().ToInt() : 0;
}

void YTabParameterItem::DefineSection(YStorable* owner, const YString& name) {
    // The "~" label gives the section a shown name but no storable state, so Store returns at its
    // gates.
    YParameterItem::Define(owner, name, "~"_ys, YTinyString());
    ChangeFlags(0, kNoParameter, 0);
    tabFlags_ = uint8_t(0x3A | (tabFlags_ & 0xC0));
    sectionStyle_ = 4;
    tab_ = 0;
}
