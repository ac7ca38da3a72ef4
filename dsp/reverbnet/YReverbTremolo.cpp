/*
 * Turns given or drawn settings into a sine that scales the level or moves it between two
 * channels. ParseParameters keeps what the text gives, Bind then fixes the oscillator step and
 * Depth, and the process calls read both. Without Scratch, which holds the sines, input is copied
 * through unchanged.
 */
#include "dsp/reverbnet/YReverbTremolo.h"

#include "dsp/reverbnet/YReverbChannelOps.h"
#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbParser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kMinRate = 0.00001, kMaxRate = 20000.0;  // Hz

}  // namespace

void YReverbLevelModulator::ParseParameters(YString text) {
    GivenDepth = std::clamp(text.ToDouble(), 0.0, 1.0);
    HasDepth = true;
    if (DropParameterField(text)) return;
    Rate = std::clamp(text.ToDouble(), kMinRate, kMaxRate);
    HasRate = true;
}

double YReverbLevelModulator::TakeRate(YReverbEngineState& state) const {
    if (HasRate) return Rate;
    const double u = state.DrawUniform();
    // Squaring the draw favours slow rates: u = 0.5 gives 2.6 Hz where a linear draw would give
    // 5.1.
    return 0.1 + 10.0 * u * u;
}

void YReverbLevelModulator::TakeDepth(YReverbEngineState& state) {
    Depth = static_cast<float>(HasDepth ? GivenDepth : state.DrawUniform());
}

void YReverbTremolo::Reset() {
    for (YReverbSineGrid& oscillator : Oscillators) oscillator.Restart();
}

void YReverbTremolo::Bind(int32_t channel, YReverbEngineState& state) {
    // With neither value given, the rate takes the first draw and the depth the second, so this
    // order decides the result.
    const double rate = TakeRate(state);
    GrowReverbChannels(Oscillators, channel);
    Oscillators[channel].Step = rate * kTwoPi / state.Record.SampleRate;
    TakeDepth(state);
}

void YReverbTremolo::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    if (channel >= Oscillators.GetCount() || Scratch == nullptr) {
        CopyReverbSamples(input, output, n);
        return;
    }
    float* sines = ScratchBuffer(0);
    Oscillators[channel].Sines(sines, n);
    // The gain swings between 1 - Depth and 1: Depth 0.4 gives half 0.2 and floor 0.6, hence 0.6
    // to 1.0.
    const float half = 0.5f * Depth, floor = 1.0f - Depth;
    for (int32_t i = 0; i < n; ++i) output[i] = input[i] * ((sines[i] + 1.0f) * half + floor);
}

void YReverbAutopan::Setup(const YReverbBuildRecord& record, YReverbDrawCounts&) {
    if (record.ChannelCount > 1) JointChannels = true;
}

void YReverbAutopan::Reset() { Oscillator.Restart(); }

void YReverbAutopan::Bind(int32_t channel, YReverbEngineState& state) {
    // Returning before any draw keeps the random values used here independent of the channel
    // count.
    if (channel != 0) return;
    Oscillator.Step = TakeRate(state) * kTwoPi / state.Record.SampleRate;
    TakeDepth(state);
}

void YReverbAutopan::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    if (channels < 2 || Scratch == nullptr) {
        CopyReverbChannels(inputs, outputs, n, 0, channels);
        return;
    }
    CopyReverbChannels(inputs, outputs, n, 2, channels);
    float* sines = ScratchBuffer(0);
    Oscillator.Sines(sines, n);
    const float* left = inputs[0];
    const float* right = inputs[1];
    for (int32_t i = 0; i < n; ++i) {
        // Both inputs are read before either output is written.
        const float l = left[i], r = right[i], h = sines[i] * Depth;
        // What one side loses the other gains: h = 0.25 with l = 0.8 leaves 0.6 on the left and
        // adds 0.2 to the right.
        if (h >= 0.0f) {
            outputs[0][i] = (1.0f - h) * l;
            outputs[1][i] = r + h * l;
        } else {
            outputs[0][i] = l - h * r;
            outputs[1][i] = (1.0f + h) * r;
        }
    }
}
