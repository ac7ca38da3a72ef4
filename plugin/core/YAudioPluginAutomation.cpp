// Values between the plug-in and its host: edits sent inside gestures
// without echo, everything sent after a state change, the gestures of the
// editor, and host values that reach the parameters even when they arrive
// during a set-up.
#include <cmath>

#include "core/errors/YException.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YAudioPluginInterface.h"

std::atomic<bool> YAudioPluginBase::menuModifierInversion_{false};

namespace {

// Holds the plug-in's echoes off for a scope, on every way out.
class NoEchoScope {
public:
    explicit NoEchoScope(YParameterRegistry& registry) : registry_(registry) { registry_.BeginNoEcho(); }
    ~NoEchoScope() { registry_.EndNoEcho(); }
    NoEchoScope(const NoEchoScope&) = delete;
    NoEchoScope& operator=(const NoEchoScope&) = delete;

private:
    YParameterRegistry& registry_;
};

}  // namespace

// The settings lock, then the processing lock shared, each tried once.
class YAudioPluginBase::HostValueLocks {
public:
    explicit HostValueLocks(YAudioPluginBase& plugin) : plugin_(plugin) {
        settings_ = plugin.SettingsLock().Lock(false, true, false);
        processing_ = settings_ && plugin.ProcessingLock().Lock(false, false, false);
        parameter_ = processing_ && plugin.ParameterLock().Lock(false, true, false);
    }
    ~HostValueLocks() {
        if (parameter_) {
            plugin_.ParameterLock().Unlock(true);
        }
        if (processing_) {
            plugin_.ProcessingLock().Unlock(false);
        }
        if (settings_) {
            plugin_.SettingsLock().Unlock(true);
        }
    }
    HostValueLocks(const HostValueLocks&) = delete;
    HostValueLocks& operator=(const HostValueLocks&) = delete;
    bool Held() const { return parameter_; }

private:
    YAudioPluginBase& plugin_;
    bool settings_ = false;
    bool processing_ = false;
    bool parameter_ = false;
};

// ---------------------------------------------------------------------------
// The interface's side

void YAudioPluginInterface::SendAutomation(int32_t index, double value) {
    if (plugin_ != nullptr) {
        SendAutomation(*plugin_, index, value);
    }
}

void YAudioPluginInterface::SendAutomation(YAudioPluginBase& plugin, int32_t index, double value) {
    GuardedCall("YAudioPluginInterface::SendAutomation", [&] {
        if (index < 0 || index >= plugin.GetHostParameterCount()) {
            return;
        }
        NoEchoScope quiet(plugin);
        BeginTouch(index);
        PerformEdit(index, value);
    });
}

void YAudioPluginInterface::SendAllAutomation(YAudioPluginBase& plugin) {
    GuardedCall("YAudioPluginInterface::SendAllAutomation", [&] {
        NoEchoScope quiet(plugin);
        const int32_t n = plugin.GetHostParameterCount();
        YAudioPluginInterface* host = plugin.GetHostInterface();
        if (host == nullptr) {
            for (int32_t i = 0; i < n; ++i) {
                plugin.GetParameter(i).item->FireEditEvent();
            }
            return;
        }
        for (int32_t i = 0; i < n; ++i) {
            const YParameterItem& item = *plugin.GetParameter(i).item;
            if ((item.GetFlags(2) & YParameterItem::kSentWithAll) == 0) {
                continue;
            }
            const double v = item.GetNormalized();
            if (std::fabs(v - plugin.GetLastSentValue(i)) >= kSendTolerance) {
                host->PerformEditAlt(i, v);
                plugin.SetLastSentValue(i, v);
            }
        }
        host->EndAllTouches();
    });
}

// ---------------------------------------------------------------------------
// Edits leaving the plug-in

void YAudioPluginBase::QueueAudioThreadEdit(int32_t kind, int32_t index, double value) {
    if (!audioThreadEdits_.Push(AudioThreadEdit{kind, index, value, GetTimeMs()})) {
        droppedEdits_.fetch_add(1, std::memory_order_relaxed);
    }
}

void YAudioPluginBase::SendAutomation(int32_t index, double value) {
    if (host_ == nullptr) {
        return;
    }
    // Hosts take edits on their GUI thread, and the touch list has a lock:
    // a modulated value leaves the block through the tick.
    if (InBlockOnThisThread()) {
        QueueAudioThreadEdit(kSendToHost, index, value);
        return;
    }
    host_->SendAutomation(*this, index, value);
}

