// The block road of the modular host: the steps the routing build made, run
// in order, around them the pass-through, sends, feedback copies and the
// latency aligners. Nothing here allocates: every buffer and pointer array
// was sized by the set-up or the routing build.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/errors/YException.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/core/YOutputClamp.h"
#include "plugin/modular/YAudioPluginModular.h"
#include "simd/kernels/KernelTable.h"

namespace {

void CopyBus(float* const* from, float* const* to, int32_t channels, int32_t frames) {
    for (int32_t c = 0; c < channels; ++c) {
        if (from[c] != nullptr && to[c] != nullptr && from[c] != to[c]) {
            std::memcpy(to[c], from[c], sizeof(float) * size_t(frames));
        }
    }
}

void ZeroBus(float* const* channels, int32_t count, int32_t frames) {
    for (int32_t c = 0; c < count; ++c) {
        if (channels[c] != nullptr) {
            std::memset(channels[c], 0, sizeof(float) * size_t(frames));
        }
    }
}

void AddBus(float* const* from, float* const* to, int32_t channels, int32_t frames) {
    for (int32_t c = 0; c < channels; ++c) {
        if (from[c] != nullptr && to[c] != nullptr) {
            VecAdd(to[c], from[c], frames);
        }
    }
}

// How a write goes into an output: copied there as its first write, added
// and clamped as its last, or added.
enum WriteHow : int32_t { kCopyInto, kAddClamping, kAddInto };

void WriteSamples(int32_t how, float* to, const float* from, int32_t frames, float limit) {
    if (how == kCopyInto) {
        if (from != to) {
            std::memcpy(to, from, sizeof(float) * size_t(frames));
        }
    } else if (how == kAddClamping) {
        AddClampingOutputSamples(to, from, frames, limit);
    } else {
        VecAdd(to, from, frames);
    }
}

double PeakOf(float* const* channels, int32_t count, int32_t frames) {
    float peak = 0.0f;
    for (int32_t c = 0; c < count; ++c) {
        if (channels[c] != nullptr) {
            for (int32_t i = 0; i < frames; ++i) {
                peak = std::max(peak, std::fabs(channels[c][i]));
            }
        }
    }
    return peak;
}

// OutputChannelsDistinct for layouts other than one stereo bus.
__attribute__((noinline)) bool OutputChannelsDistinctInLoop(float* const* outputs, int32_t buses, int32_t channels,
                                                            int32_t stride) {
    constexpr int32_t kMaxCompared = 16;
    float* seen[kMaxCompared];
    int32_t count = 0;
    for (int32_t b = 0; b < buses; ++b) {
        for (int32_t c = 0; c < channels; ++c) {
            float* const out = outputs[b * stride + c];
            if (out == nullptr) {
                continue;
            }
            if (count == kMaxCompared || std::find(seen, seen + count, out) != seen + count) {
                return false;
            }
            seen[count++] = out;
        }
    }
    return true;
}

// Whether no buffer appears twice among the first channels of the first
// buses; a layout too wide to compare cheaply counts as not. One stereo
// bus, most blocks', in line: every block with sends asks.
__attribute__((always_inline)) inline bool OutputChannelsDistinct(float* const* outputs, int32_t buses,
                                                                  int32_t channels, int32_t stride) {
    if (buses == 1 && channels == 2) {
        return outputs[0] != outputs[1] || outputs[0] == nullptr;
    }
    return OutputChannelsDistinctInLoop(outputs, buses, channels, stride);
}

}  // namespace

struct YAudioPluginModular::BlockContext {
    float** inputs;  // null without host inputs
    float** outputs;
    int32_t frames;
    int32_t n;
    int32_t stride;
    int32_t freshCount;  // output buses the block tracks as not yet written
    uint32_t stamp;
    bool metering;     // the editor shows the slots' meters
    bool inputsApart;  // the host's own inputs stand apart from its outputs
};

bool YAudioPluginModular::FeedbackChannel::Prepare(int32_t samples, int32_t channels, uint32_t blockStamp) {
    samples = std::min(samples, capacity);
    channels = capacity > 0 ? std::min(channels, int32_t(this->samples.GetCount() / capacity)) : 0;
    if (stamp == blockStamp && channelCount == channels && sampleCount == samples) {
        return false;
    }
    stamp = blockStamp;
    sampleCount = samples;
    channelCount = channels;
    return true;
}

void YAudioPluginModular::ProcessWithoutSlots(float** inputs, float** outputs, int32_t frames, int32_t n,
                                              int32_t stride) {
    const int32_t inBuses = inputs != nullptr ? GetInputBusCount() : 0;
    const int32_t outBuses = GetOutputBusCount();
    if (outBuses != 1) {
        for (int32_t b = 0; b < outBuses; ++b) {
            if (b < inBuses) {
                CopyBus(inputs + b * stride, outputs + b * stride, n, frames);
            } else {
                ZeroBus(outputs + b * stride, n, frames);
            }
        }
        return;
    }
    if (inputMixMode_ == 0) {
        if (inBuses >= 1) {
            CopyBus(inputs, outputs, n, frames);
        } else {
            ZeroBus(outputs, n, frames);
        }
        return;
    }
    bool any = false;
    for (int32_t i = 0; i < std::min(inBuses, busCount_); ++i) {
        if (busEnabled_[i] == 0) {
            continue;
        }
        if (any) {
            AddBus(inputs + i * stride, outputs, n, frames);
        } else {
            CopyBus(inputs + i * stride, outputs, n, frames);
            any = true;
        }
    }
    if (!any) {
        ZeroBus(outputs, n, frames);
    }
}

// Until this piece ends as its modules' outputs, the block's outputs are
// not known to be clamped: whether they were before it.
__attribute__((always_inline)) inline uint8_t YAudioPluginModular::StartPiece() {
    if (clampMark_ != GetClampedBlockCount()) {
        clampMark_ = GetClampedBlockCount();
        piecesClamped_ = 1;
    }
    const uint8_t clampedBefore = piecesClamped_;
    piecesClamped_ = 0;
    pieceUnclamped_ = 0;
    return clampedBefore;
}

