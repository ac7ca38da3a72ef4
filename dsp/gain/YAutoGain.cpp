/*
 * Matches the loudness of a processed signal to that of its input, and designs the weighting
 * filters and a separate all-pass network. Setup comes first: while the channel count is 0, both
 * block calls return early. MeasureInput feeds squared, optionally delayed and weighted input into
 * one running average. ApplyGain does the same for the output, takes the root of the ratio of the
 * two means and ramps the output in place, keeping the gain reached as the start of the next ramp.
 */
#include "dsp/gain/YAutoGain.h"

#include "dsp/filters/YBiquadDesign.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>

namespace {

// +0.0432 dB on the high-pass numerator, part of the loudness weighting.
constexpr double kHighPassTrim = 1.0049859725991726;

}  // namespace

YAutoGain::YAutoGain() {
    InputAverage.SetLength(1);
    OutputAverage.SetLength(1);
}

// Set Delay, WindowSeconds and Weighted before this call, because the delay lines, average lengths
// and filter design are derived from them here. At 48000 Hz the default window is 19200 samples
// and the warm-up 96000.
int32_t YAutoGain::Setup(int32_t channelCount, double sampleRate) {
    SampleRate = std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : 44100.0;
    ChannelCount = std::clamp(channelCount, 0, kMaxChannels);
    InputAverage.SetLength(WindowSeconds * SampleRate);
    OutputAverage.SetLength(WindowSeconds * SampleRate);
    InputAverage.Reset();
    OutputAverage.Reset();
    if (Weighted) {
        DesignLoudnessWeighting(Weighting, SampleRate);
    }
    InputStates.SetCount(2 * ChannelCount);
    OutputStates.SetCount(2 * ChannelCount);
    for (BiquadState& s : InputStates) s = BiquadState{};
    for (BiquadState& s : OutputStates) s = BiquadState{};
    InputDelays.Clear();
    if (Delay > 0) {
        for (int32_t c = 0; c < ChannelCount; ++c) {
            YDelayBuffer* d = InputDelays.Append(new YDelayBuffer());
            d->SetLength(Delay);
        }
    }
    // The first block after a set-up therefore ramps up from silence.
    Gain = 0;
    fixedInput_ = false;
    WarmUp = static_cast<int32_t>(kWarmUpSeconds * SampleRate);
    return WarmUp;
}

// MeasurePiece passes the same buffer as in and out when the signal was delayed first. The two
// states belong to one channel and carry over from piece to piece.
void YAutoGain::Weigh(const float* in, float* out, BiquadState* states, int32_t n) {
    BiquadCascadeFloat(Weighting, states, 2, in, out, n, false);
    // A non-finite sample must not silence the measurement for good.
    lh::dsp::ScrubBiquadStates(states, 2);
}

void YAutoGain::MeasurePiece(const float* const* channels, int32_t offset, int32_t n, int32_t channelCount,
                             BiquadState* states, bool delayed, YMovingAverage& average, float* p, float* x) {
    for (int32_t c = 0; c < channelCount; ++c) {
        const float* v = channels[c] + offset;
        if (delayed && c < InputDelays.GetCount()) {
            InputDelays[c]->Process(v, x, n);
            v = x;
        }
        if (Weighted) {
            Weigh(v, x, states + 2 * c, n);
            v = x;
        }
        // Channel 0 assigns and later channels add, so p needs no clearing. Samples 0.5 and 0.1 on
        // two channels give 0.26, then 0.13 after scaling.
        for (int32_t i = 0; i < n; ++i) p[i] = c == 0 ? v[i] * v[i] : p[i] + v[i] * v[i];
    }
    // Both callers return early on zero channels, which keeps this division finite.
    const float scale = 1.0f / static_cast<float>(channelCount);
    for (int32_t i = 0; i < n; ++i) p[i] *= scale;
    average.Push(p, n);
}

void YAutoGain::MeasureInput(const float* const* inputs, int32_t count, int32_t channelCount) {
    const int32_t channels = std::min(channelCount, ChannelCount);
    if (count <= 0 || channels <= 0) return;
    fixedInput_ = false;
    alignas(32) float p[kStackSamples], x[kStackSamples];
    // Pieces of the block keep the work buffers on the stack; the moving
    // average and the filters run the same whatever the piece size.
    for (int32_t at = 0; at < count; at += kStackSamples)
        MeasurePiece(inputs, at, std::min(kStackSamples, count - at), channels, InputStates.Data(), Delay > 0,
                     InputAverage, p, x);
}

