#pragma once
// The MIDI front end of everything that receives MIDI: the plug-in, each
// modulator's note trigger, the arpeggiator and every module. A processor
// counts, per channel and note, the presses held, the note-offs the sustain
// pedal defers and the presses the sostenuto pedal captured; it turns pedal
// releases and all-notes-off into note-offs of their own; and it passes
// every event to its children (behind their filters) before it handles the
// event itself. Behaviour comes from overriding the handlers.
//
// The plug-in's processor (YMIDIProcessor) also decodes raw messages, keeps
// the host's transport for beat positions and sends the notes it makes.
//
// Real time: the count arrays of all 16 channels are allocated with the
// processor; a reset only marks them empty, so no note, pedal or controller
// ever allocates.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "platform/Thread.h"

// Where a plug-in's outgoing MIDI events go.
class YMIDIEventSink {
public:
    virtual ~YMIDIEventSink() = default;
    // position: samples into the current sub-block. audio thread; allocates
    // nothing; never waits.
    virtual void SendMIDIEvent(int32_t position, const uint8_t bytes[4]) = 0;
};

// One note or pressure event. The processor that performs it writes the
// last three fields.
struct YMIDINoteEvent {
    static constexpr uint8_t kNoteOff = 0;
    static constexpr uint8_t kNoteOn = 1;
    static constexpr uint8_t kPressure = 2;
    // The note of channel pressure.
    static constexpr uint8_t kChannelPressureNote = 255;

    int32_t sampleOffset = 0;
    double beatPosition = 0.0;
    uint8_t channel = 0;
    uint8_t note = 0;
    uint8_t kind = kNoteOff;
    double value = 0.0;
    int32_t noteCount = 0;     // presses of this note still held on its channel
    int32_t channelCount = 0;  // presses held on the channel
    uint8_t sustained = 0;

    bool IsOn() const { return kind != kNoteOff; }
};

class YMIDIRangeFilter;

// A count of the changes to what decides which children a note reaches
// (a processor's switch, channels, note range, filter, lock or children,
// a range filter's settings). A parent that finds it moved builds its
// note gates again before the next note. Changes: set-up thread.
struct YMIDIGateChanges {
    static inline std::atomic<uint64_t> count{0};
    static void Note() { count.fetch_add(1, std::memory_order_release); }
    template <typename T>
    static void Set(T& field, T value) {
        if (field != value) {
            field = value;
            Note();
        }
    }
};

// The gate a parent asks before it hands an event to the child that holds
// it; true lets the event through. Every predicate passes by default.
// audio thread; allocates nothing; never waits.
//
// A filter of one's own overrides the predicates, and the parent calls
// them. The range filter below is data only: the parent makes its tests in
// its own loop, with no call.
class YMIDIFilter {
public:
    YMIDIFilter() = default;
    virtual ~YMIDIFilter() = default;
    // False only for the range filter, whose predicates cannot be
    // overridden: the parent may test its data in place of the calls.
    bool IsCustom() const { return custom_; }
    virtual bool FilterNote(YMIDINoteEvent& event) { return true; }
    virtual bool FilterController(int32_t offset, double beat, int32_t channel, int32_t controller, double value) {
        return true;
    }
    virtual bool FilterSustain(int32_t offset, double beat, int32_t channel, bool down, double value) { return true; }
    virtual bool FilterSostenuto(int32_t offset, double beat, int32_t channel, bool down, double value) { return true; }
    virtual bool FilterMonoMode(int32_t offset, double beat, int32_t channel) { return true; }
    virtual bool FilterPressure(YMIDINoteEvent& event) { return true; }
    virtual bool FilterProgramChange(int32_t offset, double beat, int32_t channel, uint8_t program) { return true; }
    virtual bool FilterVolume(int32_t offset, double beat, int32_t channel, double value) { return true; }
    virtual bool FilterPanorama(int32_t offset, double beat, int32_t channel, double value) { return true; }
    virtual bool FilterPitchBend(int32_t offset, double beat, int32_t channel, double value) { return true; }

private:
    friend class YMIDIRangeFilter;
    struct DataOnly {};
    explicit YMIDIFilter(DataOnly) : custom_(false) {}

    bool custom_ = true;
};