// The host whose stamp counts feedback blocks, its stamp moved on where it
// is this one: hosts nested below count theirs by it.
__attribute__((always_inline)) inline YAudioPluginModular* YAudioPluginModular::StampFeedbackBlock() {
    YAudioPluginModular* owner = feedbackOwner_ != nullptr ? feedbackOwner_ : this;
    if (owner == this) {
        ++blockStamp_;
    }
    return owner;
}

void YAudioPluginModular::ForEachStoppedChild(void (YAudioPlugin::*call)()) {
    for (ProcessStep* step : steps_) {
        CallStoppedChild(*step->slot->module, call);
    }
}

void YAudioPluginModular::ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) {
    // A graph whose steps alone, or steps and then sends onto outputs the
    // graph latency clears, write its outputs runs its usual block from a
    // small entry of its own, one for each of those roads; everything else,
    // and a block that graph cannot take that way, goes the general road.
    // All are tail calls, so none pays for another's registers and checks.
    if (stepsEntry_ == kStepsAloneEntry) {
        RunStepsBlock(inputs, outputs, frames);
        return;
    }
    if (stepsEntry_ == kDirectStepEntry) {
        RunDirectStepBlock(inputs, outputs, frames);
        return;
    }
    if (stepsEntry_ == kStepsThenSendsEntry) {
        RunStepsThenSendsBlock(inputs, outputs, frames);
        return;
    }
    ProcessGraphBlock(inputs, outputs, frames);
}

// The general road's guards, in its order, with nothing changed until all
// of them hold: a block any of them turns away goes there whole. In line in
// the steps roads' entries.
__attribute__((always_inline)) inline bool YAudioPluginModular::StepsBlockFits(float** inputs, float** outputs,
                                                                               int32_t frames, int32_t n,
                                                                               int32_t outBuses) {
    return !(outputs == nullptr || frames <= 0 || slots_.IsEmpty() || frames > busBufferLength_ ||
             frames > silence_.GetCount() || n != plannedChannels_ || outBuses != directOutputBuses_ ||
             (inputs != nullptr && GetInputBusCount() < plannedInputBuses_));
}

// The body of the three entries: each asks only what its graph can need.
template <uint8_t kEntry>
__attribute__((always_inline)) inline void YAudioPluginModular::RunStepsRoad(float** inputs, float** outputs,
                                                                             int32_t frames) {
    const int32_t n = std::max(GetProcessedChannelCount(), 1);
    const int32_t outBuses = GetOutputBusCount();
    if (!StepsBlockFits(inputs, outputs, frames, n, outBuses)) {
        ProcessGraphBlock(inputs, outputs, frames);
        return;
    }
    const int32_t stride = std::max(GetBusStride(), 1);
    const uint8_t clampedBefore = StartPiece();
    YAudioPluginModular* owner = StampFeedbackBlock();
    if constexpr (kEntry == kStepsThenSendsEntry) {
        const BlockContext context{inputs,
                                   outputs,
                                   frames,
                                   n,
                                   stride,
                                   outBuses,
                                   owner->blockStamp_,
                                   SharedState().IsEditorOpen(),
                                   ProcessingInputsApart()};
        const int32_t inBuses = inputs != nullptr ? GetInputBusCount() : 0;
        if (plannedSendData_ == nullptr) {
            RunStepsThenUnplannedSends(context, inBuses, clampedBefore);
            return;
        }
        if (directSendingStep_ == 0 || !RunDirectSendingStep(context, inBuses)) {
            RunStepsInLine(context);
        }
        const bool graphClamped = WritePlannedSends(context, inBuses);
        piecesClamped_ =
            clampedBefore & uint8_t(graphClamped || (outputsFromModules_ != 0 && pieceUnclamped_ == 0) ? 1 : 0);
    } else {
        if (kEntry != kDirectStepEntry ||
            !RunDirectStep(inputs, outputs, frames, inputs != nullptr ? GetInputBusCount() : 0, outBuses, stride)) {
            RunStepsWithoutSends(BlockContext{inputs, outputs, frames, n, stride, outBuses, owner->blockStamp_,
                                              SharedState().IsEditorOpen(), ProcessingInputsApart()});
        }
        piecesClamped_ = clampedBefore & uint8_t(outputsFromModules_ != 0 && pieceUnclamped_ == 0 ? 1 : 0);
    }
}

// A graph whose steps alone write its outputs, none on the host's arrays.
// The step loop stays out of line: in this entry it would keep its step in
// memory across each module's call.
__attribute__((noinline)) void YAudioPluginModular::RunStepsBlock(float** inputs, float** outputs, int32_t frames) {
    RunStepsRoad<kStepsAloneEntry>(inputs, outputs, frames);
}

// A graph whose steps alone write its outputs and whose one step may run on
// the host's arrays; a block the direct step turns away runs the steps.
__attribute__((noinline)) void YAudioPluginModular::RunDirectStepBlock(float** inputs, float** outputs,
                                                                       int32_t frames) {
    RunStepsRoad<kDirectStepEntry>(inputs, outputs, frames);
}

// A graph the graph latency clears, with no input bus passed through and
// every output bus within the tracked ones: there every output starts
// fresh, in either input mode. The steps and the planned sends in the
// entry; without a plan, the sends as on the general road, which they
// share.
__attribute__((noinline)) void YAudioPluginModular::RunStepsThenSendsBlock(float** inputs, float** outputs,
                                                                           int32_t frames) {
    RunStepsRoad<kStepsThenSendsEntry>(inputs, outputs, frames);
}

