// The module's block road: impulse, wet input, early slots, late slots,
// the early/late balance in serial or parallel topology, the global output
// stage and the dry/wet mix.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "dsp/reverbnet/YReverbBuilds.h"
#include "platform/ipp/Vector.h"
#include "reverb/YReverbModule.h"
#include "simd/kernels/KernelTable.h"

namespace ipp = lh::platform::ipp;

namespace {

// Holds n samples within +-limit in place, lanes of samples at a time;
// returns false when any was NaN or infinite (x - x is 0 only for finite x).
// Finite samples come out as the plain per-sample clamp gives them.
// audio thread; allocates nothing; never waits
template <class Lanes>
__attribute__((always_inline)) inline bool ClampFiniteBody(float* x, int32_t n, float limit) {
    constexpr int32_t kLanes = sizeof(Lanes) / sizeof(float);
    using Masks = decltype(Lanes{} != Lanes{});
    Masks bad{};
    int32_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Lanes v;
        std::memcpy(&v, x + i, sizeof v);
        bad |= (v - v) != 0.0f;
        v = v > limit ? limit : v < -limit ? -limit : v;
        std::memcpy(x + i, &v, sizeof v);
    }
    bool finite = true;
    for (int32_t l = 0; l < kLanes; ++l) finite = finite && bad[l] == 0;
    for (; i < n; ++i) {
        const float v = x[i];
        finite = finite && v - v == 0.0f;
        x[i] = v > limit ? limit : v < -limit ? -limit : v;
    }
    return finite;
}

bool ClampFiniteBaseline(float* x, int32_t n, float limit) { return ClampFiniteBody<lh::reverb::Float4>(x, n, limit); }
__attribute__((target("avx2"))) bool ClampFiniteAvx2(float* x, int32_t n, float limit) {
    return ClampFiniteBody<lh::reverb::Float8>(x, n, limit);
}
LH_REVERB_AVX512 bool ClampFiniteAvx512(float* x, int32_t n, float limit) {
    return ClampFiniteBody<lh::reverb::Float16>(x, n, limit);
}
constinit const auto ClampFinite = PickReverbBuild(ClampFiniteBaseline, ClampFiniteAvx2, ClampFiniteAvx512);

}  // namespace

void YReverbModule::ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) {
    const bool offline = IsOffline();
    WakeLateEngines();
    if (offline) {
        // Renders repeat exactly: every requested engine is in place first.
        WaitForLateEngines();
    }
    // An impulse asked for goes in with the engines, whole.
    SwapInLateEngines(frames, offline, lateRunning_ && !impulsePending_.load(std::memory_order_acquire));
    lateRunning_ = true;
    SwapInEarlyLines();
    const int32_t channels = activeChannels_ < scratchChannels_ ? activeChannels_ : scratchChannels_;
    if (channels < 1 || chunkFrames_ < 1) {
        return;
    }
    float* in[kMaxRoadChannels];
    float* out[kMaxRoadChannels];
    const float* side[kMaxRoadChannels];
    // The side-chain bus follows the main one in the host's input array.
    const bool sideChain = inputs != nullptr && inputBusCount_ >= 2 && GetInputBusesUsed() >= 2;
    for (int32_t done = 0; done < frames;) {
        const int32_t n = frames - done < chunkFrames_ ? frames - done : chunkFrames_;
        bool haveSide = sideChain;
        for (int32_t c = 0; c < channels; ++c) {
            in[c] = inputs != nullptr && inputs[c] != nullptr ? inputs[c] + done : nullptr;
            out[c] = outputs[c] + done;
            const float* s = sideChain && c < busStride_ ? inputs[busStride_ + c] : nullptr;
            haveSide = haveSide && s != nullptr;
            side[c] = s != nullptr ? s + done : nullptr;
        }
        ProcessChunk(in, haveSide ? side : nullptr, out, n);
        done += n;
    }
}

