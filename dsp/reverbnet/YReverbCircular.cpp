/*
 * Runs a ring of delay-line stages whose signals pass from each stage's line through an inner
 * child, an output sum and a transfer child into the next stage's line. Setup counts the draws,
 * Bind then fills one line bank per channel, and processing gives silence until that has happened.
 * Both processing paths split a block into chunks bounded by the banks' ChunkLimit and use the
 * same three steps: enter a stage, leave it, finish the chunk. Between those steps the signals
 * live in scratch buffers, so their order matters.
 */
#include "dsp/reverbnet/YReverbCircular.h"

#include "platform/ipp/Vector.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>

namespace ipp = lh::platform::ipp;
// The baseline builds of the kernels: a preset must render the same bits on
// every machine, and the wide builds fuse multiply-adds.
namespace exact = lh::simd::baseline;

namespace {

// Arena buffers of a level: the stage signal, the output sum, the transfer.
constexpr int32_t kStageBuffer = 0, kSumBuffer = 1, kTransferBuffer = 2;

}  // namespace

// Each stage adds one input coefficient, one output coefficient and one delay to the counts: seven
// children make three stages and add three to each.
void YReverbCircularComb::Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) {
    YReverbSerial::Setup(record, counts);
    const int32_t stages = GetStageCount();
    counts.InputCoefficientCount += stages;
    counts.OutputCoefficientCount += stages;
    counts.DelayCount += stages;
}

// The cast is unchecked, so the caller must pass a processor of this same family.
void YReverbCircularComb::TakeState(YReverbProcessor& old) {
    YReverbSerial::TakeState(old);
    TakeReverbChannels(Channels, static_cast<YReverbCircularComb&>(old).Channels,
                       [](YReverbLineBank& bank, YReverbLineBank& previous) { bank.TakeHistory(previous); });
}

void YReverbCircularComb::CarryHistory(YReverbCarry& carry) {
    YReverbSerial::CarryHistory(carry);
    for (YReverbLineBank& bank : Channels) bank.CarryHistory(carry);
}

void YReverbCircularComb::Reset() {
    YReverbSerial::Reset();
    for (YReverbLineBank& channel : Channels) channel.Release();
}

// The mean delay per stage, counting the lines and the inner children but not the transfer
// children. Lines of 1000 and 1400 with inner delays of 100 and 0 give 2500 / 2 = 1250. An unbound
// channel, or one whose line count no longer matches the stages, reports 0.
int32_t YReverbCircularComb::GetDelayLength(int32_t channel) const {
    const int32_t stages = GetStageCount();
    if (stages < 1 || channel < 0 || channel >= Channels.GetCount() || Channels[channel].Lines.GetCount() != stages)
        return 0;
    int64_t sum = Channels[channel].SumLengths();
    for (int32_t i = 0; i < stages; ++i) sum += Children[i]->GetDelayLength(channel);
    return static_cast<int32_t>(sum / stages);
}

// The base binds first and the stages draw from the same state after it; swapping the two would
// change the values a seed gives.
void YReverbCircularComb::Bind(int32_t channel, YReverbEngineState& state) {
    YReverbSerial::Bind(channel, state);
    const int32_t stages = GetStageCount();
    if (stages < 1) return;
    Channels.SetCount(std::max(Channels.GetCount(), channel + 1));
    Channels[channel].Bind(stages, state, Weight);
}

bool YReverbCircularComb::CanProcess(int32_t channel) const {
    return channel >= 0 && channel < Channels.GetCount() && Channels[channel].IsReady(GetStageCount());
}

YReverbCircularComb::Signals YReverbCircularComb::SignalsOf(int32_t channel) const {
    return {ScratchBuffer(kStageBuffer, channel), ScratchBuffer(kSumBuffer, channel),
            ScratchBuffer(kTransferBuffer, channel)};
}

void YReverbCircularComb::EnterStage(int32_t channel, int32_t i, const float* input, const Signals& s, int32_t m) {
    YReverbLineBank& c = Channels[channel];
    c.Lines[i].ReadBlock(s.stage, m);
    // s.transfer still holds the previous stage's result, because this stage's transfer child
    // overwrites it only after LeaveStage. Stage 0 has to wait for the last stage, so FinishChunk
    // writes its line.
    if (i > 0) c.Lines[i].WriteBlock(s.transfer, m);
    // The all-pass form mixes the input in LeaveStage, so its inner child hears the delayed signal
    // alone.
    if (Weight == YReverbOutputWeight::Unweighted) return;
    // During a glide the feedback gain changes per sample while the input gain stays fixed. A
    // delayed 0.5 with gain 0.8 and an input of 1 with share 0.25 give 0.65.
    if (c.Glide.IsGliding()) {
        const float a = c.InputGains[i], g = c.FeedbackGains[i];
        for (int32_t t = 0; t < m; ++t) s.stage[t] = s.stage[t] * c.Glide.At(i, g, t) + input[t] * a;
        return;
    }
    exact::VecMixInPlace(s.stage, input, m, c.FeedbackGains[i], c.InputGains[i]);
}

