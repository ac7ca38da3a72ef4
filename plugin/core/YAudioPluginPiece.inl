// One piece of a block (prepare, the plug-in's ProcessBasicPlugin,
// finish), in line in every road that runs pieces: the sub-blocks' piece
// loop, ProcessAudio and the steady road's one piece. Every piece of every
// block would pay the calls. Included only by the plug-in's own sources.
#pragma once

#include <algorithm>
#include <atomic>

#include "plugin/core/YAudioPlugin.h"

// A bus's few pointers, one by one: left to itself the compiler makes the
// loop a string move or a library call, whose start costs more than the
// whole copy. A stereo bus, most blocks', is two moves without the loop.
// The steady road's and the sub-blocks' pointer copies.
__attribute__((always_inline)) inline void CopyFewPointers(float* const* from, float** to, int32_t count) {
    if (count == 2) {
        float* const first = from[0];
        float* const second = from[1];
        to[0] = first;
        to[1] = second;
        return;
    }
    for (int32_t c = 0; c < count; ++c) {
        float* pointer = from[c];
        __asm__("" : "+r"(pointer));
        to[c] = pointer;
    }
}

// In line in the flags' update and the short road, which runs only this
// part: a block with no per-block work takes the internal block size.
__attribute__((always_inline)) inline void YAudioPlugin::UpdateBlockSizesInLine(bool perBlockWork, int32_t frames) {
    int32_t m = sharedState_->modulationBlockSize;
    if (IsOffline()) {
        m = std::min(m, sharedState_->offlineModulationBlockSize);
    }
    modulationBlockSize_ = std::clamp(m, 1, std::max(internalMaxBlockSize_, 1));
    subBlockLimit_ = perBlockWork ? modulationBlockSize_ : std::max(internalMaxBlockSize_, 1);
    if (processingFlagsStep_ != nullptr) {
        processingFlagsStep_(*this, frames);
    }
}

// In line in the steady roads, which run it every block; the other
// callers take it through UpdateProcessingFlags.
__attribute__((always_inline)) inline void YAudioPlugin::UpdateProcessingFlagsInLine(int32_t frames) {
    // No modulator is enabled with targets until modulators process audio.
    modulatorAudio_ = 0;
    // With none active, no retry owed and no flag up, the walk would leave
    // the flags as they are.
    if (AreMultiParametersActive() || retryPending_.load(std::memory_order_relaxed) != 0 || AreMultiParametersDue() ||
        AreMultiParameterMetersDue()) {
        UpdateMultiParameterFlags();
    }
    UpdateBlockSizesInLine(modulatorAudio_ != 0 || AreMultiParametersDue(), frames);
}

// In line in the steady road's one piece and the sub-blocks' start, its
// callers: every block asks once. The modulators' walk stays out of line.
__attribute__((always_inline)) inline bool YAudioPlugin::PieceStepsIdle() const {
    if (arp_ != nullptr || AreMultiParametersDue() || AreMultiParameterMetersDue()) {
        return false;
    }
    return modulatorsOn_ == 0 || NoModulatorEnabled();
}

// In line in the prepare and finish steps: every piece asks.
__attribute__((always_inline)) inline void YAudioPlugin::ResetPhaseSyncGroups() {
    // Only a modulator's group step changes a group, and it marks the shared
    // state: with no step since the last reset, a reset would rewrite the
    // values it left. Every sub-block of a plug-in without phase-synced
    // modulators asks, so that case is answered from the one mark.
    if (sharedState_->phaseSyncTouched != 0) {
        RewritePhaseSyncGroups();
    }
}

// In line in every road that maps its channels (the sub-blocks' start and
// the steady roads): a child's short road would pay the call.
__attribute__((always_inline)) inline void YAudioPlugin::MarkSubBlocksStart() {
    currentTempo_.store(playbackInfo_.tempo, std::memory_order_relaxed);
    if (blockHost_ != nullptr) {
        MarkBlockStartAs(*blockHost_);
    } else {
        MarkBlockStart();
    }
    busFlags_ &= uint8_t(~kBusNoBlockSinceSetup);
}

