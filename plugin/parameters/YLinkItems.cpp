/*
 * Lets proxy parameters stand in for the items that links point at, and shows link targets in the
 * linked item's own terms. A proxy looks its target up through its source for each call, after
 * marking itself busy or taking the source's list lock. A write that cannot get in on a thread
 * that may not wait is left in owedPosition_, and DeliverOwed applies it at a later tick unless
 * the links or the target have changed since. Value reads meanwhile answer with the position left
 * or the last one shown.
 */
#include "plugin/parameters/YLinkItems.h"

#include <cmath>
#include <string>

#include "core/concurrency/YBusyGuard.h"
#include "plugin/parameters/YParameterRegistry.h"

// ---------------------------------------------------------------------------
// Link values and the link target's value items

YString YLinkValue::FormatValue() const {
    // A range of no width gives position 0. Testing with != still lets a range with swapped ends
    // through.
    return FormatNormalized(GetMax() != GetMin() ? ValueToNormalized(Get()) : 0.0);
}

bool YLinkValue::SetDisplayText(const YString& text) {
    const double x = NormalizedToValue(ParseToNormalized(text));
    // The change is marked even when the text gives the value already held; the result tells
    // whether the parsed value differed, before Clamp.
    MarkChanged();
    const bool changed = x != Get();
    if (changed) {
        *GetTarget() = x;
    }
    Clamp();
    return changed;
}

YParameterItem* YLinkTargetValueItem::GetLinkedItem() const {
    // The index is checked at each call because it is read through a pointer and may have changed.
    // A negative one means no linked item.
    if (plugin_ == nullptr || index_ == nullptr || *index_ < 0 || *index_ >= plugin_->GetParameterCount()) {
        return nullptr;
    }
    return plugin_->GetParameter(*index_).item;
}

YString YLinkTargetValueItem::GetValueText() const {
    YScopedLock hold;
    hold.AcquireOptional(linkLock_);
    const YParameterItem* linked = GetLinkedItem();
    // The test against this keeps an item linked to itself from asking itself for its text without
    // end. The lock stays held while the linked item is used.
    if (linked != nullptr && linked != this) {
        return linked->FormatNormalized(GetNormalized());
    }
    return value_.FormatValue();
}

YString YLinkTargetValueItem::FormatNormalized(double position) const {
    YScopedLock hold;
    hold.AcquireOptional(linkLock_);
    const YParameterItem* linked = GetLinkedItem();
    if (linked != nullptr && linked != this) {
        return linked->FormatNormalized(position);
    }
    // If formatting value_ leads back into this item, the inner call finds the flag taken and gets
    // an empty text.
    YBusyGuard busy(textBusy_);
    return busy.Taken() ? value_.FormatNormalized(position) : YString();
}

double YLinkTargetValueItem::ParseToNormalized(const YString& text) const {
    YScopedLock hold;
    hold.AcquireOptional(linkLock_);
    const YParameterItem* linked = GetLinkedItem();
    if (linked != nullptr && linked != this) {
        return linked->ParseToNormalized(text);
    }
    YBusyGuard busy(textBusy_);
    return busy.Taken() ? value_.ParseToNormalized(text) : 0.0;
}

// ---------------------------------------------------------------------------
// Proxies

void YLinkProxyParameter::Bind(YLinkProxySource* source, int32_t link, int32_t kind) {
    static const char* const kKindNames[kKinds] = {"Value", "MaxValue", "Range"};
    source_ = source;
    link_ = link;
    kind_ = kind;
    name_ = YString::FromCString("Parameter ");
    // Links are counted from 1 in the name: link 0 of kind 0 becomes "Parameter 1 Value". The kind
    // indexes the table directly, so it must be below kKinds.
    name_ += YString::FromCString(std::to_string(link + 1).c_str());
    name_ += u' ';
    name_ += YString::FromCString(kKindNames[kind]);
    if (link >= kHostLinks) {
        hostField_ = kHiddenLinkField;
        ChangeFlags(0, 0, kHostAutomation);
    }
}

YParameterItem* YLinkProxyParameter::GetTarget() const {
    return source_ != nullptr ? source_->GetProxyTarget(link_, kind_) : nullptr;
}

YLockable* YLinkProxyParameter::GetTargetLock() const { return source_ != nullptr ? source_->GetProxyLock() : nullptr; }

