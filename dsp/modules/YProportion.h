#pragma once
// The ratio modules. YProportion mixes its main input (after its own gain,
// volume and panorama) with its side-chain input along one of the
// crossfade curves; YProportionMulti passes through any number of input
// buses with one ratio, two neighbouring buses mixed at a time (the last
// fading back into the first in Cyclic mode); YProportionMB runs a ratio
// module per band of the multiband base.
//
// A curve changed while a side-chain is mixed fades from the gains of the
// curve it leaves to the new one's in kModeFadeSeconds: switched at once,
// both gains jump. YProportionMulti's curve or Cyclic switch likewise fades
// from the mix of the setting it leaves to the new one's, both mixed while
// the fade runs (Cyclic moves the pair and the point between them). Gains of a moving ratio are made in pieces of
// kPiece samples on the stack; the module road's per-sample ratio values, which the modulation renders for a whole
// block, take pooled scratch beyond kPiece samples.
#include <cstdint>

#include "dsp/gain/YSmoothFade.h"
#include "dsp/modules/YCrossfade.h"
#include "dsp/modules/YPassThroughModule.h"
#include "dsp/modules/YCompanionMB.h"

class YProportion : public YPassThroughModule {
public:
    static constexpr int32_t kPiece = 1024;
    static constexpr double kModeFadeSeconds = 0.01;
    // Samples of a piece of a curve's fade, whose two curves' gains are
    // made on the stack.
    static constexpr int32_t kFadePiece = 256;

    // set-up thread; allocates.
    explicit YProportion(const YPluginCreateInfo& info);

    // set-up thread; allocates.
    void CreateParameters() override;
    // Only asks the editor for an update: the values are read per block.
    // audio thread; allocates nothing; never waits.
    void UpdateFromParameters() override { RequestEditorUpdate(false); }
    // audio thread; allocates nothing; never waits.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override;
    // Notes whether the host's points drive the gain in the block.
    void OnChannelsMapped(float** inputs, float** outputs, int32_t frames) override;
    // audio thread; allocates nothing once the scratch pool is warm; may
    // wait for the pool's list lock, held only to unlink a buffer.
    int32_t ProcessModule(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                          int32_t frames) override;
    int32_t GetTailLength() const override { return 0; }

    YPercentParameterItem Ratio{YRange{0.5, 0.0, 1.0}};
    YGainParameterItem Gain{YRange{0.0, -24.0, 24.0}};
    YSqrtGainParameterItem Volume{YRange{1.0, 0.0, 1.0}};
    YPanParameterItem Panorama{YRange{0.0, -1.0, 1.0}};
    YEnumParameterItem Mode{kCrossfadeCurveCount, kCrossfadeCurveNames};

protected:
    // Name, category and input count of the derived class.
    YProportion(const YPluginCreateInfo& info, const char* name, int32_t inputs, bool gainParameters);
    YCrossfadeMode CurrentMode();
    // The block's curve (mode_) and Cyclic switch (cyclic_), and whether
    // they fade over from the ones they left. audio thread; allocates
    // nothing; never waits.
    bool TakeMode(bool cyclic = false);
    // A set-up or a clear: the next mixing block takes the curve as it
    // stands, with no fade from the one before.
    void Prepare() override;
    void ClearAudioState() override;

