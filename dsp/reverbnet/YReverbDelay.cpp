/*
 * Delays each channel by a length that is either given in the text or drawn from the engine state.
 * Parse decides which, Count announces a draw during Setup, and TakeLength fetches the length when
 * Bind sets up the channel's line.
 */
#include "dsp/reverbnet/YReverbDelay.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTimeTolerance = 1e-10;

}  // namespace

void YReverbDelayTime::Parse(const YString& text) {
    const double v = text.ToDouble();
    // Milliseconds become seconds, so "250" is stored as 0.25. Zero or a negative number leaves
    // HasTime false, and the length is drawn.
    Time = static_cast<float>(std::min(v * 0.001, kReverbMaxTime));
    HasTime = Time - kTimeTolerance > 0.0;
}

void YReverbDelayTime::Count(YReverbDrawCounts& counts) const {
    // Tests the same flag as TakeLength, so a delay is taken only if one was counted.
    if (!HasTime) {
        counts.DelayCount += 1;
    }
}

int32_t YReverbDelayTime::TakeLength(YReverbEngineState& state) const {
    int32_t n;
    if (HasTime) {
        const double rate = state.Record.Nominal48k ? kReverbNominalRate : state.Record.SampleRate;
        // A rate from outside may be absurd: the length saturates and the
        // memory reservation below refuses it.
        const double samples = std::nearbyint(Time * rate);
        n = samples >= INT32_MAX ? INT32_MAX : samples > 0.0 ? static_cast<int32_t>(samples) : 0;
    } else {
        n = state.TakeDelay();
    }
    // Reserves at least one sample, though a length of 0 is still returned as 0.
    state.ReserveDelayMemory(std::max(n, 1));
    return n;
}

void YReverbDelay::ParseParameters(YString text) { DelayTime.Parse(text); }

void YReverbDelay::Setup(const YReverbBuildRecord&, YReverbDrawCounts& counts) { DelayTime.Count(counts); }

void YReverbDelay::TakeState(YReverbProcessor& old) {
    TakeReverbChannels(Lines, static_cast<YReverbDelay&>(old).Lines,
                       [](YDelayBuffer& line, YDelayBuffer& previous) { line.TakeHistory(previous); });
}

void YReverbDelay::CarryHistory(YReverbCarry& carry) {
    for (YDelayBuffer& line : Lines) carry.Carry(line);
}

void YReverbDelay::Reset() {
    for (YDelayBuffer& line : Lines) {
        // Lines keeps its count, so ProcessChannel still treats the channel as bound.
        line = YDelayBuffer();
    }
}

int32_t YReverbDelay::GetDelayLength(int32_t channel) const {
    return channel < Lines.GetCount() ? Lines[channel].GetLength() : 0;
}

void YReverbDelay::Bind(int32_t channel, YReverbEngineState& state) {
    // Runs once per channel, so drawn lengths can differ between channels.
    const int32_t n = DelayTime.TakeLength(state);
    GrowReverbChannels(Lines, channel);
    Lines[channel].SetLength(n);
}

void YReverbDelay::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    // A channel never bound passes its input through.
    if (channel >= Lines.GetCount()) {
        CopyReverbSamples(input, output, n);
        return;
    }
    Lines[channel].Process(input, output, n);
}