bool YLinkProxyParameter::EnterList(YLockable* lock) const {
    // No lock counts as entered. The first try does not wait; only a thread that may wait goes on
    // to the second call.
    if (lock == nullptr || lock->Lock(false, true, false)) {
        return true;
    }
    return MayWait() && lock->Lock(true, true, false);
}

namespace {

// Leaves an entered list lock however the body ends.
struct ListHold {
    YLockable* lock;
    ~ListHold() {
        if (lock != nullptr) {
            lock->Unlock(true);
        }
    }
};

}  // namespace

template <typename T, typename Body>
T YLinkProxyParameter::Forward(std::atomic<int32_t>& busy, T neutral, T busyAnswer, Body&& body) const {
    YBusyGuard flag(busy);
    // A taken flag gives the neutral answer on a thread that may wait and busyAnswer on one that
    // may not. A list that cannot be entered gives busyAnswer too.
    if (!flag.Taken()) {
        return MayWait() ? neutral : busyAnswer;
    }
    YLockable* lock = GetTargetLock();
    if (!EnterList(lock)) {
        return busyAnswer;
    }
    // Declared after the flag, so the list is unlocked before the flag is cleared. The body may be
    // given a null target and must test for it.
    const ListHold hold{lock};
    return body(GetTarget());
}

void YLinkProxyParameter::LeavePosition(double position, uint32_t version) {
    // The position, version and clock are stored first and the bit is set last, so a reader that
    // sees kPositionOwed also sees the three values that belong to it.
    owedPosition_.store(position, std::memory_order_relaxed);
    owedVersion_.store(version, std::memory_order_relaxed);
    owedClock_.store(source_ != nullptr ? source_->GetItemWriteClock() : 0, std::memory_order_relaxed);
    owed_.fetch_or(kPositionOwed, std::memory_order_acq_rel);
    if (source_ != nullptr) {
        source_->OnProxyValueLeft();
    }
}

template <typename Body>
bool YLinkProxyParameter::ForwardSet(double position, Body&& body) {
    YBusyGuard flag(valueBusy_);
    YLockable* lock = GetTargetLock();
    // Read before the list is tried, so a position left behind carries the links it was meant for.
    const uint32_t version = LinksVersion();
    if (!flag.Taken() || !EnterList(lock)) {
        // A nested call on a thread that may wait answers at once, as
        // every call of its kind; the audio thread's position is kept.
        if (!MayWait()) {
            LeavePosition(position, version);
        }
        return false;
    }
    const ListHold hold{lock};
    // This set supersedes a position left before.
    owed_.fetch_and(uint8_t(~kPositionOwed), std::memory_order_acq_rel);
    YParameterItem* target = GetTarget();
    body(target);
    // Read back from the target, which may hold something other than the position asked for. The
    // result is true even without a target: it says that the body ran.
    if (target != nullptr) {
        shown_.store(target->GetNormalized(), std::memory_order_relaxed);
    }
    return true;
}

void YLinkProxyParameter::SetNormalized(double position) {
    const bool ran = ForwardSet(position, [&](YParameterItem* target) {
        if (target != nullptr) {
            target->SetNormalized(position);
        }
    });
    // The base's own set runs after ForwardSet has released the flag and the list, so a call it
    // makes back into the proxy can get through.
    if (ran) {
        YParameterItem::SetNormalized(position);
    }
}

bool YLinkProxyParameter::SetNormalizedQuiet(double position) {
    bool changed = false;
    ForwardSet(position, [&](YParameterItem* target) {
        // The proxy's own value is set only if the target's changed, and both must report a
        // change. Unlike in SetNormalized, this happens under the list lock.
        changed =
            target != nullptr && target->SetNormalizedQuiet(position) && YParameterItem::SetNormalizedQuiet(position);
    });
    return changed;
}

// The caller holds the list lock. False means that there is no target or that it reported no
// change.
bool YLinkProxyParameter::WriteTargetLocked(double position) {
    YParameterItem* target = GetTarget();
    if (target == nullptr || !target->WriteModulated(position)) {
        return false;
    }
    target->MarkOwnerChanged();
    // The target may have work of its own left for a tick; the bit makes DeliverOwed pass the tick
    // on to it.
    if (target->OwesTick()) {
        owed_.fetch_or(kTargetOwed, std::memory_order_acq_rel);
    }
    return true;
}