// A filter by channels, keys, note-on velocities and kinds of event. Keys
// gate notes and polyphonic pressure (channel pressure has no key);
// velocities gate note-ons only, so the note-off of any key that passes
// always gets through and no note is left hanging. All pass by default.
// Settings: set-up thread. Tests: audio thread; allocate nothing; never
// wait.
class YMIDIRangeFilter final : public YMIDIFilter {
    // A parent tests the data in its own note loop.
    friend class YMIDIProcessorBase;

public:
    // The kinds of event, one bit each.
    static constexpr uint16_t kNotes = 0x001;
    static constexpr uint16_t kPressure = 0x002;
    static constexpr uint16_t kControllers = 0x004;
    static constexpr uint16_t kSustain = 0x008;
    static constexpr uint16_t kSostenuto = 0x010;
    static constexpr uint16_t kMonoMode = 0x020;
    static constexpr uint16_t kProgramChange = 0x040;
    static constexpr uint16_t kVolume = 0x080;
    static constexpr uint16_t kPanorama = 0x100;
    static constexpr uint16_t kPitchBend = 0x200;
    static constexpr uint16_t kAllKinds = 0x3FF;

    YMIDIRangeFilter() : YMIDIFilter(DataOnly{}) {}

    void SetChannels(uint16_t mask) { YMIDIGateChanges::Set(channels_, mask); }
    void SetKinds(uint16_t kinds) { YMIDIGateChanges::Set(kinds_, kinds); }
    // Inclusive; an empty range (maximum below minimum) admits nothing.
    void SetKeys(int32_t minimum, int32_t maximum) {
        YMIDIGateChanges::Set(minKey_, minimum);
        YMIDIGateChanges::Set(maxKey_, maximum);
    }
    // Velocities 0..127, inclusive, compared with the event's value
    // (velocity / 127).
    void SetVelocities(int32_t minimum, int32_t maximum) {
        YMIDIGateChanges::Set(minVelocity_, double(minimum) / 127.0);
        YMIDIGateChanges::Set(maxVelocity_, double(maximum) / 127.0);
    }

    // Whether an event of kind on channel (0..15) passes the channel and
    // kind tests.
    bool PassesKind(uint16_t kind, int32_t channel) const {
        return (kinds_ & kind) != 0 && uint32_t(channel) < 16u && (channels_ & (1u << channel)) != 0;
    }
    bool PassesNote(const YMIDINoteEvent& e) const {
        return PassesKind(kNotes, e.channel) && e.note >= minKey_ && e.note <= maxKey_ &&
               (e.kind == YMIDINoteEvent::kNoteOff || (e.value >= minVelocity_ && e.value <= maxVelocity_));
    }
    bool PassesPressure(const YMIDINoteEvent& e) const {
        return PassesKind(kPressure, e.channel) &&
               (e.note == YMIDINoteEvent::kChannelPressureNote || (e.note >= minKey_ && e.note <= maxKey_));
    }

    // The same tests as calls, for callers that hold only a YMIDIFilter.
    bool FilterNote(YMIDINoteEvent& event) override { return PassesNote(event); }
    bool FilterController(int32_t, double, int32_t channel, int32_t, double) override {
        return PassesKind(kControllers, channel);
    }
    bool FilterSustain(int32_t, double, int32_t channel, bool, double) override {
        return PassesKind(kSustain, channel);
    }
    bool FilterSostenuto(int32_t, double, int32_t channel, bool, double) override {
        return PassesKind(kSostenuto, channel);
    }
    bool FilterMonoMode(int32_t, double, int32_t channel) override { return PassesKind(kMonoMode, channel); }
    bool FilterPressure(YMIDINoteEvent& event) override { return PassesPressure(event); }
    bool FilterProgramChange(int32_t, double, int32_t channel, uint8_t) override {
        return PassesKind(kProgramChange, channel);
    }
    bool FilterVolume(int32_t, double, int32_t channel, double) override { return PassesKind(kVolume, channel); }
    bool FilterPanorama(int32_t, double, int32_t channel, double) override { return PassesKind(kPanorama, channel); }
    bool FilterPitchBend(int32_t, double, int32_t channel, double) override { return PassesKind(kPitchBend, channel); }

private:
    uint16_t channels_ = 0xFFFF;
    uint16_t kinds_ = kAllKinds;
    int32_t minKey_ = 0;
    int32_t maxKey_ = 127;
    double minVelocity_ = 0.0;
    double maxVelocity_ = 1.0;
};

