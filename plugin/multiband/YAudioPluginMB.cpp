#include "plugin/multiband/YAudioPluginMB.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/core/YMixSupport.h"
#include "plugin/state/YStateKeys.h"

using lh::mix::Differs;

YAudioPluginMB::YAudioPluginMB(const YPluginCreateInfo& info) : YAudioPlugin(info) {
    SetProcessingFlagsStep(
        [](YAudioPlugin& plugin, int32_t) { static_cast<YAudioPluginMB&>(plugin).UpdateMultibandFlags(); });
    for (auto& mail : settingMail_) {
        mail.store(kNoMail, std::memory_order_relaxed);
    }
    for (int32_t j = 0; j < kMaxBands - 1; ++j) {
        // Spread over the audible range until the module or a state moves them.
        crossoverSettings_.points[j] = 100.0 * std::pow(10.0, j * 0.5);
    }
    // The crossover view draws the input over the band layout, faintly.
    crossoverAnalyzer_.OwnerLock = &ProcessingLock();
    crossoverAnalyzer_.OptionFlags = uint8_t(
        (crossoverAnalyzer_.OptionFlags | YSpectrumAnalyzer::kOptionInput | YSpectrumAnalyzer::kOptionViewVertical) &
        ~YSpectrumAnalyzer::kOptionViewHorizontal);
    crossoverAnalyzer_.Alpha = crossoverAnalyzer_.DefaultAlpha = kAnalyzerAlpha;
}

YAudioPluginMB::~YAudioPluginMB() {
    // The worker must not design into a half-destroyed plug-in.
    GetSharedThreadPool().Cancel(&redesignTask_, 0);
    redesignTask_.Wait();
}

void YAudioPluginMB::AddBandModule(std::unique_ptr<YAudioPlugin> module) {
    if (int32_t(bandModules_.size()) < kMaxBands) {
        bandModules_.push_back(std::move(module));
    }
}

void YAudioPluginMB::Shutdown() {
    YAudioPlugin::Shutdown();
    if (master_ != nullptr) {
        master_->Shutdown();
    }
    for (auto& module : bandModules_) {
        module->Shutdown();
    }
}

int32_t YAudioPluginMB::Stride() const { return std::max(GetBusStride(), 1); }

int32_t YAudioPluginMB::Channels() const { return std::min(GetProcessedChannelCount(), Stride()); }

void YAudioPluginMB::Setup_Locked() {
    YAudioPlugin::Setup_Locked();
    // Until the next block's flags say who reads the side-chain.
    sideChainUsed_ = false;
    // Redesigns asked for inside a block are prepared by the shared workers.
    GetSharedThreadPool().Start(-1);
    // A change of the band count from here on fades once a block has run.
    ranSinceSetUp_.store(false, std::memory_order_release);
    const int32_t maxBands = GetMaxBands();
    LayBandMasks();
    for (int32_t b = 0; b < maxBands; ++b) {
        CopyConfigurationTo(bandModules_[size_t(b)].get(), true);
        // The path's latency is read from what the modules report.
        bandModules_[size_t(b)]->RefreshTotalLatency();
    }
    if (master_ != nullptr) {
        CopyConfigurationTo(master_.get(), true);
        master_->RefreshTotalLatency();
    }
    // The modules now know the blocks they take.
    UpdateMaxBlockSize();
    SetupCrossover(true);
    int32_t latencies[kMaxBands];
    BandLatencies(latencies, maxBands);
    std::copy(latencies, latencies + maxBands, laidLatencies_);
    alignment_.Clear();
    passDelays_.Clear();
    // Laid for every band module, with room for what each takes at any band
    // count: a count change the blocks swap in lines the new count's bands
    // up without allocating (the bands in use get what they would get
    // alone).
    if ((features2_ & kCompensateBandLatency) != 0) {
        alignment_.Lay(latencies, maxBands, bandCount_, GetInputBusCount() * Stride(), (features_ & kHasDryWet) != 0);
    }
    if (!alignment_.HasDryDelays()) {
        // A bypassed band passes its input as late as its module would give
        // it, through delays of its own where the mix has none to lend.
        // Laid for every band: a band that joins may be bypassed.
        passDelays_.Update(latencies, maxBands, GetInputBusCount() * Stride(), true, false);
    }
    const double rate = GetProcessingRate() > 0 ? GetProcessingRate() : GetSampleRate();
    bandFadeSamples_ = std::max(int32_t(std::lround(kBandFadeSeconds * rate)), 1);
    bandSettleSamples_ = int32_t(std::lround(kBandSettleSeconds * rate));
    LayBuffers();
    SyncRamps();
    SetupAnalyzer();
    // The frame laid its own lines (the bypass, channels passed around,
    // loudness matching) before the bands and the split above told their
    // delays: laid again for the latency they give.
    UpdateLatencyCompensation();
}

void YAudioPluginMB::LayBandMasks() {
    const int32_t maxBands = GetMaxBands();
    for (int32_t b = 0; b < maxBands; ++b) {
        // Each instance keeps its own masks: two multiband plug-ins of
        // different band counts must not see each other's.
        bands_[b].mask = bandCount_ <= 1 ? -1 : int32_t((1u << b) | ~((1u << maxBands) - 1u));
    }
}

void YAudioPluginMB::SetupAnalyzer() {
    const bool sideChain = GetInputBusCount() >= 2;
    uint8_t& options = crossoverAnalyzer_.OptionFlags;
    options = uint8_t(sideChain ? options | YSpectrumAnalyzer::kOptionSideChain
                                : options & ~YSpectrumAnalyzer::kOptionSideChain);
    // Input against output either way: with the input offered alone the
    // third choice reads as input and output.
    crossoverAnalyzer_.Source = sideChain ? kSourceInputOutput : kSourceSideChain;
    crossoverAnalyzer_.Setup(GetProcessingRate() > 0 ? GetProcessingRate() : GetSampleRate(), true);
}

void YAudioPluginMB::FeedAnalyzer(float* const* channels, const float* const* sideChain, bool input, int32_t frames) {
    if ((features_ & kFixedBands) != 0 || GetInputBusCount() < 1) {
        return;
    }
    const float* main[kMaxRoadPointers] = {};
    for (int32_t c = 0; c < Channels(); ++c) {
        main[c] = channels[c] != nullptr ? channels[c] : silence_;
    }
    if (input) {
        crossoverAnalyzer_.FeedInput(main, sideChain != nullptr ? sideChain : main, frames, Channels());
    } else {
        crossoverAnalyzer_.FeedOutput(main, frames, Channels());
    }
}

void YAudioPluginMB::UpdateMaxBlockSize() {
    GuardedCall("YAudioPluginMB::UpdateMaxBlockSize", [&] {
        YAudioPlugin::UpdateMaxBlockSize();
        int32_t frames = internalMaxBlockSize_;
        for (int32_t b = 0; b < std::min(bandCount_, GetMaxBands()); ++b) {
            frames = std::min(frames, bandModules_[size_t(b)]->GetInternalMaxBlockSize());
        }
        if (master_ != nullptr) {
            frames = std::min(frames, master_->GetInternalMaxBlockSize());
        }
        internalMaxBlockSize_ = std::max(frames, 1);
    });
}

void YAudioPluginMB::ProcessUpdate() {
    GuardedCall("YAudioPluginMB::ProcessUpdate", [&] {
        if (IsEditorShown()) {
            YAudioPlugin::ProcessUpdate();
        }
    });
}

void YAudioPluginMB::UpdateSideChainUse() { sideChainUsed_ = GetInputBusCount() >= 2 && AnyoneReadsSideChain(); }

