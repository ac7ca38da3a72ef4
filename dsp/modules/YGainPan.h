#pragma once
// The volume and panorama module: output gain, a squared-law volume, left
// and right gains, a panorama with its pan law and a stereo width. Both
// roads run the same steps in the same order; the block road takes the
// items as the host sets them (the width with level compensation), the
// module road follows items the host modulates sample by sample (the width
// uncompensated, then its fixed level curve). On either road the gains
// glide over a move at short blocks (YLevelGlide); the volume, the
// panorama and the width glide at every block size, along the same glides
// on both roads, where a ramp across one block would step. A pan law
// moved fades to its new level in kLawFadeSeconds (at once, both outputs
// would jump). Those glides and that fade are the module's only state
// besides the items.
#include "dsp/gain/YLevelGlide.h"
#include "dsp/gain/YSmoothFade.h"
#include "dsp/modules/YPassThroughModule.h"
#include "reverb/YWidthValue.h"

class YGainPan : public YPassThroughModule {
public:
    static constexpr double kLawFadeSeconds = 0.01;

    // set-up thread; allocates.
    explicit YGainPan(const YPluginCreateInfo& info);
    // A set-up or a clear: the next block takes the law as it stands.
    void Prepare() override;
    void ClearAudioState() override;
    // The module road's values glide from none heard: the next block takes
    // them as they stand.
    void ForgetModuleValues();

    // set-up thread; allocates.
    void CreateParameters() override;
    // audio thread; allocates nothing; never waits.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override;
    // Before the block is cut into pieces: whether a host's points drive
    // the output gain or the volume in it (they follow the points, not a
    // glide). audio thread; allocates nothing; never waits.
    void OnChannelsMapped(float** inputs, float** outputs, int32_t frames) override;
    // audio thread; allocates nothing; may wait for the scratch pool's list
    // lock, held only to unlink a buffer.
    int32_t ProcessModule(const YProcessingContext* context, float* const* inputs, float* const* outputs,
                          int32_t frames) override;
    int32_t GetTailLength() const override { return 0; }

    YSqrtGainParameterItem Volume{YRange{1.0, 0.0, 1.0}};
    YGainParameterItem Gain{YRange{0.0, -24.0, 24.0}};
    YPanParameterItem Panorama{YRange{0.0, -1.0, 1.0}};
    YGainParameterItem PanoramaLaw{YRange{6.0, -12.0, 12.0}};
    YGainParameterItem GainLeft{YRange{0.0, -24.0, 24.0}};
    YGainParameterItem GainRight{YRange{0.0, -24.0, 24.0}};
    YWidthParameterItem Widening;

private:
    // The full path of a module road block, off the steady plan.
    [[gnu::noinline]] void ProcessPlanned(const YProcessingContext* context, float* const* inputs,
                                          float* const* outputs, int32_t frames);

    // Whether the law (dB) fades this block: a new law sets off a fade from
    // the level heard now. audio thread; allocates nothing; never waits.
    bool TakeLaw(double law);
    // The panorama in place on the two channels at positions given (the
    // modulation's), along `glide`, or at `position`, with the fading law.
    // Out of line, as a block moving the law is rare. audio thread;
    // allocates nothing; never waits.
    [[gnu::noinline]] void PanFading(float* left, float* right, int32_t frames, const float* positions, double position,
                                     const YSmoothFade* glide);
    // The module road's volume, panorama (the law standing) and width: the
    // modulation's per sample, else the value as it stands, gliding over a
    // move across short blocks. audio thread; allocates nothing; never
    // waits.
    void ApplyModuleVolume(const YProcessingContext* context, float* const* outputs, int32_t frames);
    void ApplyModulePanorama(const YProcessingContext* context, float* const* outputs, int32_t frames);
    void ApplyModuleWidth(const YProcessingContext* context, float* const* outputs, int32_t frames);
    // The block road's volume, panorama (the law standing or fading) and
    // width, each value as it stands gliding over a move as on the module
    // road. audio thread; allocates nothing; never waits.
    void ApplyBlockVolume(float* const* outputs, int32_t frames);
    void ApplyBlockPanoramaAndWidth(float* const* outputs, int32_t frames);
    // The module road's panorama while the law fades.
    void PanModuleFading(const YProcessingContext* context, float* const* channels, int32_t frames);
    // Either road's volume (its squared level), panorama position and width
    // standing for the block, along their glides over a move; a panorama or
    // width moved across the centre, where the gains turn a corner, glides
    // there first and arrives flat. `standing` makes a block that does not
    // glide as it always was; `law` gives the pan law's linear level and
    // `gains` the road's width law. audio thread; allocates nothing; never
    // waits.
    template <class Standing>
    void FollowVolume(double level, float* const* outputs, int32_t frames, Standing&& standing);
    template <class Law, class Standing>
    void FollowPanorama(double position, Law&& law, float* const* outputs, int32_t frames, Standing&& standing);
    template <class Standing>
    void FollowWidth(double width, void (*gains)(double, double&, double&), float* const* outputs, int32_t frames,
                     Standing&& standing);
    // The panorama along its glide, or at `position`, while the law fades.
    void PanFollowingFading(double position, float* const* channels, int32_t frames);

    // The law's linear level heard: from lawFrom_ to lawTo_ while lawFade_
    // runs; lawDb_ the law last taken; lawTaken_ false takes the next
    // block's law as it stands.
    YSmoothFade lawFade_;
    double lawDb_ = 6.0;
    double lawFrom_ = 1.0;
    double lawTo_ = 1.0;
    bool lawTaken_ = false;

    // The output gain, the volume and the channels' own gains as they
    // glide over a move at short blocks, on either road.
    YLevelGlide gainGlide_;
    YLevelGlide volumeGlide_;
    YLevelGlide leftGlide_;
    YLevelGlide rightGlide_;
    // The panorama position and width setting as they glide, on either
    // road.
    YLevelGlide panGlide_;
    YLevelGlide widthGlide_;
    // The values the block road's volume (its squared level), panorama and
    // width glides last followed: one the host set directly since (value
    // and ramp together, as a load sets them) is taken at once.
    double volumeFollowed_ = 1.0;
    double panFollowed_ = 0.0;
    double widthFollowed_ = 0.0;

    // The items' bits in the change mark.
    uint32_t volumeBit_ = 0;
    uint32_t panoramaBit_ = 0;
    uint32_t leftBit_ = 0;
    uint32_t rightBit_ = 0;
    uint32_t wideningBit_ = 0;
};
