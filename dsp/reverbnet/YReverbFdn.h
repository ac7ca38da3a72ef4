#pragma once
// Feedback delay networks of N lines ("fdn", "xfdn"), N from 1 to 256:
// per channel, N lines whose outputs are weighted into the output and fed
// back through a random orthogonal matrix drawn at build time, each line
// attenuated so the network falls 60 dB in the engine's Length. Child k sits
// in line k's feedback path. "xfdn" weights the outputs by 1 - g instead of
// sqrt(1 - g^2).
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbFdnMatrix.h"
#include "dsp/reverbnet/YReverbLineBank.h"
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

class YReverbFdn : public YReverbSerial {
public:
    YReverbFdn() : YReverbFdn(YReverbOutputWeight::Power) {}

    // N as an optional "-" and digits (none reads as 0), clamped to 1..256.
    void ParseParameters(YString text) override;
    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    void Reset() override;
    void TakeState(YReverbProcessor& old) override;
    void CarryHistory(YReverbCarry& carry) override;
    int32_t GetDelayLength(int32_t channel) const override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;
    int64_t GetUnitCount(const YReverbBuildRecord& record) const override;
    int64_t GetMatrixCost(const YReverbBuildRecord& record) const override;

    int32_t GetLineCount() const { return LineCount; }
    // The matrix drawn at channel 0's Bind, row-major.
    const float* GetFeedbackMatrix() const { return FeedbackMatrix.Data(); }
    // A bound channel's lines and gains.
    const YReverbLineBank& GetLines(int32_t channel) const { return Channels[channel]; }

protected:
    explicit YReverbFdn(YReverbOutputWeight weight) : Weight(weight) {}

private:
    int32_t LinesFor(const YReverbBuildRecord& record) const;
    bool CanProcess(int32_t channel) const;
    void DrawMatrix(YReverbEngineState& state);
    // Steps 1 to 4 of a pass on one channel: read the lines into d (N
    // segments of m), copy the input, form the output, attenuate d.
    void ReadPass(int32_t channel, const float* input, float* output, float* inputCopy, float* d, int32_t m);
    // The new inputs of lines k .. k + rows - 1 (rows at most 4) from the
    // attenuated outputs d and the input copy, into v (one 1024-float
    // buffer per row; four buffers).
    void FormLineInputs(int32_t channel, int32_t k, int32_t rows, const float* inputCopy, const float* d, float* v,
                        int32_t m) const;
    // What forming the inputs of four rows takes of the matrix and the
    // gains, worked out once a call for every pass of it (the passes are as
    // long as the shortest line, several a block) where the lines are few.
    template <int32_t Lines>
    struct RowPlan {
        int32_t columns[Lines];
        float weights[Lines][4];
        float gains[4];
        int32_t used;
    };
    static constexpr int32_t kPlannedLines = 16;
    template <int32_t Lines>
    void PlanRows(int32_t channel, int32_t k, int32_t rows, RowPlan<Lines>& plan) const;

    // The children of lines k .. k + rows - 1, each in place on its line
    // input in v. audio thread; allocates nothing; never waits
    void RunLineChildren(int32_t channel, int32_t k, int32_t rows, float* v, int32_t m);

    const YReverbOutputWeight Weight;
    YArray<YReverbLineBank, 2> Channels;
    // (N + 4) x 1024 floats each: the line outputs of a pass and four line
    // inputs, one buffer for the per-channel path and one per channel for
    // the joint path.
    YArray<YArray<float, 0, YArrayAligned>> ScratchBuffers;
    YArray<float, 0, YArrayAligned> FeedbackMatrix;
    int32_t LineCount = 4;
    bool LineCountGiven = false;
};

class YReverbXFdn : public YReverbFdn {
public:
    YReverbXFdn() : YReverbFdn(YReverbOutputWeight::Linear) {}
};
