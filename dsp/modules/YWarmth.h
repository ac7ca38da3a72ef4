#pragma once
// The saturation modules: a waveshaper with nine curves, optionally inside
// a compander (a compressor before the shaper whose gain is undone after
// it), a clipper, a generator of the 2nd to 5th harmonics, input and output
// gain and dry/wet. Inside a parent of the limiter family the same module
// is a limiter band: a ceiling replaces its gains and the plug-in's final
// output is held below it. YWarmthMB runs one per band.
//
// The chain works in pieces of at most kPiece samples per channel, so its
// compander gains live on the stack whatever the block length.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/containers/YArray.h"
#include "dsp/dynamics/YDynamicsProcessor.h"
#include "dsp/gain/YSmoothFade.h"
#include "dsp/generators/YChebyshevHarmonics.h"
#include "dsp/modules/YPassThroughModule.h"
#include "dsp/shaping/YWaveShaper.h"
#include "dsp/modules/YCompanionMB.h"

// Everything of the chain that depends on one stream of audio.
struct YWarmthProcessorState {
    YWaveShaper shaper;
    YArray<YWaveShaper::State> shaperStates;
    // The shape a fade leaves, run beside the new one while the fade lasts,
    // with its own per-channel states (sized with shaperStates).
    YWaveShaper leftShaper;
    YArray<YWaveShaper::State> leftStates;
    std::unique_ptr<YDetectorState[]> detectors;
    // Per detector: where the compander's gain stood when its settings last
    // moved, so that a new curve or gain fades in instead of stepping.
    std::unique_ptr<YGainContinuity[]> companderGains;
    int32_t detectorCount = 0;

    YWarmthProcessorState() { shaper.SetShape(0, 0.0, true, false); }
    virtual ~YWarmthProcessorState() = default;
};

class YWarmth : public YPassThroughModule {
public:
    static constexpr int32_t kPiece = 1024;
    static constexpr int32_t kModeCount = 10;
    static constexpr int32_t kDisabledMode = 9;
    // How long the harmonics generator takes to go over to new amounts, its
    // gain or its switch.
    static constexpr double kHarmonicsFadeSeconds = 0.01;
    // How long the shaper takes to go over to a new curve or threshold: the
    // curve left and the new one both run, their outputs crossfaded.
    static constexpr double kShapeFadeSeconds = 0.01;
    static const char* const kModeNames[kModeCount];
    // The name a maximizer parent of the limiter family would carry: no
    // module of this product has it.
    static constexpr const char* kMaximizerName = "YMaximizer";

    // set-up thread; allocates.
    explicit YWarmth(const YPluginCreateInfo& info);

    // Variant decision, then the items of the variant. set-up thread;
    // allocates.
    void CreateParameters() override;
    // Sizes the own processor state unless nested. set-up thread; allocates.
    void Prepare() override;
    // Empties the shapers' per-channel histories and drops a curve or
    // harmonics fade under way: the next block takes the settings as they
    // stand, as after a set-up. audio thread; allocates nothing; never
    // waits.
    void ClearAudioState() override;
    // Shaper and compander from the items. audio thread; allocates nothing;
    // never waits.
    void UpdateFromParameters() override;
    // The chain on the own state, then the output gain (the ceiling in the
    // limiter). audio thread; allocates nothing; never waits.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override;
    // Notes whether the host's points drive the input or output gain in the
    // block.
    void OnChannelsMapped(float** inputs, float** outputs, int32_t frames) override;
    // The module form: input gain, the chain without its own gain and mix,
    // output gain, then the dry/wet mix. audio thread; allocates nothing;
    // may wait for the scratch pool's list lock.
    int32_t ProcessModule(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                          int32_t frames) override;
    int32_t GetTailLength() const override { return 0; }