bool YAudioPluginMB::AnyoneReadsSideChain() const {
    if (IsMasterActive() && master_->GetInputBusesUsed() > 1) {
        return true;
    }
    for (int32_t m = 0; m < GetModulatorCount(); ++m) {
        const YLFO* modulator = GetModulator(m);
        if (modulator != nullptr && modulator->IsModulatorEnabled() && modulator->UsesSideChain()) {
            return true;
        }
    }
    for (int32_t b = 0; b < std::min(roadBands_, GetMaxBands()); ++b) {
        if (bandModules_[size_t(b)]->GetInputBusesUsed() > 1) {
            return true;
        }
    }
    return false;
}

void YAudioPluginMB::ResetBlockState() {
    YAudioPlugin::ResetBlockState();
    // Option byte 14: bit 2 "may keep its state", bit 3 "keeps it now".
    auto keeps = [](YAudioPlugin& module) {
        module.ResetBlockState();
        return module.Options().Has(14, 3);
    };
    bool kept = options_.Has(14, 3);
    for (int32_t b = 0; kept && b < std::min(bandCount_, GetMaxBands()); ++b) {
        kept = keeps(*bandModules_[size_t(b)]);
    }
    if (kept && IsMasterActive()) {
        kept = keeps(*master_);
    }
    options_.Set(14, 3, kept);
}

void YAudioPluginMB::ClearAudioState() {
    YAudioPlugin::ClearAudioState();
    crossover_.Active().Silence();
    alignment_.Silence();
    passDelays_.Silence();
}

void YAudioPluginMB::SyncRamps() {
    inputFrom_ = InputTarget();
    outputFrom_ = OutputTarget();
    reversalFrom_ = tempGainReversal_;
    outputFade_.Hold(float(outputFrom_));
    for (Band& band : bands_) {
        band.HoldRamps();
    }
    bandFade_.Hold(1.0f);
    wetFrom_ = Pinned(dryWet100_, dryWet0_, dryWet_);
    dry2From_ = Pinned(dry2100_, dry20_, dry2_);
}

float YAudioPluginMB::Pinned(const std::atomic<bool>& full, const std::atomic<bool>& none,
                             const std::atomic<float>& value) {
    // The full pin wins over the empty one.
    return full.load(std::memory_order_relaxed)   ? 1.0f
           : none.load(std::memory_order_relaxed) ? 0.0f
                                                  : value.load(std::memory_order_relaxed);
}

void YAudioPluginMB::BeginMix(int32_t frames) {
    const float to = Pinned(dryWet100_, dryWet0_, dryWet_);
    wetStart_ = wetFrom_;
    wetStep_ = Differs(to, wetFrom_) ? (double(to) - wetFrom_) / frames : 0.0;
    wetFrom_ = to;
    const float dry = Pinned(dry2100_, dry20_, dry2_);
    dry2Start_ = dry2From_;
    dry2Step_ = Differs(dry, dry2From_) ? (double(dry) - dry2From_) / frames : 0.0;
    dry2From_ = dry;
    inputStart_ = inputFrom_;
    inputEnd_ = inputFrom_ = InputTarget();
    outputStart_ = outputFrom_;
    outputEnd_ = OutputTarget();
    if (reversalFade_ > 0 && (Differs(tempGainReversal_, reversalFrom_) || outputFade_.Active())) {
        // On the bands' pace: from the gain the last block ended on, turned
        // with its slope when a glide is under way.
        if (!outputFade_.Active()) {
            outputFade_.Hold(float(outputFrom_));
        }
        outputFade_.HeadFor(float(outputEnd_), reversalFade_);
    }
    reversalFrom_ = tempGainReversal_;
    outputFrom_ = outputEnd_;
}

namespace {

double DecibelsToFactor(double decibels) { return std::pow(10.0, decibels / 20.0); }

}  // namespace

double YAudioPluginMB::InputTarget() const {
    double factor = GetInputGain();
    if ((features_ & kHasTempGain) != 0) {
        factor *= DecibelsToFactor(tempGain_.load(std::memory_order_relaxed));
    }
    return factor;
}

double YAudioPluginMB::OutputTarget() const {
    double factor = GetOutputGain();
    if ((features_ & kHasTempGain) != 0) {
        factor *= DecibelsToFactor(-tempGainReversal_ * tempGain_.load(std::memory_order_relaxed));
    }
    return factor;
}

double YAudioPluginMB::GetInputGain() const {
    return (features_ & kHasInputGain) != 0 ? DecibelsToFactor(inputGain_.load(std::memory_order_relaxed)) : 1.0;
}

double YAudioPluginMB::GetOutputGain() const {
    return (features_ & kHasOutputGain) != 0 ? DecibelsToFactor(outputGain_.load(std::memory_order_relaxed)) : 1.0;
}

void YAudioPluginMB::ApplyOutputGain(float* const* table, int32_t frames) {
    if (outputFade_.Active()) {
        ApplyOutputFade(table, frames);
        return;
    }
    double start = outputStart_, end = outputEnd_;
    if (!Differs(start, 1.0) && !Differs(end, 1.0)) {
        return;
    }
    if ((features_ & kHasDryWet) != 0 && mbDryWetAffectsOutputGain_) {
        // A dry mix leaves the output as it came in.
        start = 1.0 + wetStart_ * (start - 1.0);
        end = 1.0 + (wetStart_ + wetStep_ * frames) * (end - 1.0);
    }
    const double step = Differs(start, end) ? (end - start) / frames : 0.0;
    for (int32_t bus = 0; bus < GetOutputBusCount(); ++bus) {
        for (int32_t c = 0; c < Channels(); ++c) {
            float* channel = table[bus * Stride() + c];
            ApplyGainSegment(channel, channel, frames, start, step, false);
        }
    }
}

void YAudioPluginMB::ApplyOutputFade(float* const* table, int32_t frames) {
    const bool mixed = (features_ & kHasDryWet) != 0 && mbDryWetAffectsOutputGain_;
    // The layout asked once, not at every sample.
    const int32_t buses = GetOutputBusCount(), channels = Channels(), stride = Stride();
    for (int32_t k = 0; k < frames; ++k) {
        double gain = outputFade_.WeightAt(k);
        if (mixed) {
            // A dry mix leaves the output as it came in.
            gain = 1.0 + (wetStart_ + wetStep_ * k) * (gain - 1.0);
        }
        for (int32_t bus = 0; bus < buses; ++bus) {
            for (int32_t c = 0; c < channels; ++c) {
                float* channel = table[bus * stride + c];
                channel[k] = float(channel[k] * gain);
            }
        }
    }
    outputFade_.Advance(frames);
}

YCrossoverSettings YAudioPluginMB::RoadCrossoverSettings() const {
    // The tuning as it is now, in the layout of the last set-up.
    YCrossoverSettings s = crossoverSettings_;
    s.bands = roadLayout_.bands;
    s.sampleRate = roadLayout_.sampleRate;
    s.channels = roadLayout_.channels;
    s.groupChannels = roadLayout_.groupChannels;
    s.maxBlock = roadLayout_.maxBlock;
    return s;
}

