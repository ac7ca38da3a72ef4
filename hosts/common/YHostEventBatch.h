#pragma once
// A host block's parameter points, and the MIDI messages some of them stand
// for, gathered by an adapter as it reads the host's lists and handed to
// the plug-in in one call each: the plug-in tries its locks once per block
// instead of once per point. Reserved with the adapter; a batch that fills
// up is handed over and starts again, so nothing is dropped here. (A host's
// own event list goes straight into the schedule: that takes no lock, and a
// copy first would only add work.)
#include <cstdint>
#include <cstring>

#include "hosts/common/YHostRoad.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/parameters/YParameterEventQueue.h"

namespace lh::hosts {

class YHostEventBatch {
public:
    static constexpr int32_t kValueCapacity = 128;
    static constexpr int32_t kMessageCapacity = 256;

    // A host change of a parameter, as SetParameterFromHost takes it.
    void AddValue(YAudioPlugin& plugin, int32_t offset, int32_t index, double value) {
        if (valueCount_ == kValueCapacity) {
            FlushValues(plugin);
        }
        values_[valueCount_++] = {offset == kNoOffset || offset < 0 ? YParameterEventQueue::kEndOfBlock : offset, index,
                                  value};
    }
    // A MIDI message at a host offset, as ScheduleMIDIEvent takes it. A
    // caller that must hand messages over only while it holds the plug-in
    // checks MessagesFull first and hands them over itself.
    void AddMessage(YAudioPlugin& plugin, int32_t offset, const uint8_t bytes[4]) {
        if (messageCount_ == kMessageCapacity) {
            FlushMessages(plugin);
        }
        YAudioPlugin::ScheduledMIDIEvent& m = messages_[messageCount_++];
        m.offset = offset;
        std::memcpy(m.bytes, bytes, 4);
    }
    // Hands everything gathered to the plug-in: values first, then
    // messages, each in the order added. audio thread (or the thread of the
    // host call); allocates nothing; never waits.
    void Flush(YAudioPlugin& plugin) {
        FlushValues(plugin);
        FlushMessages(plugin);
    }
    bool IsEmpty() const { return valueCount_ == 0 && messageCount_ == 0; }
    bool MessagesFull() const { return messageCount_ == kMessageCapacity; }
    int32_t GetMessageCount() const { return messageCount_; }
    const YAudioPlugin::ScheduledMIDIEvent* Messages() const { return messages_; }
    // Forgets the messages gathered (the caller kept them elsewhere).
    void DropMessages() { messageCount_ = 0; }

    void FlushValues(YAudioPlugin& plugin) {
        if (valueCount_ > 0) {
            plugin.SetParametersFromHost(values_, valueCount_);
            valueCount_ = 0;
        }
    }
    void FlushMessages(YAudioPlugin& plugin) {
        if (messageCount_ > 0) {
            plugin.ScheduleMIDIEvents(messages_, messageCount_);
            messageCount_ = 0;
        }
    }

private:
    int32_t valueCount_ = 0;
    int32_t messageCount_ = 0;
    YAudioPlugin::HostValue values_[kValueCapacity];
    YAudioPlugin::ScheduledMIDIEvent messages_[kMessageCapacity];
};

}  // namespace lh::hosts
