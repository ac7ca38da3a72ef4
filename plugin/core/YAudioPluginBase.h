#pragma once
// The plug-in base: the parameter registry with the plug-in's real hooks,
// names, buses, the locks every plug-in owns, its ten event sources, the
// shared state of a plug-in tree, and the base lifecycle (initialise, shut
// down, the locked set-up and the editor-side set-up after it).
//
// Locks, all recursive for one thread. Wherever more than one is held they
// are taken in this order: settings lock, processing lock, parameter lock.
// The audio thread only tries the processing lock in shared mode and then
// holds the parameter lock shared for the block; set-up, rebuilds and state
// loads take them exclusively in the order above. The processing and
// parameter locks are critical sections until UseRWLocks replaces them by
// reader-writer locks, which it may do only while no other thread has used
// the plug-in's locks.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YEvent.h"
#include "core/concurrency/YUntorn.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "dsp/midi/YMIDIProcessorBase.h"
#include "platform/Thread.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/core/YCommandRing.h"
#include "plugin/core/YSharedBufferBank.h"
#include "plugin/core/YPluginOptions.h"
#include "plugin/parameters/YMeterPostBox.h"
#include "plugin/parameters/YParameterEventQueue.h"
#include "plugin/parameters/YParameterRegistry.h"
#include "plugin/parameters/YUndoList.h"

class YAudioPluginBase : public YParameterRegistry, public YMIDIProcessor, public YMIDIEventSink {
public:
    // The ten event sources, numbered as everywhere in the framework.
    enum EventId : int32_t {
        kEventBeforeRebuild = 1,
        kEventAfterRebuild = 2,
        kEventMaxBlockSize = 3,
        kEventLatency = 4,
        kEventSetupGUI = 5,
        kEventSetupGUIHook = 6,
        kEventUpdateSetup = 7,
        kEvent8 = 8,
        kEventPackedCommand = 9,
        kEvent10 = 10,
    };
    static constexpr int32_t kEventCount = 10;

    // Tree flags.
    static constexpr uint8_t kTreeChildParameters = 0x01;  // set on a child by CreateParameters
    static constexpr uint8_t kTreeInherited = 0x40;        // copied from parent to child
    static constexpr uint8_t kTreeAttached = 0x80;         // attached to a parent
    // Sharing flags.
    static constexpr uint8_t kShareRWLocks = 0x01;
    static constexpr uint8_t kShareParentState = 0x02;
    static constexpr uint8_t kShareParametersChanged = 0x04;
    // Update flags.
    static constexpr uint8_t kUpdateRelist = 0x01;
    static constexpr uint8_t kUpdateSetupChanged = 0x04;
    static constexpr uint8_t kUpdateStoring = 0x08;
    // Bus flags.
    static constexpr uint8_t kBusNoBlockSinceSetup = 0x02;
    // Blocks that started less than this long ago mean audio is running.
    static constexpr uint32_t kAudioRunningMs = 1025;
    static constexpr int32_t kNameCount = 5;
    // Scheduled MIDI events kept at once; the storage is taken at
    // construction, so scheduling never allocates on the audio thread.
    static constexpr int32_t kScheduledMIDILimit = 1025;
    // The arrays grow to powers of two: room for the limit without growing.
    static constexpr int32_t kScheduledMIDICapacity = 2048;
    static_assert(kScheduledMIDICapacity >= 2 * (kScheduledMIDILimit - 1));

    explicit YAudioPluginBase(const YPluginCreateInfo& info);
    ~YAudioPluginBase() override;

    // --- lifecycle (set-up thread; allocates) ------------------------------
    // Lists the parameters and stores the digest of their host names.
    virtual void Initialize();
    // Frees the child item list (not the items) and clears the parameters.
    virtual void Shutdown();
    // Runs under the processing lock on every set-up: transport record,
    // meter constants, items take over their values, queues cleared, then
    // the GUI set-up request and the changed event are posted.
    virtual void Setup_Locked();
    // GUI thread, after a set-up.
    virtual void SetupGUI();
    virtual void SetupGUIHook() {}
    // The next block applies every queued value and empties the queues.
    virtual void UpdateSetup() {
        updateFlags_.fetch_or(kUpdateSetupChanged);
        NoteUpkeep();
    }
    virtual void UpdateFromParameters() {}
    virtual void AfterStateLoad() = 0;
    virtual void ApplyPendingEditorSize() = 0;

    // --- names --------------------------------------------------------------
    void SetNameAndCategory(const YString& name, const YString& category);
    virtual YString GetName() const { return names_[0]; }
    virtual YString GetText() const { return YString(); }
    // Told when the host's track name or colour, or its second text,
    // changed (the host interface holds them). Set-up or GUI thread.
    virtual void OnTrackInfoChanged() {}
    const YString& GetNameAt(int32_t index) const { return names_[index]; }
    const YString& GetCategory() const { return category_; }
    const YPluginCreateInfo& GetCreateInfo() const { return createInfo_; }

