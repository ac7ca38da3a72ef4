#pragma once
// The host of a plug-in's block entry called directly, as the adapter
// benchmarks' reference side has it: set up as the adapter it derives from,
// but what its plug-in sends lands in a reserved array, one offset and four
// bytes an event (the plug-in's own form: no host records to make),
// emptied before each block; events past its room are counted.
#include <cstdint>
#include <cstring>

#include "hosts/common/YPluginCreation.h"
#include "plugin/core/YAudioPlugin.h"

template <class Adapter>
class DirectMIDIHost final : public Adapter {
public:
    using Message = YAudioPlugin::ScheduledMIDIEvent;
    static constexpr int32_t kRoom = 1024;

    using Adapter::Adapter;

    // Made on the road the adapter's own entry takes, the adapter's
    // constructor given the plug-in and then args. Null on failure.
    template <class... Args>
    static DirectMIDIHost* Make(Args... args) {
        return lh::hosts::RunCreationRoad<DirectMIDIHost>(
            "Lanternhall", "Reverb", "bench", [&](YAudioPlugin* plugin) { return Construct(plugin, args...); });
    }

    void GenerateMIDIEvent(int32_t offset, const uint8_t* bytes) override {
        if (count_ == kRoom) [[unlikely]] {
            ++lost_;
            return;
        }
        Message& m = received_[count_++];
        m.offset = offset;
        std::memcpy(m.bytes, bytes, 4);
    }
    void ClearReceived() { count_ = 0; }
    int32_t ReceivedCount() const { return count_; }
    const Message* Received() const { return received_; }
    int64_t LostCount() const { return lost_; }

private:
    // The VST3 adapter takes the plug-in alone, the VST2 one its host first.
    static DirectMIDIHost* Construct(YAudioPlugin* plugin) { return new DirectMIDIHost(plugin); }
    template <class Host, class... Rest>
    static DirectMIDIHost* Construct(YAudioPlugin* plugin, Host host, Rest... rest) {
        return new DirectMIDIHost(host, plugin, rest...);
    }

    int32_t count_ = 0;
    int64_t lost_ = 0;
    Message received_[kRoom];
};
