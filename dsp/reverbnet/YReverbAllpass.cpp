#include "dsp/reverbnet/YReverbAllpass.h"

#include "dsp/reverbnet/YReverbBuilds.h"
#include "dsp/reverbnet/YReverbComb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A drawn coefficient lies within +-2/3 before the decay factor.
constexpr float kDrawnScale = 0.6666667f;

// The allpass over n samples: from the delayed values d and the input x,
// v = x - c d goes into the line (v, which may be d itself) and c v + d to
// the output y (which may be x itself). Lanes of samples at a time, each
// rounding as the plain loop does, so every build gives the same bits.
// audio thread; allocates nothing; never waits
template <class Lanes>
__attribute__((always_inline)) inline void AllpassBody(const float* d, float* v, const float* x, float* y, float c,
                                                       int32_t n) {
    constexpr int32_t kLanes = sizeof(Lanes) / sizeof(float);
    int32_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Lanes dl, xl;
        std::memcpy(&dl, d + i, sizeof dl);
        std::memcpy(&xl, x + i, sizeof xl);
        const Lanes vl = xl - c * dl;
        const Lanes yl = c * vl + dl;
        std::memcpy(v + i, &vl, sizeof vl);
        std::memcpy(y + i, &yl, sizeof yl);
    }
    for (; i < n; ++i) {
        const float delayed = d[i];
        const float value = x[i] - c * delayed;
        v[i] = value;
        y[i] = c * value + delayed;
    }
}

void AllpassBaseline(const float* d, float* v, const float* x, float* y, float c, int32_t n) {
    AllpassBody<lh::reverb::Float4>(d, v, x, y, c, n);
}
__attribute__((target("avx2"))) void AllpassAvx2(const float* d, float* v, const float* x, float* y, float c,
                                                 int32_t n) {
    AllpassBody<lh::reverb::Float8>(d, v, x, y, c, n);
}
LH_REVERB_AVX512 void AllpassAvx512(const float* d, float* v, const float* x, float* y, float c, int32_t n) {
    AllpassBody<lh::reverb::Float16>(d, v, x, y, c, n);
}
constinit const auto AllpassRun = PickReverbBuild(AllpassBaseline, AllpassAvx2, AllpassAvx512);

// The allpass with its coefficient gliding (glide, sample at of the block
// first), one sample at a time.
void AllpassGliding(const float* d, float* v, const float* x, float* y, const YReverbGlide& glide, float c, int32_t at,
                    int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const float g = glide.At(0, c, at + i);
        const float delayed = d[i];
        const float value = x[i] - g * delayed;
        v[i] = value;
        y[i] = g * value + delayed;
    }
}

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
    GrowReverbChannels(Glides, channel);
    Glides[channel].Bind(1, state.TakeOverGlide);
}

void YReverbAllpassBase::TakeState(YReverbProcessor& old) {
    YReverbNestedDelay::TakeState(old);
    auto& previous = static_cast<YReverbAllpassBase&>(old);
    const int32_t count = std::min({Glides.GetCount(), previous.Glides.GetCount(), previous.Coefficient.GetCount()});
    for (int32_t c = 0; c < count; ++c) Glides[c].Start(previous.Glides[c], &previous.Coefficient[c], 1);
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
            if (YReverbGlide& glide = Glides[channel]; glide.IsGliding()) {
                Lines[channel].ExchangeInPlace(b, [&](float* ring, int32_t at, int32_t count) {
                    AllpassGliding(ring, ring, input + at, output + at, glide, c, at, count);
                });
                glide.Advance(b);
                continue;
            }
            Lines[channel].ExchangeInPlace(b, [&](float* ring, int32_t at, int32_t count) {
                AllpassRun(ring, ring, input + at, output + at, c, count);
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
        if (YReverbGlide& glide = Glides[channel]; glide.IsGliding()) {
            AllpassGliding(d, h, input, output, glide, c, 0, b);
            glide.Advance(b);
        } else {
            AllpassRun(d, h, input, output, c, b);
        }
        Lines[channel].WriteBlock(h, b);
    }
}
