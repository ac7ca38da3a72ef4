#pragma once
// The containers that decide how their children's outputs combine: a
// random bypass, tapped serial chains and parallel mixes, each of the
// latter plain or weighted. All keep their children as the serial chain
// does.
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

class YReverbBypass : public YReverbSerial {
public:
    void ParseParameters(YString text) override;
    // Children first; then channel 0 draws whether the chain is skipped,
    // and every channel follows that decision.
    void Bind(int32_t channel, YReverbEngineState& state) override;
    // A skipped chain was reset by its Bind: it takes nothing over.
    void TakeState(YReverbProcessor& old) override;
    void CarryHistory(YReverbCarry& carry) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;

    float Probability = 0.5f;
    bool Bypassed = false;
};

// Serial tap and parallel mixes: the sum, normalised, of the output after
// every stage (tap forms) or of every child fed the input (parallel forms),
// optionally weighted per child and channel.
class YReverbMix : public YReverbSerial {
public:
    YReverbMix(bool parallel, bool weighted) : Parallel(parallel), Weighted(weighted) {}

    void ParseParameters(YString text) override;
    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    int32_t GetDelayLength(int32_t channel) const override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;

    const bool Parallel;
    const bool Weighted;
    bool UseInputCoefficients = false;
    YArray<float> GivenWeights;
    YArray<float, 2, YArrayAligned> ChannelNorms;
    YArray<YArray<float, 0, YArrayAligned>, 2> ChannelWeights;

private:
    // Both paths: count channels from firstChannel, joint through the
    // children's ProcessChannels.
    void ProcessMix(int32_t firstChannel, int32_t count, bool joint, const float* const* inputs, float* const* outputs,
                    int32_t n);
};

// clang-format off
class YReverbSerialTap : public YReverbMix { public: YReverbSerialTap() : YReverbMix(false, false) {} };
class YReverbSerialTapW : public YReverbMix { public: YReverbSerialTapW() : YReverbMix(false, true) {} };
class YReverbParallel : public YReverbMix { public: YReverbParallel() : YReverbMix(true, false) {} };
class YReverbParallelW : public YReverbMix { public: YReverbParallelW() : YReverbMix(true, true) {} };
// clang-format on
