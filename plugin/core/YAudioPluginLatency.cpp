// The oversampling factor, the oversampler, the latency and tail reported to
// hosts with the compensation delay lines, and the parameter-list rebuild
// with the built-in option groups.
#include <algorithm>
#include <bit>
#include <cmath>

#include "plugin/core/YAudioPlugin.h"

namespace {

// Resizes an owned array to count elements, creating new ones and deleting
// the surplus; the survivors keep their memory.
template <class T>
void ResizeOwned(YArray<T*>& array, int32_t count) {
    count = std::max(count, 0);
    while (array.GetCount() > count) {
        const int32_t last = array.GetCount() - 1;
        delete array[last];
        array.SetCount(last);
    }
    while (array.GetCount() < count) {
        T* object = new T;
        try {
            array.Append(object);
        } catch (...) {
            delete object;
            throw;
        }
    }
}

// count delay lines of length samples each; a count of 0 empties the array.
void SizeDelayLines(YArray<YDelayBuffer*>& lines, int32_t count, int32_t length) {
    ResizeOwned(lines, count);
    for (int32_t i = 0; i < lines.GetCount(); ++i) {
        lines[i]->SetLength(length);
    }
}

// Clears the flag that lets hosts automate an item.
void ClearHostFlag(YParameterItem& item) { item.ChangeFlags(0, 0, YParameterItem::kHostAutomation); }

}  // namespace

// ---------------------------------------------------------------------------
// The factor

int32_t YAudioPlugin::FactorToIndex(int32_t factor) {
    if (factor < 2 || factor > kFactors[kFactorCount - 1]) {
        return 0;
    }
    int32_t index = 1;
    while (kFactors[index] < factor) {
        ++index;
    }
    return index;
}

void YAudioPlugin::UpdateOversamplingFactor() {
    int32_t index = oversamplingNormal_.Value().Get();
    // Offline rendering never uses a smaller factor than playback.
    if (IsOffline()) {
        index = std::max(index, oversamplingOffline_.Value().Get());
    }
    oversamplingFactor_ = kFactors[std::clamp(index, 0, kFactorCount - 1)];
}

void YAudioPlugin::SetOversamplingFactor(int32_t factor) {
    const int32_t index = FactorToIndex(factor);
    YEnumValue& value = oversamplingNormal_.Value();
    value.MarkChanged();
    if (index == value.Get()) {
        // The same choice: nothing to re-initialise.
        value.Clamp();
        return;
    }
    value.SetIndex(index);
    oversamplingNormal_.AnnounceValue(true, false, true);
}

// ---------------------------------------------------------------------------
// The oversampler

void YAudioPlugin::FreeLatencyState() {
    ResizeOwned(oversamplerChannels_, 0);
    oversamplerChannels_.Free();
    delete oversampler_;
    oversampler_ = nullptr;
    for (YArray<YDelayBuffer*>& lines : delayLines_) {
        ResizeOwned(lines, 0);
        lines.Free();
    }
}

void YAudioPlugin::SetupOversampler(bool apply) {
    if (oversamplingFactor_ <= 1) {
        // An existing oversampler stays allocated but unused.
        factorInUse_ = 1;
        eventOffset_ = 0;
        return;
    }
    if (oversampler_ == nullptr) {
        oversampler_ = new YFilter;
    }
    if (!apply) {
        return;
    }
    YScopedLock lock(ParameterLock());
    const int32_t factor = std::min(oversamplingFactor_, kMaxFactorInUse);
    oversampler_->Configure(sampleRate_, factor, IsHQ());
    factorInUse_ = oversampler_->GetFactor();
    eventOffset_ = factorInUse_ * oversampler_->GetResamplingLatency() / 2;
    const int32_t count = std::max(GetInputBusCount(), GetOutputBusCount()) * activeChannels_;
    ResizeOwned(oversamplerChannels_, count);
    // Sized here for the longest block, so the blocks never allocate.
    const int32_t maxBlock = std::max(hostMaxBlockSize_, internalMaxBlockSize_);
    for (int32_t i = 0; i < oversamplerChannels_.GetCount(); ++i) {
        oversampler_->PrepareChannel(*oversamplerChannels_[i], maxBlock);
    }
}

