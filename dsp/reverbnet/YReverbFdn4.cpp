/*
 * Runs a four-line feedback delay network per channel, in chunks no longer than the channel's
 * shortest line. Setup announces how many values a channel draws, and Bind takes them from the
 * engine state and turns them into line lengths and gains, so audio is silent until Bind has run.
 * ProcessChannel then alternates ReadAndMix, which forms the output and the next line inputs in
 * four scratch blocks, with WriteLines, which stores those blocks. On a take-over the lines
 * inherit their history and the feedback gains glide from the old values.
 */
#include "dsp/reverbnet/YReverbFdn4.h"

#include "dsp/reverbnet/YReverbGains.h"
#include "dsp/reverbnet/YReverbMath.h"

#include <algorithm>
#include <cstring>

namespace {

// The matrices' scales: single-precision 1/sqrt 2 and 1/2.
constexpr float kRotationScale = 0.70710677f;
constexpr float kHouseholderScale = 0.5f;
// Sums of squared gains at or below this leave the gains unnormalised.
constexpr float kNormaliseFloor = 1e-5f;

template <bool Add>
void Emit(float* output, int32_t t, float o) {
    if constexpr (Add)
        output[t] += o;
    else
        output[t] = o;
}

// One loop per matrix and mode, the gains held in locals and the four line
// blocks declared unaliased, so the compiler runs several samples at once.
// The input may be the output (add false): each sample's input is read
// before its output is written.
// With Glide, the feedback gains glide toward f (glide).
template <YReverbFdn4Matrix M, bool Add, bool Glide = false>
void MixBlock(const float* in, float* out, float* __restrict b0, float* __restrict b1, float* __restrict b2,
              float* __restrict b3, const float* o, const float* f, const float* p, int32_t n,
              const YReverbGlide* glide = nullptr) {
    const float o0 = o[0], o1 = o[1], o2 = o[2], o3 = o[3];
    float f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3];
    const float p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3];
    for (int32_t t = 0; t < n; ++t) {
        if constexpr (Glide) {
            f0 = glide->At(0, f[0], t);
            f1 = glide->At(1, f[1], t);
            f2 = glide->At(2, f[2], t);
            f3 = glide->At(3, f[3], t);
        }
        const float x = in[t];
        // Taken before the blocks are overwritten below, and from the line outputs without their
        // feedback gains; the output gains already hold the decay weighting.
        const float sum = o0 * b0[t] + o1 * b1[t] + o2 * b2[t] + o3 * b3[t];
        const float y0 = f0 * b0[t], y1 = f1 * b1[t], y2 = f2 * b2[t], y3 = f3 * b3[t];
        // Only signs appear here because f already includes the matrix scale. Each row has two
        // entries of size 1, so 1/sqrt 2 gives it unit length: 1/2 + 1/2 = 1.
        if constexpr (M == YReverbFdn4Matrix::RotationPairs) {
            b0[t] = y1 + y2 + p0 * x;
            b1[t] = -y0 - y3 + p1 * x;
            b2[t] = y0 - y3 + p2 * x;
            b3[t] = y1 - y2 + p3 * x;
        } else {
            // Four entries of size 1 per row, so the scale is 1/2: 4 x 1/4 = 1. The odd sign sits
            // in a different column in each row, which keeps the rows orthogonal.
            b0[t] = y1 - y0 - y2 - y3 + p0 * x;
            b1[t] = y2 - y0 - y1 - y3 + p1 * x;
            b2[t] = y3 - y0 - y1 - y2 + p2 * x;
            b3[t] = y0 - y1 - y2 - y3 + p3 * x;
        }
        Emit<Add>(out, t, sum);
    }
}

}  // namespace

void YReverbFdn4::Setup(const YReverbBuildRecord&, YReverbDrawCounts& counts) {
    // Must match what Bind takes for one channel: one delay, one input and one output coefficient
    // per line.
    counts.InputCoefficientCount += 4;
    counts.OutputCoefficientCount += 4;
    counts.DelayCount += 4;
}

