/*
 * Runs a chain of child processors that may be skipped as a whole, or sums the children's outputs
 * with a normalising gain. ParseParameters and Setup come first, then Bind once per channel, which
 * binds the children before it draws or takes its own values. The audio calls then read what Bind
 * stored: the skip decision, the weights and the norms. The tapped and parallel mixes share one
 * loop, ProcessMix, which works in pieces through scratch buffers and writes the output only when
 * every child has run.
 */
#include "dsp/reverbnet/YReverbContainers.h"

#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "platform/ipp/Vector.h"

#include <algorithm>
#include <cmath>

namespace ipp = lh::platform::ipp;

namespace {

// Bounds only weights given in the text; drawn weights and input coefficients are used as they
// come.
constexpr float kWeightLimit = 100.0f;
// Scratch of a mix's level: the stage and the sum of every channel, and
// the pointer sets the children see.
constexpr int32_t kStage = 0;
constexpr int32_t kSum = 1;
constexpr int32_t kStageSet = 0;
constexpr int32_t kInputSet = 1;

}  // namespace

void YReverbBypass::ParseParameters(YString text) {
    Probability = std::clamp(static_cast<float>(text.ToDouble()), 0.0f, 1.0f);
}

void YReverbBypass::TakeState(YReverbProcessor& old) {
    if (!Bypassed) YReverbSerial::TakeState(old);
}

void YReverbBypass::CarryHistory(YReverbCarry& carry) {
    if (!Bypassed) YReverbSerial::CarryHistory(carry);
}

void YReverbBypass::Bind(int32_t channel, YReverbEngineState& state) {
    YReverbSerial::Bind(channel, state);
    if (channel != 0) return;
    // Drawn after channel 0's children have bound, so their own draws come earlier in the
    // generator's sequence. Later channels draw nothing here and find the decision already made.
    Bypassed = state.DrawUniform() <= Probability;
    if (Bypassed) YReverbSerial::Reset();
}

void YReverbBypass::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    if (Bypassed) {
        CopyReverbSamples(input, output, n);
        return;
    }
    ProcessChain(channel, input, output, n);
}

void YReverbBypass::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    // The joint copy needs both flags; in every other case the serial class handles the call.
    if (!JointChannels || !Bypassed) {
        YReverbSerial::ProcessChannels(inputs, outputs, n, channels);
        return;
    }
    for (int32_t c = 0; c < channels; ++c) CopyReverbSamples(inputs[c], outputs[c], n);
}

void YReverbMix::ParseParameters(YString text) {
    // With the flag set, a weighted mix goes on to the fields behind it, and a plain one stops
    // here because it has no weights to read.
    if (IsReverbFlagField(text, 'c')) {
        UseInputCoefficients = true;
        if (!Weighted || DropParameterField(text)) return;
    } else if (!Weighted) {
        return;
    }
    while (!text.IsEmpty()) {
        // The text "0.5;200" gives the weights 0.5 and 100. A third child has no entry then, and
        // Bind draws its weight.
        GivenWeights.Append(std::clamp(static_cast<float>(text.ToDouble()), -kWeightLimit, kWeightLimit));
        if (DropParameterField(text)) break;
    }
}

void YReverbMix::Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) {
    YReverbSerial::Setup(record, counts);
    // The plain forms count these and never take them (kept as documented:
    // the count still shapes how the builder deals coefficients into sets).
    if (UseInputCoefficients) counts.InputCoefficientCount += GetChildCount();
}

int32_t YReverbMix::GetDelayLength(int32_t channel) const {
    const int32_t sum = YReverbSerial::GetDelayLength(channel);
    if (!Parallel) return sum;
    // Parallel children run side by side, so the mix reports their mean rather than the serial
    // total, rounded down: a total of 401 over two children gives 200. Without children it returns
    // 0 instead of dividing by zero.
    return GetChildCount() > 0 ? sum / GetChildCount() : 0;
}

