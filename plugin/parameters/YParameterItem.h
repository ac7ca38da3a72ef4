#pragma once
// Parameter items: the polymorphic object behind every parameter of a
// plug-in, a module, a modulator or a panel. An item has an id, names, a
// help text, six events (made when first asked for) and flags that say how it is stored, shown and
// automated; most classes embed one value object (YValue.h, YValueKinds.h)
// and a second number, the target, that processing reads.
//
// Threads: SetNormalized (slot 4), RenderBlock, GetModulatedValue, the
// readers of numbers and positions and GetBlockRamp run on the audio thread
// and are "audio thread; allocates nothing; never waits". The value-applied
// event is fired there, so its handlers must be real-time safe too. Texts,
// stores and definitions belong to the GUI and set-up threads.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/concurrency/YEvent.h"
#include "core/strings/YString.h"
#include "core/text/ValueText.h"
#include "plugin/parameters/YParameterModulator.h"
#include "plugin/parameters/YStorable.h"
#include "plugin/parameters/YStoreContext.h"
#include "plugin/parameters/YValue.h"
#include "plugin/parameters/YValueKinds.h"

class YParameterItem;

// The text of 10^x as a frequency, for values kept as base-10 logarithms.
YString FormatLogFrequency(double x);

// The payload of the gesture event: begin, end or refresh of a touch.
struct YParameterGesturePayload : YEventPayload {
    int32_t kind = 0;
    // --- what a context-menu request carries ------------------------------
    // Handed on unchanged to the plug-in's menu (the control it opens at).
    void* argument = nullptr;
    // Held keys in the window system's encoding: 0x10 Ctrl, 0x20 Alt,
    // 0x40 Shift (the low bits are the mouse buttons).
    uint8_t modifiers = 0;
};
using YParameterGestureEvent = YEvent<YParameterGesturePayload>;

// An object an owner attaches to an item; deleted with it when owned.
class YItemAttachment {
public:
    virtual ~YItemAttachment() = default;
};

// Kinds answered by GetKind.
enum class YItemKind : int32_t { Typed = 1, Int = 2, Enum = 3, Switch = 4, Text = 6, Group = 7, Tab = 8 };

class YParameterItem : public YTrackedObject {
public:
    // Flags byte 0.
    static constexpr uint8_t kModulationBlock = 0x01;  // ramps in sub-blocks of the modulation block at most
    static constexpr uint8_t kImmediate = 0x02;        // host changes reach the target at once
    static constexpr uint8_t kNoParameter = 0x04;      // group defined off, sections
    static constexpr uint8_t kParameter = 0x08;        // registered from the owner's item list
    static constexpr uint8_t kHostAutomation = 0x10;   // hosts see and automate it; listed first
    static constexpr uint8_t kConnected = 0x20;        // a parameter record is connected
    static constexpr uint8_t kMarksOwner = 0x40;       // processing changes mark the owner changed
    // Flags byte 1.
    static constexpr uint8_t kEnabled = 0x04;
    static constexpr uint8_t kStorable = 0x80;
    // Flags byte 2.
    static constexpr uint8_t kStoredInPresets = 0x01;
    static constexpr uint8_t kNotGroupDefined = 0x02;
    static constexpr uint8_t kSentWithAll = 0x08;
    static constexpr uint8_t kHasModulator = 0x10;
    static constexpr uint8_t kUsesAlternativeName = 0x20;
    static constexpr uint8_t kStoredInGroups = 0x40;  // the generic argument of a group store
    static constexpr uint8_t kKeepsLastChar = 0x80;
    // Flags byte 3.
    static constexpr uint8_t kKeepsSecondToLastChar = 0x01;
    // Item flags.
    static constexpr uint8_t kVisible = 0x02;
    static constexpr uint8_t kSection = 0x08;  // a group header
    static constexpr uint8_t kGenericKeys = 0x10;
    static constexpr int32_t kAttachmentCount = 8;

    YParameterItem();
    YParameterItem(const YParameterItem&) = delete;
    YParameterItem& operator=(const YParameterItem&) = delete;
    ~YParameterItem() override;

