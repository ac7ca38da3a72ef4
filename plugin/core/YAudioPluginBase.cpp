#include "plugin/core/YAudioPluginBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/concurrency/YRWLock.h"
#include "core/errors/YException.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "plugin/core/YMIDIRoom.h"

namespace {

// Meter fall in dB per second (the meter helpers read it per sample).
constexpr double kMeterFallDbPerSecond = 40.0;

}  // namespace

YAudioPluginBase::YAudioPluginBase(const YPluginCreateInfo& info)
    : createInfo_(info),
      parameterLock_(nullptr),
      processingLock_(nullptr),
      creatorThread_(lh::platform::CurrentThreadId()) {
    parameterSection_ = new YCriticalSection(&blockGate_);
    parameterLock_ = parameterSection_;
    try {
        processingSection_ = new YCriticalSection(&blockGate_);
        processingLock_ = processingSection_;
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
    FreeParameterEvents();
    delete processingLock_;
    delete parameterLock_;
    delete retiredLocks_[0];
    delete retiredLocks_[1];
    delete static_cast<YSharedBufferBank*>(ownSharedState_.sharedBufferBank);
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

void YAudioPluginBase::StartRampsAtValues() {
    for (int32_t i = 0; i < GetParameterCount(); ++i) {
        GetParameter(i).item->StartRampAtTarget();
    }
    for (int32_t i = 0; i < GetChildItemCount(); ++i) {
        GetChildItem(i)->StartRampAtTarget();
    }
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

// The coarse clock: its steps of a few milliseconds are finer than every
// interval the plug-in measures, and the block mark reads it on every block.
uint32_t YAudioPluginBase::GetTimeMs() const { return lh::platform::CoarseMilliseconds(); }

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

void YAudioPluginBase::NoteLockUse() { NoteLockUse(lh::platform::CurrentThreadId()); }

void YAudioPluginBase::NoteLockUse(uint64_t thread) {
    if (!usedByOtherThread_.load(std::memory_order_relaxed) && thread != creatorThread_) {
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
    processingSection_ = nullptr;
    parameterSection_ = nullptr;
    retiredLocks_[0] = parameterLock_;
    retiredLocks_[1] = processingLock_;
    parameterLock_ = parameterLock;
    processingLock_ = processingLock;
    return true;
}

namespace {

// Host values this thread is applying (a module's inside its host's).
thread_local int32_t tHostValueDepth = 0;

}  // namespace

bool YAudioPluginBase::IsInAnyBlockOnThisThread() { return tBlockThread_.depth > 0; }

bool YAudioPluginBase::IsApplyingHostValueOnThisThread() { return tHostValueDepth > 0; }

YAudioPluginBase::HostValueScope::HostValueScope() { ++tHostValueDepth; }

YAudioPluginBase::HostValueScope::~HostValueScope() { --tHostValueDepth; }

void YAudioPluginBase::LeaveSharedBlockMark(uint64_t previousBlockThread) {
    // The block was entered through TryEnterBlock on this thread (a nested
    // one inside a block of the same thread), which looked its id up.
    const uint64_t self = tBlockThread_.id;
    uint64_t mark = blockThread_.load(std::memory_order_relaxed);
    for (;;) {
        uint64_t next = 0;
        if ((mark & ~kBlockLeftBelow) == self) {
            if ((mark & kBlockLeftBelow) == 0) {
                next = previousBlockThread;
            } else if ((previousBlockThread & ~kBlockLeftBelow) == self) {
                // The mark it found was its own outer block's, which runs.
                return;
            }
        } else if (mark == 0 || (mark & kBlockLeftBelow) != 0) {
            return;
        } else {
            next = mark | kBlockLeftBelow;
        }
        // A failure means another block came or went meanwhile: look again.
        if (blockThread_.compare_exchange_weak(mark, next, std::memory_order_release, std::memory_order_relaxed)) {
            return;
        }
    }
}

bool YAudioPluginBase::InBlockOnThisThread() const {
    return (blockThread_.load() & ~kBlockLeftBelow) == lh::platform::CurrentThreadId();
}

// ---------------------------------------------------------------------------
// Sample-accurate parameter events

namespace {

constexpr double kValueTolerance = 1e-8;

}  // namespace

// Inside a block the audio thread holds the parameter lock shared, and no
// writer can hold it meanwhile: asking for it exclusively there would be an
// upgrade (a deadlock with reader-writer locks), so the queues are changed
// under the block's hold.
template <typename Body>
void YAudioPluginBase::WithParameterLock(Body&& body) {
    // Hosts queue their points one call each: the thread is looked up once
    // per call, for the block mark and the lock bookkeeping alike.
    const uint64_t self = lh::platform::CurrentThreadId();
    if ((blockThread_.load() & ~kBlockLeftBelow) == self) {
        body();
        return;
    }
    NoteLockUse(self);
    if (parameterSection_ != nullptr) {
        // Left again on the way out, thrown or not.
        struct Hold {
            YCriticalSection& section;
            ~Hold() { section.Leave(); }
        };
        parameterSection_->EnterAs(self);
        const Hold hold{*parameterSection_};
        body();
        return;
    }
    YScopedLock hold(*parameterLock_);
    body();
}

void YAudioPluginBase::SetParameterEdited(int32_t position, int32_t index, double value) {
    GuardedCall("YAudioPluginBase::SetParameterEdited",
                [&] { WithParameterLock([&] { EditParameter(position, index, value); }); });
}

void YAudioPluginBase::EditParameter(int32_t position, int32_t index, double value) {
    if (index < 0 || index >= GetParameterCount()) {
        return;
    }
    YParameterItem& item = *GetParameter(index).item;
    if (position <= 0 || sampleAccurateEvents_ == 0 || asleep_ != 0) {
        // A value for now replaces whatever was still queued: the queue
        // would otherwise overwrite it at the next sub-block.
        if (YParameterEventQueue* node = activeQueues_.Find(index)) {
            RecycleQueue(node);
        }
        if (std::fabs(item.GetTargetNormalized() - value) >= kValueTolerance) {
            item.SetNormalized(value);
        }
        return;
    }
    GuardedCall("ScheduleAutomationEvent", [&] { ScheduleAutomationEvent(position, item, index, value); });
}

void YAudioPluginBase::ScheduleAutomationEvent(int32_t position, YParameterItem& item, int32_t index, double value) {
    const UpkeepOnLeave upkeep(*this);
    int32_t p = YParameterEventQueue::kEndOfBlock;
    if (position == YParameterEventQueue::kEndOfBlock) {
        endOfBlockMark_ = true;
    } else {
        p = ScalePosition(position);
    }
    if (YParameterEventQueue* node = activeQueues_.Find(index)) {
        node->Insert(p, value);
        return;
    }
    const double current = item.GetTargetNormalized();
    if (std::fabs(current - value) < kValueTolerance) {
        return;
    }
    YParameterEventQueue* node = TakeSpareQueue();
    if (node == nullptr) {
        if (InBlockOnThisThread()) {
            // No allocation on the audio thread: the value applies now.
            item.SetNormalized(value);
            return;
        }
        AddQueueBlock(1);
        node = TakeSpareQueue();
    }
    node->index = index;
    node->plainItem = SetsPlainLinearly(item) ? &item : nullptr;
    node->modulationBlock = (item.GetFlags(0) & YParameterItem::kModulationBlock) != 0 ? 1 : 0;
    node->Reset({0, current}, {p, value});
    activeQueues_.PushFront(node);
}

void YAudioPluginBase::CancelParameterEvents(int32_t index) {
    WithParameterLock([&] {
        if (YParameterEventQueue* node = activeQueues_.Find(index)) {
            RecycleQueue(node);
        }
    });
}

void YAudioPluginBase::ClearParameterEvents() {
    WithParameterLock([&] {
        ReleaseQueues();
        if (!InBlockOnThisThread()) {
            ReserveParameterEvents();
        }
    });
}

void YAudioPluginBase::ReleaseQueues() {
    while (YParameterEventQueue* node = activeQueues_.PopFront()) {
        spareQueues_.Append(node);
    }
    endOfBlockMark_ = false;
}

void YAudioPluginBase::EndParameterQueues() {
    for (YParameterEventQueue* node = activeQueues_.Head(); node != nullptr; node = node->next) {
        SetQueuedValue(*node, node->LastValue());
    }
    ReleaseQueues();
}

void YAudioPluginBase::ReserveParameterEvents() {
    const int32_t have = activeQueues_.GetCount() + spareQueues_.GetCount() + untouchedQueues_;
    if (have < GetParameterCount()) {
        AddQueueBlock(GetParameterCount() - have);
    }
}

void YAudioPluginBase::AddQueueBlock(int32_t count) {
    // Zeroed memory straight from the system for large blocks: its pages
    // are not written until a queue in them is taken.
    void* memory = std::calloc(size_t(count), sizeof(YParameterEventQueue));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    try {
        queueBlocks_.Append(QueueBlock{static_cast<YParameterEventQueue*>(memory), count, 0});
    } catch (...) {
        std::free(memory);
        throw;
    }
    untouchedQueues_ += count;
}

YParameterEventQueue* YAudioPluginBase::TakeSpareQueue() {
    if (YParameterEventQueue* node = spareQueues_.PopFront()) {
        return node;
    }
    for (QueueBlock& block : queueBlocks_) {
        if (block.used < block.count) {
            --untouchedQueues_;
            return new (block.nodes + block.used++) YParameterEventQueue;
        }
    }
    return nullptr;
}

void YAudioPluginBase::FreeParameterEvents() noexcept {
    ReleaseQueues();
    while (spareQueues_.PopFront() != nullptr) {
    }
    // The queues hold nothing of their own to release.
    static_assert(std::is_trivially_destructible_v<YParameterEventQueue>);
    for (const QueueBlock& block : queueBlocks_) {
        std::free(block.nodes);
    }
    queueBlocks_.Free();
    untouchedQueues_ = 0;
}

void YAudioPluginBase::RecycleQueue(YParameterEventQueue* node) {
    activeQueues_.Unlink(node);
    spareQueues_.PushFront(node);
}

int32_t YAudioPluginBase::InterpolationPrepare(int32_t length, int32_t& subBlockLimit, int32_t modulationBlockSize) {
    if (TakeParameterIdleBlock()) {
        // Most blocks: what the steps below would do comes to this.
        return std::min(length, subBlockLimit);
    }
    return GuardedCall("YAudioPluginBase::InterpolationPrepare", int32_t(YParameterEventQueue::kEndOfBlock), [&] {
        const OwnMarks marks(*this, true);
        ApplyDeferredHostValues();
        int32_t r = std::min(length, subBlockLimit);
        // Read first: the flag is raised only by set-ups, so most blocks skip
        // the read-modify-write.
        const bool setupChanged = (updateFlags_.load(std::memory_order_relaxed) & kUpdateSetupChanged) != 0 &&
                                  (updateFlags_.fetch_and(uint8_t(~kUpdateSetupChanged)) & kUpdateSetupChanged) != 0;
        if (setupChanged || activeQueues_.IsEmpty()) {
            EndParameterQueues();
            return r;
        }
        const bool endOfBlock = endOfBlockMark_;
        endOfBlockMark_ = false;
        bool modulationBlock = false;
        for (YParameterEventQueue* node = activeQueues_.Head(); node != nullptr; node = node->next) {
            if (endOfBlock && node->At(1).position == YParameterEventQueue::kEndOfBlock) {
                node->MovePoint(1, length);
            }
            r = std::min(r, node->NextPosition());
            modulationBlock = modulationBlock || node->modulationBlock != 0;
            SetQueuedValue(*node, node->CurrentValue());
        }
        if (modulationBlock && modulationBlockSize > 0) {
            subBlockLimit = modulationBlockSize;
            r = std::min(r, modulationBlockSize);
        }
        return r;
    });
}

bool YAudioPluginBase::ParameterStepsLeaveOnePiece(int32_t frames, int32_t modulationBlockSize) const {
    if (keptHostValues_.load() > 0 || (updateFlags_.load(std::memory_order_relaxed) & kUpdateSetupChanged) != 0) {
        return false;
    }
    for (const YParameterEventQueue* node = activeQueues_.Head(); node != nullptr; node = node->next) {
        // A point for the end of the block cuts none inside it: moved to its
        // last sample or not, it lies at or past frames.
        if (node->NextPosition() < frames ||
            (node->modulationBlock != 0 && modulationBlockSize > 0 && modulationBlockSize < frames)) {
            return false;
        }
    }
    return true;
}

int32_t YAudioPluginBase::InterpolationProcess(int32_t n, int32_t limit) {
    const int32_t next = StepParameterQueues(n, limit);
    PublishOwnChanges();
    return next;
}

void YAudioPluginBase::InterpolationFinish() {
    if (activeQueues_.IsEmpty()) {
        return;
    }
    GuardedCall("YAudioPluginBase::InterpolationFinish", [&] {
        const OwnMarks marks(*this, true);
        YParameterEventQueue* node = activeQueues_.Head();
        while (node != nullptr) {
            YParameterEventQueue* following = node->next;
            SetQueuedValue(*node, node->CurrentValue());
            if (node->IsFinished()) {
                RecycleQueue(node);
            }
            node = following;
        }
    });
}

int32_t YAudioPluginBase::NextParameterEventPosition() const {
    int32_t next = YParameterEventQueue::kEndOfBlock;
    for (const YParameterEventQueue* node = activeQueues_.Head(); node != nullptr; node = node->next) {
        next = std::min(next, node->NextPosition());
    }
    return next;
}

// ---------------------------------------------------------------------------
// MIDI scheduling

void YAudioPluginBase::ScheduleMIDIEvent(int32_t position, const uint8_t bytes[4]) {
    GuardedCall("ScheduleMIDIEvent", [&] { AppendScheduledMIDI(position, bytes); });
}

void YAudioPluginBase::ScheduleMIDIEvents(const ScheduledMIDIEvent* events, int32_t count) {
    // Each message on its own, as one call each would be: a failure loses
    // only its own.
    for (int32_t i = 0; i < count; ++i) {
        GuardedCall("ScheduleMIDIEvents", [&] { AppendScheduledMIDI(events[i].offset, events[i].bytes); });
    }
}

void YAudioPluginBase::AppendScheduledMIDI(int32_t position, const uint8_t bytes[4]) {
    const UpkeepOnLeave upkeep(*this);
    if (midiThru_ != 0) {
        SendMIDIEvent(position, bytes);
    }
    ScheduledMIDIEvent event;
    event.offset = int32_t(std::min<int64_t>(int64_t(position) * factorInUse_ + eventOffset_, INT32_MAX));
    std::memcpy(event.bytes, bytes, 4);
    if (scheduledMIDI_.GetCount() >= kScheduledMIDILimit && !midiDispatching_) {
        // The full list is judged on what is still to come.
        CompactScheduledMIDI();
    }
    // Offsets within a block count from the same start as the list's.
    event.offset = int32_t(std::min<int64_t>(int64_t(event.offset) + midiElapsed_, INT32_MAX));
    if (scheduledMIDI_.GetCount() >= kScheduledMIDILimit && !MakeRoomForMIDIEvent(bytes)) {
        ++droppedMIDI_;
        return;
    }
    scheduledMIDI_.Append(event);
}

void YAudioPluginBase::CompactScheduledMIDI() {
    if (midiSent_ == 0 && midiElapsed_ == 0) {
        return;
    }
    const int32_t count = scheduledMIDI_.GetCount();
    int32_t kept = 0;
    for (int32_t i = midiSent_; i < count; ++i) {
        ScheduledMIDIEvent event = scheduledMIDI_[i];
        event.offset -= midiElapsed_;
        scheduledMIDI_[kept++] = event;
    }
    // Removed from the end, so the storage taken at construction stays.
    while (scheduledMIDI_.GetCount() > kept) {
        scheduledMIDI_.RemoveAt(scheduledMIDI_.GetCount() - 1);
    }
    midiSent_ = 0;
    midiElapsed_ = 0;
}

// The shared rule: newer messages win, no release is lost.
bool YAudioPluginBase::MakeRoomForMIDIEvent(const uint8_t bytes[4]) {
    return lh::midi::MakeRoomKeepingReleases(scheduledMIDI_, bytes);
}
