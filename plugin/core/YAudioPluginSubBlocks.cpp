// The sub-block road of YAudioPlugin: a block at the processing rate goes
// through the ChannelMode and surround mapping, is cut where parameter
// ramps and scheduled MIDI events need it, and every piece runs the
// prepare, process and finish steps.
//
// The host's buffers and pointer arrays stay as the host gave them: the
// road works on its own pointer arrays on the stack, and the modes that
// change the input signal (mid/side, negation, zeroing) work on copies of
// the input buses taken from the scratch pool.
#include <algorithm>
#include <atomic>
#include <climits>
#include <new>
#include <cstring>

#include "core/containers/YScratchBufferPool.h"
#include "core/errors/YException.h"
#include "platform/ipp/Vector.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YAudioPluginPiece.inl"
#include "simd/kernels/KernelTable.h"

namespace ipp = lh::platform::ipp;

namespace {

using Mode = YAudioPlugin::ChannelModeNumber;

// The two-channel modes change the input signal, except where they only
// choose which channel is processed.
bool ChangesInputSignal(int32_t mode) { return mode >= YAudioPlugin::kModeMono; }

// Modes whose processed channel is the second one: the road exchanges the
// channels around the processing.
bool ProcessesSecondChannel(int32_t mode) {
    return mode == YAudioPlugin::kModeRight || mode == YAudioPlugin::kModeStereo ||
           mode == YAudioPlugin::kModeRightZeroLeft || mode == YAudioPlugin::kModeStereoZeroMono;
}

void CopyChannel(const float* from, float* to, int32_t frames) {
    if (from != nullptr && to != nullptr && from != to) {
        ipp::Copy_32f(from, to, frames);
    }
}

void ZeroChannel(float* channel, int32_t frames) {
    if (channel != nullptr) {
        ipp::Zero_32f(channel, frames);
    }
}

// Channel 0 becomes the mid, channel 1 the side signal, in place.
void MidSideEncode(float* const* pair, int32_t frames) {
    if (pair[0] != nullptr && pair[1] != nullptr) {
        VecLeftRightToMidSide(pair[0], pair[1], pair[0], pair[1], frames);
    }
}

// Mid and side back to left and right, in place.
void MidSideDecode(float* const* pair, int32_t frames) {
    if (pair[0] != nullptr && pair[1] != nullptr) {
        VecMidSideToLeftRight(pair[0], pair[1], pair[0], pair[1], frames);
    }
}

// The input side of a two-channel mode on one bus's pointers (copies).
void TransformInputPair(int32_t mode, float** pair, int32_t frames) {
    switch (mode) {
        case YAudioPlugin::kModeRight: std::swap(pair[0], pair[1]); break;
        case YAudioPlugin::kModeMono:
        case YAudioPlugin::kModeMonoStereo:
        case YAudioPlugin::kModeMonoZeroStereo: MidSideEncode(pair, frames); break;
        case YAudioPlugin::kModeStereo:
        case YAudioPlugin::kModeStereoZeroMono:
            MidSideEncode(pair, frames);
            std::swap(pair[0], pair[1]);
            break;
        case YAudioPlugin::kModeLeftRightNegated:
            if (pair[1] != nullptr) {
                VecNegate(pair[1], frames);
            }
            break;
        case YAudioPlugin::kModeLeftZeroRight: ZeroChannel(pair[1], frames); break;
        case YAudioPlugin::kModeRightZeroLeft:
            std::swap(pair[0], pair[1]);
            ZeroChannel(pair[1], frames);
            break;
        default: break;
    }
}

// The active channels of each bus; the rest of the bus's stride is null.
// Plain loops: a bus holds a few pointers, fewer than a library call to
// copy or fill them costs, and every block makes two such arrays. In line
// in the road's pointer mapping, as every block's call would cost more
// than a stereo bus's copy.
__attribute__((always_inline)) inline void CopyBusPointers(float* const* from, float** to, int32_t buses,
                                                           int32_t stride, int32_t active) {
    if (active >= stride) {
        // Every channel of the stride is active (stereo on stereo buses):
        // one run of pointers.
        CopyFewPointers(from, to, buses * stride);
        return;
    }
    for (int32_t b = 0; b < buses; ++b) {
        float* const* bus = from + b * stride;
        float** copy = to + b * stride;
        for (int32_t c = 0; c < active; ++c) {
            copy[c] = bus[c];
        }
        for (int32_t c = active; c < stride; ++c) {
            copy[c] = nullptr;
        }
    }
}

// Moves pointers on by frames samples, two in one vector add: the pieces
// of a block move every channel of both sides on, once a piece.
using PointerPair = int64_t __attribute__((vector_size(16)));

// Stereo in and out: two adds, no loop.
__attribute__((always_inline)) inline void MoveFourPointers(float** pointers, int32_t frames) {
    const int64_t bytes = int64_t(frames) * int64_t(sizeof(float));
    const PointerPair step = {bytes, bytes};
    PointerPair pairs[2];
    std::memcpy(pairs, pointers, sizeof pairs);
    pairs[0] += step;
    pairs[1] += step;
    std::memcpy(pointers, pairs, sizeof pairs);
}

void MovePointers(float** pointers, int32_t count, int32_t frames) {
    using Pair = PointerPair;
    const int64_t bytes = int64_t(frames) * int64_t(sizeof(float));
    const Pair step = {bytes, bytes};
    int32_t k = 0;
    for (; k + 2 <= count; k += 2) {
        Pair pair;
        std::memcpy(&pair, pointers + k, sizeof pair);
        pair += step;
        std::memcpy(pointers + k, &pair, sizeof pair);
    }
    if (k < count) {
        pointers[k] += frames;
    }
}

// Gives a pooled buffer back when the block ends, however it ends.
class PooledBuffer {
public:
    PooledBuffer() = default;
    ~PooledBuffer() {
        if (record_ != nullptr) {
            YScratchBufferPool::Shared().Release(&record_);
        }
    }
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;