    // --- the virtual operations -------------------------------------------
    virtual YItemKind GetKind() const { return YItemKind::Typed; }
    virtual YValueBase* GetValueObject() { return nullptr; }
    virtual YString GetInfo() const;
    // The processing value takes a position, then the value-applied event
    // fires at once. audio thread; allocates nothing; never waits.
    virtual void SetNormalized(double position);
    // The current value takes a position, then the change notification is
    // posted for the GUI; true when the value changed. Any thread; may wait
    // for the global event lock; allocates when the GUI queue grows.
    virtual bool SetNormalizedQuiet(double position);
    // The setting half of SetNormalizedQuiet: the current value takes a
    // position; true when it changed. Posts nothing.
    // Any thread; allocates nothing; never waits.
    virtual bool TakeQuiet(double position) { return true; }
    // A modulation source's write of a position: the current and the
    // processing value take it at once and the applied-value handlers run.
    // True when the value changed and the owner's mark and what OwesTick
    // says are owed: the caller marks the owner (MarkOwnerChanged) and,
    // when OwesTick, has DeliverOwed run at its tick. Items whose setters do
    // more than set (an equaliser band's model, a link proxy's target, a
    // MultiParameter) do the audio-safe part here and leave the rest to
    // DeliverOwed. audio thread; allocates nothing; never waits.
    virtual bool WriteModulated(double position);
    // Whether a WriteModulated that returned true leaves work to the tick:
    // the GUI change event when it has handlers, and whatever the item's
    // own DeliverOwed does. Any thread; allocates nothing; never waits.
    virtual bool OwesTick() const { return HasChangeHandlers(); }
    // Whether WriteModulated is exactly the typed write of a plain linear
    // value (YTypedItem<YValue>'s) and OwesTick exactly HasChangeHandlers,
    // so that a writer keeping many targets may call that write directly,
    // without the virtual calls. An item that overrides WriteModulated or
    // OwesTick answers false. Any thread; allocates nothing.
    virtual bool WritesLinearly() const { return false; }
    // The tick's part of modulated writes: the GUI change event (once, see
    // PostOwedChange) and, in items that owe more, the rest. The caller
    // holds the global event lock. True when part of it is still owed (a
    // lock it needs was busy): the caller asks again at its next tick.
    // GUI thread; allocates when the GUI queue grows; never waits for any
    // lock but the global one.
    virtual bool DeliverOwed() {
        PostOwedChange();
        return false;
    }
    // audio thread; allocates nothing; never waits.
    virtual double GetTargetNormalized() const { return GetNormalized(); }
    // audio thread; allocates nothing; never waits.
    virtual double GetNormalized() const { return 0.0; }
    // GetNormalized for a reader that must not wait for a lock a value
    // lives behind (a link's, which an editor holds while it allocates):
    // false, value untouched, when that lock is held. audio thread;
    // allocates nothing; never waits.
    virtual bool TryGetNormalized(double& value) const {
        value = GetNormalized();
        return true;
    }
    // The target (and the ramp's previous number) take the current value.
    virtual void SyncTarget() {}
    virtual void SyncPrevious() {}
    // The ramp's previous number takes the target: where the item stands
    // at a block's start, which a point queued for that block has moved
    // the value past already.
    virtual void StartRampAtTarget() {}
    virtual double GetDefaultNormalized() const { return 0.5; }
    virtual int32_t GetStepCount() const { return 0; }
    virtual void Clamp() {}
    virtual void Randomise() {}
    // Multiplies a gain item by a linear factor; false for other items.
    virtual bool ApplyGainFactor(double gain) { return false; }
    YParameterModulator* GetModulator() const { return modulator_; }
    // The display name, or the alternative one when asked and allowed.
    virtual YString GetName(bool alternative) const;
    // Whether the item names itself to hosts (MultiParameters renamed by
    // the user), and that name.
    virtual bool HasHostName() const { return false; }
    virtual YString GetHostName(bool longForm) const { return YString(); }
    virtual YString GetValueText() const { return FormatNormalized(GetNormalized()); }
    virtual YString FormatNormalized(double position) const { return YString(); }
    virtual double ParseToNormalized(const YString& text) const { return text.ToDouble(); }
    // set-up thread (under the plug-in's store lock); allocates.
    virtual void Store(YStoreContext& context, bool generic) {}
    virtual void DetachControl() { control_ = nullptr; }
    virtual double GetLimit() const { return kNoLimit; }

    // --- operations shared by every item ----------------------------------
    // The owner's part of what a WriteModulated that returned true owes: its
    // mark, when processing changes mark it. Any thread; allocates nothing.
    // True when it marked.
    bool MarkOwnerChanged() {
        if ((flags_[0] & kMarksOwner) == 0 || owner_ == nullptr) {
            return false;
        }
        owner_->MarkItemChanged(changeMark_ != nullptr);
        return true;
    }
    // The owner's mark of which of its items changed since it last looked,
    // and this item's bit in it: every write of the value or the processing
    // number sets the bit, so that the owner reads only the items whose bits
    // it finds. set-up thread.
    void SetChangeMark(std::atomic<uint32_t>* mark, uint32_t bit) {
        changeMark_ = mark;
        changeBit_ = bit;
        YValue::TouchLayout();
    }
    // The mark and bit set by SetChangeMark (null: none).
    std::atomic<uint32_t>* GetChangeMark() const { return changeMark_; }
    uint32_t GetChangeBit() const { return changeBit_; }
    // The GUI change event, posted only while none is pending, so repeated
    // applications never grow the GUI queue. The caller holds the global
    // event lock. Any thread; allocates when the GUI queue grows.
    void PostOwedChange();
    // Makes a value change visible everywhere: processing (at once, or
    // through the apply event of a connected record), the host and undo
    // (edit), the editor controls (deferred). Any thread; may wait for the
    // global event lock (deferred) and whatever the record's handlers wait
    // for; allocates when the GUI queue grows.
    void AnnounceValue(bool edit, bool force, bool deferred);
    // AnnounceValue's edit and deferred parts alone, the host and undo told
    // position (read by the caller where the value was set, under the lock
    // the item's other writers hold) in place of the value read now: the
    // automation handlers read it through GetAnnouncedNormalized. Any
    // thread; may wait as AnnounceValue does.
    void AnnounceEdit(double position, bool deferred);
    // What an automation handler reports: the position AnnounceEdit
    // carries while it runs for this item on this thread, else the value.
    double GetAnnouncedNormalized() const;
    // Sets names and info and appends the item to the owner's item list. A
    // label of "~" keeps the label and keeps the item out of settings.
    // set-up thread; allocates.
    void Define(YStorable* owner, const YString& name, const YString& label, const YTinyString& info);
    // The key in stored trees: "#" or "parameter" and the id; generic keys
    // (groups stored on their own) lose their digits at both ends.
    YString MakeKeyName(bool hashForm, bool generic) const;
    // Whether Store may touch this context at all: storable, and not a
    // preset tree unless stored in presets.
    bool PassesStoreGates(const YStoreContext& context) const;

