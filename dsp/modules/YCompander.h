#pragma once
// The dynamics modules: a compressor, expander, gate and limiter with two
// processors, a gate, a side-chain input and filter, look-ahead and a
// drawable transfer curve, and its six-band form. Level detection, gain
// and side-chain filtering are the dynamics processor's; the module turns
// its items into the processor's settings and transfer curve whenever they
// change (UpdateFromParameters) and runs the processor per block.
//
// The drawable curve holds square roots of linear levels (0 to 1) on both
// axes. While the custom shape is off it mirrors the computed curve; while
// it is on it is the transfer curve.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "dsp/dynamics/YDynamicsProcessor.h"
#include "dsp/modules/YPassThroughModule.h"
#include "dsp/modules/YCompanionMB.h"

class YCompander : public YPassThroughModule {
public:
    // Outside input: a loaded custom curve keeps at most this many points.
    static constexpr int32_t kMaxCurvePoints = 256;
    // Most points a computed transfer curve has: the origin, the bottom and
    // top, two sections with a corner each, a gate's two and the extension.
    static constexpr int32_t kMaxComputedCurvePoints = 16;
    // Every curve the module rebuilds on the audio thread keeps storage for
    // the larger of the two, so a rebuild allocates nothing.
    static constexpr int32_t kReservedCurvePoints = std::max(kMaxCurvePoints, kMaxComputedCurvePoints);
    // A ratio within this of the top of its range means no upper limit.
    static constexpr double kInfiniteRatio = 1.7e308;
    // The mode names of the attack and release shapes, as states store them.
    static constexpr int32_t kShapeModeCount = 8;
    static const char* const kShapeModeNames[kShapeModeCount];
    static constexpr int32_t kDefaultAttackMode = 3;
    static constexpr int32_t kDefaultReleaseMode = 1;

    // set-up thread; allocates.
    explicit YCompander(const YPluginCreateInfo& info);
    ~YCompander() override;

    // The 32 items in six groups, the meters. set-up thread; allocates.
    void CreateParameters() override;
    // Sizes one detector state per channel, freshly reset.
    // set-up thread; allocates.
    void Prepare() override;
    // Settings and transfer curve from the items. audio thread (block
    // road); the curves, windows and look-ahead line are rebuilt in the
    // storage the construction and Prepare reserved: allocates nothing.
    void UpdateFromParameters() override;
    // audio thread; allocates nothing; never waits.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override;
    // The look-ahead while a section works, else 0.
    int32_t GetLatency() const override;
    int32_t GetTailLength() const override { return 0; }
    // The detectors, gain fades, side-chain filters and look-ahead lines
    // back to a fresh set-up's, keeping their storage: a module stopped
    // (a band faded into its bypass) comes back from no level rather than
    // the one it stopped on. audio thread; allocates nothing; never waits.
    void ClearAudioState() override;
    // The detectors over that many silent samples, while the plug-in core
    // skips blocks. audio thread; allocates nothing; never waits.
    void ProcessSilence(int32_t frames) { processor_.ProcessSilence(frames, stateCount_, states_.get()); }
    bool CanSleep() const override;
    // The base's state, then the module's own keys.
    void Store(YStoreContext& context) override;
    void StoreSettings(YStoreContext& context);
    // The drawable curve to the line from silence to full level, under the
    // processing lock. set-up or GUI thread; allocates; waits for the
    // processing lock.
    void ResetCustomShape();
    // The same where the caller holds the processing lock (the block road,
    // the store walk). allocates.
    void ResetCustomShapeLocked();

    // A stored ratio as the transfer curve takes it: 20 means no limit,
    // below 1 the ratio r stands for the expansion 1 / (2 - r).
    static double MapRatio(double r);

    YDynamicsProcessor& Processor() { return processor_; }
    YEnvelope& CustomShape() { return customShape_; }
    int32_t GetLookAhead() const { return lookAhead_; }
    int32_t GetStateCount() const { return stateCount_; }
    YDynamicsChannelState* GetStates() const { return states_.get(); }

    // --- stored options ----------------------------------------------------
    bool Expander1 = false;
    bool Expander2 = false;
    bool EnabledCustomShape = false;
    bool TrueHold = true;
    bool DoNotLimitAbove0dB = false;
    int32_t AttackMode = 3;
    int32_t ReleaseMode = 3;
    // The custom-shape graph's visible range.
    double ZoomMinX = 0, ZoomMaxX = 1, ZoomMinY = 0, ZoomMaxY = 1;