void YAudioPluginMB::SetupCrossover(bool reset) {
    YScopedLock design(designLock_);
    // A change posted from now on asks for a redesign of its own.
    crossoverReinitPending_.store(false, std::memory_order_release);
    TakeMail();
    // The crossover is designed afresh for the blocks to come: one still
    // waiting for its block boundary would be stale.
    crossover_.DropPending();
    crossover_.Collect();
    // The layout the blocks run with until the next set-up; designers on
    // other threads read it only under designLock_.
    roadBands_ = bandCount_;
    roadLayout_.bands = bandCount_;
    roadLayout_.sampleRate = GetProcessingRate() > 0 ? GetProcessingRate() : GetSampleRate();
    // The split channels, then one all-pass channel per bypassed channel.
    roadLayout_.channels = (std::max(GetInputBusCount(), 1) + 1) * Stride();
    // The spectral kinds analyse each bus's processed channels together.
    roadLayout_.groupChannels = std::max(Channels(), 1);
    roadLayout_.maxBlock = std::max(GetInternalMaxBlockSize(), 1);
    YMultibandCrossover& crossover = crossover_.Active();
    crossover.Setup(RoadCrossoverSettings(), reset);
    crossoverType_.store(crossover.GetType(), std::memory_order_relaxed);
    crossoverLatency_.store(crossover.GetLatency(), std::memory_order_relaxed);
    crossoverTail_.store(crossover.GetTail(), std::memory_order_relaxed);
    design.Release();
    UpdateLimitForms();
}

void YAudioPluginMB::RedesignCrossover(RedesignBy by) {
    if (GetSampleRate() < 1.0) {
        // Not set up yet: the first set-up designs it.
        YScopedLock design(designLock_);
        crossoverReinitPending_.store(false, std::memory_order_release);
        TakeMail();
        return;
    }
    const uint32_t request = redesignRequests_.load(std::memory_order_acquire);
    bool done = false;
    GuardedCall("YAudioPluginMB::ReInitializeCrossover", [&] {
        if (YMultibandCrossover::IsSpectralType(crossoverType_.load(std::memory_order_relaxed))) {
            RedesignInPlace(by);
        } else {
            PublishRedesign(by);
        }
        done = true;
    });
    // A failed design keeps the request; the blocks do not ask again until
    // another change comes (one that came meanwhile is asked for).
    if (!done) {
        crossoverReinitPending_.store(true, std::memory_order_release);
        redesignFailed_.store(redesignRequests_.load(std::memory_order_acquire) == request, std::memory_order_release);
    }
}

void YAudioPluginMB::PublishRedesign(RedesignBy by) {
    YScopedLock design(designLock_);
    if (by == RedesignBy::kWorker && !crossoverReinitPending_.load(std::memory_order_acquire)) {
        return;
    }
    crossoverReinitPending_.store(false, std::memory_order_release);
    TakeMail();
    // A band count loaded since the last set-up waits for the next one,
    // with the buffers and alignment laid out for it.
    auto next = std::make_unique<YMultibandCrossover>();
    next->Setup(RoadCrossoverSettings(), true);
    crossover_.Publish(std::move(next));
}

void YAudioPluginMB::RedesignInPlace(RedesignBy by) {
    // The spectral splitters keep their running analysis together with
    // their settings: they are retuned where they run, while the blocks
    // pass through (at most one block, never waiting). An offline block
    // retunes them itself: it already holds the blocks' share of the
    // locks, and no set-up runs beside it.
    // A worker whose request an offline block took meanwhile leaves the
    // set-up lock alone too: holding it would pass a block's input through.
    if (by == RedesignBy::kWorker && !crossoverReinitPending_.load(std::memory_order_acquire)) {
        return;
    }
    std::optional<YPluginSetupLock> lock;
    if (by != RedesignBy::kOfflineBlock) {
        lock.emplace(*this, false);
    }
    YScopedLock design(designLock_);
    if (by == RedesignBy::kWorker && !crossoverReinitPending_.load(std::memory_order_acquire)) {
        return;
    }
    crossoverReinitPending_.store(false, std::memory_order_release);
    TakeMail();
    if (crossover_.Active().GetBandCount() != roadLayout_.bands || crossover_.Staged() != nullptr ||
        crossover_.HasPending()) {
        // A count change is on its way (no block runs now, or this is the
        // block): the split it swaps in takes the tuning, not the running
        // one, which the blocks fade out at its own count.
        auto next = std::make_unique<YMultibandCrossover>();
        next->Setup(RoadCrossoverSettings(), true);
        crossover_.Publish(std::move(next));
        return;
    }
    crossover_.Active().Setup(RoadCrossoverSettings(), false);
}

void YAudioPluginMB::RunRedesign() { RedesignCrossover(RedesignBy::kWorker); }

void YAudioPluginMB::RequestRedesign() {
    redesignRequests_.fetch_add(1, std::memory_order_acq_rel);
    redesignFailed_.store(false, std::memory_order_release);
    crossoverReinitPending_.store(true, std::memory_order_release);
}

void YAudioPluginMB::WaitForCrossover() {
    while (crossoverReinitPending_.load(std::memory_order_acquire) &&
           !redesignFailed_.load(std::memory_order_relaxed)) {
        if (redesignTask_.GetState() == YTask::kIdle) {
            GetSharedThreadPool().Add(&redesignTask_);
        }
        redesignTask_.Wait();
    }
}

void YAudioPluginMB::BeginCrossoverBlock() {
    // A change made on this thread (host automation) or elsewhere without
    // a design: a worker prepares it, a later block swaps it in. The task
    // goes to the pool without the pool's lock; one still running is asked
    // again at a later block, which sees the request still pending.
    if (crossoverReinitPending_.load(std::memory_order_acquire) && !redesignFailed_.load(std::memory_order_relaxed)) {
        if (IsOffline()) {
            // Taken in at this block, as a render must repeat exactly: a
            // worker's design would land at whichever block found it ready.
            RedesignCrossover(RedesignBy::kOfflineBlock);
        } else if (redesignTask_.GetState() == YTask::kIdle) {
            GetSharedThreadPool().AddFromAudio(&redesignTask_);
        }
    }
    crossover_.Stage();
    // A redesign for the band count the blocks run carries the running
    // filters over at once; one that turns a count change back before it
    // came in fades the bands back in from where they stand. A spectral
    // split starts its analysis afresh: it waits for the bands to fade out
    // as a count change does.
    if (const YMultibandCrossover* next = crossover_.Staged(); next != nullptr && next->GetBandCount() == roadBands_ &&
                                                               next->GetType() == crossover_.Active().GetType() &&
                                                               !YMultibandCrossover::IsSpectralType(next->GetType())) {
        crossover_.SwapStaged();
        bandFade_.HeadFor(1.0f, bandFadeSamples_);
    }
}

int32_t YAudioPluginMB::BeginBandChange(int32_t frames) {
    // A staged split of another count or type: its running state cannot
    // carry over.
    if (crossover_.Staged() == nullptr) {
        return frames;
    }
    if (bandFade_.Weight() == 0.0f && bandFade_.Slope() == 0.0f) {
        SwapBandCount();
        return frames;
    }
    bandFade_.HeadFor(0.0f, bandFadeSamples_);
    return std::min(frames, bandFade_.length - bandFade_.done);
}