void YReverbMix::Bind(int32_t channel, YReverbEngineState& state) {
    YReverbSerial::Bind(channel, state);
    const int32_t children = GetChildCount();
    double sum = 0.0;
    if (Weighted) {
        GrowReverbChannels(ChannelWeights, channel);
        YArray<float, 0, YArrayAligned>& weights = ChannelWeights[channel];
        weights.SetCount(children);
        for (int32_t i = 0; i < children; ++i) {
            float w;
            // Input coefficients take precedence over given weights, and a weight is drawn only
            // for a child that has neither. Each channel runs this choice anew, so drawn weights
            // can differ between channels while given ones repeat.
            if (UseInputCoefficients) {
                w = state.TakeInputCoefficient();
            } else if (i < GivenWeights.GetCount()) {
                w = GivenWeights[i];
            } else {
                w = state.DrawMixWeight();
            }
            weights[i] = w;
            // Weights enter squared, as power, so their sign leaves the norm unchanged. Two
            // children of mix weight 1 with the weights 0.5 and -2 add up to 0.25 + 4 = 4.25.
            sum += Children[i]->GetMixWeight() * w * w;
        }
    } else {
        for (int32_t i = 0; i < children; ++i) sum += Children[i]->GetMixWeight();
    }
    GrowReverbChannels(ChannelNorms, channel);
    ChannelNorms[channel] = ReverbMixNorm(sum);
}

void YReverbMix::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    ProcessMix(channel, 1, false, &input, &output, n);
}

void YReverbMix::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    if (!JointChannels) {
        YReverbProcessor::ProcessChannels(inputs, outputs, n, channels);
        return;
    }
    ProcessMix(0, channels, true, inputs, outputs, n);
}

void YReverbMix::ProcessMix(int32_t firstChannel, int32_t count, bool joint, const float* const* inputs,
                            float* const* outputs, int32_t n) {
    const int32_t children = GetChildCount();
    // Children to mix, and every channel bound (its norm known).
    if (children == 0 || Scratch == nullptr || n <= 0 || firstChannel + count > ChannelNorms.GetCount()) {
        for (int32_t k = 0; k < count; ++k) CopyReverbSamples(inputs[k], outputs[k], n);
        return;
    }
    float** stages = Scratch->Pointers(ScratchLevel, kStageSet);
    const float** pieceInputs = const_cast<const float**>(Scratch->Pointers(ScratchLevel, kInputSet));
    for (int32_t done = 0; done < n;) {
        const int32_t b = std::min(n - done, kReverbPieceMax);
        for (int32_t k = 0; k < count; ++k) {
            stages[k] = ScratchBuffer(kStage, k);
            pieceInputs[k] = inputs[k] + done;
            ipp::Zero_32f(ScratchBuffer(kSum, k), b);
        }
        for (int32_t i = 0; i < children; ++i) {
            // In the tap form only the first child reads the input. Each later one works in place
            // on the stage its predecessor left, so the sum collects a, then b after a, then c
            // after b. Parallel children all read the untouched input.
            const float* const* source = Parallel || i == 0 ? pieceInputs : stages;
            if (joint) {
                Children[i]->ProcessChannels(source, stages, b, count);
            } else {
                Children[i]->ProcessChannel(firstChannel, source[0], stages[0], b);
            }
            for (int32_t k = 0; k < count; ++k) {
                const float* stage = stages[k];
                float* sum = ScratchBuffer(kSum, k);
                if (Weighted) {
                    // Weights and norms are indexed by the real channel, scratch buffers by the
                    // position k within this call.
                    const float w = ChannelWeights[firstChannel + k][i];
                    for (int32_t j = 0; j < b; ++j) sum[j] += stage[j] * w;
                } else {
                    ipp::Add_32f_I(stage, sum, b);
                }
            }
        }
        for (int32_t k = 0; k < count; ++k) {
            // Written after the last child: if an output shares memory with its input, an earlier
            // write would change what the remaining parallel children read.
            ipp::MulC_32f(ScratchBuffer(kSum, k), ChannelNorms[firstChannel + k], outputs[k] + done, b);
        }
        done += b;
    }
}
