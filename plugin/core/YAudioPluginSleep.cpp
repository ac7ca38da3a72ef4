// Sleep on silence and the editor-side periodic update of YAudioPlugin.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YMixSupport.h"
#include "plugin/core/YOutputClamp.h"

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
    if (!eventsScheduled && ZeroOutputsOfQuietInputs(inputs, inputCount, outputs, outputCount, frames, &sleepApart_)) {
        return true;
    }
    if (!YSleepMonitor::IsSilent(inputs, inputCount, frames, true)) {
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

bool YAudioPlugin::ZeroOutputsOfQuietInputs(const float* const* inputs, int32_t inputCount, float* const* outputs,
                                            int32_t outputCount, int32_t frames, YApartMemo* memo) {
    // One output per input, none of them an input (in place, zeroing would
    // destroy the input it scans): each pair takes one pass that zeroes the
    // output while it looks at the input, as fast as a copy. Every output
    // is one the processing writes, so a block that turns out to sound and
    // wakes the plug-in overwrites the zeros.
    if (inputCount != outputCount || inputCount <= 0) {
        return false;
    }
    return QuietChannelsApart(inputs, outputs, inputCount, frames, memo) &&
           ZeroOutputsWhileScanning(inputs, outputs, inputCount, frames, YSleepMonitor::kThreshold);
}

bool YAudioPlugin::QuietChannelsApart(const float* const* inputs, const float* const* outputs, int32_t count,
                                      int32_t frames, YApartMemo* memo) {
    // Hosts keep their input and output buffers apart: the spans of all
    // inputs and of all outputs are compared first, each pair only when
    // those overlap.
    const YApartShape shape{1, 1, count, count, frames};
    // A stereo pair is answered by its four looks, cheaper than the memo's.
    if ((count == 2 && TwoChannelsApart(inputs, outputs, frames)) ||
        (memo != nullptr && memo->Holds(inputs, outputs, shape))) {
        return true;
    }
    const bool apart = OutputsApartFromInputs(inputs, outputs, count, frames);
    if (memo != nullptr) {
        memo->Remember(inputs, outputs, shape, apart);
    }
    return apart;
}

bool YAudioPlugin::OutputsApartFromInputs(const float* const* inputs, const float* const* outputs, int32_t count,
                                          int32_t frames) {
    const auto address = [](const float* p) { return reinterpret_cast<uintptr_t>(p); };
    const uintptr_t bytes = uintptr_t(frames) * sizeof(float);
    uintptr_t inLow = UINTPTR_MAX, inHigh = 0, outLow = UINTPTR_MAX, outHigh = 0;
    for (int32_t c = 0; c < count; ++c) {
        // A missing channel is left to the silence test and the zeroing,
        // which skip it.
        if (outputs[c] == nullptr || inputs[c] == nullptr) {
            return false;
        }
        inLow = std::min(inLow, address(inputs[c]));
        inHigh = std::max(inHigh, address(inputs[c]) + bytes);
        outLow = std::min(outLow, address(outputs[c]));
        outHigh = std::max(outHigh, address(outputs[c]) + bytes);
    }
    if (inLow < outHigh && outLow < inHigh) {
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t o = 0; o < count; ++o) {
                if (ChannelsOverlap(inputs[i], outputs[o], frames)) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool YAudioPlugin::AnyFirstOutputSampleSounds(float* const* outputs) const {
    const int32_t stride = std::max(busStride_, 1);
    const int32_t active = std::min(activeChannels_, stride);
    const int32_t buses = BusesInBlock(GetOutputBusCount(), stride);
    for (int32_t b = 0; b < buses; ++b) {
        for (int32_t c = 0; c < active; ++c) {
            if (OutputSampleSounds(outputs[b * stride + c])) {
                return true;
            }
        }
    }
    return false;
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

void YAudioPlugin::ProcessUpdate() {
    // Every modulator, enabled or not, keeps its editor's displays moving;
    // the analysers' refreshes join here once they have editor-side halves.
    if (editorRoot_ != nullptr && GUISharedState().IsEditorOpen() && processingRate_ >= 1.0) {
        for (YLFO* modulator : modulators_) {
            modulator->ProcessUpdate();
        }
    }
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
