#pragma once
// A leaf that asks the builder for fixed numbers of values and records what
// Bind handed it: the builder's and the owner's tests read the draws
// through it.
#include "dsp/reverbnet/YReverbProcessor.h"

#include <vector>

class ReverbCountingProcessor : public YReverbProcessor {
public:
    ReverbCountingProcessor(int32_t inputs, int32_t outputs, int32_t delays)
        : inputs_(inputs), outputs_(outputs), delays_(delays) {}
    void Setup(const YReverbBuildRecord&, YReverbDrawCounts& counts) override {
        counts.InputCoefficientCount += inputs_;
        counts.OutputCoefficientCount += outputs_;
        counts.DelayCount += delays_;
    }
    void Bind(int32_t channel, YReverbEngineState& state) override {
        Taken& t = taken[channel];
        t = Taken{};
        for (int32_t i = 0; i < inputs_; ++i) t.inputs.push_back(state.TakeInputCoefficient());
        for (int32_t i = 0; i < outputs_; ++i) t.outputs.push_back(state.TakeOutputCoefficient());
        for (int32_t i = 0; i < delays_; ++i) t.delays.push_back(state.TakeDelay());
        t.random = state.Random;
    }
    struct Taken {
        std::vector<float> inputs, outputs;
        std::vector<int32_t> delays;
        uint64_t random = 0;
    };
    Taken taken[8];

private:
    int32_t inputs_, outputs_, delays_;
};