// The cast is unchecked, so old must be a YReverbFdn4 or derived from it. Glides start only for
// channels present on both sides, from the old feedback gains, which include the old matrix scale.
void YReverbFdn4::TakeState(YReverbProcessor& old) {
    auto& previous = static_cast<YReverbFdn4&>(old);
    TakeReverbChannels(Lines, previous.Lines, [](LineGroup& group, LineGroup& from) {
        for (int32_t i = 0; i < 4; ++i) group.line[i].TakeHistory(from.line[i]);
    });
    const int32_t count = std::min({Glides.GetCount(), previous.Glides.GetCount(), previous.FeedbackGains.GetCount()});
    for (int32_t c = 0; c < count; ++c) Glides[c].Start(previous.Glides[c], previous.FeedbackGains[c].v, 4);
}

void YReverbFdn4::CarryHistory(YReverbCarry& carry) {
    for (int32_t c = 0; c < Lines.GetCount(); ++c) {
        carry.Channel = c;
        for (YReverbDelayLine& line : Lines[c].line) carry.Carry(line);
    }
}

// ChunkLimit and the gains stay as they were; CanProcess therefore compares the limit with the
// lines themselves.
void YReverbFdn4::Reset() {
    for (LineGroup& group : Lines)
        for (YReverbDelayLine& line : group.line) line.Release();
}

int32_t YReverbFdn4::GetDelayLength(int32_t channel) const {
    if (channel < 0 || channel >= Lines.GetCount()) return 0;
    int32_t sum = 0;
    for (const YReverbDelayLine& line : Lines[channel].line) sum += line.GetLength();
    // Integer mean, rounded down: 1000, 1001, 1002 and 1004 sum to 4007 and give 1001.
    return sum / 4;
}

int32_t YReverbFdn4::GetShortestLine(int32_t channel) const {
    if (channel < 0 || channel >= Lines.GetCount()) return 0;
    int32_t shortest = Lines[channel].line[0].GetLength();
    for (const YReverbDelayLine& line : Lines[channel].line) shortest = std::min(shortest, line.GetLength());
    return shortest;
}

void YReverbFdn4::Bind(int32_t channel, YReverbEngineState& state) {
    // Never shrinks the arrays, so binding channel 0 after channel 1 keeps channel 1.
    const int32_t count = std::max(Lines.GetCount(), channel + 1);
    Lines.SetCount(count);
    ChunkLimit.SetCount(count);
    InputGains.SetCount(count);
    OutputGains.SetCount(count);
    FeedbackGains.SetCount(count);
    Glides.SetCount(count);
    Glides[channel].Bind(4, state.TakeOverGlide);
    const float scale = Matrix == YReverbFdn4Matrix::RotationPairs ? kRotationScale : kHouseholderScale;
    int32_t limit = kReverbPieceMax;
    float inputSum = 0, outputSum = 0;
    Gains& in = InputGains[channel];
    Gains& out = OutputGains[channel];
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t length = state.TakeDelay();
        // A chunk is read in full before it is written back, so it may not outrun the shortest
        // line.
        limit = std::min(limit, length);
        const float g = ReverbLineGain(length, state.DecayPerSample);
        // Decay gain and matrix scale in one factor: g = 0.9 with the Householder scale stores
        // 0.45.
        FeedbackGains[channel].v[i] = g * scale;
        state.ReserveDelayMemory(length);
        Lines[channel].line[i].SetLength(length);
        in.v[i] = state.TakeInputCoefficient();
        const float v = state.TakeOutputCoefficient();
        const double weight = ReverbOutputWeight(Weight, g);
        out.v[i] = static_cast<float>(v * weight);
        inputSum += in.v[i] * in.v[i];
        // Sums the coefficient before weighting, so normalising leaves each line's decay weight
        // intact.
        outputSum += v * v;
    }
    ChunkLimit[channel] = limit;
    // Brings the input gains to unit energy: four coefficients of 1 sum to 4, r is 0.5 and each
    // gain becomes 0.5.
    if (inputSum > kNormaliseFloor) {
        const float r = ReverbReciprocalSqrt(inputSum);
        for (float& g : in.v) g *= r;
    }
    if (outputSum > kNormaliseFloor) {
        // The output coefficients get a squared sum of 4 instead of 1: four of 1 give r = 2 x 0.5
        // = 1, leaving just the weights.
        const float r = 2.0f * ReverbReciprocalSqrt(outputSum);
        for (float& g : out.v) g *= r;
    }
}