    float* Take(int64_t floats) {
        if (floats > INT32_MAX / int64_t(sizeof(float))) {
            throw std::bad_alloc();
        }
        record_ = YScratchBufferPool::Shared().Get(int32_t(floats * int64_t(sizeof(float))));
        return record_->As<float>();
    }

private:
    YScratchBuffer* record_ = nullptr;
};

}  // namespace

void YAudioPlugin::MapRoadPointers(float* const* inputs, float* const* outputs, float** in, float** out,
                                   int32_t& inBuses, int32_t& outBuses) const {
    const int32_t stride = RoadStride();
    const int32_t active = RoadActiveChannels();
    if (stride == 2 && active == 2 && inputBusCount_ == 1 && outputBusCount_ == 1) {
        // One stereo bus a side, most blocks': the buses fit without the
        // division for their limit, and each copy is two pointers.
        inBuses = inputs != nullptr ? 1 : 0;
        outBuses = 1;
        CopyFewPointers(outputs, out, 2);
        if (inputs != nullptr) {
            CopyFewPointers(inputs, in, 2);
        }
        return;
    }
    inBuses = inputs != nullptr ? std::clamp(inputBusCount_, 0, kMaxRoadPointers / stride) : 0;
    outBuses = std::clamp(outputBusCount_, 0, kMaxRoadPointers / stride);
    CopyBusPointers(inputs, in, inBuses, stride, active);
    CopyBusPointers(outputs, out, outBuses, stride, active);
}

