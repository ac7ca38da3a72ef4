#pragma once
// The interface between a plug-in and its host adapter, and the transport
// record adapters fill before each audio call. The adapters (VST2, VST3,
// AAX, the test host) derive from YAudioPluginInterface; the base versions
// of its operations are what a host without that service does.
#include <cstdint>

#include "plugin/parameters/YParameterItem.h"

struct YPlaybackInfo {
    static constexpr uint8_t kPlaying = 0x01;
    static constexpr uint8_t kJumped = 0x02;
    static constexpr uint8_t kTransportChanged = 0x04;

    // Negative tempo and positions mean "not reported by the host".
    double tempo = -1.0;
    double ppqPosition = -1.0;
    double barStartPosition = -1.0;
    int64_t samplePosition = -1;
    int32_t numerator = 4;
    int32_t denominator = 4;
    double cycleStart = -1.0;
    double cycleEnd = -1.0;
    uint8_t flags = 0;

    void Reset() { *this = YPlaybackInfo(); }
};

class YAudioPluginInterface {
public:
    // Gesture kinds of the parameters' gesture event.
    static constexpr int32_t kGesturePress = 0;
    static constexpr int32_t kGestureRelease = 3;

    YAudioPluginInterface() = default;
    YAudioPluginInterface(const YAudioPluginInterface&) = delete;
    YAudioPluginInterface& operator=(const YAudioPluginInterface&) = delete;
    virtual ~YAudioPluginInterface() = default;

    // Press begins an edit, release ends it; the other kinds do nothing.
    virtual void TouchAutomation(int32_t index, const YParameterGesturePayload& gesture) {
        if (gesture.kind == kGesturePress) {
            BeginEdit(index);
        } else if (gesture.kind == kGestureRelease) {
            EndEdit(index);
        }
    }
    virtual void BeginEdit(int32_t index) {}
    virtual void PerformEdit(int32_t index, double value) {}
    virtual void PerformEditAlt(int32_t index, double value) { PerformEdit(index, value); }
    virtual void EndEdit(int32_t index) {}
    virtual void SendBypassAutomation(double value) {}
    // audio thread; allocates nothing; may wait for the adapter's event list.
    virtual void GenerateMIDIEvent(int32_t offset, const uint8_t* bytes) {}
    virtual void ReportLatency(int32_t latency) {
        reportedLatency_ = latency;
        if (latency != 0) {
            latencyReported_ = 1;
        }
    }
    virtual void UpdateParameterNames() {}
    virtual void NotifyPresetChanged() {}
    virtual bool ChangeEditorSize(int32_t width, int32_t height) { return false; }

    // A value edited in the plug-in goes to the host.
    void SendAutomation(int32_t index, double value) { PerformEdit(index, value); }

    YPlaybackInfo& PlaybackInfo() { return playbackInfo_; }
    int32_t GetReportedLatency() const { return reportedLatency_; }

private:
    YPlaybackInfo playbackInfo_;
    int32_t reportedLatency_ = 0;
    uint8_t latencyReported_ = 0;
};
