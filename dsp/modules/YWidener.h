#pragma once
// The stereo spread module: a side signal made from the mono sum of the
// channels, by a bank of all-pass sections (spectral generator) and by one
// or two delays (delay-based generator), is added to the even channels and
// subtracted from the odd ones, so the channels' sum, and with it mono
// compatibility, stays as it was. A width step, the output gain and a
// panorama follow.
//
// Items that shape the generators mark the module changed, so the update
// designs them before the next block; the amounts the block reads ramp
// from the last block's value and mark nothing. A generator switched on or
// off or inverted fades its side signal in, out or over in kFadeSeconds.
// A spectral generator redesigned while it is heard (bands, frequencies,
// focus) crossfades from the old design's side signal to the new one's in
// the same time, the old running on from where it stood; the new one runs
// unheard for as long first, so that the ringing its sections start with
// has died down when it comes in. A move back turns round where it
// stands, a further move waits for the fade to end.
#include "dsp/gain/YSmoothFade.h"
#include "dsp/modules/YPassThroughModule.h"
#include "dsp/spread/YSpreadGenerators.h"
#include "reverb/YWidthValue.h"

class YWidener : public YPassThroughModule {
public:
    // The tail reported while the delays are short: the ringing of the
    // all-pass bank.
    static constexpr int32_t kMinimumTail = 2048;
    // How long a generator's side signal takes to come in, go out or turn
    // over, and the pieces the fade is ramped in (short enough that the
    // pieces' corners stay below what the signal does by itself).
    static constexpr double kFadeSeconds = 0.01;
    static constexpr int32_t kFadePiece = 16;

    // set-up thread; allocates.
    explicit YWidener(const YPluginCreateInfo& info);

    // set-up thread; allocates.
    void CreateParameters() override;
    // Clears the generators' state and reserves their delay lines for the
    // rate; the lines pass the signal undelayed until the next update.
    // set-up thread; allocates.
    void Prepare() override;
    // Designs both generators and sets the delay lines' lengths.
    // audio thread; allocates nothing; never waits.
    void UpdateFromParameters() override;
    // audio thread; allocates nothing; never waits.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override;
    // In samples: the longer of kMinimumTail and the delay-based
    // generator's two delays while it is on.
    int32_t GetTailLength() const override;

    const YSpectralSpreadGenerator& Spectral() const { return spectral_; }
    const YDelaySpreadGenerator& Delayed() const { return delayed_; }

    YGainParameterItem Gain{YRange{0.0, -24.0, 24.0}};
    YWidthParameterItem Widening;
    YPanParameterItem Panorama{YRange{0.0, -1.0, 1.0}};
    YSwitchParameterItem SpectralEnabled;
    YPercentParameterItem SpectralSpread{YRange{0.5, 0.0, 1.0}};
    YIntParameterItem SpectralBands{20, 2, YSpectralSpreadGenerator::kMaxBands};
    YPercentParameterItem SpectralFocus{YRange{0.0, -1.0, 1.0}};
    YRangedItem<YLogValue> SpectralMinFreq{YRange{50.0, 20.0, 20000.0}};
    YRangedItem<YLogValue> SpectralMaxFreq{YRange{15000.0, 20.0, 20000.0}};
    YPercentParameterItem SpectralSaturation{YRange{0.0, 0.0, 1.0}};
    YSwitchParameterItem SpectralInvert;
    YSwitchParameterItem CombEnabled;
    YPercentParameterItem CombSpread{YRange{1.0, 0.0, 4.0}};
    YRangedItem<YLogValue> CombFreq{YRange{100.0, 20.0, 2000.0}};
    YRangedItem<YLogValue> CombMinFreq{YRange{50.0, 20.0, 20000.0}};
    YDoubleParameterItem CombSecondaryRatio{YRange{1.0, 0.0, 2.0}};
    YPercentParameterItem CombSecondaryDepth{YRange{0.0, 0.0, 1.0}};
    YPercentParameterItem CombSaturation{YRange{0.0, 0.0, 1.0}};
    YSwitchParameterItem CombInvert;

private:
    // An amount's ramp over the block from the value the last block ended
    // with (the item's previous value), which then follows.
    static YSpreadRamp TakeAmount(YTypedParameterItem& item, int32_t frames);
    // Runs a generator on the outputs as it is heard: `run(channels, n,
    // offset, spread)` on the whole block with the spread's sign the
    // heard weight's while that stands at 1 or -1, on pieces with the
    // weight's fade folded into the spread while it fades, not at all at
    // 0 (false). audio thread; allocates nothing; never waits.
    template <class Run>
    bool RunHeard(YSmoothFade& heard, float weight, float* const* outputs, int32_t frames, YSpreadRamp spread,
                  Run&& run);
    void DefineSpectralItems();
    void DefineCombItems();
    // The spectral side signal of samples at .. at+n-1 of the block onto
    // `to`: the design's, or while a redesign fades the old one's and the
    // new one's by the fade's weight. audio thread; allocates nothing;
    // never waits
    void RunSpectral(float* const* to, int32_t n, int32_t at, YSpreadRamp spread, YSpreadRamp shape);
    // The waiting design becomes the one faded to, the running one the one
    // faded from, with its state. audio thread; allocates nothing
    void BeginRedesignFade();
    bool Redesigning() const { return redesignLead_ > 0 || redesignFade_.Active(); }

    YSpectralSpreadGenerator spectral_;
    YSpreadGeneratorState spectralState_{};
    // A redesign's old design and its state, the latest design asked for,
    // and the new design's weight while the old fades out.
    YSpectralSpreadGenerator spectralFading_;
    YSpreadGeneratorState spectralFadingState_{};
    YSpectralSpreadGenerator spectralNext_;
    YSmoothFade redesignFade_;
    // Samples of the new design's unheard run still to come (counted in
    // whole blocks): the fade sets off after them.
    int32_t redesignLead_ = 0;
    // A design waits in spectralNext_ for the fade under way.
    bool redesignWaiting_ = false;
    YDelaySpreadGenerator delayed_;
    YDelaySpreadState delayedState_;
    // Each generator's heard weight: 1 on, -1 inverted, 0 off.
    YSmoothFade spectralHeard_;
    YSmoothFade combHeard_;
    int32_t fadeLength_ = 1;
    // False after a set-up: the first block takes the weights as they stand.
    bool heardTaken_ = false;
};