// In line in every piece's preparation and in a message's handing over:
// each piece of a child's short road would pay the call.
__attribute__((always_inline)) inline void YAudioPlugin::SyncMIDITransport() {
    const YPlaybackInfo& t = playbackInfo_;
    // Every piece asks, and each setter divides: the rate, which seldom
    // changes, goes first and only when it did, so the transport's
    // division sees it. The state ends as with both setters called.
    const double rate = processingRate_ > 0.0 ? processingRate_ : sampleRate_ * factorInUse_;
    if (rate > 0.0 && rate != GetMIDISampleRate()) {
        SetMIDISampleRate(rate);
    }
    SetTransport(t.tempo > 0.0 ? t.tempo : kDefaultTempo, t.ppqPosition > 0.0 ? t.ppqPosition : 0.0,
                 (t.flags & YPlaybackInfo::kPlaying) != 0);
}

// In line in RunPiece, its one caller: every piece of every block would
// pay its call.
__attribute__((always_inline)) inline void YAudioPlugin::ProcessAudio_Prepare(float** inputs, int32_t frames) {
    GuardedCallInLine(
        "YAudioPlugin::ProcessAudio_Prepare", [&]() __attribute__((always_inline)) {
            // A child on its parent's shared state leaves the groups to it.
            if (sharedState_ == &ownSharedState_) {
                ResetPhaseSyncGroups();
            }
            if (laterPiece_) {
                // The tempo and play state as the first piece left them.
                const double position = playbackInfo_.ppqPosition;
                SetTransportPosition(position > 0.0 ? position : 0.0);
            } else {
                SyncMIDITransport();
            }
            // A steady piece has nothing to modulate (PieceStepsIdle). A trigger
            // release is started by a MIDI controller, so it is asked each time.
            if (pieceStepsIdle_ && !releasesPending_) {
                return;
            }
            ProcessModulators(inputs, frames);
            ProcessBlockModulation(frames);
        });
}

// In line in RunPiece, as the preparation is.
__attribute__((always_inline)) inline void YAudioPlugin::ProcessAudio_Finish(int32_t frames) {
    (void)frames;
    GuardedCallInLine(
        "YAudioPlugin::ProcessAudio_Finish", [&]() __attribute__((always_inline)) {
            if (options_.Has(12, 6) && sharedState_ == &ownSharedState_) {
                ResetPhaseSyncGroups();
            }
            FeedAnalyzers();
        });
}

// In line in the piece loop, in ProcessAudio and in the steady road's one
// piece: every piece of every block would pay its call.
__attribute__((always_inline)) inline void YAudioPlugin::RunPiece(float** inputs, float** outputs, int32_t frames) {
    const bool done = GuardedCallInLine(
        "YAudioPlugin::ProcessAudio", [&]() __attribute__((always_inline)) {
            ProcessAudio_Prepare(inputs, frames);
            // The road's own points marked plainly (TakeOwnChanges); other
            // changes are taken from the shared bit, which a plain load
            // finds clear on most pieces. Both are taken, so that neither
            // is left for a later piece to update again.
            const bool own = TakeOwnChanges();
            const bool shared =
                (sharingFlags_.load(std::memory_order_relaxed) & kShareParametersChanged) != 0 &&
                (sharingFlags_.fetch_and(uint8_t(~kShareParametersChanged)) & kShareParametersChanged) != 0;
            if (own || shared) {
                UpdateFromParameters();
            }
            ProcessBasicPlugin(inputs, outputs, frames);
            ProcessAudio_Finish(frames);
        });
    if (!done && outputs != nullptr) [[unlikely]] {
        SilenceFailedPiece(outputs, frames);
    }
}
