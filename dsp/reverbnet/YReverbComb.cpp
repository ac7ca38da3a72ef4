#include "dsp/reverbnet/YReverbComb.h"

#include "dsp/reverbnet/YReverbParser.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kGainTolerance = 1e-10;
// Floor of 1 / (1 - g^2): keeps the power-normalised output gain finite.
constexpr double kPowerFloor = 1e-10;

}  // namespace

void YReverbCombGain::Parse(const YString& text, YReverbDelayTime& time) {
    HasGain = true;
    Gain = std::clamp(static_cast<float>(text.ToDouble()), -1.0f, 1.0f);
    GainNonZero = std::fabs(Gain) >= kGainTolerance;
    const YString rest = ReverbFieldsAfterFirst(text);
    if (!rest.IsEmpty()) {
        time.Parse(rest);
    }
}

void YReverbCombGain::Count(YReverbDrawCounts& counts) const {
    if (HasGain && !GainNonZero) {
        counts.InputCoefficientCount += 1;
    }
}

void YReverbCombGain::Bind(int32_t channel, YReverbEngineState& state, int32_t loopLength, bool linear) {
    const float decay = static_cast<float>(std::exp(std::max(loopLength, 1) * state.DecayPerSample));
    float g = std::min(1.0f, decay);
    if (state.DrawBits() & 1u) {
        g = -g;
    }
    if (HasGain) {
        g *= GainNonZero ? Gain : state.TakeInputCoefficient();
    }
    float m;
    if (linear) {
        m = 1.0f - std::fabs(g);
    } else {
        // 1 - g^2 in single precision: |g| = 1 gives exactly 0 output gain.
        const float remaining = 1.0f - g * g;
        m = static_cast<float>(1.0 / std::sqrt(std::max(1.0 / static_cast<double>(remaining), kPowerFloor)));
    }
    if (state.DrawBits() & 1u) {
        m = -m;
    }
    GrowReverbChannels(Feedback, channel);
    GrowReverbChannels(OutputGain, channel);
    Feedback[channel] = g;
    OutputGain[channel] = m;
    GrowReverbChannels(Glides, channel);
    Glides[channel].Bind(1, state.TakeOverGlide);
}

void YReverbCombGain::TakeGlides(const YReverbCombGain& old) {
    const int32_t count = std::min({Glides.GetCount(), old.Glides.GetCount(), old.Feedback.GetCount()});
    for (int32_t c = 0; c < count; ++c) Glides[c].Start(old.Glides[c], &old.Feedback[c], 1);
}

void YReverbNestedComb::TakeState(YReverbProcessor& old) {
    YReverbNestedDelay::TakeState(old);
    Comb.TakeGlides(static_cast<YReverbNestedComb&>(old).Comb);
}

namespace {

// The comb's recursion over n samples: d the delayed values, w what goes back
// into the line (on entry what the children fed; d itself for a line
// without children), g(i) the feedback at sample i. With loopValue the
// output is the new loop value, else the delayed value. Each index is read
// before it is written, so x may be y and w may be d.
template <class Gain>
void RunCombLoop(const float* d, float* w, const float* x, float* y, int32_t n, float m, Gain g, bool loopValue) {
    if (loopValue) {
        for (int32_t i = 0; i < n; ++i) {
            const float v = d[i] * g(i) + x[i];
            w[i] = v;
            y[i] = v * m;
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const float tapped = d[i];
            w[i] = w[i] * g(i) + x[i];
            y[i] = tapped * m;
        }
    }
}

}  // namespace

void YReverbNestedComb::ParseParameters(YString text) { Comb.Parse(text, DelayTime); }

void YReverbNestedComb::CountComb(YReverbDrawCounts& counts) const {
    DelayTime.Count(counts);
    Comb.Count(counts);
}

void YReverbNestedComb::Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) {
    CountComb(counts);
    YReverbSerial::Setup(record, counts);
}

void YReverbNestedComb::BindComb(int32_t channel, YReverbEngineState& state) {
    BindChildren(channel, state);
    BindLine(channel, state);
    Comb.Bind(channel, state, GetDelayLength(channel), Linear);
}

void YReverbNestedComb::Bind(int32_t channel, YReverbEngineState& state) { BindComb(channel, state); }

void YReverbNestedComb::ProcessLeafPiece(const Piece& piece) {
    for (int32_t k = 0; k < piece.count; ++k) {
        const int32_t channel = piece.firstChannel + k;
        const float m = Comb.OutputGain[channel];
        const float* input = piece.inputs[k];
        float* output = piece.outputs[k];
        const bool loopTap = Loop == YReverbCombLoop::LoopValue;
        Lines[channel].ExchangeInPlace(piece.length, [&](float* ring, int32_t at, int32_t count) {
            const float* x = input + at;
            float* y = output + at;
            Comb.WithFeedback(channel, at, [&](auto g) { RunCombLoop(ring, ring, x, y, count, m, g, loopTap); });
        });
        Comb.Glides[channel].Advance(piece.length);
    }
}

void YReverbNestedComb::ProcessPiece(const Piece& piece) {
    const int32_t b = piece.length;
    const int32_t children = GetChildCount();
    if (children == 0) {
        // Without children the loop is the line alone: no copies out of and
        // back into the ring.
        ProcessLeafPiece(piece);
        return;
    }
    float** delayed = PieceBuffers(piece, 0, 0);
    for (int32_t k = 0; k < piece.count; ++k) {
        Lines[piece.firstChannel + k].ReadBlock(delayed[k], b);
    }
    // fed: what the children make of the delayed values on the feedback
    // path; tapped: what the output is taken from.
    float* const* fed = delayed;
    int32_t next = 0;
    if (Loop == YReverbCombLoop::LoopValue || (Loop == YReverbCombLoop::FirstChild && children > 0)) {
        const int32_t inPlace = Loop == YReverbCombLoop::LoopValue ? children : 1;
        for (; next < inPlace; ++next) {
            RunChild(piece, next, delayed, delayed);
        }
    }
    if (next < children) {
        float** loop = PieceBuffers(piece, 1, 1);
        RunChild(piece, next++, delayed, loop);
        for (; next < children; ++next) {
            RunChild(piece, next, loop, loop);
        }
        fed = loop;
    }
    for (int32_t k = 0; k < piece.count; ++k) {
        const int32_t channel = piece.firstChannel + k;
        const float m = Comb.OutputGain[channel];
        const float* input = piece.inputs[k];
        float* output = piece.outputs[k];
        const float* d = delayed[k];
        float* w = fed[k];
        // Each index is read before it is written: input may be output,
        // and the loop value replaces what was fed.
        Comb.WithFeedback(
            channel, 0, [&](auto g) { RunCombLoop(d, w, input, output, b, m, g, Loop == YReverbCombLoop::LoopValue); });
        Comb.Glides[channel].Advance(b);
        Lines[channel].WriteBlock(w, b);
    }
}