    YStorable* GetOwner() const { return owner_; }
    void SetOwner(YStorable* owner) {
        owner_ = owner;
        YValue::TouchLayout();
    }
    const YTinyString& GetId() const { return id_; }
    void SetId(const YString& id) { id_.Assign(id); }
    void SetInfo(const YString& info) { info_.Assign(info); }
    void SetDisplayName(const YString& name) { displayName_.Assign(name); }
    void SetAlternativeName(const YString& name) { alternativeName_.Assign(name); }
    uint8_t GetFlags(int32_t byte) const { return flags_[byte]; }
    void SetFlags(int32_t byte, uint8_t flags) { flags_[byte] = flags; }
    void ChangeFlags(int32_t byte, uint8_t set, uint8_t clear) {
        flags_[byte] = uint8_t((flags_[byte] & ~clear) | set);
    }
    uint8_t GetItemFlags() const { return itemFlags_; }
    void SetItemFlags(uint8_t flags) { itemFlags_ = flags; }
    bool IsStorable() const { return (flags_[1] & kStorable) != 0; }
    // The option value of the registry: never lowered by keep-larger adds.
    int32_t GetOptionValue() const { return optionValue_; }
    void SetOptionValue(int32_t value) { optionValue_ = value; }
    // The index of the item's record in its owner plug-in, -1 when none.
    int32_t GetParameterIndex() const { return parameterIndex_; }
    void SetParameterIndex(int32_t index) { parameterIndex_ = index; }
    // Takes over an attachment (index -1 frees the slot). The first
    // attachment an item takes allocates its slots; set-up and GUI threads.
    void SetAttachment(int32_t slot, int32_t index, YItemAttachment* attachment, bool owned);
    YItemAttachment* GetAttachment(int32_t slot) const {
        return attachments_ == nullptr ? nullptr : attachments_[slot].object;
    }
    void* GetControl() const { return control_; }
    void SetControl(void* control) { control_ = control; }

    // The item's events, in their order: the change notification (posted to
    // the GUI queue), value applied (fired at once by SetNormalized), the
    // automation, apply and edit events of the parameter record, and the
    // gesture event. Most items (the thousands of tap items) never get a
    // handler, so the six events are made together by the first of these
    // calls; an item without them behaves as one whose events have no
    // handlers. The first call allocates: make it where handlers connect
    // (set-up and GUI threads), never on the audio thread.
    YThreadEvent& ChangeEvent() { return MakeEvents().change; }
    YThreadEvent& ValueAppliedEvent() { return MakeEvents().valueApplied; }
    YThreadEvent& AutomationEvent() { return MakeEvents().automation; }
    YThreadEvent& ApplyEvent() { return MakeEvents().apply; }
    YThreadEvent& EditEvent() { return MakeEvents().edit; }
    YParameterGestureEvent& GestureEvent() { return MakeEvents().gesture; }
    // Whether the change notification has a handler, without making the
    // events. Any thread; allocates nothing; never waits.
    bool HasChangeHandlers() const {
        const Events* events = events_.load(std::memory_order_acquire);
        return events != nullptr && events->change.HandlerCount() > 0;
    }
    // Runs the edit event's handlers, when the events exist. Any thread;
    // allocates nothing.
    void FireEditEvent();

    static constexpr double kNoLimit = 1.7e308;

    // --- the ring of linked items that a reset to defaults follows ---------
    // Each item of a ring points at the next; an item in no ring points at
    // nothing or at itself.
    YParameterItem* GetLinkedNext() const { return linkedNext_; }
    void SetLinkedNext(YParameterItem* next) { linkedNext_ = next; }

    // While one lives on a thread, the change notifications items post
    // there are owed instead (each owing item counted once in owed) until
    // DeliverOwedChangePost: a post takes the global lock and may grow the
    // pending list. For callers on the audio thread. Scopes nest.
    class NoWaitPosts {
    public:
        explicit NoWaitPosts(std::atomic<int32_t>& owed);
        ~NoWaitPosts();
        NoWaitPosts(const NoWaitPosts&) = delete;
        NoWaitPosts& operator=(const NoWaitPosts&) = delete;

