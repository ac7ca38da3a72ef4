#pragma once
// The parameter items of a modulator: its switch, speed, side-chain choice
// and reset switch, and the controls of the follower, the envelope's
// trigger, the randomizer and the pitch follower. The items keep no number
// of their own: each reads and writes the modulator's setting that its
// blocks and its settings walk use, so the host, the editor and the stored
// state see the same values.
//
// Threads: Define and AddParameters run on the set-up thread (the
// modulator's construction, the plug-in's list rebuild); a host or the
// editor sets the items on its own thread, and the block reads the setting
// it wrote.
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/generators/YSignalGenerator.h"
#include "dsp/modulation/YADSRParameterSet.h"
#include "dsp/modulation/YEnvelopeParameterSet.h"
#include "dsp/modulation/YLFOItem.h"
#include "dsp/modulation/YLFOPitchStage.h"
#include "dsp/modulation/YLFOTempoSync.h"
#include "dsp/modulation/YModulationValues.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YValueKinds.h"

class YLFO;
struct YLinkProxyBlock;
class YParameterRegistry;

// The "Phase" and "Interval size" a stage projects its value onto the
// shape with; the follower, the envelope and the randomizer have one each.
struct YLFOProjectionItems {
    YLFOItem<YValue> phase{YLFOShown::kPhase, YRange{0.75, 0.0, 1.0}};
    YLFOItem<YValue> interval{YLFOShown::kPhase, YRange{0.5, 0.0, 2.0}};
    // set-up thread; allocates.
    void Define(double& phaseSetting, double& intervalSetting);
};

// The band-pass a level detection listens through ("Off" at the ends);
// the follower and the envelope's audio gate have one each.
struct YLFOBandItems {
    YLFOBandItems();
    YRangedItem<YLogValueMinOff> min{YRange{20.0, 20.0, 20000.0}};
    YRangedItem<YLogValueMaxOff> max{YRange{20000.0, 20.0, 20000.0}};
    YLFOItem<YQuarticCurveValue> q{YLFOShown::kOwn, YRange{0.7071067811865476, 0.05, 10.0}};
    // set-up thread; allocates.
    void Define(double& low, double& high, double& width, const char* lowHelp, const char* highHelp);
};

// The generator's shape position 0 .. 15: the name of a shape, or the mix
// of the two it lies between.
class YLFOShapeItem : public YMarkingItem<YRangedItem<YValue>> {
public:
    YLFOShapeItem();
    YString GetValueText() const override { return FormatNormalized(GetNormalized()); }
    YString FormatNormalized(double position) const override;
};

// The shape items that exist while the generator is assignable (or the
// plug-in's configuration asks for them): the transformations, the custom
// sample's depth and the post-processing, each at the generator's setting
// when made.
// The generator's parts a product lets hosts reach through the block, in
// the order of its definition's switches.
struct YLFOShapeFeatures {
    uint8_t stepSequencer = 0;   // the 32 step values and step shapes
    uint8_t customShape = 0;     // the custom shape curve's points
    uint8_t transform = 0;       // the two transformation curves' points
    uint8_t shapeHarmonics = 0;  // the seven harmonic levels and phases
    // Whether the curves' points are listed as parameters.
    uint8_t automateShape = 0;
};

struct YLFOShapeBlock {
    using PercentItem = YMarkingItem<YRangedItem<YPercentValue>>;
    using StepShapeItem = YMarkingItem<YEnumParameterItem>;