    // --- virtual slots of the base ------------------------------------------
    virtual int32_t GetPresetKind() const { return 0; }
    // The preset-target load from an element stays callable beside it.
    using YStorable::LoadPreset;
    virtual int32_t LoadPreset(YStoreContext& context) { return 0; }
    virtual void PresetHook() {}
    virtual void StoreContent(YStoreContext& context) { Store(context); }
    virtual void StorePartial(YStoreContext& context) { Store(context); }
    virtual void ReservedHook20() {}
    virtual void ReservedHook32() {}
    virtual int32_t ReservedQuery33() const { return 0; }
    virtual bool ReservedQuery44() const { return true; }
    virtual void InvalidateEditor() {}
    virtual void RequestEditorLayout() {}
    virtual void OnPackedCommand(int32_t lowByte, int32_t upper) {}
    // The block processing of a module. audio thread; allocates nothing;
    // never waits.
    virtual void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) {}
    virtual void ProcessUpdate() {}
    virtual int32_t GetLatency() const { return 0; }
    virtual int32_t GetTailSize() const { return -1; }
    virtual void ResetMIDIState() {}
    virtual bool CreateModulationParameters() { return false; }
    virtual int32_t GetParameterGroupNumber() const { return 1; }
    virtual bool IsParameterLinked(int32_t index) const { return false; }
    virtual void OnParameterChanged(int32_t index, double value) {}
    // The next change opens a new undo step.
    virtual void EndUndoMerge() { openUndoStep_ = nullptr; }
    // A context-menu request on a parameter; true when it was taken.
    virtual bool ShowParameterMenu(int32_t index, void* argument) { return false; }
    YString GetModulePath() const override;

    // --- host -----------------------------------------------------------------
    void SetHostInterface(YAudioPluginInterface* host) { host_ = host; }
    YAudioPluginInterface* GetHostInterface() const { return host_; }
    // Tells the host to re-read the names when their digest changed (or
    // always when forced). set-up or GUI thread; allocates.
    void RefreshParameterNames(bool force);
    const YString& GetParameterDigest() const { return digest_; }
    // Nothing here; YAudioPlugin passes it to the host.
    void SendMIDIEvent(int32_t position, const uint8_t bytes[4]) override {}

    // --- sample-accurate parameter events and MIDI scheduling ---------------
    // One value of a host block: its position (a sample offset in the block
    // or kEndOfBlock), the parameter's index and the normalised value.
    struct HostValue {
        int32_t position;
        int32_t index;
        double value;
    };
    // Applies a value at once or queues it as a timed point. position: a
    // sample offset in the current host block, or kEndOfBlock. Any thread;
    // allocates nothing once the parameter list is built; waits for the
    // parameter lock, except inside a block on its own thread, where the
    // block's shared hold already keeps every other writer out.
    void SetParameterEdited(int32_t position, int32_t index, double value) override;
    // SetParameterEdited of a block's values at once, in order, under one
    // try of the parameter lock: values that find it busy keep their
    // positions and are queued by the next block. Any thread; allocates
    // nothing once the parameter list is built; never waits.
    void SetParametersEdited(const HostValue* values, int32_t count);
    void CancelParameterEvents(int32_t index) override;
    // Drops every queue. Outside a block it also keeps a spare queue per
    // parameter, and allocates when the list grew (set-up thread).
    void ClearParameterEvents() override;
    // The three steps the road calls around its sub-blocks, under the block
    // lock. Prepare returns the first sub-block's length and may lower the
    // sub-block limit; Process sets every ramping parameter to its value for
    // the end of the coming n samples and returns the largest length allowed
    // after them. audio thread; allocates nothing; never waits.
    int32_t InterpolationPrepare(int32_t length, int32_t& subBlockLimit, int32_t modulationBlockSize);
    int32_t InterpolationProcess(int32_t n, int32_t limit);
    void InterpolationFinish();
    // InterpolationProcess, in line in the road's piece loop: every piece of
    // a ramp steps its queues. The values' mark is left to the piece that
    // follows (TakeOwnChanges); InterpolationProcess publishes it.
    [[gnu::always_inline]] int32_t StepParameterQueues(int32_t n, int32_t limit) {
        // Most blocks carry no point: nothing to walk.
        if (activeQueues_.IsEmpty()) {
            return limit;
        }
        const OwnMarks marks(*this);
        return StepParameterQueuesMarked(n, limit);
    }
    // StepParameterQueues for a caller that holds the plug-in's OwnMarks
    // for all its pieces (the piece loop), so that a piece does not set and
    // restore the mark. audio thread; allocates nothing; never waits.
    [[gnu::always_inline]] int32_t StepParameterQueuesMarked(int32_t n, int32_t limit) {
        if (activeQueues_.IsEmpty()) {
            return limit;
        }
        GuardedCallInLine(
            "YAudioPluginBase::InterpolationProcess", [&]() __attribute__((always_inline)) {
                YParameterEventQueue* node = activeQueues_.Head();
                while (node != nullptr) {
                    YParameterEventQueue* following = node->next;
                    double value = 0.0;
                    int32_t next = limit;
                    const bool finished = node->Step(n, value, next);
                    SetQueuedValue(*node, value);
                    if (finished) {
                        RecycleQueue(node);
                    } else {
                        limit = std::min(limit, next);
                    }
                    node = following;
                }
            });
        return limit;
    }
    // A queue's parameter set to value: the plain linear setter in line for
    // the item the queue found to have it (every sub-block of a ramp sets
    // one), any other through its virtual setter. audio thread; allocates
    // nothing; never waits.
    [[gnu::always_inline]] void SetQueuedValue(const YParameterEventQueue& node, double value) {
        YParameterItem* const item = GetParameter(node.index).item;
        if (item == node.plainItem) {
            static_cast<YTypedItem<YValue>*>(item)->YTypedItem<YValue>::SetNormalized(value);
        } else {
            item->SetNormalized(value);
        }
    }
    // Every queued point's parameter takes the value its queue ends at, and
    // the queues are let go, as a set-up's first block does: for a block
    // whose processing stands still (a bypass), so that it comes back on
    // the values the host set. Under the block lock. audio thread;
    // allocates nothing; never waits.
    void TakeLastParameterValues() {
        if (!activeQueues_.IsEmpty()) {
            GuardedCall("YAudioPluginBase::TakeLastParameterValues", [&] { EndParameterQueues(); });
        }
    }
    // Every parameter's and child item's block ramp starts from where it
    // stands now (its previous value taken from its target, which points
    // queued for this block start from), as after a set-up: for the first
    // block after processing stood still. Under the block lock.
    // audio thread; allocates nothing; never waits.
    void StartRampsAtValues();
    // The nearest boundary any ramp needs, kEndOfBlock when none ramps.
    // audio thread; allocates nothing; never waits.
    int32_t NextParameterEventPosition() const;
    int32_t GetParameterEventQueueCount() const { return activeQueues_.GetCount(); }
    const YParameterEventQueue* FindParameterEventQueue(int32_t index) const { return activeQueues_.Find(index); }
    // Queues a MIDI message for the block at position (host rate). A full
    // list makes room by dropping its earliest message that releases
    // nothing; releases (note-offs, sustain off, all notes or sound off)
    // are never lost, at worst folded into an all-notes-off of their
    // channel. audio thread (the thread that runs the blocks);
    // allocates nothing; never waits.
    void ScheduleMIDIEvent(int32_t position, const uint8_t bytes[4]);
    // {sample offset, four MIDI bytes}: at host rate when handed to
    // ScheduleMIDIEvents, at the processing rate in the block's list.
    struct ScheduledMIDIEvent {
        int32_t offset;
        uint8_t bytes[4];
    };
    // A host block's messages at once, each as ScheduleMIDIEvent takes it,
    // in order. audio thread; allocates nothing; never waits.
    void ScheduleMIDIEvents(const ScheduledMIDIEvent* events, int32_t count);
    // A block's run of up to `most` messages written straight into the
    // schedule: what ScheduleMIDIEvent checks for each message (room in the
    // list, the processing rate's factor, the offset's bounds) is checked
    // once for the run. Open only while nothing would make ScheduleMIDIEvent
    // act otherwise for any message of the run (a full list, offsets beyond
    // the 32-bit range); a closed view takes each message through
    // ScheduleMIDIEvent. Entries the run leaves unused go with the view. audio
    // thread; allocates nothing; never waits.
    class MIDIScheduleView {
    public:
        MIDIScheduleView(YAudioPluginBase& plugin, int32_t most, int32_t frames) : plugin_(plugin) {
            auto& list = plugin_.scheduledMIDI_;
            const int32_t count = list.GetCount();
            // Room for the whole run without making any: no message of it would
            // compact the list or drop one.
            if (most < 0 || frames < 1 || count + int64_t(most) > kScheduledMIDILimit ||
                count + most > list.GetCapacity()) {
                return;
            }
            // Every offset the run can give within the 32-bit range, so the two
            // limits AppendScheduledMIDI applies change none of them.
            const int64_t factor = plugin_.factorInUse_;
            const int64_t last = int64_t(frames - 1) * factor + plugin_.eventOffset_;
            const int64_t first = int64_t(plugin_.eventOffset_) + plugin_.midiElapsed_;
            if (factor < 1 || last > INT32_MAX || last + plugin_.midiElapsed_ > INT32_MAX || first < INT32_MIN) {
                return;
            }
            // The run's entries are made now (the storage is reserved, so
            // nothing is allocated) and the unused ones go when the view does.
            list.SetCount(count + most);
            first_ = count;
            to_ = list.Data() + count;
            factor_ = plugin_.factorInUse_;
            base_ = plugin_.eventOffset_ + plugin_.midiElapsed_;
            thru_ = plugin_.midiThru_ != 0;
        }
        ~MIDIScheduleView() {
            if (to_ != nullptr) {
                plugin_.scheduledMIDI_.SetCountKeepingStorage(first_ + added_);
                plugin_.NoteUpkeep();
            }
        }
        MIDIScheduleView(const MIDIScheduleView&) = delete;
        MIDIScheduleView& operator=(const MIDIScheduleView&) = delete;
        // position within 0 .. frames - 1 at host rate.
        void Add(int32_t position, const uint8_t bytes[4]) {
            if (to_ == nullptr) [[unlikely]] {
                plugin_.ScheduleMIDIEvent(position, bytes);
                return;
            }
            if (thru_) {
                plugin_.SendMIDIEvent(position, bytes);
            }
            ScheduledMIDIEvent& e = to_[added_++];
            e.offset = position * factor_ + base_;
            std::memcpy(e.bytes, bytes, 4);
        }

    private:
        YAudioPluginBase& plugin_;
        ScheduledMIDIEvent* to_ = nullptr;
        int32_t first_ = 0;
        int32_t added_ = 0;
        int32_t factor_ = 1;
        int32_t base_ = 0;
        bool thru_ = false;
    };
    int32_t GetScheduledMIDICount() const { return scheduledMIDI_.GetCount() - midiSent_; }
    // Messages that could not be kept because the list was full.
    int32_t GetDroppedMIDICount() const { return droppedMIDI_; }
    void SetSampleAccurateEvents(bool on) { sampleAccurateEvents_ = on ? 1 : 0; }
    void SetMIDIThru(bool on) { midiThru_ = on ? 1 : 0; }
    // Whether this thread runs a block of this plug-in right now.
    bool InBlockOnThisThread() const;
    // The id of the thread inside this plug-in's block, 0 outside any:
    // within its own block, a plug-in's own thread, looked up once by its
    // lock. audio thread; allocates nothing; never waits
    uint64_t GetBlockThread() const { return blockThread_.load(std::memory_order_relaxed) & ~kBlockLeftBelow; }
    // Whether this thread is inside a block of any plug-in: the audio
    // thread, also where a host's block drives a module's items before the
    // module's own block. Any thread; never waits
    static bool IsInAnyBlockOnThisThread();
    // Whether this thread is applying a value a host sent (hosts automate
    // from the audio thread, between blocks). Any thread; never waits.
    static bool IsApplyingHostValueOnThisThread();

    // --- tree -------------------------------------------------------------------
    virtual YAudioPluginBase* GetParentPlugin() const { return nullptr; }
    bool IsAttached() const { return (treeFlags_ & kTreeAttached) != 0; }
    uint8_t GetTreeFlags() const { return treeFlags_; }
    uint8_t GetSharingFlags() const { return sharingFlags_.load(); }
    YPluginSharedState& SharedState() { return *sharedState_; }
    YPluginSharedState& GUISharedState() { return *guiSharedState_; }
    // Connected by a parent to its child's after-rebuild event.
    void ForwardChildListUpdated(YValueEventPayload* payload);
    // The tenth MIDI handler: the base dispatch, then, when forwarding is
    // on, the packed command is queued for the GUI thread. audio thread;
    // allocates nothing; may wait for the processor lock.
    void DispatchHandler10(int32_t number, double value, int32_t channel, uint8_t flag) override;
    void SetForwarding(int16_t forwarding) { forwarding_ = forwarding; }
    // Fires the packed-command event for each queued command, oldest
    // first. GUI thread (the plug-in's periodic tick and SetupGUI).
    void DeliverPackedCommands();
    // Commands dropped because the queue was full.
    int32_t GetDroppedCommandCount() const { return droppedCommands_.load(); }
    // Commands queued between two deliveries at the most.
    static constexpr int32_t kPackedCommandCapacity = 256;

    // --- locks --------------------------------------------------------------------
    // Every use of the processing and parameter locks goes through these,
    // so UseRWLocks can tell whether another thread has used them.
    YLockable& ProcessingLock();
    YLockable& ParameterLock();
    YCriticalSection& SettingsLock() { return settingsLock_; }
    YCriticalSection& EditorLock() { return editorLock_; }
    bool UsesRWLocks() const { return (sharingFlags_.load() & kShareRWLocks) != 0; }
    // Ends the express road's plan: the next block takes the general road
    // and plans again from what it finds. Every set-up ends it (the set-up
    // lock does), so does anything that changes what the plan assumed
    // outside one. any thread; allocates nothing; never waits.
    void EndExpressPlan() {
        expressGeneration_.fetch_add(1, std::memory_order_release);
        NoteUpkeep();
    }
    uint32_t GetExpressGeneration() const { return expressGeneration_.load(std::memory_order_acquire); }
    // The upkeep word: raised by every writer of what a child's block
    // would otherwise look at again each block (option bytes and surround
    // volumes edited in place, queued parameter points, kept host values,
    // scheduled MIDI, a set-up asked for, a plan ended), after its write.
    // The adapter's express roads read it for a top plug-in as the child's
    // short road does for a child (each plug-in is one or the other). A child block
    // that finds it down takes its short road on what its last checked
    // block found; one that finds it up takes it down first, then checks
    // everything (TakeUpkeep), so a write that lands meanwhile raises it
    // for the next block. any thread; allocates nothing; never waits.
    void NoteUpkeep() { upkeep_.store(1, std::memory_order_release); }
    // Whether the word was up, leaving it down; what its writers wrote
    // before they raised it is seen from here on. audio thread, under the
    // block locks.
    bool TakeUpkeep() {
        return upkeep_.load(std::memory_order_relaxed) != 0 && upkeep_.exchange(0, std::memory_order_acquire) != 0;
    }
    // Raises the word as the writer's scope ends, however it ends: for
    // writers with several ways out.
    class UpkeepOnLeave {
    public:
        explicit UpkeepOnLeave(YAudioPluginBase& plugin) : plugin_(plugin) {}
        ~UpkeepOnLeave() { plugin_.NoteUpkeep(); }
        UpkeepOnLeave(const UpkeepOnLeave&) = delete;
        UpkeepOnLeave& operator=(const UpkeepOnLeave&) = delete;

    private:
        YAudioPluginBase& plugin_;
    };

    // --- state read by tests and the processing road ---------------------------
    YValueEvent& Event(int32_t id) { return events_[id - 1]; }
    YValueEvent& ChangedEvent() { return changedEvent_; }
    // The queue the GUI-side posts go to (the process's GUI queue unless
    // set); null delivers them at once.
    void SetGUIQueue(YEventQueue* queue) { guiQueue_ = queue; }
    const YPlaybackInfo& GetPlaybackInfo() const { return playbackInfo_; }
    double GetMeterDecay() const { return meterDecay_; }
    double GetMeterFall() const { return meterFall_; }
    double GetProcessingRate() const { return processingRate_; }
    void SetProcessingRate(double rate) { processingRate_ = rate; }
    uint8_t GetUpdateFlags() const { return updateFlags_.load(); }
    int32_t GetUndoSuspendCount() const { return undoSuspend_.load(); }
    int32_t GetInputBusCount() const override { return inputBusCount_; }
    int32_t GetInputBusesUsed() const { return inputBusesUsed_; }
    // The buses a routing host gives a module that takes any number of
    // inputs: what its slot's input mask holds (none to any number).
    // set-up thread (the host's routing pass, under its locks).
    virtual void SetInputCount(int32_t count) {
        inputBusCount_ = count > 1 ? count : 1;
        inputBusesUsed_ = count > 0 ? count : 0;
        LayoutChanged();
    }
    // Called after the channel counts, the bus stride or the input buses
    // changed (every set-up, a parent's copy of its configuration, an
    // attachment, a routing host's input count), so that what a subclass
    // keeps of them for its blocks is made again. set-up thread, between
    // blocks; allocates nothing.
    virtual void LayoutChanged() {}
    int32_t GetOutputBusCount() const override { return outputBusCount_; }
    // Read whole: the block's entry looks at it before it takes the
    // plug-in, while a set-up holding the plug-in may write it.
    int32_t GetChannelCount() const { return LoadUntorn(channelCount_); }
    // Rewritten at every block; a plain timestamp that orders nothing else,
    // so no fence. audio thread; allocates nothing; never waits.
    void MarkBlockStart() { lastBlockStart_.store(GetTimeMs(), std::memory_order_relaxed); }
    // The block mark of the host this block runs inside, read moments ago
    // in the same block, instead of another clock read.
    void MarkBlockStartAs(const YAudioPluginBase& host) {
        lastBlockStart_.store(host.lastBlockStart_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    bool IsAsleep() const { return asleep_ != 0; }

    // A change from another thread, or from this plug-in's audio thread
    // outside its own pieces and its application of queued points, sets the
    // shared bit with a read-modify-write, so that a reader's clear either
    // sees the change or is followed by the bit again. While the road runs
    // its pieces or applies the points itself (OwnMarks on this thread) the
    // mark stays a plain one for the piece that follows on the same thread:
    // every point is a piece, a modulator writes its targets every piece,
    // and two locked operations a piece cost more than the rest of it.
    // Any thread; allocates nothing; never waits.
    void MarkParametersChanged() override {
        if (tOwnMarks_ == this) {
            ownChanges_ = true;
            return;
        }
        sharingFlags_.fetch_or(kShareParametersChanged);
    }
    bool IsAudioRunning() const override;

    // --- meters and the shared buffer bank ----------------------------------
    // Peak meters fed once per block with the block's level: the held value
    // decays by e per second (UpdateMeter), falls 40 dB per second
    // (UpdateMeterDb), or, for a gain in dB, holds the largest reduction and
    // lets it decay back towards 0 dB (UpdateGainReductionMeter). The result
    // is clamped to the item's range and its notification noted for the GUI
    // tick. audio thread; allocates nothing; never waits.
    void UpdateMeter(YMeterParameterItem& meter, double level, int32_t samples);
    void UpdateMeterDb(YMeterParameterItem& meter, double levelDb, int32_t samples);
    void UpdateGainReductionMeter(YMeterParameterItem& meter, double gain, int32_t samples);
    // Posts the notifications of the meters updated since the last call.
    // GUI thread (the host interface's tick).
    int32_t DeliverMeterPosts() { return meterPosts_.Deliver(); }
    // Forgets a noted meter (items withdraw themselves when they go away).
    // set-up or GUI thread.
    void WithdrawMeter(const YMeterParameterItem& meter) { meterPosts_.Withdraw(&meter); }
    // The tree's shared buffer bank, created (all slots empty) on first use
    // and kept with the shared state. set-up thread; allocates once.
    YSharedBufferBank& EnsureSharedBufferBank();

    // --- automation to the host and undo -----------------------------------
    // A value from a host adapter; position is the offset in the host block
    // or YParameterEventQueue::kEndOfBlock, value is in [0, 1]. Tries the
    // settings and processing locks once; a value that finds them busy (a
    // set-up or rebuild) is kept, and the latest of each parameter lands at
    // the next block. Any thread, the audio thread included; allocates
    // nothing; never waits for a set-up. taken: when given, receives the
    // position the item took (a stepped item's rounded one) if the value was
    // applied at once; untouched when it was kept.
    void SetParameterFromHost(int32_t position, int32_t index, double value, double* taken = nullptr);
    // A host block's values at once, each as SetParameterFromHost takes it,
    // in order; the locks are tried once for all of them, and the parameter
    // lock only tried: values it finds busy keep their positions and are
    // queued by the next block. Any thread, the audio thread included;
    // allocates nothing; never waits.
    void SetParametersFromHost(const HostValue* values, int32_t count);
    // Applies the host values kept while the locks were busy, oldest first.
    // The block road runs it at the start of each block, a sleeping one too;
    // the GUI tick runs it while no blocks come. In line: while none are kept
    // it is one relaxed read. audio thread; allocates nothing; never waits.
    void ApplyDeferredHostValues() {
        if (keptHostValues_.load(std::memory_order_relaxed) > 0) {
            ApplyKeptHostValues();
        }
    }
    // Posts the editor's change notifications that host values applied on
    // the audio thread found the global lock busy for. tick (GUI thread).
    void DeliverOwedChangePosts();
    int32_t GetDroppedHostValueCount() const { return droppedHostValues_.load(); }
    // Sends to the host the values that the audio thread reported and
    // records their undo steps, in the order they came. GUI thread (the
    // host interface's tick); allocates.
    void DeliverAudioThreadEdits();
    int32_t GetDroppedEditCount() const { return droppedEdits_.load(); }
    // The process-wide control option that swaps which clicks ask for a
    // parameter's context menu: off, a click with Ctrl, Alt or Shift held
    // does not; on, only such a click does.
    static void SetMenuModifierInversion(bool on) { menuModifierInversion_.store(on); }
    static bool GetMenuModifierInversion() { return menuModifierInversion_.load(); }

    static constexpr int32_t kMaxUndoSteps = 32;
    // Edits of the same parameter join the open step within this time of
    // the last edit, edits of another parameter within the shorter one.
    static constexpr uint32_t kUndoMergeSameMs = 2000;
    static constexpr uint32_t kUndoMergeOtherMs = 200;
    // A value carried over from a step below counts as moved from this on.
    static constexpr double kUndoCarryTolerance = 1e-6;
    // Records an edit of one parameter with its value before the edit. On
    // the audio thread the edit is queued and recorded by the GUI tick.
    // GUI thread or audio thread; allocates on the GUI thread only.
    void UndoStore(int32_t index, double previous) override;
    // Records a snapshot of the whole state (the state walk into a tree).
    // GUI thread; allocates.
    void UndoStoreSettings(bool fromUndo);
    // The editor's commands. GUI thread; allocates; a settings step waits
    // for blocks in progress to end.
    void Undo();
    void Redo();
    void ApplyUndoStep(YUndoStep* step);
    // A state load starts a new history. GUI or set-up thread.
    virtual void ClearUndoHistory();
    const YUndoList& GetUndoList() const { return undoList_; }
    bool CanUndo() const { return undoList_.CanUndo(); }
    bool CanRedo() const { return undoList_.CanRedo(); }
    // Whether edits are recorded now: not while this plug-in or any plug-in
    // of the process applies a step, loads or is a child module.
    // Whether some plug-in of the process applies an undo or redo step.
    static bool IsUndoApplying() { return undoApplying_.load() > 0; }
    bool IsUndoSuspended() const { return undoSuspend_.load() > 0 || undoApplying_.load() > 0; }
    // Raised around whole-state changes that record their own snapshot.
    void SuspendUndo() { undoSuspend_.fetch_add(1); }
    void ResumeUndo() { undoSuspend_.fetch_sub(1); }
    // The editor's Undo and Redo controls follow the list after every change.
    virtual void EnableUndoControls(bool undo, bool redo) {}
    YLockable* GetParameterLockable() override { return &ParameterLock(); }
    // Parameter-list updates held off while a state is stored or loaded;
    // answers whether they were held off already. set-up thread.
    bool SuspendListUpdates() { return (updateFlags_.fetch_or(kUpdateStoring) & kUpdateStoring) != 0; }
    void RestoreListUpdates(bool suspended) {
        if (!suspended) {
            updateFlags_.fetch_and(uint8_t(~kUpdateStoring));
        }
    }
    bool AreListUpdatesSuspended() const { return (updateFlags_.load() & kUpdateStoring) != 0; }
    // Hosts answer a send on the thread that sent it, which is never a
    // block's: an edit made inside a block (modulation) is the plug-in's
    // own even while the tick sends, and is not dropped as an echo.
    bool IsEchoSuppressed() const override { return !InBlockOnThisThread() && YParameterRegistry::IsEchoSuppressed(); }

protected:
    // The controller position counts samples of the processing rate, and
    // SetParameterEdited scales host offsets by the factor: applying it
    // twice would stretch a 20 ms ramp to 20 ms times the factor.
    int32_t GetControllerPosition() const override {
        return factorInUse_ > 1 ? controllerPosition_ / factorInUse_ : controllerPosition_;
    }
    // Registry hooks.
    void LockSettings() override { settingsLock_.Lock(); }
    void UnlockSettings() override { settingsLock_.Unlock(); }
    bool HasHostInterface() const override { return host_ != nullptr; }
    void SendAutomation(int32_t index, double value) override;
    void TouchAutomation(int32_t index, YParameterGesturePayload& gesture) override;
    bool IsTopPlugin() const override { return !IsAttached(); }

    // The millisecond clock; tests replace it.
    virtual uint32_t GetTimeMs() const;

    // Replaces both owned locks by reader-writer locks; false (nothing
    // changed) when they are reader-writer locks already or another thread
    // has used them. The old locks are kept until destruction, so a thread
    // that took one before the switch still releases a live object.
    bool InstallRWLocks();
    // Keeps the update flags' relisting bit and the registry's in step.
    void SetRelisting(bool relist);

    uint8_t treeFlags_ = 0x10;
    std::atomic<uint8_t> sharingFlags_{kShareParentState};
    // Changes the road's own application of points marked (see
    // MarkParametersChanged), not yet taken by a piece or published in
    // sharingFlags_. Written and read only by the thread running the
    // plug-in's block. audio thread.
    bool ownChanges_ = false;
    // Whether the road's own points changed anything since the last piece
    // asked: the piece about to run takes the mark. audio thread.
    bool TakeOwnChanges() { return std::exchange(ownChanges_, false); }
    // The own mark left over, for the readers of sharingFlags_ (a set-up,
    // a host's module step, the GUI): one read-modify-write for all the
    // points applied since the last piece. audio thread.
    void PublishOwnChanges() {
        if (ownChanges_) {
            ownChanges_ = false;
            sharingFlags_.fetch_or(kShareParametersChanged);
        }
    }
    std::atomic<uint8_t> updateFlags_{0x03};
    YPluginSharedState ownSharedState_;
    YPluginSharedState* guiSharedState_ = &ownSharedState_;
    YPluginSharedState* sharedState_ = &ownSharedState_;
    YPluginCreateInfo createInfo_;
    YAudioPluginInterface* host_ = nullptr;
    YPlaybackInfo playbackInfo_;
    double meterDecay_ = 0.0;
    double meterFall_ = 0.0;
    uint8_t busFlags_ = kBusNoBlockSinceSetup;
    int32_t busStride_ = 2;
    int32_t inputBusCount_ = 1;
    int32_t inputBusesUsed_ = 1;
    int32_t outputBusCount_ = 1;
    int32_t hostChannelCount_ = 1;
    int32_t reservedValue_ = -1;
    int16_t forwarding_ = 0;
    int32_t channelCount_ = 1;
    double processingRate_ = 0.0;
    int32_t controllerPosition_ = 0;
    uint8_t asleep_ = 0;
    uint8_t sampleAccurateEvents_ = 1;
    uint8_t midiThru_ = 0;
    int32_t factorInUse_ = 1;
    int32_t eventOffset_ = 0;
    // The messages of the current block.
    YArray<ScheduledMIDIEvent, 1, YArrayAligned> scheduledMIDI_;
    // Within a block the dispatch leaves the list in place: the first
    // midiSent_ entries are sent, and the offsets count from midiElapsed_
    // frames before the current piece. The block's end drops the sent ones
    // and rebases the rest once, so many events cost linear time.
    int32_t midiSent_ = 0;
    int32_t midiElapsed_ = 0;
    // Whether the parameter steps would leave a block of frames (within the
    // sub-block limit) whole: no host value kept back, no set-up, and no
    // queue asks for a cut inside it. Asks what InterpolationPrepare will
    // and changes nothing.
    // audio thread; allocates nothing; never waits.
    bool ParameterStepsLeaveOnePiece(int32_t frames, int32_t modulationBlockSize) const;
    // Whether any parameter has points queued.
    bool HasParameterQueues() const { return !activeQueues_.IsEmpty(); }
    // No point queued, no host value kept back and no set-up since the last
    // block: the block's parameter steps have nothing to do, and its end
    // mark is taken as they would take it. false: nothing changed.
    bool TakeParameterIdleBlock() {
        if (!activeQueues_.IsEmpty() || keptHostValues_.load() > 0 ||
            (updateFlags_.load(std::memory_order_relaxed) & kUpdateSetupChanged) != 0) {
            return false;
        }
        endOfBlockMark_ = false;
        return true;
    }
    bool midiDispatching_ = false;
    // Drops the sent entries and rebases the offsets on the current piece.
    // audio thread; allocates nothing; never waits.
    void CompactScheduledMIDI();
    // ScheduleMIDIEvent's work for one message, unguarded.
    void AppendScheduledMIDI(int32_t position, const uint8_t bytes[4]);
    int32_t droppedMIDI_ = 0;
    std::atomic<uint32_t> lastBlockStart_{0};
    YUndoStep* openUndoStep_ = nullptr;  // the newest step while edits may join it
    std::atomic<int32_t> undoSuspend_{1};

private:
    friend class YPluginBlockLock;
    // What a block lock takes and gives back (YPluginBlockLock). The
    // calling thread is looked up once for the lock bookkeeping and the
    // block mark. A block lock taken inside another on the same thread
    // gives the outer one's mark back when it ends. false: the processing
    // lock is busy and nothing is held. audio thread; allocates nothing;
    // never waits for a set-up.
    // passed: the block went through the sections' gate, holding them
    // without entering.
    bool TryEnterBlock(uint64_t& previousBlockThread, bool& passed);
    void LeaveBlock(uint64_t previousBlockThread, bool passed);
    // The lock work of both and of a block inside another block on the
    // same thread (self), which is already counted as inside a block.
    bool TryEnterBlockAs(uint64_t self, uint64_t& previousBlockThread, bool& passed);
    void LeaveBlockAs(uint64_t previousBlockThread, bool passed);
    // The mark as a shared block leaves it, other threads' blocks perhaps
    // still running: see blockThread_.
    void LeaveSharedBlockMark(uint64_t previousBlockThread);
    // The calling thread's part of the block locks in one record, so that
    // a block reaches both through one thread-local look: its id (0 until
    // its first block looks it up; a thread's id never changes) and the
    // blocks of any plug-in (a host's and its modules') it is inside.
    struct BlockThread {
        uint64_t id;
        int32_t depth;
    };
    static inline thread_local constinit BlockThread tBlockThread_{0, 0};

    // The plug-in whose road applies its own queued points on this thread,
    // for the time it does (OwnMarks): its marks meanwhile are its own
    // plain ownChanges_. Null elsewhere.
    // A scope that publishes what it marked (PublishOwnChanges) as it
    // ends serves a step no piece follows at once.
    static inline thread_local constinit const YAudioPluginBase* tOwnMarks_ = nullptr;

protected:
    class OwnMarks {
    public:
        explicit OwnMarks(YAudioPluginBase& plugin, bool publish = false)
            : plugin_(plugin), previous_(tOwnMarks_), publish_(publish) {
            tOwnMarks_ = &plugin;
        }
        ~OwnMarks() {
            tOwnMarks_ = previous_;
            if (publish_) {
                plugin_.PublishOwnChanges();
            }
        }
        OwnMarks(const OwnMarks&) = delete;
        OwnMarks& operator=(const OwnMarks&) = delete;

    private:
        YAudioPluginBase& plugin_;
        const YAudioPluginBase* previous_;
        bool publish_;
    };

private:
    // The queue operations without the lock: the caller holds it, or runs
    // the block that holds it shared.
    void EditParameter(int32_t position, int32_t index, double value);
    void ScheduleAutomationEvent(int32_t position, YParameterItem& item, int32_t index, double value);
    void ReleaseQueues();
    // TakeLastParameterValues' step.
    void EndParameterQueues();
    void RecycleQueue(YParameterEventQueue* node);
    // Host-rate offset to processing-rate position, saturated below
    // kEndOfBlock. In line: a host's block of points asks it for each.
    int32_t ScalePosition(int32_t position) const { return ScalePositionBy(position, factorInUse_, eventOffset_); }
    static int32_t ScalePositionBy(int32_t position, int64_t factor, int64_t offset) {
        return int32_t(
            std::clamp<int64_t>(int64_t(position) * factor + offset, 1, YParameterEventQueue::kEndOfBlock - 1));
    }
    // Spare queues up to one per parameter, so queuing does not allocate.
    // Throws std::bad_alloc and keeps what it made.
    void ReserveParameterEvents();
    void FreeParameterEvents() noexcept;
    // A block of count untouched queues. set-up thread; allocates.
    void AddQueueBlock(int32_t count);
    // A spare queue, a recycled one first, else the next untouched one;
    // null when none is left. audio thread; allocates nothing.
    YParameterEventQueue* TakeSpareQueue();
    // Frees a slot of a full MIDI list; false when the new message must go.
    bool MakeRoomForMIDIEvent(const uint8_t bytes[4]);
    template <typename Body>
    void WithParameterLock(Body&& body);
    void OnBeforeRebuild(YValueEventPayload* payload);
    void OnAfterRebuild(YValueEventPayload* payload);
    void OnSetupGUIRequest(YValueEventPayload*) { SetupGUI(); }
    void OnSetupGUIHookRequest(YValueEventPayload*) { SetupGUIHook(); }
    void OnUpdateSetupRequest(YValueEventPayload*) { UpdateSetup(); }
    void OnPackedCommandEvent(YValueEventPayload* payload);
    // Posts to the GUI queue, or runs at once without one, when the event
    // has handlers.
    void PostToGUI(YValueEvent& event, int64_t value = 0);
    void NoteLockUse();
    void NoteLockUse(uint64_t thread);

    YCriticalSection editorLock_;
    YCriticalSection settingsLock_;
    YLockable* parameterLock_;                         // owned
    YLockable* processingLock_;                        // owned
    YLockable* retiredLocks_[2] = {nullptr, nullptr};  // owned, replaced by UseRWLocks
    // The two locks as critical sections until UseRWLocks replaces them
    // (then null): a block enters them without the virtual calls, or,
    // when no one else holds or waits for either, passes their gate.
    YBlockGate blockGate_;
    YCriticalSection* processingSection_ = nullptr;
    YCriticalSection* parameterSection_ = nullptr;
    uint64_t creatorThread_;
    std::atomic<bool> usedByOtherThread_{false};
    YString names_[kNameCount];
    YString extraName_;
    YString category_;
    YString digest_;
    YValueEvent changedEvent_;
    YValueEvent events_[kEventCount];
    YEventQueue* guiQueue_ = &GetGuiEventQueue();
    // The audio thread may not take the global event lock nor grow an
    // event's pending list, so packed commands wait here for the GUI.
    YCommandRing<kPackedCommandCapacity> packedCommands_;
    std::atomic<int32_t> droppedCommands_{0};
    YParameterEventList activeQueues_;
    YParameterEventList spareQueues_;
    // Every queue lives in one of these blocks, freed together. A block's
    // queues past its used ones are reserved but untouched: a product of
    // thousands of parameters keeps one for each, and only the pages of the
    // queues that ever ramp are written.
    struct QueueBlock {
        YParameterEventQueue* nodes;
        int32_t count;
        int32_t used;
    };
    YArray<QueueBlock> queueBlocks_;
    int32_t untouchedQueues_ = 0;
    bool endOfBlockMark_ = false;
    // The thread that holds the block lock, 0 between blocks. Blocks
    // holding the reader-writer locks shared, which threads may do at once,
    // name the one that came in last, and one that leaves gives the mark
    // back only while it still names itself: to the mark it found (a block
    // beneath its own) unless kBlockLeftBelow is set, to nobody then. One
    // that leaves while another thread is named sets it, as the mark that
    // thread found may be its own: a thread that has left is then never
    // named again (its edits would skip the lock), as it would be if each
    // gave back what it found. Readers of the thread mask it off.
    std::atomic<uint64_t> blockThread_{0};
    // Thread ids fit in 32 bits.
    static constexpr uint64_t kBlockLeftBelow = uint64_t(1) << 63;
    // Moved by every writer that ends the express road's plan.
    std::atomic<uint32_t> expressGeneration_{0};
    // Up until a child block has taken it once (NoteUpkeep).
    std::atomic<uint8_t> upkeep_{1};

    // --- meters ---------------------------------------------------------------
    void SetMeter(YMeterParameterItem& meter, double level);
    YMeterPostBox meterPosts_;

    // --- automation to the host and undo -----------------------------------
    // What the audio thread hands the GUI tick: a value for the host, or an
    // edit to record for undo with the time it was made.
    struct AudioThreadEdit {
        int32_t kind;
        int32_t index;
        double value;
        uint32_t time;
    };
    static constexpr int32_t kSendToHost = 0;
    static constexpr int32_t kRecordUndo = 1;
    // Edits and host values held at once between two ticks or blocks.
    static constexpr int32_t kAudioThreadEditCapacity = 1024;
    static constexpr int32_t kDeferredHostValueCapacity = 1024;
    // Steps 3 to 7 of a host value, under locks the caller holds.
    void ApplyHostValue(int32_t position, int32_t index, double value, double* taken = nullptr);
    // Steps 3 to 6: true when the value is still to be queued as an edit.
    bool TakeHostValue(int32_t position, int32_t index, double value, double* taken = nullptr);
    class HostEditBatch;
    // SetParameterEdited of each value, in order, without a lock.
    void QueueEdits(const HostValue* edits, int32_t count);
    // Into the ring of kept values; counted as dropped when it is full.
    void KeepHostValue(const HostValue& value);
    // The same for a value the host sent, which no item has taken yet.
    void KeepRealHostValue(const HostValue& value);
    class HostValueLocks;
    // Marks this thread as applying a host's value while it lives.
    class HostValueScope {
    public:
        HostValueScope();
        ~HostValueScope();
        HostValueScope(const HostValueScope&) = delete;
        HostValueScope& operator=(const HostValueScope&) = delete;
    };
    // While it lives, this thread applies a host's values: marked as such,
    // with the items' change notifications owed to the top plug-in's tick
    // rather than posted under the global lock (hosts automate on the
    // audio thread).
    class HostValueApplying {
    public:
        explicit HostValueApplying(YAudioPluginBase& plugin);
        HostValueApplying(const HostValueApplying&) = delete;
        HostValueApplying& operator=(const HostValueApplying&) = delete;

    private:
        YParameterItem::NoWaitPosts quiet_;
        HostValueScope scope_;
    };
    // The notifications owed in this plug-in's tree wait in its top plug-in.
    std::atomic<int32_t>& OwedChangePostsOfTree();
    // Applies every kept host value unless another thread is at it (false).
    bool DrainDeferredHostValues(bool atBlockStart);
    // ApplyDeferredHostValues once some are kept.
    void ApplyKeptHostValues();
    void RecordUndo(int32_t index, double previous, uint32_t now);
    void UpdateUndoControls() { EnableUndoControls(CanUndo(), CanRedo()); }
    void QueueAudioThreadEdit(int32_t kind, int32_t index, double value);

    YCommandRing<kAudioThreadEditCapacity, AudioThreadEdit> audioThreadEdits_;
    std::atomic<int32_t> droppedEdits_{0};
    // The ring has one reader: a thread that finds another delivering
    // leaves the edits to it.
    std::atomic<int32_t> deliveringEdits_{0};
    YCommandRing<kDeferredHostValueCapacity, HostValue> deferredHostValues_;
    // A set-up can outlast more host values than the ring holds: past it,
    // each parameter keeps only its latest value here (fixed storage, for
    // the first kLatestHostValueSlots parameters), applied after the ring,
    // so a parameter still ends on the host's last value. While any waits
    // here, newer values come here too, never into the ring ahead of them.
    static constexpr int32_t kLatestHostValueSlots = 512;
    struct LatestHostValue {
        std::atomic<double> value{0.0};
        std::atomic<bool> waiting{false};
    };
    LatestHostValue latestHostValues_[kLatestHostValueSlots];
    std::atomic<bool> latestHostValuesWaiting_{false};
    bool KeepLatestHostValue(const HostValue& value);
    // Runs apply(index, value) for each latest value kept, and forgets it.
    template <class Apply>
    void TakeLatestHostValues(Apply&& apply);
    std::atomic<int32_t> droppedHostValues_{0};
    // Values kept and not yet applied: the tick takes no lock without one.
    std::atomic<int32_t> keptHostValues_{0};
    // Only one thread applies the deferred values at a time.
    std::atomic<int32_t> applyingHostValues_{0};
    // Items whose change notification a host value left owed (the tree's,
    // in the top plug-in).
    std::atomic<int32_t> owedChangePosts_{0};
    // The plug-in's list keeps the snapshot that Redo returned to.
    YUndoList undoList_{false};
    uint32_t lastUndoStoreTime_ = 0;
    static std::atomic<int32_t> undoApplying_;
    static std::atomic<bool> menuModifierInversion_;
};

// In line in the plain pair and in the block lock, which takes the plain
// pair in line too: every block takes and leaves it.
__attribute__((always_inline)) inline bool YAudioPluginBase::TryEnterBlockAs(uint64_t self,
                                                                             uint64_t& previousBlockThread,
                                                                             bool& passed) {
    // Uncontended, the block passes the sections' gate and holds both
    // without entering them; else the processing lock tried in shared mode
    // without waiting, then the parameter lock shared.
    // NoteLockUse's look, in line: it calls out only the first time.
    if (!usedByOtherThread_.load(std::memory_order_relaxed) && self != creatorThread_) [[unlikely]] {
        NoteLockUse(self);
    }
    if (processingSection_ != nullptr) {
        if (blockGate_.TryPass(self)) {
            passed = true;
            previousBlockThread = blockThread_.load(std::memory_order_relaxed);
            blockThread_.store(self, std::memory_order_relaxed);
            return true;
        }
        if (!processingSection_->TryEnterAs(self)) {
            return false;
        }
        parameterSection_->EnterAs(self);
        // A section has one owner, so only this thread (in an outer block)
        // can have left its id in the mark: no exchange is needed.
        previousBlockThread = blockThread_.load(std::memory_order_relaxed);
        blockThread_.store(self, std::memory_order_relaxed);
        return true;
    }
    if (!processingLock_->Lock(false, false, false)) {
        return false;
    }
    parameterLock_->Lock(true, false, false);
    previousBlockThread = blockThread_.exchange(self);
    return true;
}

__attribute__((always_inline)) inline void YAudioPluginBase::LeaveBlockAs(uint64_t previousBlockThread, bool passed) {
    if (passed || processingSection_ != nullptr) {
        // One thread at a time: only it compares the mark with its own id,
        // so the store needs no fence.
        blockThread_.store(previousBlockThread, std::memory_order_release);
        if (passed) {
            blockGate_.Leave();
            return;
        }
        parameterSection_->Leave();
        processingSection_->Leave();
        return;
    }
    LeaveSharedBlockMark(previousBlockThread);
    parameterLock_->Unlock(false);
    processingLock_->Unlock(false);
}

__attribute__((always_inline)) inline bool YAudioPluginBase::TryEnterBlock(uint64_t& previousBlockThread,
                                                                           bool& passed) {
    BlockThread& thread = tBlockThread_;
    if (thread.id == 0) [[unlikely]] {
        thread.id = lh::platform::CurrentThreadId();
    }
    if (!TryEnterBlockAs(thread.id, previousBlockThread, passed)) {
        return false;
    }
    ++thread.depth;
    return true;
}

__attribute__((always_inline)) inline void YAudioPluginBase::LeaveBlock(uint64_t previousBlockThread, bool passed) {
    --tBlockThread_.depth;
    LeaveBlockAs(previousBlockThread, passed);
}

// What set-ups, parameter-list rebuilds and state loads hold: the settings
// lock (when asked), the processing lock and the parameter lock, exclusively
// and in that order; released in reverse. set-up thread; waits for blocks
// in progress to end.
class YPluginSetupLock {
public:
    explicit YPluginSetupLock(YAudioPluginBase& plugin, bool withSettings = true) {
        if (withSettings) {
            settings_.Acquire(&plugin.SettingsLock());
        }
        processing_.Acquire(&plugin.ProcessingLock());
        parameters_.Acquire(&plugin.ParameterLock());
        // Whatever the set-up changes, no block runs meanwhile, and the
        // next one plans the express road again.
        plugin.EndExpressPlan();
    }

private:
    // Declared in lock order, so they are released in reverse.
    YScopedLock settings_;
    YScopedLock processing_;
    YScopedLock parameters_;
};

// What a block holds: the processing lock tried in shared mode without
// waiting, then the parameter lock shared (with critical sections, while
// no other thread holds or waits for either, both at once by passing their
// gate). When the processing lock is busy (a set-up holds it) nothing is
// held and the block passes its input through. audio thread; allocates
// nothing; never waits for a set-up.
class YPluginBlockLock {
public:
    // Both in line: every block takes and leaves one.
    __attribute__((always_inline)) explicit YPluginBlockLock(YAudioPluginBase& plugin) {
        if (plugin.TryEnterBlock(previousBlockThread_, passed_)) {
            plugin_ = &plugin;
        }
    }
    // Taken only with take set, for a caller that may hold the block
    // already: without it nothing is held (Acquired says no) and nothing
    // is given back.
    __attribute__((always_inline)) YPluginBlockLock(YAudioPluginBase& plugin, bool take) {
        if (take && plugin.TryEnterBlock(previousBlockThread_, passed_)) {
            plugin_ = &plugin;
        }
    }
    // Inside the block of outer on this thread (a module's block inside
    // its host's): the thread is counted inside a block already. Anywhere
    // else, outside outer's block or beside it on another thread, as the
    // plain lock: outer's mark names only the thread that runs its block.
    // In line: every child block takes one. Inside outer's block the
    // thread's record holds its id already (the outermost block looked it
    // up); a thread that has not looked it up yet runs no block at all.
    __attribute__((always_inline)) YPluginBlockLock(YAudioPluginBase& plugin, const YAudioPluginBase& outer) {
        const uint64_t self = YAudioPluginBase::tBlockThread_.id;
        nested_ = self != 0 && outer.GetBlockThread() == self;
        if (nested_ ? plugin.TryEnterBlockAs(self, previousBlockThread_, passed_)
                    : plugin.TryEnterBlock(previousBlockThread_, passed_)) {
            plugin_ = &plugin;
        }
    }
    __attribute__((always_inline)) ~YPluginBlockLock() {
        if (plugin_ == nullptr) {
            return;
        }
        if (nested_) {
            plugin_->LeaveBlockAs(previousBlockThread_, passed_);
        } else {
            plugin_->LeaveBlock(previousBlockThread_, passed_);
        }
    }
    YPluginBlockLock(const YPluginBlockLock&) = delete;
    YPluginBlockLock& operator=(const YPluginBlockLock&) = delete;

    bool Acquired() const { return plugin_ != nullptr; }

private:
    YAudioPluginBase* plugin_ = nullptr;
    uint64_t previousBlockThread_ = 0;
    bool passed_ = false;
    bool nested_ = false;
};