    private:
        std::atomic<int32_t>* previous_;
    };
    // Posts the change notification a NoWaitPosts scope left owed, if any.
    // GUI thread.
    void DeliverOwedChangePost();

protected:
    // Posts the change notification for the GUI when it has handlers.
    void PostChange();
    // Sets the item's bit in its owner's change mark, when it has one.
    // Any thread; allocates nothing; never waits.
    void NoteChange() {
        if (changeMark_ != nullptr) {
            changeMark_->fetch_or(changeBit_, std::memory_order_release);
        }
    }
    void TakeModulator(YParameterModulator* modulator);
    // The group and tab items' extra field that other parts read.
    void SetStyleByte(uint8_t value) { styleField_ = uint16_t((styleField_ & 0xFF00) | value); }

private:
    struct Attachment {
        int32_t index = -1;
        int32_t kind = 0;  // 2 owned
        YItemAttachment* object = nullptr;
    };

protected:
    struct Events {
        YThreadEvent change;
        YThreadEvent valueApplied;
        YThreadEvent automation;
        YThreadEvent apply;
        YThreadEvent edit;
        YParameterGestureEvent gesture;
        // A change notification a NoWaitPosts scope could not post.
        std::atomic<uint8_t> changePostOwed{0};
    };
    // The events, made by the first accessor. allocates once.
    Events& MakeEvents();
    // The events if made, else null. Any thread; allocates nothing.
    Events* FindEvents() const { return events_.load(std::memory_order_acquire); }
    // What SetNormalized tells once the processing number is set: the
    // change bit, the owner's mark and the value-applied handlers. In line
    // in the typed items' setters, which every sub-block of a host ramp
    // calls. audio thread; allocates nothing; never waits.
    void NotifyApplied() {
        NoteChange();
        MarkOwnerChanged();
        // Most items' events exist (a parameter record makes them) with
        // nobody listening for applied values: a host's change then skips
        // the call.
        Events* events = FindEvents();
        if (events != nullptr && events->valueApplied.HandlerCount() > 0) {
            FireValueApplied(*events);
        }
    }
    // The value-applied handlers, out of line: a change nobody listens for
    // (automation, mostly) keeps no room on the stack for their payload and
    // call.
    [[gnu::noinline]] void FireValueApplied(Events& events);

private:
    // The small fields side by side, so that items (by the ten thousand in
    // a load) carry no padding between them.
    uint8_t flags_[4] = {0xD8, 0x85, 0x4F, 0x00};
    uint8_t itemFlags_ = 0x5E;
    [[maybe_unused]] uint8_t itemFlags2_ = 0;
    uint16_t styleField_ = 0;
    std::atomic<Events*> events_{nullptr};  // owned; null until first asked for
    YStorable* owner_ = nullptr;
    YTinyString id_;
    YTinyString info_;
    YTinyString displayName_;
    YTinyString alternativeName_;
    // Few items ever take an attachment: the slots are made with the first.
    Attachment* attachments_ = nullptr;  // owned; kAttachmentCount slots, or null
    int32_t optionValue_ = 0;
    int32_t parameterIndex_ = -1;
    void* control_ = nullptr;                      // the GUI control showing the item; not owned
    YParameterModulator* modulator_ = nullptr;     // owned
    std::atomic<uint32_t>* changeMark_ = nullptr;  // the owner's; null when it reads every item
    // --- the ring of linked items ---------------------------------------------
    YParameterItem* linkedNext_ = nullptr;  // not owned
    uint32_t changeBit_ = 0;
};

// Items with a real value: the modulator, the limit, and the per-block
// ramp that processing reads.
class YValueParameterItem : public YParameterItem {
public:
    ~YValueParameterItem() override = default;

    double GetLimit() const override { return limit_; }
    void SetLimit(double limit) { limit_ = limit; }
    // Takes ownership of the item's modulator (replacing one it had).
    void SetModulator(YParameterModulator* modulator) { TakeModulator(modulator); }
    // Whether the modulator is active this block, and whether a ramp runs.
    void SetModulated(bool modulated) { modulated_ = modulated ? 1 : 0; }
    bool IsModulated() const { return modulated_ != 0; }
    void SetRampOn(bool on) { rampOn_ = on ? 1 : 0; }
    // The numbers (in the value's units) at the start and end of the block.
    // audio thread; allocates nothing; never waits.
    void SetRamp(double start, double end) {
        rampStart_ = start;
        rampEnd_ = end;
    }
    double GetRampStart() const { return rampStart_; }
    double GetRampEnd() const { return rampEnd_; }

    // Start and per-sample step of a gain ramp over count samples, scaled;
    // false (start = step = 0) for items that are no gains.
    // audio thread; allocates nothing; never waits.
    virtual bool GetBlockRamp(int32_t count, double& start, double& step, double scale) {
        start = 0.0;
        step = 0.0;
        return false;
    }

protected:
    double limit_ = kNoLimit;
    double rampStart_ = 0.0;
    double rampEnd_ = 0.0;
    uint8_t rampOn_ = 0;
    uint8_t modulated_ = 0;
};

// What the modulated write of a plain linear value (YTypedItem<YValue>,
// see WritesLinearly) touches, taken from the item once: the value's cell
// and bounds, the processing number, the change mark and the owner, and
// whether the change and value-applied events have handlers. A writer with
// many targets keeps one per target and writes through it, reading no
// item; it takes them again when the item's layout version or the
// handlers' version moves.
struct YLinearTargetCells {
    double* value = nullptr;
    uint8_t* valueChanged = nullptr;
    double* target = nullptr;
    uint8_t* targetChanged = nullptr;
    std::atomic<uint32_t>* mark = nullptr;  // null: the owner reads every item
    uint32_t bit = 0;
    double min = 0.0;
    double max = 1.0;
    YStorable* owner = nullptr;
    uint8_t owes = 0;   // the change event has handlers: the tick owes it
    uint8_t fires = 0;  // value-applied handlers: the item's own write runs them