void YAudioPluginMB::SwapBandCount() {
    const int32_t before = roadBands_;
    crossover_.SwapStaged();
    roadBands_ = crossover_.Active().GetBandCount();
    const int32_t delay = BandPathDelay(roadBands_, crossover_.Active().GetType() == kCrossoverSerial);
    for (int32_t b = before; b < roadBands_; ++b) {
        // A band that joins must not sound what it held when it left, nor
        // glide from settings it had then: it takes the values sent while
        // it was out and its ramps start on them.
        YAudioPlugin& module = *bandModules_[size_t(b)];
        CallStoppedChild(module, &YAudioPlugin::TakeStoppedBlockValues);
        CallStoppedChild(module, &YAudioPlugin::ClearTreeAudioState);
        CallStoppedChild(module, &YAudioPlugin::StartTreeRampsAtValues);
        bands_[b].HoldRamps();
    }
    // The bands are silent: they line up afresh for the new count (the
    // slowest may have joined or left), from empty delays.
    alignment_.Retune(roadBands_);
    // The new split (and the bands that joined) start from silence: they
    // are heard once the input has passed their delay and the joining
    // bands' detectors have settled on it (the dynamics' default attack).
    bandFade_.StartAfter(crossover_.Active().GetLatency() + delay + bandSettleSamples_ +
                             splitSettleSamples_.load(std::memory_order_relaxed),
                         0.0f, 1.0f, bandFadeSamples_);
}

int32_t YAudioPluginMB::SplitSettleSamples(const YMultibandCrossover& split, const YCrossoverSettings& s) {
    if (!YMultibandCrossover::IsSpectralType(split.GetType()) || split.GetBandCount() < 2) {
        return 0;
    }
    // The analysis has filled its window once the latency has passed; its
    // overlapping frames and the transient measure's own times settle
    // after it.
    int32_t settle = split.GetTail();
    if (split.GetType() == kCrossoverTonalTransient) {
        settle +=
            int32_t(std::lround((s.transientResolution + s.transientRelease) * kTransientSettleFactor * s.sampleRate));
    }
    return settle;
}

void YAudioPluginMB::TakeValuesOfBandsOut() {
    for (int32_t b = roadBands_; b < GetMaxBands(); ++b) {
        CallStoppedChild(*bandModules_[size_t(b)], &YAudioPlugin::TakeStoppedBlockValues);
    }
}

void YAudioPluginMB::FadeBands(float* const* table, int32_t frames) {
    if (!bandFade_.Active() && bandFade_.Weight() == 1.0f) {
        return;
    }
    for (int32_t bus = 0; bus < GetOutputBusCount(); ++bus) {
        for (int32_t c = 0; c < Channels(); ++c) {
            float* channel = table[bus * Stride() + c];
            for (int32_t k = 0; k < frames; ++k) {
                channel[k] *= bandFade_.WeightAt(k);
            }
        }
    }
    bandFade_.Advance(frames);
}

void YAudioPluginMB::TakeMail() {
    YCrossoverSettings& s = crossoverSettings_;
    double* const slots[kMailCount - kMailLevelSlope] = {&s.levelSlope, &s.tone, &s.smoothing, &s.transientResolution,
                                                         &s.transientRelease};
    for (int32_t j = 0; j < kMailCount; ++j) {
        const double x = settingMail_[j].exchange(kNoMail, std::memory_order_acq_rel);
        if (!std::isnan(x)) {
            *(j < kMailLevelSlope ? &s.points[j] : slots[j - kMailLevelSlope]) = x;
        }
    }
}

void YAudioPluginMB::LayBuffers() {
    const int32_t stride = Stride();
    const int32_t inBuses = std::max(GetInputBusCount(), 1);
    const int32_t outBuses = std::max(GetOutputBusCount(), 1);
    const int32_t channels = Channels();
    blockCapacity_ = std::max(GetInternalMaxBlockSize(), 1);
    const size_t n = size_t(blockCapacity_);
    storage_.assign(size_t((inBuses + 2 * outBuses) * channels + 2) * n, 0.0f);
    bandInputs_.assign(size_t(inBuses * stride), nullptr);
    bandOutputs_.assign(size_t(outBuses * stride), nullptr);
    sums_.assign(size_t(outBuses * stride), nullptr);
    float* at = storage_.data();
    for (int32_t bus = 0; bus < inBuses; ++bus) {
        for (int32_t c = 0; c < channels; ++c, at += n) {
            bandInputs_[size_t(bus * stride + c)] = at;
        }
    }
    for (int32_t bus = 0; bus < outBuses; ++bus) {
        for (int32_t c = 0; c < channels; ++c, at += 2 * n) {
            bandOutputs_[size_t(bus * stride + c)] = at;
            sums_[size_t(bus * stride + c)] = at + n;
        }
    }
    dry_ = at;
    silence_ = at + n;
    for (std::vector<float>& curve : gainCurves_) {
        curve.assign(gainCurveMetering_ ? n : 0, 1.0f);
    }
}

void YAudioPluginMB::MeasureInput(const YAudioPlugin* sender, const float* const* curves, int32_t frames,
                                  int32_t channels) {
    int32_t band = -1;
    for (int32_t b = 0; b < std::min(roadBands_, GetMaxBands()); ++b) {
        band = bandModules_[size_t(b)].get() == sender ? b : band;
    }
    const int32_t taken = std::min({kCurveChannels, Channels(), channels});
    if (band < 0 || !gainCurveMetering_ || frames > int32_t(gainCurves_[0].size())) {
        return;
    }
    const bool muted = bands_[band].mute.load(std::memory_order_relaxed);
    // A band switched to bypass shows no reduction at once, while its
    // module still fades out.
    const bool bypassed = bands_[band].bypass.load(std::memory_order_relaxed);
    if (band > 0 && muted) {
        return;
    }
    for (int32_t c = 0; c < taken; ++c) {
        float* own = gainCurves_[c].data();
        const float* given = curves != nullptr && !bypassed && !(band == 0 && muted) ? curves[c] : nullptr;
        if (band == 0) {
            for (int32_t i = 0; i < frames; ++i) {
                own[i] = given != nullptr ? given[i] : 1.0f;
            }
        } else if (given != nullptr) {
            for (int32_t i = 0; i < frames; ++i) {
                own[i] = std::min(own[i], given[i]);
            }
        }
    }
}

void YAudioPluginMB::ForwardMeterCurves(int32_t channels, int32_t frames) {
    if (gainCurves_[0].empty() || frames > int32_t(gainCurves_[0].size())) {
        return;
    }
    channels = std::min(channels, kCurveChannels);
    if ((features_ & kHasDryWet) != 0) {
        const float w = Pinned(dryWet100_, dryWet0_, dryWet_);
        for (int32_t c = 0; c < channels; ++c) {
            float* curve = gainCurves_[c].data();
            for (int32_t i = 0; i < frames; ++i) {
                curve[i] = w * curve[i] + (1.0f - w);
            }
        }
    }
    const float* curves[kCurveChannels] = {gainCurves_[0].data(), gainCurves_[1].data()};
    ReportGainCurves(*this, curves, frames, channels);
}

void YAudioPluginMB::ReportGainCurves(YAudioPlugin& sender, const float* const* curves, int32_t frames,
                                      int32_t channels) {
    if (auto* parent = dynamic_cast<YAudioPluginMB*>(sender.GetParent())) {
        parent->MeasureInput(&sender, curves, frames, channels);
    }
}

void YAudioPluginMB::BandLatencies(int32_t* latencies, int32_t bands) const {
    for (int32_t b = 0; b < bands; ++b) {
        // Bypassed or not: a bypassed band passes its input as late as its
        // module, so a bypass switch moves nothing in time.
        latencies[b] = bandModules_[size_t(b)]->GetTotalLatency();
    }
}

int32_t YAudioPluginMB::BandPathDelay(int32_t bands, bool serial) const {
    // A bypassed band's input waits as long as its module would; a Serial
    // chain's delays add up.
    int32_t delay = 0;
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t latency = bandModules_[size_t(b)]->GetTotalLatency();
        delay = serial ? delay + latency : std::max(delay, latency);
    }
    return delay;
}

