#pragma once
// The reverb's dynamics stage: a gate followed by a compressor or expander
// sharing one level detector, run on the input or on the reverberation. Its
// panel items, the processor with one detector state per channel, the
// transfer curve the editor draws, the graph sources of its meters and the
// time graph whose settings the module stores ("DynamicMeters2").
//
// Threads: Define and Prepare on the set-up thread; Configure in the
// module's update pass (audio thread, after a parameter change: it
// rebuilds the curves, windows and look-ahead in the rooms that the
// construction and Prepare made, allocating nothing); Process on the audio
// thread (allocates nothing, never waits: every graph feed is a try-lock,
// and so is the transfer curve's hand-over to the editor's view); the
// published levels and the threshold setters on any thread.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YEvent.h"
#include "dsp/dynamics/YDynamicsProcessor.h"
#include "gui/controls/YTimeGraph.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YValueKinds.h"

class YAudioPlugin;

// One stage of the transfer curve as the configuration fills it.
struct YDynamicsStage {
    double Threshold = 0.5;  // power: the panel's amplitude squared
    double Ratio = 1.0;      // kInfiniteRatio: no limit
    double Knee = 0.0;
    double Range = 96.0;  // dB
    bool Compress = true;
};

// What the configuration derives from the panel, before it touches the
// processor: the settings, the stages and the processor's own fields.
struct YDynamicsPlan {
    YDynamicsPlan() = default;
    YDynamicsPlan(const YDynamicsPlan&) = delete;
    YDynamicsPlan& operator=(const YDynamicsPlan&) = delete;
    // Room in the settings' curves for every curve the stages make, so
    // that a plan composed again and again allocates nothing. allocates
    void Reserve();
    // Fresh defaults again (the settings' curves emptied, keeping their
    // storage). allocates nothing
    void Clear();

    YDynamicsSettings Settings;
    // The gate and the compressor.
    static constexpr int32_t kStageCount = 2;
    YDynamicsStage Stages[kStageCount];
    int32_t StageCount = 0;
    double SideChainHighPass = 20.0;
    double SideChainLowPass = 20000.0;
    double SideChainQ = 0.7071067811865476;
    bool ExternalSideChain = false;
    int32_t LookAhead = 0;  // samples
};

// The x mapping of the transfer-curve display: the identity within
// [0.01, 1]. Any thread
double TransferCurveMapX(double x);

// "In : {0}\nOut : {1}" for a point of the transfer curve (square roots of
// linear levels on both axes). GUI thread; allocates
YString FormatTransferPoint(double x, double y);

class YReverbDynamics : public YTrackedObject {
public:
    static constexpr double kInfiniteRatio = 1.7e308;
    // ln(10) / 20: decibels to the exponent of a linear gain.
    static constexpr double kDecibelToExponent = 0.11512925464970228;
    // Most points a transfer curve of the stages has: the origin, the
    // bottom and the top, and for each stage its threshold, where its slope
    // sets off below it and where its range ends.
    static constexpr int32_t kMaxCurvePoints = 3 + 3 * YDynamicsPlan::kStageCount;
    static constexpr int32_t kReleaseModeCount = 6;
    static const char* const kReleaseModeNames[kReleaseModeCount];
    // A transfer-curve marker's display bit.
    static constexpr uint32_t kMarkerShown = 0x02;

    YReverbDynamics();
    YReverbDynamics(const YReverbDynamics&) = delete;
    YReverbDynamics& operator=(const YReverbDynamics&) = delete;
    ~YReverbDynamics();

    // The panel's items on owner, in their order. set-up thread; allocates
    void Define(YAudioPlugin* owner);
    // One detector state per channel, freshly reset, sized for blocks up to
    // maxBlock; the meter graph follows. set-up thread; allocates
    void Prepare(int32_t channels, double rate, int32_t maxBlock);

    // Every channel's detector, side-chain filters and look-ahead line
    // emptied, the settings kept: the next block starts as after Prepare.
    // audio thread; allocates nothing; never waits
    void ClearState();

    // The panel as the processor would take it. Any thread; allocates
    void Compose(double rate, YDynamicsPlan& plan) const;
    // The transfer curve of the plan's stages into its settings (and the
    // second curve): the curve's lowest threshold becomes the detector's
    // threshold when it is at most full level. Any thread; allocates
    static void BuildCurve(YDynamicsPlan& plan);
    // Markers, the enabled flag and, while the stage is on, the processor's
    // settings, curve and channel states. audio thread (update pass) or
    // set-up thread; allocates nothing once Prepare ran
    void Configure(double rate);

    // One block: graph feeds, the detector and gain stage from signal into
    // output (may be the same). side may be null (no side-chain bus).
    // audio thread; allocates nothing; never waits
    void Process(const float* const* dry, const float* const* signal, const float* const* side, float* const* output,
                 int32_t n, int32_t channels);

    // The signal the detector hears: the dry input with "DDrySideChain",
    // else the side-chain (null without a side-chain bus), else the signal.
    // Any thread
    static const float* const* DetectorSignal(bool drySideChain, const float* const* dry, const float* const* signal,
                                              const float* const* side) {
        return drySideChain ? dry : side != nullptr ? side : signal;
    }

    // The meters' blocks of the last n samples for channels 0 .. m - 1: the
    // level and gain buffers of each channel's detector state, all of the
    // first state's when the detection is linked (null where a buffer holds
    // fewer than n). audio thread; allocates nothing; never waits
    void MeterBlocks(const float** levels, const float** gains, int32_t n, int32_t m);