    YCrossfadeMode mode_;
    bool gainParameters_;
    // The volume's and panorama's bits in the change mark (0 when the
    // module has no gain items of its own).
    uint32_t volumeBit_ = 0;
    uint32_t panoramaBit_ = 0;
    // The curve a fade leaves, the fade, and whether mode_ holds the curve
    // the side-chain was last mixed with (not after a block without one).
    YCrossfadeMode leftMode_;
    YSmoothFade modeFade_;
    // The gain as it glides over a move at short blocks, on either road.
    YLevelGlide gainGlide_;
    // The volume (its squared level), panorama position and ratio position
    // as they glide over a move across short blocks, on either road.
    YLevelGlide volumeGlide_;
    YLevelGlide panGlide_;
    YLevelGlide ratioGlide_;
    bool modeTaken_ = false;
    // The Cyclic switch of mode_ and of leftMode_ (the multi-input form's).
    bool cyclic_ = false;
    bool leftCyclic_ = false;

private:
    // The full path of a module road block, off the steady plan.
    [[gnu::noinline]] void ProcessPlanned(const YProcessingContext* context, float* const* inputs,
                                          float* const* outputs, int32_t frames);
    void MixSideChain(float* const* inputs, float* const* outputs, int32_t frames, const float* a, const float* b,
                      int32_t offset);
    void MixSideChainConstant(float* const* inputs, float* const* outputs, int32_t frames, double x);
    // The module road's volume and panorama: the modulation's per sample,
    // else each value as it stands, gliding over a move across short
    // blocks. audio thread; allocates nothing once the pool is warm.
    void ApplyModuleVolumeAndPanorama(const YProcessingContext* context, const float* const* inputs,
                                      float* const* outputs, int32_t frames);
    // Either road's volume (its item's value, squared to a level) and
    // panorama position, each gliding over a move across short blocks;
    // `standing` makes the block when neither glides (or either is
    // `moving`, modulated per sample); true when the glides made it.
    // audio thread; allocates nothing; never waits.
    template <class Standing>
    bool FollowVolumeAndPanorama(bool moving, double volume, double position, const float* const* inputs,
                                 float* const* outputs, int32_t frames, Standing&& standing);
    // The panorama's glide follows `position` (FollowValue); a move across
    // the centre, where the pan law bends, glides there first and arrives
    // flat: a position passing it with speed would turn a corner.
    bool FollowPanorama(double position, int32_t frames, int32_t minimum);
    // The volume and panorama along their glides on a stereo pair. Out of
    // line, as a block that moves them is rare. audio thread; allocates
    // nothing; never waits.
    [[gnu::noinline]] void GlideVolumeAndPanorama(const float* const* inputs, float* const* outputs, int32_t frames);
    // The mix at a position per sample (the modulation's, or the ratio's
    // glide), with the curve's fade if one runs. audio thread; allocates
    // nothing once the pool is warm.
    void MixSideChainAt(float* const* inputs, float* const* outputs, int32_t frames, YModuleScratch& values);
    // Either road's mix at position `x` standing for the block, gliding
    // over a move across short blocks, with the curve's fade if one runs.
    // audio thread; allocates nothing; never waits.
    void MixSideChainFollowing(float* const* inputs, float* const* outputs, int32_t frames, double x, bool fading);
    // The ratio along its glide. Out of line, as a block that moves it is
    // rare.
    [[gnu::noinline]] void MixSideChainGliding(float* const* inputs, float* const* outputs, int32_t frames);
    // The glided values from none heard: the next block (on either road)
    // takes them as they stand.
    void ForgetModuleValues();
    // The mix while the curve fades: positions given (the modulation's),
    // along `glide`, or the ramp start + i x step. Out of line, as a block
    // changing its curve is rare. audio thread; allocates nothing; never
    // waits.
    [[gnu::noinline]] void MixSideChainFading(float* const* inputs, float* const* outputs, int32_t frames, double start,
                                              double step, const float* positions, const YSmoothFade* glide = nullptr);
    // The module road's ratio the modulation moves per sample. Out of line:
    // its work arrays would give every block of the road, the steady ones
    // too, a stack frame of 12 KB.
    [[gnu::noinline]] void MixSideChainModulated(const YProcessingContext* context, float* const* inputs,
                                                 float* const* outputs, int32_t frames);
    bool HasSideChain(float* const* inputs) const { return SideChainChannel(inputs, 0) != nullptr; }
};

class YProportionMulti : public YProportion {
public:
    // set-up thread; allocates.
    explicit YProportionMulti(const YPluginCreateInfo& info);

    void CreateParameters() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override;
    int32_t ProcessModule(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                          int32_t frames) override;

    // One position for the whole block; x is taken within 0 to 1.
    // audio thread; allocates nothing; never waits.
    void MixConstant(float* const* inputs, float* const* outputs, int32_t frames, double x);
    // One position per sample (within 0 to 1), at most kPiece of them.
    // audio thread; allocates nothing; never waits.
    void MixRamp(float* const* inputs, float* const* outputs, int32_t frames, const float* positions, int32_t offset);

    // The buses the routing host gives the module (none to any number).
    // set-up thread, before a set-up.
    void SetInputCount(int32_t count) override;

    YSwitchParameterItem Cyclic;

private:
    // The buses (whole) and gains of each position for a curve and switch;
    // positions are taken within 0 to 1.
    void SplitPositions(const float* positions, int32_t frames, bool cyclic, YCrossfadeMode mode, int32_t* whole,
                        float* a, float* b) const;
    // The mix while the curve or the switch fades: positions given (the
    // modulation's), along `glide`, or the ramp start + i x step; any
    // length. Out of line,
    // as a block changing them is rare. audio thread; allocates nothing;
    // never waits.
    [[gnu::noinline]] void MixFading(float* const* inputs, float* const* outputs, int32_t frames, double start,
                                     double step, const float* positions, const YSmoothFade* glide = nullptr);
    // Either road's mix at position `x` standing for the block, gliding
    // over a move across short blocks (FollowRatio), fading the curve or
    // switch when `fading`. audio thread; allocates nothing; never waits.
    void MixFollowing(float* const* inputs, float* const* outputs, int32_t frames, double x, bool fading);
    // The module road's mix at a position per sample (the modulation's),
    // fading the curve or switch when `fading`.
    void MixAt(float* const* inputs, float* const* outputs, int32_t frames, const float* positions, bool fading);
    // The module road's ratio glide follows `x` (FollowValue); a move past
    // a place where two buses hand over glides there first.
    bool FollowRatio(double x, int32_t frames);
    // The inputs in use, bounded by the buses the layout holds.
    int32_t InputCount() const;
    // Copies or clears for fewer than two inputs; true when done.
    bool PassFewInputs(float* const* inputs, float* const* outputs, int32_t frames);
};

class YProportionMB : public YCompanionMB {
public:
    // set-up thread; allocates.
    explicit YProportionMB(const YPluginCreateInfo& info);
};