int32_t YAudioPluginMB::GetLatency() const {
    const int32_t bands = BandPathDelay(bandCount_, crossoverType_.load(std::memory_order_relaxed) == kCrossoverSerial);
    return bands + (IsMasterActive() ? master_->GetTotalLatency() : 0) +
           crossoverLatency_.load(std::memory_order_relaxed);
}

int32_t YAudioPluginMB::GetTailLength() const {
    int32_t tail = 0;
    for (int32_t b = 0; b < bandCount_; ++b) {
        const int32_t t = bandModules_[size_t(b)]->GetTailLength();
        if (t < 0) {
            return -1;
        }
        tail = crossoverType_.load(std::memory_order_relaxed) == kCrossoverSerial ? tail + t : std::max(tail, t);
    }
    if (master_ != nullptr) {
        const int32_t t = master_->GetTailLength();
        if (t < 0) {
            return -1;
        }
        tail += t;
    }
    return tail + crossoverTail_.load(std::memory_order_relaxed);
}

void YAudioPluginMB::CollectPlugins(YArray<YAudioPlugin*>& plugins) {
    plugins.Append(this);
    if (master_ != nullptr) {
        plugins.Append(master_.get());
    }
    for (auto& module : bandModules_) {
        plugins.Append(module.get());
    }
}

void YAudioPluginMB::SetBandCount(int32_t count) {
    const int32_t latency = GetLatency();
    bandCount_ = std::clamp(count, 1, std::max(GetMaxBands(), 1));
    ApplySplitChange(latency);
}

void YAudioPluginMB::ApplySplitChange(int32_t latencyBefore) {
    if (CanFadeBandCount() && PublishBandCount()) {
        LayBandMasks();
        UpdateLimitForms();
        if (GetLatency() != latencyBefore) {
            // The frame's own lines (the bypass, channels passed around,
            // loudness matching) follow the new latency as a set-up lays
            // them: a later re-check finds the total already reported and
            // would leave them at the old one. The bands fade out and in
            // around the move; the host re-aligns meanwhile.
            {
                YPluginSetupLock lock(*this, false);
                UpdateLatencyCompensation();
            }
            ReportLatencyChange();
        }
    } else {
        Reinitialize();
    }
    ShowOnItems();
}

bool YAudioPluginMB::CanFadeBandCount() const {
    if (GetSampleRate() < 1.0 || !ranSinceSetUp_.load(std::memory_order_acquire) || (features_ & kFixedBands) != 0) {
        return false;
    }
    const int32_t maxBands = GetMaxBands();
    int32_t latencies[kMaxBands];
    BandLatencies(latencies, maxBands);
    for (int32_t b = 0; b < maxBands; ++b) {
        // The blocks must fit every band in use; the alignment, laid for
        // every band, is retuned at the swap. The path's latency may move
        // (a slower band joins, a Serial chain sums its bands'): the bands
        // fade out and in around it, and the host is told.
        if (b < bandCount_ && bandModules_[size_t(b)]->GetInternalMaxBlockSize() < blockCapacity_) {
            return false;
        }
    }
    // The delays must still be laid for the modules' latencies as they are.
    return (features2_ & kCompensateBandLatency) == 0 || std::equal(latencies, latencies + maxBands, laidLatencies_);
}

bool YAudioPluginMB::PublishBandCount() {
    bool published = false;
    GuardedCall("YAudioPluginMB::SetBandCount", [&] {
        YScopedLock design(designLock_);
        // Points posted meanwhile come with the new split.
        crossoverReinitPending_.store(false, std::memory_order_release);
        TakeMail();
        YCrossoverSettings s = RoadCrossoverSettings();
        s.bands = bandCount_;
        auto next = std::make_unique<YMultibandCrossover>();
        next->Setup(s, true);
        // Redesigns from now on are made for the new count. A split that
        // delays by another amount (a linear-phase one of one band has
        // none) moves the path's latency: reported from now on, heard
        // from the swap, which the bands' fades hide.
        roadLayout_.bands = bandCount_;
        crossoverType_.store(next->GetType(), std::memory_order_relaxed);
        crossoverLatency_.store(next->GetLatency(), std::memory_order_relaxed);
        crossoverTail_.store(next->GetTail(), std::memory_order_relaxed);
        splitSettleSamples_.store(SplitSettleSamples(*next, s), std::memory_order_relaxed);
        crossover_.Publish(std::move(next));
        published = true;
    });
    return published;
}

void YAudioPluginMB::SetCrossoverType(int32_t type) {
    const int32_t latency = GetLatency();
    {
        // Workers and offline blocks read the settings as they redesign.
        YScopedLock design(designLock_);
        crossoverSettings_.type = std::clamp(type, 0, kCrossoverTypeCount - 1);
    }
    // While blocks run the split of the new type comes in as one of another
    // count does: the bands fade out, it is swapped in and they fade in.
    ApplySplitChange(latency);
}

void YAudioPluginMB::SetCrossoverSlope(int32_t slope) {
    {
        YScopedLock design(designLock_);
        crossoverSettings_.slope = std::clamp(slope, int32_t(kSlope6A), int32_t(kSlope120));
    }
    Reinitialize();
    ShowOnItems();
}

void YAudioPluginMB::SetCrossoverPoint(int32_t point, double hz) {
    if (point >= 0 && point < kMaxBands - 1 && std::isfinite(hz)) {
        PostCrossoverPoint(point, hz);
        RedesignCrossover();
        ShowOnItems();
    }
}

void YAudioPluginMB::PostCrossoverPoint(int32_t point, double hz) {
    PostSetting(point, std::clamp(hz, kMinPoint, kMaxPoint));
}

void YAudioPluginMB::PostSetting(int32_t slot, double value) {
    settingMail_[slot].store(value, std::memory_order_release);
    RequestRedesign();
}

void YAudioPluginMB::SetCrossoverLevelValue(double q) {
    levelValue_.store(std::isfinite(q) ? std::clamp(q, 0.0, 1.0) : 0.0, std::memory_order_relaxed);
}

void YAudioPluginMB::SetCrossoverLevelSlope(double s) {
    {
        YScopedLock design(designLock_);
        crossoverSettings_.levelSlope = std::isfinite(s) ? std::clamp(s, 0.0, 1.0) : 0.5;
    }
    RedesignCrossover();
    ShowOnItems();
}

void YAudioPluginMB::SetCrossoverShape(double tone, double smoothing, double transientResolution,
                                       double transientRelease) {
    auto limit = [](double x, double low, double high, double otherwise) {
        return std::isfinite(x) ? std::clamp(x, low, high) : otherwise;
    };
    YScopedLock design(designLock_);
    crossoverSettings_.tone = limit(tone, kMinTone, kMaxTone, 0.0);
    crossoverSettings_.smoothing = limit(smoothing, 0.0, 1.0, 0.0);
    crossoverSettings_.transientResolution = limit(transientResolution, 0.0, kMaxTransientResolution, 0.05);
    crossoverSettings_.transientRelease = limit(transientRelease, 0.0, kMaxTransientRelease, 0.05);
    design.Release();
    RedesignCrossover();
    ShowOnItems();
}

void YAudioPluginMB::SetCrossoverSpectralResolution(double r) {
    {
        YScopedLock design(designLock_);
        crossoverSettings_.spectralResolution = std::isfinite(r) ? std::clamp(r, 0.0, 1.0) : 0.5;
    }
    Reinitialize();
    ShowOnItems();
}

