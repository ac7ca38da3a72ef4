// The module's slot input and output stages: the block road's calls into
// the stages of reverb/YReverbSlotStages.h with the slot's items read once.
#include <algorithm>
#include <cmath>

#include "reverb/YReverbModule.h"

namespace {

// The oscillator is computed in pieces of this many samples on the stack.
constexpr int32_t kLfoPiece = 256;

void CopySlotPiece(float* const* source, float* const* dest, int32_t channels, int32_t from, int32_t count) {
    for (int32_t c = 0; c < channels; ++c) {
        if (source[c] != dest[c]) std::copy(source[c] + from, source[c] + from + count, dest[c] + from);
    }
}

}  // namespace

bool YReverbModule::MixSlotInput(YReverbSlotStages& stages, YTypedParameterItem* input, YTypedParameterItem& cross,
                                 float* const* wet, float* const* previous, float* const* dest, int32_t frames) {
    const int32_t channels = std::min(activeChannels_, scratchChannels_);
    return lh::reverb::MixSlotInputGliding(stages, input != nullptr ? input->GetTarget() : 0.0, cross.GetTarget(),
                                           GetProcessingRate(), wet, previous, dest, channels, frames);
}

bool YReverbModule::ModulateSlotInput(YReverbSlotStages& stages, bool on, YTypedParameterItem& depth,
                                      YTypedParameterItem& rate, float* const* source, float* const* dest,
                                      int32_t frames) {
    const double goal = on ? depth.GetTarget() : 0.0;
    const int32_t channels = std::min(activeChannels_, scratchChannels_);
    double lfo[kLfoPiece];
    const float* in[kMaxRoadChannels];
    float* out[kMaxRoadChannels];
    bool wrote = false;
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(kLfoPiece, frames - done);
        for (int32_t c = 0; c < channels; ++c) {
            in[c] = source[c] + done;
            out[c] = dest[c] + done;
        }
        // Every piece runs, so that idle lines go on taking the input; when
        // the line switches in or out within the block the straight pieces
        // are copied, the block's output then coming from dest throughout.
        if (lh::reverb::ModulateSlotInput(stages, goal, rate.GetTarget(), GetProcessingRate(), in, out, lfo, channels,
                                          n, nullptr)) {
            if (!wrote) CopySlotPiece(source, dest, channels, 0, done);
            wrote = true;
        } else if (wrote) {
            CopySlotPiece(source, dest, channels, done, n);
        }
        done += n;
    }
    return wrote;
}

void YReverbModule::ProcessSlotOutput(YReverbSlotStages& stages, YTypedParameterItem& panorama,
                                      YTypedParameterItem& widening, YTypedParameterItem& predelay,
                                      YSwitchParameterItem& invert, float* const* channels, int32_t frames) {
    const int32_t count = std::min(activeChannels_, scratchChannels_);
    if (count >= 2) {
        lh::reverb::PanSlotOutput(stages, panorama.GetTarget(), channels[0], channels[1], frames);
        ApplyStereoRamp(widening, channels, frames, true);
    }
    lh::reverb::DelaySlotOutput(stages, predelay.GetTarget(), GetProcessingRate(), channels, count, frames);
    // A switched Invert glides the sign through zero: flipped between two
    // samples it would step the output by twice its level.
    const float sign[1] = {invert.IsOn() ? -1.0f : 1.0f};
    const int32_t length =
        int32_t(std::max(1.0, std::nearbyint(lh::reverb::kInvertGlideSeconds * GetProcessingRate())));
    if (!stages.sign.Follow(sign, length)) {
        if (sign[0] < 0.0f) ScaleChannels(channels, frames, -1.0f);
        return;
    }
    const int32_t n = std::min(frames, stages.sign.Left());
    for (int32_t c = 0; c < count; ++c) {
        float* x = channels[c];
        for (int32_t i = 0; i < n; ++i) x[i] *= stages.sign.At(0, i);
        for (int32_t i = n; i < frames; ++i) x[i] *= sign[0];
    }
    stages.sign.Advance(n);
}

void YReverbModule::FilterSlot(YReverbSlotStages& stages, YGroupParameterItem& highPass,
                               YTypedParameterItem& highFrequency, YTypedParameterItem& highQ,
                               YGroupParameterItem& lowPass, YTypedParameterItem& lowFrequency,
                               YTypedParameterItem& lowQ, float* const* channels, int32_t frames) {
    const bool high = highPass.IsOn(), low = lowPass.IsOn();
    // Also off, until the filters have taken the switches and faded out, so
    // that a filter switched on later fades in.
    if (!high && !low && lh::reverb::SlotFiltersAtRest(stages)) return;
    const int32_t count = std::min(activeChannels_, scratchChannels_);
    const lh::reverb::YSlotFilterRequest h{high, highFrequency.GetTarget(), highQ.GetTarget()};
    const lh::reverb::YSlotFilterRequest l{low, lowFrequency.GetTarget(), lowQ.GetTarget()};
    lh::reverb::FilterSlotPasses(stages, h, l, GetProcessingRate(), channels, count, frames);
}
