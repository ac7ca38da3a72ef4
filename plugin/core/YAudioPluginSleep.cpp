// Sleep on silence and the editor-side periodic update of YAudioPlugin.
#include "plugin/core/YAudioPlugin.h"

namespace {

// What the monitor asks at the end of its countdown, answered by the
// plug-in's own overrides.
class SleepClient final : public YSleepMonitor::Client {
public:
    explicit SleepClient(const YAudioPlugin& plugin) : plugin_(plugin) {}
    int32_t GetTailLength() const override { return plugin_.GetTailLength(); }
    bool CanSleep() const override { return plugin_.CanSleep(); }

private:
    const YAudioPlugin& plugin_;
};

}  // namespace

bool YAudioPlugin::SkipBlockWhileAsleep(const float* const* inputs, int32_t inputCount, float* const* outputs,
                                        int32_t outputCount, int32_t frames, bool eventsScheduled) {
    if (asleep_ == 0) {
        return false;
    }
    if (!YSleepMonitor::IsSilent(inputs, inputCount, frames)) {
        // Awake already for this block, so its events apply sample-accurately.
        sleepMonitor_.Wake(asleep_, sampleRate_);
        return false;
    }
    if (eventsScheduled) {
        // Processed for the MIDI; still asleep unless the block sounds.
        return false;
    }
    ZeroChannels(outputs, outputCount, frames);
    return true;
}

bool YAudioPlugin::UpdateSleepOnSilence(const float* const* inputs, int32_t inputCount, const float* const* outputs,
                                        int32_t outputCount, int32_t frames) {
    if (!YSleepMonitor::IsSilent(outputs, outputCount, frames) ||
        !YSleepMonitor::IsSilent(inputs, inputCount, frames)) {
        sleepMonitor_.Wake(asleep_, sampleRate_);
        return false;
    }
    return sleepMonitor_.CountSilence(asleep_, frames, SleepClient(*this));
}

void YAudioPlugin::WakeUp() {
    for (YAudioPlugin* plugin = this; plugin != nullptr; plugin = plugin->parent_) {
        plugin->sleepMonitor_.Wake(plugin->asleep_, plugin->sampleRate_);
    }
}

void YAudioPlugin::Setup_Locked() {
    YAudioPluginBase::Setup_Locked();
    gainScratch_.SetCount(internalMaxBlockSize_);
    PrepareFrame();
    sleepMonitor_.ArmAfterSetup();
}

void YAudioPlugin::ProcessUpdate() {
    // The modulators' and analysers' display refreshes join here once they
    // have editor-side halves; until then only the pending requests run.
    uint8_t pending = pendingUpdate_.load();
    if ((pending & kPendingRefresh) != 0) {
        pendingUpdate_.fetch_and(uint8_t(~(kPendingRefresh | kPendingUpdate)));
        RequestEditorLayout();
    }
    pending = pendingUpdate_.load();
    if ((pending & kPendingUpdate) != 0) {
        pendingUpdate_.fetch_and(uint8_t(~kPendingUpdate));
        InvalidateEditor();
    }
}

void YAudioPlugin::ProcessUpdateIfEditorOpen() {
    if (editorRoot_ != nullptr && GUISharedState().IsEditorOpen()) {
        ProcessUpdate();
    }
}
