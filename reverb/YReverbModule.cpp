#include "reverb/YReverbModule.h"

#include <cmath>
#include <memory>

#include "platform/ipp/Vector.h"

namespace ipp = lh::platform::ipp;

YAudioPlugin* CreateReverbModule(const YPluginCreateInfo& info) {
    auto module = std::make_unique<YReverbModule>(info);
    return module.release();
}

YReverbModule::YReverbModule(const YPluginCreateInfo& info) : YAudioPlugin(info) {
    // The main input and the side-chain input.
    inputBusCount_ = 2;
    // The equaliser designs on the shared pool's workers (engines are built
    // on the build pool, which their hand-overs start).
    GetSharedThreadPool().Start(-1);
}

YReverbModule::~YReverbModule() { ClearParameters(); }

void YReverbModule::CreateParameters() {
    YAudioPlugin::CreateParameters();
    impulsePending_.store(false);
    CreateGlobalParameters();
    CreateEarlyParameters();
    CreateLateParameters();
    CreateDynamicsParameters();
    CreateEqualizerParameters(0);
    CreateEqualizerParameters(1);
}

void YReverbModule::CreateDynamicsParameters() { Dynamics.Define(this); }

void YReverbModule::CreateEqualizerParameters(int32_t index) {
    Equalizers[index].Define(this, index);
    // The band parameters register through the panel list.
    SecondPanelItems().Append(&Equalizers[index].BandSource);
}

void YReverbModule::CreateLateParameters() {
    for (int32_t k = 0; k < kLateSlotCount; ++k) {
        DefineLateSlotParameters(late_[k], k, this);
    }
}

void YReverbModule::Prepare() {
    ResetMIDIState();
    const double rate = GetProcessingRate();
    modulationUnit_ = int32_t(std::floor(0.005 * rate));
    uint64_t seed = kSlotPhaseSeed;
    lh::reverb::PrepareStageChannels(globalStages_, activeChannels_ < 1 ? 1 : activeChannels_, rate);
    for (YReverbEarlySlot& slot : early_) {
        PrepareEarlySlot(slot, seed);
    }
    PrepareLateSlots(seed);
    const int32_t channels = activeChannels_ < 1 ? 1 : activeChannels_;
    chunkFrames_ = internalMaxBlockSize_ < 1              ? 1
                   : internalMaxBlockSize_ > kChunkFrames ? kChunkFrames
                                                          : internalMaxBlockSize_;
    scratchChannels_ = channels > kMaxRoadChannels ? kMaxRoadChannels : channels;
    // And the two balance weights' chunks.
    scratch_.SetCount((4 * scratchChannels_ + 2) * chunkFrames_);
    balance_.Reset();
    switchesTaken_ = false;
    for (YReverbEqualizerStage& stage : Equalizers) stage.Prepare(channels, rate);
    for (int32_t k = 0; k < 2; ++k) {
        eqDesigned_[k][0] = Equalizers[k].Equalizer.DryWetItem.GetTarget();
        eqDesigned_[k][1] = Equalizers[k].Equalizer.ShiftItem.GetTarget();
    }
    Dynamics.Prepare(channels, rate, chunkFrames_);
    Dynamics.Configure(rate);
}

void YReverbModule::PrepareLateSlots(uint64_t& seed) {
    for (YReverbLateSlot& slot : late_) {
        PrepareSlotStages(slot.Stages, seed, activeChannels_ < 1 ? 1 : activeChannels_, GetProcessingRate());
    }
    // A bypassed module builds nothing until it is next processed
    // unbypassed: of a product's modules most never sound.
    if (IsBypassed()) {
        RestLateEngines();
        return;
    }
    lateResting_ = false;
    for (YReverbLateSlot& slot : late_) {
        // A host that sets up twice before it plays keeps the engines of the
        // first set-up: a build now would make the same network again.
        if (slot.Enabled.IsOn() &&
            slot.Engine.IsUnplayedBuildOf(slot.ReadInputs(GetProcessingRate(), activeChannels_))) {
            slot.WasEnabled = true;
            continue;
        }
        // A new rate or channel count always builds anew.
        slot.WasEnabled = false;
        slot.Engine.RetireLive();
        UpdateLateSlot(slot, true);
    }
    // Prepare runs under the set-up locks: the first block must have its
    // engines, so the set-up waits for them as an offline block would.
    WaitForLateEngines();
    SwapInLateEngines(0, true);
    lateRunning_ = false;
}

