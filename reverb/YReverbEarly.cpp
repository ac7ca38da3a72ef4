// The module's early reflection slots: their items, their preparation and
// their share of the block road (inputs, generator, output stage, filters
// and the mix into the outputs).
#include <algorithm>

#include "core/text/YFormatter.h"
#include "io/xml/YXmlNode.h"
#include "reverb/YReverbModule.h"

namespace {

// An early slot whose generator left its normalising factor above this is
// mixed at unit gain (no taps, or a mode that does not lower it).
constexpr double kNormLimit = 10000.0;

// The state the start tap tables are drawn from. Fixed, so that every
// instance starts from the same taps and a state renders the same bits
// wherever and whenever it is loaded; new taps are the user's own choice.
constexpr uint64_t kTapStartSeed = 0x5A3C96E1D27B;

}  // namespace

void YReverbModule::CreateEarlyParameters() {
    // The start tap tables are drawn in slot order from one 48-bit state, so
    // the slots start apart from each other.
    uint64_t random = kTapStartSeed;
    for (int32_t k = 0; k < kEarlySlotCount; ++k) {
        YReverbEarlySlot& slot = early_[k];
        slot.Define(this, k, random, false);
        for (YParameterItem* item :
             {static_cast<YParameterItem*>(&slot.complexity), static_cast<YParameterItem*>(&slot.length),
              static_cast<YParameterItem*>(&slot.monophonic)})
            item->ChangeEvent().Connect(this, &YReverbModule::OnTapLayoutChanged);
    }
}

void YReverbModule::PrepareEarlySlot(YReverbEarlySlot& slot, uint64_t& seed) {
    const int32_t channels = activeChannels_ < 1 ? 1 : activeChannels_;
    PrepareSlotStages(slot.Stages, seed, channels, GetProcessingRate());
    slot.normFrom = -1.0;
    // A slot switched off gets its lines when it is switched on: the nine
    // engines of the product hold some thirty slots, most of them off, each
    // of whose 65 lines per channel would be reserved for its whole Length.
    // So too a slot playing Direct gets its 64 tap lines only when it
    // switches to a mode that reads them.
    slot.generator.Prepare(channels, GetProcessingRate(), slot.length.GetTarget(), slot.enable.IsOn(),
                           YEarlyGenerator::NeedsTapLines(slot.ReadSettings().mode));
}

void YReverbModule::SwapInEarlyLines() {
    for (YReverbEarlySlot& slot : early_) {
        if (!slot.enable.IsOn()) continue;
        slot.generator.RequestLines(slot.length.GetTarget(), YEarlyGenerator::NeedsTapLines(slot.ReadSettings().mode));
        if (IsOffline()) slot.generator.WaitForLines();
        slot.generator.SwapInLines();
    }
}

