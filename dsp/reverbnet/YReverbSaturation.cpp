/*
 * Two processors that change amplitude by the signal itself. The saturator's parsed settings reach
 * its shaper only when channel 0 is bound, which also makes one state per channel; until then
 * audio is copied through. The multiplier runs its child chain first, then uses the result as a
 * per-sample gain on the untouched input.
 */
#include "dsp/reverbnet/YReverbSaturation.h"

#include "dsp/reverbnet/YReverbParser.h"
#include "platform/ipp/Vector.h"

#include <algorithm>

namespace {

constexpr int32_t kLastShape = 8;

}  // namespace

YReverbSaturation::YReverbSaturation() { Shaper.SetShape(0, 0.0, true, false); }

void YReverbSaturation::ParseParameters(YString text) {
    Mix = text.ToDouble();
    if (DropParameterField(text)) return;
    int32_t shape = 0;
    ReadReverbInteger(text, 0, kLastShape, shape);
    Shape = shape;
}

void YReverbSaturation::Reset() {
    for (YWaveShaper::State& s : ShaperStates) s = YWaveShaper::State{};
}

void YReverbSaturation::Bind(int32_t channel, YReverbEngineState& state) {
    if (channel != 0) return;
    Shaper.SetShape(Shape, 0.0, false, false);
    // A negative Mix stays stored, so each bind of channel 0 draws a fresh wet amount.
    Shaper.mix = static_cast<float>(Mix < 0.0 ? state.DrawUniform() : Mix);
    ShaperStates.SetCount(0);
    ShaperStates.SetCount(std::max(state.Record.ChannelCount, 1));
}

void YReverbSaturation::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    // A channel without a state is copied at full level, without the trim.
    if (channel >= ShaperStates.GetCount()) {
        CopyReverbSamples(input, output, n);
        return;
    }
    if (n <= 0) return;
    Shaper.ProcessChannel(ShaperStates[channel], input, output, n, Shaper.mix, 0.0);
    lh::platform::ipp::MulC_32f_I(kReverbSaturationTrim, output, n);
}

void YReverbMul::ParseParameters(YString text) { Amount = static_cast<float>(std::clamp(text.ToDouble(), 0.0, 1.0)); }

void YReverbMul::Apply(const float* input, const float* m, float* output, int32_t n) const {
    const float dry = 1.0f - Amount;
    // With Amount 0.25 and m 0.5 the gain is 0.125 + 0.75 = 0.875. Each m[i] is read before
    // output[i] is written, so the two may share a buffer.
    for (int32_t i = 0; i < n; ++i) output[i] = (m[i] * Amount + dry) * input[i];
}

void YReverbMul::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    if (n <= 0) return;
    // In place, the chain would overwrite the input that Apply still needs.
    float* m = input == output ? ScratchBuffer(0) : output;
    ProcessChain(channel, input, m, n);
    Apply(input, m, output, n);
}

void YReverbMul::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    if (!JointChannels) {
        for (int32_t c = 0; c < channels; ++c) ProcessChannel(c, inputs[c], outputs[c], n);
        return;
    }
    if (n <= 0) return;
    // Channel 0 decides for all, so either every channel is in place or none.
    const bool inPlace = inputs[0] == outputs[0];
    float** m = Scratch->Pointers(ScratchLevel, 0);
    for (int32_t c = 0; c < channels; ++c) m[c] = inPlace ? ScratchBuffer(0, c) : outputs[c];
    ProcessChainJoint(inputs, m, n, channels);
    for (int32_t c = 0; c < channels; ++c) Apply(inputs[c], m[c], outputs[c], n);
}