void YAudioPluginMB::SetBandBypass(int32_t band, bool bypass) {
    if (band < 0 || band >= kMaxBands) {
        return;
    }
    const bool fades = CanFadeBandBypass(band);
    bands_[band].bypass.store(bypass, std::memory_order_relaxed);
    if (!fades) {
        // The delays are not laid for the module's latency as it is (or no
        // block has run since the set-up): set up again.
        Reinitialize();
    }
    ShowOnItems();
}

bool YAudioPluginMB::CanFadeBandBypass(int32_t band) const {
    if (GetSampleRate() < 1.0 || !ranSinceSetUp_.load(std::memory_order_acquire) || band >= GetMaxBands()) {
        return false;
    }
    // A bypassed band passes its input through its dry delays, as late as
    // its module: they must be laid for the module's delay as it is now.
    // The set-up laid them for every band from the latencies it kept; the
    // count the blocks run and the lengths they retune to are the audio
    // thread's, not read here.
    const YAudioPlugin& module = *bandModules_[size_t(band)];
    const int32_t latency = module.GetTotalLatency();
    const bool inLine = latency == 0 || (band < bandCount_ && latency == laidLatencies_[band]);
    return inLine && module.GetInternalMaxBlockSize() >= blockCapacity_;
}

YSmoothFade YAudioPluginMB::TakeBandBypass(int32_t band, int32_t frames) {
    Band& state = bands_[band];
    const bool bypass = state.bypass.load(std::memory_order_relaxed);
    if (!bypass && !state.runs) {
        // Back from a bypass: the module takes the values sent meanwhile and
        // its ramps start on them (it was emptied as it stopped). It gives
        // silence until its own delay has passed: it is heard from then on.
        YAudioPlugin& module = *bandModules_[size_t(band)];
        CallStoppedChild(module, &YAudioPlugin::TakeStoppedBlockValues);
        CallStoppedChild(module, &YAudioPlugin::StartTreeRampsAtValues);
        state.runs = true;
        state.processed.StartAfter(module.GetTotalLatency(), 0.0f, 1.0f, bandFadeSamples_);
    }
    state.processed.HeadFor(bypass ? 0.0f : 1.0f, bandFadeSamples_);
    const YSmoothFade through = state.processed;
    state.processed.Advance(frames);
    return through;
}

void YAudioPluginMB::SetMasterEnabled(bool enabled) {
    masterEnabled_ = enabled;
    Reinitialize();
}

void YAudioPluginMB::ApplyBandGain(int32_t band, double decibels) {
    decibels = std::isfinite(decibels) ? std::clamp(decibels, kMinBandGain, kMaxBandGain) : 0.0;
    bands_[band].decibels.store(decibels, std::memory_order_relaxed);
    bands_[band].gain.store(float(std::pow(10.0, decibels / 20.0)), std::memory_order_relaxed);
}

void YAudioPluginMB::ApplyBandPan(int32_t band, double pan) {
    pan = std::isfinite(pan) ? std::clamp(pan, -1.0, 1.0) : 0.0;
    bands_[band].pan.store(pan, std::memory_order_relaxed);
    bands_[band].panTarget.store(float(pan), std::memory_order_relaxed);
}

void YAudioPluginMB::SetFilterSideChain(bool on) { filterSideChain_ = on; }

void YAudioPluginMB::CopyTable(const float* const* from, float* const* to, int32_t buses, int32_t frames) const {
    const int32_t stride = Stride();
    for (int32_t bus = 0; bus < buses; ++bus) {
        for (int32_t c = 0; c < Channels(); ++c) {
            const int32_t i = bus * stride + c;
            if (from[i] != to[i]) {
                std::memcpy(to[i], from[i], sizeof(float) * size_t(frames));
            }
        }
    }
}

void YAudioPluginMB::SplitBus(int32_t band, int32_t bus, const float* const* from, float* const* to, int32_t frames) {
    const int32_t stride = Stride();
    const int32_t channels = Channels();
    switch (crossover_.Active().GetType()) {
        case kCrossoverPanorama:
        case kCrossoverMidSide:
            // Left and right together; a lone channel passes whole and
            // further channels take 1 / n each.
            for (int32_t c = 0; c < channels; ++c) {
                if (c == 0 && channels >= 2) {
                    crossover_.Active().ExtractStereoBand(band, from[0], from[1], to[0], to[1], frames);
                    ++c;
                } else {
                    crossover_.Active().ExtractBand(c, band, from[c], to[c], frames);
                }
            }
            return;
        case kCrossoverSpectrum:
        case kCrossoverTonalTransient:
            // Each bus is one group of its own analysis; band 0 comes first
            // in every block and runs the analysis for all bands.
            crossover_.Active().ExtractGroupBand(bus, band, from, to, frames);
            return;
        default:
            for (int32_t c = 0; c < channels; ++c) {
                crossover_.Active().ExtractBand(bus * stride + c, band, from[c], to[c], frames);
            }
    }
}

void YAudioPluginMB::SplitBand(int32_t band, float* const* source, int32_t frames) {
    const int32_t stride = Stride();
    const int32_t channels = Channels();
    const bool serial = crossover_.Active().GetType() == kCrossoverSerial;
    Band& state = bands_[band];
    const float gain = state.gain.load(std::memory_order_relaxed);
    // The band factor at the block's start and end: band gain, input stage
    // (later Serial bands have theirs from band 0) and the mix's share.
    const bool input = band == 0 || !serial;
    auto factor = [&](double g, double i, double w) {
        const bool mixed = (features_ & kHasDryWet) != 0 && dryWetAffectsInputGain_;
        if (mixed && mbDryWetAffectsInputGain_) return 1.0 + w * (g * i - 1.0);
        if (mixed) return i * (1.0 + w * (g - 1.0));
        return g * i;
    };
    const double gainStart = factor(state.gainFrom, input ? inputStart_ : 1.0, wetStart_);
    const double gainEnd = factor(gain, input ? inputEnd_ : 1.0, wetStart_ + wetStep_ * frames);
    const double gainStep = Differs(gainEnd, gainStart) ? (gainEnd - gainStart) / frames : 0.0;
    state.gainFrom = gain;
    const bool copiesSideChain = !sideChainUsed_ && roadBands_ >= 2 && IsFilterType(crossover_.Active().GetType());
    for (int32_t bus = 0; bus < GetInputBusCount(); ++bus) {
        const bool splits = (bus == 0 || filterSideChain_) && !serial && roadBands_ >= 2;
        const float* from[kMaxRoadPointers] = {};
        float* const* to = bandInputs_.data() + bus * stride;
        if (bus > 0 && copiesSideChain) {
            // No one listens to the side-chain bands: the main bus's band
            // stands in for them instead of filtering them apart.
            CopyTable(bandInputs_.data(), to, 1, frames);
            continue;
        }
        for (int32_t c = 0; c < channels; ++c) {
            // Later Serial bands take the main bus from the previous band's
            // output, the side-chain always from the input.
            from[c] = source[bus * stride + c] != nullptr ? source[bus * stride + c] : silence_;
        }
        if (splits) {
            SplitBus(band, bus, from, to, frames);
        } else {
            for (int32_t c = 0; c < channels; ++c) {
                std::memcpy(to[c], from[c], sizeof(float) * size_t(frames));
            }
        }
        for (int32_t c = 0; c < channels; ++c) {
            ApplyGainSegment(to[c], to[c], frames, gainStart, gainStep, false);
        }
    }
    for (int32_t i = 0; i < GetInputBusCount() * stride && !serial && alignment_.HasCompensation(); ++i) {
        if (i % stride < channels) {
            alignment_.AlignBand(band, i, bandInputs_[size_t(i)], frames);
        }
    }
    PanBand(band, frames);
}

