// The processing set-up of YAudioPlugin: rates, the ChannelMode table and
// the channel counts it gives, block-size limits, the per-block flags,
// Reinitialize and the configuration a parent hands its children.
#include <algorithm>
#include <cmath>

#include "core/errors/YException.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YAudioPluginPiece.inl"
#include "plugin/core/YMixSupport.h"

const YAudioPlugin::ChannelModeInfo YAudioPlugin::kChannelModes[kChannelModeCount] = {
    {"Left + Right", 2, 2, 0},
    {"Left", 1, 2, 0},
    {"Right", 1, 2, 0},
    {"Mono", 1, 2, 1},
    {"Stereo", 1, 2, 1},
    {"Mono + Stereo", 2, 2, 1},
    {"Left + Right (neg)", 2, 2, 0},
    {"Left & zero Right", 1, 2, 0},
    {"Right & zero Left", 1, 2, 0},
    {"Mono & zero Stereo", 1, 2, 1},
    {"Stereo & zero Mono", 1, 2, 1},
    {"Surround", 8, 8, 0},
    {"Ambisonics", kAmbisonicsChannels[0], kMaxRoadChannels, 0},
};

namespace {

// The surround modes need a third channel; a narrower class runs as
// "Left + Right".
constexpr int32_t kSurroundMinChannels = 3;
// Beyond these processed channel counts a block is cut into shorter pieces,
// so per-block work stays bounded in the wide layouts.
struct BlockLimit {
    int32_t channels;
    int32_t frames;
};
constexpr BlockLimit kBlockLimits[] = {{32, 128}, {16, 256}, {8, 512}};

}  // namespace

void YAudioPlugin::Setup() {
    if (sampleRate_ < 1.0) {
        return;
    }
    GuardedCall("YAudioPlugin::Setup", [&] {
        YPluginSetupLock lock(*this, false);
        Setup_Locked();
    });
}

void YAudioPlugin::Setup_Locked() {
    GuardedCall("YAudioPlugin::Setup_Locked", [&] {
        UpdateOversamplingFactor();
        processingRate_ = std::min(oversamplingFactor_, kMaxFactorInUse) * sampleRate_;
        // The steps below see a running transport at 120 BPM; the base
        // set-up then marks the record as not reported.
        playbackInfo_.Reset();
        playbackInfo_.tempo = 120.0;
        playbackInfo_.ppqPosition = 0.0;
        playbackInfo_.barStartPosition = 0.0;
        playbackInfo_.samplePosition = 0;
        busFlags_ |= kBusNoBlockSinceSetup;
        // Per-parameter modulators drift only while the plug-in processes.
        modulationSources_.SetRunning(true);

        SetupChannels();
        // Early as well, so the oversampler's states are prepared for the
        // blocks this set-up allows, not the previous one's.
        UpdateMaxBlockSize();
        SetupOversampler(true);
        // The rate the blocks really run at, should the oversampler have
        // taken a smaller factor.
        processingRate_ = factorInUse_ * sampleRate_;

        // Modulation: the MultiParameters stop their glides and ramps at
        // their values (their links take them now); the modulators restart
        // and send their start values.
        UpdateMultiParametersActive();
        for (YMultiParameter* multi : multiParameters_) {
            multi->FinishAtTarget();
        }
        SetupModulators();
        if (arp_ != nullptr) {
            arp_->Reset();
        }

        // Under the MIDI lock, as the handlers count: a host above this
        // one (a nested host rebuilding under its own lock) may be passing
        // MIDI through it meanwhile.
        Locked([&] {
            YMIDIProcessorBase::Reset();
            lastNoteChannel_ = -1;
            heldNotes_ = 0;
        });
        scheduledMIDI_.Clear(false);
        midiSent_ = 0;
        midiElapsed_ = 0;
        Prepare();
        UpdateFromParameters();
        sharingFlags_.fetch_and(uint8_t(~kShareParametersChanged));

        UpdateLatencyCompensation();
        if (options_.Has(14, 4) || parent_ == nullptr) {
            ResetBlockState();
        }
        // After a set-up, silence puts the plug-in to sleep at the end of
        // its first block instead of after two seconds.
        sleepMonitor_.ArmAfterSetup();
        SetupAnalyzers(false);

        UpdateMaxBlockSize();
        gainScratch_.SetCount(internalMaxBlockSize_);
        YMixScratch::Warm(internalMaxBlockSize_);
        PrepareFrame();
        PublishRoadLayout();
        YAudioPluginBase::Setup_Locked();
        if ((sharingFlags_.fetch_and(uint8_t(~kShareParametersChanged)) & kShareParametersChanged) != 0) {
            UpdateFromParameters();
        }
    });
}