    // The value and target part of the item's WriteModulated (same
    // arithmetic, same stores, in the same order); true when the value
    // changed. The caller sets bit in mark afterwards (it may gather the
    // bits of several writes into one), marks the owner and notes owes.
    // Only for cells without value-applied handlers.
    // audio thread; allocates nothing; never waits.
    bool Write(double position) const { return WriteUnit(lh::parameters::Clamp01(position)); }
    // Write for a position in [+0, 1] already (never -0 or NaN: what
    // Clamp01 gives), which Write would leave as it is.
    bool WriteUnit(double position) const {
        // The cells read once before any store: a flag's byte store could
        // alias them, and the compiler would read each again after it.
        return WriteUnitTo(value, valueChanged, target, targetChanged, min, max - min, max, position);
    }
    // WriteUnit from cells and bounds a writer keeps in its own form (span:
    // hi - lo, worked out once). FromLow: the writer knows lo is a number
    // and span one of [0, the largest double], so that x (a non-negative
    // product added to lo) is never below lo nor NaN: taking x, the low
    // clamp could not change it. (Keeping the old value, it still may.)
    template <bool FromLow = false>
    static bool WriteUnitTo(double* const valueCell, uint8_t* const valueFlag, double* const targetCell,
                            uint8_t* const targetFlag, const double lo, const double span, const double hi,
                            double position) {
        const double x = position * span + lo;
        const double old = LoadUntorn(*valueCell);
        *valueFlag = 1;
        double v = old;
        bool low = true;
        // A write mostly moves the value (writers with many targets write
        // when their source moved).
        if (lh::parameters::Differs(x, old)) [[likely]] {
            v = x;
            low = !FromLow;
        }
        // NaN is out of every range: it goes to the minimum like a low number.
        if (low && !(v >= lo)) {
            v = lo;
        } else if (v > hi) {
            v = hi;
        }
        // The value and the target may be read whole by a store or a
        // worker meanwhile.
        StoreUntorn(*valueCell, v);
        if (!lh::parameters::Differs(old, v)) {
            return false;
        }
        StoreUntorn(*targetCell, x);
        *targetFlag = 1;
        return true;
    }
};

// The family of items that embed one real value kind and a target number.
class YTypedParameterItem : public YValueParameterItem {
public:
    YValueBase* GetValueObject() override { return &value_; }
    YValue& Value() { return value_; }
    const YValue& Value() const { return value_; }

    void SetNormalized(double position) override;
    bool SetNormalizedQuiet(double position) override;
    bool TakeQuiet(double position) override;
    // The position converted once into value and target.
    bool WriteModulated(double position) override;
    // The target takes x after the value changed to it on a modulation
    // write, and the applied-value handlers run; true.
    // audio thread; allocates nothing; never waits.
    bool TakeModulatedTarget(double x) {
        // A target may be read whole by a worker meanwhile (an equaliser's
        // design reads its bands' applied values): one untorn store.
        StoreUntorn(*target_.target, x);
        target_.changed = 1;
        // A MultiParameter marks each owner once per application: the bit is
        // what tells the owner that this item was among its writes.
        NoteChange();
        Events* events = FindEvents();
        if (events != nullptr && events->valueApplied.HandlerCount() > 0) {
            FireValueApplied(*events);
        }
        return true;
    }
    // Value and target to x (within the range) where they still hold value
    // and target, each in one untorn step, and the owner's change bit;
    // false, both left, when another thread set the value meanwhile. The
    // changed flags stay: whoever set the value raised them. For the audio
    // thread's write of a value that a load may set on another thread.
    // Any thread; allocates nothing; never waits.
    bool ReplaceNumber(double value, double target, double x) {
        if (!ReplaceUntorn(*value_.GetTarget(), value, x)) {
            return false;
        }
        ReplaceUntorn(*target_.target, target, x);
        NoteChange();
        return true;
    }
    double GetTargetNormalized() const override { return value_.ValueToNormalized(LoadUntorn(*target_.target)); }
    double GetNormalized() const override { return value_.GetNormalized(); }
    void SyncTarget() override;
    void SyncPrevious() override { ramp_.previous = value_.Get(); }
    void StartRampAtTarget() override { ramp_.previous = GetTarget(); }
    double GetDefaultNormalized() const override { return value_.ValueToNormalized(value_.GetDefault()); }
    void Clamp() override { value_.Clamp(); }
    YString GetValueText() const override { return value_.FormatValue(); }
    YString FormatNormalized(double position) const override { return value_.FormatNormalized(position); }
    double ParseToNormalized(const YString& text) const override { return value_.ParseToNormalized(text); }
    void Store(YStoreContext& context, bool generic) override;
    // The number as written to trees, and back.
    virtual double ToStored(double x) const { return x; }
    virtual double FromStored(double x) const { return x; }

    // Sets the item up at its default with no ramp pending (the value stays).
    void Define(YStorable* owner, const YString& name, const YString& label, const YString& info);
    // As Define, and the current value goes to the default too.
    void DefineParameter(YStorable* owner, const YString& name, const YString& label, const YString& info);
    // Stores or loads the modulator's settings in the child "MOD" + key.
    void StoreModulator(YStoreContext& context, const YString& key);

    // The processing number. audio thread; allocates nothing; never waits.
    double GetTarget() const { return LoadUntorn(*target_.target); }
    bool IsTargetChanged() const { return target_.changed != 0; }
    void ClearTargetChanged() { target_.changed = 0; }
    // Binds the target to a number of the processing code.
    void BindTarget(double* where) {
        target_.target = where;
        YValue::TouchLayout();
    }
    // Where a modulated write of this item goes, for a writer that keeps
    // them (valid while YValue::GetLayoutVersion and
    // YEventBase::GetHandlersVersion stay); meant for items that write
    // linearly. Any thread; allocates nothing.
    void GetLinearCells(YLinearTargetCells& cells);
    double GetPrevious() const { return ramp_.previous; }
    // The low three bits of the option byte, which a definition clears.
    uint8_t GetOptionBits() const { return uint8_t(typedFlags_ & 0x07); }
    void SetOptionBits(uint8_t bits) { typedFlags_ = uint8_t((typedFlags_ & ~0x07) | (bits & 0x07)); }

