// The plug-in's modulators: set-up, the active flag and their blocks.
#include "plugin/core/YAudioPlugin.h"
#include "plugin/parameters/YLinkItems.h"
#include "plugin/state/YPluginConfiguration.h"

namespace {

// The group step a modulator of a phase-sync group calls each block.
void PhaseSyncStep(void* owner, int32_t group, double& phase, double& rate, int32_t samples) {
    auto* plugin = static_cast<YAudioPlugin*>(owner);
    if (group >= 0 && group < YPluginSharedState::kPhaseSyncGroups) {
        YAudioPlugin::SyncModulatorPhase(plugin->SharedState(), group, phase, rate, samples);
    }
}

}  // namespace

YLFOBlockContext YAudioPlugin::MakeModulatorContext() {
    YLFOBlockContext context;
    context.sampleRate = processingRate_;
    context.tempo = playbackInfo_.tempo;
    context.songPosition = playbackInfo_.ppqPosition;
    context.playing = (playbackInfo_.flags & YPlaybackInfo::kPlaying) != 0;
    context.hasAudioInput = inputBusCount_ != 0;
    context.maxBlock = internalMaxBlockSize_;
    context.mainChannels = processedChannels_;
    // The side-chain bus, as wide as the main one, follows it in the block
    // only when the plug-in uses its second input bus; otherwise nothing
    // past the main channels may be read.
    context.sideChainChannels = inputBusCount_ >= 2 && inputBusesUsed_ >= 2 ? processedChannels_ : 0;
    context.owner = this;
    context.phaseSync = PhaseSyncStep;
    context.takeFeedback = modulatorFeedbackTake_;
    return context;
}

void YAudioPlugin::UpdateModulatorsActive() {
    uint8_t active = 0;
    for (const YLFO* modulator : modulators_) {
        if (modulator->IsModulatorEnabled() && modulator->GetLinkCount() > 0) {
            active = 1;
        }
    }
    modulatorsActive_ = active;
}

void YAudioPlugin::ApplyModulatorChanges() {
    YCriticalSection& lock = SettingsLock();
    if (!lock.Lock(false)) {
        return;
    }
    // Left however the tick's work ends: a section kept by a throw would
    // stop every later set-up.
    struct Leave {
        YCriticalSection& lock;
        ~Leave() { lock.Unlock(); }
    } leave{lock};
    uint8_t taken = 0;
    for (YLFO* modulator : modulators_) {
        taken |= modulator->ApplyPendingChanges();
        modulator->DeliverOwedChanges();
    }
    if ((taken & YLFO::kPendingEnabled) != 0) {
        UpdateModulatorsActive();
    }
    if (moduleLinkValuesLeft_.load(std::memory_order_acquire) == 0 ||
        moduleLinkValuesLeft_.exchange(0, std::memory_order_acq_rel) == 0) {
        return;
    }
    // The modules' link parameters are listed here as child records; each
    // proxy only tries its list's lock, and one still busy waits for the
    // next tick.
    YGlobalLockGuard global;
    bool still = false;
    for (int32_t i = 0; i < GetParameterCount(); ++i) {
        const Parameter& record = GetParameter(i);
        auto* proxy = record.childRecord != 0 ? dynamic_cast<YLinkProxyParameter*>(record.item) : nullptr;
        if (proxy != nullptr && proxy->IsOwed()) {
            still = proxy->DeliverOwed() || still;
        }
    }
    if (still) {
        moduleLinkValuesLeft_.store(1, std::memory_order_release);
    }
}

void YAudioPlugin::OnLinkValueLeft() {
    if (parent_ == nullptr) {
        return;  // its own modulators' ticks land them
    }
    YAudioPlugin* top = parent_;
    while (top->parent_ != nullptr) {
        top = top->parent_;
    }
    top->moduleLinkValuesLeft_.store(1, std::memory_order_release);
}

void YAudioPlugin::UpdateModulatorLinkParameters() {
    const bool acm = YProcessGlobalOptions::Get().acm != 0;
    const uint8_t* on = SharedState().switches6;
    const YLFOShapeFeatures features{on[0], on[1], on[2], on[3], on[5]};
    for (YLFO* modulator : modulators_) {
        modulator->Items().shapeItems.SetFeatures(features);
        modulator->UpdateLinkParameters(acm);
    }
}

void YAudioPlugin::CheckModulatorLinks() {
    // A module's items are listed, and may be linked, in the outermost
    // plug-in too.
    const YAudioPlugin* root = this;
    while (root->parent_ != nullptr) {
        root = root->parent_;
    }
    const auto linked = [this, root](const YParameterItem* item) {
        return IsItemLinked(item) || (root != this && root->IsItemLinked(item));
    };
    for (YLFO* modulator : modulators_) {
        modulator->CheckLinkParametersInUse(linked);
    }
}

void YAudioPlugin::SetupModulators() {
    const YLFOBlockContext context = MakeModulatorContext();
    YLFOPluginFacts facts;
    facts.inputBuses = inputBusCount_;
    facts.phaseSyncGroups = YPluginSharedState::kPhaseSyncGroups;
    facts.hasArpeggiator = arp_ != nullptr;
    facts.feedbackChannels = modulatorFeedbackTake_ != nullptr ? modulatorFeedbackChannels_ : 0;
    for (YLFO* modulator : modulators_) {
        modulator->SetPluginFacts(facts);
        modulator->Setup(context);
    }
    UpdateModulatorsActive();
    // An empty block hands every enabled modulator's start value over.
    for (YLFO* modulator : modulators_) {
        if (modulator->IsModulatorEnabled()) {
            modulator->ProcessBlock(context, nullptr, 0, processedChannels_);
        }
    }
}

void YAudioPlugin::ProcessModulators(float** inputs, int32_t frames) {
    // Each enabled modulator decides under its own list lock whether it has
    // links to drive, so a link added since the set-up counts at once.
    if (modulatorsOn_ == 0) {
        return;
    }
    // The context is made only when a modulator is enabled: a plug-in whose
    // modulators all stand switched off runs every piece without it.
    YLFO* const* const end = modulators_.end();
    YLFO* const* first = modulators_.begin();
    while (first != end && !(*first)->IsModulatorEnabled()) {
        ++first;
    }
    if (first == end) {
        return;
    }
    const YLFOBlockContext context = MakeModulatorContext();
    for (YLFO* const* m = first; m != end; ++m) {
        if ((*m)->IsModulatorEnabled()) {
            (*m)->ProcessBlock(context, inputs, frames, processedChannels_);
        }
    }
}