void YReverbCircularComb::LeaveStage(int32_t channel, int32_t i, const float* input, const Signals& s, int32_t m) {
    const YReverbLineBank& c = Channels[channel];
    const float a = c.InputGains[i], g = c.FeedbackGains[i], o = c.OutputGains[i];
    if (Weight != YReverbOutputWeight::Unweighted) {
        // Stage 0 overwrites the sum and later stages add to it, so the scratch buffer never needs
        // clearing.
        if (i == 0)
            ipp::MulC_32f(s.stage, o, s.sum, m);
        else
            exact::VecAddScaled(s.sum, s.stage, m, o);
        return;
    }
    // The all-pass node on the delayed (and inner-processed) signal u.
    const auto node = [&](auto gain) {
        // With u = 0.5, input 1, a = 1, gain 0.5 and o = 1, v is 0.75 and goes on to the transfer
        // child, while e = 0.75 x 0.5 + 0.5 = 0.875 joins the output sum.
        for (int32_t t = 0; t < m; ++t) {
            const float u = s.stage[t];
            const float v = input[t] * a - u * gain(t);
            s.stage[t] = v;
            const float e = (v * gain(t) + u) * o;
            s.sum[t] = i == 0 ? e : s.sum[t] + e;
        }
    };
    if (c.Glide.IsGliding()) {
        node([&](int32_t t) { return c.Glide.At(i, g, t); });
    } else {
        node([g](int32_t) { return g; });
    }
}

void YReverbCircularComb::FinishChunk(int32_t channel, const Signals& s, float* output, int32_t m) {
    Channels[channel].Lines[0].WriteBlock(s.transfer, m);
    // The glide moves on once per chunk, after all stages have read it at offsets from the same
    // start; advancing it per stage would give later stages the wrong gains.
    Channels[channel].Glide.Advance(m);
    // The output is written only after every stage has read the input, so both may be the same
    // buffer.
    ipp::Copy_32f(s.sum, output, m);
}

void YReverbCircularComb::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    const int32_t stages = GetStageCount();
    if (stages < 1) {
        CopyReverbSamples(input, output, n);
        return;
    }
    if (n < 1) return;
    if (!CanProcess(channel)) {
        // Lines released by Reset and not bound again: silence, never a
        // chunk of length 0 repeated for ever.
        ipp::Zero_32f(output, n);
        return;
    }
    // One channel runs at a time here, so buffer set 0 serves whichever channel is asked for.
    const Signals s = SignalsOf(0);
    const int32_t limit = Channels[channel].ChunkLimit;
    while (n > 0) {
        // With a limit of 300, a block of 700 runs as 300, 300 and 100.
        const int32_t m = std::min(limit, n);
        for (int32_t i = 0; i < stages; ++i) {
            EnterStage(channel, i, input, s, m);
            Children[i]->ProcessChannel(channel, s.stage, s.stage, m);
            LeaveStage(channel, i, input, s, m);
            Children[stages + i]->ProcessChannel(channel, s.stage, s.transfer, m);
        }
        FinishChunk(channel, s, output, m);
        input += m;
        output += m;
        n -= m;
    }
}

void YReverbCircularComb::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n,
                                          int32_t channels) {
    const int32_t stages = GetStageCount();
    if (!JointChannels || stages < 1) {
        for (int32_t c = 0; c < channels; ++c) ProcessChannel(c, inputs[c], outputs[c], n);
        return;
    }
    if (n < 1) return;
    // The chunk comes from the channels bound now: a call between the binds
    // of one rebuild gives silence instead of chunks of length 0.
    bool ready = channels >= 1;
    int32_t limit = kReverbPieceMax;
    for (int32_t c = 0; c < channels && ready; ++c) {
        ready = CanProcess(c);
        // The children take one length for all channels, so the shortest limit rules: 200 and 150
        // give chunks of at most 150.
        if (ready) limit = std::min(limit, Channels[c].ChunkLimit);
    }
    if (!ready) {
        for (int32_t c = 0; c < channels; ++c) ipp::Zero_32f(outputs[c], n);
        return;
    }
    float** stage = Scratch->Pointers(ScratchLevel, 0);
    float** transfer = Scratch->Pointers(ScratchLevel, 1);
    for (int32_t c = 0; c < channels; ++c) {
        stage[c] = ScratchBuffer(kStageBuffer, c);
        transfer[c] = ScratchBuffer(kTransferBuffer, c);
    }
    for (int32_t done = 0; done < n;) {
        const int32_t m = std::min(limit, n - done);
        for (int32_t i = 0; i < stages; ++i) {
            // Every channel must have entered the stage before the child runs, since a joint child
            // may mix across channels; the same holds for leaving it before the transfer child.
            for (int32_t c = 0; c < channels; ++c) EnterStage(c, i, inputs[c] + done, SignalsOf(c), m);
            Children[i]->ProcessChannels(stage, stage, m, channels);
            for (int32_t c = 0; c < channels; ++c) LeaveStage(c, i, inputs[c] + done, SignalsOf(c), m);
            Children[stages + i]->ProcessChannels(stage, transfer, m, channels);
        }
        for (int32_t c = 0; c < channels; ++c) FinishChunk(c, SignalsOf(c), outputs[c] + done, m);
        done += m;
    }
}
