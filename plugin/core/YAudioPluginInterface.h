#pragma once
// The interface between a plug-in and its host adapter, and the transport
// record adapters fill before each audio call. The adapters (VST2, VST3,
// AAX, the test host) derive from YAudioPluginInterface; the base versions
// of its operations are what a host without that service does.
//
// The interface owns the one plug-in it is given, passes sample rate,
// channel counts, offline state and configuration changes on to it, keeps
// the parameters inside an open gesture (ending those that went quiet for
// more than a second), and re-reports the latency from its 100 ms tick when
// it changed. The tick is OnTimer, driven by the GUI thread's timer.
#include <atomic>
#include <bit>
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YEvent.h"
#include "core/concurrency/YUntorn.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "plugin/parameters/YParameterItem.h"

class YAudioPlugin;
class YAudioPluginBase;
class YModule;
class YPluginBlockLock;

// The last result of a division that the road repeats block after block
// with the same operands (a block's or sub-block's length in quarter
// notes): it is divided again only when an operand changes, so the
// positions stay bit-equal to dividing every time. audio thread; allocates
// nothing.
// The channel layout of a block's pointer arrays: buses of stride entries,
// the channels served per bus, the input and output bus counts. Every
// set-up of a plug-in publishes its layout whole; an adapter that fills
// its arrays from one published layout hands it with the block, so the
// core reads no entry the adapter did not write. Plain data.
struct YRoadLayout {
    int32_t stride;
    int32_t channels;  // the larger of the channels and active ones
    int32_t inputBuses;
    int32_t outputBuses;

    bool operator==(const YRoadLayout&) const = default;
};

class YQuotientMemo {
public:
    double Divide(double numerator, double denominator) {
        return Get(numerator, denominator, [](double n, double d) { return n / d; });
    }
    // compute(a, b), kept for the next call with the same a and b.
    template <typename Compute>
    double Get(double a, double b, Compute&& compute) {
        if (!Holds(a, b)) {
            a_ = std::bit_cast<uint64_t>(a);
            b_ = std::bit_cast<uint64_t>(b);
            result_ = compute(a, b);
            kept_ = true;
        }
        return result_;
    }
    // Whether Get with a and b gives the kept result without computing.
    bool Holds(double a, double b) const {
        // Compared as bits: -0.0 and 0.0 give results of different sign,
        // and equal bits (NaN too) always give equal results.
        return kept_ && std::bit_cast<uint64_t>(a) == a_ && std::bit_cast<uint64_t>(b) == b_;
    }

private:
    uint64_t a_ = 0;
    uint64_t b_ = 0;
    double result_ = 0.0;
    bool kept_ = false;
};

struct YPlaybackInfo {
    static constexpr uint8_t kPlaying = 0x01;
    static constexpr uint8_t kJumped = 0x02;
    static constexpr uint8_t kTransportChanged = 0x04;
    // The host reported a position. Latency compensation can move a
    // reported position below zero, so the sign alone cannot say it.
    static constexpr uint8_t kPositionValid = 0x08;

    // Negative tempo and positions mean "not reported by the host".
    double tempo = -1.0;
    double ppqPosition = -1.0;
    double barStartPosition = -1.0;
    int64_t samplePosition = -1;
    int32_t numerator = 4;
    int32_t denominator = 4;
    double cycleStart = -1.0;
    double cycleEnd = -1.0;
    uint8_t flags = 0;

    void Reset() { *this = YPlaybackInfo(); }

    bool HasPosition() const { return ppqPosition >= 0.0 || (flags & kPositionValid) != 0; }
    // Quarter notes per bar: 6/8 is 3, 7/8 is 3.5, 3/2 is 6. A signature
    // part that is not positive counts as 4.
    double BarLength() const;
    // The start of the bar that holds position (quarter notes), also for
    // positions before zero.
    double BarStartOf(double position) const;
    // Moves a reported position back by the latency, so that it names the
    // sample the listener hears now, and recomputes the bar start from it.
    // Without latency, tempo or a reported position the record is left as
    // the host wrote it. audio thread; allocates nothing; never waits.
    // In line: every block asks, and a plug-in without latency has no work.
    void CompensateLatency(int32_t latency, double sampleRate) {
        if (latency >= 1) {
            ShiftByLatency(latency, sampleRate);
        }
    }

private:
    void ShiftByLatency(int32_t latency, double sampleRate);
};