void YReverbModule::ProcessChunk(float** inputs, const float* const* sideChain, float** outputs, int32_t frames) {
    const int32_t channels = activeChannels_ < scratchChannels_ ? activeChannels_ : scratchChannels_;
    Chunk chunk;
    float* base = scratch_.Data();
    for (int32_t c = 0; c < channels; ++c) {
        chunk.work[c] = base + size_t(c) * chunkFrames_;
        chunk.slotIn[c] = base + size_t(channels + c) * chunkFrames_;
        chunk.slotOut[c] = base + size_t(2 * channels + c) * chunkFrames_;
        chunk.wet[c] = base + size_t(3 * channels + c) * chunkFrames_;
    }
    chunk.balance[0] = base + size_t(4 * scratchChannels_) * chunkFrames_;
    chunk.balance[1] = chunk.balance[0] + chunkFrames_;
    // Each stage's switch and Location are read once a chunk: another
    // thread may move them between two reads. A stage switched off fades
    // out, then lets the chunks go by its equaliser, which restarts from
    // what it hears when the stage comes back; a stage moved goes out where
    // it stood while it comes in at its new place, unless both hear the
    // same signal (no dynamics between them).
    FollowSwitches();
    // The place read once for the chunk: the host's thread may move it
    // meanwhile, and two reads could run the dynamics twice or not at all.
    const bool pre = Dynamics.IsPre();
    const bool preDynamics = dynamicsRuns_ && pre;
    const bool postDynamics = dynamicsRuns_ && !pre;
    const auto heard = [&](int32_t location) {
        if (location == kEqAtInputAfterDynamics && !preDynamics) return int32_t(kEqAtInput);
        if (location == kEqAtReverbAfterDynamics && !postDynamics) return int32_t(kEqAtReverb);
        return location;
    };
    for (int32_t k = 0; k < 2; ++k) {
        YReverbEqualizer& eq = Equalizers[k].Equalizer;
        eq.FollowPlace(Equalizers[k].EnableItem.IsOn(), Equalizers[k].GetLocation(), heard);
        for (int32_t r = 0; r < 2; ++r) {
            eqRunning_[k][r] = eq.Runs(r);
            eqLocation_[k][r] = eq.PlaceOf(r);
        }
    }

    // The dry signal: the host's inputs, or a copy in Work when the outputs
    // overwrite them (buffers given in place), when the impulse goes in, or
    // when there are none.
    const bool impulse = !LateEnginesComing() && impulsePending_.exchange(false, std::memory_order_acq_rel);
    bool copy = impulse;
    for (int32_t c = 0; c < channels; ++c) {
        copy = copy || inputs[c] == nullptr || inputs[c] == outputs[c];
    }
    float* const* dry = inputs;
    if (copy) {
        for (int32_t c = 0; c < channels; ++c) {
            if (inputs[c] != nullptr) {
                ipp::Copy_32f(inputs[c], chunk.work[c], frames);
            } else {
                ipp::Zero_32f(chunk.work[c], frames);
            }
            if (impulse) {
                chunk.work[c][0] = 1.0f;
            }
        }
        dry = chunk.work;
    }
    for (int32_t c = 0; c < channels; ++c) {
        ipp::Zero_32f(outputs[c], frames);
    }
    float* const* wet = ProcessInputStages(dry, sideChain, chunk.wet, chunk.slotIn, preDynamics, frames);
    if (wetRamp_ >= 0) {
        wet = RampWetInput(wet, chunk.wet, frames);
    }

    const Balance balance = TakeBalance(float(EarlyLate.GetTarget()) * 1.5707964f, chunk, frames);
    const bool parallel = Parallel.IsOn();
    double activeCount = 0.0;
    bool earlyScaled = false;
    ProcessEarlySlots(chunk, wet, outputs, frames, balance, parallel, activeCount);
    ProcessLateSlots(chunk, wet, outputs, frames, balance, parallel, activeCount, earlyScaled);
    if (parallel) {
        // The compensation glides when switched or when slots come and go.
        const bool compensates = GainCompensation.IsOn() && activeCount > 1e-10;
        const float gain = compensates ? float(std::sqrt(1.0 / activeCount)) : 1.0f;
        // Come from the serial topology, it takes the gain as it stands:
        // the serial mixes compensate in their own way.
        if (!switchesTaken_ || parallelGain_.to < 0.0f) parallelGain_.Hold(gain);
        parallelGain_.HeadFor(gain, SwitchFadeFrames());
        if (parallelGain_.Active()) {
            for (int32_t c = 0; c < channels; ++c) {
                float* y = outputs[c];
                for (int32_t i = 0; i < frames; ++i) y[i] *= parallelGain_.WeightAt(i);
            }
        } else if (compensates) {
            ScaleChannels(outputs, frames, gain);
        }
    } else {
        parallelGain_.Hold(-1.0f);
        if (!earlyScaled) ScaleByBalance(outputs, frames, balance.early, balance.earlyWeights);
    }
    ApplyEqualizersAt(kEqAtReverb, outputs, sideChain, frames);
    if (postDynamics) {
        RunDynamics(dry, outputs, sideChain, chunk.slotIn, frames);
    }
    ApplyEqualizersAt(kEqAtReverbAfterDynamics, outputs, sideChain, frames);
    ProcessGlobalOutput(outputs, frames);
    MixDryWet(DryWet, dry, outputs, frames, true);
    ApplyEqualizersAt(kEqAtOutput, outputs, sideChain, frames);
    switchesTaken_ = true;
    AdvanceSwitches(frames);
}