// Scales in place, so repeated calls compound until the next Bind rewrites the gains.
void YReverbFdn4::ScaleInputGains(int32_t channel, float factor) {
    for (float& g : InputGains[channel].v) g *= factor;
}

bool YReverbFdn4::CanProcess(int32_t channel) const {
    // The range test comes first, as it guards the index; a limit of at least 1 guarantees that
    // ProcessChannel's loop advances.
    return channel >= 0 && channel < ChunkLimit.GetCount() && ChunkLimit[channel] >= 1 &&
           GetShortestLine(channel) >= ChunkLimit[channel];
}

void YReverbFdn4::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    if (n <= 0) return;
    if (!CanProcess(channel)) {
        // Unbound lines (a Reset without the Bind that must follow it): silence
        // rather than a loop that never advances.
        std::memset(output, 0, sizeof(float) * static_cast<size_t>(n));
        return;
    }
    float* b[4];
    for (int32_t k = 0; k < 4; ++k) b[k] = ScratchBuffer(k);
    const int32_t limit = ChunkLimit[channel];
    while (n > 0) {
        // With a limit of 300, 1024 samples run as 300, 300, 300 and 124.
        const int32_t h = std::min(limit, n);
        ReadAndMix(channel, input, output, b[0], b[1], b[2], b[3], h, false);
        WriteLines(channel, b[0], b[1], b[2], b[3], h);
        input += h;
        output += h;
        n -= h;
    }
}

// Leaves the new inputs in b0..b3 only; the caller must pass them to WriteLines with the same n
// before the next read. The four blocks must not overlap, since MixBlock declares them unaliased.
void YReverbFdn4::ReadAndMix(int32_t channel, const float* input, float* output, float* b0, float* b1, float* b2,
                             float* b3, int32_t n, bool add) {
    LineGroup& group = Lines[channel];
    group.line[0].ReadBlock(b0, n);
    group.line[1].ReadBlock(b1, n);
    group.line[2].ReadBlock(b2, n);
    group.line[3].ReadBlock(b3, n);
    const float* o = OutputGains[channel].v;
    const float* f = FeedbackGains[channel].v;
    const float* p = InputGains[channel].v;
    using M = YReverbFdn4Matrix;
    if (YReverbGlide& glide = Glides[channel]; glide.IsGliding()) {
        if (Matrix == M::RotationPairs)
            add ? MixBlock<M::RotationPairs, true, true>(input, output, b0, b1, b2, b3, o, f, p, n, &glide)
                : MixBlock<M::RotationPairs, false, true>(input, output, b0, b1, b2, b3, o, f, p, n, &glide);
        else
            add ? MixBlock<M::Householder, true, true>(input, output, b0, b1, b2, b3, o, f, p, n, &glide)
                : MixBlock<M::Householder, false, true>(input, output, b0, b1, b2, b3, o, f, p, n, &glide);
        // Moves on only after the mix, which addresses the glide by offsets from the start of this
        // block.
        glide.Advance(n);
        return;
    }
    if (Matrix == M::RotationPairs)
        add ? MixBlock<M::RotationPairs, true>(input, output, b0, b1, b2, b3, o, f, p, n)
            : MixBlock<M::RotationPairs, false>(input, output, b0, b1, b2, b3, o, f, p, n);
    else
        add ? MixBlock<M::Householder, true>(input, output, b0, b1, b2, b3, o, f, p, n)
            : MixBlock<M::Householder, false>(input, output, b0, b1, b2, b3, o, f, p, n);
}

void YReverbFdn4::WriteLines(int32_t channel, const float* b0, const float* b1, const float* b2, const float* b3,
                             int32_t n) {
    LineGroup& group = Lines[channel];
    group.line[0].WriteBlock(b0, n);
    group.line[1].WriteBlock(b1, n);
    group.line[2].WriteBlock(b2, n);
    group.line[3].WriteBlock(b3, n);
}