class YMIDICountingProcessor;

class YMIDIProcessorBase {
public:
    static constexpr uint16_t kAllChannels = 0xFFFF;
    static constexpr int32_t kChannels = 16;
    static constexpr int32_t kNotes = 128;
    // Controllers with a meaning of their own.
    static constexpr int32_t kBankSelect = 0;
    static constexpr int32_t kVolume = 7;
    static constexpr int32_t kPanorama = 10;
    static constexpr int32_t kSustainPedal = 64;
    static constexpr int32_t kSostenutoPedal = 66;
    static constexpr int32_t kAllNotesOff = 123;
    static constexpr int32_t kMonoMode = 126;
    // The six controllers ProcessMIDIController handles itself.
    static constexpr bool HasOwnMeaning(int32_t controller) {
        return controller == kVolume || controller == kPanorama || controller == kSustainPedal ||
               controller == kSostenutoPedal || controller == kAllNotesOff || controller == kMonoMode;
    }

    YMIDIProcessorBase();
    YMIDIProcessorBase(const YMIDIProcessorBase&) = delete;
    YMIDIProcessorBase& operator=(const YMIDIProcessorBase&) = delete;
    virtual ~YMIDIProcessorBase() = default;

    // --- the handlers -------------------------------------------------------
    // Each runs under the processor's lock when it has one. audio thread
    // (resets also from the set-up thread); allocates nothing; may wait for
    // the processor's lock.
    //
    // Enabled children reset, pedals up, every count zero.
    virtual void Reset();
    // What a note does to this processor once counted; nothing here.
    virtual void ProcessNote(YMIDINoteEvent& event) {}
    // A note the pedals release: ProcessNote.
    virtual void DeliverNote(YMIDINoteEvent& event) { ProcessNote(event); }
    // The children first, then the bookkeeping.
    virtual void ProcessNotePerform(YMIDINoteEvent& event, bool perform);
    // Every child (enabled or not, any channel), then note-offs for every
    // held note, then Reset.
    virtual void ProcessAllNotesOff(int32_t offset, double beat);
    virtual void ProcessSustainPedal(int32_t offset, double beat, int32_t channel, bool down, double value);
    virtual void ProcessSostenutoPedal(int32_t offset, double beat, int32_t channel, bool down, double value);
    // Enabled children's ResetAll, then Reset.
    virtual void ResetAll();
    virtual void ProcessMonoMode(int32_t offset, double beat, int32_t channel);
    virtual void ProcessAftertouch(YMIDINoteEvent& event);
    virtual void ProcessProgramChange(int32_t offset, double beat, int32_t channel, uint8_t program);
    virtual void ProcessVolume(int32_t offset, double beat, int32_t channel, double value);
    virtual void ProcessPanorama(int32_t offset, double beat, int32_t channel, double value);
    virtual void ProcessPitchBend(int32_t offset, double beat, int32_t channel, double value);
    // True when this processor or a child took the controller; the six
    // controllers with a meaning of their own always answer true.
    virtual bool ProcessMIDIController(int32_t offset, double beat, int32_t channel, int32_t controller, double value);

    // The tenth handler of a processor: a controller-like event (number,
    // value, channel 0..15, flag byte). The base passes it, under the
    // processor lock, to every enabled sub-processor listening on channel.
    // audio thread; allocates nothing; may wait for the processor lock.
    virtual void DispatchHandler10(int32_t number, double value, int32_t channel, uint8_t flag);

    // --- the bookkeeping the handlers share ---------------------------------
    // Counts a note and, with perform, calls ProcessNote. Also called
    // directly for notes the arpeggiator and the slots make. False when the
    // lock could not be taken or the counts were found inconsistent.
    bool ProcessNotePerformCore(YMIDINoteEvent& event, bool perform);
    void ProcessSustain(int32_t offset, double beat, int32_t channel, bool down, double value);
    void ProcessSostenuto(int32_t offset, double beat, int32_t channel, bool down, double value);
    void ForwardNote(YMIDINoteEvent& event);
    void ForwardSustain(int32_t offset, double beat, int32_t channel, bool down, double value);
    void ForwardSostenuto(int32_t offset, double beat, int32_t channel, bool down, double value);