    YMarkingItem<YRangedItem<YPercentValue>> phase{YRange{0.0, -1.0, 1.0}};
    YMarkingItem<YRangedItem<YPercentValue>> skew{YRange{0.0, -1.0, 1.0}};
    YMarkingItem<YRangedItem<YPercentValue>> fullSkew{YRange{0.0, -1.0, 1.0}};
    YMarkingItem<YRangedItem<YPercentValue>> halve{YRange{0.0, -1.0, 1.0}};
    YMarkingItem<YSwitchParameterItem> invert;
    YMarkingItem<YRangedItem<YPercentValue>> customSample{YRange{0.0, 0.0, 1.0}};
    YMarkingItem<YRangedItem<YPercentValue>> scale{YRange{1.0, 0.0, 10.0}};
    YMarkingItem<YRangedItem<YPercentValue>> offset{YRange{0.0, -1.0, 1.0}};
    static constexpr int32_t kItemCount = 8;
    // With the step sequencer: "Value n" and "Shape n" for steps 1 .. 32.
    std::vector<std::unique_ptr<PercentItem>> stepValues;
    std::vector<std::unique_ptr<StepShapeItem>> stepShapes;
    // With the shape harmonics: "Level n" and "Phase n" for n = 1 .. 7.
    std::vector<std::unique_ptr<PercentItem>> harmonicLevels;
    std::vector<std::unique_ptr<PercentItem>> harmonicPhases;
    // The curves' points: the custom shape (with customShape), the shape
    // transformation and the amplitude transformation (with transform).
    static constexpr int32_t kCurveTag = 90000;
    std::unique_ptr<YEnvelopeParameterSet> customShape;
    std::unique_ptr<YEnvelopeParameterSet> transformCurve;
    std::unique_ptr<YEnvelopeParameterSet> amplitudeCurve;
    // The sets that exist, in that order.
    template <class Visit>
    void ForEachCurve(Visit&& visit) {
        for (YEnvelopeParameterSet* set : {customShape.get(), transformCurve.get(), amplitudeCurve.get()}) {
            if (set != nullptr) {
                visit(*set);
            }
        }
    }
    // Phase .. Offset, in the order above.
    YParameterItem* Item(int32_t index);
    // asked(item) for every item a link may keep the block for, in the
    // order links are looked for (harmonic phases are never asked); true
    // at the first item it answers true for.
    template <class Asked>
    bool AnyAsked(Asked&& asked) {
        for (auto& item : stepValues) {
            if (asked(item.get())) {
                return true;
            }
        }
        for (auto& item : stepShapes) {
            if (asked(item.get())) {
                return true;
            }
        }
        for (int32_t i = 0; i < 6; ++i) {
            if (asked(Item(i))) {
                return true;
            }
        }
        for (auto& item : harmonicLevels) {
            if (asked(item.get())) {
                return true;
            }
        }
        bool linked = false;
        ForEachCurve([&](const YEnvelopeParameterSet& set) { linked = linked || set.IsAnyItemLinked(asked); });
        return linked || asked(&scale) || asked(&offset);
    }
};

// The shape items every modulator has: each writes one setting of its
// shape generator (the edited and the active copy) and leaves the table to
// be rendered again off the audio thread.
struct YLFOShapeParameters {
    YLFOShapeItem shape;
    YMarkingItem<YRangedItem<YPercentValue>> customMorph{YRange{0.0, 0.0, 1.0}};
    YMarkingItem<YRangedItem<YPercentValue>> stepSequencer{YRange{0.0, 0.0, 1.0}};
    YMarkingItem<YRangedItem<YPercentValue>> smoothness{YRange{0.0, 0.0, 1.0}};
    static constexpr int32_t kItemCount = 4;
    // The tags of the set's items are at least this.
    static constexpr int32_t kTagFloor = 5;

    // set-up thread; allocates.
    void DefineParameters(YSignalGenerator& generator, std::atomic<uint8_t>& pending, uint8_t bit);
    YParameterItem* Item(int32_t index);

    // Makes the block while the generator is assignable or acm (the
    // configuration's switch) is on, else drops it; true when the block
    // exists or was just dropped. set-up thread (a parameter rebuild);
    // allocates.
    bool UpdateExtension(bool acm);
    YLFOShapeBlock* GetBlock() const { return block_.get(); }
    // Curve points that automation left while their curve was busy, written
    // now. Tick thread; waits for the generator's lock.
    void ApplyHeldPoints();
    // The parts a block made from now on offers. set-up thread.
    void SetFeatures(const YLFOShapeFeatures& features) { features_ = features; }
    // While the generator is assignable: true at the first block item that
    // linked(item) says is linked; with none, the generator stops being
    // assignable (the next update drops the block) and false. set-up
    // thread (links resolved).
    template <class Linked>
    bool CheckAssignable(Linked&& linked) {
        if (generator_ == nullptr || !generator_->Assignable) {
            return false;
        }
        if (block_ != nullptr && block_->AnyAsked(linked)) {
            return true;
        }
        generator_->Assignable = false;
        return false;
    }
    // Lists the items under group ("Custom sample" there, the block's others
    // under "Transformations" and "Shape post-processing"), tags from floor.
    // set-up thread; allocates.
    void AddParameters(YParameterRegistry& registry, const YString& group, int32_t floor);

private:
    void DefineBlock();
    // Points item at the generator's edited and live copy of a setting,
    // keeping what they hold, with def its own default.
    void BindSetting(YLFOShapeBlock::PercentItem& item, double& staged, double& active, double def,
                     const YString& name);