__attribute__((noinline)) void YAudioPluginModular::ProcessGraphBlock(float** inputs, float** outputs, int32_t frames) {
    const int32_t n = std::max(GetProcessedChannelCount(), 1);
    const int32_t stride = std::max(GetBusStride(), 1);
    const int32_t outBuses = GetOutputBusCount();
    int32_t inBuses = inputs != nullptr ? GetInputBusCount() : 0;
    if (outputs == nullptr || frames <= 0) {
        return;
    }
    const uint8_t clampedBefore = StartPiece();
    if (slots_.IsEmpty()) {
        ProcessWithoutSlots(inputs, outputs, frames, n, stride);
        return;
    }
    // Sub-blocks never exceed the set-up's block size; a block the buffers
    // cannot hold (no set-up yet), or one on a channel count the routing was
    // not built for, is silence rather than a write past them.
    if (frames > busBufferLength_ || frames > silence_.GetCount() || n != plannedChannels_) {
        for (int32_t b = 0; b < outBuses; ++b) {
            ZeroBus(outputs + b * stride, n, frames);
        }
        return;
    }
    // Input buses the host no longer has since the routing build read as
    // silence, through an array as wide as that build's (the host's own
    // holds only the buses it has); one too wide for it is silence.
    float* padded[kMaxBlockPointers];
    if (inputs != nullptr && inBuses < plannedInputBuses_) [[unlikely]] {
        const int32_t have = std::max(inBuses, 0) * stride;
        const int32_t entries = plannedInputBuses_ * stride;
        if (entries > int32_t(kMaxBlockPointers)) {
            for (int32_t b = 0; b < outBuses; ++b) {
                ZeroBus(outputs + b * stride, n, frames);
            }
            return;
        }
        std::copy_n(inputs, have, padded);
        std::fill(padded + have, padded + entries, silence_.Data());
        inputs = padded;
        inBuses = plannedInputBuses_;
    }
    YAudioPluginModular* owner = StampFeedbackBlock();
    // A graph whose steps alone write its outputs got here only if a guard
    // above turned the block away: it takes the road below.
    // Output buses that hold nothing of this block yet: the first send or
    // input that reaches one is copied there, and one that nothing reaches
    // is zeroed at the end, so no bus is zeroed only to be added into.
    const int32_t freshCount = std::min(outBuses, int32_t(kMaxBlockPointers));
    uint8_t fresh[kMaxBlockPointers];
    const bool clear = clearOutputs_ != 0;
    const auto covered = [&](int32_t b) { return b < outputCovered_.GetCount() && outputCovered_[b] != 0; };
    if (inputMixMode_ == 0) {
        const bool pass = !passFlags_.IsEmpty() && passFlags_[0] != 0 && inBuses >= 1;
        if (pass) {
            CopyBus(inputs, outputs, n, frames);
        } else if (steps_.IsEmpty()) {
            for (int32_t b = 0; b < outBuses; ++b) {
                ZeroBus(outputs + b * stride, n, frames);
            }
            return;
        }
        // A redirected step or the pass-through writes the covered buses;
        // with a graph latency no step writes an output, and all start
        // empty.
        for (int32_t b = 0; b < freshCount; ++b) {
            fresh[b] = clear || !((pass && b == 0) || covered(b)) ? 1 : 0;
        }
    } else {
        // A redirected step writes its bus over the silence it starts from;
        // a step that fails half-way leaves silence rather than what the
        // host's buffer held.
        for (int32_t b = 0; b < freshCount; ++b) {
            fresh[b] = clear || !covered(b) ? 1 : 0;
            if (fresh[b] == 0) {
                ZeroBus(outputs + b * stride, n, frames);
            }
        }
    }
    for (int32_t b = freshCount; b < outBuses; ++b) {
        ZeroBus(outputs + b * stride, n, frames);
    }
    const BlockContext context{inputs,
                               outputs,
                               frames,
                               n,
                               stride,
                               freshCount,
                               owner->blockStamp_,
                               SharedState().IsEditorOpen(),
                               ProcessingInputsApart()};
    RunStepsAndSends(context, inBuses, outBuses, fresh, clampedBefore);
}

__attribute__((always_inline)) inline void YAudioPluginModular::RunStepsAndSends(const BlockContext& context,
                                                                                 int32_t inBuses, int32_t outBuses,
                                                                                 uint8_t* fresh,
                                                                                 uint8_t clampedBefore) {
    RunSteps(context);
    const bool graphClamped =
        (!sends_.IsEmpty() || inputMixMode_ != 0) && WriteSendsAndInputs(context, inBuses, outBuses, fresh);
    for (int32_t b = 0; b < context.freshCount; ++b) {
        if (fresh[b] != 0) {
            ZeroBus(context.outputs + b * context.stride, context.n, context.frames);
        }
    }
    // Outputs the last adds clamped are within the limit whatever the
    // modules left; otherwise they are when copies of the modules' clamped
    // outputs.
    piecesClamped_ =
        clampedBefore & uint8_t(graphClamped || (outputsFromModules_ != 0 && pieceUnclamped_ == 0) ? 1 : 0);
}

// The steps-then-sends block without a plan (its allocation failed): every
// output starts fresh and the sends go as on the general road. Out of line:
// the entry's frame stays without the fresh bytes.
__attribute__((noinline)) void YAudioPluginModular::RunStepsThenUnplannedSends(const BlockContext& context,
                                                                               int32_t inBuses, uint8_t clampedBefore) {
    uint8_t fresh[kMaxBlockPointers];
    std::memset(fresh, 1, sizeof(fresh));
    RunStepsAndSends(context, inBuses, context.freshCount, fresh, clampedBefore);
}