int32_t YReverbModule::SwitchFadeFrames() const {
    return int32_t(std::max<int64_t>(1, std::llround(kSwitchFadeSeconds * GetProcessingRate())));
}

void YReverbModule::FollowSwitches() {
    const int32_t length = SwitchFadeFrames();
    const float dynamics = Dynamics.IsEnabled() ? 1.0f : 0.0f;
    const float compensation = GainCompensation.IsOn() ? 1.0f : 0.0f;
    if (!switchesTaken_) {
        dynamicsFade_.Hold(dynamics);
        compensationFade_.Hold(compensation);
    }
    dynamicsFade_.HeadFor(dynamics, length);
    compensationFade_.HeadFor(compensation, length);
    dynamicsRuns_ = dynamicsFade_.Active() || dynamicsFade_.to != 0.0f;
}

void YReverbModule::AdvanceSwitches(int32_t frames) {
    dynamicsFade_.Advance(frames);
    compensationFade_.Advance(frames);
    parallelGain_.Advance(frames);
    for (YReverbEarlySlot& slot : early_) {
        slot.sound.Advance(frames);
        slot.inputRamp.Advance(frames);
    }
    for (YReverbLateSlot& slot : late_) {
        slot.Sound.Advance(frames);
        slot.EarlyShare.Advance(frames);
    }
    if (!roadFade_.Advance(frames) && roadFade_.to == 0.0f) {
        // Turned back and home again.
        roadTo_ = roadFrom_;
        roadFade_.Hold(1.0f);
    }
}

void YReverbModule::MixSlotOutput(YTypedParameterItem& output, float* const* slotOut, float* const* outputs,
                                  int32_t frames) const {
    if (!compensationFade_.Active()) {
        MixTwoSources(output, slotOut, outputs, frames, compensationFade_.to != 0.0f);
        return;
    }
    // The compensation scales both sources alike: the mix without it,
    // scaled by its share of the compensating factor.
    MixTwoSources(output, slotOut, outputs, frames, false);
    const float v = float(output.GetTarget());
    if (std::fabs(v) < 1e-10f) return;
    constexpr float kHalfRoot = 0.70710677f;
    const float t = std::fabs(v - 1.0f);
    const float h = kHalfRoot - t * kHalfRoot + t;
    const int32_t channels = activeChannels_ < scratchChannels_ ? activeChannels_ : scratchChannels_;
    for (int32_t c = 0; c < channels; ++c) {
        float* y = outputs[c];
        for (int32_t i = 0; i < frames; ++i) y[i] *= 1.0f + (h - 1.0f) * compensationFade_.WeightAt(i);
    }
}