    // The values of every sample of a block, in the value's units: a ramp
    // from the ramp start to the ramp end, linear in positions, plus the
    // modulation. audio thread; allocates nothing; never waits.
    void RenderBlock(const YProcessingContext* context, int32_t count, float* buffer) const;
    // The value at one sample with its modulation.
    // audio thread; allocates nothing; never waits.
    double GetModulatedValue(const YProcessingContext* context, int32_t sampleIndex) const;

    // --- the value stored under a key of its own ---------------------------
    // Storing writes the stored form under key unless the value is within
    // 1e-10 of defaultValue; loading takes the key, or defaultValue when it
    // is missing or not finite, clamped into the range, for value and
    // target alike.
    // set-up thread; allocates.
    void StoreValue(YStoreContext& context, const YString& key, double defaultValue);

protected:
    explicit YTypedParameterItem(YValue& value);
    // Sets value and target to x (clamped) as a load does.
    void LoadNumber(double x);
    // The value the node's current attribute holds (as found by the
    // caller's HasAttribute), or defaultValue when it is not present or not
    // finite. set-up thread; allocates nothing
    double LoadedOrDefault(bool present, double defaultValue, YStoreContext& context) const;
    // The position of a number on the value's curve, 0 for an empty range.
    double CurvePosition(double x) const;
    // The gain operations of the members holding decibels.
    bool ApplyDecibelFactor(double gain);
    // audio thread; allocates nothing; never waits.
    bool GetDecibelRamp(int32_t count, double& start, double& step, double scale);
    // The same towards a target the caller read (GetTarget), so that a
    // caller keeping the target it planned for knows what the ramp ran to.
    // Inline: a block whose gain moved waits for the new end's exponential,
    // and the ramp then reaches the caller in registers, not through memory
    // behind a call.
    [[gnu::always_inline]] bool GetDecibelRampTo(double target, int32_t count, double& start, double& step,
                                                 double scale) {
        return lh::simd::scalar::DecibelRampTo(ramp_, target, count, start, step, scale);
    }

    // Where the last ramp ended, the kept factor and the kept 1 / count: one
    // record, which a kernel that takes a decibel ramp itself updates with
    // the same steps.
    lh::simd::YRampState ramp_;
    YValueCell<double> target_{0.0};
    uint8_t typedFlags_ = 0;

    // 1 / count (at least 1) for a ramp's per-sample step; the last count's
    // is kept, as blocks keep their length, so that a step takes a product
    // in place of a division. audio thread; allocates nothing; never waits.
    double InverseCount(int32_t count) { return lh::simd::scalar::InverseCount(ramp_, count); }

private:
    YValue& value_;
};

// The typed items built around one value kind V.
template <class V>
class YTypedItem : public YTypedParameterItem {
public:
    template <class... Args>
    explicit YTypedItem(Args&&... args) : YTypedParameterItem(value_), value_(static_cast<Args&&>(args)...) {
        target_.changed = 0;
    }
    V& TypedValue() { return value_; }
    const V& TypedValue() const { return value_; }
    // As the base's, with the value's own curve called directly.
    void SetNormalized(double position) override {
        StoreUntorn(*target_.target, value_.V::NormalizedToValue(lh::parameters::Clamp01(position)));
        target_.changed = 1;
        NotifyApplied();
    }
    // As the base's, with the value's own curve and clamp called directly.
    bool WriteModulated(double position) override {
        const double x = value_.V::NormalizedToValue(lh::parameters::Clamp01(position));
        return value_.template SetValueAs<V>(x) && TakeModulatedTarget(x);
    }
    bool WritesLinearly() const override { return std::is_same_v<V, YValue>; }

protected:
    V value_;
};

// The cells the typed items are built from: (default, min, max).
struct YRange {
    double defaultValue;
    double min;
    double max;
};

// Builds the value of a ranged member from a YRange.
template <class V>
class YRangedItem : public YTypedItem<V> {
public:
    explicit YRangedItem(const YRange& range)
        : YTypedItem<V>(YValueCell<double>(range.defaultValue), range.min, range.max) {}
};

class YDoubleParameterItem : public YRangedItem<YValue> {
public:
    using YRangedItem::YRangedItem;
};

// A value in decibels whose processing side is a linear gain.
class YGainParameterItem : public YDoubleParameterItem {
public:
    using YDoubleParameterItem::YDoubleParameterItem;
    bool ApplyGainFactor(double gain) override;
    bool GetBlockRamp(int32_t count, double& start, double& step, double scale) override;
    // GetBlockRamp towards `target`, read by the caller through GetTarget:
    // the same numbers, without the virtual call.
    // audio thread; allocates nothing; never waits.
    [[gnu::always_inline]] bool GetBlockRampTo(double target, int32_t count, double& start, double& step,
                                               double scale) {
        return GetDecibelRampTo(target, count, start, step, scale);
    }
    // The ramp's record, for a caller that takes the ramp with the same
    // steps itself (a kernel built for the machine's level).
    lh::simd::YRampState& RampState() { return ramp_; }
};