void YAudioPlugin::SetupChannels() {
    int32_t mode = channelMode_ < 0 || channelMode_ >= kChannelModeCount ? kModeLeftRight : channelMode_;
    if (mode >= kModeSurround && options_.maxChannels < kSurroundMinChannels) {
        mode = kModeLeftRight;
    }
    effectiveChannelMode_ = mode;
    const int32_t channels = std::max(channelCount_, 0);
    channels_ = channels;
    modeChannels_ = kChannelModes[mode].modeChannels;
    activeChannels_ = std::min(channels, kChannelModes[mode].maxActive);
    const bool surround = mode >= kModeSurround;

    if (IsAttached()) {
        // A child processes every channel its parent hands it; the parent
        // set its bus stride.
        if (surround) {
            activeChannels_ = modeChannels_ = channels;
        }
    } else {
        if (mode == kModeAmbisonics) {
            modeChannels_ = ambisonicsOrder_ < kAmbisonicsOrders ? kAmbisonicsChannels[ambisonicsOrder_]
                                                                 : std::max(customAmbisonicsChannels_, 1);
            activeChannels_ = std::min(channels, modeChannels_);
        } else if (mode == kModeSurround) {
            activeChannels_ = std::min(channels, modeChannels_);
        }
        busStride_ = channels < kSurroundMinChannels ? 2 : channels;
    }
    // The road indexes at most the bus stride and its stack arrays.
    activeChannels_ = std::min({activeChannels_, std::max(busStride_, 0), kMaxRoadChannels});

    enabledChannels_ = activeChannels_;
    if (surround) {
        YArray<uint8_t, 0, YArrayAligned>& enables = surround_.enabledCopy;
        const int32_t known = std::min(enables.GetCount(), surround_.enabled.GetCount());
        for (int32_t c = 0; c < known; ++c) {
            enables[c] = surround_.enabled[c];
        }
        enabledChannels_ = 0;
        for (int32_t c = 0; c < std::min(activeChannels_, enables.GetCount()); ++c) {
            enabledChannels_ += enables[c] != 0 ? 1 : 0;
        }
        if (enabledChannels_ == 0 && enables.GetCount() > 0) {
            enables[0] = 1;
            enabledChannels_ = 1;
        }
        modeChannels_ = std::min(modeChannels_, enabledChannels_);
    }
    processedChannels_ = std::min(activeChannels_, modeChannels_);
    if (parent_ == nullptr) {
        sharedState_->midSide = kChannelModes[mode].midSide;
    }
}

void YAudioPlugin::UpdateMaxBlockSize() {
    int32_t frames = hostMaxBlockSize_ < 1 ? kUnannouncedBlockSize : hostMaxBlockSize_;
    for (const BlockLimit& limit : kBlockLimits) {
        if (processedChannels_ >= limit.channels) {
            frames = std::min(frames, limit.frames);
            break;
        }
    }
    internalMaxBlockSize_ = frames;
}

void YAudioPlugin::UpdateProcessingFlags(int32_t frames) { UpdateProcessingFlagsInLine(frames); }

void YAudioPlugin::Reinitialize() {
    Setup();
    ReportLatencyChange();
}

void YAudioPlugin::ReportLatencyChange() {
    const int32_t reported = SettleTotalLatency();
    if (host_ != nullptr) {
        host_->ReportLatency(reported);
        host_->RequestLatencyCheck(YAudioPluginInterface::kLatencyCheckChanged);
    }
    if (IsAttached()) {
        // The parent re-checks its own latency with the child's.
        YValueEventPayload empty;
        empty.sender = this;
        Event(kEventLatency).ExecuteImmediately(&empty);
    }
}

void YAudioPlugin::CopyConfigurationTo(YAudioPlugin* child, bool runSetup) {
    child->options_.maxChannels = std::min(child->options_.maxChannels, options_.maxChannels);
    child->busStride_ = busStride_;
    const int32_t channels = std::max(processedChannels_, child->options_.minChannels);
    child->channelCount_ = channels;
    child->channels_ = channels;
    child->activeChannels_ = channels;
    child->processedChannels_ = channels;
    // Read whole by the child's MIDI triggers, which a host above may run
    // meanwhile.
    StoreUntorn(child->sampleRate_, processingRate_);
    child->processingRate_ = processingRate_;
    child->SetOffline(IsOffline());
    child->PublishRoadLayout();
    if (runSetup) {
        child->Setup();
    }
}

void YAudioPlugin::SetupAnalyzers(bool force) {
    // The analyser set comes with the editor's analysers; until a layout
    // places one there is nothing to set up.
    (void)force;
}