const float* YReverbModule::FadeEarlyShare(const YSmoothFade& share, const Balance& balance, bool owed, float* weights,
                                           int32_t frames) const {
    for (int32_t i = 0; i < frames; ++i) {
        const float e = balance.earlyWeights != nullptr ? balance.earlyWeights[i] : float(balance.early);
        const float l = balance.lateWeights != nullptr ? balance.lateWeights[i] : float(balance.late);
        const float asEarly = owed ? e * e : e;
        weights[i] = l + share.WeightAt(i) * (asEarly - l);
    }
    return weights;
}

void YReverbModule::ScaleByFade(const YSmoothFade& fade, const float* const* from, float* const* to,
                                int32_t frames) const {
    const int32_t channels = activeChannels_ < scratchChannels_ ? activeChannels_ : scratchChannels_;
    for (int32_t c = 0; c < channels; ++c) {
        const float* x = from[c];
        float* y = to[c];
        for (int32_t i = 0; i < frames; ++i) y[i] = x[i] * fade.WeightAt(i);
    }
}

void YReverbModule::MixFading(const YSmoothFade& fade, YTypedParameterItem& output, float* const* slotOut,
                              float* const* scratch, float* const* outputs, int32_t frames) const {
    if (!fade.Active()) {
        MixSlotOutput(output, slotOut, outputs, frames);
        return;
    }
    const int32_t channels = activeChannels_ < scratchChannels_ ? activeChannels_ : scratchChannels_;
    for (int32_t c = 0; c < channels; ++c) ipp::Copy_32f(outputs[c], scratch[c], frames);
    MixSlotOutput(output, slotOut, outputs, frames);
    for (int32_t c = 0; c < channels; ++c) fade.CrossFade(scratch[c], outputs[c], frames);
}

void YReverbModule::RunDynamics(const float* const* dry, float* const* signal, const float* const* sideChain,
                                float* const* scratch, int32_t frames) {
    const int32_t channels = activeChannels_ < scratchChannels_ ? activeChannels_ : scratchChannels_;
    if (!dynamicsFade_.Active()) {
        Dynamics.Process(dry, signal, sideChain, signal, frames, channels);
        return;
    }
    // Switched on, it comes in from what it hears; switched off, it runs on
    // as it goes out.
    for (int32_t c = 0; c < channels; ++c) ipp::Copy_32f(signal[c], scratch[c], frames);
    Dynamics.Process(dry, signal, sideChain, signal, frames, channels);
    for (int32_t c = 0; c < channels; ++c) dynamicsFade_.CrossFade(scratch[c], signal[c], frames);
}

YReverbModule::Balance YReverbModule::TakeBalance(float e, const Chunk& chunk, int32_t frames) {
    const int32_t length = int32_t(std::max<int64_t>(1, std::llround(kBalanceGlideSeconds * GetProcessingRate())));
    Balance balance{std::cos(e), std::sin(e), nullptr, nullptr};
    const float goals[1] = {e};
    if (!balance_.Follow(goals, length)) {
        return balance;
    }
    const int32_t n = std::min(frames, balance_.Left());
    float* early = chunk.balance[0];
    float* late = chunk.balance[1];
    for (int32_t i = 0; i < n; ++i) {
        const float a = balance_.At(0, i);
        early[i] = std::cos(a);
        late[i] = std::sin(a);
    }
    std::fill(early + n, early + frames, float(balance.early));
    std::fill(late + n, late + frames, float(balance.late));
    balance_.Advance(n);
    balance.earlyWeights = early;
    balance.lateWeights = late;
    return balance;
}