void YAudioPlugin::ProcessSubBlocks(float** inputs, float** outputs, int32_t frames) {
    if (frames <= 0 || outputs == nullptr) {
        return;
    }
    MarkSubBlocksStart();

    const int32_t stride = RoadStride();
    const int32_t active = RoadActiveChannels();
    const int32_t mode = effectiveChannelMode_;
    const bool twoChannelMode = active == 2 && mode >= kModeLeft && mode <= kModeStereoZeroMono;
    const bool surround = mode >= kModeSurround;

    // The road's own pointer arrays, in the host's layout; only the part
    // the buses use is written (and read).
    float* in[kMaxRoadPointers];
    float* out[kMaxRoadPointers];
    int32_t inBuses = 0;
    int32_t outBuses = 0;
    MapRoadPointers(inputs, outputs, in, out, inBuses, outBuses);

    const int32_t dryBuses = globals_.auditionDifference != 0 ? std::min(inBuses, outBuses) : 0;
    PooledBuffer dryCopy;
    float* const dry = dryBuses > 0 ? dryCopy.Take(int64_t(dryBuses) * active * frames) : nullptr;
    if (dry != nullptr) {
        CaptureDryInput(inputs, dry, dryBuses, frames);
    }

    // Inputs the mode changes are copied first, side-chain buses too: the
    // host may still read its buffers.
    PooledBuffer inputCopy;
    if (twoChannelMode && ChangesInputSignal(mode) && inBuses > 0) {
        float* copies = inputCopy.Take(int64_t(inBuses) * 2 * frames);
        for (int32_t b = 0; b < inBuses; ++b) {
            for (int32_t c = 0; c < 2; ++c) {
                float*& channel = in[b * stride + c];
                float* copy = copies + (int64_t(b) * 2 + c) * frames;
                if (channel != nullptr) {
                    ipp::Copy_32f(channel, copy, frames);
                } else {
                    ipp::Zero_32f(copy, frames);
                }
                channel = copy;
            }
        }
    }
    float** const roadIn = inBuses > 0 ? in : nullptr;

    OnChannelsMapped(roadIn, out, frames);
    if (twoChannelMode) {
        for (int32_t b = 0; b < inBuses; ++b) {
            TransformInputPair(mode, in + b * stride, frames);
        }
        if (ProcessesSecondChannel(mode)) {
            for (int32_t b = 0; b < outBuses; ++b) {
                std::swap(out[b * stride], out[b * stride + 1]);
            }
        }
    }

    // Surround: the plug-in sees only the enabled channels, packed to the
    // front of each bus; the others pass by, delayed like the processing.
    float* packedIn[kMaxRoadPointers];
    float* packedOut[kMaxRoadPointers];
    float** procIn = roadIn;
    float** procOut = out;
    if (surround) {
        const YArray<uint8_t, 0, YArrayAligned>& enables = surround_.enabledCopy;
        const auto enabled = [&](int32_t c) { return c < enables.GetCount() && enables[c] != 0; };
        if (enabledChannels_ < active) {
            const auto pack = [&](float* const* from, float** to, int32_t buses) {
                std::fill_n(to, buses * stride, nullptr);
                for (int32_t b = 0; b < buses; ++b) {
                    int32_t k = 0;
                    for (int32_t c = 0; c < active; ++c) {
                        if (enabled(c)) {
                            to[b * stride + k++] = from[b * stride + c];
                        }
                    }
                }
            };
            pack(in, packedIn, inBuses);
            pack(out, packedOut, outBuses);
            procIn = roadIn != nullptr ? packedIn : nullptr;
            procOut = packedOut;
        }
        for (int32_t b = 0; b < outBuses; ++b) {
            for (int32_t c = 0; c < active; ++c) {
                if (!enabled(c)) {
                    PassUnprocessed(b < inBuses ? in[b * stride + c] : nullptr, out[b * stride + c], b * active + c,
                                    frames);
                }
            }
        }
    }

    // Asked once for all the pieces of the block.
    pieceStepsIdle_ = PieceStepsIdle();

    // Cut at parameter events and scheduled MIDI events.
    int32_t limit = subBlockLimit_;
    int32_t first = std::max(InterpolationPrepare(frames, limit, modulationBlockSize_), 1);
    SortScheduledMIDI();
    for (const ScheduledMIDIEvent& event : scheduledMIDI_) {
        if (event.offset > 0) {
            first = std::min(first, event.offset);
            break;
        }
    }
    subBlockOffset_ = 0;
    if (first >= frames) {
        // Each step returns at once on an empty queue or list.
        DispatchDueMIDIEvents(frames, false);
        InterpolationProcess(frames, frames);
        ProcessAudio(procIn, procOut, frames);
        InterpolationFinish();
        CompactScheduledMIDI();
    } else {
        RunPieces(procIn, procOut, procIn != nullptr ? inBuses * stride : 0, outBuses * stride, frames, first, limit);
        // MIDI a module sends between blocks is placed from the block's
        // start, not from its last piece's.
        subBlockOffset_ = 0;
        InterpolationFinish();
        CompactScheduledMIDI();
    }

    // Asked again by the next block.
    pieceStepsIdle_ = false;
    if (twoChannelMode) {
        FinishTwoChannelMode(in, inBuses, out, outputs, outBuses, frames);
    }
    if (surround) {
        const YArray<double, 0, YArrayAligned>& volumes = surround_.volumes;
        for (int32_t b = 0; b < outBuses; ++b) {
            for (int32_t c = 0; c < std::min(active, volumes.GetCount()); ++c) {
                float* channel = outputs[b * stride + c];
                if (channel != nullptr && volumes[c] != 1.0) {
                    ipp::MulC_32f_I(float(volumes[c]), channel, frames);
                }
            }
        }
    }
    if (dry != nullptr) {
        SubtractDryInput(dry, outputs, dryBuses, frames);
    }
}

