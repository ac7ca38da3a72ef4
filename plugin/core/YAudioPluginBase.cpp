#include "plugin/core/YAudioPluginBase.h"

#include <cmath>

#include "core/concurrency/YRWLock.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

// Meter fall in dB per second (the meter helpers read it per sample).
constexpr double kMeterFallDbPerSecond = 40.0;

}  // namespace

YAudioPluginBase::YAudioPluginBase(const YPluginCreateInfo& info)
    : createInfo_(info),
      parameterLock_(new YCriticalSection),
      processingLock_(nullptr),
      creatorThread_(lh::platform::CurrentThreadId()) {
    try {
        processingLock_ = new YCriticalSection;
        SetNameAndCategory(info.typeName, YString());
        category_ = info.category;
        sharedState_->midiSink = this;
        scheduledMIDI_.SetCapacity(kScheduledMIDICapacity);
        lastBlockStart_.store(GetTimeMs());
        Event(kEventSetupGUI).Connect(this, &YAudioPluginBase::OnSetupGUIRequest);
        Event(kEventSetupGUIHook).Connect(this, &YAudioPluginBase::OnSetupGUIHookRequest);
        Event(kEventUpdateSetup).Connect(this, &YAudioPluginBase::OnUpdateSetupRequest);
        Event(kEventPackedCommand).Connect(this, &YAudioPluginBase::OnPackedCommandEvent);
        Event(kEventBeforeRebuild).Connect(this, &YAudioPluginBase::OnBeforeRebuild);
        Event(kEventAfterRebuild).Connect(this, &YAudioPluginBase::OnAfterRebuild);
    } catch (...) {
        delete processingLock_;
        delete parameterLock_;
        throw;
    }
}

YAudioPluginBase::~YAudioPluginBase() {
    // Here, while this class's hooks (the settings lock) still run: the
    // registry's own destructor only reaches its base hooks.
    ClearParameters();
    for (int32_t i = kEventCount - 1; i >= 0; --i) {
        events_[i].CancelPending();
    }
    changedEvent_.CancelPending();
    delete processingLock_;
    delete parameterLock_;
    delete retiredLocks_[0];
    delete retiredLocks_[1];
}

// ---------------------------------------------------------------------------
// Names

void YAudioPluginBase::SetNameAndCategory(const YString& name, const YString& category) {
    for (YString& each : names_) {
        each = name;
    }
    category_ = category;
}

YString YAudioPluginBase::GetModulePath() const {
    YString path;
    if (const YAudioPluginBase* parent = GetParentPlugin()) {
        path = parent->GetModulePath();
        path += YString::Literal(" - ");
    }
    path += names_[1];
    return path;
}

// ---------------------------------------------------------------------------
// Lifecycle

void YAudioPluginBase::Initialize() {
    UpdateParameterList(true);
    digest_ = ComputeParameterDigest();
}

void YAudioPluginBase::Shutdown() {
    ReleaseChildItems();
    ClearParameters();
}

void YAudioPluginBase::Setup_Locked() {
    playbackInfo_.Reset();
    const double r = processingRate_;
    meterDecay_ = std::fabs(r) >= 1e-10 ? std::exp(-1.0 / r) : 0.0;
    meterFall_ = std::fabs(r) >= 1e-10 ? kMeterFallDbPerSecond / r : 0.0;
    for (int32_t i = 0; i < GetParameterCount(); ++i) {
        GetParameter(i).item->SyncTarget();
    }
    for (int32_t i = 0; i < GetChildItemCount(); ++i) {
        GetChildItem(i)->SyncPrevious();
    }
    ClearParameterEvents();
    sharingFlags_.fetch_or(kShareParametersChanged);
    PostToGUI(Event(kEventSetupGUI));
    PostToGUI(changedEvent_);
}

void YAudioPluginBase::PostToGUI(YValueEvent& event, int64_t value) {
    if (event.HandlerCount() == 0) {
        return;
    }
    YValueEventPayload payload;
    payload.sender = this;
    payload.value = value;
    if (guiQueue_ != nullptr) {
        event.PostPending(guiQueue_, payload);
    } else {
        event.ExecuteImmediately(&payload);
    }
}

void YAudioPluginBase::SetupGUI() {
    // The editor's own controls refresh from the items once the editor
    // exists; until then only the hook and the names remain.
    SetupGUIHook();
    DeliverPackedCommands();
    RefreshParameterNames(false);
}