void YReverbModule::ScaleByBalance(float* const* buffers, int32_t frames, double weight, const float* weights) const {
    if (weights == nullptr) {
        ScaleChannels(buffers, frames, float(weight));
        return;
    }
    const int32_t channels = activeChannels_ < scratchChannels_ ? activeChannels_ : scratchChannels_;
    for (int32_t c = 0; c < channels; ++c) {
        ipp::Mul_32f_I(weights, buffers[c], frames);
    }
}

void YReverbModule::OnChannelsMapped(float**, float**, int32_t) {
    NoteLevelPoints(*this, Gain, globalStages_.gain);
    NoteLevelPoints(*this, Volume, globalStages_.volume);
    for (YReverbLateSlot& slot : late_) NoteLevelPoints(*this, slot.Volume, slot.Stages.volume);
    for (YReverbEarlySlot& slot : early_) NoteLevelPoints(*this, slot.volume, slot.Stages.volume);
}

void YReverbModule::ApplyVolumeAndBalance(YValueParameterItem& volume, YLevelGlide& glide, float* const* slotOut,
                                          float* const* outputs, int32_t frames, double scale, double weight,
                                          const float* weights, bool accumulate) const {
    if (weights == nullptr) {
        ApplyLevelGlide(*this, volume, glide, lh::reverb::kLevelGlideSeconds, slotOut, outputs, frames, scale * weight,
                        accumulate);
        return;
    }
    ApplyLevelGlide(*this, volume, glide, lh::reverb::kLevelGlideSeconds, slotOut, slotOut, frames, scale, false);
    ScaleByBalance(slotOut, frames, weight, weights);
    const int32_t channels = activeChannels_ < scratchChannels_ ? activeChannels_ : scratchChannels_;
    for (int32_t c = 0; c < channels; ++c) {
        if (accumulate) {
            ipp::Add_32f_I(slotOut[c], outputs[c], frames);
        } else if (slotOut[c] != outputs[c]) {
            ipp::Copy_32f(slotOut[c], outputs[c], frames);
        }
    }
}

float* const* YReverbModule::ProcessInputStages(float* const* dry, const float* const* sideChain, float* const* wet,
                                                float* const* scratch, bool preDynamics, int32_t frames) {
    const auto atInput = [&](int32_t k, int32_t r) {
        const int32_t location = eqLocation_[k][r];
        return eqRunning_[k][r] && (location == kEqAtInput || (location == kEqAtInputAfterDynamics && !preDynamics));
    };
    const bool eqAtInput[2][2] = {{atInput(0, 0), atInput(0, 1)}, {atInput(1, 0), atInput(1, 1)}};
    const bool anyAtInput = eqAtInput[0][0] || eqAtInput[0][1] || eqAtInput[1][0] || eqAtInput[1][1];
    if (!anyAtInput && !preDynamics) {
        return dry;
    }
    const int32_t channels = activeChannels_ < scratchChannels_ ? activeChannels_ : scratchChannels_;
    for (int32_t c = 0; c < channels; ++c) {
        ipp::Copy_32f(dry[c], wet[c], frames);
    }
    for (int32_t k = 0; k < 2; ++k) {
        for (int32_t r = 0; r < 2; ++r) {
            if (eqAtInput[k][r]) RunEqualizer(k, wet, sideChain, frames, r);
        }
    }
    if (preDynamics) {
        RunDynamics(dry, wet, sideChain, scratch, frames);
        ApplyEqualizersAt(kEqAtInputAfterDynamics, wet, sideChain, frames);
    }
    return wet;
}