// The bar start of a position, as YPlaybackInfo::BarStartOf gives it, kept
// from one block to the next: a bar of a power of two quarter notes holds
// exactly the positions from its start up to the next bar's (the division
// is a scaling), so a later position inside the bar found last is answered
// without arithmetic; anything else is computed. audio thread; allocates
// nothing
class YBarStartMemo {
public:
    // The kept bar's look is inline: every block asks, nearly always inside
    // the bar it asked about last.
    double Of(const YPlaybackInfo& transport, double position) {
        // Positive positions only: a zero keeps its sign through the
        // arithmetic, which a kept start would not.
        if (position > 0.0 && position >= start_ && position < end_ && transport.numerator == numerator_ &&
            transport.denominator == denominator_) {
            return start_;
        }
        return Compute(transport, position);
    }

private:
    double Compute(const YPlaybackInfo& transport, double position);

    int32_t numerator_ = 0;
    int32_t denominator_ = 0;
    double start_ = 0.0;
    double end_ = 0.0;  // no position lies in [start_, end_) until a bar is kept
};

class YAudioPluginInterface : public YTrackedObject {
public:
    // Gesture kinds of the parameters' gesture event.
    static constexpr int32_t kGesturePress = 0;
    static constexpr int32_t kGestureRelease = 3;
    // A gesture that saw no change for longer than this is ended.
    static constexpr uint64_t kTouchTimeoutMs = 1000;
    static constexpr uint32_t kTimerPeriodMs = 100;
    // Open gestures kept inside the object, before the list takes the heap.
    static constexpr int32_t kInlineTouches = 16;
    // Levels of RequestLatencyCheck: re-report when the value changed, or
    // re-report in any case (after a state load).
    static constexpr uint8_t kLatencyCheckChanged = 1;
    static constexpr uint8_t kLatencyCheckForce = 2;

    // The millisecond clock (wrapping at 2^32); tests replace it.
    using Clock = uint32_t (*)(void* context);

    YAudioPluginInterface();
    YAudioPluginInterface(const YAudioPluginInterface&) = delete;
    YAudioPluginInterface& operator=(const YAudioPluginInterface&) = delete;
    // Shuts the plug-in down, deletes it and releases its module; never
    // throws.
    ~YAudioPluginInterface() override;

    // --- the operations adapters override, in this order ---------------------
    // Press opens the parameter's gesture, release closes it; the other
    // kinds do nothing. Any thread; may wait for the touch lock.
    virtual void TouchAutomation(int32_t index, const YParameterGesturePayload& gesture);
    virtual void BeginEdit(int32_t index) {}
    virtual void PerformEdit(int32_t index, double value) {}
    virtual void PerformEditAlt(int32_t index, double value) { PerformEdit(index, value); }
    virtual void EndEdit(int32_t index) {}
    virtual void SendBypassAutomation(double value) {}
    // audio thread; allocates nothing; may wait for the adapter's event list.
    virtual void GenerateMIDIEvent(int32_t offset, const uint8_t* bytes) {}
    // Adapters call this first, then tell the host. set-up or GUI thread.
    virtual void ReportLatency(int32_t latency);
    virtual void UpdateParameterNames() {}
    virtual void NotifyPresetChanged() {}
    virtual bool ChangeEditorSize(int32_t width, int32_t height) { return false; }

    // --- binding and configuration (set-up thread; allocates) -----------------
    // Takes the plug-in: its module is kept alive, the plug-in learns this
    // interface and name, and Initialize runs. An Initialize failure is
    // thrown on to the creator with the attach undone: the plug-in is then
    // still the caller's to delete, and this interface holds none.
    void AttachPlugin(YAudioPlugin* plugin, const YString& name);
    YAudioPlugin* GetPlugin() const { return plugin_; }
    const YString& GetModuleName() const { return moduleName_; }
    // Filled by the adapter before DetectHost.
    void SetHostName(const YString& name) { hostName_ = name; }
    const YString& GetHostName() const { return hostName_; }
    // Sets the process-wide Bitwig flag for a host named "Bitwig..." in any
    // case; the window system's keyboard handling reads it.
    void DetectHost();
    static bool IsBitwigHost();
    // The rates the plug-in runs at: above kMinSampleRate and at most
    // kMaxSampleRate. The largest rate it is made for is 384 kHz, and its
    // buffers and delays grow with the rate, so a host's rate past ten times
    // that (or not finite) would ask for memory and loops no host means.
    static constexpr double kMinSampleRate = 100.0;
    static constexpr double kMaxSampleRate = 10.0 * 384000.0;
    static bool IsUsableSampleRate(double rate);
    // Each returns whether anything changed; ApplyConfiguration follows.
    // A rate that is not usable is refused: the plug-in keeps the one it had.
    bool SetSampleRate(double rate);
    bool SetChannelCounts(int32_t inputs, int32_t outputs);
    bool SetOffline(bool offline);
    // SetOffline, and a full set-up when the state changed. Not for the
    // audio thread: the set-up waits for locks and allocates.
    void SetOfflineAndApply(bool offline);
    // Sets the plug-in up for the larger of the two channel counts and
    // reports its latency; with onlyIfChanged, nothing happens while the
    // count stays the same.
    void ApplyConfiguration(bool onlyIfChanged);
    int32_t GetInputChannelCount() const { return inputChannels_; }
    int32_t GetOutputChannelCount() const { return outputChannels_; }

