// The processing frame of a plug-in: what one host block runs once the block
// locks are held. Signal flow: transport, bypass switch, dry copy, extra
// channels, loudness measurement, processing (oversampled or not), loudness
// correction, limiter, bypass mix or dry-path recording.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YMixSupport.h"
#include "plugin/core/YOutputClamp.h"

namespace {

// Delay lines write into stack pieces of this many samples where their
// output is only mixed or thrown away.
constexpr int32_t kPieceSamples = 256;

// The limiter's fixed coefficients: instant attack, no energy memory.
constexpr double kLimiterPreviousEnergyWeight = 0.0;
constexpr double kLimiterRise = 0.0;
constexpr double kLimiterEnergyDecay = 0.0;

void Copy(const float* from, float* to, int32_t frames) {
    if (from != to) {
        std::memmove(to, from, size_t(frames) * sizeof(float));
    }
}

void Zero(float* channel, int32_t frames) {
    if (channel != nullptr) {
        std::memset(channel, 0, size_t(frames) * sizeof(float));
    }
}

// The channel's input, or null where the block has none.
const float* InputOf(float** inputs, int32_t index) { return inputs != nullptr ? inputs[index] : nullptr; }

// The dry signal: the input, or silence for a missing one, passed through
// line when there is one.
void DryInto(YDelayBuffer* line, const float* input, float* dry, int32_t frames) {
    if (input == nullptr) {
        Zero(dry, frames);
        if (line != nullptr) {
            line->ProcessInPlace(dry, frames);
        }
    } else if (line != nullptr && input != dry && ChannelsOverlap(input, dry, frames)) {
        // An output that starts inside its own input: the line would read
        // samples it has just written, so it runs on the moved copy.
        std::memmove(dry, input, size_t(frames) * sizeof(float));
        line->ProcessInPlace(dry, frames);
    } else if (line != nullptr) {
        line->Process(input, dry, frames);
    } else {
        Copy(input, dry, frames);
    }
}

}  // namespace

int32_t YAudioPlugin::SharedBusCount() const {
    const int32_t stride = std::max(busStride_, 1);
    return BusesInBlock(std::min(inputBusCount_, outputBusCount_), stride);
}

int32_t YAudioPlugin::OutputBusLimit() const { return BusesInBlock(outputBusCount_, std::max(busStride_, 1)); }

// ---------------------------------------------------------------------------
// Set-up

void YAudioPlugin::PrepareFrame() {
    lastBlockLength_ = 0;
    bypassState_ = kBypassUnseen;
    bypassWait_ = 0;
    bypassUnheard_ = 0;
    lastPPQPosition_ = -1.0;
    blockStartSample_ = -1;
    limiterOn_ = globals_.limiter;
    limiterRelease_ = 0.01 * sampleRate_ < 1e-10 ? 0.0 : std::exp(-kLimiterReleaseRate / sampleRate_);
    // Sized in every set-up, so switching the limiter on later needs no
    // allocation on the audio thread.
    limiterState_.SetCount(2 * std::max(activeChannels_, 0));
    std::fill(limiterState_.Data(), limiterState_.Data() + limiterState_.GetCount(), 0.0);
}

void YAudioPlugin::SetupLoudnessMatching(int32_t delay) {
    loudnessOn_ = globals_.agc;
    if (loudnessOn_ != 0) {
        loudness_.Delay = delay;
        loudness_.Setup(activeChannels_, sampleRate_);
    }
}

// ---------------------------------------------------------------------------
// Transport