void YReverbModule::UpdateFromParameters() {
    if (!lateResting_) {
        for (YReverbLateSlot& slot : late_) {
            UpdateLateSlot(slot, false);
        }
    }
    Dynamics.Configure(GetProcessingRate());
    // A new Dry/Wet or Shift changes the designed shape: the next enabled
    // block asks for a design.
    for (int32_t k = 0; k < 2; ++k) {
        YReverbEqualizer& eq = Equalizers[k].Equalizer;
        const double depth = eq.DryWetItem.GetTarget();
        const double shift = eq.ShiftItem.GetTarget();
        if (depth != eqDesigned_[k][0] || shift != eqDesigned_[k][1]) {
            eqDesigned_[k][0] = depth;
            eqDesigned_[k][1] = shift;
            eq.MarkDesignPending();
        }
    }
}

void YReverbModule::WaitForEqualizers() {
    for (YReverbEqualizerStage& stage : Equalizers) stage.Equalizer.WaitForDesign();
}

int32_t YReverbModule::WalkSteps(double sampleRate, int32_t blockFrames) {
    const double steps = sampleRate * kWalkSeconds / (kBlocksPerStep * std::max<int32_t>(blockFrames, 1));
    return steps >= 1.0 ? int32_t(std::min(steps, 1e6)) : 1;
}

void YReverbModule::UpdateLateSlot(YReverbLateSlot& slot, bool force) {
    const bool enabled = slot.Enabled.IsOn();
    const bool switchedOn = enabled && !slot.WasEnabled;
    slot.WasEnabled = enabled;
    if (!enabled) {
        slot.Active = false;
        return;
    }
    // Switched back on while it still fades out, it turns round with the
    // engine it has.
    const bool turned = switchedOn && slot.Sound.Active() && slot.Engine.HasTree();
    if (switchedOn && !turned) {
        // Switching on binds every channel anew: the old engine goes.
        slot.Engine.RetireLive();
        slot.Active = false;
    }
    YReverbLateInputs inputs = slot.ReadInputs(GetProcessingRate(), activeChannels_);
    // Offline every block takes its own build, so changes come in as
    // small as the values move; in real time they come in steps.
    if (!force && !switchedOn && !IsOffline()) {
        const int32_t block = GetHostMaxBlockSize();
        inputs = slot.Engine.StepToward(inputs, std::clamp(block / kStepBlock, 1.0, kMaxStepReach),
                                        WalkSteps(GetSampleRate(), block));
    }
    slot.Engine.Request(inputs, force || (switchedOn && !turned));
}

void YReverbModule::RestLateEngines() {
    lateResting_ = true;
    lateRunning_ = false;
    for (YReverbLateSlot& slot : late_) {
        slot.Engine.RetireLive();
        slot.Active = false;
        // Seen as switched on when the engines wake: each builds afresh.
        slot.WasEnabled = false;
    }
}

void YReverbModule::WakeLateEngines() {
    if (!lateResting_ || IsBypassed()) {
        return;
    }
    lateResting_ = false;
    for (YReverbLateSlot& slot : late_) {
        UpdateLateSlot(slot, true);
    }
}

void YReverbModule::WaitForLateEngines() {
    // Every slot's builder first, so that their builds run side by side.
    for (YReverbLateSlot& slot : late_) {
        slot.Engine.ReleaseHeldBack();
    }
    for (YReverbLateSlot& slot : late_) {
        slot.Engine.WaitForBuild();
    }
}

