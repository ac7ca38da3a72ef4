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

void YAudioPluginBase::SetParameterFromHost(int32_t position, int32_t index, double value) {
    HostValueLocks locks(*this);
    // Values kept earlier go first, so an older value never lands over a
    // newer one; while another thread applies them, this one joins them.
    if (!locks.Held() || !DrainDeferredHostValues(false)) {
        // Counted first, so the count never says less than the ring holds.
        keptHostValues_.fetch_add(1);
        if (!deferredHostValues_.Push(HostValue{position, index, value})) {
            keptHostValues_.fetch_sub(1);
            droppedHostValues_.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    ApplyHostValue(position, index, value);
}

void YAudioPluginBase::ApplyHostValue(int32_t position, int32_t index, double value) {
    // Hosts automate on the audio thread: the item's notification for the
    // editor is left to the tick rather than waited for. A tree's owed
    // notifications wait in the top plug-in, whose tick delivers them.
    YAudioPluginBase* top = this;
    while (YAudioPluginBase* parent = top->GetParentPlugin()) {
        top = parent;
    }
    YParameterItem::NoWaitPosts quiet(top->owedChangePosts_);
    const HostValueScope applying;
    if (host_ != nullptr ? index < 0 || index >= GetHostParameterCount() : index < 0 || index >= GetParameterCount()) {
        return;
    }
    YParameterItem* item = GetParameter(index).item;
    if (item->GetOwner() != static_cast<YStorable*>(this)) {
        if (auto* owner = dynamic_cast<YAudioPluginBase*>(item->GetOwner())) {
            const int32_t own = owner->FindParameterOfItem(item);
            if (own >= 0) {
                owner->SetParameterFromHost(position, own, value);
            }
            return;
        }
    }
    if (!item->SetNormalizedQuiet(value)) {
        return;
    }
    if ((item->GetFlags(0) & YParameterItem::kImmediate) != 0 || (busFlags_ & kBusNoBlockSinceSetup) != 0) {
        // SetNormalizedQuiet has already posted the change notification.
        item->SetNormalized(item->GetNormalized());
        return;
    }
    SetParameterEdited(position, index, value);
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
        // At a block's start the kept values take effect from its first sample.
        ApplyHostValue(atBlockStart ? 0 : entry.position, entry.index, entry.value);
    }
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

void YAudioPluginBase::ApplyDeferredHostValues() {
    if (keptHostValues_.load() <= 0) {
        return;
    }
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