void YAudioPluginBase::DeliverAudioThreadEdits() {
    int32_t idle = 0;
    if (!deliveringEdits_.compare_exchange_strong(idle, 1)) {
        return;
    }
    struct Done {
        std::atomic<int32_t>& flag;
        ~Done() { flag.store(0); }
    } done{deliveringEdits_};
    AudioThreadEdit edit;
    while (audioThreadEdits_.Pop(edit)) {
        if (edit.kind == kSendToHost) {
            if (host_ != nullptr) {
                host_->SendAutomation(*this, edit.index, edit.value);
            }
        } else {
            GuardedCall("YAudioPluginBase::UndoStore", [&] { RecordUndo(edit.index, edit.value, edit.time); });
        }
    }
}

void YAudioPluginBase::TouchAutomation(int32_t index, YParameterGesturePayload& gesture) {
    GuardedCall("YAudioPluginBase::Parameter::TouchAutomation", [&] {
        if (host_ != nullptr) {
            host_->TouchAutomation(index, gesture);
        }
        const bool valid = index >= 0 && index < GetParameterCount();
        switch (gesture.kind) {
            case YAudioPluginInterface::kGesturePress:
                OnParameterChanged(index, valid ? GetParameter(index).item->GetNormalized() : 0.0);
                break;
            case YAudioPluginInterface::kGestureRelease: EndUndoMerge(); break;
            case YAudioPluginInterface::kGestureMenu: {
                constexpr uint8_t kHeldKeys = 0x70;  // Ctrl, Alt, Shift
                const bool held = (gesture.modifiers & kHeldKeys) != 0;
                if (held == GetMenuModifierInversion() && ShowParameterMenu(index, gesture.argument)) {
                    gesture.kind = YAudioPluginInterface::kGestureConsumed;
                }
                break;
            }
            default: break;
        }
    });
}

// ---------------------------------------------------------------------------
// Values arriving from the host

void YAudioPluginBase::SetParameterFromHost(int32_t position, int32_t index, double value, double* taken) {
    HostValueLocks locks(*this);
    // Values kept earlier go first, so an older value never lands over a
    // newer one; while another thread applies them, this one joins them.
    if (!locks.Held() || !DrainDeferredHostValues(false)) {
        KeepRealHostValue(HostValue{position, index, value});
        return;
    }
    ApplyHostValue(position, index, value, taken);
}

void YAudioPluginBase::KeepRealHostValue(const HostValue& value) {
    // A negative index names no parameter, and kept it would read as an
    // edit-only value of another one: refused here as applying it would.
    if (value.index >= 0) {
        KeepHostValue(value);
    }
}

void YAudioPluginBase::ApplyHostValue(int32_t position, int32_t index, double value, double* taken) {
    const HostValueApplying applying(*this);
    if (TakeHostValue(position, index, value, taken)) {
        SetParameterEdited(position, index, value);
    }
}

std::atomic<int32_t>& YAudioPluginBase::OwedChangePostsOfTree() {
    YAudioPluginBase* top = this;
    while (YAudioPluginBase* parent = top->GetParentPlugin()) {
        top = parent;
    }
    return top->owedChangePosts_;
}

YAudioPluginBase::HostValueApplying::HostValueApplying(YAudioPluginBase& plugin)
    : quiet_(plugin.OwedChangePostsOfTree()) {}

bool YAudioPluginBase::TakeHostValue(int32_t position, int32_t index, double value, double* taken) {
    const HostValueApplying applying(*this);
    if (host_ != nullptr ? index < 0 || index >= GetHostParameterCount() : index < 0 || index >= GetParameterCount()) {
        return false;
    }
    YParameterItem* item = GetParameter(index).item;
    if (item->GetOwner() != static_cast<YStorable*>(this)) {
        if (auto* owner = dynamic_cast<YAudioPluginBase*>(item->GetOwner())) {
            const int32_t own = owner->FindParameterOfItem(item);
            if (own >= 0) {
                owner->SetParameterFromHost(position, own, value, taken);
            }
            return false;
        }
    }
    const bool changed = item->SetNormalizedQuiet(value);
    if (taken != nullptr) {
        *taken = item->GetNormalized();
    }
    if (!changed) {
        return false;
    }
    if ((item->GetFlags(0) & YParameterItem::kImmediate) != 0 || (busFlags_ & kBusNoBlockSinceSetup) != 0) {
        // SetNormalizedQuiet has already posted the change notification.
        item->SetNormalized(item->GetNormalized());
        return false;
    }
    return true;
}

// Kept values whose item has taken them already and that only wait for
// the parameter lock to be queued carry their index as -1 - index.
namespace {
constexpr int32_t EditOnlyIndex(int32_t index) { return -1 - index; }
}  // namespace

