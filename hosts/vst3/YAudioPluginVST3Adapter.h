#pragma once
// The one object a VST3 host holds for each plug-in instance: component,
// audio processor and edit controller at once (the host finds every face
// on one object, with one reference count), and the plug-in's host
// interface. It answers bus, state, set-up and parameter requests, runs the
// host's blocks, and tells the host what the plug-in changes (automation,
// latency, names).
//
// Threads: set-up, bus, state and controller calls come on the host's GUI
// or set-up thread; process on its audio thread.
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "hosts/common/YHostEventBatch.h"
#include "hosts/common/YHostValueCache.h"
#include "hosts/vst3/YVST3EventQueue.h"
#include "hosts/vst3/abi/Vst3Abi.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YAudioPluginInterface.h"

// Every velocity byte's share of the pieces of the outgoing note records
// (see YAudioPluginVST3Adapter::velocityPieces_).
struct YVST3VelocityPieces {
    alignas(16) uint32_t noteOffSecond[256][4];
    uint32_t noteOnThird[256][4];
};

// The plug-in's host interface comes first: the plug-in calls it during
// the block, once for every message it sends, and as the first base its
// calls need no adjusting entry; the host's faces each have one anyway.
class YAudioPluginVST3Adapter : public YAudioPluginInterface,
                                public lh::vst3::IComponent,
                                public lh::vst3::IAudioProcessor,
                                public lh::vst3::IEditController,
                                public lh::vst3::IEditController2,
                                public lh::vst3::IMidiMapping,
                                public lh::vst3::IUnitInfo,
                                public lh::vst3::IInfoListener {
public:
    // Parameter identifiers beside the plug-in's indexes.
    static constexpr lh::vst3::ParamID kBypassId = 32767;
    static constexpr lh::vst3::ParamID kProgramChangeId = 32766;
    static constexpr lh::vst3::ParamID kControllerIdBase = 10000;
    static constexpr int32_t kMidiChannels = 16;
    static constexpr int32_t kControllersPerChannel = lh::vst3::kCountCtrlNumber;
    static constexpr int32_t kPrograms = 128;
    static constexpr lh::vst3::SpeakerArrangement kStereo = 3;
    // A host state beyond this is refused before more is read; read in
    // pieces of this size.
    static constexpr int64_t kMaxStateBytes = int64_t(64) << 20;
    static constexpr int32_t kStateReadPiece = 4096;
    // Channel pointers the block maps at most (buses times channels).
    static constexpr int32_t kMaxPointers = 64;
    static constexpr int32_t kTextLimit = 127;  // String128 less its zero

    // Takes the plug-in: attaches and initialises it (a failure there is
    // thrown on, the plug-in still the caller's). The object starts with
    // one reference. set-up thread; allocates.
    explicit YAudioPluginVST3Adapter(YAudioPlugin* plugin);
    ~YAudioPluginVST3Adapter() override;

    // The face a factory hands out first, through which every other is found.
    lh::vst3::FUnknown* GetUnknown() { return static_cast<lh::vst3::IAudioProcessor*>(this); }

    // --- FUnknown (any thread) -----------------------------------------------------------
    lh::vst3::tresult queryInterface(const lh::vst3::TUID iid, void** obj) override;
    uint32_t addRef() override;
    uint32_t release() override;

    // --- IPluginBase / IComponent (set-up thread; allocates) --------------------------
    lh::vst3::tresult initialize(lh::vst3::FUnknown* context) override;
    lh::vst3::tresult terminate() override;
    lh::vst3::tresult getControllerClassId(lh::vst3::TUID classId) override;
    lh::vst3::tresult setIoMode(lh::vst3::IoMode mode) override;
    int32_t getBusCount(lh::vst3::MediaType type, lh::vst3::BusDirection dir) override;
    lh::vst3::tresult getBusInfo(lh::vst3::MediaType type, lh::vst3::BusDirection dir, int32_t index,
                                 lh::vst3::BusInfo& bus) override;
    lh::vst3::tresult getRoutingInfo(lh::vst3::RoutingInfo& inInfo, lh::vst3::RoutingInfo& outInfo) override;
    lh::vst3::tresult activateBus(lh::vst3::MediaType type, lh::vst3::BusDirection dir, int32_t index,
                                  lh::vst3::TBool state) override;
    lh::vst3::tresult setActive(lh::vst3::TBool state) override;
    // One function on the component and the controller alike.
    lh::vst3::tresult setState(lh::vst3::IBStream* state) override;
    lh::vst3::tresult getState(lh::vst3::IBStream* state) override;

    // --- IAudioProcessor ---------------------------------------------------------------
    lh::vst3::tresult setBusArrangements(lh::vst3::SpeakerArrangement* inputs, int32_t numIns,
                                         lh::vst3::SpeakerArrangement* outputs, int32_t numOuts) override;
    lh::vst3::tresult getBusArrangement(lh::vst3::BusDirection dir, int32_t index,
                                        lh::vst3::SpeakerArrangement& arr) override;
    lh::vst3::tresult canProcessSampleSize(int32_t symbolicSampleSize) override;
    uint32_t getLatencySamples() override;
    lh::vst3::tresult setupProcessing(lh::vst3::ProcessSetup& setup) override;
    // May come on the audio thread: never waits, allocates nothing and calls
    // no host. The set-up calls before it (setupProcessing, setActive)
    // leave the plug-in set up for the configuration; switching on only
    // notes a set-up they could not make (ConfigurationOwed), which the
    // next set-up-thread call makes in its turn.
    lh::vst3::tresult setProcessing(lh::vst3::TBool state) override;
    // audio thread; allocates nothing; may wait for the value and event
    // locks (each held only to copy records), never for a set-up: while one
    // holds the plug-in the block passes its input through and keeps the
    // host's messages for the next block.
    lh::vst3::tresult process(lh::vst3::ProcessData& data) override;
    uint32_t getTailSamples() override;

    // --- IEditController (GUI thread) ---------------------------------------------------
    lh::vst3::tresult setComponentState(lh::vst3::IBStream* state) override;
    int32_t getParameterCount() override;
    lh::vst3::tresult getParameterInfo(int32_t paramIndex, lh::vst3::ParameterInfo& info) override;
    // Never wait: while a block holds the parameter lock they answer what
    // the parameter last showed (its value as last set or read, the text
    // last made for it).
    lh::vst3::tresult getParamStringByValue(lh::vst3::ParamID id, lh::vst3::ParamValue value,
                                            lh::vst3::String128 string) override;
    lh::vst3::tresult getParamValueByString(lh::vst3::ParamID id, lh::vst3::TChar* string,
                                            lh::vst3::ParamValue& value) override;
    lh::vst3::ParamValue normalizedParamToPlain(lh::vst3::ParamID id, lh::vst3::ParamValue value) override;
    lh::vst3::ParamValue plainParamToNormalized(lh::vst3::ParamID id, lh::vst3::ParamValue value) override;
    lh::vst3::ParamValue getParamNormalized(lh::vst3::ParamID id) override;
    lh::vst3::tresult setParamNormalized(lh::vst3::ParamID id, lh::vst3::ParamValue value) override;
    lh::vst3::tresult setComponentHandler(lh::vst3::IComponentHandler* handler) override;
    // No editor is offered until the plug-in has one.
    lh::vst3::IPlugView* createView(lh::vst3::FIDString name) override;

    // --- IEditController2 -------------------------------------------------------------
    lh::vst3::tresult setKnobMode(int32_t mode) override;
    lh::vst3::tresult openHelp(lh::vst3::TBool onlyCheck) override;
    lh::vst3::tresult openAboutBox(lh::vst3::TBool onlyCheck) override;

    // --- IMidiMapping -------------------------------------------------------------------
    lh::vst3::tresult getMidiControllerAssignment(int32_t busIndex, int16_t channel, lh::vst3::CtrlNumber controller,
                                                  lh::vst3::ParamID& id) override;

    // --- IUnitInfo ----------------------------------------------------------------------
    int32_t getUnitCount() override;
    lh::vst3::tresult getUnitInfo(int32_t unitIndex, lh::vst3::UnitInfo& info) override;
    int32_t getProgramListCount() override;
    lh::vst3::tresult getProgramListInfo(int32_t listIndex, lh::vst3::ProgramListInfo& info) override;
    lh::vst3::tresult getProgramName(lh::vst3::ProgramListID listId, int32_t programIndex,
                                     lh::vst3::String128 name) override;
    lh::vst3::tresult getProgramInfo(lh::vst3::ProgramListID listId, int32_t programIndex, const char* attributeId,
                                     lh::vst3::String128 value) override;
    lh::vst3::tresult hasProgramPitchNames(lh::vst3::ProgramListID listId, int32_t programIndex) override;
    lh::vst3::tresult getProgramPitchName(lh::vst3::ProgramListID listId, int32_t programIndex, int16_t pitch,
                                          lh::vst3::String128 name) override;
    lh::vst3::UnitID getSelectedUnit() override;
    lh::vst3::tresult selectUnit(lh::vst3::UnitID unitId) override;
    lh::vst3::tresult getUnitByBus(lh::vst3::MediaType type, lh::vst3::BusDirection dir, int32_t busIndex,
                                   int32_t channel, lh::vst3::UnitID& unitId) override;
    lh::vst3::tresult setUnitProgramData(int32_t listOrUnitId, int32_t programIndex, lh::vst3::IBStream* data) override;

    // --- IInfoListener --------------------------------------------------------------------
    lh::vst3::tresult setChannelContextInfos(lh::vst3::IAttributeList* list) override;

    // --- the plug-in's side --------------------------------------------------------------------
    void BeginEdit(int32_t index) override;
    void PerformEdit(int32_t index, double value) override;
    void EndEdit(int32_t index) override;
    void SendBypassAutomation(double value) override;
    // The plug-in's block, or a set-up holding it (one at a time);
    // allocates nothing; never waits.
    void GenerateMIDIEvent(int32_t offset, const uint8_t* bytes) override;
    // Reaches the host at once unless the adapter is re-configuring; then
    // it waits for the next set-up-thread call (never the audio thread).
    void ReportLatency(int32_t latency) override;
    void UpdateParameterNames() override;

    // --- what tests and the test host read -----------------------------------------------
    // The host sample-accurate change of one parameter point, handed to
    // the plug-in at once. audio thread; allocates nothing; never waits.
    void HandleParameterChange(lh::vst3::ParamID id, int32_t offset, double value);
    // Sends what was held back: renamed titles a set-up call's turn kept,
    // a latency change held back under the restart guard or a turn. set-up
    // or GUI thread.
    void FlushPendingRestarts();
    // Only the renamed titles of those.
    void FlushPendingNames();
    bool IsLatencyPending() const { return latencyPending_.load(std::memory_order_relaxed); }
    int32_t GetRegisteredPluginParameters() const { return registeredPluginParameters_; }
    int32_t GetPendingValueCount() const;
    // Messages blocks kept while a set-up held the plug-in, and those a
    // full store lost (counted: dropped, or folded into an all-notes-off).
    int32_t GetLateMessageCount() const { return late_.count; }
    int64_t GetDroppedLateMessages() const { return lateDropped_.load(std::memory_order_relaxed); }
    const YVST3EventQueue& OutgoingEvents() const { return outgoing_; }
    bool IsActive() const { return active_; }
    bool IsProcessing() const { return processing_.load(std::memory_order_relaxed); }
    bool IsConfigurationOwed() const { return configurationOwed_.load(); }
    std::atomic<int32_t>& RestartGuard() { return restartGuard_; }

private:
    struct Bus {
        YString name;
        lh::vst3::MediaType mediaType = lh::vst3::kAudio;
        lh::vst3::BusDirection direction = lh::vst3::kInput;
        int32_t channelCount = 0;
        lh::vst3::BusType busType = lh::vst3::kMain;
        uint32_t flags = lh::vst3::kDefaultActive;
        bool active = false;
        lh::vst3::SpeakerArrangement arrangement = 0;
    };
    struct PendingValue {
        lh::vst3::ParamID id;
        double value;
    };

    YArray<Bus>* BusList(lh::vst3::MediaType type, lh::vst3::BusDirection dir);
    void BuildAudioBuses();
    void AddParameters();
    // Every plug-in parameter's value and text into the cache. set-up
    // thread; waits for the parameter lock (wait) or tries it once.
    void RefreshCache(bool wait);
    void AddParameter(lh::vst3::ParamID id, const YString& title, int32_t steps, double defaultValue, int32_t flags);
    int32_t FindParameterIndex(lh::vst3::ParamID id) const;
    int32_t ControllerChannels() const;
    bool IsControllerId(lh::vst3::ParamID id) const;
    bool TakeRestartGuard();
    void ReleaseRestartGuard();
    // setActive: the configuration applied when state turns on, inside a
    // restart's callbacks too. set-up thread, in its turn.
    void SwitchState(bool& flag, bool state, bool onlyIfChanged, const char* where);
    // The configuration applied to the plug-in; then nothing is owed.
    void Configure(bool onlyIfChanged);
    // A set-up switching processing on found owed, made at the start of the
    // next turn (unless a restart is under way). set-up thread, in its turn.
    void ConfigureIfOwed();
    // Runs a host's set-up call in its turn: one such call at a time, and
    // none while a block holds the plug-in (blocks meanwhile pass their
    // input through). A latency change it reports stays pending: the host
    // is never called while the plug-in is held, and the caller sends it
    // after (FlushPendingRestarts); so do renamed titles. set-up thread; waits for a block under
    // way.
    template <class Call>
    void TakeTurn(Call&& call);
    // Gathers one point into the block's batch (program changes and
    // controllers as MIDI messages); Bypass is noted for ApplyBypassSwitch.
    void TakeParameterChange(lh::vst3::ParamID id, int32_t offset, double value);
    // The host's last Bypass switch, written only under a hold of the
    // plug-in: a state load reads the switch and writes it back, so one
    // written beside it could be undone. While a set-up holds the plug-in
    // the switch is kept for the next block. audio thread; never waits.
    [[gnu::noinline]] void ApplyBypassSwitch();
    void ApplyBypassSwitchHeld();
    void AddMessage(int32_t offset, const uint8_t message[4]);
    void ReadTransport(const lh::vst3::ProcessContext* context);
    // A block with messages to hand over or the value cache to refresh:
    // under the block's hold, the input passed through while a set-up holds
    // the plug-in. false: the block has no buses.
    [[gnu::noinline]] bool ProcessHolding(lh::vst3::ProcessData& data, int32_t events);
    // The host's list into the plug-in (held: scheduled at their offsets)
    // or into the late store (not held: for the next block's start).
    [[gnu::noinline]] void DeliverEventList(lh::vst3::IEventList& events, int32_t count, int32_t frames, bool held);
    // The block's gathered messages, after those kept from earlier blocks
    // first (held), or kept for the next block (not held).
    [[gnu::noinline]] void HandOverMessages(bool held);
    // A host's list of a block a set-up kept out, into the kept store.
    [[gnu::noinline]] void KeepEventList(lh::vst3::IEventList& events, int32_t count);
    [[gnu::noinline]] void KeepLate(const YAudioPlugin::ScheduledMIDIEvent* events, int32_t count);
    // A block the plug-in could not take: the host's inputs straight to
    // its outputs, silence where a bus or channel has no input.
    [[gnu::noinline]] static void PassThrough(lh::vst3::ProcessData& data);
    // held: this thread holds the plug-in's block lock, which the block
    // then runs under.
    void MapAndProcess(lh::vst3::ProcessData& data, bool held = false);
    void SendOutgoingEvents(lh::vst3::IEventList& events);
    // A message into the ring.
    void QueueMessage(int32_t offset, const uint8_t* bytes);
    // A note to the live list (live null: a message into the ring) once the
    // block's messages near the ring's limits: sent if they leave it room,
    // else dropped and counted. Kept out of line.
    [[gnu::noinline]] void SendNearTheLimit(lh::vst3::IEventList* live, int32_t offset, const uint8_t* bytes);
    // A note whose count took the live room below zero: near the limits if
    // the block sends live, else (its count undone) into the ring.
    [[gnu::noinline]] void SendNoteOffTheLiveRoad(int32_t offset, const uint8_t* bytes);
    // What is not a note: ends the block's live sending, into the ring.
    [[gnu::noinline]] void SendOtherMessage(int32_t offset, const uint8_t* bytes);
    // A message into the ring, counting the notes the block sent live.
    void SendIntoTheRing(int32_t offset, const uint8_t* bytes);

    std::atomic<uint32_t> references_{1};
    lh::vst3::FUnknown* hostContext_ = nullptr;                // counted
    lh::vst3::IComponentHandler* componentHandler_ = nullptr;  // counted
    lh::vst3::SpeakerArrangement inputArrangement_ = kStereo;
    lh::vst3::SpeakerArrangement outputArrangement_ = kStereo;
    YCriticalSection valueLock_;
    YArray<PendingValue> pendingValues_;  // reserved for every registered id
    // The list's count as written under valueLock_: the block takes the
    // lock only when there is something to clear.
    std::atomic<int32_t> pendingCount_{0};
    // A Bypass switch (0 or 1) waiting for a hold of the plug-in; -1: none.
    // Written by the audio thread, read by host reads.
    std::atomic<int8_t> bypassWanted_{-1};
    YVST3EventQueue outgoing_;
    // The host's output list while a block holds the plug-in (so nobody
    // else sends): the notes it sends go there at once. Null otherwise, and
    // from the first message of a block that waits in the ring on.
    std::atomic<lh::vst3::IEventList*> liveList_{nullptr};
    // While a block sends live: the ordinary room the ring's limits leave
    // the notes it sends there (counted down, one step a note; below zero
    // the release reserve is in use). kNotLive otherwise, far below zero,
    // so that the one test of a note's count finds both the limit and a
    // block that does not send live. Written only under a hold of the
    // plug-in (the block, or a set-up sending).
    static constexpr int32_t kLiveRoom = YVST3EventQueue::kCapacity - YVST3EventQueue::kReserve;
    static constexpr int32_t kNotLive = INT32_MIN / 2;
    int32_t liveRoomLeft_ = kNotLive;
    // The notes a block sent live before it stopped: what it puts in the
    // ring after them counts them too. 0 between blocks; written as
    // liveRoomLeft_ is.
    int32_t sentLive_ = 0;
    // The plug-in's road layout as the last block read it. audio thread.
    YAudioPlugin::KeptRoadLayout keptLayout_;
    // The note-on and note-off records notes go out in, the note-off's
    // fixed last piece set again before each block's first. A note's
    // record is written in whole 16-byte pieces, the form a host's copy
    // reads it in: a piece made of smaller stores just made cannot be read
    // from them, and the copy would wait for them to reach the cache.
    // audio thread.
    alignas(16) lh::vst3::Event noteRecords_[2] = {};
    // Every byte's velocity (byte / 127) for the outgoing notes, inside the
    // two pieces of the records it goes into, with their fixed fields: the
    // note-off's second (its kind, the channel word left clear, the
    // velocity) and the note-on's third (the velocity, no length, no note
    // id). A load in place of a conversion and a product per note. Each
    // adapter holds a copy, read at an offset from the adapter as the
    // records are, without making a shared table's address first.
    static constexpr YVST3VelocityPieces kVelocityPieces = [] {
        YVST3VelocityPieces table{};
        for (int32_t b = 0; b < 256; ++b) {
            const uint32_t velocity = std::bit_cast<uint32_t>(float(b) * 0.007874016f);  // 1/127
            const uint32_t off[4] = {uint32_t(lh::vst3::Event::kNoteOffEvent) << 16, 0, 0, velocity};
            const uint32_t on[4] = {velocity, 0, uint32_t(-1), 0};
            for (int32_t k = 0; k < 4; ++k) {
                table.noteOffSecond[b][k] = off[k];
                table.noteOnThird[b][k] = on[k];
            }
        }
        return table;
    }();
    YVST3VelocityPieces velocityPieces_ = kVelocityPieces;
    // A piece of the host's input list, read before its messages are made.
    // audio thread.
    static constexpr int32_t kHostEventPiece = 64;
    lh::vst3::Event hostEvents_[kHostEventPiece] = {};
    // A block's incoming points and messages, handed over together.
    lh::hosts::YHostEventBatch incoming_;
    // Messages of blocks a set-up kept out, for the next block's start, in
    // the order sent; made with the adapter, so keeping never allocates.
    // Full, it makes room as the plug-in's own schedule does
    // (lh::midi::MakeRoomKeepingReleases): a release is never the one lost.
    // audio thread only.
    struct LateStore {
        static constexpr int32_t kCapacity = 512;
        YAudioPlugin::ScheduledMIDIEvent events[kCapacity];
        int32_t count = 0;

        int32_t GetCount() const { return count; }
        YAudioPlugin::ScheduledMIDIEvent& operator[](int32_t i) { return events[i]; }
        void RemoveAt(int32_t i) {
            std::memmove(events + i, events + i + 1, size_t(count - i - 1) * sizeof(events[0]));
            --count;
        }
        // Room is made first; a record beyond the store is never written.
        void Append(const YAudioPlugin::ScheduledMIDIEvent& e) {
            if (count < kCapacity) {
                events[count++] = e;
            }
        }
    };
    LateStore late_;
    std::atomic<int64_t> lateDropped_{0};
    // Host set-up calls one at a time (TakeTurn), and how many hold the
    // plug-in now: latency reports wait for them to let go.
    YCriticalSection turnLock_;
    std::atomic<int32_t> turnsHeld_{0};
    // Renamed titles to tell the host once no turn holds the plug-in.
    std::atomic<bool> namesPending_{false};
    // The plug-in's channel count as the last set-up call left it, for the
    // block's mapping outside the plug-in's hold.
    std::atomic<int32_t> channelCount_{2};
    // The titles and steps of parameters_ as getParameterInfo reads them:
    // renaming builds the new ones beside and writes them under this short
    // lock, which the audio thread never takes.
    mutable YCriticalSection titlesLock_;
    // What each plug-in parameter last showed, for reads while a block runs.
    lh::hosts::YHostValueCache cache_;
    std::atomic<bool> processing_{false};
    bool active_ = false;
    // Whether the plug-in's set-up follows the adapter's configuration
    // (false after bus arrangements changed), and a set-up switching
    // processing on asked for since.
    std::atomic<bool> configured_{false};
    std::atomic<bool> configurationOwed_{false};
    std::atomic<int32_t> restartGuard_{0};
    std::atomic<bool> latencyPending_{false};
    YArray<Bus> audioInputs_;
    YArray<Bus> audioOutputs_;
    YArray<Bus> eventInputs_;
    YArray<Bus> eventOutputs_;
    YArray<lh::vst3::ParameterInfo> parameters_;
    YArray<double> parameterValues_;  // as the host last set them
    int32_t registeredPluginParameters_ = 0;
    int32_t registeredControllerChannels_ = 0;
};

// Copies text into a host's String128, cut to 127 characters. Any thread;
// allocates nothing; never waits.
void CopyToString128(const YString& text, lh::vst3::String128 out);