bool YLinkProxyParameter::WriteModulated(double position) {
    // Another thread inside the proxy (one waiting for the list to read
    // it) or a busy list: the position is left for the tick, never dropped.
    const uint32_t version = LinksVersion();
    // A position that is left counts as a change, although the target has not been written yet.
    const auto leave = [&] {
        LeavePosition(position, version);
        return true;
    };
    YBusyGuard flag(valueBusy_);
    if (!flag.Taken()) {
        return leave();
    }
    YLockable* lock = GetTargetLock();
    // One try without waiting, whatever the thread, unlike EnterList.
    if (lock != nullptr && !lock->Lock(false, true, false)) {
        return leave();
    }
    // This write supersedes a position a busy list left for the tick.
    owed_.fetch_and(uint8_t(~kPositionOwed), std::memory_order_acq_rel);
    const bool changed = WriteTargetLocked(position);
    // Released before the handlers run, so they do not hold up the list. The busy flag stays taken
    // until the method returns.
    if (lock != nullptr) {
        lock->Unlock(true);
    }
    if (changed) {
        // As the processing setter: the mark bit and the applied-value handlers.
        NoteChange();
        if (HasAppliedHandlers()) {
            YEventPayload payload{nullptr, this};
            FindEvents()->valueApplied.ExecuteImmediately(&payload);
        }
    }
    return changed;
}

bool YLinkProxyParameter::HasAppliedHandlers() const {
    // The test for null here is what lets WriteModulated use FindEvents() without one.
    const Events* events = FindEvents();
    return events != nullptr && events->valueApplied.HandlerCount() > 0;
}

bool YLinkProxyParameter::DeliverOwed() {
    if (owed_.load(std::memory_order_acquire) != 0) {
        // The list lock keeps the audio side's writes out meanwhile: one
        // that finds it held leaves its position here for the next tick.
        YLockable* lock = GetTargetLock();
        // The owed bits stay as they are, and true asks for another tick.
        if (lock != nullptr && !lock->Lock(false, true, false)) {
            return true;
        }
        bool written = false;
        // Clearing and testing in one step means that a position left after this point sets the
        // bit again and is kept for the next tick.
        if ((owed_.fetch_and(uint8_t(~kPositionOwed), std::memory_order_acq_rel) & kPositionOwed) != 0) {
            // Links replaced or removed since it was left: it was meant for
            // a link that is gone, and the one in its place keeps its value.
            // An editor's write to the target since then is newer: it stays.
            const uint32_t since = source_ != nullptr ? source_->GetProxyTargetStamp(link_, kind_) -
                                                            owedClock_.load(std::memory_order_relaxed)
                                                      : 0;
            // The signed difference survives a wrap of the counter: stamp 5 against clock
            // 0xFFFFFFFE gives 7, a newer write, so the position is dropped. Stamp 10 against
            // clock 12 gives -2, and the position is written.
            if (owedVersion_.load(std::memory_order_relaxed) == LinksVersion() && int32_t(since) <= 0) {
                written = WriteTargetLocked(owedPosition_.load(std::memory_order_relaxed));
            }
            // Done for a dropped position as well, so that the shown value is the target's again.
            if (const YParameterItem* target = GetTarget()) {
                shown_.store(target->GetNormalized(), std::memory_order_relaxed);
            }
        }
        bool still = false;
        // The write above may have set this bit just now, so the target gets its tick in the same
        // pass. If it still owes something, the bit is set again below.
        if ((owed_.fetch_and(uint8_t(~kTargetOwed), std::memory_order_acq_rel) & kTargetOwed) != 0) {
            YParameterItem* target = GetTarget();
            still = target != nullptr && target->DeliverOwed();
        }
        if (lock != nullptr) {
            lock->Unlock(true);
        }
        if (still) {
            owed_.fetch_or(kTargetOwed, std::memory_order_acq_rel);
        }
        if (written) {
            NoteChange();
            // Not run here (see YLinkProxySource) nor posted: no queue is
            // run on a timer, so a posted event would wait for good.
            if (source_ != nullptr && HasAppliedHandlers()) {
                source_->OnProxyWrittenAtTick();
            }
        }
    }
    PostOwedChange();
    // Read afresh, because another thread may have left a position since the bits were cleared.
    return owed_.load(std::memory_order_acquire) != 0;
}