void YReverbModule::SwapInLateEngines(int32_t frames, bool finish, bool fade) {
    for (YReverbLateSlot& slot : late_) {
        const bool swapped = slot.Engine.SwapIn(frames, finish, fade);
        if (swapped && slot.Engine.TakeStatusChanged()) {
            algorithmStatusChanged_.store(true, std::memory_order_release);
        }
        // A step in: the next one toward the values, if any is left.
        if (swapped && !finish && frames > 0 && slot.WasEnabled && slot.Enabled.IsOn()) {
            UpdateLateSlot(slot, false);
        }
        slot.Active = slot.WasEnabled && slot.Engine.HasTree();
    }
}

void YReverbModule::ClearAudioState() {
    lateRunning_ = false;
    wetRamp_ = -1;
    balance_.Reset();
    switchesTaken_ = false;
    lh::reverb::ClearSlotStages(globalStages_);
    // The equalizers' filter memories, detectors and saturators too (at their
    // next block): what they held from the last playing would ring out
    // when the module next sounds, and out of a predelay after the bypass
    // fade-in that would otherwise cover it.
    for (YReverbEqualizerStage& stage : Equalizers) stage.Equalizer.ClearState();
    // The dynamics' look-ahead line and detector alike: the line's audio
    // would come out after the fade-in, and a held level would duck the
    // start of the next sound.
    Dynamics.ClearState();
    for (YReverbEarlySlot& slot : early_) {
        slot.generator.Clear();
        slot.normFrom = -1.0;
        lh::reverb::ClearSlotStages(slot.Stages);
    }
    for (YReverbLateSlot& slot : late_) {
        lh::reverb::ClearSlotStages(slot.Stages);
    }
    // Cleared for a bypass (its own, or that of a host it runs in, which
    // stops it too): the engines are built again only when the module is
    // next processed unbypassed, and its input ramps in then.
    bool bypassed = false;
    for (const YAudioPlugin* p = this; p != nullptr && !bypassed; p = p->GetParent()) {
        bypassed = p->IsBypassed();
    }
    if (bypassed) {
        wetRamp_ = 0;
        RestLateEngines();
        return;
    }
    for (YReverbLateSlot& slot : late_) {
        if (slot.Engine.GetLive() == nullptr) {
            continue;
        }
        slot.Engine.RetireLive();
        slot.Active = false;
        slot.Engine.Request(slot.ReadInputs(GetProcessingRate(), activeChannels_), true);
    }
}

int32_t YReverbModule::GetTailLength() const {
    double seconds = Predelay.GetTarget();
    int64_t samples = 0;
    for (const YReverbLateSlot& slot : late_) {
        if (slot.Active) {
            seconds += slot.Predelay.GetTarget();
            // The engine's own delay keeps sounding after the input stops.
            const YReverbNetwork* network = slot.Engine.GetLive();
            if (network != nullptr && network->GetRoot() != nullptr) {
                samples += network->GetRoot()->GetDelayLength(0);
            }
        }
    }
    const double total = std::ceil(seconds * GetProcessingRate()) + double(samples);
    return total >= 2147483647.0 ? 2147483647 : int32_t(total);
}

void YReverbModule::ProcessUpdate() {
    YAudioPlugin::ProcessUpdate();
    // A host's band change in a block only records the band model's
    // notification (a block never takes the global lock); it is posted here.
    for (YReverbEqualizerStage& stage : Equalizers) {
        stage.Equalizer.PostDueNotice();
    }
    for (YReverbLateSlot& slot : late_) {
        slot.Engine.FreeRetired();
    }
    for (YReverbEarlySlot& slot : early_) {
        slot.generator.FreeRetiredLines();
    }
    if (algorithmStatusChanged_.exchange(false, std::memory_order_acq_rel)) {
        for (YReverbLateSlot& slot : late_) {
            slot.StatusText = slot.Engine.GetStatusText();
        }
    }
}

void YReverbModule::SetLateAlgorithm(int32_t index, const YString& text) {
    late_[index].Engine.SetAlgorithm(text);
    sharingFlags_.fetch_or(kShareParametersChanged);
    WakeUp();
}

YString YReverbModule::GetAlgorithmStatusMarkup(int32_t index) const {
    const YString& status = late_[index].StatusText;
    if (status.IsEmpty()) {
        return "Status: <cgreen>Ok"_ys;
    }
    YString markup = "Status: <cred>"_ys;
    markup += status;
    return markup;
}
