#pragma once
// A module for the set-up and sub-block tests: it multiplies the channels
// it processes by a gain (optionally delayed), records what each piece
// saw, and runs through the real set-up (Reinitialize included), with
// channel buffers a test fills.
#include <stdexcept>
#include <vector>

#include "tests/plugin/core/TestPlugin.h"

namespace lh::test {

class RoadPlugin : public TestPlugin {
public:
    struct Piece {
        int32_t length;
        double value;  // parameter 0 while the piece ran
        int64_t samplePosition;
        int32_t offset;      // the sub-block offset
        int32_t midiBefore;  // MIDI messages received before the piece
        double ppqPosition;  // the block's transport at the piece
        // What the MIDI processor was given for the piece.
        double midiPosition;
        double midiTempo;
        bool midiPlaying;
        int32_t updates;  // UpdateFromParameters calls before the piece ran
    };

    explicit RoadPlugin(int32_t maxChannels = 2) {
        options_.maxChannels = maxChannels;
        pieces.reserve(kRecordLimit);
        midi.reserve(kRecordLimit);
    }

    // The real set-up, not the base's counter.
    void Reinitialize() override { YAudioPlugin::Reinitialize(); }
    int32_t GetLatency() const override { return latency; }

    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        if (record && pieces.size() < kRecordLimit) {
            const double value = GetParameterCount() > 0 ? GetParameter(0).item->GetTargetNormalized() : 0.0;
            const YPlaybackInfo& t = GetPlaybackInfo();
            pieces.push_back({frames, value, t.samplePosition, GetSubBlockOffset(), int32_t(midi.size()), t.ppqPosition,
                              GetPosition(), GetTempo(), IsPlaying(), updateFromParametersCalls});
        }
        if (sendMIDIPerPiece) {
            const uint8_t clock[4] = {0xF8, 0, 0, 0};
            SendMIDIEvent(0, clock);
        }
        if (throwOnPiece == ++pieceCount) {
            throw std::runtime_error("piece failed");
        }
        if (writeOnPiece == pieceCount) {
            // A module that sets one of its own parameters as it processes
            // (a level it measured, say).
            GetParameter(1).item->SetNormalized(0.75);
        }
        seenInputs = inputs;
        seenOutputs = outputs;
        for (int32_t c = 0; c < GetProcessedChannelCount(); ++c) {
            const float* in = inputs != nullptr ? inputs[c] : nullptr;
            float* out = outputs[c];
            for (int32_t i = 0; i < frames; ++i) {
                out[i] = in != nullptr ? gain * Delayed(c, in[i]) : 0.0f;
            }
        }
    }
    void ProcessMIDIEvent(const uint8_t bytes[4]) override {
        if (midi.size() < kRecordLimit) {
            midi.push_back(bytes[1]);
        }
    }
    void ProcessBypassed(float* channel, int32_t frames, int32_t index) override { ++bypassedCalls; }

    // Sets the plug-in up for channels at rate with a ChannelMode.
    void Configure(double rate, int32_t channels, int32_t mode, int32_t hostMaxBlock = 4096) {
        SetSampleRate(rate);
        SetChannelCount(channels);
        SetChannelModeSetting(mode);
        SetHostMaxBlockSize(hostMaxBlock);
        Setup();
    }
    // The transport the next block runs on, as the frame leaves it.
    YPlaybackInfo& Transport() { return playbackInfo_; }
    // One block as the frame runs it: the flags, then the sub-blocks.
    void RunBlock(float** inputs, float** outputs, int32_t frames) {
        YPluginBlockLock hold(*this);
        UpdateProcessingFlags(frames);
        ProcessSubBlocks(inputs, outputs, frames);
    }

    static constexpr size_t kRecordLimit = 4096;
    float gain = 2.0f;
    int32_t latency = 0;
    // A module whose processing delays by delaySamples (a short ring per
    // processed channel).
    int32_t delaySamples = 0;
    bool record = true;
    // Sends a message at the start of each piece.
    bool sendMIDIPerPiece = false;
    int throwOnPiece = 0;
    // The piece (counted as pieceCount counts) that sets parameter 1.
    int writeOnPiece = 0;
    int pieceCount = 0;
    int bypassedCalls = 0;
    float** seenInputs = nullptr;
    float** seenOutputs = nullptr;
    std::vector<Piece> pieces;
    std::vector<uint8_t> midi;

private:
    float Delayed(int32_t channel, float x) {
        if (delaySamples == 0) {
            return x;
        }
        float* ring = rings_[channel % kRings];
        int32_t& at = ringAt_[channel % kRings];
        const float y = ring[at];
        ring[at] = x;
        at = (at + 1) % delaySamples;
        return y;
    }
    static constexpr int32_t kRings = 8;
    float rings_[kRings][64] = {};
    int32_t ringAt_[kRings] = {};
};

// Channel buffers in the host's layout: buses x stride pointers.
struct HostBuffers {
    HostBuffers(int32_t buses, int32_t stride, int32_t frames)
        : stride(stride), data(size_t(buses) * stride, std::vector<float>(size_t(frames))) {
        for (auto& channel : data) {
            pointers.push_back(channel.data());
        }
    }
    void Fill(int32_t channel, float value) { std::fill(data[channel].begin(), data[channel].end(), value); }
    // Taken afresh each time: a test that assigns a new vector to a channel
    // must not leave the plug-in a pointer to freed storage.
    float** Pointers() {
        for (size_t i = 0; i < data.size(); ++i) {
            pointers[i] = data[i].data();
        }
        return pointers.data();
    }
    const std::vector<float>& Channel(int32_t bus, int32_t channel) const { return data[bus * stride + channel]; }
    std::vector<float>& Channel(int32_t bus, int32_t channel) { return data[bus * stride + channel]; }

    int32_t stride;
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

}  // namespace lh::test