    YSignalGenerator* generator_ = nullptr;
    std::atomic<uint8_t>* pending_ = nullptr;
    uint8_t bit_ = 0;
    std::unique_ptr<YLFOShapeBlock> block_;
    YLFOShapeFeatures features_;
};

class YLFOParameters {
public:
    // The tag floor of a modulator past the plug-in's limit.
    static constexpr int32_t kLimitedTagFloor = 90000;

    YLFOParameters();
    YLFOParameters(const YLFOParameters&) = delete;
    YLFOParameters& operator=(const YLFOParameters&) = delete;

    // Binds every item to the modulator's setting and defines it: name,
    // help text, range and default; the settings take the defaults.
    // set-up thread; allocates.
    void Define(YLFO& modulator);
    // Enters the items into a plug-in's list under "Modulators - Mod n"
    // and its subgroups, each with its tag (at least tagFloor); the
    // follower, the envelope's audio gate and the pitch follower only when
    // the plug-in has an audio input. set-up thread; allocates.
    // The link parameters (proxies, null while they are not published)
    // follow the switch.
    void AddParameters(YParameterRegistry& registry, int32_t number, int32_t tagFloor, bool hasAudioInput,
                       YLinkProxyBlock* proxies = nullptr);

    // --- every modulator ---
    YSwitchParameterItem enabled;
    YLFOItem<YQuarticCurveValue> frequency{YLFOShown::kFrequency, YRange{1.0, 0.001, 100.0}};
    YSwitchParameterItem sideChain;
    YSwitchParameterItem midiReset;
    // --- the follower ("Envelope") ---
    YRangedItem<YPercentValue> followerLFOModulation{YRange{0.0, 0.0, 1.0}};
    YLFOItem<YValue> levelMin{YLFOShown::kOwn, YRange{-50.0, -120.0, 0.0}};
    YLFOItem<YValue> levelMax{YLFOShown::kOwn, YRange{0.0, -120.0, 0.0}};
    YRangedItem<YTimeValue> attack{YRange{0.01, 0.0, 1.0}};
    YRangedItem<YTimeValue> release{YRange{0.1, 0.0, 10.0}};
    YRangedItem<YTimeValue> hold{YRange{0.0, 0.0, 10.0}};
    YRangedItem<YTimeValue> rmsLength{YRange{0.01, 0.0, 1.0}};
    YRangedItem<YTimeValue> delay{YRange{0.0, 0.0, 10.0}};
    YLFOProjectionItems followerProjection;
    YLFOItem<YValue> threshold{YLFOShown::kGainDb, YRange{0.025, 0.0, 1.0}};
    YLFOBandItems followerBand;
    YRangedItem<YPercentValue> pitchModulation{YRange{0.0, 0.0, 1.0}};
    YRangedItem<YPercentValue> transientModulation{YRange{0.0, 0.0, 1.0}};
    // --- the envelope ("MIDI Envelope") ---
    YRangedItem<YPercentValue> envelopeLFOModulation{YRange{0.0, 0.0, 1.0}};
    YSwitchParameterItem trigger;
    YLFOItem<YValue> thresholdOn{YLFOShown::kOwn, YRange{-40.0, -80.0, 0.0}};
    YLFOItem<YValue> thresholdOff{YLFOShown::kOwn, YRange{-60.0, -80.0, 0.0}};
    YRangedItem<YTimeValue> detectorAttack{YRange{0.01, 0.0, 1.0}};
    YRangedItem<YTimeValue> detectorRelease{YRange{0.01, 0.0, 10.0}};
    YRangedItem<YTimeValue> detectorHold{YRange{0.02, 0.0, 10.0}};
    YRangedItem<YTimeValue> gateRMSLength{YRange{0.02, 0.0, 1.0}};
    YLFOBandItems gateBand;
    YLFOProjectionItems envelopeProjection;
    // --- the randomizer ("Random") ---
    YRangedItem<YPercentValue> randomLFOModulation{YRange{0.0, 0.0, 1.0}};
    YRangedItem<YPercentValue> randomSpeed{YRange{0.0, -10.0, 10.0}};
    YRangedItem<YPercentValue> randomSmoothness{YRange{1.0, 0.0, 1.0}};
    YLFOProjectionItems randomProjection;
    // --- the pitch follower ("Pitch") ---
    YRangedItem<YPercentValue> pitchLFOModulation{YRange{0.0, 0.0, 1.0}};
    YIntParameterItem shiftOctaves{0, -10, 10};
    YIntParameterItem shiftSemitones{0, -24, 24};
    YLFOItem<YValue> shiftCents{YLFOShown::kOwn, YRange{0.0, -100.0, 100.0}};
    YLogFrequencyParameterItem minFrequency{YRange{1.3010299956639813, 1.3010299956639813, 4.301029995663981}};
    YLogFrequencyParameterItem maxFrequency{YRange{4.301029995663981, 1.3010299956639813, 4.301029995663981}};
    YLogFrequencyParameterItem minRecognized{YRange{1.6989700043360187, 1.3010299956639813, 4.301029995663981}};
    YLogFrequencyParameterItem maxRecognized{YRange{3.0, 1.3010299956639813, 4.301029995663981}};
    YEnumParameterItem detectionMode{kLFOPitchDetectionModeCount, kLFOPitchDetectionModeNames};
    YLFOItem<YValue> stabilization{YLFOShown::kMilliseconds, YRange{0.01, 0.0, 1.0}};
    YRangedItem<YPercentValue> pitchSpeed{YRange{0.75, 0.0, 1.0}};
    YLFOItem<YValue> pitchThreshold{YLFOShown::kGainDb, YRange{0.1, 0.0, 1.0}};
    YRangedItem<YPercentValue> accuracy{YRange{0.8, 0.0, 1.0}};
    YPowerOfTwoParameterItem fftSize{12, 8, 14};
    YRangedItem<YPercentValue> autoTuneSpeed{YRange{0.5, 0.0, 1.0}};
    YRangedItem<YPercentValue> autoTuneDepth{YRange{0.5, 0.0, 1.0}};