    // Constructs a processor state at address (when not null); returns its
    // size in bytes. set-up thread; allocates.
    static int32_t CreateProcessorState(void* address);
    // Per-channel entries for the processed channel count, all reset.
    // set-up thread; allocates.
    bool PrepareProcessorState(YWarmthProcessorState& state);
    // The compander's detectors and gain fades of a state back to a fresh
    // start. audio thread; allocates nothing; never waits.
    void ResetCompander(YWarmthProcessorState& state);
    // The chain on a state: compander, level marker, shaper, clip,
    // harmonics, compander undo; the input gain at the shaper unless
    // `inputGainApplied` (the module road glides it onto the inputs first:
    // taken again here it would be heard twice, and stepped).
    // audio thread; allocates nothing; never waits.
    void ProcessChain(YWarmthProcessorState& state, const float* const* inputs, float* const* outputs, int32_t frames,
                      bool inputGainApplied = false);
    bool HasTypeName(const char* name) const;

    bool IsLimiter() const { return limiter_; }
    bool IsStandard() const { return standard_; }
    bool HasClipParameters() const { return clipParameters_; }
    bool HasCompanderParameters() const { return companderParameters_; }
    YWarmthProcessorState& OwnState() { return own_; }
    YDynamicsProcessor& Compander() { return compander_; }
    // What the curve graph and the level marker read on the GUI thread.
    int32_t GetShapeType() const { return shapeType_.load(std::memory_order_relaxed); }
    double GetShapeLevel() const { return shapeLevel_.load(std::memory_order_relaxed); }
    double GetMarkerLevel() const { return markerLevel_.load(std::memory_order_relaxed); }

    YGainParameterItem InputGain{YRange{0.0, -24.0, 24.0}};
    YGainParameterItem OutputGain{YRange{0.0, -24.0, 24.0}};
    YPercentParameterItem DryWet{YRange{1.0, 0.0, 1.0}};
    YSqrtLevelParameterItem Threshold{YRange{1e-40, 1e-40, 1.0}};
    YPercentParameterItem EvenHarmonics{YRange{0.5, 0.0, 5.0}};
    YEnumParameterItem Mode{kModeCount, kModeNames};
    YSwitchParameterItem EnableClipping;
    YSwitchParameterItem ClippingAtEnd;
    YSwitchParameterItem Antialiasing;
    YSwitchParameterItem Harmonics;
    YGainParameterItem HarmonicsGain{YRange{0.0, -24.0, 24.0}};
    YPercentParameterItem H2{YRange{0.0, -1.0, 1.0}};
    YPercentParameterItem H3{YRange{0.0, -1.0, 1.0}};
    YPercentParameterItem H4{YRange{0.0, -1.0, 1.0}};
    YPercentParameterItem H5{YRange{0.0, -1.0, 1.0}};
    YSwitchParameterItem CompanderOn;
    YPercentParameterItem CompanderDryWet{YRange{1.0, 0.0, 1.0}};
    YGainParameterItem CompanderOutput{YRange{0.0, -20.0, 20.0}};
    YSqrtLevelParameterItem CompanderThreshold{YRange{0.1, 0.009999999776482582, 1.0}};
    YRatioParameterItem CompanderRatio{YRange{20.0, 1.0, 20.0}};
    YRangedItem<YTimeValue> CompanderAttack{YRange{0.01, 0.0, 1.0}};
    YRangedItem<YTimeValue> CompanderRelease{YRange{0.1, 0.001, 10.0}};

private:
    struct Ramp {
        double start = 0.0;
        double step = 0.0;
        double At(int32_t offset) const { return start + offset * step; }
    };
    void DecideVariant();
    // The limiter's ceiling: the output gain, gliding over a move at short
    // blocks as the saturator's does, and the plug-in's output limit with
    // it. audio thread; allocates nothing; never waits.
    void ApplyCeiling(float* const* outputs, int32_t frames);
    // The output limit while the ceiling moves (its `highest` level this
    // block) and after. The frame clamps every host block's output at the
    // limit, one level a block, after its oversampler, which lets the
    // samples out later: the limit holds the move's highest ceiling until
    // the move's samples are out, so that the clamp never cuts ahead of the
    // glide. Without oversampling they are out in the block they glide in.
    void HoldCeiling(int32_t frames, bool moving, double highest);
    void DefineGains(double range);
    void DefineSaturationUnit(double range);
    void DefineCompander();
    void ConfigureCompander(YWarmthProcessorState* state);
    // The harmonics generator's coefficients for the block (those of no
    // change while it is off), and a glide to them when they moved.
    void TakeHarmonics(double mix);
    // The generator on one channel's piece, `at` samples into the block.
    void ProcessHarmonics(float* out, int32_t n, int32_t at) const;
    // The block's curve, threshold and anti-aliasing for the shaper of
    // `state`, and whether they fade over from the ones heard before. audio thread; allocates
    // nothing; never waits. Out of line: the chain tests for a standing
    // curve itself.
    [[gnu::noinline]] bool TakeShape(YWarmthProcessorState& state, int32_t mode, double level, bool antialias);
    // One channel's piece through the curve left and the new one, the new
    // one's output faded in; `clip` limits each saturating side. Out of
    // line, as a block changing the curve is rare. audio thread; allocates
    // nothing; never waits.
    // `inputGains` (null when the gain is the ramp's) are the input gain's
    // per sample, taken by each side the curve shapes.
    [[gnu::noinline]] void ShapeFading(YWarmthProcessorState& state, int32_t c, float* out, int32_t n, int32_t at,
                                       const Ramp& mix, const Ramp& gain, const Ramp& even, bool ramp, bool clip,
                                       const float* inputGains);
    // One channel's piece of the chain; `glideGain`: the input gain along
    // its glide, not the ramp's.
    void ProcessPiece(YWarmthProcessorState& state, int32_t c, const float* in, float* out, int32_t n, int32_t at,
                      const Ramp& mix, const Ramp& gain, const Ramp& even, bool ramp, bool clip, float& peak,
                      bool glideGain);