void YAutoGain::ApplyGain(float* const* outputs, int32_t count, int32_t channelCount) {
    const int32_t channels = std::min(channelCount, ChannelCount);
    if (count <= 0 || channels <= 0) return;
    alignas(32) float p[kStackSamples], x[kStackSamples];
    // The output is measured before the gain is applied, so the gain never feeds back into its own
    // measurement.
    for (int32_t at = 0; at < count; at += kStackSamples)
        MeasurePiece(outputs, at, std::min(kStackSamples, count - at), channels, OutputStates.Data(), false,
                     OutputAverage, p, x);
    const double in = fixedInput_ ? kNoInputPower : std::max(0.0, InputAverage.GetMean());
    const double out = std::max(0.0, OutputAverage.GetMean());
    // Power goes with the square of amplitude, hence the root: means of 0.04 in and 0.01 out give
    // a gain of 2. A nearly silent output gets 1 instead of a huge ratio.
    double g = out < 1e-10 ? 1.0 : std::sqrt(in / out);
    g = std::clamp(g, kMinGain, kMaxGain);
    // Clamping lets NaN through, which arises when both means are infinite, so this test has to
    // follow it.
    if (!std::isfinite(g)) g = 1.0;
    // While the averages fill, the gain may cut but not boost. The cap holds for the whole of a
    // block that starts within the warm-up.
    if (WarmUp > 0) {
        g = std::min(g, 1.0);
        WarmUp -= count;
    }
    const float step = static_cast<float>((g - Gain) / count);
    for (int32_t c = 0; c < channels; ++c) {
        // A steady gain skips the ramp, and one that is practically 1 leaves the samples
        // untouched.
        if (std::fabs(step) >= 1e-10f)
            VecMultiplyRamp(outputs[c], outputs[c], count, static_cast<float>(Gain), step);
        else if (std::fabs(Gain - 1) >= 1e-10)
            for (int32_t i = 0; i < count; ++i) outputs[c][i] *= static_cast<float>(Gain);
    }
    Gain = g;
}

void DesignLoudnessWeighting(YBiquad* sections, double sampleRate) {
    sections[0].Design(lh::dsp::kHighShelf, 4, 1501.5, sampleRate, 0.7072);
    sections[1].Design(lh::dsp::kHighPass, 0, 38.05, sampleRate, 0.5);
    for (int32_t i : {0, 2, 4}) sections[1].coefficients[i] *= kHighPassTrim;
}

void DesignAllPassNetwork(YBiquad* sections, int32_t row) {
    // Per row: A1..A4 then B1..B4, each (frequency Hz, Q).
    static constexpr double kDesigns[4][8][2] = {
        {{11629.519168, 0.089854},
         {13678.52373, 0.282245},
         {10391.091572, 0.365443},
         {72.411621, 0.289566},
         {14284.124297, 0.186869},
         {16529.744963, 0.106929},
         {15265.468762, 0.432385},
         {222.787805, 0.342432}},
        {{3653.41648, 0.581283},
         {14245.116716, 0.410442},
         {90.659485, 0.26767},
         {3269.131597, 0.781633},
         {5442.672761, 0.558864},
         {18588.652068, 0.356319},
         {313.151032, 0.308785},
         {3217.662235, 0.936966}},
        {{3586.494248, 0.576997},
         {13956.144219, 0.407778},
         {88.003961, 0.278659},
         {3450.337761, 0.764502},
         {5114.922844, 0.549216},
         {18717.670741, 0.344937},
         {296.397423, 0.332946},
         {3492.548474, 0.966604}},
        {{3841.563842, 0.573919},
         {13864.172427, 0.427956},
         {202.512405, 0.237361},
         {3045.122682, 0.791918},
         {4423.872157, 0.555974},
         {18558.467804, 0.348683},
         {592.129864, 0.440726},
         {3797.800371, 0.986079}},
    };
    const auto& design = kDesigns[std::clamp(row, 0, 3)];
    for (int32_t k = 0; k < 4; ++k) {
        // The two chains are interleaved: for k = 1, A2 goes to section 2 and B2 to section 3.
        sections[2 * k].Design(lh::dsp::kAllPass, 0, design[k][0], 44100.0, design[k][1]);
        sections[2 * k + 1].Design(lh::dsp::kAllPass, 0, design[4 + k][0], 44100.0, design[4 + k][1]);
    }
}