    // The number of items above.
    static constexpr int32_t kItemCount = 54;

    // --- the tempo sync ("Synchronization") ---
    YSwitchParameterItem sync;
    YEnumParameterItem syncLength{YLFOTempoSync::kLengthCount, YLFOTempoSync::kLengthNames};
    YEnumParameterItem syncType{YLFOTempoSync::kTypeCount, YLFOTempoSync::kTypeNames};
    YLFOItem<YValue> syncPhase{YLFOShown::kPhase, YRange{YLFOTempoSync::kDefaultPhase, 0.0, 1.0}};
    YIntParameterItem syncCount{YLFOTempoSync::kMinCount, YLFOTempoSync::kMinCount, YLFOTempoSync::kMaxCount};
    static constexpr int32_t kSyncItemCount = 5;
    // The sync items in the order above. set-up thread.
    YParameterItem* SyncItem(int32_t index);

    // --- the shape generator ("Shape") ---
    YLFOShapeParameters shapeItems;

    // --- the envelope's generator ("MIDI Envelope") ---
    YADSRParameterSet envelopeItems;

    // What a plug-in with audio input lists of a modulator whose link
    // parameters are not published.
    static constexpr int32_t kListedItemCount =
        kItemCount + kSyncItemCount + YLFOShapeParameters::kItemCount + YADSRParameterSet::kModulatorItemCount;
    // The items in the order above. set-up thread.
    YParameterItem* Item(int32_t index);
};