// ---------------------------------------------------------------------------
// Latency and tail

int32_t YAudioPlugin::ComputeTotalLatency() {
    // The factor the oversampler runs at, so the report matches the blocks.
    const int32_t factor = std::max(factorInUse_, 1);
    const int32_t latency = GetLatency() / factor;
    return factor < 2 ? latency : latency + GetOversamplerLatency();
}

int32_t YAudioPlugin::GetOversamplerLatency() {
    SetupOversampler(false);
    return oversampler_ != nullptr ? oversampler_->GetResamplingLatency() : 0;
}

int32_t YAudioPlugin::GetReportedLatency() { return globals_.enableLatencyReporting != 0 ? ComputeTotalLatency() : 0; }

int32_t YAudioPlugin::GetTotalTailSize() {
    const int32_t tail = GetTailSize();
    if (tail < 0) {
        return -1;
    }
    const int32_t factor = std::max(factorInUse_, 1);
    if (factor < 2) {
        return tail;
    }
    SetupOversampler(false);
    return tail / factor + (oversampler_ != nullptr ? oversampler_->GetResamplingTail() : 0);
}

void YAudioPlugin::UpdateLatencyCompensation() {
    const int32_t in = GetInputBusCount();
    const int32_t out = GetOutputBusCount();
    const int32_t active = activeChannels_;
    const int32_t latency = GetLatency();
    compensationLatency_ = latency;
    const int32_t total = ComputeTotalLatency();

    // Channels beyond the active ones pass around the processing.
    SizeDelayLines(delayLines_[kExtraChannelLines], total != 0 ? (channels_ - active) * std::min(in, out) : 0, total);
    if (in > 0) {
        // Surround passes each disabled channel of each bus through its own
        // line, also when a single channel is enabled; a one-channel mode
        // passes its unprocessed second channel, one line per bus.
        int32_t count = 0;
        if (effectiveChannelMode_ >= kModeSurround) {
            count = latency != 0 && enabledChannels_ != active ? std::max(in, out) * active : 0;
        } else if (modeChannels_ <= 1 && latency != 0) {
            count = std::max(in, out);
        }
        SizeDelayLines(delayLines_[kDisabledChannelLines], count, latency);
    }
    SizeDelayLines(delayLines_[kAuditionLines],
                   globals_.auditionDifference != 0 && latency != 0 ? std::max(in, out) * active : 0, latency);
    // The bypassed signal lines up with the processed one.
    SizeDelayLines(delayLines_[kBypassLines], total > 0 ? std::min(in, out) * active : 0, total);
    SetupLoudnessMatching(total);
}

void YAudioPlugin::UpdateSetup() {
    {
        YPluginSetupLock lock(*this, false);
        Setup();
        const int32_t total = ComputeTotalLatency();
        reportedTotalLatency_.store(total, std::memory_order_relaxed);
        if (host_ != nullptr) {
            host_->ReportLatency(globals_.enableLatencyReporting != 0 ? total : 0);
        }
        CancelPendingLatencyUpdate();
        latencyRecheckPending_.store(0);
        YAudioPluginBase::UpdateSetup();
    }
}

void YAudioPlugin::OnLatencyChanged(YValueEventPayload* payload) {
    // A payload with data waits a quarter second for further changes; an
    // empty one, as a child's set-up sends, re-checks on the next block.
    latencyCountdown_ = payload != nullptr && payload->value != 0
                            ? int32_t(std::lround(sampleRate_ * (kLatencyRecheckSeconds - kRecheckTickSeconds)))
                            : 0;
}

void YAudioPlugin::CountDownLatencyRecheckNow(int32_t frames) {
    latencyCountdown_ -= std::max(frames, 0);
    if (latencyCountdown_ <= 0) {
        latencyCountdown_ = -1;
        latencyRecheckPending_.store(1);
    }
}