bool YAudioPluginModular::WriteSendsAndInputs(const BlockContext& context, int32_t inBuses, int32_t outBuses,
                                              uint8_t* fresh) {
    // The input buses mixed straight into the outputs are bounded by the
    // host's buses on both sides.
    const int32_t passLimit = inputMixMode_ != 0 ? std::min({busCount_, inBuses, passFlags_.GetCount()}) : 0;
    float** inputs = context.inputs;
    float** outputs = context.outputs;
    const int32_t n = context.n;
    const int32_t freshCount = context.freshCount;
    const int32_t stride = context.stride;
    // A bus's last write of the block (as the routing build found them),
    // when it adds, clamps the sums as it stores them, so the host's own
    // clamp need not read the bus again; not where a buffer serves two
    // output channels, whose sum the host clamps only once both have added
    // into it, nor where the frame mixes, scales, limits or resamples the
    // block after the processing: those must see the sums as they are.
    constexpr int32_t kMaxTracked = 64;
    const bool fuse = clampingAdds_ != 0 && FrameHandsOutputsOver() && outBuses == lastWritesOutputs_ &&
                      inBuses <= lastWritesInputs_ && freshCount <= kMaxTracked &&
                      OutputChannelsDistinct(outputs, freshCount, n, stride);
    uint64_t clamped = 0;  // buses whose last write clamped every channel
    // Into output bus b: channels of from (null entries are silence).
    const auto put = [&](int32_t b, float* const* from, const AlignedEntry* aligned, bool last)
        __attribute__((always_inline)) {
        const bool first = b < freshCount && fresh[b] != 0;
        bool all = !first && last;
        PutSend(outputs + b * stride, from, aligned, first, all, context);
        if (first) {
            fresh[b] = 0;
        }
        if (all) {
            clamped |= uint64_t(1) << b;
        }
    };
    const int32_t sourceStride = busBufferStride_;
    for (int32_t i = 0; i < sends_.GetCount(); ++i) {
        const Send& send = sends_[i];
        // A bus at or above the output count leaves as a send into the
        // outputs there are (the division only where it is one).
        const int32_t b =
            uint32_t(send.output) < uint32_t(outBuses) ? send.output : send.output % std::max(outBuses, 1);
        if (send.writtenBy >= 0 && steps_[send.writtenBy]->sentInPlace) {
            // Its step wrote it into the output, as the first writer there.
            fresh[b] = 0;
            continue;
        }
        float* const* sources = sendSources_.Data() + i * sourceStride;
        const AlignedEntry entry = AlignedEntryOf(send);
        const AlignedEntry* aligned = entry.aligner != nullptr ? &entry : nullptr;
        if (n <= sourceStride) {
            put(b, sources, aligned, fuse && send.lastWrite != 0);
            continue;
        }
        // A send reads the channels its bus has; the rest add nothing.
        float* from[kMaxBlockPointers];
        int32_t c = 0;
        for (; c < sourceStride; ++c) {
            from[c] = sources[c];
        }
        for (; c < n; ++c) {
            from[c] = nullptr;
        }
        put(b, from, aligned, fuse && send.lastWrite != 0);
    }
    for (int32_t i = 0; i < passLimit; ++i) {
        if (passFlags_[i] != 0 && (outBuses == 1 || i < outBuses)) {
            put(outBuses == 1 ? 0 : i, inputs + i * stride, nullptr, fuse && passLastWrite_[i] != 0);
        }
    }
    // Every bus the host clamps zeroed at the end or clamped by its last
    // add.
    const int32_t clampedBuses = GetClampedBusCount();
    bool clampedAll = fuse && n >= GetClampedChannelCount() && clampedBuses <= freshCount;
    for (int32_t b = 0; b < clampedBuses && clampedAll; ++b) {
        clampedAll = fresh[b] != 0 || (clamped >> b & 1) != 0;
    }
    return clampedAll;
}

// Kept inline in both send writers (a call per write costs more than its
// body's bookkeeping). A send an aligner feeds (aligned) delays its input on
// the way; its line moves on where the host left the output out, too.
__attribute__((always_inline)) inline void YAudioPluginModular::PutSend(float* const* out, float* const* from,
                                                                        const AlignedEntry* aligned, bool first,
                                                                        bool& all, const BlockContext& context) {
    const int32_t frames = context.frames;
    for (int32_t c = 0; c < context.n; ++c) {
        if (out[c] == nullptr) {
            if (aligned != nullptr && from[c] != nullptr) {
                DelayIntoOutput(*aligned, c, from[c], nullptr, kAddInto, context);
            }
            continue;
        }
        if (from[c] == nullptr) {
            if (first) {
                std::memset(out[c], 0, sizeof(float) * size_t(frames));
            }
            all = false;
            continue;
        }
        const int32_t how = first ? kCopyInto : all ? kAddClamping : kAddInto;
        if (aligned != nullptr) {
            DelayIntoOutput(*aligned, c, from[c], out[c], how, context);
        } else {
            WriteSamples(how, out[c], from[c], frames, kSampleLimit);
        }
    }
}

// WriteSendsAndInputs for a graph the latency clears, where every output
// starts empty and no input bus is mixed in: the same writes in the same
// order, with the buses tracked in one mask.
__attribute__((always_inline)) inline bool YAudioPluginModular::WritePlannedSends(const BlockContext& context,
                                                                                  int32_t inBuses) {
    float** outputs = context.outputs;
    const int32_t n = context.n;
    const int32_t stride = context.stride;
    const int32_t outBuses = context.freshCount;
    const bool fuse = clampingAdds_ != 0 && inBuses <= lastWritesInputs_ && FrameHandsOutputsOver() &&
                      OutputChannelsDistinct(outputs, outBuses, n, stride);
    uint64_t fresh = outBuses >= 64 ? ~uint64_t(0) : (uint64_t(1) << outBuses) - 1;
    uint64_t clamped = 0;
    const PlannedSend* const end = plannedSendData_ + plannedSendCount_;
    for (const PlannedSend* send = plannedSendData_; send != end; ++send) {
        const uint64_t bit = uint64_t(1) << send->output;
        if (send->writer != nullptr && send->writer->sentInPlace) {
            fresh &= ~bit;
            continue;
        }
        const bool first = (fresh & bit) != 0;
        bool all = !first && fuse && send->lastWrite != 0;
        PutSend(outputs + send->output * stride, send->sources,
                send->aligned.aligner != nullptr ? &send->aligned : nullptr, first, all, context);
        fresh &= ~bit;
        if (all) {
            clamped |= bit;
        }
    }
    for (uint64_t left = fresh; left != 0; left &= left - 1) {
        ZeroBus(outputs + __builtin_ctzll(left) * stride, n, context.frames);
    }
    const int32_t clampedBuses = GetClampedBusCount();
    if (!fuse || n < GetClampedChannelCount() || clampedBuses > outBuses) {
        return false;
    }
    const uint64_t need = clampedBuses <= 0 ? 0 : clampedBuses >= 64 ? ~uint64_t(0) : (uint64_t(1) << clampedBuses) - 1;
    return ((fresh | clamped) & need) == need;
}