    // --- the tree (set-up thread; allocates) --------------------------------
    void AddSubProcessor(YMIDIProcessorBase* processor);
    // Takes out the first entry of processor, keeping the others' order;
    // false when it is not in the list. set-up thread.
    bool RemoveSubProcessor(const YMIDIProcessorBase* processor);
    int32_t GetSubProcessorCount() const { return subProcessors_.GetCount(); }
    YMIDIProcessorBase* GetSubProcessor(int32_t index) const { return subProcessors_[index]; }

    // --- what a parent reads of its child ------------------------------------
    bool IsMIDIEnabled() const { return enabled_; }
    void SetMIDIEnabled(bool enabled) { YMIDIGateChanges::Set(enabled_, enabled); }
    void SetChannelMask(uint16_t mask) { YMIDIGateChanges::Set(channelMask_, mask); }
    uint16_t GetChannelMask() const { return channelMask_; }
    bool ListensOn(int32_t channel) const {
        return channel >= 0 && channel < kChannels && (channelMask_ & (1u << channel)) != 0;
    }
    // Notes a parent forwards, inclusive, compared as signed bytes (so a
    // range above 127 admits nothing).
    void SetNoteRange(int32_t minimum, int32_t maximum) {
        YMIDIGateChanges::Set(minNote_, int8_t(uint8_t(minimum)));
        YMIDIGateChanges::Set(maxNote_, int8_t(uint8_t(maximum)));
    }
    bool AdmitsNote(uint8_t note) const { return int8_t(note) >= minNote_ && int8_t(note) <= maxNote_; }
    int32_t GetLowestNote() const { return minNote_; }
    int32_t GetHighestNote() const { return maxNote_; }
    // Whether a note on channel (0..15) reaches the processor: enabled,
    // listening on the channel and the note within the range.
    // audio thread; allocates nothing; never waits
    bool ReceivesNote(int32_t channel, int32_t note) const {
        return enabled_ && ListensOn(channel) && note >= 0 && note <= 127 && AdmitsNote(uint8_t(note));
    }
    // The gate (not owned), null for none.
    void SetFilter(YMIDIFilter* filter) { YMIDIGateChanges::Set(filter_, filter); }
    YMIDIFilter* GetFilter() const { return filter_; }
    // The lock every handler holds (not owned, recursive), null for none.
    void SetLock(YLockable* lock) { YMIDIGateChanges::Set(lock_, lock); }
    YLockable* GetLock() const { return lock_; }
    const YString& GetProcessorName() const { return name_; }
    void SetProcessorName(const YString& name) { name_ = name; }