float* const* YReverbModule::RampWetInput(float* const* wet, float* const* scratch, int32_t frames) {
    const int32_t channels = activeChannels_ < scratchChannels_ ? activeChannels_ : scratchChannels_;
    const int64_t length = std::max<int64_t>(1, std::llround(YReverbLateEngine::kFadeSeconds * GetProcessingRate()));
    const float step = 1.0f / float(length);
    const int32_t ramped = int32_t(std::clamp<int64_t>(length - wetRamp_, 0, frames));
    for (int32_t c = 0; c < channels; ++c) {
        YReverbLateEngine::RampIn(wet[c], scratch[c], wetRamp_, ramped, step);
        if (wet[c] != scratch[c]) ipp::Copy_32f(wet[c] + ramped, scratch[c] + ramped, frames - ramped);
    }
    wetRamp_ += frames;
    if (wetRamp_ >= length) {
        wetRamp_ = -1;
    }
    return scratch;
}

void YReverbModule::ApplyEqualizersAt(int32_t location, float* const* buffers, const float* const* sideChain,
                                      int32_t frames) {
    for (int32_t k = 0; k < 2; ++k) {
        for (int32_t r = 0; r < 2; ++r) {
            if (eqLocation_[k][r] == location && eqRunning_[k][r]) RunEqualizer(k, buffers, sideChain, frames, r);
        }
    }
}

void YReverbModule::ProcessLateSlots(const Chunk& chunk, float* const* wet, float* const* outputs, int32_t frames,
                                     const Balance& balance, bool parallel, double& activeCount, bool& earlyScaled) {
    float* const* slotIn = chunk.slotIn;
    float* const* slotOut = chunk.slotOut;
    for (YReverbLateSlot& slot : late_) {
        // A slot whose network is still being built already takes its place
        // in the mix, silent: the early output's weight beside it and the
        // gain compensation then stay put when the network comes in (its
        // input ramps in), instead of stepping in that block.
        const float early = slot.Early.IsOn() ? 1.0f : 0.0f;
        if (!switchesTaken_) slot.EarlyShare.Hold(early);
        slot.EarlyShare.HeadFor(early, SwitchFadeFrames());
        const bool coming = !slot.Active && LateSlotComing(slot);
        // Switched off, the slot fades out while its engine runs on.
        const float on = slot.Active || coming ? 1.0f : 0.0f;
        if (!switchesTaken_) slot.Sound.Hold(on);
        slot.Sound.HeadFor(on, SwitchFadeFrames());
        if (on == 0.0f && !slot.Sound.Active()) {
            continue;
        }
        float* const* input = wet;
        if (MixSlotInput(slot.Stages, parallel ? nullptr : &slot.Input, slot.Cross, wet, outputs, slotIn, frames)) {
            input = slotIn;
        }
        if (ModulateSlotInput(slot.Stages, slot.Modulation.IsOn(), slot.ModulationDepth, slot.ModulationRate, input,
                              slotIn, frames)) {
            input = slotIn;
        }
        if (coming || !slot.Engine.HasTree()) {
            ClearChannels(slotOut, frames);
        } else {
            RunLateEngine(slot, input, slotOut, frames);
        }
        ProcessSlotOutput(slot.Stages, slot.Panorama, slot.Widening, slot.Predelay, slot.Invert, slotOut, frames);
        FilterSlot(slot.Stages, slot.HighPass, slot.HighPassFrequency, slot.HighPassQ, slot.LowPass,
                   slot.LowPassFrequency, slot.LowPassQ, slotOut, frames);
        const bool shareFades = slot.EarlyShare.Active();
        const double g = early != 0.0f ? balance.early : balance.late;
        const float* weights = early != 0.0f ? balance.earlyWeights : balance.lateWeights;
        if (parallel) {
            if (slot.Sound.Active()) ScaleByFade(slot.Sound, slotOut, slotOut, frames);
            if (shareFades) weights = FadeEarlyShare(slot.EarlyShare, balance, false, slotIn[0], frames);
            ApplyVolumeAndBalance(slot.Volume, slot.Stages.volume, slotOut, outputs, frames, 1.0, g, weights, true);
            activeCount += 1.0;
            continue;
        }
        // A slot of the early side joins the early outputs before they take
        // their weight; while its switch fades they take it first, and the
        // slot's early weight takes what they would have taken after it.
        const bool owed = !earlyScaled;
        if ((early == 0.0f || shareFades) && !earlyScaled) {
            ScaleByBalance(outputs, frames, balance.early, balance.earlyWeights);
            earlyScaled = true;
        }
        if (shareFades) weights = FadeEarlyShare(slot.EarlyShare, balance, owed, slotIn[0], frames);
        ApplyVolumeAndBalance(slot.Volume, slot.Stages.volume, slotOut, slotOut, frames, 1.0, g, weights, false);
        MixFading(slot.Sound, slot.Output, slotOut, slotIn, outputs, frames);
    }
}