// In line in the send loop, its one caller: a call per channel costs more
// than the bookkeeping around the kernels.
__attribute__((always_inline)) inline void YAudioPluginModular::DelayIntoOutput(const AlignedEntry& aligned, int32_t c,
                                                                                float* from, float* out, int32_t how,
                                                                                const BlockContext& context) {
    YDelayBuffer& line = *aligned.lines[c];
    const int32_t frames = context.frames;
    const float* input =
        context.inputs != nullptr ? context.inputs[aligned.source * context.stride + c] : silence_.Data();
    if (input == nullptr) {
        // A host input channel left out: as the aligner delays it.
        aligned.aligner->DelayChannel(context.inputs, aligned.entry, c, frames, context.stride);
        if (out != nullptr) {
            WriteSamples(how, out, from, frames, kSampleLimit);
        }
        return;
    }
    // The block's first samples are the ring's oldest, the rest the
    // input's; the ring then keeps the input's last ones. Where those
    // oldest wrap round the ring they are read into the bus buffer, which
    // nothing else uses.
    if (out != nullptr) {
        const int32_t early = std::min(frames, line.GetLength());
        const float* ring = line.Run(0, early);
        if (ring == nullptr) {
            line.Read(0, from, early);
            ring = from;
        }
        if (how == kAddClamping) {
            // Both runs through one clamp.
            AddClampingOutputPieces(out, ring, early, input, frames - early, kSampleLimit);
        } else {
            WriteSamples(how, out, ring, early, kSampleLimit);
            WriteSamples(how, out + early, input, frames - early, kSampleLimit);
        }
    }
    line.Write(input, frames);
}

bool YAudioPluginModular::OutputsClampedByChildren() const {
    return piecesClamped_ != 0 && clampMark_ == GetClampedBlockCount();
}

namespace {

// A child's word that it runs inside its host's block, and whether its
// block's inputs stand apart from its outputs, withdrawn when the block
// ends, however it ends.
class ApartForBlock {
public:
    ApartForBlock(YAudioPlugin& module, const YAudioPlugin& host, bool apart) : module_(module) {
        module_.SetBlockInputsApart(apart);
        module_.SetBlockHost(&host);
    }
    ~ApartForBlock() {
        module_.SetBlockInputsApart(false);
        module_.SetBlockHost(nullptr);
    }
    ApartForBlock(const ApartForBlock&) = delete;
    ApartForBlock& operator=(const ApartForBlock&) = delete;

private:
    YAudioPlugin& module_;
};

}  // namespace

// Inline in every caller: a call per step costs more than its body. A
// step on the host's own arrays (the direct step) writes every output bus
// the host has; any other writes its output groups through its arrays,
// which a failure then silences, so nothing but the step stays live for it.
template <bool kOnHostArrays>
__attribute__((always_inline)) inline void YAudioPluginModular::RunModule(ProcessStep& step, float** in, float** out,
                                                                          int32_t frames, bool inputsApart,
                                                                          bool writesOutputs) {
    YAudioPlugin& module = *step.slot->module;
    const uint32_t clamped = module.GetClampedBlockCount();
    // A module that throws out of its block gives up its piece, which is
    // silence then; the step around it goes on as for any other piece (its
    // aligner, mute, meters and feedback tap), so delayed buses stay
    // delayed and lines continuous.
    try {
        // Kept buffers apart, and the host's own inputs apart from its
        // outputs: the module need not ask.
        const ApartForBlock apart(module, *this, inputsApart);
        YAudioPluginInterface::ProcessChildBlock(&module, in, out, frames, step.layout, *this);
    } catch (const YException&) {
        SilenceFailedPiece(kOnHostArrays ? out : step.outputEntries,
                           kOnHostArrays ? GetOutputBusCount() : step.outputGroups, frames);
    } catch (...) {
        SilenceFailedPiece(kOnHostArrays ? out : step.outputEntries,
                           kOnHostArrays ? GetOutputBusCount() : step.outputGroups, frames);
        LogMessage("SYSTEM EXCEPTION! YAudioPluginModular::Processor::Process plugin"_ys);
    }
    step.heldFrames = frames;
    if (module.GetClampedBlockCount() == clamped && writesOutputs) {
        // Passed through busy, asleep or failed: its outputs are unknown.
        pieceUnclamped_ = 1;
    }
}

void YAudioPluginModular::SilenceFailedPiece(float** out, int32_t groups, int32_t frames) {
    // Part of a block, or none of it, over what the buffers held: an older
    // block, or the input in place. Blocks run on the channel count the
    // routing was planned for.
    const int32_t stride = std::max(GetBusStride(), 1);
    for (int32_t g = 0; g < groups; ++g) {
        ZeroBus(out + g * stride, plannedChannels_, frames);
    }
    pieceUnclamped_ = 1;
}