    // --- state ----------------------------------------------------------------
    int32_t GetHeldCount(int32_t channel, int32_t note) const;
    int32_t GetSustainedCount(int32_t channel, int32_t note) const;
    int32_t GetSostenutoCount(int32_t channel, int32_t note) const;
    // Whether the channel's arrays hold entries (since its first note).
    bool HasChannelArrays(int32_t channel) const { return channelInUse_[channel] != 0; }
    int32_t GetChannelCount(int32_t channel) const { return channelTotals_[channel]; }
    // Sums over the channels in use, made when asked, so counting a note
    // keeps no totals.
    int32_t GetTotalHeld() const;
    int32_t GetHeldTotal(int32_t note) const;
    int32_t GetSustainedTotal(int32_t note) const;
    bool IsSustainDown() const { return sustainDown_; }
    bool IsSostenutoDown() const { return sostenutoDown_; }
    void SetSustainEnabled(bool on) { sustainEnabled_ = on; }
    void SetSostenutoEnabled(bool on) { sostenutoEnabled_ = on; }
    double GetPedalThreshold() const { return pedalThreshold_; }
    double GetVolume() const { return volume_; }
    double GetPanorama() const { return panorama_; }
    double GetPitchBend() const { return pitchBend_; }
    int32_t GetBankSelect(int32_t channel) const { return bankSelect_[channel]; }

protected:
    // Whether child takes events of channel: enabled and listening.
    static bool Admits(const YMIDIProcessorBase& child, int32_t channel) {
        return child.enabled_ && child.ListensOn(channel);
    }
    // Whether child's filter (when it has one) lets an event of kind on
    // channel through: a range filter's data tested here, any other filter
    // asked by passes(filter).
    template <typename Passes>
    static bool FilterPasses(const YMIDIProcessorBase& child, uint16_t kind, int32_t channel, Passes&& passes) {
        YMIDIFilter* const f = child.filter_;
        if (f == nullptr) {
            return true;
        }
        return f->IsCustom() ? passes(*f) : static_cast<const YMIDIRangeFilter*>(f)->PassesKind(kind, channel);
    }
    // A child whose handlers are the ones here, with no lock and no
    // children: what an event does to it, its parent can do in place.
    bool IsPlainLeaf() const { return countsOnly_ && lock_ == nullptr && subProcessors_.GetCount() == 0; }
    // Runs body under the lock (when there is one). A note passes through
    // several locked steps of the same processor: the thread that holds the
    // lock here runs the nested ones without taking it again.
    template <typename Body>
    void Locked(Body&& body) {
        if (lock_ == nullptr) {
            body();
            return;
        }
        const uint64_t self = lh::platform::CurrentThreadId();
        if (lockOwner_.load(std::memory_order_relaxed) == self) {
            body();
            return;
        }
        YScopedLock hold(*lock_);
        struct Owner {
            std::atomic<uint64_t>& owner;
            ~Owner() { owner.store(0, std::memory_order_relaxed); }
        } owner{lockOwner_};
        lockOwner_.store(self, std::memory_order_relaxed);
        body();
    }
    // Runs body as Locked does when the lock can be had without waiting;
    // false (body not run) while another thread holds it. For the audio
    // thread, which then leaves its messages due for a later piece.
    // audio thread; allocates nothing; never waits.
    template <typename Body>
    bool TryLocked(Body&& body) {
        const uint64_t self = lh::platform::CurrentThreadId();
        if (lock_ == nullptr || lockOwner_.load(std::memory_order_relaxed) == self) {
            body();
            return true;
        }
        if (!lock_->Lock(false, true, false)) {
            return false;
        }
        struct Hold {
            YLockable& lock;
            std::atomic<uint64_t>& owner;
            ~Hold() {
                owner.store(0, std::memory_order_relaxed);
                lock.Unlock(true);
            }
        } hold{*lock_, lockOwner_};
        lockOwner_.store(self, std::memory_order_relaxed);
        body();
        return true;
    }
    // call(child) for every child that takes events of channel and whose
    // filter (when it has one) passes them: passes(filter).
    template <typename Passes, typename Call>
    void ForEachAdmitted(int32_t channel, uint16_t kind, Passes&& passes, Call&& call) {
        Locked([&] {
            for (YMIDIProcessorBase* child : subProcessors_) {
                if (Admits(*child, channel) && FilterPasses(*child, kind, channel, passes)) {
                    call(*child);
                }
            }
        });
    }
    // A channel value (volume, panorama, pitch bend) kept here, then
    // handed to the children that take it by handle(child); a plain leaf
    // keeps it in place.
    template <typename Passes, typename Handle>
    void ForwardChannelValue(double YMIDIProcessorBase::*field, uint16_t kind, int32_t channel, double value,
                             Passes&& passes, Handle&& handle) {
        Locked([&] {
            this->*field = value;
            ForEachAdmitted(channel, kind, passes, [&](YMIDIProcessorBase& child) {
                if (child.IsPlainLeaf()) {
                    child.*field = value;
                } else {
                    handle(child);
                }
            });
        });
    }
    // A channel coming into use starts from zero counts. audio thread;
    // allocates nothing; never waits.
    void EnsureChannelArrays(int32_t channel) {
        if (channelInUse_[channel] == 0) {
            ClearChannelCounts(channel);
        }
    }
    void ClearChannelCounts(int32_t channel);
    // A note-off made by the processor after the counts dropped.
    void DeliverRelease(int32_t offset, double beat, int32_t channel, int32_t note);
    // H and N of a channel and note shrink by one when H is above 0.
    void ReleaseOne(int32_t channel, int32_t note);

    int8_t pendingController_ = -1;  // the 0..31 controller waiting for its low half
    uint8_t pendingValue_ = 0;
    int32_t bankSelect_[kChannels] = {};

private:
    friend class YMIDICountingProcessor;
    struct CountsOnly {};
    explicit YMIDIProcessorBase(CountsOnly) : YMIDIProcessorBase() { countsOnly_ = true; }