bool YReverbModule::LateEnginesComing() const {
    for (const YReverbLateSlot& slot : late_) {
        if (!slot.Active && LateSlotComing(slot)) return true;
    }
    return false;
}

void YReverbModule::RunLateEngine(YReverbLateSlot& slot, float* const* input, float* const* output, int32_t frames) {
    slot.Engine.GetLiveForBlock(frames);
    slot.Engine.Process(input, output, frames);
    if (GuardSlotOutput(slot.Stages, output, frames)) {
        return;
    }
    // A network that produced NaN keeps producing it: it sounds no more and
    // a fresh one is built from the same inputs.
    slot.Engine.RetireLive();
    slot.Active = false;
    slot.Engine.Request(slot.ReadInputs(GetProcessingRate(), activeChannels_), true);
}

bool YReverbModule::GuardSlotOutput(YReverbSlotStages& stages, float* const* output, int32_t frames) {
    const int32_t channels = activeChannels_ < scratchChannels_ ? activeChannels_ : scratchChannels_;
    bool finite = true;
    for (int32_t c = 0; c < channels; ++c) {
        // Every channel is clamped, whatever an earlier one held.
        finite = ClampFinite(output[c], frames, kLateClamp) && finite;
    }
    if (finite) {
        return true;
    }
    for (int32_t c = 0; c < channels; ++c) {
        ipp::Zero_32f(output[c], frames);
    }
    lh::reverb::ClearModulationLines(stages);
    return false;
}

void YReverbModule::ProcessGlobalOutput(float* const* outputs, int32_t frames) {
    ProcessSlotOutput(globalStages_, Panorama, Widening, Predelay, Invert, outputs, frames);
    ApplyLevelGlide(*this, Gain, globalStages_.gain, lh::reverb::kLevelGlideSeconds, outputs, outputs, frames, 1.0,
                    false);
    ApplyLevelGlide(*this, Volume, globalStages_.volume, lh::reverb::kLevelGlideSeconds, outputs, outputs, frames, 1.0,
                    false);
    const int32_t channels = activeChannels_ < scratchChannels_ ? activeChannels_ : scratchChannels_;
    if (channels < 2) {
        return;
    }
    ApplyOutputRoad(outputs, channels, frames);
}