void YAudioPlugin::RunLatencyRecheck(bool force) {
    if (latencyRecheckPending_.exchange(0) == 0 && !force) {
        return;
    }
    if (!CanUpdateLatency()) {
        // Asked again at the next tick.
        latencyRecheckPending_.store(1);
        return;
    }
    int32_t total = 0;
    {
        YPluginSetupLock lock(*this, false);
        total = ComputeTotalLatency();
        if (!force && total == reportedTotalLatency_.load(std::memory_order_relaxed)) {
            return;
        }
        UpdateLatencyCompensation();
        reportedTotalLatency_.store(total, std::memory_order_relaxed);
        // Blocks count the countdown down under the block lock.
        CancelPendingLatencyUpdate();
    }
    if (host_ != nullptr) {
        host_->ReportLatency(globals_.enableLatencyReporting != 0 ? total : 0);
    }
}

bool YAudioPlugin::ApplyNotedOfflineState() {
    const int8_t noted = notedOffline_.exchange(-1);
    if (noted < 0 || (noted != 0) == IsOffline()) {
        return false;
    }
    {
        YPluginSetupLock lock(*this, false);
        SetOffline(noted != 0);
        UpdateOversamplingFactor();
        SetupOversampler(true);
    }
    UpdateSetup();
    return true;
}

void YAudioPlugin::ResetBlockState() {
    options_.Set(14, 3, options_.Has(14, 2));
    if (options_.Has(14, 2)) {
        return;
    }
    sleepMonitor_.Wake(asleep_, sampleRate_);
}

// ---------------------------------------------------------------------------
// The parameter list

void YAudioPlugin::BuildParameterList() {
    YParameterRegistry::BuildParameterList();
    AddModulationParameterGroups();
}

void YAudioPlugin::AddModulationParameterGroups() {
    const int32_t start = GetParameterCount();
    if (options_.Has(10, 4)) {
        AddParameter(&bypass_, YString());
    }
    if (options_.Has(12, 0) && !options_.Has(0, 7)) {
        AddParameter(&oversamplingNormal_, YString());
        AddParameter(&oversamplingOffline_, YString());
        AddParameter(&hq_, YString());
    }
    // Hosts never automate the option items; the modulators', the
    // arpeggiator's and the MIDI links' items follow them.
    for (int32_t i = start; i < GetParameterCount(); ++i) {
        ClearHostFlag(*GetParameter(i).item);
    }
    UpdateModulatorLinkParameters();
    for (YLFO* modulator : modulators_) {
        modulator->AddParameters(*this, inputBusCount_ != 0);
    }
    if (arp_ != nullptr) {
        arp_->AddParameters(*this, YArp::OptionValueFor(GetName()));
    }
    if (options_.midiLinkParameters) {
        AddMIDIControllerParameters();
    }
}

void YAudioPlugin::MarkHostParameters() {
    if (!options_.Has(13, 3)) {
        return;
    }
    // Hosts see only the MultiParameters, whose value items a product
    // lists itself: none of the core's records is automated.
    for (int32_t i = 0; i < GetParameterCount(); ++i) {
        ClearHostFlag(*GetParameter(i).item);
    }
}

bool YAudioPlugin::CreateModulationParameters() {
    ClearParameters();
    // No MultiParameter or modulator defines parameters yet.
    return false;
}

int32_t YAudioPlugin::RebuildParametersLocked(bool withLog) {
    YAudioPlugin* top = this;
    while (top->parent_ != nullptr) {
        top = top->parent_;
    }
    if (withLog) {
        top->ReplacementLog() = YString();
    }
    top->BeginNoEcho();
    // The no-echo raise is undone on every way out, a failed lock included.
    struct NoEchoGuard {
        YAudioPlugin* top;
        ~NoEchoGuard() {
            if (top != nullptr) {
                top->EndNoEcho();
            }
        }
    } guard{top};
    {
        YPluginSetupLock lock(*top, true);
        YValueEventPayload payload;
        payload.sender = this;
        Event(kEventBeforeRebuild).ExecuteImmediately(&payload);
        CreateModulationParameters();
        Event(kEventAfterRebuild).ExecuteImmediately(&payload);
    }
    guard.top = nullptr;
    const int32_t left = top->EndNoEcho();
    if (withLog) {
        // Shown after the locks are gone: the dialog waits for the user.
        ShowParameterReplacementLog(true, nullptr);
        return 0;
    }
    return left;
}