    // The held, sustained and sostenuto counts lie in three planes, each a
    // channel's 128 notes after another's. A note-on touches only the held
    // plane, and the other two only while their pedal is down, so a stream
    // played on a channel or two keeps every processor's counts it reaches
    // in a few cache lines.
    static constexpr int32_t kPlane = kChannels * kNotes;
    static constexpr int32_t kHeldSlot = 0;
    static constexpr int32_t kSustainedSlot = 1;
    static constexpr int32_t kSostenutoSlot = 2;
    // Unsigned, so an index needs no sign extension on the note path.
    static uint32_t CountIndex(int32_t channel, int32_t which, int32_t note) {
        return uint32_t(which) * uint32_t(kPlane) + uint32_t(channel) * uint32_t(kNotes) + uint32_t(note);
    }
    int32_t& Held(int32_t channel, int32_t note) { return cells_[CountIndex(channel, kHeldSlot, note)]; }
    int32_t& Sustained(int32_t channel, int32_t note) { return cells_[CountIndex(channel, kSustainedSlot, note)]; }
    int32_t& Sostenuto(int32_t channel, int32_t note) { return cells_[CountIndex(channel, kSostenutoSlot, note)]; }
    const int32_t& CountAt(int32_t channel, int32_t which, int32_t note) const {
        return cells_[CountIndex(channel, which, note)];
    }
    // The counting of ProcessNotePerformCore: false when the counts were
    // found inconsistent. Calls nothing (beyond a channel's first clear).
    // The event carries the counts after it.
    bool CountNote(YMIDINoteEvent& event);
    // The same for channel c (0..15) and note n (0..127), the counts after
    // it in out: the form a parent's loop calls, with nothing of the
    // event to read again after each child's stores.
    struct Counted {
        int32_t note;
        int32_t channel;
        uint8_t sustained;
    };
    bool CountNoteAt(uint32_t c, uint32_t n, bool on, Counted& out);
    bool CoreLocked(YMIDINoteEvent& event, bool perform);
    // ProcessNotePerform of a processor with children or a lock.
    [[gnu::noinline, gnu::flatten]] void PerformInTree(YMIDINoteEvent& event, bool perform);
    // ForwardNote under a lock already held.
    void ForwardToChildren(YMIDINoteEvent& event);
    // ForwardToChildren for a note-on (on) or a note-off on channels 0..15
    // and notes 0..127.
    template <bool on>
    void ForwardThroughGates(YMIDINoteEvent& event);
    // The same for a note above 127 (compared as a signed byte by the
    // children's ranges), from the children themselves.
    void ForwardHighNote(YMIDINoteEvent& event);
    // Builds the note gates from the children (count of changes seen).
    [[gnu::cold]] void BuildGates(uint64_t changes);

    // What a note needs to know of a child, side by side for all the
    // children: channels (none when the child is off or its filter takes
    // no notes), the keys and note-on velocities of its range and its
    // filter together, and the road: counted here or handed over, with or
    // without a filter of its own asked first.
    struct NoteGate {
        YMIDIProcessorBase* child;
        YMIDIFilter* filter;  // asked first when not null
        double minVelocity;
        double maxVelocity;
        uint16_t channels;
        int16_t minKey;
        int16_t maxKey;
        bool countHere;
    };
    YArray<NoteGate> gates_;
    uint64_t gatesBuiltAt_ = ~uint64_t(0);

    // What a parent reads of each child for every note, and what counting
    // a note reads, first and together: one cache line of the object.
    YMIDIFilter* filter_ = nullptr;
    YLockable* lock_ = nullptr;
    int32_t* cells_ = nullptr;                   // the first cell, inside counts_
    YArray<YMIDIProcessorBase*> subProcessors_;  // not owned
    bool enabled_ = true;
    // Set only by the counting processor, whose handlers are final.
    bool countsOnly_ = false;
    uint16_t channelMask_ = kAllChannels;
    int8_t minNote_ = 0;
    int8_t maxNote_ = 127;
    bool sustainEnabled_ = true;
    bool sostenutoEnabled_ = true;
    bool sustainDown_ = false;
    bool sostenutoDown_ = false;
    double pedalThreshold_ = 0.5;
    double volume_ = 0.5;
    double panorama_ = 0.0;
    double pitchBend_ = 0.0;
    // The three planes of 16 channels x 128 notes, taken at construction,
    // starting at cells_; a channel's entries count only while it is in
    // use.
    YArray<int32_t> counts_;
    // -1 (all bits) for a channel in use, else 0: a mask the totals apply.
    int32_t channelInUse_[kChannels] = {};
    int32_t channelTotals_[kChannels] = {};
    // The thread inside Locked, or 0; only that thread writes its own id,
    // so a match means this thread holds the lock already.
    std::atomic<uint64_t> lockOwner_{0};
    YCriticalSection processorLock_;  // guards the child list
    YString name_;
};

