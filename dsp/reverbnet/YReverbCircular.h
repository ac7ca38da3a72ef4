#pragma once
// Circular comb and all-pass rings ("circularcomb", "xcircularcomb",
// "circularallpass"): the children become a ring of S = children / 2
// stages. Each stage has its own line per channel, takes a share of the
// input, contributes to the output and hands its signal, through its
// transfer child, to the next stage's line; the last stage feeds the first.
// Children 0 .. S-1 sit inside the stages, S .. 2S-1 on the transfers; an
// odd last child is set up, bound and reset but never runs.
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbLineBank.h"
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

class YReverbCircularComb : public YReverbSerial {
public:
    YReverbCircularComb() : YReverbCircularComb(YReverbOutputWeight::Power) {}

    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    void Reset() override;
    void TakeState(YReverbProcessor& old) override;
    void CarryHistory(YReverbCarry& carry) override;
    int32_t GetDelayLength(int32_t channel) const override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;

    int32_t GetStageCount() const { return Children.GetCount() / 2; }
    // A bound channel's stage lines and gains.
    const YReverbLineBank& GetStages(int32_t channel) const { return Channels[channel]; }

protected:
    explicit YReverbCircularComb(YReverbOutputWeight weight) : Weight(weight) {}

private:
    // The three signals of a chunk on one channel: the stage's, the output
    // sum and the transfer.
    struct Signals {
        float* stage;
        float* sum;
        float* transfer;
    };

    bool CanProcess(int32_t channel) const;
    Signals SignalsOf(int32_t channel) const;
    // Stage i of a chunk on one channel, up to its inner child: read the
    // line, write the previous stage's transfer into it (stages after the
    // first), and mix the input in (the comb node).
    void EnterStage(int32_t channel, int32_t i, const float* input, const Signals& s, int32_t m);
    // After the inner child: the comb node's output share, or the all-pass
    // node with its share.
    void LeaveStage(int32_t channel, int32_t i, const float* input, const Signals& s, int32_t m);
    // After the last stage: the transfer into line 0 and the sum to the output.
    void FinishChunk(int32_t channel, const Signals& s, float* output, int32_t m);

    const YReverbOutputWeight Weight;
    YArray<YReverbLineBank, 2> Channels;
};

class YReverbXCircularComb : public YReverbCircularComb {
public:
    YReverbXCircularComb() : YReverbCircularComb(YReverbOutputWeight::Linear) {}
};

class YReverbCircularAllpass : public YReverbCircularComb {
public:
    YReverbCircularAllpass() : YReverbCircularComb(YReverbOutputWeight::Unweighted) {}
};