void YAudioPluginMB::PanBand(int32_t band, int32_t frames) {
    Band& state = bands_[band];
    const float target = state.panTarget.load(std::memory_order_relaxed);
    // The mix spreads its wet share only, when it acts on the panorama.
    const double mix = (features_ & kHasDryWet) != 0 && dryWetAffectsInputPan_ ? wetStart_ : 1.0;
    const double start = mix * state.panFrom;
    const double step = Differs(target, state.panFrom) ? mix * (target - state.panFrom) / frames : 0.0;
    state.panFrom = target;
    if (GetProcessedChannelCount() != 2 || Stride() < 2 || (!Differs(start, 0.0) && step == 0.0)) {
        return;
    }
    // Right of centre moves left into right, left of centre right into left.
    for (int32_t bus = 0; bus < GetInputBusCount(); ++bus) {
        float* left = bandInputs_[size_t(bus * Stride())];
        float* right = bandInputs_[size_t(bus * Stride() + 1)];
        for (int32_t k = 0; k < frames; ++k) {
            const float p = float(start + step * k);
            const float l = left[k], r = right[k];
            if (p >= 0) {
                left[k] = (1 - p) * l;
                right[k] = r + p * l;
            } else {
                left[k] = l - p * r;
                right[k] = (1 + p) * r;
            }
        }
    }
}

void YAudioPluginMB::ProcessBand(int32_t band, float* const* bandOutputs, int32_t frames) {
    const int32_t stride = Stride();
    const int32_t buses = std::min(GetInputBusCount(), GetOutputBusCount());
    // The module's share of the band's output over this block, fading
    // after a bypass switch.
    const YSmoothFade through = TakeBandBypass(band, frames);
    const bool bypass = !bands_[band].runs;
    // The band's weight in the sum over this block, fading after a switch.
    YSmoothFade& fade = bands_[band].heard;
    fade.HeadFor(bands_[band].mute.load(std::memory_order_relaxed) ? 0.0f : 1.0f, bandFadeSamples_);
    const YSmoothFade heard = fade;
    fade.Advance(frames);
    float** inputs = bandInputs_.data();
    // The band's input as late as its module gives its output (as it
    // comes where no band delays): the dry signal of the mix, and what a
    // bypass passes.
    YBandLatencyCompensation& delays = PassDelays();
    // A band that delays by nothing has a line of no length: its input is
    // already in time, and nothing needs copying through it each block.
    const bool late = delays.HasDryDelays() && delays.GetDryLength(band, 0) > 0;
    const float* const* passed = inputs;
    if (!bypass) {
        YAudioPluginInterface::ProcessBlock(bandModules_[size_t(band)].get(), inputs, const_cast<float**>(bandOutputs),
                                            frames, GetPlaybackInfo());
        const bool dry2 = (features_ & kHasDryWet2) != 0;
        const bool mixes =
            (features_ & kHasDryWet) != 0 && (Differs(wetStart_, 1.0) || wetStep_ != 0 || alignment_.HasDryDelays() ||
                                              (dry2 && (Differs(dry2Start_, 0.0) || dry2Step_ != 0)));
        // Heard against the band's input, which a bypass passes: both have
        // the band's place in the alignment and in time.
        const bool crossfades = through.Active() || through.Weight() != 1.0f;
        for (int32_t bus = 0; bus < buses && (mixes || crossfades || late); ++bus) {
            for (int32_t c = 0; c < Channels(); ++c) {
                const int32_t i = bus * stride + c;
                // The mix's dry signal and what a bypass passes.
                const float* d = inputs[i];
                const float* p = inputs[i];
                if (late) {
                    // The dry signal waits for the band's own latency, in
                    // Serial too, so that the mix lines up (where the
                    // plug-in lines its bands up); it runs while the module
                    // does, so that a bypass finds it full.
                    delays.DelayDry(band, i, inputs[i], dry_, frames);
                    p = dry_;
                    d = alignment_.HasDryDelays() ? dry_ : d;
                }
                if (mixes) {
                    // out = w out + (1 - w) dry, w gliding over the block;
                    // with a dry gain of its own, out = w out + v dry.
                    ApplyGainSegment(bandOutputs[i], bandOutputs[i], frames, wetStart_, wetStep_, false);
                    if (dry2) {
                        ApplyGainSegment(d, bandOutputs[i], frames, dry2Start_, dry2Step_, true);
                    } else {
                        ApplyGainSegment(d, bandOutputs[i], frames, 1.0 - wetStart_, -wetStep_, true);
                    }
                }
                if (crossfades) {
                    through.CrossFade(p, bandOutputs[i], frames);
                }
            }
        }
        if (!bands_[band].processed.Active() && bands_[band].processed.Weight() == 0.0f) {
            // Faded into its bypass: the module stops, and comes back from
            // silence rather than from what it held now.
            bands_[band].runs = false;
            CallStoppedChild(*bandModules_[size_t(band)], &YAudioPlugin::ClearTreeAudioState);
        }
    } else if (late) {
        // Bypassed, the band's input comes as late as its module's output
        // would, through the delays that keep running for it.
        for (int32_t bus = 0; bus < buses; ++bus) {
            for (int32_t c = 0; c < Channels(); ++c) {
                delays.DelayDry(band, bus * stride + c, inputs[bus * stride + c], bandOutputs[bus * stride + c],
                                frames);
            }
        }
        passed = bandOutputs;
    } else if (crossover_.Active().GetType() == kCrossoverSerial || roadBands_ == 1) {
        CopyTable(inputs, bandOutputs, buses, frames);
    }
    if (crossover_.Active().GetType() == kCrossoverSerial) {
        return;
    }
    if (roadBands_ == 1) {
        for (int32_t bus = 0; bus < GetOutputBusCount() && (heard.Active() || heard.Weight() != 1.0f); ++bus) {
            for (int32_t c = 0; c < Channels(); ++c) {
                float* channel = bandOutputs[bus * stride + c];
                for (int32_t k = 0; k < frames; ++k) {
                    channel[k] = heard.Active() ? channel[k] * heard.WeightAt(k) : 0.0f;
                }
            }
        }
        return;
    }
    AddToSum(heard, bypass ? passed : bandOutputs, frames);
}

void YAudioPluginMB::AddToSum(const YSmoothFade& heard, const float* const* result, int32_t frames) {
    if (!heard.Active() && heard.Weight() == 0.0f) {
        return;
    }
    const int32_t buses = std::min(GetInputBusCount(), GetOutputBusCount());
    for (int32_t bus = 0; bus < buses; ++bus) {
        for (int32_t c = 0; c < Channels(); ++c) {
            const int32_t i = bus * Stride() + c;
            float* sum = sums_[size_t(i)];
            if (heard.Active()) {
                for (int32_t k = 0; k < frames; ++k) {
                    sum[k] += heard.WeightAt(k) * result[i][k];
                }
            } else {
                for (int32_t k = 0; k < frames; ++k) {
                    sum[k] += result[i][k];
                }
            }
        }
    }
}

