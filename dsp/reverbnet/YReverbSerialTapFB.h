#pragma once
// The serial tap feedback network ("stfb"): a comb whose loop runs through
// its children one after another, with the output a normalised, weighted
// sum of taps taken after each child but the last.
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbComb.h"

#include <cstdint>

class YReverbSerialTapFB : public YReverbNestedComb {
public:
    YReverbSerialTapFB() : YReverbNestedComb(YReverbCombLoop::Delayed, false, true) {}

    void ParseParameters(YString text) override;
    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;

    bool TapsFromState = false;  // the text began with the "c" prefix
    YArray<float, 0, YArrayAligned> Taps;
    YArray<float, 2, YArrayAligned> TapNorm;
    YArray<YArray<float, 0, YArrayAligned>, 2> TapGains;

protected:
    void ProcessPiece(const Piece& piece) override;
};