// The routing build's bindings: only the host's entries change from block
// to block. Inline in both step roads.
__attribute__((always_inline)) inline void YAudioPluginModular::BindHostEntries(ProcessStep& step,
                                                                                const BlockContext& context) {
    float** in = step.inputEntries;
    float** out = step.outputEntries;
    if (const int32_t count = step.inputBindingCount; count > 0) {
        // A block without host inputs reads silence there, never the
        // pointers an earlier block left (buffers the host may since have
        // freed, or handed over as this block's outputs).
        const int32_t* bindings = step.inputBindingPairs;
        if (float* const* inputs = context.inputs) {
            for (int32_t i = 0; i < count; i += 2) {
                in[bindings[i]] = inputs[bindings[i + 1]];
            }
        } else {
            for (int32_t i = 0; i < count; i += 2) {
                in[bindings[i]] = silence_.Data();
            }
        }
    }
    const int32_t* bindings = step.outputBindingPairs;
    for (int32_t i = 0; i < step.outputBindingCount; i += 2) {
        out[bindings[i]] = context.outputs[bindings[i + 1]];
    }
}

// A step with nothing around its module (as built: no aligner work, no
// output group left to silence; in this block: no mute, feedback tap or
// DWB skip, and sends that go straight into the outputs) in the block's own
// loop of a block without meters: the same bindings and module call as
// RunStep, without its call and its checks. false: the step needs RunStep.
__attribute__((always_inline)) inline bool YAudioPluginModular::RunPlainStep(ProcessStep& step,
                                                                             const BlockContext& context) {
    const Processor& slot = *step.slot;
    if (step.plain == 0 || slot.mute != 0 || slot.feedbackChannel >= 0 || slot.skipWeighted != 0 ||
        (slot.dwb != 0 && slot.module->IsBypassed())) {
        return false;
    }
    if (step.plain == ProcessStep::kPlainSending) {
        // In place only as RunStep would put them there.
        const int32_t count = step.sendBindingCount;
        if (slot.dwb != 0 || slot.module->IsBypassed() || step.sendOutputsEnd > context.freshCount) {
            return false;
        }
        const int32_t* bindings = step.sendBindingPairs;
        for (int32_t i = 0; i < count; i += 2) {
            step.outputEntries[bindings[i]] = context.outputs[bindings[i + 1]];
        }
        step.sentInPlace = true;
    }
    BindHostEntries(step, context);
    RunModule<false>(step, step.inputPointerCount > 0 ? step.inputEntries : nullptr, step.outputEntries, context.frames,
                     step.fixedEntriesApart && context.inputsApart, step.outputBindingCount > 0);
    return true;
}

// RunPlainStep for a direct sending step, the one step of its graph, on the
// host's arrays instead of its own bound to them: the same checks (a block
// the editor meters runs the step through RunStep), and the host's arrays
// must hold the step's entries. In line in the steps-then-sends entry.
__attribute__((always_inline)) inline bool YAudioPluginModular::RunDirectSendingStep(const BlockContext& context,
                                                                                     int32_t inBuses) {
    ProcessStep& step = *steps_[0];
    const Processor& slot = *step.slot;
    if (context.metering ||
        (step.inputPointerCount > 0 && (context.inputs == nullptr || directInputEntries_ > inBuses * context.stride)) ||
        directOutputEntries_ > context.freshCount * context.stride || slot.mute != 0 || slot.feedbackChannel >= 0 ||
        slot.skipWeighted != 0 || slot.dwb != 0 || slot.module->IsBypassed() ||
        step.sendOutputsEnd > context.freshCount) {
        return false;
    }
    // Its sends go in place, as RunPlainStep puts them; like there, the
    // step writes no output but through them.
    step.sentInPlace = true;
    RunModule<true>(step, step.inputPointerCount > 0 ? context.inputs : nullptr, context.outputs, context.frames,
                    step.fixedEntriesApart && context.inputsApart, false);
    return true;
}

// Out of line: the block's entry stays small for the direct step.
__attribute__((noinline)) void YAudioPluginModular::RunSteps(const BlockContext& context) { RunStepsInLine(context); }

// RunSteps' loop, in line where a block's road calls nothing else before
// its sends (a call fewer). A block the editor meters runs every step
// through RunStep.
__attribute__((always_inline)) inline void YAudioPluginModular::RunStepsInLine(const BlockContext& context) {
    if (context.metering) {
        for (ProcessStep* step : steps_) {
            RunStep(*step, context);
        }
        return;
    }
    for (ProcessStep* step : steps_) {
        if (!RunPlainStep(*step, context)) {
            RunStep(*step, context);
        }
    }
}

// RunSteps for a graph whose steps alone write its outputs: it has no
// sends, so a plain step never sends, and a block the editor meters runs
// every step through RunStep.
__attribute__((noinline)) void YAudioPluginModular::RunStepsWithoutSends(const BlockContext& context) {
    if (context.metering) {
        for (ProcessStep* step : steps_) {
            RunStep(*step, context);
        }
        return;
    }
    for (ProcessStep* step : steps_) {
        const Processor& slot = *step->slot;
        if (step->plain != ProcessStep::kPlain || slot.mute != 0 || slot.feedbackChannel >= 0 ||
            slot.skipWeighted != 0 || (slot.dwb != 0 && slot.module->IsBypassed())) {
            RunStep(*step, context);
            continue;
        }
        BindHostEntries(*step, context);
        RunModule<false>(*step, step->inputPointerCount > 0 ? step->inputEntries : nullptr, step->outputEntries,
                         context.frames, step->fixedEntriesApart && context.inputsApart, step->outputBindingCount > 0);
    }
}