void YReverbModule::ProcessEarlySlots(const Chunk& chunk, float* const* wet, float* const* outputs, int32_t frames,
                                      const Balance& balance, bool parallel, double& activeCount) {
    const int32_t channels = std::min(activeChannels_, scratchChannels_);
    float* const* slotIn = chunk.slotIn;
    float* const* slotOut = chunk.slotOut;
    YEarlyTaps taps;
    for (int32_t k = 0; k < kEarlySlotCount; ++k) {
        YReverbEarlySlot& slot = early_[k];
        // A slot switched on since the set-up, or switched to a mode that
        // needs tap lines, is silent until the worker's lines are in place
        // (offline blocks wait for them). A new mode empties the lines: the
        // slot fades out in the mode it plays and comes back in the new one.
        YEarlySettings settings = slot.ReadSettings();
        const bool silent = !slot.sound.Active() && slot.sound.to == 0.0f;
        if (!switchesTaken_ || slot.playedMode < 0 || silent) slot.playedMode = settings.mode;
        const bool modeMoved = settings.mode != slot.playedMode;
        settings.mode = slot.playedMode;
        const float on = slot.enable.IsOn() && slot.generator.HasLines(settings.mode) && !modeMoved ? 1.0f : 0.0f;
        if (!switchesTaken_) {
            slot.sound.Hold(on);
            slot.inputRamp.Hold(1.0f);
        } else if (silent && on != 0.0f) {
            // Coming in from silence: its lines and stages start empty (they
            // hold what it heard when it went out) and its input ramps in,
            // for a running signal entering empty lines at once would step
            // wherever a tap gives it out. The ramp runs on its own: a
            // switch turned back meanwhile turns the slot's share round
            // where it stands while the ramp goes on.
            slot.generator.Clear();
            lh::reverb::ClearSlotStages(slot.Stages);
            slot.normFrom = -1.0;
            slot.inputRamp.Rise(0.0f, SwitchFadeFrames());
        }
        slot.sound.HeadFor(on, SwitchFadeFrames());
        if (!slot.sound.Active() && on == 0.0f) {
            if (k == 0) ClearChannels(slotOut, frames);
            slot.normFrom = -1.0;
            continue;
        }
        // The first slot has no previous one to chain with.
        float* const* input = wet;
        if (MixSlotInput(slot.Stages, parallel || k == 0 ? nullptr : &slot.input, slot.cross, wet, outputs, slotIn,
                         frames))
            input = slotIn;
        if (ModulateSlotInput(slot.Stages, slot.modulation.IsOn(), slot.modulationDepth, slot.modulationRate, input,
                              slotIn, frames))
            input = slotIn;
        if (slot.inputRamp.Active()) {
            ScaleByFade(slot.inputRamp, input, slotIn, frames);
            input = slotIn;
        }
        slot.ReadTaps(taps, YEarlyGenerator::TapsUsed(settings));
        const double norm = slot.generator.Process(settings, taps, input, slotOut, channels, frames);
        if (!GuardSlotOutput(slot.Stages, slotOut, frames)) {
            // Lines holding NaN would keep sounding it: they start again empty.
            slot.generator.Clear();
            slot.normFrom = -1.0;
        }
        ProcessSlotOutput(slot.Stages, slot.panorama, slot.widening, slot.predelay, slot.invert, slotOut, frames);
        FilterSlot(slot.Stages, slot.highPass, slot.highPassFrequency, slot.highPassQ, slot.lowPass,
                   slot.lowPassFrequency, slot.lowPassQ, slotOut, frames);
        double g = norm > kNormLimit ? 1.0 : norm;
        if (GlideNorm(slot, g, slotOut, frames)) g = 1.0;
        // The output takes the slot's share while it fades, whichever way.
        if (slot.sound.Active() && (parallel || k == 0)) ScaleByFade(slot.sound, slotOut, slotOut, frames);
        if (parallel) {
            ApplyVolumeAndBalance(slot.volume, slot.Stages.volume, slotOut, outputs, frames, g, balance.early,
                                  balance.earlyWeights, k > 0);
            activeCount += 1.0;
        } else if (k == 0) {
            ApplyLevelGlide(*this, slot.volume, slot.Stages.volume, lh::reverb::kLevelGlideSeconds, slotOut, outputs,
                            frames, g, false);
        } else {
            ApplyLevelGlide(*this, slot.volume, slot.Stages.volume, lh::reverb::kLevelGlideSeconds, slotOut, slotOut,
                            frames, g, false);
            MixFading(slot.sound, slot.output, slotOut, slotIn, outputs, frames);
        }
    }
}

bool YReverbModule::GlideNorm(YReverbEarlySlot& slot, double norm, float* const* slotOut, int32_t frames) const {
    const int32_t length = slot.generator.FadeFrames();
    if (slot.normFrom < 0.0) {
        slot.normFrom = slot.normGoal = norm;
        slot.normDone = length;
    } else if (norm != slot.normGoal) {
        // The taps moved (Deform, Length, Complexity or Decay), and their
        // energy with them: the gain that keeps the slot's level glides to
        // the new one as the taps fade, for a level changed between two
        // samples steps a steady signal. A move during a glide starts the
        // next from where this one has come.
        const double w = YEarlyGenerator::FadeWeight(std::min(slot.normDone, length), length);
        slot.normFrom += (slot.normGoal - slot.normFrom) * w;
        slot.normGoal = norm;
        slot.normDone = 0;
    }
    if (slot.normDone >= length || frames <= 0) return false;
    const int32_t n = std::min(frames, length - slot.normDone);
    const float from = float(slot.normFrom);
    const float to = float(slot.normGoal);
    for (int32_t c = 0; c < activeChannels_; ++c) {
        float* y = slotOut[c];
        for (int32_t i = 0; i < n; ++i)
            y[i] *= from + (to - from) * YEarlyGenerator::FadeWeight(slot.normDone + i + 1, length);
        for (int32_t i = n; i < frames; ++i) y[i] *= to;
    }
    slot.normDone += n;
    return true;
}

void YReverbModule::UpdateTapPoints() {
    for (YReverbEarlySlot& slot : early_) slot.UpdateTapPoints();
}