    // --- items, in their order ----------------------------------------------
    YGroupParameterItem General;
    YGainParameterItem InputGain{YRange{0.0, -24.0, 24.0}};
    YGainParameterItem OutputGain{YRange{0.0, -24.0, 24.0}};
    YGainParameterItem TempGain{YRange{0.0, -24.0, 24.0}};
    YPercentParameterItem DryWet{YRange{1.0, 0.0, 1.0}};
    YEnumParameterItem ShapeMode;
    YPercentParameterItem Maximize{YRange{0.0, 0.0, 1.0}};
    YSwitchParameterItem Invert;
    YPercentParameterItem LinkChannels{YRange{1.0, 0.0, 1.0}};
    YGroupParameterItem Detector;
    YRangedItem<YTimeValue> Attack{YRange{0.01, 0.0, 1.0}};
    YRangedItem<YTimeValue> Release{YRange{0.1, 0.001, 5.0}};
    YEnumParameterItem ReleaseTime;
    YRangedItem<YTimeValue> Speed{YRange{1.0, 0.001, 10.0}};
    YRangedItem<YTimeValue> PeakHold{YRange{0.0, 0.0, 1.0}};
    YTimeOffParameterItem RMSLength;
    YTimeOffParameterItem LookAhead;
    YGroupParameterItem SideChain;
    YLogMinOffParameterItem Minimal{YRange{20.0, 20.0, 20000.0}};
    YLogMaxOffParameterItem Maximal{YRange{20000.0, 20.0, 20000.0}};
    YPercentParameterItem Resonance{YRange{0.5, 0.0, 1.0}};
    YGainParameterItem SideChainGain{YRange{0.0, -24.0, 24.0}};
    YSwitchParameterItem UseSecondaryChannel;
    YGroupParameterItem Gate;
    YSqrtLevelParameterItem GateThreshold{YRange{0.2, 0.01, 1.0}};
    YDoubleParameterItem GateSize{YRange{6.0, 0.0, 24.0}};
    YPercentParameterItem GateKnee{YRange{0.25, 0.0, 1.0}};
    YSqrtLevelParameterItem GateBottom{YRange{0.0, 0.0, 0.01}};
    struct Section {
        YGroupParameterItem On;
        YSqrtLevelParameterItem Threshold;
        YRatioParameterItem Ratio{YRange{1.0, -1.0, 20.0}};
        YPercentParameterItem Knee{YRange{0.25, 0.0, 1.0}};
        YQuarticOffParameterItem Range;
        explicit Section(double threshold) : Threshold(YRange{threshold, 0.01, 1.0}) {}
    };
    Section Processor1{0.5};
    Section Processor2{0.25};

private:
    void DefineGeneral();
    void DefineDetector();
    void DefineSideChain();
    void DefineGate();
    struct SectionKeys {
        const char* name;
        const char* key;
        const char* threshold;
        const char* ratio;
        const char* knee;
        const char* range;
    };
    void DefineSection(Section& section, const SectionKeys& keys, bool on);
    bool IsActive();
    // The transfer curve of the sections (or the custom shape) into the
    // settings; the drawable curve follows.
    void BuildCurve(YDynamicsSettings& settings);
    void TakeCustomShape(YDynamicsSettings& settings);
    void MirrorComputedCurve(const YEnvelope& curve);
    void ApplySideChain();
    void ApplyLink();
    void ResetStates();
    // A curve loaded from outside keeps its finite points, clamped into its
    // ranges (0 to 1 where the ranges themselves are not usable), sorted,
    // at most kMaxCurvePoints of them.
    static void CleanLoadedCurve(YEnvelope& curve);
    // The drawable curve cleaned within 0 to 1; one point or none is the
    // line.
    void CleanCustomShape();
    void OnShapeChanged(YEventPayload*) { MarkParametersChanged(); }
    void OnLookAheadChanged(YEventPayload*);

    YEnvelope customShape_;
    // The settings each update rebuilds (their curves keep their storage).
    YDynamicsSettings settings_;
    // The drawable curve compiled to read its value at full level.
    YEnvelopeSegments mirrorSegments_;
    YDynamicsProcessor processor_;
    std::unique_ptr<YDynamicsChannelState[]> states_;
    int32_t stateCount_ = 0;
    int32_t lookAhead_ = 0;
    bool useSecondaryInput_ = false;
    bool fullyLinked_ = true;
};

class YCompanderMB : public YCompanionMB {
public:
    // set-up thread; allocates.
    explicit YCompanderMB(const YPluginCreateInfo& info);

    // The first block after a set-up starts on the reversal of the settings
    // as they stand. set-up thread; allocates.
    void Setup_Locked() override;
    // The factor the base's temporary gain is reversed by on the output:
    // 1 for a cut, else 1 / max(mean first-processor ratio of the bands in
    // use whose first processor is on, 1). Reads the band items only: any
    // thread; allocates nothing; never waits.
    double ComputeTempGainFactor(double tempGainDb) const;
    YCompander& Band(int32_t band) const { return static_cast<YCompander&>(*GetBandModule(band)); }

private:
    // The reversal of the temporary gain from the bands' ratios as they
    // stand, into the base, which glides the output to a moved one along
    // the fade a band's gain takes to moved settings: a band lets go of
    // its compression (or takes it up) within that fade, and an output
    // slower than it would pass the freed level on raised until it caught
    // up. audio thread (per block) or set-up thread; allocates nothing;
    // never waits.
    void UpdateTempGainReversal();
};