    // --- gestures ---------------------------------------------------------------
    // Any thread; may wait for the touch lock. Allocates only beyond
    // kInlineTouches gestures open at once.
    void BeginTouch(int32_t index);
    void EndTouch(int32_t index);
    // Closes every open gesture.
    void EndAllTouches();
    int32_t GetTouchCount() const;
    bool IsTouched(int32_t index) const;
    // A value edited in the plug-in goes to the host inside an open
    // gesture (see SendAutomation below).
    void SendAutomation(int32_t index, double value);

    // --- the tick and latency --------------------------------------------------
    // The 100 ms tick: closes gestures quiet for more than kTouchTimeoutMs,
    // re-reports the latency when a check is pending, and delivers the
    // plug-in's packed MIDI commands. GUI thread; allocates.
    void OnTimer();
    // Asks the next tick to check the latency (a level, see above). Any
    // thread, the audio thread included; allocates nothing; never waits.
    void RequestLatencyCheck(uint8_t level);
    uint8_t GetLatencyCheckPending() const { return latencyCheckPending_.load(std::memory_order_relaxed); }
    int32_t GetReportedLatency() const { return reportedLatency_.load(std::memory_order_relaxed); }
    bool HasReportedLatency() const { return latencyReported_.load(std::memory_order_relaxed) != 0; }

    // --- transport and the rest -------------------------------------------------
    YPlaybackInfo& PlaybackInfo() { return playbackInfo_; }
    std::atomic<int32_t>& EditorResizeGuard() { return editorResizeGuard_; }
    void SetClock(Clock clock, void* context);
    // The clock's reading. Any thread, once the clock is set.
    uint32_t ClockMilliseconds() const { return clock_(clockContext_); }
    // The adapter's texts: which host kind it is, the host's name for the
    // track the plug-in sits on, and a second host text.
    static constexpr int32_t kHostKindText = 0;
    static constexpr int32_t kTrackNameText = 1;
    static constexpr int32_t kHostText = 2;
    YString& AdapterText(int32_t which) { return adapterTexts_[which]; }
    const YString& GetTrackName() const { return adapterTexts_[kTrackNameText]; }
    int32_t GetTrackColour() const { return trackColour_; }
    // A track text or colour from the host; true when it changed. A text
    // that differs only in letter case keeps the old one. Call
    // NotifyTrackInfoChanged once after the host's whole update. Set-up or
    // GUI thread; allocates.
    bool UpdateHostText(int32_t which, const YString& text);
    bool UpdateTrackColour(int32_t colour);
    void NotifyTrackInfoChanged();