// The pieces of a block cut at least once: each piece's MIDI, parameter
// steps and processing, then the transport and the channels moved on.
// procIn (null without inputs) and procOut hold inEntries and outEntries
// pointers in the host's layout.
void YAudioPlugin::RunPieces(float* const* procIn, float* const* procOut, int32_t inEntries, int32_t outEntries,
                             int32_t frames, int32_t first, int32_t limit) {
    // The pieces' pointer arrays side by side, the inputs' first.
    float* pieces[2 * kMaxRoadPointers];
    const int32_t entries = inEntries + outEntries;
    float** const pieceIn = procIn != nullptr ? pieces : nullptr;
    float** const pieceOut = pieces + inEntries;
    CopyFewPointers(procIn, pieces, inEntries);
    CopyFewPointers(procOut, pieceOut, outEntries);
    // The pieces' channels move on together; the entries past a bus's
    // processed channels are empty. When every entry carries a channel
    // (every channel of the stride processed, none missing: the usual
    // block) the arrays move whole; otherwise the entries that carry one
    // are listed once for the block, not looked for per piece.
    bool whole = true;
    for (int32_t k = 0; k < entries && whole; ++k) {
        whole = pieces[k] != nullptr;
    }
    float** moving[2 * kMaxRoadPointers];
    int32_t movingCount = 0;
    if (!whole) {
        for (int32_t k = 0; k < entries; ++k) {
            if (pieces[k] != nullptr) {
                moving[movingCount++] = &pieces[k];
            }
        }
    }
    // Pieces after the first are marked as such until the block's
    // pieces end, however they end.
    struct FirstPieceNext {
        bool& later;
        ~FirstPieceNext() { later = false; }
    } firstPieceNext{laterPiece_};
    // The pieces' marks of this plug-in's changes on this thread (the
    // points' values, the modulators' writes) stay plain for the piece that
    // follows, which takes them; what the last piece leaves is published as
    // the loop ends, however it ends.
    const OwnMarks marks(*this, true);
    // Set-ups change the rate, and the frame the tempo, only between
    // blocks.
    const double rate = processingRate_;
    const double tempo = playbackInfo_.tempo;
    // One loop for each way the channels move on, so that a piece asks
    // none of them: moveOn(frames) moves them on after each piece but the
    // last.
    const auto runLoop = [&](auto&& moveOn) __attribute__((always_inline)) {
        int32_t remaining = frames;
        int32_t length = first;
        // The beats of the last piece's length, by the one expression every
        // piece's step takes, so the transport lands where it always did;
        // most pieces of a cut block have the length of the one before.
        int32_t beatsLength = 0;
        double beats = 0.0;
        for (;;) {
            length = std::clamp(length, 1, remaining);
            // Asked here: a block cut only at parameter points has no
            // message left to send at most of its pieces.
            if (midiSent_ < scheduledMIDI_.GetCount()) {
                length = std::clamp(DispatchDueMIDIEvents(length, true), 1, remaining);
            }
            const int32_t next = StepParameterQueuesMarked(length, limit);
            RunPiece(pieceIn, pieceOut, length);
            remaining -= length;
            if (remaining <= 0) {
                break;
            }
            laterPiece_ = true;
            playbackInfo_.samplePosition += length;
            if (rate > 0.0) {
                if (length != beatsLength) {
                    beatsLength = length;
                    beats = PieceBeats(length, tempo, rate);
                }
                playbackInfo_.ppqPosition += beats;
            }
            subBlockOffset_ += length;
            moveOn(length);
            length = next;
        }
    };
    if (whole && entries == 4) {
        runLoop([&](int32_t n) { MoveFourPointers(pieces, n); });
    } else if (whole) {
        runLoop([&](int32_t n) { MovePointers(pieces, entries, n); });
    } else {
        runLoop([&](int32_t n) {
            for (int32_t k = 0; k < movingCount; ++k) {
                *moving[k] += n;
            }
        });
    }
}

