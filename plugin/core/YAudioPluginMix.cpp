// The volume-and-panorama and dry/wet mix operations that modules apply to
// their processed channels, next to the gain operations.
#include <cmath>

#include "platform/ipp/VectorMath.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YMixSupport.h"
#include "simd/kernels/KernelTable.h"

namespace ipp = lh::platform::ipp;
using lh::mix::Differs;
using lh::mix::IsMoving;
using lh::mix::kHalfPi;
using lh::mix::kUnchanged;

namespace {

// A constant mix this close to 1 is fully wet.
constexpr double kFullyWet = 0.9999999999;

// The item's values for every sample of the block, or its one value.
void RenderValues(const YProcessingContext* context, const YTypedParameterItem& item, int32_t frames, float* values) {
    // Both cases fill the whole array, so PanPerSample can read a gain and a pan for each sample
    // even when just one of the two items moves.
    if (IsMoving(item)) {
        item.RenderBlock(context, frames, values);
    } else {
        ipp::Set_32f(float(item.GetModulatedValue(context, 0)), values, frames);
    }
}

// Volume g and panorama p per sample; the attenuated side is carried over
// to the other side. Both inputs are read before either output is written.
void PanPerSample(const float* inL, const float* inR, float* outL, float* outR, int32_t frames, const float* gains,
                  const float* pans, bool accumulate) {
    for (int32_t i = 0; i < frames; ++i) {
        const float l = inL[i], r = inR[i], g = gains[i], p = pans[i];
        float left, right;
        // Panning right moves part of the left signal over instead of dropping it: with p = 0.25
        // and g = 1, left keeps 0.75 of l and right gets r + 0.25 * l. At p = 1 the left side is
        // silent and right carries both.
        if (p >= 0.0f) {
            left = (1.0f - p) * g * l;
            right = g * r + p * g * l;
        } else {
            // The mirror case: p is negative, so -p is the share of the right signal that moves
            // over to the left.
            left = g * l + -p * g * r;
            right = (p + 1.0f) * g * r;
        }
        outL[i] = accumulate ? outL[i] + left : left;
        outR[i] = accumulate ? outR[i] + right : right;
    }
}

}  // namespace

void YAudioPlugin::ApplyVolumeAndPanorama(const YProcessingContext* context, const YTypedParameterItem& volume,
                                          const YTypedParameterItem& panorama, const float* const* inputs,
                                          float* const* outputs, int32_t frames, bool accumulate) {
    // Panorama needs two channels; with another count it is ignored and the volume alone applies.
    if (activeChannels_ != 2) {
        ApplySquaredGainParameter(context, volume, inputs, outputs, frames, accumulate);
        return;
    }
    if (frames <= 0) {
        return;
    }
    // With both items at rest a single gain and pan serve the whole block. If either moves, both
    // are rendered per sample further down.
    if (!IsMoving(volume) && !IsMoving(panorama)) {
        const double v = volume.GetModulatedValue(context, 0);
        const double p = panorama.GetModulatedValue(context, 0);
        // A panorama this close to the centre moves nothing across, so the two channels can be
        // scaled independently.
        if (std::fabs(p) >= kUnchanged) {
            VecStereoPan(outputs[0], outputs[1], inputs[0], inputs[1], frames, float(v * v), float(p), accumulate,
                         nullptr);
        } else {
            for (int32_t c = 0; c < 2; ++c) {
                // The gain is the square of the volume value, so 0.5 gives 0.25. A value that does
                // not differ from 1 is passed as exactly 1.0.
                ApplyGainSegment(inputs[c], outputs[c], frames, Differs(v, 1.0) ? v * v : 1.0, 0.0, accumulate);
            }
        }
        return;
    }
    const YMixScratch scratch(frames);
    float* gains = scratch.Lane(0);
    float* pans = scratch.Lane(1);
    RenderValues(context, volume, frames, gains);
    // Squares the rendered values to follow the same curve as v * v on the constant path;
    // otherwise the level would jump when the volume starts or stops moving.
    ipp::Sqr_32f_I(gains, frames);
    RenderValues(context, panorama, frames, pans);
    PanPerSample(inputs[0], inputs[1], outputs[0], outputs[1], frames, gains, pans, accumulate);
}

// Mixes in place: second holds the wet signal and receives the result, while first is the dry
// signal and is just read.
void YAudioPlugin::ApplyDryWetMix(const YProcessingContext* context, const YTypedParameterItem& mix,
                                  const float* const* first, float* const* second, int32_t frames, bool equalPower) {
    const int32_t channels = activeChannels_;
    if (frames <= 0 || channels <= 0) {
        return;
    }
    if (!IsMoving(mix)) {
        const double m = mix.GetModulatedValue(context, 0);
        // Fully wet is what second already holds, so it can be left untouched.
        if (m >= kFullyWet) {
            return;
        }
        const float angle = float(m * kHalfPi);
        // At m = 0.5 equal power gives both signals about 0.707, whose squares add up to 1, while
        // the linear mix gives 0.5 each.
        const float a = equalPower ? std::sin(angle) : float(m);
        const float b = equalPower ? std::cos(angle) : float(1.0 - m);
        for (int32_t c = 0; c < channels; ++c) {
            VecMixInPlace(second[c], first[c], frames, a, b);
        }
        return;
    }
    const YMixScratch scratch(frames);
    float* values = scratch.Lane(0);
    mix.RenderBlock(context, frames, values);
    // The linear case has to finish here, while lane 0 still holds mix values; below, they are
    // overwritten.
    if (!equalPower) {
        for (int32_t c = 0; c < channels; ++c) {
            VecLerp(second[c], first[c], second[c], frames, values);
        }
        return;
    }
    float* sines = scratch.Lane(1);
    float* cosines = scratch.Lane(2);
    // Turns the mix values into angles in place. The sines then weight second and the cosines
    // first, as a and b do on the constant path.
    ipp::MulC_32f_I(float(kHalfPi), values, frames);
    ipp::SinCos_32f(values, sines, cosines, frames);
    for (int32_t c = 0; c < channels; ++c) {
        VecMixInPlaceGains(second[c], first[c], frames, sines, cosines);
    }
}