void YAudioPluginBase::RefreshParameterNames(bool force) {
    if (host_ == nullptr) {
        return;
    }
    const YString digest = ComputeParameterDigest();
    const bool changed =
        digest.Length() != digest_.Length() || digest.CompareNoCase(0, digest_, 0, digest.Length()) != 0;
    if (force || changed) {
        host_->UpdateParameterNames();
        digest_ = digest;
    }
}

// ---------------------------------------------------------------------------
// Events

void YAudioPluginBase::OnBeforeRebuild(YValueEventPayload*) {
    YPluginSetupLock hold(*this, false);
    ClearParameters();
    ResetMIDIState();
}

void YAudioPluginBase::OnAfterRebuild(YValueEventPayload*) {
    if ((updateFlags_.load() & kUpdateStoring) != 0) {
        return;
    }
    YPluginSetupLock hold(*this, false);
    UpdateParameterList(true);
}

void YAudioPluginBase::OnPackedCommandEvent(YValueEventPayload* payload) {
    const auto packed = int32_t(payload->value);
    OnPackedCommand(packed & 0xFF, packed >> 8);
}

void YAudioPluginBase::ForwardChildListUpdated(YValueEventPayload* payload) {
    if ((updateFlags_.load() & kUpdateStoring) != 0) {
        return;
    }
    YValueEventPayload copy;
    copy.sender = payload->sender;
    copy.value = payload->value;
    Event(kEventAfterRebuild).ExecuteImmediately(&copy);
}

void YAudioPluginBase::DispatchHandler10(int32_t number, double value, int32_t channel, uint8_t flag) {
    YMIDIProcessorBase::DispatchHandler10(number, value, channel, flag);
    if (forwarding_ != 0) {
        // The flag keeps to the low byte: sign-extended it would cover the
        // channel in the upper bits.
        if (!packedCommands_.Push((int32_t(int8_t(channel)) * 256) | int32_t(flag))) {
            droppedCommands_.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

void YAudioPluginBase::DeliverPackedCommands() {
    int32_t command;
    while (packedCommands_.Pop(command)) {
        YValueEventPayload payload;
        payload.sender = this;
        payload.value = command;
        Event(kEventPackedCommand).ExecuteImmediately(&payload);
    }
}

// ---------------------------------------------------------------------------
// Hooks of the registry

void YAudioPluginBase::SendAutomation(int32_t index, double value) {
    if (host_ != nullptr) {
        host_->SendAutomation(index, value);
    }
}

void YAudioPluginBase::TouchAutomation(int32_t index, const YParameterGesturePayload& gesture) {
    if (host_ != nullptr) {
        host_->TouchAutomation(index, gesture);
    }
}

uint32_t YAudioPluginBase::GetTimeMs() const { return lh::platform::Milliseconds(); }

bool YAudioPluginBase::IsAudioRunning() const {
    return lh::platform::MillisecondsBetween(lastBlockStart_.load(), GetTimeMs()) < kAudioRunningMs;
}

void YAudioPluginBase::SetRelisting(bool relist) {
    if (relist) {
        updateFlags_.fetch_or(kUpdateRelist);
    } else {
        updateFlags_.fetch_and(uint8_t(~kUpdateRelist));
    }
    SetNeedsRelisting(relist);
}

// ---------------------------------------------------------------------------
// Locks

void YAudioPluginBase::NoteLockUse() {
    if (!usedByOtherThread_.load(std::memory_order_relaxed) && lh::platform::CurrentThreadId() != creatorThread_) {
        usedByOtherThread_.store(true);
    }
}

YLockable& YAudioPluginBase::ProcessingLock() {
    NoteLockUse();
    return *processingLock_;
}

YLockable& YAudioPluginBase::ParameterLock() {
    NoteLockUse();
    return *parameterLock_;
}

bool YAudioPluginBase::InstallRWLocks() {
    if (UsesRWLocks() || usedByOtherThread_.load()) {
        return false;
    }
    YLockable* parameterLock = new YRWLock;
    YLockable* processingLock = nullptr;
    try {
        processingLock = new YRWLock;
    } catch (...) {
        delete parameterLock;
        throw;
    }
    sharingFlags_.fetch_or(kShareRWLocks);
    retiredLocks_[0] = parameterLock_;
    retiredLocks_[1] = processingLock_;
    parameterLock_ = parameterLock;
    processingLock_ = processingLock;
    return true;
}