void YReverbModule::ApplyOutputRoad(float* const* outputs, int32_t channels, int32_t frames) {
    const bool swap = SwapLR.IsOn();
    const bool mid = Mid.IsOn();
    const bool side = Side.IsOn();
    OutputRoad road;
    if (swap) road.m[0] = road.m[3] = 0.0f, road.m[1] = road.m[2] = 1.0f;
    if (mid || side) {
        // Both rows become (row 0 + sign x row 1) / 2.
        const float sign = mid ? 1.0f : -1.0f;
        for (int32_t k = 0; k < 2; ++k) road.m[k] = road.m[2 + k] = (road.m[k] + sign * road.m[2 + k]) * 0.5f;
        road.others = 0.0f;
    }
    if (!switchesTaken_) {
        roadFrom_ = roadTo_ = road;
        roadFade_.Hold(1.0f);
    } else if (roadFade_.Active() && road == roadFrom_) {
        // Switched back mid-glide: it turns round where it stands.
        roadFade_.HeadFor(0.0f, SwitchFadeFrames());
    } else if (roadFade_.Active() && road == roadTo_) {
        roadFade_.HeadFor(1.0f, SwitchFadeFrames());
    } else if (!(road == roadTo_)) {
        const float w = roadFade_.Weight();
        for (int32_t k = 0; k < 4; ++k) roadFrom_.m[k] += (roadTo_.m[k] - roadFrom_.m[k]) * w;
        roadFrom_.others += (roadTo_.others - roadFrom_.others) * w;
        roadTo_ = road;
        roadFade_.Start(0.0f, 1.0f, SwitchFadeFrames());
    }
    if (roadFade_.Active()) {
        const OutputRoad& a = roadFrom_;
        const OutputRoad& b = roadTo_;
        for (int32_t i = 0; i < frames; ++i) {
            const float w = roadFade_.WeightAt(i);
            const float l = outputs[0][i], r = outputs[1][i];
            outputs[0][i] = (a.m[0] + (b.m[0] - a.m[0]) * w) * l + (a.m[1] + (b.m[1] - a.m[1]) * w) * r;
            outputs[1][i] = (a.m[2] + (b.m[2] - a.m[2]) * w) * l + (a.m[3] + (b.m[3] - a.m[3]) * w) * r;
            const float g = a.others + (b.others - a.others) * w;
            for (int32_t c = 2; c < channels; ++c) outputs[c][i] *= g;
        }
        return;
    }
    if (swap) {
        for (int32_t i = 0; i < frames; ++i) {
            std::swap(outputs[0][i], outputs[1][i]);
        }
    }
    if (mid || side) {
        const float sign = mid ? 1.0f : -1.0f;
        for (int32_t i = 0; i < frames; ++i) {
            outputs[0][i] = (outputs[0][i] + sign * outputs[1][i]) * 0.5f;
        }
        ipp::Copy_32f(outputs[0], outputs[1], frames);
        for (int32_t c = 2; c < channels; ++c) {
            ipp::Zero_32f(outputs[c], frames);
        }
    }
}

void YReverbModule::ApplyEqualizer(int32_t index, float* const* buffers, const float* const* sideChain,
                                   int32_t frames) {
    YReverbEqualizerStage& stage = Equalizers[index];
    if (stage.Equalizer.FollowSwitch(stage.EnableItem.IsOn())) {
        RunEqualizer(index, buffers, sideChain, frames);
    }
}

void YReverbModule::RunEqualizer(int32_t index, float* const* buffers, const float* const* sideChain, int32_t frames,
                                 int32_t runner) {
    YReverbEqualizerStage& stage = Equalizers[index];
    int32_t channels = activeChannels_ < scratchChannels_ ? activeChannels_ : scratchChannels_;
    // The mid/side stage works on channels 0 and 1 only; a mono module has
    // no side, and its one channel is equalized as it is.
    const bool midSide = index == 1 && channels >= 2;
    if (midSide) {
        VecLeftRightToMidSide(buffers[0], buffers[1], buffers[0], buffers[1], frames);
        channels = 2;
    }
    // Fed by the equaliser that holds the stage: while it moves, the one
    // going out is not shown twice.
    const bool analyse =
        (IsEditorShown() || stage.Analyzer.EnableWhenHidden) && (runner < 0 || runner == stage.Equalizer.Live());
    if (analyse) {
        stage.Analyzer.FeedInput(buffers, sideChain, frames, channels);
    }
    YReverbEqualizer& eq = stage.Equalizer;
    if (eq.TakeDesignPending()) {
        eq.RequestDesign();
    }
    if (IsOffline()) {
        // Renders repeat exactly: the requested design is in place first.
        eq.WaitForDesign();
    }
    eq.Process(sideChain, buffers, frames, channels, runner);
    if (analyse) {
        stage.Analyzer.FeedOutput(buffers, frames, channels);
    }
    if (midSide) {
        VecMidSideToLeftRight(buffers[0], buffers[1], buffers[0], buffers[1], frames);
    }
}