double YAudioPlugin::PieceBeats(int32_t length, double tempo, double rate) {
    const double n = length * tempo;
    const int32_t k = subBlockBeats_[0].Holds(n, rate)   ? 0
                      : subBlockBeats_[1].Holds(n, rate) ? 1
                                                         : 1 - recentPieceBeats_;
    recentPieceBeats_ = uint8_t(k);
    return subBlockBeats_[k].Get(n, rate, [](double a, double r) { return a / 60.0 / r; });
}

// The output side of a two-channel mode: the channel the mode leaves
// unprocessed is passed through (or silenced), then mid and side are
// decoded. in and out are the road's arrays as the processing saw them;
// outputs the host's, in its own channel order.
void YAudioPlugin::FinishTwoChannelMode(float* const* in, int32_t inBuses, float* const* out, float* const* outputs,
                                        int32_t outBuses, int32_t frames) {
    const int32_t mode = effectiveChannelMode_;
    const int32_t stride = RoadStride();
    for (int32_t b = 0; b < outBuses; ++b) {
        float* second = out[b * stride + 1];
        const auto passSecond = [&] {
            PassUnprocessed(b < inBuses ? in[b * stride + 1] : nullptr, second, b, frames);
            ProcessBypassed(second, frames, 1);
        };
        const auto silenceSecond = [&] {
            ZeroChannel(second, frames);
            ProcessBypassed(second, frames, 1);
        };
        switch (mode) {
            case kModeLeft:
            case kModeLeftZeroRight:
            case kModeRight:
            case kModeRightZeroLeft: passSecond(); break;
            case kModeMono:
            case kModeStereo:
                passSecond();
                MidSideDecode(outputs + b * stride, frames);
                break;
            case kModeMonoStereo: MidSideDecode(outputs + b * stride, frames); break;
            case kModeMonoZeroStereo:
            case kModeStereoZeroMono:
                silenceSecond();
                MidSideDecode(outputs + b * stride, frames);
                break;
            default: break;
        }
    }
}

// A channel the processing leaves out: its input, delayed by the latency
// through its disabled-channel line so it stays aligned, or silence for a
// bus without input.
void YAudioPlugin::PassUnprocessed(const float* from, float* to, int32_t line, int32_t frames) {
    const YArray<YDelayBuffer*>& lines = delayLines_[kDisabledChannelLines];
    if (from == nullptr) {
        ZeroChannel(to, frames);
    } else if (compensationLatency_ > 0 && line < lines.GetCount() && to != nullptr) {
        lines[line]->Process(from, to, frames);
    } else {
        CopyChannel(from, to, frames);
    }
}

// "AuditionDifference" lets the user hear what the processing adds: the
// output less the input as the block received it. The input is kept
// before processing, since hosts that process in place overwrite it, and
// it passes through the audition lines to line up with the latency.
void YAudioPlugin::CaptureDryInput(float* const* inputs, float* dry, int32_t buses, int32_t frames) {
    const int32_t stride = RoadStride();
    const int32_t active = RoadActiveChannels();
    const YArray<YDelayBuffer*>& lines = delayLines_[kAuditionLines];
    for (int32_t b = 0; b < buses; ++b) {
        for (int32_t c = 0; c < active; ++c) {
            const int32_t line = b * active + c;
            const float* from = inputs[b * stride + c];
            float* to = dry + int64_t(line) * frames;
            if (from == nullptr) {
                ipp::Zero_32f(to, frames);
            } else if (compensationLatency_ > 0 && line < lines.GetCount()) {
                lines[line]->Process(from, to, frames);
            } else {
                ipp::Copy_32f(from, to, frames);
            }
        }
    }
}