// A processor that only keeps the counts, pedals and channel values: its
// handlers are the base's and cannot be overridden, so a parent counts a
// note for it (and takes its pitch bend, volume and panorama) in its own
// loop, with no call, while it has no lock and no children.
class YMIDICountingProcessor final : public YMIDIProcessorBase {
public:
    YMIDICountingProcessor() : YMIDIProcessorBase(CountsOnly{}) {}
};

// The plug-in's processor: raw messages in, the host's transport for beat
// positions, and an output for the notes the plug-in makes.
class YMIDIProcessor : public YMIDIProcessorBase {
public:
    // Transport flag: the host is playing.
    static constexpr uint8_t kPlaying = 0x01;

    // Decodes one channel message (three bytes; data bytes are masked to
    // seven bits) and runs its handler. True for notes, pressure, pitch
    // bend and controllers some handler took; false for program changes,
    // anything that is no channel message, and after a failure.
    // audio thread; allocates nothing; may wait for the processor's lock.
    bool ProcessMIDIEvent(int32_t offset, const uint8_t bytes[3]);
    // Note on (0x90) or off (0x80) with velocity rint(value x 127) and a
    // fourth byte 1, through the output. audio thread; allocates nothing;
    // never waits.
    void SendNote(int32_t offset, int32_t channel, int32_t note, double value, bool on);

    void SetMIDIOutput(YMIDIEventSink* output) { output_ = output; }
    YMIDIEventSink* GetMIDIOutput() const { return output_; }
    // The transport the beat positions follow; the plug-in sets it per
    // block. audio thread.
    void SetTransport(double tempo, double position, bool playing) {
        // Every piece of a block sets the transport, nearly always at the
        // tempo it had: the division then would give back the value it
        // left, bit for bit (the same tempo bits over the same rate).
        if (__builtin_bit_cast(uint64_t, tempo) != __builtin_bit_cast(uint64_t, tempo_)) {
            tempo_ = tempo;
            beatsPerSample_ = tempo_ / (sampleRate_ * 60.0);
        }
        position_ = position;
        transportFlags_ = uint8_t(playing ? transportFlags_ | kPlaying : transportFlags_ & ~kPlaying);
    }
    // SetTransport at the tempo and play state it holds: the position only.
    void SetTransportPosition(double position) { position_ = position; }
    double GetTempo() const { return tempo_; }
    double GetPosition() const { return position_; }
    bool IsPlaying() const { return (transportFlags_ & kPlaying) != 0; }
    double GetMIDISampleRate() const { return sampleRate_; }
    void SetMIDISampleRate(double rate) {
        sampleRate_ = rate;
        beatsPerSample_ = tempo_ / (sampleRate_ * 60.0);
    }

    // Value of a 7-bit controller: 0 and 1 give 0, 127 gives 1.
    static double ControllerValue(int32_t v) { return double((v < 1 ? 1 : v) - 1) / 126.0; }
    // Value of a 14-bit controller pair.
    static double WideControllerValue(int32_t w) { return double((w < 1 ? 1 : w) - 1) / 16382.0; }
    // Pressure: full pressure gives 126/127.
    static double PressureValue(int32_t v) { return v >= 1 ? double(v - 1) / 127.0 : 0.0; }

private:
    bool DecodeController(int32_t offset, double beat, int32_t channel, uint8_t number, int32_t v);

    YMIDIEventSink* output_ = nullptr;
    double tempo_ = 120.0;
    double position_ = 0.0;
    uint8_t transportFlags_ = 0;
    double sampleRate_ = 48000.0;
    // Kept with the tempo and the rate: a message's beat position then
    // takes no division.
    double beatsPerSample_ = 120.0 / (48000.0 * 60.0);
};