    // --- audio entry and block dispatch ------------------------------------------
    // The adapters' audio call: denormals off for the call (the host's mode
    // comes back on return), the pointer arrays completed, oversized or
    // non-finite inputs silenced, the transport moved back by the latency,
    // then the block. Arrays are buses of the plug-in's bus stride. audio
    // thread; allocates nothing once the buffers cover the block; never
    // waits for a set-up.
    void ProcessAudio(float** inputs, float** outputs, int32_t frames);
    // The same, for arrays filled from the published layout tables (the
    // plug-in's GetRoadLayout, read once): only the entries of its buses
    // need be written. Should a set-up have changed the layout since, the
    // block passes the plain input through by tables and the next block
    // maps afresh. held: the caller already holds the plug-in's block lock
    // on this thread (YPluginBlockLock, as an adapter does to hand its MIDI
    // over first), and the block runs under that hold instead of taking it
    // once more (a block that maps channels still takes it again). audio
    // thread; allocates nothing once the buffers cover the block; never
    // waits for a set-up.
    void ProcessAudio(float** inputs, float** outputs, int32_t frames, const YRoadLayout& tables, bool held = false);
    // Completes a pointer array in place: missing channels take their left
    // neighbour, or the silence (inputs) or scratch (outputs) buffer; with
    // standIns false they stay null instead (a block passed through while a
    // set-up, which may size those buffers anew, holds the plug-in).
    // audio thread, inside the block's hold when standIns; allocates only
    // for a block longer than any before.
    void MapBuffers(float** channels, int32_t hostChannels, int32_t busCount, bool isInput, int32_t frames);
    void MapBuffers(float** channels, int32_t hostChannels, int32_t busCount, bool isInput, int32_t frames,
                    int32_t stride, bool standIns = true);
    // MapBuffers' work once some channel is missing. audio thread;
    // allocates nothing once ReserveBlockBuffers covered the block
    void MapMissingBuffers(float** channels, int32_t hostChannels, int32_t busCount, bool isInput, int32_t frames,
                           int32_t stride, bool standIns = true);
    // One block of plugin: skipped while asleep and silent, passed through
    // while a set-up holds it, else processed and clamped; then the latency
    // re-check countdown. Parents call it for their child plug-ins. audio
    // thread; allocates nothing; never waits for a set-up.
    static void ProcessBlock(YAudioPlugin* plugin, float** inputs, float** outputs, int32_t frames,
                             const YPlaybackInfo& transport);
    // The same for arrays of layout tables (see ProcessAudio above).
    static void ProcessBlock(YAudioPlugin* plugin, float** inputs, float** outputs, int32_t frames,
                             const YPlaybackInfo& transport, const YRoadLayout& tables);
    // The same for a child's block inside the block of its host, on the
    // thread that runs the host's: the thread is counted inside a block
    // already (anywhere else, as ProcessBlock). The child hears the host's
    // transport. Six arguments, all in registers: every step of a host
    // makes this call.
    static void ProcessChildBlock(YAudioPlugin* plugin, float** inputs, float** outputs, int32_t frames,
                                  const YRoadLayout& tables, const YAudioPlugin& host);
    // Sizes the silence and scratch buffers for blocks of up to frames, so
    // that the audio thread need not; under the set-up locks, since blocks
    // map channels onto them under their hold. set-up thread; allocates;
    // waits for blocks in progress to end.
    void ReserveBlockBuffers(int32_t frames);
    // The host block length first served at this size is a power of two.
    static int32_t BufferCapacityFor(int32_t frames) {
        return frames < 3 ? frames : int32_t(std::bit_ceil(uint32_t(frames)));
    }

    // --- automation to the host ---------------------------------------------
    // A request for the parameter's context menu; a menu that was shown
    // sets the kind to kGestureConsumed.
    static constexpr int32_t kGestureMenu = 4;
    static constexpr int32_t kGestureConsumed = -1;
    // Values closer than this to the last one sent stay with the plug-in.
    static constexpr double kSendTolerance = 1e-8;
    // Sends one value of plugin's host parameter below its host count: the
    // gesture is opened or refreshed and the value performed, with the
    // plug-in's echoes held off, so a host that sets the parameter back
    // from inside PerformEdit is not answered. The gesture stays open until
    // the tick finds it quiet. GUI thread (audio-thread values come through
    // the plug-in's tick); may wait for the touch lock.
    void SendAutomation(YAudioPluginBase& plugin, int32_t index, double value);
    // After a state load or a paste: every host value that moved since it
    // was last sent (and is sent with all) goes to the host, then every
    // gesture ends. Without an interface each item's edit event fires, so
    // its listeners refresh. GUI or set-up thread; allocates.
    static void SendAllAutomation(YAudioPluginBase& plugin);

private:
    struct TouchEntry {
        int32_t index;
        uint64_t time;
    };
    int32_t FindTouch(int32_t index) const;
    uint64_t Now() const { return ClockMilliseconds(); }

    YArray<TouchEntry, kInlineTouches, YArrayAligned> touched_;
    mutable YCriticalSection touchLock_;
    int32_t inputChannels_ = 1;
    int32_t outputChannels_ = 1;
    // Reported from the set-up thread and the tick; read by blocks.
    std::atomic<int32_t> reportedLatency_{0};
    std::atomic<uint8_t> latencyCheckPending_{0};
    std::atomic<uint8_t> latencyReported_{0};
    YString moduleName_;
    YString hostName_;
    YString adapterTexts_[3];         // for the adapters' own use
    int32_t trackColour_ = 0;         // as the host gives it (ARGB)
    YAudioPlugin* plugin_ = nullptr;  // owned
    YModule* module_ = nullptr;       // referenced while the plug-in lives
    YPlaybackInfo playbackInfo_;
    std::atomic<int32_t> editorResizeGuard_{0};
    Clock clock_;
    void* clockContext_ = nullptr;