void YAudioPluginMB::ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) {
    const int32_t stride = Stride();
    const int32_t outBuses = GetOutputBusCount();
    if (!ranSinceSetUp_.load(std::memory_order_relaxed)) {
        // The first block after a set-up takes the mutes and bypasses as
        // they stand, as the set-up would have: a render repeats whenever
        // they were set.
        for (Band& band : bands_) {
            band.HoldSwitches();
        }
        ranSinceSetUp_.store(true, std::memory_order_release);
    }
    BeginCrossoverBlock();
    TakeValuesOfBandsOut();
    for (int32_t offset = 0, n = 0; offset < frames; offset += n) {
        n = BeginBandChange(std::min(frames - offset, blockCapacity_));
        // The level the Level split weighs by: one value per block, the
        // block gliding from the previous one.
        crossover_.Active().BeginBlock(levelValue_.load(std::memory_order_relaxed));
        BeginMix(n);
        float* in[kMaxRoadPointers] = {};
        float* out[kMaxRoadPointers] = {};
        for (int32_t bus = 0; bus < std::max(GetInputBusCount(), outBuses); ++bus) {
            for (int32_t c = 0; c < Channels(); ++c) {
                const int32_t i = bus * stride + c;
                if (inputs != nullptr && bus < GetInputBusCount() && inputs[i] != nullptr) {
                    in[i] = inputs[i] + offset;
                }
                if (bus < outBuses) {
                    out[i] = outputs[i] + offset;
                }
            }
        }
        const float* sideChain[kMaxRoadPointers] = {};
        for (int32_t c = 0; c < Channels() && GetInputBusCount() >= 2; ++c) {
            sideChain[c] = in[stride + c] != nullptr ? in[stride + c] : silence_;
        }
        // The analyzer sees the input before the bands may overwrite it.
        FeedAnalyzer(in, GetInputBusCount() >= 2 ? sideChain : nullptr, true, n);
        for (std::vector<float>& curve : gainCurves_) {
            // A band 0 that does not run (bypassed) reports nothing: the
            // meters show no reduction rather than an old block's.
            std::fill(curve.begin(), curve.begin() + (curve.empty() ? 0 : n), 1.0f);
        }
        for (int32_t bus = 0; bus < outBuses; ++bus) {
            for (int32_t c = 0; c < Channels(); ++c) {
                std::fill(sums_[size_t(bus * stride + c)], sums_[size_t(bus * stride + c)] + n, 0.0f);
            }
        }
        float** bandOut = nullptr;
        if (roadBands_ == 1) {
            bandOut = master_ != nullptr ? sums_.data() : out;
            SplitBand(0, in, n);
            ProcessBand(0, bandOut, n);
        } else if (crossover_.Active().GetType() == kCrossoverSerial) {
            for (int32_t b = 0; b < roadBands_; ++b) {
                float* source[kMaxRoadPointers] = {};
                for (int32_t i = 0; i < int32_t(bandInputs_.size()); ++i) {
                    // The side-chain has no output bus: it comes from the input.
                    source[i] = b == 0 || i >= outBuses * stride ? in[i] : out[i];
                }
                SplitBand(b, source, n);
                ProcessBand(b, out, n);
            }
            bandOut = out;
        } else {
            for (int32_t b = 0; b < roadBands_; ++b) {
                SplitBand(b, in, n);
                ProcessBand(b, bandOutputs_.data(), n);
            }
            bandOut = sums_.data();
        }
        ApplyOutputGain(bandOut, n);
        FadeBands(bandOut, n);
        if (IsMasterActive()) {
            // The master's side-chain is the plug-in's, unsplit: the band
            // sum has the output buses only.
            float* masterIn[kMaxRoadPointers] = {};
            for (int32_t i = 0; i < std::max(GetInputBusCount(), outBuses) * stride; ++i) {
                masterIn[i] = i < outBuses * stride ? bandOut[i] : in[i];
            }
            YAudioPluginInterface::ProcessBlock(master_.get(), masterIn, out, n, GetPlaybackInfo());
        } else if (bandOut != out) {
            CopyTable(bandOut, out, outBuses, n);
        }
        FeedAnalyzer(out, nullptr, false, n);
        if (gainCurveMetering_) {
            ForwardMeterCurves(Channels(), n);
        }
    }
}

void YAudioPluginMB::ForEachStoppedChild(void (YAudioPlugin::*call)()) {
    for (int32_t b = 0; b < roadBands_; ++b) {
        if (bands_[b].runs) {
            CallStoppedChild(*bandModules_[size_t(b)], call);
        }
    }
    if (IsMasterActive()) {
        CallStoppedChild(*master_, call);
    }
}

void YAudioPluginMB::ProcessBypassed(float* channel, int32_t frames, int32_t index) {
    YMultibandCrossover& crossover = crossover_.Active();
    if (roadBands_ < 2 || crossover.GetType() != kCrossoverAnalog || crossover.GetSlope() < kSlope12) {
        return;
    }
    // Each bypassed channel has all-pass memories of its own, past the
    // split channels' range.
    const int32_t c = std::max(GetInputBusCount(), 1) * Stride() + std::clamp(index, 0, Stride() - 1);
    crossover.RunAllPass(c, channel, channel, frames);
}

namespace {

// Record texts of band module parameters: "Band " and the band's number.
constexpr int32_t kBandDigit = 5;

const YString& BandPrefix() {
    static const YString prefix = "Band "_ys;
    return prefix;
}

bool IsBandRecord(const YString& text) {
    return text.Length() >= kBandDigit && text.Mid(0, kBandDigit) == BandPrefix();
}

}  // namespace

void YAudioPluginMB::BuildParameterList() {
    YParameterRegistry::BuildParameterList();
    AddModulationParameters(master_.get(), masterGroupName_, false);
    if ((features_ & kFixedBands) == 0) {
        for (int32_t b = 0; b < GetMaxBands(); ++b) {
            AddModulationParameters(bandModules_[size_t(b)].get(), MakeIndexedName(BandPrefix(), b + 1), false);
        }
    }
    AddModulationParameterGroups();
}

bool YAudioPluginMB::IsParameterAvailable(int32_t index) const {
    const YString text = GetParameterID(index);
    if (!IsBandRecord(text)) {
        return true;
    }
    // The number after "Band "; the plug-in's own band items read as 0.
    int32_t at = kBandDigit;
    const bool negative = at < text.Length() && text.CharAt(at) == u'-';
    int64_t n = 0;
    for (at += negative ? 1 : 0; at < text.Length() && text.CharAt(at) >= u'0' && text.CharAt(at) <= u'9'; ++at) {
        n = std::min<int64_t>(n * 10 + (text.CharAt(at) - u'0'), int64_t(kMaxBands) + 1);
    }
    return (negative ? -n : n) <= bandCount_;
}

void YAudioPluginMB::SetParameterAutomated(int32_t index, double value) {
    YAudioPlugin::SetParameterAutomated(index, value);
    int32_t idle = 0;
    if (!linkGuard_.compare_exchange_strong(idle, 1)) {
        return;  // a mirrored edit: it mirrors nothing again
    }
    const bool linked = link_ || (SharedState().IsEditorOpen() && (GetEditorModifierKeys() & kAltKey) != 0);
    const YString text = GetParameterID(index);
    const int32_t band = text.Length() > kBandDigit ? int32_t(text.CharAt(kBandDigit)) - '1' : -1;
    if (linked && IsBandRecord(text) && band >= 0 && band < bandCount_) {
        for (int32_t j = 0; j < bandCount_ && j < 9; ++j) {
            if (j == band) {
                continue;
            }
            YString other = text.Mid(0, kBandDigit);
            other += char16_t(u'1' + j);
            other += text.Mid(kBandDigit + 1, text.Length() - kBandDigit - 1);
            const int32_t found = FindParameter(other);
            if (found >= 0) {
                YParameterItem* item = GetParameter(found).item;
                item->SetNormalizedQuiet(value);
                item->AnnounceValue(true, false, true);
            }
        }
    }
    linkGuard_.store(0);
}
