#pragma once
// Channel operators: exchanging pairs ("swap"), folding to the average
// ("mono"), left/right to mid/side and back ("lrtoms", "mstolr") and the
// width of the first two channels ("widening"). They act only on the joint
// path, which they ask for when the slot has more than one channel; one
// channel at a time they copy.
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

class YReverbChannelOperator : public YReverbProcessor {
public:
    // Joint when the record has more than one channel; counts nothing.
    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;

protected:
    YReverbChannelOperator() = default;
};

class YReverbSwap : public YReverbChannelOperator {
public:
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;
};

class YReverbMono : public YReverbChannelOperator {
public:
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;
};

class YReverbLRToMS : public YReverbChannelOperator {
public:
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;
};

class YReverbMSToLR : public YReverbChannelOperator {
public:
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;
};

class YReverbWidening : public YReverbChannelOperator {
public:
    void ParseParameters(YString text) override;
    // Without a given width every channel's Bind draws one; the last bound
    // channel's width is the one all channels use.
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;

    bool HasWidth = false;
    float Width = 1.0f;  // 1 leaves the signal as it is
};

// Copies every channel from `first` on whose buffers differ.
// audio thread; allocates nothing; never waits
void CopyReverbChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t first, int32_t channels);