// The edits of a host block, queued under one try of the parameter lock.
// A busy lock keeps them, positions and all, for the next block.
class YAudioPluginBase::HostEditBatch {
public:
    explicit HostEditBatch(YAudioPluginBase& plugin) : plugin_(plugin) {}
    ~HostEditBatch() { Flush(); }
    HostEditBatch(const HostEditBatch&) = delete;
    HostEditBatch& operator=(const HostEditBatch&) = delete;

    void Add(const HostValue& value) {
        edits_[count_++] = value;
        if (count_ == kCapacity) {
            Flush();
        }
    }
    void Flush() noexcept {
        if (count_ == 0) {
            return;
        }
        const int32_t n = count_;
        count_ = 0;
        GuardedCall("YAudioPluginBase::HostEditBatch::Flush", [&] { plugin_.SetParametersEdited(edits_, n); });
    }

private:
    // A block's worth of points at fine resolution: hosts rarely send more,
    // and more only costs another try of the lock.
    static constexpr int32_t kCapacity = 64;
    YAudioPluginBase& plugin_;
    HostValue edits_[kCapacity];
    int32_t count_ = 0;
};

void YAudioPluginBase::QueueEdits(const HostValue* edits, int32_t count) {
    const HostValueApplying applying(*this);
    // Hosts send a parameter's points of a block one after another: while
    // the index stays the same, its queue found for the first point takes
    // the next ones directly, as ScheduleAutomationEvent would give them.
    YParameterEventQueue* node = nullptr;
    int32_t nodeIndex = -1;
    const bool timed = sampleAccurateEvents_ != 0 && asleep_ == 0;
    for (int32_t i = 0; i < count; ++i) {
        const HostValue& e = edits[i];
        if (node != nullptr && e.index == nodeIndex && e.position > 0) {
            // The run of points that go after the queue's last, at once.
            // Without oversampling the positions inside the block are the
            // processing's already.
            const int32_t taken =
                factorInUse_ == 1 && eventOffset_ == 0
                    ? node->AppendInOrder(edits + i, count - i, nodeIndex, [](int32_t position) { return position; })
                    : node->AppendInOrder(edits + i, count - i, nodeIndex,
                                          [factor = int64_t(factorInUse_), offset = int64_t(eventOffset_)](
                                              int32_t position) { return ScalePositionBy(position, factor, offset); });
            if (taken > 0) {
                i += taken - 1;
                continue;
            }
            int32_t p = YParameterEventQueue::kEndOfBlock;
            if (e.position == YParameterEventQueue::kEndOfBlock) {
                endOfBlockMark_ = true;
            } else {
                p = ScalePosition(e.position);
            }
            node->Insert(p, e.value);
            continue;
        }
        GuardedCall("ScheduleAutomationEvent", [&] { EditParameter(e.position, e.index, e.value); });
        node = timed && e.position > 0 ? activeQueues_.Find(e.index) : nullptr;
        nodeIndex = e.index;
    }
}

void YAudioPluginBase::SetParametersEdited(const HostValue* edits, int32_t count) {
    const uint64_t self = lh::platform::CurrentThreadId();
    const auto editAll = [&] { QueueEdits(edits, count); };
    if ((blockThread_.load() & ~kBlockLeftBelow) == self) {
        editAll();
        return;
    }
    NoteLockUse(self);
    bool held = false;
    if (parameterSection_ != nullptr) {
        held = parameterSection_->TryEnterAs(self);
    } else {
        held = parameterLock_->Lock(false, true, false);
    }
    if (!held) {
        for (int32_t i = 0; i < count; ++i) {
            // A negative index names no parameter; marked, it would name one.
            if (edits[i].index >= 0) {
                KeepHostValue(HostValue{edits[i].position, EditOnlyIndex(edits[i].index), edits[i].value});
            }
        }
        return;
    }
    struct Hold {
        YAudioPluginBase& plugin;
        ~Hold() {
            if (plugin.parameterSection_ != nullptr) {
                plugin.parameterSection_->Leave();
            } else {
                plugin.parameterLock_->Unlock(true);
            }
        }
    } hold{*this};
    editAll();
}

