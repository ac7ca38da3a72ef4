#include "dsp/reverbnet/YReverbAllpass.h"

#include "dsp/reverbnet/YReverbComb.h"

#include <algorithm>
#include <cmath>

namespace {

// A drawn coefficient lies within +-2/3 before the decay factor.
constexpr float kDrawnScale = 0.6666667f;

}  // namespace

void YReverbAllpassBase::ParseParameters(YString text) {
    // The comb text, without the comb's gain flag: a gain of 0 draws.
    YReverbCombGain fields;
    fields.Parse(text, DelayTime);
    Gain = fields.Gain;
    GainNonZero = fields.GainNonZero;
}

void YReverbAllpassBase::Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) {
    DelayTime.Count(counts);
    if (!GainNonZero) {
        counts.InputCoefficientCount += 1;
    }
    YReverbSerial::Setup(record, counts);
}

int32_t YReverbAllpassBase::GetDelayLength(int32_t) const { return 0; }

void YReverbAllpassBase::Bind(int32_t channel, YReverbEngineState& state) {
    BindChildren(channel, state);
    BindLine(channel, state);
    float c = std::min(1.0f, static_cast<float>(std::exp(OwnLength(channel) * state.DecayPerSample)));
    c *= GainNonZero ? Gain : kDrawnScale * state.TakeInputCoefficient();
    GrowReverbChannels(Coefficient, channel);
    Coefficient[channel] = c;
}

void YReverbAllpassBase::ProcessPiece(const Piece& piece) {
    const int32_t b = piece.length;
    if (GetChildCount() == 0) {
        // The line alone: computed in the ring, without copies.
        for (int32_t k = 0; k < piece.count; ++k) {
            const int32_t channel = piece.firstChannel + k;
            const float c = Coefficient[channel];
            const float* input = piece.inputs[k];
            float* output = piece.outputs[k];
            Lines[channel].ExchangeInPlace(b, [&](float* ring, int32_t at, int32_t count) {
                const float* x = input + at;
                float* y = output + at;
                for (int32_t i = 0; i < count; ++i) {
                    const float d = ring[i];
                    const float v = x[i] - c * d;
                    ring[i] = v;
                    y[i] = c * v + d;
                }
            });
        }
        return;
    }
    float** delayed = PieceBuffers(piece, 0, 0);
    for (int32_t k = 0; k < piece.count; ++k) {
        Lines[piece.firstChannel + k].ReadBlock(delayed[k], b);
    }
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        RunChild(piece, i, delayed, delayed);
    }
    for (int32_t k = 0; k < piece.count; ++k) {
        const int32_t channel = piece.firstChannel + k;
        const float c = Coefficient[channel];
        const float* input = piece.inputs[k];
        float* output = piece.outputs[k];
        const float* d = delayed[k];
        float* h = ScratchBuffer(1, k);
        for (int32_t i = 0; i < b; ++i) {
            const float v = input[i] - c * d[i];
            h[i] = v;
            output[i] = c * v + d[i];
        }
        Lines[channel].WriteBlock(h, b);
    }
}