double YLinkProxyParameter::ReadLocked(const YParameterItem* target, bool goal) const {
    // Until the tick delivers it, a position left behind is the newest value, so it is answered in
    // place of the target's.
    if (OwesPosition()) {
        return owedPosition_.load(std::memory_order_relaxed);
    }
    if (target == nullptr) {
        return 0.0;
    }
    if (goal) {
        return target->GetTargetNormalized();
    }
    const double value = target->GetNormalized();
    // Only the current value is remembered for busy reads, not the goal of a ramp.
    shown_.store(value, std::memory_order_relaxed);
    return value;
}

double YLinkProxyParameter::GetTargetNormalized() const {
    return Forward(valueBusy_, 0.0, ShownWhileBusy(), [&](YParameterItem* t) { return ReadLocked(t, true); });
}

double YLinkProxyParameter::GetNormalized() const {
    return Forward(valueBusy_, 0.0, ShownWhileBusy(), [&](YParameterItem* t) { return ReadLocked(t, false); });
}

// Reports a busy proxy or list as false and leaves value untouched, where GetNormalized would
// answer with a substitute.
bool YLinkProxyParameter::TryGetNormalized(double& value) const {
    YBusyGuard flag(valueBusy_);
    if (!flag.Taken()) {
        return false;
    }
    YLockable* lock = GetTargetLock();
    if (lock != nullptr && !lock->Lock(false, true, false)) {
        return false;
    }
    value = ReadLocked(GetTarget(), false);
    if (lock != nullptr) {
        lock->Unlock(true);
    }
    return true;
}

void YLinkProxyParameter::ForwardToTargets(void (YParameterItem::*call)()) {
    // A call that finds the proxy or the list busy is dropped, not kept for the tick. The returned
    // true only gives Forward a result type.
    Forward(valueBusy_, false, false, [call](YParameterItem* t) {
        if (t != nullptr) {
            (t->*call)();
        }
        return true;
    });
}

void YLinkProxyParameter::SyncTarget() { ForwardToTargets(&YParameterItem::SyncTarget); }

void YLinkProxyParameter::SyncPrevious() { ForwardToTargets(&YParameterItem::SyncPrevious); }

void YLinkProxyParameter::StartRampAtTarget() { ForwardToTargets(&YParameterItem::StartRampAtTarget); }

double YLinkProxyParameter::GetDefaultNormalized() const {
    // No target gives the middle, 0.5; a busy proxy or list gives 0.
    return Forward(valueBusy_, 0.0, 0.0,
                   [](YParameterItem* t) { return t != nullptr ? t->GetDefaultNormalized() : 0.5; });
}

void YLinkProxyParameter::Clamp() {
    Forward(valueBusy_, false, false, [](YParameterItem* t) {
        if (t != nullptr) {
            t->Clamp();
        }
        return true;
    });
}

bool YLinkProxyParameter::ApplyGainFactor(double gain) {
    return Forward(valueBusy_, false, false,
                   [&](YParameterItem* t) { return t != nullptr && t->ApplyGainFactor(gain); });
}

YString YLinkProxyParameter::GetValueText() const {
    // Texts have a busy flag apart from the values' one, so a value can be read from this proxy
    // while its text is being made.
    return Forward(textBusy_, YString(), YString(),
                   [](YParameterItem* t) { return t != nullptr ? t->GetValueText() : YString(); });
}

YString YLinkProxyParameter::FormatNormalized(double position) const {
    return Forward(textBusy_, YString(), YString(),
                   [&](YParameterItem* t) { return t != nullptr ? t->FormatNormalized(position) : YString(); });
}

double YLinkProxyParameter::ParseToNormalized(const YString& text) const {
    return Forward(textBusy_, 0.0, 0.0,
                   [&](YParameterItem* t) { return t != nullptr ? t->ParseToNormalized(text) : 0.0; });
}

YLinkProxyBlock::YLinkProxyBlock(YLinkProxySource* source) {
    for (int32_t link = 0; link < YLinkProxyParameter::kLinks; ++link) {
        for (int32_t kind = 0; kind < YLinkProxyParameter::kKinds; ++kind) {
            // Each proxy keeps the source pointer, so the source must outlive the block.
            proxies[link][kind].Bind(source, link, kind);
        }
    }
}