void YAudioPlugin::ApplyTransport(const YPlaybackInfo& host) {
    YPlaybackInfo& t = playbackInfo_;
    if (host.tempo >= 0.0) {
        t.tempo = host.tempo;
    } else if (t.tempo < 0.0) {
        t.tempo = kDefaultTempo;
    }

    // Unreported positions continue from the previous block's start, not
    // from where the sub-blocks advanced the record to.
    const int64_t lastStart = std::max<int64_t>(blockStartSample_, 0);
    t.samplePosition = host.samplePosition >= 0 ? host.samplePosition : lastStart + lastBlockLength_;
    blockStartSample_ = t.samplePosition;

    // A position moved below zero by the latency compensation is still a
    // reported one: the host says so in its validity flag.
    if (host.HasPosition()) {
        t.ppqPosition = host.ppqPosition;
    } else {
        const double last = lastPPQPosition_ >= 0.0 ? lastPPQPosition_ : 0.0;
        const double rate = sampleRate_ > 0.0 ? sampleRate_ : 1.0;
        t.ppqPosition = last + blockBeats_.Divide(lastBlockLength_ * t.tempo, rate * 60.0);
    }

    if (host.numerator > 0) {
        t.numerator = host.numerator;
    }
    if (host.denominator > 0) {
        t.denominator = host.denominator;
    }
    if (host.barStartPosition >= 0.0 || (host.flags & YPlaybackInfo::kPositionValid) != 0) {
        t.barStartPosition = host.barStartPosition;
    } else {
        if (t.numerator <= 0) {
            t.numerator = 4;
        }
        // The bar's length in quarter notes follows the denominator too.
        t.barStartPosition = barStarts_.Of(t, t.ppqPosition);
    }
    t.cycleStart = host.cycleStart;
    t.cycleEnd = host.cycleEnd;

    const uint8_t playing = host.flags & YPlaybackInfo::kPlaying;
    uint8_t flags = playing | YPlaybackInfo::kPositionValid;
    if ((host.flags & YPlaybackInfo::kTransportChanged) != 0 || playing != (t.flags & YPlaybackInfo::kPlaying)) {
        flags |= YPlaybackInfo::kTransportChanged;
    }
    if ((host.flags & YPlaybackInfo::kJumped) != 0 || std::fabs(t.ppqPosition - lastPPQPosition_) > kJumpQuarterNotes) {
        flags |= YPlaybackInfo::kJumped;
    }
    t.flags = flags;
    lastPPQPosition_ = t.ppqPosition;
}

void YAudioPlugin::RunSleepingBlock(int32_t frames, const YPlaybackInfo& host) {
    ApplyTransport(host);
    lastBlockLength_ = frames;
    // The MultiParameters' and the arpeggiator's per-block steps keep
    // running while asleep (an arpeggio goes on over silence).
    const int32_t processed = frames * std::max(factorInUse_, 1);
    UpdateProcessingFlags(processed);
    ProcessBlockModulation(processed);
}

// ---------------------------------------------------------------------------
// The frame