void YAudioPlugin::SubtractDryInput(const float* dry, float* const* outputs, int32_t buses, int32_t frames) {
    const int32_t stride = RoadStride();
    const int32_t active = RoadActiveChannels();
    for (int32_t b = 0; b < buses; ++b) {
        for (int32_t c = 0; c < active; ++c) {
            if (float* wet = outputs[b * stride + c]; wet != nullptr) {
                ipp::Sub_32f_I(dry + (int64_t(b) * active + c) * frames, wet, frames);
            }
        }
    }
}

void YAudioPlugin::SortScheduledMIDI() {
    // Insertion sort: stable, in place, and linear for the usual list that
    // arrives in order.
    ScheduledMIDIEvent* events = scheduledMIDI_.Data();
    const int32_t n = scheduledMIDI_.GetCount();
    for (int32_t i = 1; i < n; ++i) {
        const ScheduledMIDIEvent event = events[i];
        int32_t j = i;
        while (j > 0 && events[j - 1].offset > event.offset) {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = event;
    }
}

int32_t YAudioPlugin::DispatchDueMIDIEvents(int32_t length, bool capByParameterEvents) {
    // Messages the MIDI processing schedules meanwhile wait behind the rest.
    const int32_t count = scheduledMIDI_.GetCount();
    if (midiSent_ >= count) {
        return length;
    }
    // Offsets are stored from midiElapsed_ frames back; the list stays in
    // place until the block's end, and while messages go out it is not
    // compacted.
    const int32_t elapsed = midiElapsed_;
    const bool firstDue = scheduledMIDI_[midiSent_].offset - elapsed <= 0;
    midiDispatching_ = true;
    if (firstDue) {
        // A message may switch a modulator or the arpeggiator on.
        pieceStepsIdle_ = false;
    }
    // The handlers' lock is held by another thread only while it resets
    // the counts: rather than wait, the due messages stay in the list, in
    // order, and go at the next piece (or the next block's start) that
    // finds it free. The piece is not cut for them meanwhile.
    const bool dispatched = !firstDue || TryLocked([&] {
        while (midiSent_ < count && scheduledMIDI_[midiSent_].offset - elapsed <= 0) {
            const ScheduledMIDIEvent event = scheduledMIDI_[midiSent_++];
            ProcessMIDIEvent(event.bytes);
        }
    });
    midiDispatching_ = false;
    if (!dispatched) {
        for (int32_t i = midiSent_; i < count; ++i) {
            if (scheduledMIDI_[i].offset - elapsed > 0) {
                length = std::min(length, scheduledMIDI_[i].offset - elapsed);
                break;
            }
        }
    } else if (midiSent_ < count) {
        length = std::min(length, scheduledMIDI_[midiSent_].offset - elapsed);
    }
    if (capByParameterEvents && firstDue) {
        length = std::min(length, NextParameterEventPosition());
    }
    length = std::max(length, 1);
    midiElapsed_ = elapsed + length;
    return length;
}

void YAudioPlugin::SilenceFailedPiece(float** outputs, int32_t frames) {
    // Processing that gave up part-way leaves part of a block, and what
    // the buffers held before: an older block, or the input in place.
    // The piece is silence instead.
    const int32_t stride = std::max(GetBusStride(), 1);
    const int32_t channels = std::min(GetProcessedChannelCount(), stride);
    for (int32_t b = 0; b < GetOutputBusCount(); ++b) {
        ZeroChannels(outputs + b * stride, channels, frames);
    }
}

void YAudioPlugin::ProcessAudio(float** inputs, float** outputs, int32_t frames) { RunPiece(inputs, outputs, frames); }

bool YAudioPlugin::NoModulatorEnabled() const {
    for (const YLFO* modulator : modulators_) {
        if (modulator->IsModulatorEnabled()) {
            return false;
        }
    }
    return true;
}

void YAudioPlugin::RewritePhaseSyncGroups() {
    sharedState_->phaseSyncTouched = 0;
    for (YPluginSharedState::PhaseSyncEntry& group : sharedState_->phaseSync) {
        if (group.calls < group.claimMark) {
            group.claimed = 0;
        }
        group.phase = group.endPhase;
        group.rate = 0.0;
        group.calls = 0;
    }
}

void YAudioPlugin::ProcessBlockModulation(int32_t frames) {
    ProcessTriggerReleases(frames);
    ProcessMultiParameters(frames);
    if (arp_ != nullptr) {
        arp_->Process(frames);
    }
}
