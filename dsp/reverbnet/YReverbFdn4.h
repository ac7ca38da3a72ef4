#pragma once
// Four-line feedback delay networks ("fdn4", "fdn4d", "xfdn4", "xfdn4d"),
// and the unit that the reverb rings are built from. Per channel, four
// lines whose outputs reach the output through the output gains and run
// back into the lines through a fixed orthogonal 4 x 4 matrix, each first
// scaled by its line's decay gain, with the input added through the input
// gains. Lengths and coefficients come from the channel's engine state.
//
// The forms differ in two choices only: the matrix (rotation pairs scaled
// by 1/sqrt 2, or a rotated Householder reflection scaled by 1/2) and the
// output weight against the decay gain g (sqrt(1 - g^2), or 1 - g for the
// "x" forms).
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbDelayLine.h"
#include "dsp/reverbnet/YReverbGains.h"
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

enum class YReverbFdn4Matrix { RotationPairs, Householder };

class YReverbFdn4 : public YReverbProcessor {
public:
    YReverbFdn4() : YReverbFdn4(YReverbFdn4Matrix::RotationPairs, YReverbOutputWeight::Power) {}

    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    void Reset() override;
    void TakeState(YReverbProcessor& old) override;
    void CarryHistory(YReverbCarry& carry) override;
    int32_t GetDelayLength(int32_t channel) const override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;

    // The two steps of one block, for ProcessChannel and the rings. n is at
    // most the channel's shortest line. ReadAndMix reads n samples of each
    // line into b0..b3, writes (add false) or adds (add true) the weighted
    // line outputs to output, and turns b0..b3 into the new line inputs
    // (matrix of the scaled line outputs plus the input through the input
    // gains). Each sample's input is read before its output is written, so
    // input may be output when add is false.
    // audio thread; allocates nothing; never waits
    void ReadAndMix(int32_t channel, const float* input, float* output, float* b0, float* b1, float* b2, float* b3,
                    int32_t n, bool add);
    // Writes n samples of b0..b3 into the four lines.
    // audio thread; allocates nothing; never waits
    void WriteLines(int32_t channel, const float* b0, const float* b1, const float* b2, const float* b3, int32_t n);

    // The ring scales a unit's input gains by 1 / sqrt(units) after Bind.
    // set-up thread; allocates nothing
    void ScaleInputGains(int32_t channel, float factor);
    // Shortest line of the channel as bound, 0 when it has none.
    int32_t GetShortestLine(int32_t channel) const;

    struct alignas(16) Gains {
        float v[4];
    };
    // Bound values of a channel (tests and the rings read them).
    const Gains& GetInputGains(int32_t channel) const { return InputGains[channel]; }
    const Gains& GetOutputGains(int32_t channel) const { return OutputGains[channel]; }
    const Gains& GetFeedbackGains(int32_t channel) const { return FeedbackGains[channel]; }
    int32_t GetChunkLimit(int32_t channel) const { return ChunkLimit[channel]; }

protected:
    YReverbFdn4(YReverbFdn4Matrix matrix, YReverbOutputWeight weight) : Matrix(matrix), Weight(weight) {}

private:
    struct LineGroup {
        YReverbDelayLine line[4];
    };

    // Whether the channel's four lines hold at least one chunk: not so
    // before its first Bind or after a Reset without one.
    bool CanProcess(int32_t channel) const;

    const YReverbFdn4Matrix Matrix;
    const YReverbOutputWeight Weight;
    YArray<LineGroup, 2> Lines;
    YArray<int32_t, 2> ChunkLimit;
    YArray<Gains, 2, YArrayAligned> InputGains;
    YArray<Gains, 2, YArrayAligned> OutputGains;
    YArray<Gains, 2, YArrayAligned> FeedbackGains;
    // Per channel, the feedback gains' glide after a take-over.
    YArray<YReverbGlide, 2> Glides;
};

class YReverbFdn4D : public YReverbFdn4 {
public:
    YReverbFdn4D() : YReverbFdn4(YReverbFdn4Matrix::Householder, YReverbOutputWeight::Power) {}
};

class YReverbXFdn4 : public YReverbFdn4 {
public:
    YReverbXFdn4() : YReverbFdn4(YReverbFdn4Matrix::RotationPairs, YReverbOutputWeight::Linear) {}
};

class YReverbXFdn4D : public YReverbFdn4 {
public:
    YReverbXFdn4D() : YReverbFdn4(YReverbFdn4Matrix::Householder, YReverbOutputWeight::Linear) {}
};