    YDynamicsProcessor compander_;
    // Rebuilt on the audio thread at every settings move, in storage sized
    // by the constructor.
    YDynamicsSettings companderSettings_;
    YWarmthProcessorState own_;
    bool limiter_ = false;
    bool standard_ = true;
    bool multibandBand_ = false;
    bool marker_ = true;
    bool saturationUnit_ = true;
    bool clipParameters_ = true;
    bool companderParameters_ = true;
    bool saturating_ = true;
    bool companderOn_ = false;
    bool antialias_ = false;
    // The coefficients heard: gliding from `harmonicsFrom_` to
    // `harmonicsTo_` while the fade runs; off is the record of no change.
    YChebyshevHarmonics harmonicsFrom_;
    YChebyshevHarmonics harmonicsTo_;
    YSmoothFade harmonicsFade_;
    // The input and output gains as they glide over a move at short blocks,
    // on either road.
    YLevelGlide inputGlide_;
    YLevelGlide outputGlide_;
    // The limiter's highest ceiling of a move, and for how many samples
    // more the output limit holds it while the frame's oversampler lets the
    // move's samples out.
    double ceilingHeld_ = 0.0;
    int32_t ceilingHeldFor_ = 0;
    // The highest output limit of the pieces of the host block the frame
    // runs (its count of blocks begun then), which the frame clamps once;
    // none taken after a set-up or a clear.
    double ceilingInBlock_ = 0.0;
    uint32_t ceilingBlock_ = 0;
    bool ceilingInBlockTaken_ = false;
    bool harmonicsTaken_ = false;
    // The curve and level heard (the fade's end while one runs) and the ones
    // it leaves; shapeTaken_ false takes the next block's as they stand.
    int32_t heardMode_ = 0;
    double heardLevel_ = 0.0;
    int32_t leftMode_ = 0;
    double leftLevel_ = 0.0;
    // Anti-aliasing asked of each (its kernel sounds apart from the plain
    // one's, a half sample late and from its own histories).
    bool heardAntialias_ = false;
    bool leftAntialias_ = false;
    YSmoothFade shapeFade_;
    bool shapeTaken_ = false;
    std::atomic<int32_t> shapeType_{0};
    std::atomic<double> shapeLevel_{0.0};
    std::atomic<double> markerLevel_{0.0};
};

class YWarmthMB : public YCompanionMB {
public:
    // set-up thread; allocates.
    explicit YWarmthMB(const YPluginCreateInfo& info);
};
