#pragma once
// The volume and panorama module: output gain, a squared-law volume, left
// and right gains, a panorama with its pan law and a stereo width. Both
// roads run the same steps in the same order; the block road ramps each
// changed item across the block (the width with level compensation), the
// module road follows items the host modulates sample by sample (the width
// uncompensated, then its fixed level curve). On the block road the output
// gain and the volume glide over a move at short blocks (YLevelGlide); no
// other state but the items.
#include "dsp/gain/YLevelGlide.h"
#include "dsp/modules/YPassThroughModule.h"
#include "reverb/YWidthValue.h"

class YGainPan : public YPassThroughModule {
public:
    // set-up thread; allocates.
    explicit YGainPan(const YPluginCreateInfo& info);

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

    // The block road's output gain and volume as they glide over a move.
    YLevelGlide gainGlide_;
    YLevelGlide volumeGlide_;
    // The items' bits in the change mark.
    uint32_t volumeBit_ = 0;
    uint32_t panoramaBit_ = 0;
    uint32_t leftBit_ = 0;
    uint32_t rightBit_ = 0;
    uint32_t wideningBit_ = 0;
};