void YAudioPlugin::ProcessFrame(float** inputs, float** outputs, int32_t frames, const YPlaybackInfo& host) {
    dryMixed_ = 0;
    if (RunSteadyFrame(inputs, outputs, frames, host)) {
        return;
    }
    ApplyTransport(host);
    lastBlockLength_ = frames;

    // The value is read once: a host or editor may switch it at any time.
    const uint8_t bypass = bypassOn_ != 0 ? 1 : 0;
    const bool smart = globals_.smartBypass != 0;
    const bool unheard = bypassUnheard_ != 0 && bypass != bypassState_;
    if (bypass != bypassState_) {
        // The first block after construction or a set-up takes the value as
        // it stands: set while nothing was heard (at load, or by a host
        // before it plays) and over processing that starts afresh, it is no
        // switch, and a fade would sound a bypassed module for 50 ms. Later,
        // a switch during a fade turns it round where it stands, with its
        // slope, instead of jumping to the other side; one after a finished
        // fade sets off from the end it stands at. A bypass its host's skip
        // kept from being heard ends as if unseen.
        const float target = bypass != 0 ? 0.0f : 1.0f;
        if (bypassState_ == kBypassUnseen || unheard) {
            bypassFade_.Hold(target);
        } else {
            bypassFade_.TurnTo(target, BypassFadeSamples());
        }
        bypassState_ = bypass;
        bypassWait_ = 0;
        bypassUnheard_ = 0;
    }
    if (!smart) {
        bypassFade_.Hold(bypassState_ != 0 ? 0.0f : 1.0f);
    }
    bypassWhole_ = bypassState_ == 1 && !bypassFade_.Active() ? 1 : 0;

    // The inputs are taken apart from the outputs before anything writes an
    // output: the extra channels and a held bypass write theirs first, and
    // an output may share samples with another channel's input.
    DryInput dryInput;
    inputs = dryInput.Take(*this, inputs, outputs, frames);

    PassExtraChannels(inputs, outputs, frames);

    const int32_t dryDelay = BypassDelayLength();
    if (bypassState_ != 0 && (!smart || (dryDelay <= 0 && !bypassFade_.Active()))) {
        FreezeForBypass();
        // Host points for the stopped processing are taken as they come
        // (as asleep): queued, they would ramp in the first block back,
        // a bypass late, over processing that starts from silence. Those
        // kept while the locks were busy land first, as in a sleeping
        // block, so neither the state nor a save waits for the processing.
        TakeStoppedBlockValues();
        MixBypass(inputs, outputs, frames, true);
        return;
    }
    const bool woken = bypassFrozen_ != 0;
    bypassFrozen_ = 0;

    UpdateProcessingFlags(frames);
    if (woken) {
        // The processing fades in from the silence its state was emptied
        // to: its MultiParameters' glides, stopped with it halfway, would
        // bring in late the values the host set meanwhile (a reverberator
        // starts on the old ones and is built again a few blocks on).
        FinishMultiParameterGlides();
        // Items that ramp each block from their previous value would slide
        // over the first block from the values before the bypass; like a
        // set-up's first block it starts on the values set meanwhile.
        StartTreeRampsAtValues();
        // Processing with latency that starts from nothing is silent for
        // that long: a fade starting at once would bring its first sound
        // in at a weight already risen, a step. The fade waits whole blocks
        // until the sound is there.
        if (smart && dryDelay > 0 && bypassState_ == 0 && !unheard) {
            bypassWait_ = dryDelay;
        }
    }

    if (loudnessOn_ != 0) {
        if (inputs != nullptr && inputBusCount_ > 0) {
            loudness_.MeasureInput(inputs, frames, activeChannels_);
        } else {
            loudness_.UseFixedInputPower();
        }
    }

    if (factorInUse_ >= 2 && oversampler_ != nullptr && oversamplerChannels_.GetCount() > 0) {
        ProcessOversampled(inputs, outputs, frames);
    } else {
        ProcessSubBlocks(inputs, outputs, frames);
    }
    LimitToOutputCeiling(outputs, frames);

    if (loudnessOn_ != 0) {
        loudness_.ApplyGain(outputs, frames, activeChannels_);
    }
    if (limiterOn_ != 0) {
        ApplyLimiter(outputs, frames);
    }
    if (bypassWait_ > 0) {
        // The dry signal alone, the fade held at its start.
        bypassWait_ = std::max(bypassWait_ - frames, 0);
        const YSmoothFade fade = bypassFade_;
        bypassFade_.Hold(0.0f);
        MixBypass(inputs, outputs, frames, true);
        bypassFade_ = fade;
    } else if (bypassState_ != 0 || bypassFade_.Active()) {
        MixBypass(inputs, outputs, frames, true);
    } else if (dryDelay > 0) {
        RecordDryInput(inputs, frames);
    }
}

void YAudioPlugin::PassExtraChannels(float** inputs, float** outputs, int32_t frames) {
    const int32_t active = activeChannels_;
    const int32_t last = std::min(channels_, busStride_);
    const int32_t extra = channels_ - active;
    if (last <= active) {
        return;
    }
    const YArray<YDelayBuffer*>& lines = delayLines_[kExtraChannelLines];
    const int32_t shared = SharedBusCount();
    for (int32_t b = 0; b < shared; ++b) {
        for (int32_t c = active; c < last; ++c) {
            float* out = outputs[b * busStride_ + c];
            if (out == nullptr) {
                continue;
            }
            const int32_t line = b * extra + (c - active);
            DryInto(line < lines.GetCount() ? lines[line] : nullptr, InputOf(inputs, b * busStride_ + c), out, frames);
        }
    }
    const int32_t outputBuses = OutputBusLimit();
    for (int32_t b = shared; b < outputBuses; ++b) {
        for (int32_t c = active; c < last; ++c) {
            Zero(outputs[b * busStride_ + c], frames);
        }
    }
}