void YAudioPluginModular::RunStep(ProcessStep& step, const BlockContext& context) {
    Processor& slot = *step.slot;
    YAudioPlugin& module = *slot.module;
    const int32_t n = context.n;
    const int32_t stride = context.stride;
    const bool bypassed = module.IsBypassed();
    // A module just switched to bypass runs on through its fade, and one
    // block more of the bypass alone, before its slot skips it: that block
    // is what its bus buffers then hold. A skip cut into the fade, or
    // holding it, would click. Where the module's bypass passes its input
    // through, the slot's outputs fade out to the skip's silence as its
    // bypass fades in (WeighForSkip); one switched without a fade is
    // skipped without one.
    const bool fadingOut = bypassed && slot.dwb != 0 && !module.IsBypassSilent() && module.IsBypassFading();
    if (bypassed && slot.dwb != 0 && module.WasBypassedWholeBlock() && SkipFadeEnded(slot, module)) {
        slot.skipped = 1;
        if (!module.IsStoppedBypassed()) {
            // Emptied as the frame empties a module its own bypass stops:
            // switched back on, it fades in from silence rather than from
            // what it held when it was skipped.
            CallStoppedChild(module, &YAudioPlugin::StopBypassed);
        }
        // Bus buffers keep its last block; a host output the step would
        // have written directly holds no audio of ours, so it is
        // silenced (a channel the host left out has nothing to hold).
        HoldLastBlock(step, context.frames);
        for (int32_t g = 0; g < step.outputGroups; ++g) {
            const int32_t m = step.outputMap[g * stride];
            if (m >= 0) {
                for (int32_t c = 0; c < n; ++c) {
                    if (float* out = context.outputs[step.outputMap[g * stride + c]]) {
                        std::memset(out, 0, sizeof(float) * size_t(context.frames));
                    }
                }
            }
        }
        // The row's other buses go on through its aligner.
        if (step.aligner != nullptr) {
            step.aligner->Process(*this, context.inputs, context.frames, n, stride, &step.outputs);
        }
        return;
    }
    BindHostEntries(step, context);
    float** in = step.inputEntries;
    float** out = step.outputEntries;
    const int32_t outputBindings = step.outputBindingCount;
    if (const int32_t count = step.sendBindingCount; count > 0) {
        // Its sends straight into the outputs, or back into its bus
        // buffers: a module that may be skipped next block (DWB) must
        // leave its bus buffer holding this block.
        const bool inPlace = !bypassed && slot.dwb == 0 && step.sendOutputsEnd <= context.freshCount;
        const int32_t* bindings = step.sendBindingPairs;
        for (int32_t i = 0; i < count; i += 2) {
            out[bindings[i]] = inPlace ? context.outputs[bindings[i + 1]] : step.sendBuffers[i / 2];
        }
        step.sentInPlace = inPlace;
    }
    const bool metering = context.metering;
    if (metering && !bypassed && step.inputPointerCount > 0) {
        const double peak = PeakOf(in, std::min(n, step.inputs.GetCount()), context.frames);
        UpdateMeter(slot.MeterItem(Processor::kMeterIn), std::sqrt(peak), context.frames);
        UpdateMeterDb(slot.MeterItem(Processor::kMeterInDb), 20.0 * std::log10(std::max(peak, 1e-5)), context.frames);
    }
    RunModule<false>(step, step.inputPointerCount > 0 ? in : nullptr, out, context.frames,
                     step.fixedEntriesApart && context.inputsApart, outputBindings > 0);
    for (int32_t g = step.writtenGroups; g < step.outputGroups; ++g) {
        ZeroBus(out + g * stride, n, context.frames);
    }
    if (slot.skipWeighted != 0 || fadingOut) {
        WeighForSkip(step, fadingOut, context);
    }
    slot.skipped = 0;
    if (slot.mute != 0) {
        for (int32_t g = 0; g < step.outputGroups; ++g) {
            ZeroBus(out + g * stride, n, context.frames);
        }
    }
    if (metering && !bypassed && step.outputGroups > 0) {
        const double peak = PeakOf(out, n, context.frames);
        UpdateMeter(slot.MeterItem(Processor::kMeterOut), std::sqrt(peak), context.frames);
        UpdateMeterDb(slot.MeterItem(Processor::kMeterOutDb), 20.0 * std::log10(std::max(peak, 1e-5)), context.frames);
    }
    if (step.outputGroups > 0 && slot.feedbackChannel >= 0) {
        TapFeedback(slot, out, context);
    }
    if (step.aligner != nullptr) {
        step.aligner->Process(*this, context.inputs, context.frames, n, stride);
    }
}

__attribute__((always_inline)) inline bool YAudioPluginModular::RunDirectStep(float** inputs, float** outputs,
                                                                              int32_t frames, int32_t inBuses,
                                                                              int32_t outBuses, int32_t stride) {
    ProcessStep& step = *steps_[0];
    const Processor& slot = *step.slot;
    // The step's entries are the host's only where the host's arrays hold
    // as many; the meters, a bypassed or muted slot and a block without
    // inputs for a module that reads some take the full road.
    if ((step.inputPointerCount > 0 && (inputs == nullptr || directInputEntries_ > inBuses * stride)) ||
        directOutputEntries_ > outBuses * stride || slot.mute != 0 || slot.skipWeighted != 0 ||
        slot.module->IsBypassed() || SharedState().IsEditorOpen()) {
        return false;
    }
    RunModule<true>(step, step.inputPointerCount > 0 ? inputs : nullptr, outputs, frames,
                    step.fixedEntriesApart && ProcessingInputsApart(), true);
    return true;
}

bool YAudioPluginModular::SkipFadeEnded(Processor& slot, const YAudioPlugin& module) {
    if (module.IsBypassSilent() || !module.IsBypassFading()) {
        // Its bypass gives the silence the skip gives, or it switches
        // without a fade.
        slot.skipFade.Hold(1.0f);
        slot.skipWeighted = 0;
        return true;
    }
    if (!module.HasSeenBypass()) {
        // Bypassed since its set-up: nothing of it was heard to fade out.
        slot.skipFade.Hold(0.0f);
        slot.skipWeighted = 1;
        slot.skipSilent = 1;
        slot.skipWait = 0;
    }
    return slot.skipSilent != 0;
}