    // --- audio entry ---------------------------------------------------------------
    // Silenced host inputs point here instead of being changed in place
    // (to null without standIns, as for MapBuffers).
    void GuardInputs(float** inputs, int32_t frames, const YRoadLayout& tables, bool standIns = true);
    // A block whose arrays need mapping or guarding: mapped under the
    // block's hold, or passed through unmapped onto the buffers while a
    // set-up holds the plug-in.
    [[gnu::noinline]] void MapAndProcessBlock(float** inputs, float** outputs, int32_t frames,
                                              const YRoadLayout& tables, bool hasInputs);
    // ProcessBlock once the block locks are held: the layout check, sleep,
    // the express road or the frame, then the block's end. top: the
    // adapter's own block, whose express roads read the upkeep word.
    static void ProcessHeldBlock(YAudioPlugin& plugin, float** inputs, float** outputs, int32_t frames,
                                 const YPlaybackInfo& transport, const YRoadLayout& tables, bool top);
    // ProcessChildBlock's road past its short road: everything checked,
    // with the lock tried. Out of line, so that the short road's block
    // keeps its few values in registers and a small frame.
    [[gnu::noinline]] static void ProcessCheckedChildBlock(const YPluginBlockLock& lock, YAudioPlugin* plugin,
                                                           float** inputs, float** outputs, int32_t frames,
                                                           const YRoadLayout& tables, const YAudioPlugin& host);
    // ProcessBlock's road once its lock was tried.
    static void ProcessLockedBlock(const YPluginBlockLock& lock, YAudioPlugin* plugin, float** inputs, float** outputs,
                                   int32_t frames, const YPlaybackInfo& transport, const YRoadLayout& tables);
    // The clamp, the sleep monitor's look at the block and the latency
    // re-check countdown, after the processing.
    static void FinishProcessedBlock(YAudioPlugin& plugin, float** inputs, float** outputs, int32_t frames,
                                     bool maySleep);
    // Its two seldom steps, out of line: in line, their channel lists
    // would widen the frame of every road that finishes a block.
    [[gnu::noinline]] static void ZeroFadedOutputTails(YAudioPlugin& plugin, float** outputs, int32_t frames);
    [[gnu::noinline]] static void UpdateSleepOnSilentBlock(YAudioPlugin& plugin, float** inputs, float** outputs,
                                                           int32_t frames);
    // The channels of each bus that the block's output carries: those the
    // module processes and those passed around it (past the active ones, up
    // to the bus stride). The sleep's silence test looks at all of them, or
    // a channel passed around the module would be cut off while it sleeps
    // and would never wake it.
    static int32_t HeardChannelsPerBus(const YAudioPlugin& plugin, int32_t stride);
    // The audio call's body, in line in both ProcessAudio: the call without
    // tables runs it with one stereo bus a side known when compiled, the
    // usual layout, so its looks at the tables and the layout check come
    // to a compare of the published word.
    void RunAudioCall(float** inputs, float** outputs, int32_t frames, const YRoadLayout& tables, bool held);
    // Whether the mapping and the guard would leave this block's arrays as
    // the host gave them: a few looks answer for both in the usual block.
    // The layout's part in line (the stereo layout known when compiled
    // answers it at once), and the stereo arrays' in the audio call; a
    // wider bus's out of line.
    bool MappingAndGuardChangeNothing(float* const* inputs, float* const* outputs, const YRoadLayout& tables) const {
        if (tables.inputBuses != 1 || tables.outputBuses != 1) {
            return false;
        }
        return tables.stride == 2 ? StereoArraysChangeNothing(inputs, outputs)
                                  : BusArraysChangeNothing(inputs, outputs, tables.stride);
    }
    bool StereoArraysChangeNothing(float* const* inputs, float* const* outputs) const;
    // The same for one bus a side of more channels, every one of them
    // served.
    bool BusArraysChangeNothing(float* const* inputs, float* const* outputs, int32_t stride) const;
    // The buffer grows to BufferCapacityFor(frames); new silence is zero.
    static float* GrowBuffer(YArray<float, 0, YArrayAligned>& buffer, int32_t frames, bool clearNew);
    YArray<float, 0, YArrayAligned> silence_;
    YArray<float, 0, YArrayAligned> scratch_;
};
