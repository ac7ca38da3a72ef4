// The steady road: most blocks carry no bypass, fade, extra
// channel, loudness matching, limiter, oversampling, channel mode,
// audition, scheduled MIDI or parameter point. For those the frame's and
// the sub-blocks' steps come to a few, and only those run; whatever else a
// block holds sends it down the full road. Both leave the same outputs,
// transport and state: every condition is read before anything changes,
// and every step whose outcome is not already known still runs.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YAudioPluginClamp.inl"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/core/YAudioPluginPiece.inl"
#include "plugin/core/YMixSupport.h"
#include "plugin/core/YOutputClamp.h"

bool YAudioPlugin::RunSteadyFrame(float** inputs, float** outputs, int32_t frames, const YPlaybackInfo& host) {
    // The frame's conditions; the bypass switch is read once, as the full
    // frame reads it. The processing must stand alone, no fade under way
    // (without smart bypass the full frame stands it so). A bypass not yet seen
    // since the set-up is off here, as the full frame would take it.
    // A plug-in with latency keeps recording its dry line, as the full
    // frame does once no bypass plays it.
    const uint8_t bypass = bypassOn_;
    if (!SteadyRoadOn().load(std::memory_order_relaxed) || bypass != 0 || bypassState_ == 1 || bypassFade_.Active() ||
        bypassFade_.to != 1.0f || std::min(channels_, busStride_) > activeChannels_ || loudnessOn_ != 0 ||
        limiterOn_ != 0 || factorInUse_ >= 2) {
        return false;
    }
    bypassState_ = 0;
    RunSteadyFrameSteps(inputs, outputs, frames, host, false);
    return true;
}

// In line in both callers, each with its own road (express known there):
// the express road's block then makes one call fewer.
__attribute__((always_inline)) inline void YAudioPlugin::RunSteadyFrameSteps(float** inputs, float** outputs,
                                                                             int32_t frames, const YPlaybackInfo& host,
                                                                             bool express) {
    const int32_t dryDelay = BypassDelayLength();
    if (!express) {
        ApplyTransport(host);
    } else if (!ContinueTransport(host)) {
        ApplyTransport(host);
        PlanTransport(host, frames);
    }
    lastBlockLength_ = frames;
    bypassFrozen_ = 0;
    UpdateProcessingFlagsInLine(frames);

    DryInput dryInput;
    inputs = dryInput.Take(*this, inputs, outputs, frames);
    // The plan covers every condition of the sub-blocks but the limit the
    // flags just set and the parameter steps' (which marks the block's end
    // as handled, so it goes last).
    const bool piece = express ? ParametersLeaveOnePiece(frames) : RunSteadySubBlocks(inputs, outputs, frames);
    if (piece) {
        if (express) {
            RunSteadyPiece(inputs, outputs, frames, express_.pointerWay[inputs != nullptr ? 1 : 0]);
            ++expressBlocks_;
        }
        ++steadyBlocks_;
    } else {
        // Not steady whole: the next block plans again.
        express_.frames = 0;
        ProcessSubBlocks(inputs, outputs, frames);
    }
    LimitToOutputCeiling(outputs, frames);
    if (dryDelay > 0) {
        RecordDryInput(inputs, frames);
    }
}

// In line in the steady sub-blocks, which ask every block.
__attribute__((always_inline)) inline uint8_t YAudioPlugin::SteadyPointerWayOf(bool withInputs) const {
    const int32_t stride = RoadStride();
    const int32_t fit = kMaxRoadPointers / stride;
    if (roadArraysRead_ != 0 && stride == busStride_ && RoadActiveChannels() >= stride && outputBusCount_ >= 1 &&
        outputBusCount_ <= fit && (!withInputs || inputBusCount_ <= fit)) {
        // Every channel of every bus maps to itself, and the processing
        // writes no entry: the copies would be the arrays themselves.
        return kPointersAsGiven;
    }
    if (stride == busStride_ && RoadActiveChannels() >= stride && outputBusCount_ == 1 && inputBusCount_ <= 1) {
        // One bus a side with every channel active, the usual plug-in:
        // the copies are the first stride entries of each array.
        return kPointersFirstStride;
    }
    return kPointersMapped;
}

