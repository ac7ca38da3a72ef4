// The steady road: most blocks carry no bypass, fade, extra
// channel, loudness matching, limiter, oversampling, channel mode,
// audition, scheduled MIDI or parameter point. For those the frame's and
// the sub-blocks' steps come to a few, and only those run; whatever else a
// block holds sends it down the full road. Both leave the same outputs,
// transport and state: every condition is read before anything changes,
// and every step whose outcome is not already known still runs.
#include <algorithm>
#include <atomic>

#include "plugin/core/YAudioPlugin.h"

namespace {

// A bus's few pointers, one by one: left to itself the compiler makes the
// loop a string move, whose start costs more than the whole copy.
void CopyFewPointers(float* const* from, float** to, int32_t count) {
    for (int32_t c = 0; c < count; ++c) {
        float* pointer = from[c];
        __asm__("" : "+r"(pointer));
        to[c] = pointer;
    }
}

}  // namespace

std::atomic<bool>& YAudioPlugin::SteadyRoadOn() {
    static std::atomic<bool> on{true};
    return on;
}

bool YAudioPlugin::RunSteadyFrame(float** inputs, float** outputs, int32_t frames, const YPlaybackInfo& host) {
    // The frame's conditions; the bypass switch is read once, as the full
    // frame reads it. A fade counts as over only at exactly 1: without
    // smart bypass the full frame sets that value.
    // A plug-in with latency keeps recording its dry line, as the full
    // frame does once no bypass plays it.
    const uint8_t bypass = bypassOn_;
    if (!SteadyRoadOn().load(std::memory_order_relaxed) || bypass != 0 || bypassState_ != 0 || bypassFade_ != 1.0f ||
        std::min(channels_, busStride_) > activeChannels_ || loudnessOn_ != 0 || limiterOn_ != 0 || factorInUse_ >= 2) {
        return false;
    }
    const int32_t dryDelay = BypassDelayLength();
    ApplyTransport(host);
    lastBlockLength_ = frames;
    bypassFrozen_ = 0;
    UpdateProcessingFlags(frames);

    DryInput dryInput;
    inputs = dryInput.Take(*this, inputs, outputs, frames);
    if (RunSteadySubBlocks(inputs, outputs, frames)) {
        ++steadyBlocks_;
    } else {
        ProcessSubBlocks(inputs, outputs, frames);
    }
    if (dryDelay > 0) {
        RecordDryInput(inputs, frames);
    }
    return true;
}

bool YAudioPlugin::RunSteadySubBlocks(float** inputs, float** outputs, int32_t frames) {
    // The sub-blocks' conditions, the parameter steps' last: taking them
    // marks the block's end as handled.
    if (frames <= 0 || outputs == nullptr || effectiveChannelMode_ != kModeLeftRight ||
        globals_.auditionDifference != 0 || scheduledMIDI_.GetCount() != 0 || midiSent_ != 0 || midiElapsed_ != 0 ||
        frames > subBlockLimit_ || !TakeParameterIdleBlock()) {
        return false;
    }
    MarkSubBlocksStart();

    float* in[kMaxRoadPointers];
    float* out[kMaxRoadPointers];
    float** roadIn = nullptr;
    float** roadOut = out;
    const int32_t stride = RoadStride();
    const int32_t fit = kMaxRoadPointers / stride;
    if (roadArraysRead_ != 0 && stride == busStride_ && RoadActiveChannels() >= stride && outputBusCount_ >= 1 &&
        outputBusCount_ <= fit && (inputs == nullptr || inputBusCount_ <= fit)) {
        // Every channel of every bus maps to itself, and the processing
        // writes no entry: the copies would be the arrays themselves.
        roadIn = inputs != nullptr && inputBusCount_ > 0 ? inputs : nullptr;
        roadOut = outputs;
    } else if (stride == busStride_ && RoadActiveChannels() >= stride && outputBusCount_ == 1 && inputBusCount_ <= 1) {
        // One bus a side with every channel active, the usual plug-in:
        // the copies are the first stride entries of each array.
        CopyFewPointers(outputs, out, stride);
        if (inputs != nullptr && inputBusCount_ == 1) {
            CopyFewPointers(inputs, in, stride);
            roadIn = in;
        }
    } else {
        int32_t inBuses = 0;
        int32_t outBuses = 0;
        MapRoadPointers(inputs, outputs, in, out, inBuses, outBuses);
        roadIn = inBuses > 0 ? in : nullptr;
    }
    OnChannelsMapped(roadIn, roadOut, frames);

    // One piece. The processing may queue points or MIDI for later blocks,
    // so the steps after it run as on the full road.
    pieceStepsIdle_ = PieceStepsIdle();
    subBlockOffset_ = 0;
    ProcessAudio(roadIn, roadOut, frames);
    InterpolationFinish();
    CompactScheduledMIDI();
    pieceStepsIdle_ = false;
    return true;
}