void YAudioPluginBase::KeepHostValue(const HostValue& value) {
    const UpkeepOnLeave upkeep(*this);
    if (latestHostValuesWaiting_.load(std::memory_order_acquire) && KeepLatestHostValue(value)) {
        return;
    }
    // Counted first, so the count never says less than the ring holds.
    keptHostValues_.fetch_add(1);
    if (!deferredHostValues_.Push(value)) {
        keptHostValues_.fetch_sub(1);
        if (!KeepLatestHostValue(value)) {
            droppedHostValues_.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

bool YAudioPluginBase::KeepLatestHostValue(const HostValue& value) {
    // Edit-only values (negative indices) belong to their block: not kept here.
    if (value.index < 0 || value.index >= kLatestHostValueSlots) {
        return false;
    }
    LatestHostValue& slot = latestHostValues_[value.index];
    slot.value.store(value.value, std::memory_order_relaxed);
    if (slot.waiting.exchange(true, std::memory_order_acq_rel)) {
        // The value it replaces never lands.
        droppedHostValues_.fetch_add(1, std::memory_order_relaxed);
    } else {
        keptHostValues_.fetch_add(1);
    }
    latestHostValuesWaiting_.store(true, std::memory_order_release);
    return true;
}

template <class Apply>
void YAudioPluginBase::TakeLatestHostValues(Apply&& apply) {
    if (!latestHostValuesWaiting_.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    for (int32_t i = 0; i < kLatestHostValueSlots; ++i) {
        LatestHostValue& slot = latestHostValues_[i];
        if (slot.waiting.load(std::memory_order_relaxed) && slot.waiting.exchange(false, std::memory_order_acq_rel)) {
            keptHostValues_.fetch_sub(1);
            apply(i, slot.value.load(std::memory_order_relaxed));
        }
    }
}

void YAudioPluginBase::SetParametersFromHost(const HostValue* values, int32_t count) {
    if (count <= 0) {
        return;
    }
    HostValueLocks locks(*this);
    int32_t idle = 0;
    const bool kept = keptHostValues_.load() > 0;
    if (!locks.Held() || (kept && !applyingHostValues_.compare_exchange_strong(idle, 1))) {
        // As for one value: kept in order behind the others.
        for (int32_t i = 0; i < count; ++i) {
            KeepRealHostValue(values[i]);
        }
        return;
    }
    HostEditBatch batch(*this);
    if (kept) {
        // Values kept earlier go first, so an older value never lands over
        // a newer one.
        HostValue entry;
        while (deferredHostValues_.Pop(entry)) {
            keptHostValues_.fetch_sub(1);
            if (entry.index < 0) {
                batch.Add(HostValue{entry.position, EditOnlyIndex(entry.index), entry.value});
            } else if (TakeHostValue(entry.position, entry.index, entry.value)) {
                batch.Add(entry);
            }
        }
        TakeLatestHostValues([&](int32_t index, double value) {
            if (TakeHostValue(0, index, value)) {
                batch.Add(HostValue{0, index, value});
            }
        });
        // Edits left to the batch's hold are kept again in order when the
        // lock is busy: the flag stays until they are.
        batch.Flush();
        applyingHostValues_.store(0);
    }
    for (int32_t i = 0; i < count; ++i) {
        const HostValue& v = values[i];
        if (TakeHostValue(v.position, v.index, v.value)) {
            batch.Add(v);
        }
    }
}

bool YAudioPluginBase::DrainDeferredHostValues(bool atBlockStart) {
    if (keptHostValues_.load() <= 0) {
        return true;
    }
    int32_t idle = 0;
    if (!applyingHostValues_.compare_exchange_strong(idle, 1)) {
        return false;
    }
    HostValue entry;
    while (deferredHostValues_.Pop(entry)) {
        keptHostValues_.fetch_sub(1);
        if (entry.index < 0) {
            // Taken by its item already and meant for the block it came
            // with: its position stands.
            const HostValueApplying applying(*this);
            SetParameterEdited(entry.position, EditOnlyIndex(entry.index), entry.value);
            continue;
        }
        // At a block's start the kept values take effect from its first sample.
        ApplyHostValue(atBlockStart ? 0 : entry.position, entry.index, entry.value);
    }
    TakeLatestHostValues([&](int32_t index, double value) {
        ApplyHostValue(atBlockStart ? 0 : YParameterEventQueue::kEndOfBlock, index, value);
    });
    applyingHostValues_.store(0);
    return true;
}

void YAudioPluginBase::DeliverOwedChangePosts() {
    if (owedChangePosts_.load() <= 0 || owedChangePosts_.exchange(0) <= 0) {
        return;
    }
    // Taken as a whole: an item owing after its turn here counts again and
    // is delivered at the next tick.
    YScopedLock hold(ParameterLock());
    const int32_t count = GetParameterCount();
    for (int32_t i = 0; i < count; ++i) {
        GetParameter(i).item->DeliverOwedChangePost();
    }
}

void YAudioPluginBase::ApplyKeptHostValues() {
    if (InBlockOnThisThread()) {
        // The block's shared hold keeps set-ups out.
        DrainDeferredHostValues(true);
        return;
    }
    HostValueLocks locks(*this);
    if (locks.Held()) {
        DrainDeferredHostValues(false);
    }
}