bool YAudioPlugin::RunSteadySubBlocks(float** inputs, float** outputs, int32_t frames) {
    // The sub-blocks' conditions, the parameter steps' last: taking them
    // marks the block's end as handled.
    if (frames <= 0 || outputs == nullptr || !ModeMapsEveryChannelToItself() || globals_.auditionDifference != 0 ||
        scheduledMIDI_.GetCount() != 0 || midiSent_ != 0 || midiElapsed_ != 0 || !ParametersLeaveOnePiece(frames)) {
        return false;
    }
    RunSteadyPiece(inputs, outputs, frames, SteadyPointerWayOf(inputs != nullptr));
    return true;
}

// In line in the steady piece and the short road.
__attribute__((always_inline)) inline void YAudioPlugin::SteadyRoadPointers(float** inputs, float** outputs,
                                                                            uint8_t way, float** in, float** out,
                                                                            float**& roadIn, float**& roadOut) const {
    if (way == kPointersAsGiven) {
        roadIn = inputs != nullptr && inputBusCount_ > 0 ? inputs : nullptr;
        roadOut = outputs;
    } else if (way == kPointersFirstStride) {
        const int32_t stride = RoadStride();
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
}

// In line in its two callers, for the same reason.
__attribute__((always_inline)) inline void YAudioPlugin::RunSteadyPiece(float** inputs, float** outputs, int32_t frames,
                                                                        uint8_t way) {
    MarkSubBlocksStart();

    float* in[kMaxRoadPointers];
    float* out[kMaxRoadPointers];
    float** roadIn = nullptr;
    float** roadOut = out;
    SteadyRoadPointers(inputs, outputs, way, in, out, roadIn, roadOut);
    OnChannelsMapped(roadIn, roadOut, frames);

    // One piece. The processing may queue points or MIDI for later blocks,
    // so the steps after it run as on the full road.
    pieceStepsIdle_ = PieceStepsIdle();
    subBlockOffset_ = 0;
    if (HasParameterQueues()) {
        // Points that leave the block whole: the limit as the parameter
        // steps may lower it, for this block only.
        int32_t limit = subBlockLimit_;
        InterpolationPrepare(frames, limit, modulationBlockSize_);
        InterpolationProcess(frames, frames);
    }
    RunPiece(roadIn, roadOut, frames);
    // Both steps return at once with nothing queued or sent; asked here,
    // most blocks make neither call.
    if (HasParameterQueues()) {
        InterpolationFinish();
    }
    if (midiSent_ != 0 || midiElapsed_ != 0) {
        CompactScheduledMIDI();
    }
    pieceStepsIdle_ = false;
}

// In line in both express roads, their only callers.
__attribute__((always_inline)) inline bool YAudioPlugin::ExpressPlanHolds(int32_t frames, bool top, bool asleep) {
    // Everything the roads ask that only a set-up or the frame of a general
    // block changes held when the plan was made, and each of those ends it.
    // What may change between two blocks without either is asked here: the
    // block's length, the option bytes (written in place by their editors),
    // MIDI scheduled or sent, MultiParameters active or due again, and in
    // a surround mode the channels' volumes. Asleep, also whether it may
    // sleep, and no trigger release, arpeggio or MultiParameter step due.
    // First what no writer raises the upkeep word for: the host's call,
    // the MultiParameters (any thread changes their items), and awake the
    // MIDI the processing sends or schedules, asleep the process-wide
    // switch.
    const ExpressPlan& plan = express_;
    if (plan.frames != frames || AreMultiParametersActive() || retryPending_.load(std::memory_order_relaxed) != 0 ||
        (asleep ? !ProcessSleepOnSilence().load(std::memory_order_relaxed) || AreMultiParametersDue() ||
                      AreMultiParameterMetersDue()
                : scheduledMIDI_.GetCount() != 0 || midiSent_ != 0 || midiElapsed_ != 0)) {
        return false;
    }
    // At the top of the road the word is this plug-in's alone, and its
    // writers raise it after writing what follows (a plan's end too). Down
    // since a block of this plan asked, that block's answer stands; up, it
    // is taken down before asking, so a write meanwhile reaches the next
    // block.
    if (top && !TakeUpkeep() && plan.checked != 0) {
        return true;
    }
    // Asleep, no block since the plan processed, and only a processed
    // block sends MIDI or sets a trigger release.
    const bool holds = plan.generation == ExpressGenerationOfTree() &&
                       std::memcmp(&plan.globals, &globals_, sizeof(GlobalOptions)) == 0 &&
                       (effectiveChannelMode_ < kModeSurround || SurroundVolumesAtUnity()) &&
                       scheduledMIDI_.GetCount() == 0 && midiSent_ == 0 && midiElapsed_ == 0 &&
                       (!asleep || (MaySleep() && !releasesPending_ && arp_ == nullptr));
    express_.checked = holds && top ? 1 : 0;
    return holds;
}

bool YAudioPlugin::RunExpressBlock(float** inputs, float** outputs, int32_t frames, const YPlaybackInfo& host,
                                   bool top) {
    // Awake, with the bypass off and the road's switch on.
    if (express_.asleep != 0 || asleep_ != 0 || LoadUntorn(bypassOn_) != 0 || !ExpressPlanHolds(frames, top, false) ||
        !SteadyRoadOn().load(std::memory_order_relaxed)) {
        return false;
    }
    dryMixed_ = 0;
    RunSteadyFrameSteps(inputs, outputs, frames, host, true);
    return true;
}

void YAudioPlugin::PlanUpkeptBlock(int64_t expressBefore, int32_t frames) {
    // An awake express block whole, its plan kept, is one whose checks
    // held: the next block may leave them out where the word stays down.
    const bool express =
        expressBlocks_ == expressBefore + 1 && express_.frames == frames && express_.asleep == 0 && asleep_ == 0;
    express_.upkept = express && ShortRoadFits() ? 1 : 0;
    express_.dryDelay = BypassDelayLength();
}

bool YAudioPlugin::ShortRoadFits() const {
    // The piece's modulator and parameter steps have no work (PieceStepsIdle
    // without the modulators' walk: none there, or all switched off) and
    // none becomes due but through a MultiParameter, which the short road
    // asks, or a queued point, which raises the word.
    return arp_ == nullptr && !AreMultiParametersDue() && !AreMultiParameterMetersDue() &&
           (modulatorsOn_ == 0 || modulators_.IsEmpty()) && !HasParameterQueues() && scheduledMIDI_.GetCount() == 0 &&
           midiSent_ == 0 && midiElapsed_ == 0;
}

// In line in the child's block, its one caller, defined below.
__attribute__((always_inline)) inline bool YAudioPlugin::RunUpkeptBlock(float** inputs, float** outputs, int32_t frames,
                                                                        const YPlaybackInfo& host) {
    // What the upkeep word does not cover: the block's own length, the
    // set-ups (theirs and their hosts'), the switches, the sleep, and the
    // MultiParameters, whose items any thread may change. What a host's
    // stop left out raised the word (CallStoppedChild).
    if (express_.upkept == 0 || express_.frames != frames || asleep_ != 0 || LoadUntorn(bypassOn_) != 0 ||
        AreMultiParametersActive() || retryPending_.load(std::memory_order_relaxed) != 0 ||
        express_.generation != ExpressGenerationOfTree() || !SteadyRoadOn().load(std::memory_order_relaxed)) {
        return false;
    }
    // A block begun, as the held block counts it: what keeps a record over
    // the pieces of one block (the limiter's ceiling) tells this one apart.
    ++begunBlocks_;
    // The express road's steps, each where it has work.
    dryMixed_ = 0;
    if (!ContinueTransport(host)) {
        ApplyTransport(host);
        PlanTransport(host, frames);
    }
    lastBlockLength_ = frames;
    bypassFrozen_ = 0;
    modulatorAudio_ = 0;
    UpdateBlockSizesInLine(false, frames);
    DryInput dryInput;
    inputs = dryInput.Take(*this, inputs, outputs, frames);
    MarkSubBlocksStart();
    float* in[kMaxRoadPointers];
    float* out[kMaxRoadPointers];
    float** roadIn = nullptr;
    float** roadOut = out;
    SteadyRoadPointers(inputs, outputs, express_.pointerWay[inputs != nullptr ? 1 : 0], in, out, roadIn, roadOut);
    OnChannelsMapped(roadIn, roadOut, frames);
    pieceStepsIdle_ = true;
    subBlockOffset_ = 0;
    RunPiece(roadIn, roadOut, frames);
    LimitToOutputCeiling(outputs, frames);
    // The processing may queue points or MIDI for later blocks (which
    // raises the word): their steps as on the steady piece.
    if (HasParameterQueues()) {
        InterpolationFinish();
    }
    if (midiSent_ != 0 || midiElapsed_ != 0) {
        CompactScheduledMIDI();
    }
    pieceStepsIdle_ = false;
    ++expressBlocks_;
    ++steadyBlocks_;
    ++upkeptBlocks_;
    if (express_.dryDelay > 0) {
        RecordDryInput(inputs, frames);
    }
    return true;
}

// Here, beside the short road, so that the road is in line in it.
void YAudioPluginInterface::ProcessChildBlock(YAudioPlugin* plugin, float** inputs, float** outputs, int32_t frames,
                                              const YRoadLayout& tables, const YAudioPlugin& host) {
    if (outputs == nullptr || outputs[0] == nullptr || frames <= 0) {
        return;
    }
    const YPluginBlockLock lock(*plugin, host);
    // Told of every change it would look for instead of looking: with the
    // word down, the short road on what the last checked block found; with
    // it up, taken down before everything is checked.
    if (lock.Acquired() && !plugin->TakeUpkeep() &&
        plugin->RunUpkeptBlock(inputs, outputs, frames, host.GetPlaybackInfo())) {
        FinishProcessedBlock(*plugin, inputs, outputs, frames, plugin->MaySleep());
        return;
    }
    ProcessCheckedChildBlock(lock, plugin, inputs, outputs, frames, tables, host);
}

bool YAudioPlugin::RunExpressAsleep(float** inputs, float** outputs, int32_t frames, const YPlaybackInfo& host,
                                    bool top) {
    // Still asleep on the plan's channels a side, with no trigger release,
    // arpeggio or MultiParameter step due: of the sleeping block's steps
    // only the transport and the flags have work. A block that sounds goes
    // the general road, which wakes the plug-in; the zeros written
    // meanwhile are in outputs its processing writes. A stereo pair's
    // buffers are known apart from their own finding, more channels' from
    // the skipped blocks' memo.
    const int32_t count = express_.asleepChannels;
    if (express_.asleep == 0 || asleep_ == 0 || inputs == nullptr || !ExpressPlanHolds(frames, top, true) ||
        !(count == 2 ? TwoChannelsKnownApart(inputs, outputs, frames) || FindTwoChannelsApart(inputs, outputs, frames)
                     : QuietChannelsApart(inputs, outputs, count, frames, &sleepApart_)) ||
        !ZeroOutputsWhileScanning(inputs, outputs, count, frames, YSleepMonitor::kThreshold)) {
        return false;
    }
    if (!ContinueTransport(host)) {
        ApplyTransport(host);
        PlanTransport(host, frames);
    }
    lastBlockLength_ = frames;
    // The plan's checks found no MultiParameter active, due or owed a
    // retry: of the flags' update only the block sizes have work.
    modulatorAudio_ = 0;
    UpdateBlockSizesInLine(false, frames * std::max(factorInUse_, 1));
    CountDownLatencyRecheck(frames);
    ++expressBlocks_;
    return true;
}

void YAudioPlugin::PlanExpressAsleep(int32_t frames, float** inputs, int32_t inputCount, int32_t outputCount,
                                     const YPlaybackInfo& host) {
    // The kind of block the asleep express road runs: the channel lists are
    // the arrays themselves, as many a side, few enough for the memo to
    // keep their finding.
    if (expressOn_ == 0 || asleep_ == 0 || inputs == nullptr || inputCount != outputCount || inputCount < 2 ||
        2 * inputCount > YApartMemo::kPointers) {
        express_.frames = 0;
        return;
    }
    MakeExpressPlan(frames, true, host);
    express_.asleepChannels = uint8_t(inputCount);
}

namespace {

// Whether a host record keeps what the last one said besides its position:
// tempo, signature, loop and flags, bit for bit, in one pass of word
// compares.
bool KeepsAllButPosition(const YPlaybackInfo& a, const YPlaybackInfo& b) {
    const auto bits = [](double x) { return std::bit_cast<uint64_t>(x); };
    const uint64_t differ = (bits(a.tempo) ^ bits(b.tempo)) | uint64_t(uint32_t(a.numerator ^ b.numerator)) |
                            uint64_t(uint32_t(a.denominator ^ b.denominator)) |
                            (bits(a.cycleStart) ^ bits(b.cycleStart)) | (bits(a.cycleEnd) ^ bits(b.cycleEnd)) |
                            uint64_t(a.flags ^ b.flags);
    return differ == 0;
}

}  // namespace

// In line in the express roads, awake and asleep, its only callers.
__attribute__((always_inline)) inline bool YAudioPlugin::ContinueTransport(const YPlaybackInfo& host) {
    // The record keeps what the planning block's said besides the position,
    // so ApplyTransport would keep the tempo, the signature, the loop and
    // the play state, and take or continue the position; these are its
    // steps for that case.
    if (express_.continues == 0 || !KeepsAllButPosition(host, express_.host)) {
        return false;
    }
    YPlaybackInfo& t = playbackInfo_;
    t.samplePosition =
        host.samplePosition >= 0 ? host.samplePosition : std::max<int64_t>(blockStartSample_, 0) + lastBlockLength_;
    blockStartSample_ = t.samplePosition;
    // Without a position of the host's own, the plan's beats are the
    // quotient ApplyTransport takes for the last block's length, which
    // the plan's length is.
    t.ppqPosition =
        host.HasPosition() ? host.ppqPosition : (lastPPQPosition_ >= 0.0 ? lastPPQPosition_ : 0.0) + express_.beats;
    t.barStartPosition = host.barStartPosition >= 0.0 || (host.flags & YPlaybackInfo::kPositionValid) != 0
                             ? host.barStartPosition
                             : barStarts_.Of(t, t.ppqPosition);
    uint8_t flags = express_.flags;
    if (std::fabs(t.ppqPosition - lastPPQPosition_) > kJumpQuarterNotes) {
        flags |= YPlaybackInfo::kJumped;
    }
    t.flags = flags;
    lastPPQPosition_ = t.ppqPosition;
    return true;
}

void YAudioPlugin::PlanExpress(int32_t frames, int64_t steadyBefore, const YPlaybackInfo& host) {
    // A block that went the steady road whole found every condition the
    // express road leaves out holding; any other block may have moved the
    // bypass fade, the dry line or the transport's own state.
    if (steadyBlocks_ == steadyBefore || expressOn_ == 0 || asleep_ != 0) {
        express_.frames = 0;
        return;
    }
    MakeExpressPlan(frames, false, host);
}

void YAudioPlugin::MakeExpressPlan(int32_t frames, bool asleep, const YPlaybackInfo& host) {
    express_.generation = ExpressGenerationOfTree();
    express_.frames = frames;
    express_.globals = globals_;
    express_.asleep = asleep ? 1 : 0;
    express_.checked = 0;
    express_.pointerWay[0] = SteadyPointerWayOf(false);
    express_.pointerWay[1] = SteadyPointerWayOf(true);
    PlanTransport(host, frames);
}

void YAudioPlugin::PlanTransport(const YPlaybackInfo& host, int32_t frames) {
    // A record that says nothing of a jump or a change, with a signature of
    // its own: a next record that keeps all but its position continues
    // this one. The beats are ApplyTransport's own quotient for this
    // block's length, which the next block finds as the last one's, and
    // the tempo the record now holds.
    const uint8_t marks = YPlaybackInfo::kJumped | YPlaybackInfo::kTransportChanged;
    const YPlaybackInfo& t = playbackInfo_;
    express_.continues = (host.flags & marks) == 0 && host.numerator > 0 && host.denominator > 0 && t.tempo >= 0.0;
    if (express_.continues == 0) {
        return;
    }
    const double rate = sampleRate_ > 0.0 ? sampleRate_ : 1.0;
    express_.beats = blockBeats_.Divide(frames * t.tempo, rate * 60.0);
    express_.flags = uint8_t((host.flags & YPlaybackInfo::kPlaying) | YPlaybackInfo::kPositionValid);
    express_.host = host;
}