namespace {

// Whether an input channel the frame reads (the first `active` of each bus)
// is missing or shares samples with an output channel it writes. Layouts
// wider than a few channels a side that the lowest and highest starts do
// not answer are answered yes, so their inputs are copied.
bool InputsMayChange(float* const* inputs, float* const* outputs, int32_t inBuses, int32_t outBuses, int32_t stride,
                     int32_t active, int32_t frames) {
    constexpr int32_t kComparedChannels = 8;
    // The usual block: every input present, and all of them below or all
    // above every output, so no pair can share a sample. The lowest and
    // highest start of each side answer that in one pass.
    uintptr_t inLow = UINTPTR_MAX;
    uintptr_t inHigh = 0;
    for (int32_t i = 0; i < inBuses * stride; i += stride) {
        for (int32_t c = 0; c < active; ++c) {
            const uintptr_t in = reinterpret_cast<uintptr_t>(inputs[i + c]);
            if (in == 0) {
                return true;
            }
            inLow = std::min(inLow, in);
            inHigh = std::max(inHigh, in);
        }
    }
    uintptr_t outLow = UINTPTR_MAX;
    uintptr_t outHigh = 0;
    for (int32_t o = 0; o < outBuses * stride; o += stride) {
        for (int32_t d = 0; d < active; ++d) {
            if (const uintptr_t out = reinterpret_cast<uintptr_t>(outputs[o + d])) {
                outLow = std::min(outLow, out);
                outHigh = std::max(outHigh, out);
            }
        }
    }
    const uintptr_t bytes = uintptr_t(std::max(frames, 1)) * sizeof(float);
    if (outLow > outHigh || inHigh < outLow - std::min(outLow, bytes - 1) ||
        inLow - std::min(inLow, bytes - 1) > outHigh) {
        return false;
    }
    if (inBuses * active > kComparedChannels || outBuses * active > kComparedChannels) {
        return true;
    }
    // Every input channel against every output channel, straight from the
    // arrays: a block asks with a pair or two a side.
    for (int32_t i = 0; i < inBuses * stride; i += stride) {
        for (int32_t c = 0; c < active; ++c) {
            const float* in = inputs[i + c];
            if (in == nullptr) {
                return true;
            }
            for (int32_t o = 0; o < outBuses * stride; o += stride) {
                for (int32_t d = 0; d < active; ++d) {
                    const float* out = outputs[o + d];
                    if (out != nullptr && ChannelsOverlap(in, out, std::max(frames, 1))) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

}  // namespace

void YAudioPlugin::DryInput::ReleaseBuffer() { YScratchBufferPool::Shared().Release(&buffer_); }

bool YAudioPlugin::FindTwoChannelsApart(const float* const* inputs, const float* const* outputs, int32_t frames) {
    if (TwoChannelsKnownApart(inputs, outputs, frames)) {
        return true;
    }
    if (!TwoChannelsApart(inputs, outputs, frames)) {
        return false;
    }
    // Only a finding of four given buffers is kept, so the empty pointers
    // kept before the first one never answer for missing channels.
    stereoApart_[0] = inputs[0];
    stereoApart_[1] = inputs[1];
    stereoApart_[2] = outputs[0];
    stereoApart_[3] = outputs[1];
    stereoApartFrames_ = frames;
    return true;
}

float** YAudioPlugin::CopyDryInput(float** inputs, float** outputs, float** dry, YScratchBuffer*& buffer,
                                   int32_t frames) {
    // A parent that knows the inputs apart from the outputs says so.
    if (inputs == nullptr || inputBusCount_ <= 0 || outputBusCount_ <= 0 || inputsApart_ != 0) {
        return inputs;
    }
    // One stereo bus a side: four looks (or what they found for the same
    // buffers before) answer without the memo. They cover every channel
    // looked at below, so apart here is apart there too.
    if (busStride_ == 2 && inputBusCount_ == 1 && outputBusCount_ == 1 &&
        FindTwoChannelsApart(inputs, outputs, frames)) {
        return inputs;
    }
    const int32_t stride = std::max(busStride_, 1);
    const int32_t buses = BusesInBlock(inputBusCount_, stride);
    // The processed channels and the extra ones passed around them.
    const int32_t active = std::max(std::min(activeChannels_, stride), std::min(channels_, stride));
    // No ChannelMode writes into the arrays it is handed: the road maps
    // channels in its own pointer arrays and transforms copies. Only an
    // input the processing also writes (in place, or a side-chain sharing
    // an output) can change before the bypass mix, the dry line or a
    // later sub-block reads it; a missing input reads as silence.
    // The same buffers as the last block found apart need no second look.
    const YApartShape shape{buses, BusesInBlock(outputBusCount_, stride), stride, active, frames};
    if (dryApart_.Holds(inputs, outputs, shape)) {
        return inputs;
    }
    const bool mayChange = InputsMayChange(inputs, outputs, buses, shape.outBuses, stride, active, frames);
    dryApart_.Remember(inputs, outputs, shape, !mayChange);
    if (!mayChange) {
        return inputs;
    }
    // Asked at the longest block's size whatever this block's, so the pool
    // serves every block from the one size class it warmed up.
    const int64_t longest = std::max({frames, hostMaxBlockSize_, internalMaxBlockSize_});
    buffer = YScratchBufferPool::Shared().Get(
        int32_t(std::max<int64_t>(int64_t(buses) * active * longest * int64_t(sizeof(float)), 1)));
    float* block = buffer->As<float>();
    for (int32_t b = 0; b < buses; ++b) {
        for (int32_t c = 0; c < stride; ++c) {
            const int32_t index = b * stride + c;
            if (c >= active) {
                dry[index] = inputs[index];
                continue;
            }
            float* copy = block + (int64_t(b) * active + c) * frames;
            DryInto(nullptr, inputs[index], copy, frames);
            dry[index] = copy;
        }
    }
    return dry;
}

void YAudioPlugin::ProcessOversampled(float** inputs, float** outputs, int32_t frames) {
    const int32_t stride = std::max(busStride_, 1);
    const int32_t active = std::min(activeChannels_, stride);
    const int32_t buses = std::min(BusesInBlock(std::max(inputBusCount_, outputBusCount_), stride),
                                   oversamplerChannels_.GetCount() / std::max(active, 1));
    const bool withInputs = inputBusCount_ > 0 && inputs != nullptr;
    const int32_t factor = factorInUse_;
    float* upInputs[kMaxBlockPointers] = {};
    float* upOutputs[kMaxBlockPointers] = {};

    // A host block longer than the channels were prepared for runs in
    // pieces of the prepared length.
    const int32_t prepared = oversamplerChannels_[0]->MaxBlockSize;
    const int32_t piece = prepared > 0 ? std::min(prepared, frames) : frames;
    for (int32_t at = 0; at < frames; at += piece) {
        const int32_t n = std::min(piece, frames - at);
        for (int32_t b = 0; b < buses; ++b) {
            for (int32_t c = 0; c < active; ++c) {
                YResamplerChannel& channel = *oversamplerChannels_[b * active + c];
                const int32_t index = b * stride + c;
                if (withInputs) {
                    const float* input = b < inputBusCount_ ? inputs[index] : nullptr;
                    oversampler_->Upsample(channel, input != nullptr ? input + at : nullptr, n);
                    upInputs[index] = channel.OversampledInput.Data();
                } else {
                    oversampler_->PrepareOversampledOutput(channel, n);
                }
                upOutputs[index] = channel.OversampledOutput.Data();
            }
        }
        ProcessSubBlocks(withInputs ? upInputs : nullptr, upOutputs, n * factor);
        for (int32_t b = 0; b < std::min(buses, outputBusCount_); ++b) {
            for (int32_t c = 0; c < active; ++c) {
                float* out = outputs[b * stride + c];
                if (out != nullptr) {
                    oversampler_->Downsample(*oversamplerChannels_[b * active + c], out + at, n, false);
                }
            }
        }
    }
}

void YAudioPlugin::ClampToOutputCeiling(float** outputs, int32_t frames) {
    const double ceiling = GetOutputCeiling();
    if (ceiling < 0.0 || outputBusCount_ <= 0 || outputs == nullptr) {
        return;
    }
    const int32_t active = std::min(activeChannels_, std::max(busStride_, 1));
    const float limit = float(ceiling);
    for (int32_t c = 0; c < active; ++c) {
        if (float* out = outputs[c]) {
            for (int32_t i = 0; i < frames; ++i) {
                out[i] = std::clamp(out[i], -limit, limit);
            }
        }
    }
}

void YAudioPlugin::ApplyLimiter(float** outputs, int32_t frames) {
    if (outputBusCount_ <= 0) {
        return;
    }
    const int32_t channels = std::min({activeChannels_, busStride_, limiterState_.GetCount() / 2});
    const double inputWeight = limiterGain_;
    const double fall = limiterRelease_;
    for (int32_t c = 0; c < channels; ++c) {
        float* x = outputs[c];
        if (x == nullptr) {
            continue;
        }
        double energy = limiterState_[2 * c];
        double envelope = limiterState_[2 * c + 1];
        for (int32_t i = 0; i < frames; ++i) {
            const double s = x[i];
            energy =
                std::max(energy * kLimiterEnergyDecay, s * s * inputWeight + energy * kLimiterPreviousEnergyWeight);
            const double level = std::sqrt(energy);
            envelope = level + (envelope - level) * (level > envelope ? kLimiterRise : fall);
            if (envelope >= kLimiterCeiling) {
                x[i] = float(s * (kLimiterCeiling / envelope));
            }
        }
        limiterState_[2 * c] = energy;
        limiterState_[2 * c + 1] = envelope;
    }
}

// ---------------------------------------------------------------------------
// Bypass

void YAudioPlugin::FreezeForBypass() {
    if (bypassFrozen_ != 0) {
        return;
    }
    // The fade is over and no output of the processing is heard any more,
    // so emptying its state now cannot click; leaving the bypass then fades
    // in from silence. The children the processing runs stop with it and
    // are emptied alike: they would otherwise come back on what they held.
    bypassFrozen_ = 1;
    ClearTreeAudioState();
}

void YAudioPlugin::StopBypassed() {
    if (bypassState_ == kBypassUnseen) {
        // Skipped from its first block on: the skip is the bypass heard.
        bypassState_ = 1;
        bypassFade_.Hold(0.0f);
        bypassWhole_ = 1;
    }
    bypassUnheard_ = bypassSilent_ == 0 ? 1 : 0;
    if (bypassFrozen_ != 0) {
        return;
    }
    FreezeForBypass();
    // A dry path through its latency would bring back, delayed, the input
    // from before the skip when it fades in again.
    for (YDelayBuffer* line : delayLines_[kBypassLines]) {
        line->Clear();
    }
}

int32_t YAudioPlugin::BypassDelayLength() const {
    const YArray<YDelayBuffer*>& lines = delayLines_[kBypassLines];
    return lines.GetCount() > 0 ? lines[0]->GetRequestedLength() : 0;
}

void YAudioPlugin::MixBypass(float** inputs, float** outputs, int32_t frames, bool useDelay) {
    dryMixed_ = 1;
    const int32_t stride = busStride_;
    const int32_t active = std::min(activeChannels_, stride);
    const int32_t shared = SharedBusCount();
    const YArray<YDelayBuffer*>& lines = delayLines_[kBypassLines];
    const bool silent = bypassSilent_ != 0;
    const bool delayed = useDelay && BypassDelayLength() > 0 && !silent;
    const auto lineOf = [&](int32_t b, int32_t c) -> YDelayBuffer* {
        const int32_t line = b * active + c;
        return delayed && line < lines.GetCount() ? lines[line] : nullptr;
    };
    // What the bypass gives in place of the processing: the input, or
    // silence for a selector's branch.
    const auto dryOf = [&](int32_t channel) { return silent ? nullptr : InputOf(inputs, channel); };

    if (!bypassFade_.Active()) {
        for (int32_t b = 0; b < shared; ++b) {
            for (int32_t c = 0; c < active; ++c) {
                if (float* out = outputs[b * stride + c]) {
                    DryInto(lineOf(b, c), dryOf(b * stride + c), out, frames);
                }
            }
        }
    } else {
        // The fade's weights are made once a piece for every channel; each
        // channel's dry path runs its pieces in order. Where the two
        // signals are the same the mix gives them back as they are, and
        // past the fade's end the dry signal (weight 0) or the processed
        // signal (weight 1) exactly: dry + (processed - dry) need not round
        // back to the processed signal's bits.
        float dry[kPieceSamples];
        float weights[kPieceSamples];
        for (int32_t at = 0; at < frames; at += kPieceSamples) {
            const int32_t n = std::min(kPieceSamples, frames - at);
            bypassFade_.Weights(weights, at, n);
            for (int32_t b = 0; b < shared; ++b) {
                for (int32_t c = 0; c < active; ++c) {
                    float* out = outputs[b * stride + c];
                    if (out == nullptr) {
                        continue;
                    }
                    const float* input = dryOf(b * stride + c);
                    DryInto(lineOf(b, c), input != nullptr ? input + at : nullptr, dry, n);
                    for (int32_t i = 0; i < n; ++i) {
                        const float processed = out[at + i];
                        out[at + i] = weights[i] == 1.0f ? processed : dry[i] + (processed - dry[i]) * weights[i];
                    }
                }
            }
        }
        bypassFade_.Advance(frames);
    }
    const int32_t outputBuses = OutputBusLimit();
    for (int32_t b = shared; b < outputBuses; ++b) {
        for (int32_t c = 0; c < active; ++c) {
            Zero(outputs[b * stride + c], frames);
        }
    }
}

namespace {

__attribute__((always_inline)) inline void KeepDryTail(YDelayBuffer& line, const float* input, int32_t frames) {
    // Nothing is heard from the line while the bypass is off: all it must
    // hold when the bypass engages is the last length samples of the input,
    // the delayed dry's start. So the block is stored, not passed through,
    // and of a block longer than the line only its tail is copied.
    if (input != nullptr) {
        if (!line.WriteWhole(input, frames)) {
            line.Write(input, frames);
        }
        return;
    }
    // A silent block at least as long as the line fills all of it, and a
    // line of nothing but silence is the same wherever its position stands.
    static constexpr float kSilence[kPieceSamples] = {};
    for (int32_t left = std::min(frames, line.GetLength()); left > 0; left -= kPieceSamples) {
        line.Write(kSilence, std::min(left, kPieceSamples));
    }
}

}  // namespace

void YAudioPlugin::RecordDryInput(float** inputs, int32_t frames) {
    const YArray<YDelayBuffer*>& lines = delayLines_[kBypassLines];
    const int32_t active = std::min(activeChannels_, busStride_);
    if (active == 2 && inputBusCount_ == 1 && outputBusCount_ == 1 && busStride_ <= kMaxBlockPointers &&
        lines.GetCount() >= 2) {
        // One stereo bus a side, the usual plug-in: its two lines, as the
        // loop below takes them.
        KeepDryTail(*lines[0], InputOf(inputs, 0), frames);
        KeepDryTail(*lines[1], InputOf(inputs, 1), frames);
        return;
    }
    const int32_t shared = SharedBusCount();
    for (int32_t b = 0; b < shared; ++b) {
        for (int32_t c = 0; c < active && b * active + c < lines.GetCount(); ++c) {
            KeepDryTail(*lines[b * active + c], InputOf(inputs, b * busStride_ + c), frames);
        }
    }
}

void YAudioPlugin::PassThroughBusy(float** inputs, float** outputs, int32_t frames) {
    PassThroughBusy(inputs, outputs, frames, GetRoadLayout());
}

namespace {

// Whether an output of the pass-through lies on an input of another channel
// (crossed buffers, a rotation): copying channel by channel would then
// overwrite an input before its own channel reads it.
bool OutputsCrossInputs(float* const* inputs, float* const* outputs, int32_t frames, int32_t stride, int32_t channels,
                        int32_t shared, int32_t outputBuses) {
    for (int32_t o = 0; o < outputBuses * stride; o += stride) {
        for (int32_t d = 0; d < channels; ++d) {
            const float* out = outputs[o + d];
            if (out == nullptr) {
                continue;
            }
            for (int32_t i = 0; i < shared * stride; i += stride) {
                for (int32_t c = 0; c < channels; ++c) {
                    const float* in = inputs[i + c];
                    if (i + c != o + d && in != nullptr && ChannelsOverlap(in, out, frames)) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

}  // namespace

void YAudioPlugin::PassThroughBusy(float** inputs, float** outputs, int32_t frames, const RoadLayout& layout) {
    const int32_t channels = std::min(layout.channels, layout.stride);
    const int32_t shared =
        inputs != nullptr ? BusesInBlock(std::min(layout.inputBuses, layout.outputBuses), layout.stride) : 0;
    const int32_t outputBuses = BusesInBlock(layout.outputBuses, layout.stride);
    if (shared > 0 && OutputsCrossInputs(inputs, outputs, frames, layout.stride, channels, shared, outputBuses)) {
        // Every input of a few samples is read onto the stack before any
        // output of them is written. No buffer of the set-up's may be used
        // here: the set-up holding the plug-in may be sizing them.
        constexpr int32_t kPiece = 16;
        float held[kMaxBlockPointers * kPiece];
        for (int32_t at = 0; at < frames; at += kPiece) {
            const int32_t n = std::min(kPiece, frames - at);
            for (int32_t i = 0; i < shared * layout.stride; ++i) {
                const float* in = i % layout.stride < channels ? inputs[i] : nullptr;
                DryInto(nullptr, in != nullptr ? in + at : nullptr, held + i * kPiece, n);
            }
            for (int32_t b = 0; b < outputBuses; ++b) {
                for (int32_t c = 0; c < channels; ++c) {
                    const int32_t index = b * layout.stride + c;
                    if (float* out = outputs[index]) {
                        DryInto(nullptr, b < shared ? held + index * kPiece : nullptr, out + at, n);
                    }
                }
            }
        }
        return;
    }
    for (int32_t b = 0; b < outputBuses; ++b) {
        for (int32_t c = 0; c < channels; ++c) {
            float* out = outputs[b * layout.stride + c];
            if (out != nullptr) {
                DryInto(nullptr, b < shared ? inputs[b * layout.stride + c] : nullptr, out, frames);
            }
        }
    }
}

void YAudioPlugin::PublishRoadLayout() {
    const auto field = [](int32_t value, int shift) { return uint64_t(std::clamp(value, 0, 0xffff)) << shift; };
    const uint64_t packed = field(std::max(busStride_, 1), 0) | field(std::max(channels_, activeChannels_), 16) |
                            field(inputBusCount_, 32) | field(outputBusCount_, 48);
    roadLayout_.store(packed, std::memory_order_release);
    // A layout published outside a set-up (a parent handing its child its
    // configuration) ends the express road's plan too.
    EndExpressPlan();
    LayoutChanged();
}