void YAudioPlugin::AddModulationParameters(YAudioPlugin* child, const YString& prefix, bool clearHostFlag) {
    if (child == nullptr || !options_.Has(6, 2)) {
        return;
    }
    child->UpdateParameterList(true);
    if (child->options_.Has(8, 5)) {
        // Only the child's MultiParameters and its Bypass are shown.
        AddChildMultiParameters(child, prefix, clearHostFlag);
        AddParameter(&child->bypass_, prefix)->childRecord = 1;
        return;
    }
    const int32_t count = child->GetParameterCount();
    for (int32_t i = 0; i < count; ++i) {
        Parameter* record = AddChildParameter(child->GetParameter(i), prefix);
        if (clearHostFlag) {
            ClearHostFlag(*record->item);
        }
    }
    // Links of this plug-in name the child's MultiParameters ("Param 3")
    // as well; those the child's own list lacks join here.
    AddChildMultiParameters(child, prefix, clearHostFlag);
}

void YAudioPlugin::AddChildMultiParameters(YAudioPlugin* child, const YString& prefix, bool clearHostFlag) {
    for (YMultiParameter* multi : child->multiParameters_) {
        YParameterItem* item = &multi->ValueItem();
        if (child->FindParameterOfItem(item) >= 0) {
            continue;
        }
        Parameter* record = AddParameter(item, prefix);
        record->childRecord = 1;
        if (clearHostFlag) {
            ClearHostFlag(*item);
        }
    }
}

template <typename Self, typename OnList, typename OnLink>
bool YAudioPlugin::AnyLinkOwner(Self& self, OnList&& onList, OnLink&& onLink) {
    for (auto* multi : self.multiParameters_) {
        if (onList(*multi)) {
            return true;
        }
    }
    for (auto* modulator : self.modulators_) {
        if (onList(*modulator)) {
            return true;
        }
    }
    if (self.lockList_ != nullptr && onList(*self.lockList_)) {
        return true;
    }
    for (auto* link : self.controllerLinks_) {
        if (onLink(*link)) {
            return true;
        }
    }
    for (auto* link : self.noteLinks_) {
        if (onLink(*link)) {
            return true;
        }
    }
    return false;
}

bool YAudioPlugin::IsParameterLinked(int32_t index) const {
    if (index < 0 || index >= GetParameterCount()) {
        return false;
    }
    return IsItemLinked(GetParameter(index).item);
}

bool YAudioPlugin::IsItemLinked(const YParameterItem* item) const {
    const auto targets = [&](int32_t target) {
        return target >= 0 && target < GetParameterCount() && GetParameter(target).item == item;
    };
    return AnyLinkOwner(
        *this,
        [&](const YParameterLinkList& list) {
            for (int32_t i = 0; i < list.GetLinkCount(); ++i) {
                if (targets(list.GetLink(i).GetTargetIndex())) {
                    return true;
                }
            }
            return false;
        },
        [&](const YMIDILink& link) { return targets(link.GetTargetIndex()); });
}

void YAudioPlugin::ResolveParameterLinks() {
    AnyLinkOwner(
        *this,
        [](YParameterLinkList& list) {
            list.ResolveTargets();
            return false;
        },
        [](YMIDILink& link) {
            link.ResolveTarget();
            return false;
        });
    CheckModulatorLinks();
}

// ---------------------------------------------------------------------------
// Values on their way out

void YAudioPlugin::SetParameterAutomated(int32_t index, double value) {
    YParameterRegistry::SetParameterAutomated(index, value);
    OnParameterChanged(index, value);
}

void YAudioPlugin::OnParameterChanged(int32_t index, double value) {
    YPairEventPayload payload;
    payload.value1 = index;
    payload.value2 = std::bit_cast<int64_t>(value);
    parameterChangedEvent_.ExecuteImmediately(&payload);
}