class YPercentParameterItem : public YRangedItem<YValue> {
public:
    using YRangedItem::YRangedItem;
    YString FormatNormalized(double position) const override;
    double ParseToNormalized(const YString& text) const override;
};

class YTimeParameterItem : public YRangedItem<YValue> {
public:
    using YRangedItem::YRangedItem;
    YString FormatNormalized(double position) const override;
    double ParseToNormalized(const YString& text) const override;
};

// The items below show and read the texts of their value kinds.

// A time whose lowest setting reads "Peak" (square curve).
class YPeakParameterItem : public YTypedItem<YSqrtTimeValueOff> {
public:
    YPeakParameterItem();
};

class YTimeOffParameterItem : public YTypedItem<YTimeValueOff> {};

class YLogMinOffParameterItem : public YRangedItem<YLogValueMinOff> {
public:
    using YRangedItem::YRangedItem;
};

// The same, stored as the base-10 logarithm of the frequency.
class YLogMinOffLog10ParameterItem : public YLogMinOffParameterItem {
public:
    using YLogMinOffParameterItem::YLogMinOffParameterItem;
    double ToStored(double x) const override;
    double FromStored(double x) const override;
};

class YLogMaxOffParameterItem : public YRangedItem<YLogValueMaxOff> {
public:
    using YRangedItem::YRangedItem;
};

class YLogMaxOffLog10ParameterItem : public YLogMaxOffParameterItem {
public:
    using YLogMaxOffParameterItem::YLogMaxOffParameterItem;
    double ToStored(double x) const override;
    double FromStored(double x) const override;
};

class YSqrtLevelParameterItem : public YRangedItem<YSqrtGainValue> {
public:
    using YRangedItem::YRangedItem;
};

// A square-root level whose processing side is the linear gain (squared).
class YSqrtGainParameterItem : public YSqrtLevelParameterItem {
public:
    using YSqrtLevelParameterItem::YSqrtLevelParameterItem;
    bool ApplyGainFactor(double gain) override;
    bool GetBlockRamp(int32_t count, double& start, double& step, double scale) override;
};

class YRatioParameterItem : public YRangedItem<YRatioValue> {
public:
    using YRangedItem::YRangedItem;
};

class YQuarticOffParameterItem : public YTypedItem<YQuarticValueOff> {};

// A decibel value on a quartic curve whose top reads "Off".
class YGainOffParameterItem : public YQuarticOffParameterItem {
public:
    bool ApplyGainFactor(double gain) override;
    bool GetBlockRamp(int32_t count, double& start, double& step, double scale) override;
};

// An equaliser band's width position, shown as its Q.
class YBandQParameterItem : public YRangedItem<YValue> {
public:
    using YRangedItem::YRangedItem;
    YString GetValueText() const override { return FormatBandQ(Value().Get()); }
    YString FormatNormalized(double position) const override;
    double ParseToNormalized(const YString& text) const override;
};

// A frequency kept as its base-10 logarithm.
class YLogFrequencyParameterItem : public YRangedItem<YValue> {
public:
    using YRangedItem::YRangedItem;
    YString GetValueText() const override { return FormatLogFrequency(Value().Get()); }
    YString FormatNormalized(double position) const override;
    double ParseToNormalized(const YString& text) const override;
};

// Whether the item's SetNormalized is exactly the plain linear typed one
// (YTypedItem<YValue>'s): its class is one of the above that leave that
// setter as it is. A caller that sets one item over and over (every
// sub-block of a host's ramp) keeps the answer and calls that setter in
// line, without the virtual call; a class derived from these may do more
// when set, and answers false. Any thread; allocates nothing.
bool SetsPlainLinearly(const YParameterItem& item);

class YSignedParameterItem : public YRangedItem<YSignedValue> {
public:
    using YRangedItem::YRangedItem;
};

class YPanParameterItem : public YRangedItem<YPanValue> {
public:
    using YRangedItem::YRangedItem;
    // Typed in percent of the way to one side.
    double ParseToNormalized(const YString& text) const override;
};

// An integer setting.
class YIntParameterItem : public YParameterItem {
public:
    static constexpr uint8_t kRandomised = 0x10;

    YIntParameterItem(int32_t defaultValue, int32_t min, int32_t max);

    YItemKind GetKind() const override { return YItemKind::Int; }
    YValueBase* GetValueObject() override { return &value_; }
    YIntValue& Value() { return value_; }
    const YIntValue& Value() const { return value_; }
    bool TakeQuiet(double position) override;
    double GetTargetNormalized() const override { return GetNormalized(); }
    double GetNormalized() const override;
    double GetDefaultNormalized() const override;
    int32_t GetStepCount() const override { return value_.GetStepCount(); }
    void Clamp() override { value_.Clamp(); }
    void Randomise() override;
    YString GetValueText() const override { return value_.FormatValue(); }
    YString FormatNormalized(double position) const override { return value_.FormatNormalized(position); }
    double ParseToNormalized(const YString& text) const override { return value_.ParseToNormalized(text); }
    void Store(YStoreContext& context, bool generic) override;
    void Define(YStorable* owner, const YString& name, const YString& label, const YString& info);
    void SetIntFlags(uint8_t flags) { intFlags_ = flags; }

    // --- the define of modulation's integer settings -------------------------
    // As Define, with the int flags reset to their modulation form and the
    // value at the new default.
    void Define(YStorable* owner, const YString& name, const YString& label, const YString& info, int32_t defaultValue);
    uint8_t GetIntFlags() const { return intFlags_; }

private:
    double PositionOf(int32_t x) const;