    // A threshold handle of the graph moved: the item's own setter, so the
    // audio side reads it as any other edit. GUI thread; allocates
    void SetGateThresholdFromGraph(double amplitude);
    void SetCompressorThresholdFromGraph(double amplitude);

    bool IsEnabled() const { return enabled_; }
    bool IsPre() const { return Pre.IsOn(); }
    int32_t GetLookAhead() const { return lookAhead_; }
    // The detector level (linear) of the first channel after the last
    // block, as the level marker reads it. Any thread; never waits
    float GetDetectorLevel() const { return detectorLevel_.load(std::memory_order_relaxed); }
    uint32_t GetGateMarkerFlags() const { return gateMarkerFlags_; }
    uint32_t GetCompressorMarkerFlags() const { return compressorMarkerFlags_; }
    // The transfer curve as the editor draws it (square roots of levels),
    // read under CurveLock: a configuration hands it over there only when
    // the lock is free, else the next block does. The count moves with
    // each hand-over. Any thread (the view's reader holds CurveLock).
    const YEnvelope& GetTransferCurveView() const { return transferCurveView_; }
    int32_t GetTransferCurveChanges() const { return transferCurveChanges_.load(std::memory_order_acquire); }
    // A copy of that curve taken under CurveLock. GUI thread; allocates;
    // waits only for a hand-over in progress (a few points).
    void CopyTransferCurve(YEnvelope& curve);
    YDynamicsProcessor& GetProcessor() { return processor_; }
    int32_t GetStateCount() const { return stateCount_; }
    YDynamicsChannelState& GetState(int32_t channel) { return states_[channel]; }

    // The graph lock the feeds try; a view holds it while it reads.
    YCriticalSection GraphLock;
    // The transfer curve's lock the hand-over tries; a view holds it while
    // it reads the curve.
    YCriticalSection CurveLock;
    YTimeGraph MeterGraph;
    struct Source {
        bool Enabled = true;
        YMeterSource* Meter = nullptr;
    };
    YMeterSource InputMeter, SideChainMeter, OutputMeter, GainMeter;
    YPeakMeterSource DetectorMeter;
    Source InputSource{true, &InputMeter};
    Source SideChainSource{true, &SideChainMeter};
    Source OutputSource{true, &OutputMeter};
    Source DetectorSource{true, &DetectorMeter};
    Source GainSource{true, &GainMeter};

    // --- the panel --------------------------------------------------------
    YTabParameterItem Tab;
    YGroupParameterItem Enabled;
    YGroupParameterItem Globals;
    YSwitchParameterItem Pre;
    YSwitchParameterItem SideChain;
    YSwitchParameterItem DrySideChain;
    YPercentParameterItem Depth{YRange{1.0, 0.0, 1.0}};
    YPeakParameterItem RMSLength;
    YGainParameterItem GainIn{YRange{0.0, -24.0, 24.0}};
    YGainParameterItem GainOut{YRange{0.0, -24.0, 24.0}};
    YRangedItem<YTimeValue> Attack{YRange{0.01, 0.0, 10.0}};
    YRangedItem<YTimeValue> Release{YRange{0.1, 0.0, 10.0}};
    YEnumParameterItem ReleaseMode{kReleaseModeCount, kReleaseModeNames};
    YRangedItem<YTimeValue> PeakHold{YRange{0.0, 0.0, 1.0}};
    YTimeOffParameterItem LookAhead;
    YRangedItem<YLogValue> BandPassMin{YRange{20.0, 20.0, 20000.0}};
    YRangedItem<YLogValue> BandPassMax{YRange{20000.0, 20.0, 20000.0}};
    YGroupParameterItem Gate;
    YSqrtLevelParameterItem GateThreshold{YRange{0.4, 0.01, 1.0}};
    YRatioParameterItem GateRatio{YRange{8.0, 1.0, 20.0}};
    YPercentParameterItem GateKnee{YRange{0.5, 0.0, 1.0}};
    YRangedItem<YQuarticCurveValue> GateRange{YRange{96.0, 1.0, 96.0}};
    YGroupParameterItem Compressor;
    YSqrtLevelParameterItem CompThreshold{YRange{0.5, 0.01, 1.0}};
    YRatioParameterItem CompRatio{YRange{2.0, 1.0, 20.0}};
    YPercentParameterItem CompKnee{YRange{0.5, 0.0, 1.0}};
    YQuarticOffParameterItem CompRange;

private:
    void OnLookAheadChanged(YEventPayload* payload);
    void ApplyPlan(YDynamicsPlan& plan);
    // The curve the last configuration made into the view, when CurveLock
    // is free; else left owed to the next block. audio thread (or set-up);
    // allocates nothing; never waits.
    void HandOverTransferCurve();
    // Pushes blocks to a source when it is on and the graph records.
    void Feed(Source& source, const float* const* blocks, int32_t n, int32_t channels);

    YAudioPlugin* owner_ = nullptr;
    // What each Configure composes, in storage kept from one to the next.
    YDynamicsPlan plan_;
    YDynamicsProcessor processor_;
    std::unique_ptr<YDynamicsChannelState[]> states_;
    int32_t stateCount_ = 0;
    bool enabled_ = false;
    int32_t lookAhead_ = 0;
    uint32_t gateMarkerFlags_ = kMarkerShown;
    uint32_t compressorMarkerFlags_ = 0;
    // The last configuration's curve (audio side), and the view handed
    // over from it under CurveLock.
    YEnvelope transferCurveMade_;
    uint8_t transferCurveOwed_ = 0;
    YEnvelope transferCurveView_;
    std::atomic<int32_t> transferCurveChanges_{0};
    std::atomic<float> detectorLevel_{0.0f};
};
