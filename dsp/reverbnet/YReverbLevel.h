#pragma once
// Level: one gain for every channel. "level" reads decibels or takes a
// drawn input or output coefficient ("in", "out"); "levelc" a plain factor.
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

class YReverbLevel : public YReverbProcessor {
public:
    enum : int32_t { kFixed = 0, kFromInput = 1, kFromOutput = 2 };

    void ParseParameters(YString text) override;
    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    // The gain is shared: the channel bound last decides it for all.
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;

    float Gain = 1.0f;
    int32_t Mode = kFixed;
};

class YReverbLevelC : public YReverbLevel {
public:
    void ParseParameters(YString text) override;
};
