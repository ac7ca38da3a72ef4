/*
 * Runs a comb whose loop signal passes through the children in turn, and mixes weighted copies
 * taken along that chain into the output. Parsing stores the tap list, Setup announces how many
 * coefficients will be taken from the engine state, and Bind turns either source into per-channel
 * gains and one normalising factor. ProcessPiece then reads the delay lines, runs the children,
 * and writes both the output and the lines, so Bind must come before processing.
 */
#include "dsp/reverbnet/YReverbSerialTapFB.h"

#include "dsp/reverbnet/YReverbParser.h"
#include "platform/ipp/Vector.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTapLimit = 100.0f;

}  // namespace

void YReverbSerialTapFB::ParseParameters(YString text) {
    if (IsReverbFlagField(text, 'c')) {
        TapsFromState = true;
        if (DropParameterField(text)) {
            return;  // just "c", or nothing after it: the comb keeps its defaults
        }
    }
    Comb.Parse(text, DelayTime);
    // The tap list reads the same text again from its start, so its first
    // two entries are the gain and time fields (kept as documented).
    while (!text.IsEmpty()) {
        // Entries are held within 100 either way, so 250 is stored as 100.
        Taps.Append(std::clamp(static_cast<float>(text.ToDouble()), -kTapLimit, kTapLimit));
        if (DropParameterField(text)) {
            break;
        }
    }
}

void YReverbSerialTapFB::Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) {
    YReverbNestedComb::Setup(record, counts);
    if (TapsFromState) {
        // Must match Bind, which takes one coefficient per child in this mode.
        counts.InputCoefficientCount += GetChildCount();
    }
}

void YReverbSerialTapFB::Bind(int32_t channel, YReverbEngineState& state) {
    BindComb(channel, state);
    const int32_t children = GetChildCount();
    GrowReverbChannels(TapGains, channel);
    GrowReverbChannels(TapNorm, channel);
    YArray<float, 0, YArrayAligned>& gains = TapGains[channel];
    gains.SetCount(children);
    double sum = 0.0;
    for (int32_t i = 0; i < children; ++i) {
        float tap;
        if (TapsFromState) {
            tap = state.TakeInputCoefficient();
        } else if (i < Taps.GetCount()) {
            tap = Taps[i];
        } else {
            // Children past the end of the list get a drawn weight: with two entries and three
            // children, only the third is drawn.
            tap = state.DrawMixWeight();
        }
        gains[i] = tap;
        // Taps add as powers: 0.5 and 1 on children of mix weight 1 give 0.25 + 1 = 1.25.
        sum += double{tap} * tap * Children[i]->GetMixWeight();
    }
    TapNorm[channel] = ReverbMixNorm(sum);
}

void YReverbSerialTapFB::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    // Without a child ProcessPiece would never fill its sums and would output leftover scratch, so
    // the result is silence.
    if (GetChildCount() == 0) {
        if (n > 0) lh::platform::ipp::Zero_32f(output, n);
        return;
    }
    YReverbNestedComb::ProcessChannel(channel, input, output, n);
}

void YReverbSerialTapFB::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n,
                                         int32_t channels) {
    if (GetChildCount() == 0) {
        for (int32_t c = 0; c < channels && n > 0; ++c) lh::platform::ipp::Zero_32f(outputs[c], n);
        return;
    }
    YReverbNestedComb::ProcessChannels(inputs, outputs, n, channels);
}

void YReverbSerialTapFB::ProcessPiece(const Piece& piece) {
    const int32_t b = piece.length;
    const int32_t children = GetChildCount();
    float** delayed = PieceBuffers(piece, 0, 0);
    float** sums = PieceBuffers(piece, 1, 1);
    for (int32_t k = 0; k < piece.count; ++k) {
        Lines[piece.firstChannel + k].ReadBlock(delayed[k], b);
    }
    // Children 0 .. N-2 are tapped; with one child, that child is.
    const int32_t tapped = children >= 2 ? children - 1 : 1;
    for (int32_t j = 0; j < children; ++j) {
        // Input and output are the same buffers, so each child hears the one before it and the
        // last result is what feeds back.
        RunChild(piece, j, delayed, delayed);
        if (j >= tapped) continue;
        for (int32_t k = 0; k < piece.count; ++k) {
            const float tap = TapGains[piece.firstChannel + k][j];
            const float* d = delayed[k];
            float* a = sums[k];
            // The first tap assigns instead of adding, which replaces what the scratch buffer held
            // before.
            if (j == 0) {
                for (int32_t i = 0; i < b; ++i) a[i] = d[i] * tap;
            } else {
                for (int32_t i = 0; i < b; ++i) a[i] += d[i] * tap;
            }
        }
    }
    for (int32_t k = 0; k < piece.count; ++k) {
        const int32_t channel = piece.firstChannel + k;
        const float q = TapNorm[channel] * Comb.OutputGain[channel];
        const float* input = piece.inputs[k];
        float* output = piece.outputs[k];
        float* w = delayed[k];
        const float* a = sums[k];
        Comb.WithFeedback(channel, 0, [&](auto g) {
            for (int32_t i = 0; i < b; ++i) {
                // The input sample is read before the output sample is written, so both may be the
                // same buffer.
                w[i] = w[i] * g(i) + input[i];
                output[i] = a[i] * q;
            }
        });
        // The glide moves on after the loop because g(i) counts from the start of the block.
        Comb.Glides[channel].Advance(b);
        Lines[channel].WriteBlock(w, b);
    }
}
