#include "dsp/convolution/YConvolutionProcessor.h"

#include "core/containers/YScratchBufferPool.h"
#include "core/errors/YException.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

constexpr int32_t kLoadReady = 1;
constexpr int32_t kLoadFailed = -1;

}  // namespace

// ---------------------------------------------------------------- sets

void YConvolutionSet::SetChannelCount(int32_t n) {
    n = std::max(n, 0);
    // A state's destructor stops its tiers before they go.
    while (states.GetCount() > n) states.RemoveAt(states.GetCount() - 1);
    while (states.GetCount() < n) states.Append(new YConvolution::State());
    while (plans.GetCount() > n) plans.RemoveAt(plans.GetCount() - 1);
    while (plans.GetCount() < n) plans.Append(new YConvolution());
}

void YConvolutionSet::Clear() {
    // States first: their tiers read the plans.
    states.Clear();
    plans.Clear();
}

// ---------------------------------------------------------------- processor

YConvolutionProcessor::YConvolutionProcessor() { GetSharedThreadPool().Start(-1); }

YConvolutionProcessor::~YConvolutionProcessor() {
    StopLoader();
    setA_.Clear();
    setB_.Clear();
}

void YConvolutionProcessor::StopLoader() {
    GetSharedThreadPool().Cancel(&loader_, INT32_MAX);
    loader_.Wait();
}

void YConvolutionProcessor::Setup(int32_t channelCount, double sampleRate, bool prepareNow) {
    // A running load reads the channel count: stop it before changing that.
    StopLoader();
    sampleRate_ = std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : 0;
    channelCount_ = std::clamp(channelCount, 0, kMaxChannels);
    loadQueued_ = false;
    loadResult_.store(0, std::memory_order_relaxed);
    fadeLength_ = 0;
    fadeRemaining_ = 0;
    reloadRequested_ = false;
    fading_ = false;
    if (prepareNow) {
        PrepareSet(*next_);
        std::swap(current_, next_);
    }
}

void YConvolutionProcessor::ProcessSet(YConvolutionSet& set, const float* const* in, float* const* out, int32_t frames,
                                       int32_t channels) {
    const int32_t n = std::min({channels, set.plans.GetCount(), set.states.GetCount()});
    for (int32_t c = 0; c < n; ++c) set.plans[c]->Process(*set.states[c], in[c], out[c], frames);
    // Channels the set does not cover (a set never prepared) pass through.
    for (int32_t c = n; c < channels; ++c)
        if (in[c] != out[c]) std::copy(in[c], in[c] + frames, out[c]);
}

void YConvolutionProcessor::PrepareSet(YConvolutionSet& set) {
    set.SetChannelCount(channelCount_);
    for (int32_t c = 0; c < set.states.GetCount(); ++c) set.plans[c]->ClearState(*set.states[c]);
    BuildResponse(set);
    set.SetChannelCount(channelCount_);
    for (int32_t c = 0; c < set.states.GetCount(); ++c) set.plans[c]->InitializeState(*set.states[c]);
}

void YConvolutionProcessor::LoadNext() {
    // A failed load is reported back, so that the audio thread takes up the
    // next request instead of waiting for a result that never comes.
    const bool ok = GuardedCall("YConvolutionProcessor::LoadNext", [&] { PrepareSet(*next_); });
    loadResult_.store(ok ? kLoadReady : kLoadFailed, std::memory_order_release);
}

void YConvolutionProcessor::TakeLoadResult() {
    const int32_t result = loadResult_.load(std::memory_order_acquire);
    if (result == 0) return;
    // The task may still be finishing its bookkeeping; it touches nothing of ours.
    loadResult_.store(0, std::memory_order_relaxed);
    loadQueued_ = false;
    if (result == kLoadReady) StartFade();
}

void YConvolutionProcessor::StartFade() {
    fadeLength_ = std::max(1, static_cast<int32_t>(sampleRate_ * kFadeSeconds));
    fadeRemaining_ = fadeLength_;
    fading_ = true;
}

void YConvolutionProcessor::Process(float* const* in, float* const* out, int32_t frames) {
    TakeLoadResult();
    if (reloadRequested_ && !fading_ && !loadQueued_ && loader_.GetState() == YTask::kIdle) {
        reloadRequested_ = false;
        loadQueued_ = true;
        GetSharedThreadPool().Add(&loader_, kLoaderPriority);
    }
    if (frames <= 0) return;
    if (!fading_) {
        ProcessSet(*current_, in, out, frames, channelCount_);
        return;
    }
    const int64_t total = int64_t{frames} * channelCount_;
    float* scratch[kMaxChannels];
    if (total <= kStackScratchFloats) {
        alignas(32) float stack[kStackScratchFloats];
        for (int32_t c = 0; c < channelCount_; ++c) scratch[c] = stack + int64_t{c} * frames;
        FadeBlock(in, out, frames, scratch);
    } else {
        YScratchBufferHolder held(static_cast<int32_t>(total * sizeof(float)));
        for (int32_t c = 0; c < channelCount_; ++c) scratch[c] = held.As<float>() + int64_t{c} * frames;
        FadeBlock(in, out, frames, scratch);
    }
}

void YConvolutionProcessor::FadeBlock(const float* const* in, float* const* out, int32_t frames,
                                      float* const* scratch) {
    // The next set reads the input before the current set writes the output,
    // so in-place callers do not feed processed audio into the next set.
    ProcessSet(*next_, in, scratch, frames, channelCount_);
    ProcessSet(*current_, in, out, frames, channelCount_);
    // Gains follow the remaining length in double, so the fade always ends
    // after exactly fadeLength_ samples and the two gains sum to 1.
    const int32_t n = std::min(fadeRemaining_, frames);
    const double step = 1.0 / fadeLength_;
    const double gain = static_cast<double>(fadeRemaining_) / fadeLength_;
    for (int32_t c = 0; c < channelCount_; ++c) {
        VecMultiplyRamp(out[c], out[c], n, gain, -step);
        VecAddScaledRamp(out[c], scratch[c], n, 1.0 - gain, step);
        if (n < frames) std::copy(scratch[c] + n, scratch[c] + frames, out[c] + n);
    }
    fadeRemaining_ -= n;
    if (fadeRemaining_ <= 0) {
        std::swap(current_, next_);
        fading_ = false;
    }
}