void YAudioPluginModular::WeighForSkip(ProcessStep& step, bool fadingOut, const BlockContext& context) {
    Processor& slot = *step.slot;
    YSmoothFade& fade = slot.skipFade;
    const int32_t frames = context.frames;
    if (slot.skipped != 0) {
        // Run again after a skip emptied it: its processing (and its dry
        // path) is silent for its latency, and a fade in setting off before
        // the sound is there would bring it in at a weight already risen.
        slot.skipWait = slot.module->GetDryPathDelay();
    }
    if (slot.skipWait > 0) {
        fade.Hold(0.0f);
        slot.skipWait = std::max(slot.skipWait - frames, 0);
    } else {
        const int32_t samples = std::max(int32_t(kSkipFadeSeconds * GetSampleRate() + 0.5), 1);
        fade.HeadFor(fadingOut ? 0.0f : 1.0f, samples);
    }
    const bool silent = !fade.Active() && fade.to == 0.0f;
    if (fade.Active() || silent) {
        const int32_t n = context.n;
        const int32_t stride = context.stride;
        float** out = step.outputEntries;
        for (int32_t g = 0; g < step.outputGroups; ++g) {
            if (silent) {
                ZeroBus(out + g * stride, n, frames);
                continue;
            }
            for (int32_t c = 0; c < n; ++c) {
                if (float* x = out[g * stride + c]) {
                    for (int32_t i = 0; i < frames; ++i) {
                        x[i] *= fade.WeightAt(i);
                    }
                }
            }
        }
    }
    fade.Advance(frames);
    slot.skipSilent = silent ? 1 : 0;
    slot.skipWeighted = fade.Active() || fade.to != 1.0f ? 1 : 0;
}

void YAudioPluginModular::HoldLastBlock(ProcessStep& step, int32_t frames) {
    // What a buffer only this step writes holds beyond its last block is an
    // older block, which would sound again in this one's place: it carries
    // silence until the module writes it.
    if (step.sentInPlace) {
        // That block went straight into the host's outputs.
        for (float* buffer : step.soleSendBuffers) {
            std::memset(buffer, 0, sizeof(float) * size_t(busBufferLength_));
        }
        step.sentInPlace = false;
    }
    if (frames > step.heldFrames) {
        for (float* buffer : step.soleBuffers) {
            std::memset(buffer + step.heldFrames, 0, sizeof(float) * size_t(frames - step.heldFrames));
        }
        step.heldFrames = frames;
    }
}

void YAudioPluginModular::TapFeedback(const Processor& slot, float* const* outputs, const BlockContext& context) {
    if (slot.feedbackChannel < 0 || slot.feedbackChannel >= kFeedbackChannelCount || feedback_ == nullptr) {
        return;
    }
    FeedbackChannel& channel = feedback_[slot.feedbackChannel];
    // Two slots feeding one channel in a block sum; the first write of a
    // block overwrites what the previous block left.
    const bool overwrite = channel.Prepare(context.frames, context.n, context.stamp);
    const float gain = float(slot.feedbackGain);
    for (int32_t c = 0; c < channel.channelCount; ++c) {
        const float* from = outputs[c];
        float* to = channel.Channel(c);
        if (from == nullptr) {
            continue;
        }
        if (overwrite) {
            for (int32_t i = 0; i < channel.sampleCount; ++i) {
                to[i] = from[i] * gain;
            }
        } else {
            VecAddScaled(to, from, channel.sampleCount, gain);
        }
    }
}

// ---------------------------------------------------------------------------
// Latency aligner

void YAudioPluginModular::LatencyAligner::Prepare(YAudioPluginModular& host, int32_t channelCount) {
    channels = channelCount;
    for (YDelayBuffer* line : lines) {
        delete line;
    }
    lines.Clear(false);
    pointers.Clear(false);
    lines.AppendRepeated(buses.GetCount() * channels, nullptr);
    pointers.AppendRepeated(buses.GetCount() * channels, nullptr);
    for (int32_t b = 0; b < buses.GetCount(); ++b) {
        const Bus& bus = buses[b];
        for (int32_t c = 0; c < channels; ++c) {
            pointers[b * channels + c] = host.GetBusBuffer(bus.bus, c, bus.half);
            if (bus.delay > 0) {
                auto* line = new YDelayBuffer();
                lines[b * channels + c] = line;
                line->Reserve(bus.delay);
                line->SetLength(bus.delay);
            }
        }
    }
}

void YAudioPluginModular::LatencyAligner::Process(YAudioPluginModular& host, float** inputs, int32_t frames, int32_t n,
                                                  int32_t stride, const YArray<float*, 12>* held) {
    const int32_t count = std::min(n, channels);
    const auto isHeld = [held](const float* buffer) {
        return held != nullptr && std::find(held->begin(), held->end(), buffer) != held->end();
    };
    for (int32_t b = 0; b < buses.GetCount(); ++b) {
        const Bus& bus = buses[b];
        if (bus.delay <= 0 || bus.atSend != 0) {
            continue;
        }
        float** channel = pointers.Data() + b * channels;
        if (held != nullptr && std::any_of(channel, channel + count, isHeld)) {
            continue;
        }
        for (int32_t c = 0; c < count; ++c) {
            DelayChannel(inputs, b, c, frames, stride);
        }
    }
}

void YAudioPluginModular::LatencyAligner::DelayChannel(float** inputs, int32_t b, int32_t c, int32_t frames,
                                                       int32_t stride) const {
    float* to = pointers[b * channels + c];
    if (to == nullptr) {
        return;
    }
    if (const int32_t source = buses[b].source; source >= 0) {
        // A block without host inputs delays silence: the buffer still
        // holds what the line gave out last block, which would go round
        // again.
        if (inputs == nullptr) {
            std::memset(to, 0, sizeof(float) * size_t(frames));
        } else if (const float* from = inputs[source * stride + c]; from != nullptr && from != to) {
            std::memcpy(to, from, sizeof(float) * size_t(frames));
        }
    }
    lines[b * channels + c]->ProcessInPlace(to, frames);
}