    YIntValue value_;
    uint8_t intFlags_ = 0;
};

// A choice among texts.
class YEnumParameterItem : public YParameterItem {
public:
    YEnumParameterItem(int32_t count, const char* const* entries);

    YItemKind GetKind() const override { return YItemKind::Enum; }
    YValueBase* GetValueObject() override { return &value_; }
    YEnumValue& Value() { return value_; }
    bool TakeQuiet(double position) override;
    double GetTargetNormalized() const override { return GetNormalized(); }
    double GetNormalized() const override { return value_.GetNormalized(); }
    double GetDefaultNormalized() const override { return value_.IndexToNormalized(value_.GetDefault()); }
    int32_t GetStepCount() const override { return value_.GetCount(); }
    void Clamp() override { value_.Clamp(); }
    YString GetValueText() const override { return value_.FormatValue(); }
    YString FormatNormalized(double position) const override { return value_.FormatNormalized(position); }
    double ParseToNormalized(const YString& text) const override { return value_.ParseToNormalized(text); }
    void Store(YStoreContext& context, bool generic) override;
    void Define(YStorable* owner, const YString& name, const YString& label, const YString& info, int32_t index);

private:
    YEnumValue value_;
};

// Shared by the on/off items: the switch cell and its texts.
class YOnOffParameterItem : public YParameterItem {
public:
    // audio thread; allocates nothing; never waits.
    bool IsOn() const { return LoadUntorn(*cell_.target) != 0; }
    uint8_t* GetTarget() const { return cell_.target; }
    void BindTarget(uint8_t* where) { cell_.target = where; }
    bool IsChanged() const { return cell_.changed != 0; }
    void ClearChanged() { cell_.changed = 0; }
    bool GetDefault() const { return default_ != 0; }

    bool TakeQuiet(double position) override;
    double GetTargetNormalized() const override { return IsOn() ? 1.0 : 0.0; }
    double GetNormalized() const override { return IsOn() ? 1.0 : 0.0; }
    double GetDefaultNormalized() const override { return default_ != 0 ? 1.0 : 0.0; }
    int32_t GetStepCount() const override { return 2; }
    YString GetValueText() const override { return IsOn() ? YString::Literal("On") : YString::Literal("Off"); }
    YString FormatNormalized(double position) const override;
    // "0", "off" and "false" (any case) are off; every other text is on.
    double ParseToNormalized(const YString& text) const override;
    // Switch store: written only away from its default (or when forced),
    // always under the "#" key.
    void Store(YStoreContext& context, bool force) override;

protected:
    YOnOffParameterItem();
    void SetOnOff(bool on, bool asDefault);

    YValueCell<uint8_t> cell_{uint8_t(0)};
    uint8_t default_ = 0;
};

// A group header that also switches its group on and off.
class YGroupParameterItem : public YOnOffParameterItem {
public:
    static constexpr uint8_t kNeverHeader = 0x04;  // second flag byte

    YItemKind GetKind() const override { return YItemKind::Group; }
    void DetachControl() override;
    void Define(YStorable* owner, const YString& name, const YString& label, const YString& info, bool flag, bool on);
    void DefineOff(YStorable* owner, const YString& name, const YString& label, const YString& info, bool flag);
    uint8_t GetGroupFlags(int32_t byte) const { return groupFlags_[byte]; }
    // Whether this item starts a group of its owner's list.
    bool IsSectionHeader() const { return (GetItemFlags() & kSection) != 0 && (groupFlags_[1] & kNeverHeader) == 0; }
    // The end of a group of an owner's list, not a group of its own.
    bool IsGroupEnd() const { return (groupFlags_[0] & 0x01) != 0; }
    void SetGroupEnd(bool end) { groupFlags_[0] = uint8_t(end ? groupFlags_[0] | 0x01 : groupFlags_[0] & ~0x01); }

private:
    void DefineGroup(YStorable* owner, const YString& name, const YString& label, const YString& info, bool flag,
                     bool on, bool off);

    uint8_t groupFlags_[2] = {0, 0};
    void* secondControl_ = nullptr;
};

// A plain on/off switch.
class YSwitchParameterItem : public YOnOffParameterItem {
public:
    YItemKind GetKind() const override { return YItemKind::Switch; }
    // Also the base SetNormalized: the change reaches processing at once.
    bool SetNormalizedQuiet(double position) override;
    void Define(YStorable* owner, const YString& name, const YString& label, const YString& info, bool on,
                int32_t number, bool flag);
    int32_t GetNumber() const { return number_; }
    uint8_t GetSwitchFlags() const { return switchFlags_; }

private:
    uint8_t switchFlags_ = 0;
    int32_t number_ = 0;
};

// A section of tabs: stores the selected tab.
class YTabParameterItem : public YParameterItem {
public:
    YItemKind GetKind() const override { return YItemKind::Tab; }
    void DetachControl() override;
    void Store(YStoreContext& context, bool generic) override;
    void DefineSection(YStorable* owner, const YString& name);
    int32_t GetTab() const { return tab_; }
    void SetTab(int32_t tab) { tab_ = tab; }

private:
    uint8_t tabFlags_ = 0;
    void* tabControl_ = nullptr;
    int32_t sectionStyle_ = 0;
    int32_t tab_ = 0;
};
