#include "dsp/modulation/YMultiParameter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <emmintrin.h>
#include <limits>
#include <utility>

#include "core/concurrency/YBusyGuard.h"
#include "core/errors/YException.h"
#include "core/variant/YRandom.h"
#include "plugin/parameters/ValueMath.h"
#include "plugin/parameters/YParameterRegistry.h"
#include "plugin/state/YStateKeys.h"

using lh::parameters::Clamp01;

namespace {

constexpr double kEpsilon = 1e-10;

// The same number bit for bit (-0 apart from +0).
bool Same(double a, double b) {
    uint64_t x, y;
    __builtin_memcpy(&x, &a, sizeof x);
    __builtin_memcpy(&y, &b, sizeof y);
    return x == y;
}

// The apply guard's word: 1 while an application or a reset holds it
// (YBusyGuard's taken value); kGuardMet added, only while it is held, by a
// caller that met it busy and left its work first (retry_, resetOwed_).
constexpr int32_t kGuardMet = 2;

// The owner's parameter lock held to the end of a scope, or given back
// early (Release).
struct HeldParameters {
    HeldParameters() = default;
    HeldParameters(const HeldParameters&) = delete;
    HeldParameters& operator=(const HeldParameters&) = delete;
    ~HeldParameters() { Release(); }
    // False when lock was busy and wait false; a null lock is taken.
    bool Take(YLockable* lock, bool wait) {
        if (lock != nullptr && !lock->Lock(wait, true, false)) return false;
        held = lock;
        return true;
    }
    void Release() {
        if (held != nullptr) held->Unlock(true);
        held = nullptr;
    }
    YLockable* held = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------
// The set

double YMultiParameterSet::GetMultiParameterValue(int32_t index) const {
    if (index < 0 || index >= GetMultiParameterCount()) {
        return 0.0;
    }
    return GetMultiParameter(index)->ValueItem().Value().Get();
}

bool YMultiParameterSet::ComputeMultiParametersActive() const {
    for (int32_t i = 0; i < GetMultiParameterCount(); ++i) {
        YMultiParameter* multi = GetMultiParameter(i);
        if (multi->GetLinkCount() == 0) {
            continue;
        }
        switch (multi->GetMode()) {
            case YMultiParameter::kTrigger:
            case YMultiParameter::kMeter: return true;
            case YMultiParameter::kSwitch:
                if (multi->SwitchTimeItem().Value().Get() > kEpsilon) {
                    return true;
                }
                break;
            default:
                if (multi->SpeedItem().Value().Get() > kEpsilon) {
                    return true;
                }
                break;
        }
    }
    return false;
}

void YMultiParameterSet::UpdateMultiParameterFlags() {
    multiParametersDue_ = 0;
    multiParameterMetersDue_ = 0;
    const bool retrying = retryPending_.exchange(0, std::memory_order_relaxed) != 0;
    if (!AreMultiParametersActive() && !retrying) {
        return;
    }
    for (int32_t i = 0; i < GetMultiParameterCount(); ++i) {
        YMultiParameter* multi = GetMultiParameter(i);
        // Every one is asked, so each can start its ramp.
        if (multi->NeedsProcessing()) {
            multiParametersDue_ = 1;
            multiParameterMetersDue_ = 1;
        }
        if (multi->GetMode() == YMultiParameter::kMeter) {
            multiParameterMetersDue_ = 1;
        }
    }
}

void YMultiParameterSet::DeliverMultiParameterNotifications() {
    notificationsOnTick_.store(1, std::memory_order_relaxed);
    for (int32_t i = 0; i < GetMultiParameterCount(); ++i) {
        GetMultiParameter(i)->DeliverOwedNotifications();
    }
}

void YMultiParameterSet::ProcessMultiParameters(int32_t frames) {
    if (multiParameterMetersDue_ != 0) {
        for (int32_t i = 0; i < GetMultiParameterCount(); ++i) {
            GetMultiParameter(i)->UpdateMeterSources();
        }
    }
    if (multiParametersDue_ != 0) {
        for (int32_t i = 0; i < GetMultiParameterCount(); ++i) {
            GetMultiParameter(i)->ProcessBlock(frames);
        }
    }
}

void YMultiParameterSet::FinishMultiParameterGlides() {
    // Owed only where this block's steps run: one owed to a block that runs
    // none would end a glide set off long after.
    if (!AreMultiParametersDue()) {
        return;
    }
    for (int32_t i = 0; i < GetMultiParameterCount(); ++i) {
        GetMultiParameter(i)->FinishGlideInNextBlock();
    }
}

// ---------------------------------------------------------------------------
// Links with banks

YMultiParameterLink::YMultiParameterLink(YParameterRegistry* plugin) : YLinkTarget(plugin) { ResetBanks(); }

void YMultiParameterLink::ResetBanks() {
    std::fill(std::begin(banks_), std::end(banks_), 0.5);
    interpolate_ = 1;
    TouchBanks();
}

void YMultiParameterLink::SetBanks(const double* values, int32_t count) {
    std::copy_n(values, std::clamp(count, 0, kBankValues), banks_);
    TouchBanks();
}

// ---------------------------------------------------------------------------
// Construction and reset

YMultiParameter::YMultiParameter(YParameterRegistry* plugin) : YParameterLinkList(plugin) {
    enabled_.Define(this, YString::Literal("Enabled"), YString(), YString(), true, 0, false);
    visible_.Define(this, YString::Literal("Visible"), YString(), YString(), true, 0, false);
    value_.Define(this, YString::Literal("Param 1"), YString(), YString());
    speed_.Define(this, YString::Literal("Speed"), YString(), YString());
    switchTime_.Define(this, YString::Literal("Switch time"), YString(), YString());
    stepCount_.Define(this, YString::Literal("Step count"), YString(), YString(), 1);
    for (YParameterItem* item :
         {static_cast<YParameterItem*>(&enabled_), static_cast<YParameterItem*>(&speed_),
          static_cast<YParameterItem*>(&switchTime_), static_cast<YParameterItem*>(&stepCount_)}) {
        item->SetItemFlags(uint8_t(item->GetItemFlags() & ~0x80));
    }
    visible_.SetItemFlags(uint8_t(visible_.GetItemFlags() & ~0x80));
    visible_.ChangeFlags(0, 0, YParameterItem::kHostAutomation);
    value_.SetTexts(this);
    ResetToDefaults();
    value_.ValueAppliedEvent().Connect(this, &YMultiParameter::OnValueApplied);
    enabled_.ValueAppliedEvent().Connect(this, &YMultiParameter::OnActivityChanged);
    speed_.ValueAppliedEvent().Connect(this, &YMultiParameter::OnActivityChanged);
    switchTime_.ValueAppliedEvent().Connect(this, &YMultiParameter::OnActivityChanged);
}

YMultiParameter::~YMultiParameter() {
    // Handlers of the items name this object: they go before the items.
    DetachAll();
}

void YMultiParameter::SetNumber(int32_t number) {
    number_ = number;
    YString name = YString::Literal("Param ");
    name += MakeIndexedName(YString(), number + 1);
    value_.SetDisplayName(name);
    value_.SetAlternativeName(name);
    value_.SetId(name);
}

void YMultiParameter::ResetToDefaults() {
    YParameterLinkList::ClearLinks();
    enabled_.SetNormalizedQuiet(1.0);
    visible_.SetNormalizedQuiet(1.0);
    value_.Value().SetRange(0.0, 1.0);
    value_.Value().SetDefault(0.5);
    SetValue(0.5);
    speed_.Value().SetDefault(0.0);
    speed_.Value().SetValue(0.0);
    speed_.SyncTarget();
    switchTime_.Value().SetDefault(0.0);
    switchTime_.Value().SetValue(0.0);
    switchTime_.SyncTarget();
    stepCount_.Value().SetDefault(1);
    stepCount_.Value().SetValue(1);
    SetMode(kNormal);
    SetRandomizer(false);
    SetActLikeRandomizer(false);
    SetXYPad(false);
    xyRatioPower_ = 3.0;
    bankValuePower_ = 1.0;
    // A load clears each MultiParameter while another thread's application
    // may hold it (waiting for the parameter lock the load holds).
    ResetGuardedOrOwed(true);
    drawOwed_ = 0;
    ResetBanks();
    name_ = group_ = info_ = YString();
    editorMode_ = panelType_ = selectedTab_ = valueMode_ = 0;
    sameRow_ = separateCollapse_ = collapsed_ = resizableY_ = advanced_ = 0;
    resizable_ = showName_ = randomizable_ = machineLearning_ = generateDoc_ = 1;
    allowSteppedContinuous_ = fineControl_ = controlsMPs_ = 0;
    SetFuncDisabled(false);
    minIsOff_ = maxIsOff_ = originIsOff_ = 0;
    storable_ = storableInPresets_ = 1;
    color_ = groupColor_ = kNoColor;
    ResetSteps();
}

void YMultiParameter::SetValueTemplates(const YString& format, const YString& toValue) {
    if (format.Length() > kMaxTemplateLength || toValue.Length() > kMaxTemplateLength) {
        throw YException(YString::Literal("A value text template is longer than 4096 characters."));
    }
    vmExpression_ = format;
    vmExpressionToValue_ = toValue;
}

void YMultiParameter::ResetSteps() {
    YValue& value = value_.Value();
    double fine = (value.GetMax() - value.GetMin()) * (fineControl_ != 0 ? 0.000025 : 0.00025);
    if (!(fine > 0.0)) {
        fine = 1.0;
    }
    value.SetIncrements(fine, 10.0 * fine);
    value.SetSteps(stepCount_.Value().Get());
}

void YMultiParameter::SetValue(double v) {
    if (std::isnan(v)) {
        return;
    }
    YValue& value = value_.Value();
    value.SetValue(std::clamp(v, value.GetMin(), value.GetMax()));
    value_.SyncTarget();
}

void YMultiParameter::ResetProcessingState() {
    // A settings load holds the owner's parameter lock from its clearing to
    // its last reset while it writes the value item's range, steps and
    // target: a reset from another thread (a compact or A/B value, a
    // set-up's finish) reads them, and sets the ramp from the target, only
    // wholly before or after it. The load's own resets take it again; a
    // block holding it takes nothing, and on the audio thread it is only
    // tried: busy, the reset is owed as to a busy guard.
    const bool inBlock = set_ != nullptr && set_->IsInBlockOnThisThread();
    const bool audio = inBlock || (set_ != nullptr && set_->IsOnBlockThread());
    HeldParameters parameters;
    if (!inBlock && !parameters.Take(OwnerParameterLock(), !audio)) {
        resetOwed_.fetch_or(kResetOwed, std::memory_order_release);
        LeaveToNextBlock();
        return;
    }
    ResetGuardedOrOwed(false);
    ResetSteps();
}

void YMultiParameter::ResetGuardedOrOwed(bool defaults) {
    // Loads and randomising reset while blocks run: a block's glide or ramp
    // step mixed with the reset could leave a Switch stopped part-way. A
    // busy guard leaves the reset to its next holder (never waited for:
    // an application holds it while it waits for the parameter lock).
    // Tried again, in this loop, only when the holder let go before it
    // could see the reset left to it.
    for (;;) {
        bool met = false;
        {
            YBusyGuard guard(applyGuard_, &met);
            if (!guard.Taken()) {
                resetOwed_.fetch_or(defaults ? uint8_t(kResetOwed | kDefaultsOwed) : kResetOwed,
                                    std::memory_order_release);
                LeaveToNextBlock();
                if (MarkGuardMet()) {
                    return;
                }
                continue;
            }
            // A holder: the resets owed are made by this one too (its own,
            // when the holder it met let go before the mark), or the next
            // holder would reset again and cut a glide set off meanwhile.
            ResetOwed();
            ResetUnderGuard();
            if (defaults) {
                StoreUntorn(rampPosition_, 0.0);
                ResetPulse();
            }
        }
        if (met) {
            // An application that met the reset marked it and left its
            // value to it, with no Apply after the reset to look.
            TakeRetryOffTheBlocks();
        }
        return;
    }
}

void YMultiParameter::ResetPulse() {
    // No ramp's direction and no pulse seen: the first pulse after the
    // defaults draws a randomiser's values.
    StoreUntorn(rampDirection_, 0.0);
    StoreUntorn(lastTrigger_, 0.0);
}

void YMultiParameter::ResetUnderGuard() {
    const double t = value_.GetTarget();
    StoreUntorn(lastApplied_, t);
    finishOwed_.store(0, std::memory_order_relaxed);
    StoreUntorn(rampActive_, uint8_t(0));
    StoreUntorn(rampPosition_, t >= 0.5 ? 1.0 : 0.0);
}

bool YMultiParameter::ResetOwed() {
    const uint8_t owed = resetOwed_.exchange(0, std::memory_order_acquire);
    if (owed == 0) {
        return false;
    }
    ResetUnderGuard();
    if ((owed & kDefaultsOwed) != 0) {
        // The load that owed it has set its own mode and value by now: the
        // ramp's position follows the target, as every reset leaves it.
        ResetPulse();
    }
    return true;
}

void YMultiParameter::FinishAtTarget() {
    const bool gliding = IsGliding();
    const bool ramping = GetMode() == kSwitch && LoadUntorn(rampActive_) != 0;
    ResetProcessingState();
    if (gliding || ramping) {
        Apply(false, true);
    }
}

bool YMultiParameter::IsInUse() const {
    return editorMode_ == kStyleSpacer || GetMode() == kMeter || !name_.IsEmpty() || GetDependantCount() > 0 ||
           HasEnabledTarget();
}

bool YMultiParameter::ApplyCompactValue(double value, bool presetTree) {
    if (storable_ == 0 || (presetTree && storableInPresets_ == 0) || std::isnan(value)) {
        return false;
    }
    {
        // As a preset's value load: never beside a settings load's writes
        // of the value item.
        HeldParameters parameters;
        parameters.Take(OwnerParameterLock(), true);
        SetValue(value);
        SyncValue();
    }
    if (controlsMPs_ == 0) {
        value_.AnnounceValue(false, true, false);
        Apply(false, true);
    }
    return true;
}

void YMultiParameter::OnValueApplied(YEventPayload*) { Apply(false, false); }

void YMultiParameter::OnActivityChanged(YEventPayload*) {
    if (set_ != nullptr) {
        set_->UpdateMultiParametersActive();
    }
}

inline YMultiParameter* YMultiParameter::Neighbour(int32_t offset) const {
    const int32_t index = number_ + offset;
    if (set_ == nullptr || index < 0 || index >= set_->GetMultiParameterCount()) {
        return nullptr;
    }
    return set_->GetMultiParameter(index);
}

// ---------------------------------------------------------------------------
// Application

bool YMultiParameter::Apply(bool announce, bool immediate) {
    const bool applied = ApplyGuarded(announce, immediate, false);
    if (retry_.load(std::memory_order_relaxed) != 0) {
        TakeRetryOffTheBlocks();
    }
    return applied;
}

[[gnu::always_inline]] inline bool YMultiParameter::ApplyHolding(bool announce, bool immediate, bool audio) {
    // Cleared before the guard is given back, on every way out.
    struct Holder {
        uint64_t& key;
        ~Holder() { StoreUntorn(key, uint64_t(0)); }
    } holder{guardHolder_};
    StoreUntorn(guardHolder_, YLinkTarget::ThreadKey());
    return ApplyLocked(announce, immediate, audio, kModeUnread);
}

// In line in Apply, whose retry look then costs a compare, and out of line
// for the applications inside another's.
[[gnu::always_inline]] inline bool YMultiParameter::ApplyGuarded(bool announce, bool immediate, bool audio) {
    // Given back by an exchange, for the look at the work left to it: a
    // plain store there could let the look pass a caller's work left between
    // the two.
    bool met = false;
    bool applied;
    {
        YBusyGuard guard(applyGuard_, &met);
        if (!guard.Taken()) {
            return LeaveBusyApplication(announce, immediate, audio);
        }
        applied = ApplyHolding(announce, immediate, audio);
    }
    if (met && !audio) {
        // A caller that met this application marked it and left its work
        // to it: the retry's own application, a dependant's or a pad's Y
        // axis's have no Apply after them to look.
        TakeRetryOffTheBlocks();
    }
    return applied;
}

bool YMultiParameter::TryApplyOnce(bool announce, bool immediate, bool audio, bool& applied, bool& met) {
    met = false;
    {
        YBusyGuard guard(applyGuard_, &met);
        if (guard.Taken()) {
            applied = ApplyHolding(announce, immediate, audio);
            return true;
        }
    }
    applied = false;
    LeaveToHolder(immediate);
    return MarkGuardMet();
}

void YMultiParameter::TakeRetryOffTheBlocks() {
    // What an application meeting this one busy left to the next block:
    // while a bypass stops the processing, or the host runs none, no block
    // comes, and the targets that hosts and editors read (and a save
    // stores) would stay on the old value. Off the blocks this thread
    // applies it (busy again, the next holder or block takes it). A loop,
    // never a call into itself: under a host's automation storm callers
    // may mark every one of these applications, and each mark is only
    // another round here.
    if (set_ != nullptr && (set_->IsInBlockOnThisThread() || set_->IsOnBlockThread())) {
        return;
    }
    while (retry_.exchange(0, std::memory_order_relaxed) != 0) {
        bool applied = false;
        bool met = false;
        while (!TryApplyOnce(false, false, false, applied, met)) {
        }
        if (!met) {
            return;
        }
    }
}

void YMultiParameter::LeaveToHolder(bool immediate) {
    // The holder may have read the value before this caller set it (a
    // load, a bank update, a controller's change): the next block applies
    // it, past the glide an application at once skips (the reset, owed as
    // a busy one is, ends it), and so does the holder when it applies off
    // the blocks (Apply's look as it lets go).
    const int32_t mode = GetMode();
    if (immediate && (mode == kNormal || mode == kBanks)) {
        resetOwed_.fetch_or(kResetOwed, std::memory_order_release);
    }
    LeaveToNextBlock();
}

void YMultiParameter::AnnounceHeld() {
    value_.AnnounceValue(false, false, false);
    announcedPosition_.store(value_.GetNormalized());
}

void YMultiParameter::AnnounceInOrder() {
    // Marked before the try and looked at again after each release (the
    // fences keep either side from reading the other's older word): a
    // holder that lets go after the mark sees it and announces once more,
    // or this caller takes the lock, so no announcement is left unmade.
    announceOwed_.store(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    while (announceOwed_.load() != 0 && announceLock_.Lock(false)) {
        {
            // Given back on every way out, a handler's exception too.
            struct Leave {
                YCriticalSection& lock;
                ~Leave() { lock.Unlock(); }
            } leave{announceLock_};
            while (announceOwed_.exchange(0) != 0) {
                value_.AnnounceEdit(announcedPosition_.load(), true);
            }
        }
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
}

void YMultiParameter::AnnounceLeft(bool audio) {
    if (audio) {
        value_.AnnounceValue(true, false, true);
        return;
    }
    {
        HeldParameters parameters;
        parameters.Take(OwnerParameterLock(), true);
        AnnounceHeld();
    }
    AnnounceInOrder();
}

bool YMultiParameter::LeaveBusyApplication(bool announce, bool immediate, bool audio) {
    LeaveToHolder(immediate);
    if (MarkGuardMet()) {
        if (announce) {
            AnnounceLeft(audio);
        }
        return false;
    }
    // The holder let go before the mark: its look may have passed what was
    // left, so this caller applies after all, trying again while each
    // holder it meets lets go first.
    bool applied = false;
    bool met = false;
    while (!TryApplyOnce(announce, immediate, audio, applied, met)) {
    }
    if (met && !audio) {
        TakeRetryOffTheBlocks();
    }
    if (announce && !applied) {
        AnnounceLeft(audio);
    }
    return applied;
}

bool YMultiParameter::MarkGuardMet() {
    if (LoadUntorn(guardHolder_) == YLinkTarget::ThreadKey()) {
        // This thread's own application holds it (a cycle of dependants, a
        // handler applying it again): unmarked, or the release would apply
        // again only to meet itself once more. What was left goes to Apply's
        // look and the next block.
        return true;
    }
    int32_t seen = applyGuard_.load(std::memory_order_relaxed);
    while (seen != 0) {
        if (applyGuard_.compare_exchange_weak(seen, seen | kGuardMet, std::memory_order_release,
                                              std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

void YMultiParameter::LeaveToNextBlock() {
    retry_.store(1, std::memory_order_relaxed);
    if (set_ != nullptr) {
        set_->NoteMultiParameterRetry();
    }
}

inline bool YMultiParameter::LeavesNotificationsToTick(bool audio) const {
    return audio && set_ != nullptr && set_->AreNotificationsDeliveredOnTick();
}

inline double YMultiParameter::ValueForLinks(bool immediate, int32_t mode) {
    double l;
    if (mode == kSwitch || mode == kTrigger) {
        l = mode == kTrigger || switchTime_.Value().Get() > kEpsilon ? rampPosition_ : value_.Value().Get();
    } else {
        const double t = value_.GetTarget();
        if (!immediate && std::fabs(lastApplied_ - t) >= kEpsilon && speed_.Value().Get() > kEpsilon) {
            l = lastApplied_;
        } else {
            StoreUntorn(lastApplied_, t);
            l = t;
        }
    }
    const int32_t n = stepCount_.Value().Get();
    if (n >= 2) {
        l = std::nearbyint(l * (n - 1)) / (n - 1);
    }
    return l;
}

uint32_t YMultiParameter::CopiesStamp(const YParameterRegistry* owner) {
    return YLinkTarget::GetSettingsVersion() + (owner != nullptr ? owner->GetListVersion() : 0) +
           YValue::GetLayoutVersion() + YEventBase::GetHandlersVersion() + YMultiParameterLink::GetBanksVersion();
}

bool YMultiParameter::RefreshLinkCopies() {
    const YParameterRegistry* owner = GetOwner();
    return (copiesValid_ != 0 && copiesOwner_ == owner && copiesStamp_ == CopiesStamp(owner)) || RefillLinkCopies();
}

YLockable* YMultiParameter::OwnerParameterLock() const {
    return GetOwner() != nullptr ? GetOwner()->GetParameterLockable() : nullptr;
}

bool YMultiParameter::ApplyLocked(bool announce, bool immediate, bool audio, int32_t mode) {
    // A host's change fired inside a block runs on the audio thread too,
    // and so does an application that another plug-in's block sets off (a
    // host's links writing a module's MultiParameter value).
    const bool inBlock = set_ != nullptr && set_->IsInBlockOnThisThread();
    audio = audio || inBlock || (set_ != nullptr && set_->IsOnBlockThread());
    // The owner's parameter lock, unless its block holds it; on the audio
    // thread only tried: busy, the next block applies. Taken before the
    // reset owed, the mode and the value are read: a settings load holds
    // it from its clearing to its last reset, so an application that met
    // one (the look of a holder letting go part-way through the load, too)
    // reads the state before the load or after it, never half loaded.
    HeldParameters parameters;
    if (!inBlock && !parameters.Take(OwnerParameterLock(), !audio)) {
        LeaveToNextBlock();
        return false;
    }
    if (mode == kModeUnread) {
        TakeOwedReset();
        mode = GetMode();
    }
    if (mode == kMeter || (!IsFuncDisabled() && !enabled_.IsOn())) {
        return false;
    }
    const bool toTick = LeavesNotificationsToTick(audio);
    bool announced = false;
    YMultiParameter* previous = Neighbour(-1);
    if (previous != nullptr && previous->GetMode() == kBanks && previous->GetBankCount() >= 3 &&
        LoadUntorn(previous->xyPad_) != 0) {
        // The Y axis of the previous one's pad: that one applies (taking
        // the lock itself, as its own applications do).
        parameters.Release();
        previous->ApplyGuarded(false, immediate, audio);
        StoreUntorn(lastApplied_, value_.GetTarget());
    } else {
        const double l = ValueForLinks(immediate, mode);
        // The thread's key taken once, for the list lock (entered here
        // without a call) and the links' expression locks.
        YCriticalSection& list = ListLock();
        threadKey_ = YLinkTarget::ThreadKey();
        if (audio) {
            if (!list.TryEnterAs(threadKey_)) {
                LeaveToNextBlock();
                return false;
            }
        } else {
            list.EnterAs(threadKey_);
        }
        try {
            markedOwner_ = nullptr;
            expressionBusy_ = 0;
            expressionTry_ = audio ? &expressionBusy_ : nullptr;
            DriveLinks(l, mode);
            expressionTry_ = nullptr;
            if (toTick) {
                if (changesOwed_ != 0) notificationsOwed_.fetch_or(kTargetsOwed, std::memory_order_release);
            } else if (audio) {
                SendOwedNotificationsFromAudio();
            } else {
                SendOwedNotifications();
            }
        } catch (...) {
            expressionTry_ = nullptr;
            list.Leave();
            throw;
        }
        list.Leave();
        if (expressionBusy_ != 0) {
            // A program is being swapped: the next block applies with it.
            LeaveToNextBlock();
            return false;
        }
        if (announce && !audio) {
            AnnounceHeld();
            announced = true;
        }
        // Given back before the posting and the dependants, as the lock
        // order asks.
        parameters.Release();
    }
    if (announced) {
        AnnounceInOrder();
    } else if (announce) {
        AnnounceLeft(audio);
    }
    // Without handlers a change left to the tick is all there is to owe;
    // without dependants there is nothing to apply: neither is called.
    if (toTick || value_.HasChangeHandlers()) {
        OweValueChange(audio, toTick);
    }
    if (dependantCount_.load(std::memory_order_acquire) != 0) {
        ApplyDependants(audio);
    }
    return true;
}

void YMultiParameter::SetApplyPlan(bool on) {
    YScopedLock hold(ListLock());
    planOn_ = on ? 1 : 0;
    copiesValid_ = 0;
}

void YMultiParameter::ReserveLinkCopies(int32_t count) {
    // Before any storage moves: the plan keeps pointers into it, and a
    // growth that fails part-way leaves the copies to be made again.
    copiesValid_ = 0;
    if (count > copies_.GetCapacity()) {
        copies_.SetCapacity(count);
    }
    if (count > copyValues_.GetCapacity()) {
        copyValues_.SetCapacity(count);
    }
    if (LinesRoom(count) > copyLines_.GetCapacity()) {
        copyLines_.SetCapacity(LinesRoom(count));
    }
    if (count > planSteps_.GetCapacity()) {
        planSteps_.SetCapacity(count);
    }
    if (count > planRuns_.GetCapacity()) {
        planRuns_.SetCapacity(count);
    }
    if (count > planPairSteps_.GetCapacity()) {
        planPairSteps_.SetCapacity(count);
    }
    for (YArray<double>* bounds : {&planMin_, &planSpan_, &planMax_}) {
        if (count > bounds->GetCapacity()) {
            bounds->SetCapacity(count);
        }
    }
    if (BankCopyRoom(count) > bankCopy_.GetCapacity()) {
        bankCopy_.SetCapacity(BankCopyRoom(count));
    }
}

bool YMultiParameter::RefillLinkCopies() {
    YParameterRegistry* owner = GetOwner();
    // Read before the links and cells, so that a move meanwhile refills
    // again.
    const uint32_t settings = YLinkTarget::GetSettingsVersion();
    const uint32_t stamp = CopiesStamp(owner);
    const int32_t count = GetLinkCount();
    if (count > copies_.GetCapacity() || count > copyValues_.GetCapacity() ||
        LinesRoom(count) > copyLines_.GetCapacity() || count > planSteps_.GetCapacity() ||
        count > planRuns_.GetCapacity() || count > planMin_.GetCapacity() || count > planSpan_.GetCapacity() ||
        count > planMax_.GetCapacity()) {
        planWrites_ = 0;
        planNormal_ = 0;
        planExpressions_ = 0;
        planPrograms_ = 0;
        planFlat_ = 0;
        planQuads_ = 0;
        return false;
    }
    // Sized within the room made for it, so nothing grows here.
    copies_.SetCountKeepingStorage(count);
    int32_t used = 0;
    copiesRunExpressions_ = 0;
    for (int32_t i = 0; i < count; ++i) {
        YMultiParameterLink& link = GetBankLink(i);
        if (!link.IsEnabled()) {
            continue;
        }
        const YLinkTarget& range = link.UsesFirstRange() && i > 0 ? GetLink(0) : link;
        LinkCopy& copy = copies_[used++];
        copy = LinkCopy{};
        copy.link = &link;
        copy.value = range.ValueItem().Value().GetTarget();
        copy.range = range.RangeItem().Value().GetTarget();
        copy.maxValue = range.MaxValueItem().Value().GetTarget();
        copy.rangeMode = range.GetRangeMode();
        copy.target = link.GetTargetIndex();
        copy.item = YLinkTarget::ItemAt(owner, copy.target);
        copy.linear =
            copy.item != nullptr && copy.item->WritesLinearly() ? static_cast<YTypedItem<YValue>*>(copy.item) : nullptr;
        if (copy.linear != nullptr) {
            copy.linear->GetLinearCells(copy.cells);
            // Value-applied handlers run inside the item's own write.
            copy.flat = copy.cells.fires == 0 ? 1 : 0;
        }
        copy.invert = link.IsInverted() ? 1 : 0;
        copy.expression = !link.IsExpressionEnabled()      ? kNoExpression
                          : link.IsExpressionPostProcess() ? kExpressionAfter
                                                           : kExpressionFirst;
        if (copy.expression != kNoExpression) {
            copiesRunExpressions_ = 1;
        }
        copy.shape = link.IsShapeEnabled() ? kCurveShape : kNoShape;
        const YEnvelopeSegments& segments = link.ShapeSegments();
        // A constant, a line and a constant, the line covering [0, 1]: the
        // cursor search would pick exactly these three by x.
        if (copy.shape == kCurveShape && segments.GetSegmentCount() == 3 &&
            segments.Segment(0).Class == YSegmentClass::Constant &&
            segments.Segment(1).Class == YSegmentClass::Linear &&
            segments.Segment(2).Class == YSegmentClass::Constant) {
            copy.shape = kLineShape;
            copy.lineStart = segments.Segment(0).End;
            copy.lineEnd = segments.Segment(1).End;
            copy.before = segments.Segment(0).level;
            copy.after = segments.Segment(2).level;
            copy.slope = segments.Segment(1).linear.a1;
            copy.offset = segments.Segment(1).linear.a0;
        }
        copy.form = FormOf(copy.shape, copy.invert, copy.rangeMode);
    }
    copies_.SetCountKeepingStorage(used);
    copyValues_.SetCountKeepingStorage(used);
    copyLines_.SetCountKeepingStorage(LinesRoom(used));
    double* lines = copyLines_.Data();
    for (int32_t i = 0; i < used; ++i) {
        const LinkCopy& copy = copies_[i];
        double* row = lines + kLineNumbers * 2 * (i / 2) + i % 2;
        const double numbers[kLineNumbers] = {copy.lineStart, copy.lineEnd, copy.before,
                                              copy.after,     copy.slope,   copy.offset};
        for (int32_t k = 0; k < kLineNumbers; ++k) {
            row[2 * k] = numbers[k];
        }
    }
    copiesForm_ = used > 0 && copiesRunExpressions_ == 0 ? copies_[0].form : kMixedForms;
    for (int32_t i = 1; i < used && copiesForm_ != kMixedForms; ++i) {
        copiesForm_ = copies_[i].form == copiesForm_ ? copiesForm_ : kMixedForms;
    }
    copiesShape_ = used > 0 ? copies_[0].shape : kMixedForms;
    for (int32_t i = 1; i < used && copiesShape_ != kMixedForms; ++i) {
        copiesShape_ = copies_[i].shape == copiesShape_ ? copiesShape_ : kMixedForms;
    }
    // Every target a plain cell of one mark and one owner, none owing the
    // tick: after the owner is marked the writes only gather their bits.
    copiesOneOwner_ = used > 0 ? 1 : 0;
    for (int32_t i = 0; i < used && copiesOneOwner_ != 0; ++i) {
        const LinkCopy& copy = copies_[i];
        copiesOneOwner_ = copy.flat != 0 && copy.cells.owes == 0 && copy.cells.mark == copies_[0].cells.mark &&
                                  copy.cells.owner == copies_[0].cells.owner
                              ? 1
                              : 0;
    }
    copiesSettings_ = settings;
    MakePlan();
    KeepPrograms();
    MakeBankCopy();
    copiesStamp_ = stamp;
    copiesOwner_ = owner;
    copiesValid_ = 1;
    return true;
}

namespace {

// Whether any byte a write of step a touches (value, processing number and
// their changed flags) is one a write of step b touches.
template <class Step>
bool CellsOverlap(const Step& a, const Step& b, ptrdiff_t targetFlag) {
    const auto bytes = [targetFlag](const Step& s) {
        const uintptr_t value = reinterpret_cast<uintptr_t>(s.value);
        const uintptr_t target = reinterpret_cast<uintptr_t>(s.target);
        const uintptr_t flag = reinterpret_cast<uintptr_t>(s.valueChanged);
        return std::array<std::pair<uintptr_t, uintptr_t>, 4>{
            {{value, value + sizeof(double)},
             {target, target + sizeof(double)},
             {flag, flag + 1},
             {flag + uintptr_t(targetFlag), flag + uintptr_t(targetFlag) + 1}}};
    };
    for (const auto& [p, q] : bytes(a)) {
        for (const auto& [r, t] : bytes(b)) {
            if (p < t && r < q) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void YMultiParameter::MakePlan() {
    const LinkCopy* copies = copies_.Data();
    const int32_t n = copies_.GetCount();
    // Each target a plain kept cell whose flags lie as the first one's do.
    // When every span is also a number not below zero, a position in
    // [+0, 1] never maps below the minimum (planFromLow_).
    planWrites_ = planOn_;
    planFromLow_ = 1;
    bool flagsTaken = false;
    for (int32_t i = 0; i < n && planWrites_ != 0; ++i) {
        const LinkCopy& copy = copies[i];
        if (copy.item == nullptr) {
            continue;
        }
        const YLinearTargetCells& cells = copy.cells;
        const ptrdiff_t targetFlag = cells.targetChanged - cells.valueChanged;
        if (!flagsTaken) {
            planTargetFlag_ = targetFlag;
            flagsTaken = true;
        }
        planWrites_ = copy.flat != 0 && targetFlag == planTargetFlag_ ? 1 : 0;
        const double span = cells.max - cells.min;
        if (!(cells.min == cells.min && span >= 0.0 && span <= std::numeric_limits<double>::max())) {
            planFromLow_ = 0;
        }
    }
    planSteps_.SetCountKeepingStorage(0);
    planRuns_.SetCountKeepingStorage(0);
    planNormal_ = 0;
    planExpressions_ = 0;
    planOwes_ = 0;
    planPairs_ = 0;
    planFlat_ = 0;
    planQuads_ = 0;
    planOtherAt_ = kNoOtherAt;
    if (planWrites_ == 0) {
        return;
    }
    // Sized within the room made with the copies.
    planSteps_.SetCountKeepingStorage(n);
    planRuns_.SetCountKeepingStorage(n);
    PlanStep* steps = planSteps_.Data();
    PlanRun* runs = planRuns_.Data();
    int32_t used = 0, runCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        const LinkCopy& copy = copies[i];
        if (copy.item == nullptr) {
            continue;  // nothing is written
        }
        const YLinearTargetCells& cells = copy.cells;
        PlanStep& step = steps[used];
        step.value = cells.value;
        step.valueChanged = cells.valueChanged;
        step.target = cells.target;
        step.min = cells.min;
        step.span = cells.max - cells.min;
        step.max = cells.max;
        // The one cell besides Value that the range mode reads (MapRangeIn
        // takes it as Range and as MaxValue).
        step.source = copy.value;
        step.other = copy.rangeMode == YLinkTarget::kValueToMax                         ? copy.maxValue
                     : copy.rangeMode >= 0 && copy.rangeMode < YLinkTarget::kValueToMax ? copy.range
                                                                                        : copy.value;
        step.link = copy.link;
        step.item = copy.item;
        step.bit = cells.bit;
        step.owes = cells.owes;
        planOwes_ |= cells.owes;
        if (runCount == 0 || runs[runCount - 1].mark != cells.mark || runs[runCount - 1].owner != cells.owner) {
            runs[runCount++] = PlanRun{0, cells.mark, cells.owner};
        }
        runs[runCount - 1].end = ++used;
    }
    planSteps_.SetCountKeepingStorage(used);
    planRuns_.SetCountKeepingStorage(runCount);
    // The bounds side by side, and whether consecutive steps' cells are
    // apart (two links to one target are written one after the other).
    planMin_.SetCountKeepingStorage(used);
    planSpan_.SetCountKeepingStorage(used);
    planMax_.SetCountKeepingStorage(used);
    planPairs_ = 1;
    planBounds_ = PlanBounds{planMin_.Data(), planSpan_.Data(), planMax_.Data()};
    for (int32_t i = 0; i < used; ++i) {
        planMin_[i] = steps[i].min;
        planSpan_[i] = steps[i].span;
        planMax_[i] = steps[i].max;
        if (i > 0 && CellsOverlap(steps[i - 1], steps[i], planTargetFlag_)) {
            planPairs_ = 0;
        }
    }
    MakeFlatPairs();
    // Normal mode: one form, and every copy's shape the first one's (none,
    // or a line of the same numbers), so that the shaped and inverted value
    // is the same for all.
    if (n == 0 || copies[0].shape == kCurveShape) {
        return;
    }
    const LinkCopy& first = copies[0];
    for (int32_t i = 1; i < n; ++i) {
        const LinkCopy& copy = copies[i];
        if (copy.form != first.form || (copy.shape == kLineShape &&
                                        (!Same(copy.lineStart, first.lineStart) || !Same(copy.lineEnd, first.lineEnd) ||
                                         !Same(copy.before, first.before) || !Same(copy.after, first.after) ||
                                         !Same(copy.slope, first.slope) || !Same(copy.offset, first.offset)))) {
            return;
        }
    }
    if (copiesRunExpressions_ == 0) {
        planNormal_ = 1;
        return;
    }
    // With expressions: every copy's in one place, and a step of its own.
    if (used != n) {
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (copies[i].expression != first.expression) {
            return;
        }
    }
    planExpressions_ = first.expression;
}

namespace {

// From the bits: where denormals are zero, a comparison (std::fpclassify
// is built of them) takes such a number for zero.
bool IsSubnormal(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    return (bits & 0x7FF0000000000000u) == 0 && (bits << 1) != 0;
}

}  // namespace

void YMultiParameter::MakeFlatPairs() {
    const PlanStep* steps = planSteps_.Data();
    const int32_t used = planSteps_.GetCount();
    if (planFromLow_ == 0 || planPairs_ == 0 || used < 2 || used > planPairSteps_.GetCapacity()) {
        return;
    }
    const auto bytes = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    const ptrdiff_t targetAt = ptrdiff_t(bytes(steps[0].target) - bytes(steps[0].value));
    ptrdiff_t otherAt = ptrdiff_t(bytes(steps[0].other) - bytes(steps[0].source));
    for (int32_t i = 0; i < used; ++i) {
        const PlanStep& step = steps[i];
        // As the write works x out for the top position; each changed flag
        // where a cell holding its own number keeps it. Bounds too small
        // to be normal are read as zero where denormals are (the audio
        // thread), and the plan may be made where they are not, or the
        // other way round: the top checked here would not hold there.
        if (!(1.0 * step.span + step.min <= step.max) || IsSubnormal(step.min) || IsSubnormal(step.max) ||
            ptrdiff_t(bytes(step.valueChanged) - bytes(step.value)) != kCellFlagAt ||
            ptrdiff_t(bytes(step.valueChanged + planTargetFlag_) - bytes(step.target)) != kCellFlagAt ||
            ptrdiff_t(bytes(step.target) - bytes(step.value)) != targetAt) {
            return;
        }
        if (ptrdiff_t(bytes(step.other) - bytes(step.source)) != otherAt) {
            otherAt = kNoOtherAt;
        }
    }
    // Sized within the room made with the copies.
    planPairSteps_.SetCountKeepingStorage(used - 1);
    PlanPair* pairs = planPairSteps_.Data();
    // Four steps written at once read all four old values before any
    // store: two steps two or three apart that share a cell (links to one
    // target) must go one pair after the other.
    uint8_t quads = 1;
    for (int32_t i = 0; i + 1 < used; ++i) {
        const PlanStep& p = steps[i];
        const PlanStep& q = steps[i + 1];
        const uint32_t far = i + 3 < used ? steps[i + 2].bit | steps[i + 3].bit : 0u;
        pairs[i] = PlanPair{{p.min, q.min}, {p.span, q.span},   {p.value, q.value}, {p.source, q.source}, &p,
                            p.bit | q.bit,  p.bit | q.bit | far};
        for (int32_t k = i + 2; k < std::min(i + 4, used) && quads != 0; ++k) {
            quads = CellsOverlap(p, steps[k], planTargetFlag_) ? 0 : 1;
        }
    }
    planQuads_ = quads;
    planTargetAt_ = targetAt;
    planOtherAt_ = otherAt;
    planFlat_ = 1;
}

void YMultiParameter::MakeBankCopy() {
    bankCopyBanks_ = 0;
    bankCopyInterpolates_ = 0;
    const int32_t m = planSteps_.GetCount();
    const int32_t banks = bankCount_;
    if (planWrites_ == 0 || GetMode() != kBanks || m == 0 || int64_t(m) * banks > bankCopy_.GetCapacity()) {
        bankCopy_.SetCountKeepingStorage(0);
        return;
    }
    // Sized within the room made for it.
    bankCopy_.SetCountKeepingStorage(m * banks);
    double* rows = bankCopy_.Data();
    const PlanStep* steps = planSteps_.Data();
    uint8_t all = 1;
    for (int32_t i = 0; i < m; ++i) {
        const YMultiParameterLink& link = *steps[i].link;
        const double* values = link.Banks();
        for (int32_t k = 0; k < banks; ++k) {
            rows[size_t(k) * size_t(m) + size_t(i)] = values[k];
        }
        all &= link.Interpolates() ? 1 : 0;
    }
    bankCopyInterpolates_ = all;
    bankCopyBanks_ = banks;
    bankRows_ = rows;
}

namespace {

using lh::parameters::Lanes;
using lh::parameters::YLinkLanes;

// p[0] (double) or p[0] and p[1] (YLinkLanes).
template <class T>
[[gnu::always_inline]] inline T LoadAs(const double* p) {
    if constexpr (std::is_same_v<T, double>) {
        return *p;
    } else {
        T v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
}

// What read(step) gives for the step (double) or for it and the next
// (YLinkLanes).
template <class T, class Step, class Read>
[[gnu::always_inline]] inline T Gather(const Step* steps, Read&& read) {
    if constexpr (std::is_same_v<T, double>) {
        return read(steps[0]);
    } else {
        return T{read(steps[0]), read(steps[1])};
    }
}

}  // namespace

bool YMultiParameter::WritePair(const PlanStep* steps, const PlanBounds& bounds, int32_t i, ptrdiff_t targetFlag,
                                YLinkLanes c) {
    // The cells read once before any store: a flag's byte store could
    // alias the steps, and the compiler would read each again after it.
    double* const pValue = steps[i].value;
    double* const qValue = steps[i + 1].value;
    uint8_t* const pFlag = steps[i].valueChanged;
    uint8_t* const qFlag = steps[i + 1].valueChanged;
    double* const pTarget = steps[i].target;
    double* const qTarget = steps[i + 1].target;
    // WriteUnitTo<true> in two lanes: x from the bounds, the value moving
    // to it (held below the maximum), the change. x and v are never NaN
    // (FromLow), so Differs(x, old) and Differs(old, v) both hold where
    // old is ordered and unequal to each.
    const YLinkLanes x = c * LoadAs<YLinkLanes>(bounds.span + i) + LoadAs<YLinkLanes>(bounds.min + i);
    const YLinkLanes old = LoadUntornPair(*pValue, *qValue);
    const YLinkLanes v = lh::parameters::LaneMin(x, LoadAs<YLinkLanes>(bounds.max + i));
    const YLinkLanes both =
        _mm_and_pd(_mm_and_pd(_mm_cmpneq_pd(x, old), _mm_cmpneq_pd(old, v)), _mm_cmpord_pd(old, old));
    if (_mm_movemask_pd(both) != 3) [[unlikely]] {
        return false;
    }
    *pFlag = 1;
    *qFlag = 1;
    StoreUntornPair(*pValue, *qValue, v);
    StoreUntornPair(*pTarget, *qTarget, x);
    pFlag[targetFlag] = 1;
    qFlag[targetFlag] = 1;
    return true;
}

YMultiParameter::FlatPairNumbers YMultiParameter::ReadFlatPair(const PlanPair& pair, YLinkLanes c) {
    return {c * *reinterpret_cast<const YLinkLanes*>(pair.span) + *reinterpret_cast<const YLinkLanes*>(pair.min),
            LoadUntornPair(*pair.cells[0], *pair.cells[1])};
}

bool YMultiParameter::KeepFlatPair(const PlanPair& pair, const FlatPairNumbers& numbers) {
    if (_mm_movemask_pd(_mm_cmpeq_pd(numbers.x, numbers.old)) != 3) {
        return false;
    }
    for (double* value : pair.cells) {
        reinterpret_cast<uint8_t*>(value)[kCellFlagAt] = 1;
    }
    return true;
}

YMultiParameter::FlatWrite YMultiParameter::WriteFlatPair(const PlanPair& pair, const FlatStores& stores,
                                                          YLinkLanes c) {
    double* const pValue = pair.cells[0];
    double* const qValue = pair.cells[1];
    // WritePair with the value x itself: x is never above the top, so both
    // lanes change exactly where x differs from an ordered old value.
    const FlatPairNumbers numbers = ReadFlatPair(pair, c);
    const YLinkLanes x = numbers.x, old = numbers.old;
    const YLinkLanes both = _mm_and_pd(_mm_cmpneq_pd(x, old), _mm_cmpord_pd(old, old));
    if (_mm_movemask_pd(both) != 3) [[unlikely]] {
        // Read again, not kept from above: keeping x and the old values
        // past the test would cost the changing road two copies.
        asm volatile("" ::: "memory");
        return KeepFlatPair(pair, ReadFlatPair(pair, c)) ? kFlatKept : kFlatMixed;
    }
    StoreFlatPair(pValue, qValue, stores, x);
    return kFlatChanged;
}

void YMultiParameter::StoreFlatPair(double* p, double* q, const FlatStores& stores, YLinkLanes x) {
    // Each number with its raised flag (the flag lies right after it in
    // every flat cell), value and processing number alike: each lane beside
    // the flags' lane, one store per cell.
    const YLinkLanes first = _mm_unpacklo_pd(x, stores.flags);
    const YLinkLanes second = _mm_unpackhi_pd(x, stores.flags);
    // The processing number from the value's number, so that no address
    // is worked out apart.
    const auto target = [at = stores.targetAt](double* value) {
        return reinterpret_cast<double*>(reinterpret_cast<uint8_t*>(value) + at);
    };
    StoreNumberAndFlag(p, first);
    StoreNumberAndFlag(q, second);
    StoreNumberAndFlag(target(p), first);
    StoreNumberAndFlag(target(q), second);
}

YMultiParameter::FlatWrite YMultiParameter::WriteFlatQuad(const PlanPair& first, const PlanPair& second,
                                                          const FlatStores& stores, YLinkLanes c, YLinkLanes d) {
    const auto lanes = [](const double* p) { return *reinterpret_cast<const YLinkLanes*>(p); };
    const YLinkLanes x = c * lanes(first.span) + lanes(first.min);
    const YLinkLanes y = d * lanes(second.span) + lanes(second.min);
    double* const cells[4] = {first.cells[0], first.cells[1], second.cells[0], second.cells[1]};
    const YLinkLanes oldX = LoadUntornPair(*cells[0], *cells[1]);
    const YLinkLanes oldY = LoadUntornPair(*cells[2], *cells[3]);
    // WriteFlatPair's test of both pairs in one mask: each lane differs
    // from its old value, and the old values of both pairs are ordered
    // (one comparison for the two).
    const YLinkLanes all =
        _mm_and_pd(_mm_and_pd(_mm_cmpneq_pd(x, oldX), _mm_cmpneq_pd(y, oldY)), _mm_cmpord_pd(oldX, oldY));
    if (_mm_movemask_pd(all) != 3) [[unlikely]] {
        return kFlatMixed;
    }
    StoreFlatPair(cells[0], cells[1], stores, x);
    StoreFlatPair(cells[2], cells[3], stores, y);
    return kFlatChanged;
}

template <bool Owes>
uint64_t YMultiParameter::WriteStepsOfPair(const PlanPair* pair, ptrdiff_t targetFlag, YLinkLanes c) {
    // Read here and not passed for it: the compiler would otherwise load
    // it in the walk on every pair, ahead of the test that needs it.
    asm("" : "+r"(pair));
    const PlanStep* const steps = pair->step;
    uint64_t wrote = 0;
    for (int32_t k = 0; k < 2; ++k) {
        const PlanStep& step = steps[k];
        if (YLinearTargetCells::WriteUnitTo<true>(step.value, step.valueChanged, step.target,
                                                  step.valueChanged + targetFlag, step.min, step.span, step.max,
                                                  c[k])) {
            wrote |= step.bit;
            if (Owes && step.owes != 0) {
                step.link->changeOwed = 1;
                wrote |= uint64_t(1) << 32;
            }
        }
    }
    return wrote;
}

template <bool Owes, bool FromLow, bool Pairs, bool Flat, class Position, class PairPosition>
void YMultiParameter::RunPlanAs(Position& position, PairPosition& pairPosition) {
    const PlanStep* steps = planSteps_.Data();
    const PlanRun* runs = planRuns_.Data();
    const int32_t runCount = planRuns_.GetCount();
    // In registers: the cells' byte stores could alias the members.
    YStorable* marked = markedOwner_;
    uint8_t owed = 0;
    const ptrdiff_t targetFlag = planTargetFlag_;
    const PlanBounds bounds = planBounds_;
    const PlanPair* const pairs = planPairSteps_.Data();
    FlatStores stores{planTargetAt_, std::bit_cast<YLinkLanes>(_mm_set1_epi64x(1))};
    // Kept in its register: the compiler would load the constant again in
    // the walk for every pair.
    asm("" : "+x"(stores.flags));
    const bool quads = planQuads_ != 0;
    const auto write = [&](const PlanStep& step, double c) {
        if (!YLinearTargetCells::WriteUnitTo<FromLow>(step.value, step.valueChanged, step.target,
                                                      step.valueChanged + targetFlag, step.min, step.span, step.max,
                                                      c)) {
            return false;
        }
        if (Owes && step.owes != 0) {
            step.link->changeOwed = 1;
            owed = 1;
        }
        return true;
    };
    int32_t i = 0;
    for (int32_t r = 0; r < runCount; ++r) {
        const int32_t end = runs[r].end;
        std::atomic<uint32_t>* const mark = runs[r].mark;
        YStorable* const owner = runs[r].owner;
        uint32_t bits = 0;
        // Until the run's owner is marked: its first changed target that
        // marks owners marks it, after the bits so far.
        // Once a step kept its value (an application that moves no target
        // mostly moves none), two steps that keep theirs raise their flags
        // and mark nothing: the walk goes on two at a time.
        bool keeping = false;
        for (; i < end && owner != marked; ++i) {
            if constexpr (Flat) {
                if (keeping && i + 2 <= end) {
                    const PlanPair& pair = pairs[i];
                    if (KeepFlatPair(pair, ReadFlatPair(pair, pairPosition(pair, pair.step, i)))) {
                        ++i;
                        continue;
                    }
                }
            }
            const PlanStep& step = steps[i];
            keeping = true;
            if (write(step, position(0.0, steps + i, i))) {
                bits |= step.bit;
                if (mark != nullptr && bits != 0) {
                    mark->fetch_or(bits, std::memory_order_release);
                }
                bits = 0;
                if (step.item->MarkOwnerChanged()) {
                    marked = owner;
                }
            }
        }
        // The rest only gather their bits, their positions worked out two
        // at a time (the same operations in each lane as one by one).
        if constexpr (Flat) {
            const auto owePair = [&](const PlanPair& pair) __attribute__((always_inline)) {
                if constexpr (Owes) {
                    for (int32_t k = 0; k < 2; ++k) {
                        if (pair.step[k].owes != 0) {
                            pair.step[k].link->changeOwed = 1;
                            owed = 1;
                        }
                    }
                }
            };
            const auto writePair = [&](const PlanPair& pair, YLinkLanes c) __attribute__((always_inline)) {
                const FlatWrite flat = WriteFlatPair(pair, stores, c);
                if (flat == kFlatChanged) [[likely]] {
                    bits |= pair.bits;
                    owePair(pair);
                    return;
                }
                if (flat == kFlatKept) {
                    return;
                }
                // The steps' own writes, found through the pair, out of
                // line (the walk keeps nothing for them).
                const uint64_t wrote = WriteStepsOfPair<Owes>(&pair, targetFlag, c);
                bits |= uint32_t(wrote);
                owed |= uint8_t(wrote >> 32);
            };
            if (quads) {
                // Four steps at a time, then at most one pair is left.
                for (; i + 4 <= end; i += 4) {
                    const PlanPair& first = pairs[i];
                    const PlanPair& second = pairs[i + 2];
                    const YLinkLanes c = pairPosition(first, first.step, i);
                    const YLinkLanes d = pairPosition(second, second.step, i + 2);
                    const FlatWrite wrote = WriteFlatQuad(first, second, stores, c, d);
                    if (wrote == kFlatChanged) [[likely]] {
                        bits |= first.quadBits;
                        owePair(first);
                        owePair(second);
                        continue;
                    }
                    if (wrote == kFlatKept) {
                        continue;
                    }
                    // Nothing stored yet: pair after pair.
                    writePair(first, c);
                    writePair(second, d);
                }
                if (i + 2 <= end) {
                    writePair(pairs[i], pairPosition(pairs[i], pairs[i].step, i));
                    i += 2;
                }
            } else {
                for (; i + 2 <= end; i += 2) {
                    const PlanPair& pair = pairs[i];
                    writePair(pair, pairPosition(pair, pair.step, i));
                }
            }
        }
        for (; !Flat && i + 2 <= end; i += 2) {
            const YLinkLanes c = position(YLinkLanes{}, steps + i, i);
            if constexpr (Pairs) {
                // Mostly both targets move: written together.
                if (WritePair(steps, bounds, i, targetFlag, c)) [[likely]] {
                    bits |= steps[i].bit | steps[i + 1].bit;
                    if constexpr (Owes) {
                        for (int32_t k = i; k < i + 2; ++k) {
                            if (steps[k].owes != 0) {
                                steps[k].link->changeOwed = 1;
                                owed = 1;
                            }
                        }
                    }
                    continue;
                }
            }
            bits |= write(steps[i], c[0]) ? steps[i].bit : 0u;
            bits |= write(steps[i + 1], c[1]) ? steps[i + 1].bit : 0u;
        }
        for (; i < end; ++i) {
            bits |= write(steps[i], position(0.0, steps + i, i)) ? steps[i].bit : 0u;
        }
        if (mark != nullptr && bits != 0) {
            mark->fetch_or(bits, std::memory_order_release);
        }
    }
    markedOwner_ = marked;
    if (owed != 0) {
        changesOwed_ = 1;
    }
}

template <int32_t Mode>
void YMultiParameter::DriveNormalPlan(double l) {
    const LinkCopy& first = copies_.Data()[0];
    double v = l;
    if (first.shape == kLineShape) {
        v = l < first.lineStart ? first.before : l < first.lineEnd ? first.slope * l + first.offset : first.after;
    }
    v = Clamp01(v);
    const double b = first.invert != 0 ? 1.0 - 2.0 * v : 2.0 * v - 1.0;
    // One step (a double) or two (lanes) by the kind of the first argument.
    auto position = [b](auto lanes, const PlanStep* steps, int32_t) {
        using T = decltype(lanes);
        const T other = Gather<T>(steps, [](const PlanStep& step) { return *step.other; });
        const T value = Gather<T>(steps, [](const PlanStep& step) { return *step.source; });
        return YLinkTarget::MapRangeIn<Mode>(value, other, other, Lanes<T>(b));
    };
    if (planFlat_ != 0 && planOtherAt_ != kNoOtherAt) {
        // The other numbers at one distance from the sources: the pair
        // holds all that is read.
        const ptrdiff_t otherAt = planOtherAt_;
        auto pairPosition = [b, otherAt](const PlanPair& pair, const PlanStep*, int32_t) {
            const auto far = [otherAt](const double* source) {
                return *reinterpret_cast<const double*>(reinterpret_cast<const uint8_t*>(source) + otherAt);
            };
            const YLinkLanes other = {far(pair.source[0]), far(pair.source[1])};
            const YLinkLanes value = {*pair.source[0], *pair.source[1]};
            return YLinkTarget::MapRangeIn<Mode>(value, other, other, Lanes<YLinkLanes>(b));
        };
        RunPlan(position, pairPosition);
        return;
    }
    RunPlan(position);
}

void YMultiParameter::KeepPrograms() {
    planPrograms_ = 0;
    lh::platform::CriticalSection& section = ExpressionLock();
    if (planExpressions_ == 0 || !section.TryEnter(YLinkTarget::ThreadKey())) {
        return;
    }
    YLinkTarget::ExpressionHold hold(section);
    LinkCopy* copies = copies_.Data();
    const int32_t n = copies_.GetCount();
    for (int32_t i = 0; i < n; ++i) {
        if (&copies[i].link->ExpressionLock() != &section) {
            return;
        }
        copies[i].program = copies[i].link->ProgramHeld();
    }
    // From the last copy back, each copy's count of the ones after it
    // that share its run.
    for (int32_t i = n - 1; i >= 0; --i) {
        const LinkCopy* next = i + 1 < n ? &copies[i + 1] : nullptr;
        copies[i].sharedAfter = next != nullptr && copies[i].program != nullptr && next->program != nullptr &&
                                        next->program->GivesWhatOtherGives(*copies[i].program)
                                    ? next->sharedAfter + 1
                                    : 0;
    }
    planPrograms_ = 1;
}

template <class Run, class Repeat>
bool YMultiParameter::RunPrograms(Run&& run, Repeat&& repeat) {
    const LinkCopy* copies = copies_.Data();
    const int32_t n = copies_.GetCount();
    // The thread's key is the application's. The links share the list's
    // section: entered once here, their runs take no entry of their own
    // (a link bound to none enters its own).
    const uint64_t self = threadKey_;
    lh::platform::CriticalSection& section = ExpressionLock();
    if (!YLinkTarget::EnterSection(section, expressionTry_, self)) {
        return false;
    }
    YLinkTarget::ExpressionHold programs(section);
    // While no program is swapped (nor any link setting moves) since the
    // copies took them, the links are not read again. Asked before each
    // run: a variable's read may swap a program on this thread (the
    // section lets its holder in), which frees the one kept.
    int32_t i = 0;
    if (planPrograms_ != 0) {
        for (; i < n && YLinkTarget::GetSettingsVersion() == copiesSettings_; ++i) {
            run(i, copies[i].program, *copies[i].link);
            // The run's reads may have swapped a later link's program: then
            // the copies after it run their own.
            const int32_t shared = copies[i].sharedAfter;
            if (shared > 0 && YLinkTarget::GetSettingsVersion() == copiesSettings_ && repeat(i, shared)) {
                i += shared;
            }
        }
    }
    for (; i < n; ++i) {
        const LinkCopy& copy = copies[i];
        if (copy.expression == kNoExpression) {
            continue;
        }
        YMultiParameterLink& link = *copy.link;
        if (&link.ExpressionLock() == &section) [[likely]] {
            run(i, link.ProgramHeld(), link);
            continue;
        }
        if (!link.EnterExpressionLock(expressionTry_, self)) {
            return false;
        }
        YLinkTarget::ExpressionHold hold(link);
        run(i, link.ProgramHeld(), link);
    }
    return true;
}

template <int32_t Mode>
void YMultiParameter::DriveExpressionPlan(double l) {
    const LinkCopy& first = copies_.Data()[0];
    const PlanStep* steps = planSteps_.Data();
    const int32_t n = planSteps_.GetCount();
    double* const out = copyValues_.Data();
    const uint8_t invert = first.invert;
    const bool after = planExpressions_ == kExpressionAfter;
    // As MapCopy's and MapLanes' inversion, on one value or two.
    const auto bipolar = [invert](auto e) {
        using T = decltype(e);
        return invert != 0 ? Lanes<T>(1.0) - Lanes<T>(2.0) * e : Lanes<T>(2.0) * e - Lanes<T>(1.0);
    };
    // The mapping of step i (or i and i + 1) from b, as DriveNormalPlan's.
    const auto map = [](auto b, const PlanStep* at) {
        using T = decltype(b);
        const T other = Gather<T>(at, [](const PlanStep& step) { return *step.other; });
        const T value = Gather<T>(at, [](const PlanStep& step) { return *step.source; });
        return YLinkTarget::MapRangeIn<Mode>(value, other, other, b);
    };
    // The one shaped value (unclamped: a program first takes it as it is).
    const double v = CopyShape(first, l);
    if (after) {
        const double b = bipolar(Clamp01(v));
        for (int32_t i = 0; i < n; ++i) {
            out[i] = map(b, steps + i);
        }
    }
    // Every program before any write; busy, nothing is written. Each
    // result is clamped as a run clamps it.
    // By value: the programs' stores could alias what a reference reads.
    // Before the mapping every program takes the one value, so one that
    // gives what the previous gives takes its result; after it, each link
    // has its own.
    const auto run = [this, out, after, v](int32_t i, YLinkExpression* program, YMultiParameterLink&) {
        out[i] = YLinkTarget::RunProgramHeld(program, *this, set_, after ? out[i] : v);
    };
    const auto repeat = [out, after](int32_t i, int32_t count) {
        if (after) {
            return false;
        }
        std::fill(out + i + 1, out + i + 1 + count, out[i]);
        return true;
    };
    if (!RunPrograms(run, repeat)) {
        return;
    }
    if (after) {
        auto position = [out](auto lanes, const PlanStep*, int32_t i) { return LoadAs<decltype(lanes)>(out + i); };
        RunPlan(position);
        return;
    }
    auto position = [out, map, bipolar](auto lanes, const PlanStep* at, int32_t i) {
        return map(bipolar(LoadAs<decltype(lanes)>(out + i)), at);
    };
    RunPlan(position);
}

void YMultiParameter::DriveBanksPlan(const BankPosition& at) {
    const int32_t lower = at.lower, upper = at.upper, nearest = at.nearest;
    const double f = at.fraction;
    if (bankCopyBanks_ == bankCount_ && bankCopyInterpolates_ != 0) {
        // Every link interpolates: the two banks' rows of the copy, the
        // same operations as below.
        const size_t m = size_t(planSteps_.GetCount());
        const double* a = bankRows_ + size_t(lower) * m;
        const double* b = bankRows_ + size_t(upper) * m;
        if (f > 0.0) {
            auto position = [=](auto lanes, const PlanStep*, int32_t i) {
                using T = decltype(lanes);
                const T x = LoadAs<T>(a + i), y = LoadAs<T>(b + i);
                return lh::parameters::LaneClamp01(x + (y - x) * Lanes<T>(f));
            };
            RunPlan(position);
            return;
        }
        auto position = [=](auto lanes, const PlanStep*, int32_t i) {
            using T = decltype(lanes);
            return lh::parameters::LaneClamp01(LoadAs<T>(a + i));
        };
        RunPlan(position);
        return;
    }
    // Clamped as the cells' Write clamps (a NaN bank value to 0). Between
    // two banks or on one: decided once, not per link.
    if (f > 0.0) {
        const auto one = [=](const PlanStep& step) {
            const YMultiParameterLink& link = *step.link;
            const double a = link.Banks()[lower];
            return link.Interpolates() ? a + (link.Banks()[upper] - a) * f : link.Banks()[nearest];
        };
        auto position = [=](auto lanes, const PlanStep* steps, int32_t) {
            using T = decltype(lanes);
            if constexpr (std::is_same_v<T, YLinkLanes>) {
                const YMultiParameterLink& p = *steps[0].link;
                const YMultiParameterLink& q = *steps[1].link;
                if ((int(p.Interpolates()) & int(q.Interpolates())) != 0) {
                    const T a = {p.Banks()[lower], q.Banks()[lower]};
                    const T b = {p.Banks()[upper], q.Banks()[upper]};
                    return lh::parameters::LaneClamp01(a + (b - a) * Lanes<T>(f));
                }
            }
            return lh::parameters::LaneClamp01(Gather<T>(steps, one));
        };
        RunPlan(position);
        return;
    }
    auto position = [=](auto lanes, const PlanStep* steps, int32_t) {
        using T = decltype(lanes);
        return lh::parameters::LaneClamp01(Gather<T>(steps, [=](const PlanStep& step) {
            const YMultiParameterLink& link = *step.link;
            return link.Banks()[link.Interpolates() ? lower : nearest];
        }));
    };
    RunPlan(position);
}

void YMultiParameter::DrivePadPlan(const double* w) {
    const double w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
    if (bankCopyBanks_ == 4 && planSteps_.GetCount() >= kPadCopyFrom) {
        // The four corners' rows of the copy, the same operations as below
        // (for a few links, gathering them through the links costs less).
        const size_t m = size_t(planSteps_.GetCount());
        const double* rows = bankRows_;
        auto position = [=](auto lanes, const PlanStep*, int32_t i) {
            using T = decltype(lanes);
            const double* p = rows + i;
            const T b0 = LoadAs<T>(p), b1 = LoadAs<T>(p + m), b2 = LoadAs<T>(p + 2 * m), b3 = LoadAs<T>(p + 3 * m);
            return lh::parameters::LaneClamp01((b0 * Lanes<T>(w0) + b1 * Lanes<T>(w1)) +
                                               (b2 * Lanes<T>(w2) + b3 * Lanes<T>(w3)));
        };
        RunPlan(position);
        return;
    }
    // The corners' blend as PadBlend adds it, without its sums' starting
    // zeros: adding +0 changes no number but -0, and the clamp gives +0
    // for either zero.
    auto position = [=](auto lanes, const PlanStep* steps, int32_t) {
        using T = decltype(lanes);
        const T b0 = Gather<T>(steps, [](const PlanStep& step) { return step.link->Banks()[0]; });
        const T b1 = Gather<T>(steps, [](const PlanStep& step) { return step.link->Banks()[1]; });
        const T b2 = Gather<T>(steps, [](const PlanStep& step) { return step.link->Banks()[2]; });
        const T b3 = Gather<T>(steps, [](const PlanStep& step) { return step.link->Banks()[3]; });
        return lh::parameters::LaneClamp01((b0 * Lanes<T>(w0) + b1 * Lanes<T>(w1)) +
                                           (b2 * Lanes<T>(w2) + b3 * Lanes<T>(w3)));
    };
    RunPlan(position);
}

void YMultiParameter::DriveLinks(double l, int32_t mode) {
    if (mode == kBanks) {
        if (YMultiParameter* next = bankCount_ >= 3 && xyPad_ != 0 ? Neighbour(1) : nullptr) {
            DrivePad(*next);
        } else {
            DriveBanks(l);
        }
        return;
    }
    if (mode == kTrigger && randomizer_ != 0) {
        DriveRandomized(l);
        return;
    }
    if (GetLinkCount() == 0) {
        return;
    }
    const bool copied = RefreshLinkCopies();
    if (copied && (planNormal_ | planExpressions_) != 0) {
        // Every copy has the first one's form; its range mode picks the loop.
        static_assert(kRangeForms == 6);
        const auto drive = [this, l]<int32_t Mode>(std::integral_constant<int32_t, Mode>) {
            if (planNormal_ != 0) {
                DriveNormalPlan<Mode>(l);
            } else {
                DriveExpressionPlan<Mode>(l);
            }
        };
        switch (copies_.Data()[0].form / 6) {
            case 0: drive(std::integral_constant<int32_t, 0>{}); return;
            case 1: drive(std::integral_constant<int32_t, 1>{}); return;
            case 2: drive(std::integral_constant<int32_t, 2>{}); return;
            case 3: drive(std::integral_constant<int32_t, 3>{}); return;
            case 4: drive(std::integral_constant<int32_t, 4>{}); return;
            default: drive(std::integral_constant<int32_t, 5>{}); return;
        }
    }
    DriveLinksUnplanned(l, copied);
}

void YMultiParameter::DriveLinksUnplanned(double l, bool copied) {
    if (!copied) {
        const int32_t count = GetLinkCount();
        const uint32_t settings = YLinkTarget::GetSettingsVersion();
        for (int32_t i = 0; i < count; ++i) {
            GetLink(i).FillVariables(*this, set_, expressionTry_);
        }
        YLinkTarget& first = GetLink(0);
        for (int32_t i = 0; i < count && expressionBusy_ == 0; ++i) {
            YMultiParameterLink& link = GetBankLink(i);
            if (link.IsEnabled()) {
                const double c = link.MapUnipolar(l, first, expressionTry_);
                NoteSwapSinceFills(settings);
                if (expressionBusy_ == 0) {
                    WriteLinkTarget(link, c);
                }
            }
        }
        return;
    }
    // The arrays' storage read once: YArray's element access chooses
    // between inline and heap storage at every call.
    const LinkCopy* copies = copies_.Data();
    const int32_t n = copies_.GetCount();
    // As YLinkTarget::MapUnipolar, from the copies.
    double* out = copyValues_.Data();
    static constexpr std::array<MapRunFunction, kForms> kRuns = MapRunsOf(std::make_index_sequence<kForms>());
    static constexpr std::array<MapLanesFunction, kForms> kLanes = MapLanesOf(std::make_index_sequence<kForms>());
    if (copiesForm_ != kMixedForms) {
        if (n >= 2) {
            kLanes[copiesForm_](copies, copyLines_.Data(), n, l, out);
        } else {
            kRuns[copiesForm_](copies, n, l, out);
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const LinkCopy& copy = copies[i];
            if (copy.expression == kNoExpression) {
                kRuns[copy.form](&copy, 1, l, &out[i]);
            }
        }
    }
    if (copiesRunExpressions_ != 0) {
        // The links with an expression: its variables and its run under one
        // hold; the variables read targets, which no write has touched yet.
        RunPrograms([&](int32_t i, YLinkExpression* program, YMultiParameterLink&) {
            // The program the record was taken from may have been swapped
            // for one that reads variables: they are filled under the hold.
            const LinkCopy& copy = copies[i];
            const double v = CopyShape(copy, l);
            if (copy.expression == kExpressionFirst) {
                out[i] = MapCopy(copy, YLinkTarget::RunProgramHeld(program, *this, set_, v));
            } else {
                out[i] = YLinkTarget::RunProgramHeld(program, *this, set_, MapCopy(copy, Clamp01(v)));
            }
        });
    }
    // All values or none: a program held by a swap writes nothing.
    if (expressionBusy_ == 0) {
        WriteCopyTargets<true>();
    }
}

template <bool Unit>
void YMultiParameter::WriteCopyTargets() {
    if (copiesOneOwner_ != 0 && copies_.GetCount() > 1) {
        WriteCopyTargetsAs<Unit, true>();
    } else {
        WriteCopyTargetsAs<Unit, false>();
    }
}

template <bool Unit, bool OneOwner>
void YMultiParameter::WriteCopyTargetsAs() {
    const double* values = copyValues_.Data();
    const LinkCopy* copies = copies_.Data();
    const int32_t n = copies_.GetCount();
    // The bits of consecutive writes to one mark, set together; always
    // before the owner's mark that a write sets off.
    std::atomic<uint32_t>* mark = nullptr;
    uint32_t bits = 0;
    const auto setBits = [&] {
        if (mark != nullptr && bits != 0) {
            mark->fetch_or(bits, std::memory_order_release);
        }
        bits = 0;
    };
    // The marked owner and the owed flag kept in registers: the targets'
    // byte stores could alias the members, which would be read again after
    // each write.
    YStorable* marked = markedOwner_;
    uint8_t owed = 0;
    int32_t i = 0;
    for (; i < n; ++i) {
        const LinkCopy& copy = copies[i];
        if (copy.flat == 0) {
            markedOwner_ = marked;
            WriteCopyTarget(copy, values[i]);
            marked = markedOwner_;
            continue;
        }
        // A NaN never reaches a target.
        const double c = values[i];
        if (!(Unit ? copy.cells.WriteUnit(c) : copy.cells.Write(c == c ? c : 0.0))) {
            continue;
        }
        if (copy.cells.mark != mark) {
            setBits();
            mark = copy.cells.mark;
        }
        bits |= copy.cells.bit;
        if (copy.cells.owner != marked) {
            setBits();
            if (copy.item->MarkOwnerChanged()) {
                marked = copy.cells.owner;
            }
        }
        if (copy.cells.owes != 0) {
            copy.link->changeOwed = 1;
            owed = 1;
        }
        // With one mark and one owner for all, once that mark is the one
        // being gathered and the owner is marked, the rest only gather their
        // bits.
        if (OneOwner && marked == copies[0].cells.owner && mark == copies[0].cells.mark) {
            ++i;
            break;
        }
    }
    if constexpr (OneOwner) {
        for (; i < n; ++i) {
            const LinkCopy& copy = copies[i];
            const double c = values[i];
            bits |= (Unit ? copy.cells.WriteUnit(c) : copy.cells.Write(c == c ? c : 0.0)) ? copy.cells.bit : 0u;
        }
    }
    setBits();
    markedOwner_ = marked;
    if (owed != 0) {
        changesOwed_ = 1;
    }
}

void YMultiParameter::WriteLinkTarget(YMultiParameterLink& link, int32_t target, double c) {
    YParameterItem* item = YLinkTarget::WriteModulatedAt(GetOwner(), target, c);
    if (item != nullptr) {
        NoteTargetWritten(link, *item, item->OwesTick());
    }
}

void YMultiParameter::SendOwedNotifications() {
    if (changesOwed_ == 0) {
        return;
    }
    changesOwed_ = 0;
    YGlobalLockGuard global;
    if (PostOwedLinkChanges()) {
        // A target found a lock it needs busy: the next tick asks again.
        changesOwed_ = 1;
        notificationsOwed_.fetch_or(kTargetsOwed, std::memory_order_release);
    }
}

void YMultiParameter::SendOwedNotificationsFromAudio() {
    if (changesOwed_ == 0) {
        return;
    }
    YGlobalLockTry global;
    if (!global.Ok()) {
        // changesOwed_ stays: the next application that finds the lock free
        // sends, or the first tick.
        notificationsOwed_.fetch_or(kTargetsOwed, std::memory_order_release);
        return;
    }
    SendOwedNotifications();  // enters the lock again, which never waits
}

void YMultiParameter::DeliverOwedNotifications() {
    DeliverOwedProxyValues();
    if (notificationsOwed_.load(std::memory_order_acquire) == 0) {
        return;
    }
    YCriticalSection& list = ListLock();
    if (!list.Lock(false)) {
        return;  // a loader swaps the links: the next tick sends
    }
    const uint8_t owed = notificationsOwed_.exchange(0, std::memory_order_acq_rel);
    if ((owed & kTargetsOwed) != 0) {
        try {
            SendOwedNotifications();
        } catch (...) {
            list.Unlock();
            throw;
        }
    }
    list.Unlock();
    if ((owed & kValueOwed) != 0) {
        PostValueChange();
    }
}

void YMultiParameter::DriveRandomized(double l) {
    const double p = LoadUntorn(lastTrigger_);
    StoreUntorn(lastTrigger_, l);
    // A draw a busy program left owed is drawn now, though the pulse may
    // have fallen back meanwhile.
    const bool owed = drawOwed_ != 0;
    drawOwed_ = 0;
    const bool replaying = set_ != nullptr && set_->IsUndoReplaying();
    if (replaying || GetLinkCount() == 0 || (!owed && (p > 0.5 || l <= 0.5))) {
        return;
    }
    const uint32_t settings = YLinkTarget::GetSettingsVersion();
    for (int32_t i = 0; i < GetLinkCount(); ++i) {
        GetLink(i).FillVariables(*this, set_, expressionTry_);
    }
    YLinkTarget& first = GetLink(0);
    for (int32_t i = 0; i < GetLinkCount() && expressionBusy_ == 0; ++i) {
        YMultiParameterLink& link = GetBankLink(i);
        if (link.IsEnabled()) {
            const double c = link.MapUnipolar(YSharedRandom::NextUnit(), first, expressionTry_);
            NoteSwapSinceFills(settings);
            if (expressionBusy_ == 0) {
                WriteLinkTarget(link, c);
            }
        }
    }
    if (expressionBusy_ != 0) {
        drawOwed_ = 1;  // the next block's retry draws
    }
}

void YMultiParameter::DrivePad(const YMultiParameter& next) {
    const double x = Clamp01(value_.GetTarget());
    const double y = 1.0 - Clamp01(next.value_.GetTarget());
    const int32_t n = bankCount_;
    double w[kMaxBanks];
    if (n == 4) {
        w[0] = (1.0 - y) * (1.0 - x);
        w[1] = (1.0 - y) * x;
        w[2] = (1.0 - x) * y;
        w[3] = x * y;
    } else {
        // Bank points on a circle of radius 0.5, the first at the top,
        // weighted by inverse distance to the power.
        double sum = 0.0;
        for (int32_t k = 0; k < n; ++k) {
            const double angle = 2.0 * M_PI * k / n - 0.5 * M_PI;
            const double dx = x - (0.5 + 0.5 * std::cos(angle));
            const double dy = y - (0.5 + 0.5 * std::sin(angle));
            w[k] = 1.0 / (std::pow(std::sqrt(dx * dx + dy * dy), xyRatioPower_) + 1e-9);
            sum += w[k];
        }
        for (int32_t k = 0; k < n; ++k) {
            w[k] /= sum;
        }
    }
    if (!RefreshLinkCopies()) {
        for (int32_t i = 0; i < GetLinkCount(); ++i) {
            YMultiParameterLink& link = GetBankLink(i);
            if (link.IsEnabled()) {
                const double v = PadBlend(link, w, n);
                WriteLinkTarget(link, link.IsShapeEnabled() ? link.EvaluateShape(v) : v);
            }
        }
        return;
    }
    double* out = copyValues_.Data();
    const LinkCopy* copies = copies_.Data();
    const int32_t count = copies_.GetCount();
    if (n == 4 && bankValuePower_ == 1.0 && copiesShape_ == kNoShape) {
        if (planWrites_ != 0) {
            DrivePadPlan(w);
            return;
        }
        WriteBlends([&](auto unit) { BlendCornersAs<decltype(unit)::value>(copies, count, w, out); });
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        out[i] = CopyShape(copies[i], PadBlend(*copies[i].link, w, n));
    }
    WriteCopyTargets<false>();
}

template <bool Unit>
void YMultiParameter::BlendCornersAs(const LinkCopy* copies, int32_t n, const double* w, double* out) {
    using lh::parameters::Lanes;
    using lh::parameters::YLinkLanes;
    // The corners' blend alone, its sums as PadBlend adds them:
    // ((0 + b0 w0) + (0 + b1 w1)) + ((0 + b2 w2) + (0 + b3 w3)).
    const YLinkLanes zero = Lanes<YLinkLanes>(0.0);
    const YLinkLanes w0 = Lanes<YLinkLanes>(w[0]), w1 = Lanes<YLinkLanes>(w[1]);
    const YLinkLanes w2 = Lanes<YLinkLanes>(w[2]), w3 = Lanes<YLinkLanes>(w[3]);
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const double* p = copies[i].link->Banks();
        const double* q = copies[i + 1].link->Banks();
        const YLinkLanes b0 = {p[0], q[0]}, b1 = {p[1], q[1]}, b2 = {p[2], q[2]}, b3 = {p[3], q[3]};
        YLinkLanes v = ((zero + b0 * w0) + (zero + b1 * w1)) + ((zero + b2 * w2) + (zero + b3 * w3));
        if constexpr (Unit) {
            v = lh::parameters::LaneClamp01(v);
        }
        StoreLanes(out + i, v);
    }
    for (; i < n; ++i) {
        const double* b = copies[i].link->Banks();
        const double v = ((0.0 + b[0] * w[0]) + (0.0 + b[1] * w[1])) + ((0.0 + b[2] * w[2]) + (0.0 + b[3] * w[3]));
        out[i] = Unit ? Clamp01(v) : v;
    }
}

double YMultiParameter::PadBlend(const YMultiParameterLink& link, const double* w, int32_t n) const {
    double v0 = 0.0, v1 = 0.0, v2 = 0.0, v3 = 0.0;
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        v0 += link.Banks()[k] * w[k];
        v1 += link.Banks()[k + 1] * w[k + 1];
        v2 += link.Banks()[k + 2] * w[k + 2];
        v3 += link.Banks()[k + 3] * w[k + 3];
    }
    for (; k < n; ++k) {
        v0 += link.Banks()[k] * w[k];
    }
    const double v = (v0 + v1) + (v2 + v3);
    return bankValuePower_ != 1.0 ? std::pow(v, bankValuePower_) : v;
}

void YMultiParameter::DriveBanks(double l) {
    const BankPosition at = GetBankPosition(l);
    if (!RefreshLinkCopies()) {
        for (int32_t i = 0; i < GetLinkCount(); ++i) {
            YMultiParameterLink& link = GetBankLink(i);
            if (link.IsEnabled()) {
                WriteLinkTarget(link, GetBankValue(link, at));
            }
        }
        return;
    }
    double* out = copyValues_.Data();
    const LinkCopy* copies = copies_.Data();
    const int32_t n = copies_.GetCount();
    if (at.interpolating && bankValuePower_ == 1.0 && copiesShape_ == kNoShape) {
        if (planWrites_ != 0) {
            DriveBanksPlan(at);
            return;
        }
        WriteBlends([&](auto unit) { BlendBanksAs<decltype(unit)::value>(copies, n, at, out); });
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        out[i] = CopyShape(copies[i], BankBlend(*copies[i].link, at));
    }
    WriteCopyTargets<false>();
}

template <bool Unit>
void YMultiParameter::BlendBanksAs(const LinkCopy* copies, int32_t n, const BankPosition& at, double* out) {
    using lh::parameters::Lanes;
    using lh::parameters::YLinkLanes;
    // BankBlend with what is the same for every link decided once.
    const int32_t lower = at.lower, upper = at.upper, nearest = at.nearest;
    const double f = at.fraction;
    int32_t i = 0;
    if (f > 0.0) {
        const YLinkLanes fraction = Lanes<YLinkLanes>(f);
        for (; i + 2 <= n; i += 2) {
            const YMultiParameterLink& p = *copies[i].link;
            const YMultiParameterLink& q = *copies[i + 1].link;
            if ((int(p.Interpolates()) & int(q.Interpolates())) == 0) {
                // A link of the pair takes its nearest bank: one by one.
                break;
            }
            const YLinkLanes a = {p.Banks()[lower], q.Banks()[lower]};
            const YLinkLanes b = {p.Banks()[upper], q.Banks()[upper]};
            YLinkLanes v = a + (b - a) * fraction;
            if constexpr (Unit) {
                v = lh::parameters::LaneClamp01(v);
            }
            StoreLanes(out + i, v);
        }
        for (; i < n; ++i) {
            const YMultiParameterLink& link = *copies[i].link;
            const double a = link.Banks()[lower];
            const double v = link.Interpolates() ? a + (link.Banks()[upper] - a) * f : link.Banks()[nearest];
            out[i] = Unit ? Clamp01(v) : v;
        }
        return;
    }
    for (; i < n; ++i) {
        const YMultiParameterLink& link = *copies[i].link;
        const double v = link.Banks()[link.Interpolates() ? lower : nearest];
        out[i] = Unit ? Clamp01(v) : v;
    }
}

YMultiParameter::BankPosition YMultiParameter::GetBankPosition(double x) const {
    const int32_t span = cyclic_ != 0 ? bankCount_ : bankCount_ - 1;
    // A value from outside never indexes past the banks.
    const double p = Clamp01(x) * span;
    const int32_t i = std::min(int32_t(p), std::max(span, 0));
    const int32_t b = std::clamp(bankCount_, 1, kMaxBanks);
    const auto bank = [&](int32_t k) { return cyclic_ != 0 ? ((k % b) + b) % b : std::clamp(k, 0, b - 1); };
    BankPosition at;
    at.lower = bank(i);
    at.upper = bank(i + 1);
    at.fraction = p - i;
    // p rounded half to even, as nearbyint does, without the library call
    // (p - i is exact; p is at most the bank count).
    at.nearest = bank(at.fraction > 0.5 || (at.fraction == 0.5 && (i & 1) != 0) ? i + 1 : i);
    at.interpolating = allowSteppedContinuous_ == 0 || const_cast<YIntParameterItem&>(stepCount_).Value().Get() >= 2;
    return at;
}

double YMultiParameter::GetBankValue(YMultiParameterLink& link, const BankPosition& at) const {
    const double v = BankBlend(link, at);
    return link.IsShapeEnabled() ? link.EvaluateShape(v) : v;
}

double YMultiParameter::GetFirstLinkValue(double x) {
    if (GetMode() == kBanks) {
        return x;
    }
    YLinkTarget& first = GetLink(0);
    double v = first.IsShapeEnabled() ? first.EvaluateShape(x) : x;
    double b = 2.0 * Clamp01(v) - 1.0;
    if (first.IsInverted()) {
        b = -b;
    }
    return YLinkTarget::MapRange(first, b);
}

void YMultiParameter::SetBankCount(int32_t count) {
    {
        // The links' copies read the count: changed under their lock, with
        // room for the bank copy made and the copies made again.
        YScopedLock hold(ListLock());
        StoreUntorn(bankCount_, count >= 1 && count <= kMaxBanks ? count : kDefaultBankCount);
        ReserveLinkCopies(GetLinkCount());
    }
    ResizeBankNames();
}

void YMultiParameter::ResetBanks() {
    bankNames_.Free();
    bankCheckNames_.Free();
    StoreUntorn(bankCount_, kDefaultBankCount);
    cyclic_ = 0;
    ResizeBankNames();
}

void YMultiParameter::ResizeBankNames() {
    bankNames_.SetCount(bankCount_);
    bankCheckNames_.SetCount(bankCount_);
}

void YMultiParameter::PostValueChange() {
    // Only once none is pending, so a block never grows the GUI queue.
    if (!value_.HasChangeHandlers()) {
        return;  // read without the lock: handlers connect before events run
    }
    YThreadEvent& event = value_.ChangeEvent();  // made already: it has handlers
    YGlobalLockGuard global;
    if (event.HandlerCount() > 0 && event.PendingCount() == 0) {
        YEventPayload payload{nullptr, &value_};
        event.PostPending(&GetGuiEventQueue(), payload);
    }
}

// ---------------------------------------------------------------------------
// Per block

bool YMultiParameter::SwitchCrossed() const {
    const bool high =
        LoadUntorn(rampActive_) != 0 ? LoadUntorn(rampDirection_) > 0.0 : LoadUntorn(rampPosition_) >= 0.5;
    const double target = value_.GetTarget();
    return high ? target < 0.5 : target >= 0.5;
}

bool YMultiParameter::IsGliding() const {
    const int32_t mode = GetMode();
    return (mode == kNormal || mode == kBanks) && std::fabs(LoadUntorn(lastApplied_) - value_.GetTarget()) >= kEpsilon;
}

void YMultiParameter::FinishGlideInNextBlock() {
    // Only what the block's flags found due: a later glide glides.
    if (IsGliding() || (GetMode() == kSwitch && (LoadUntorn(rampActive_) != 0 || SwitchCrossed()))) {
        finishOwed_.store(1, std::memory_order_relaxed);
    }
}

void YMultiParameter::StartRamp() {
    const YValue& value = value_.Value();
    const double v = value.Get();
    const double t = value_.GetTarget();
    const bool up = v >= 0.5;
    StoreUntorn(rampActive_, uint8_t(1));
    StoreUntorn(rampDirection_, up ? 1.0 : -1.0);
    // A load or randomising sets the value on another thread meanwhile:
    // the end replaces only the value read here, so a newer one is never
    // lost (the next flags step ramps to it). The changed flags stay as
    // the setter of that value raised them (nothing clears them), and the
    // ramp's previous number stays (nothing ramps this item from it): both
    // are written by the setters without a lock.
    value_.ReplaceNumber(v, t, up ? value.GetMax() : value.GetMin());
}

bool YMultiParameter::NeedsProcessing() {
    // A reset owed too: its retry may have gone to the block that held the
    // guard when it was owed.
    if (retry_.load(std::memory_order_relaxed) != 0 || resetOwed_.load(std::memory_order_relaxed) != 0) {
        return true;
    }
    const int32_t mode = GetMode();
    if (mode == kSwitch || mode == kTrigger) {
        if (SwitchCrossed()) {
            YBusyGuard guard(applyGuard_);
            if (!guard.Taken()) {
                LeaveToNextBlock();
                return true;
            }
            StartRamp();
        }
        return LoadUntorn(rampActive_) != 0;
    }
    return IsGliding();
}

void YMultiParameter::ProcessBlock(int32_t frames) {
    // Read once, so that one block's step follows one mode: a settings load
    // may change it meanwhile (the set-up after the load resets the glide
    // and ramp state).
    const int32_t mode = GetMode();
    if (mode == kMeter) {
        return;
    }
    YBusyGuard guard(applyGuard_);
    if (!guard.Taken()) {
        // A finish owed waits for the next block.
        LeaveToNextBlock();
        return;
    }
    // The reset first: it clears the finish owed. It is applied here even
    // when the retry it left was taken by a block that held the guard
    // before it was owed: a reset's glide end is never left unapplied.
    const bool reset = TakeOwedReset();
    const bool finish = finishOwed_.load(std::memory_order_relaxed) != 0;
    if (finish) {
        finishOwed_.store(0, std::memory_order_relaxed);
    }
    const bool retrying = retry_.exchange(0, std::memory_order_relaxed) != 0 || reset;
    const double rate = set_ != nullptr ? set_->GetMultiParameterRate() : 0.0;
    if (finish && mode == kSwitch && rampActive_ == 0 && SwitchCrossed()) {
        // The start that a busy flags step left to this block, to end here.
        StartRamp();
    }
    if (finish && mode == kSwitch && rampActive_ != 0) {
        // As FinishAtTarget ends it.
        StoreUntorn(rampActive_, uint8_t(0));
        StoreUntorn(rampPosition_, rampDirection_ > 0.0 ? 1.0 : 0.0);
    } else if (rampActive_ != 0) {
        const double d = std::max(rate * switchTime_.Value().Get(), kEpsilon);
        double position = rampPosition_ + frames * rampDirection_ / d;
        if (!(position >= 0.0)) {
            position = 0.0;
            StoreUntorn(rampActive_, uint8_t(0));
        } else if (position > 1.0) {
            position = 1.0;
            if (mode == kTrigger) {
                StoreUntorn(rampDirection_, -rampDirection_);
                // As StartRamp writes the value.
                value_.ReplaceNumber(value_.Value().Get(), value_.GetTarget(), value_.Value().GetMin());
            } else {
                StoreUntorn(rampActive_, uint8_t(0));
            }
        }
        StoreUntorn(rampPosition_, position);
    } else if (mode == kNormal || mode == kBanks) {
        const double t = value_.GetTarget();
        const double a = lastApplied_;
        if (std::fabs(a - t) < kEpsilon && !retrying) {
            return;
        }
        const double speed = speed_.Value().Get();
        if (finish) {
            StoreUntorn(lastApplied_, t);
        } else if (speed > kEpsilon && rate > 0.0) {
            const double s = frames / (speed * rate);
            StoreUntorn(lastApplied_, a + std::clamp(t - a, -s, s));
        }
    } else if (!retrying) {
        return;
    }
    if (!ApplyLocked(false, false, true, mode)) {
        OweValueChange(true);
    }
}

void YMultiParameter::OweValueChange(bool audio) { OweValueChange(audio, LeavesNotificationsToTick(audio)); }

void YMultiParameter::OweValueChange(bool audio, bool toTick) {
    if (toTick) {
        notificationsOwed_.fetch_or(kValueOwed, std::memory_order_release);
        return;
    }
    if (audio && value_.HasChangeHandlers()) {
        YGlobalLockTry global;
        if (!global.Ok()) {
            // Owed to the first tick; an application that finds the lock
            // free meanwhile posts the change anyway.
            notificationsOwed_.fetch_or(kValueOwed, std::memory_order_release);
            return;
        }
        PostValueChange();
        return;
    }
    PostValueChange();
}

void YMultiParameter::UpdateMeterSources() {
    if (GetMode() != kMeter) {
        return;
    }
    YCriticalSection& list = ListLock();
    if (!list.Lock(false)) {
        return;  // a loader swaps the links: the next block reads them
    }
    YLinkTarget* source = nullptr;
    for (int32_t i = 0; i < GetLinkCount() && source == nullptr; ++i) {
        source = GetLink(i).IsEnabled() ? &GetLink(i) : nullptr;
    }
    // A program being swapped is not waited for: the next block reads.
    // Its variables and its run take one hold, so that a program swapped
    // in between never runs on variables it was not given.
    uint8_t busy = 0;
    if (source != nullptr && source->EnterExpressionLock(&busy)) {
        YLinkTarget::ExpressionHold hold(*source);
        source->FillVariablesHeld(*this, set_);
        YLinkExpression* expression =
            source->HasActiveExpression() ? const_cast<YLinkExpression*>(source->GetExpression()) : nullptr;
        double v = source->ReadTarget();
        if (expression != nullptr && !source->IsExpressionPostProcess()) {
            v = Clamp01(expression->Evaluate(v));
        }
        const double low = source->ValueItem().GetTarget();
        const double high = source->MaxValueItem().GetTarget();
        v = high != low ? Clamp01((v - low) / (high - low)) : (v >= low ? 1.0 : 0.0);
        if (expression != nullptr && source->IsExpressionPostProcess()) {
            v = Clamp01(expression->Evaluate(v));
        }
        SetValue(v);
    }
    list.Unlock();
    if (source != nullptr && busy == 0) {
        OweValueChange(true);
    }
}

// ---------------------------------------------------------------------------
// Dependants

bool YMultiParameter::AddDependant(int32_t index) {
    // The copy is the applier's alone: it is never grown here, only offered
    // a larger spare that the applier takes under the lock. That room is
    // made outside the lock, and the spare it replaces freed after it
    // (declared first, destroyed last).
    YArray<int32_t> room;
    for (;;) {
        YSRWLockGuard hold(dependantsLock_);
        if (std::find(dependants_.begin(), dependants_.end(), index) != dependants_.end()) {
            return false;
        }
        const int32_t n = dependants_.GetCount() + 1;
        const bool needsRoom = dependantsCopy_.GetCapacity() < n && dependantsSpare_.GetCapacity() < n;
        if (needsRoom && room.GetCapacity() < n) {
            hold.Release();
            room.SetCapacity(2 * n);
            continue;
        }
        dependants_.Append(index);
        if (needsRoom) {
            std::swap(room, dependantsSpare_);
        }
        dependantCount_.store(n, std::memory_order_release);
        return true;
    }
}

void YMultiParameter::RemoveDependant(int32_t index) {
    // The list keeps its room, as the copies do: links edited back and
    // forth would otherwise give it back and take it again every time (the
    // room is bounded by the most dependants ever held; a clear frees it).
    YSRWLockGuard hold(dependantsLock_);
    for (int32_t i = 0; i < dependants_.GetCount(); ++i) {
        if (dependants_[i] == index) {
            dependants_[i] = dependants_[dependants_.GetCount() - 1];
            dependants_.SetCountKeepingStorage(dependants_.GetCount() - 1);
            dependantCount_.store(dependants_.GetCount(), std::memory_order_release);
            return;
        }
    }
}

void YMultiParameter::ClearDependants() {
    YSRWLockGuard hold(dependantsLock_);
    dependants_.Free();
    dependantCount_.store(0, std::memory_order_release);
}

int32_t YMultiParameter::GetDependantCount() const {
    YSRWLockGuard hold(dependantsLock_);
    return dependants_.GetCount();
}

void YMultiParameter::ApplyDependants(bool audio) {
    // Copied out under the lock and applied after it: a dependant's
    // application takes link locks, which a loader holds while it takes
    // this lock. The copy belongs to the thread holding the apply guard;
    // other threads only offer it a larger spare, taken here under the lock,
    // so nothing frees it while the loop below reads it.
    if (dependantCount_.load(std::memory_order_acquire) == 0) {
        return;
    }
    // On the audio thread the lock is only tried: a set-up thread holds it
    // while it appends. Busy, the last copy is applied again, so the
    // dependants known before that change keep following this one; the one
    // being added follows from the next application.
    bool locked = true;
    if (!audio) {
        dependantsLock_.LockExclusive();
    } else {
        locked = dependantsLock_.TryLockExclusive();
    }
    if (locked) {
        const int32_t count = dependants_.GetCount();
        if (dependantsCopy_.GetCapacity() < count && dependantsSpare_.GetCapacity() > dependantsCopy_.GetCapacity()) {
            std::swap(dependantsCopy_, dependantsSpare_);
        }
        const int32_t n = std::min(count, dependantsCopy_.GetCapacity());
        dependantsCopy_.SetCountKeepingStorage(n);
        std::copy_n(dependants_.begin(), n, dependantsCopy_.begin());
        dependantsLock_.UnlockExclusive();
    }
    for (int32_t index : dependantsCopy_) {
        if (set_ != nullptr && index >= 0 && index < set_->GetMultiParameterCount()) {
            set_->GetMultiParameter(index)->ApplyGuarded(false, false, audio);
        }
    }
}

int32_t YMultiParameter::FindMultiParameterOfItem(const YParameterItem* item) const {
    if (set_ == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < set_->GetMultiParameterCount(); ++i) {
        if (&set_->GetMultiParameter(i)->value_ == item) {
            return i;
        }
    }
    return -1;
}

void YMultiParameter::UpdateDependants(YLinkTarget& link, int32_t m, bool add) {
    YArray<int32_t> sources;
    {
        lh::platform::CriticalSectionGuard hold(link.ExpressionLock());
        if (link.HasActiveExpression()) {
            const YLinkExpression& expression = *link.GetExpression();
            for (int32_t i = 0; i < expression.GetReferenceCount(); ++i) {
                const YLinkExpression::Reference& ref = expression.GetReference(i);
                if (ref.multi != 0) {
                    sources.Append(ref.index);
                }
            }
        }
    }
    // Only a target that is a MultiParameter's value makes a dependant: a
    // parameter's index says nothing about MultiParameters.
    const int32_t target = link.GetTargetIndex();
    if (GetOwner() != nullptr && target >= 0 && target < GetOwner()->GetParameterCount()) {
        sources.Append(FindMultiParameterOfItem(GetOwner()->GetParameter(target).item));
    }
    for (int32_t source : sources) {
        if (set_ == nullptr || source < 0 || source >= set_->GetMultiParameterCount()) {
            continue;
        }
        YMultiParameter* multi = set_->GetMultiParameter(source);
        if (add) {
            multi->AddDependant(m);
        } else {
            multi->RemoveDependant(m);
        }
    }
}

void YMultiParameter::RegisterControllers() {
    for (int32_t i = 0; i < GetLinkCount(); ++i) {
        if (GetLink(i).IsExpressionEnabled()) {
            UpdateDependants(GetLink(i), number_, true);
        }
    }
}

// ---------------------------------------------------------------------------
// Links

void YMultiParameter::BindLinks() {
    YParameterLinkList::BindLinks();
    uint8_t set = 0;
    if (GetMode() == kTrigger && randomizer_ != 0) {
        set = YParameterItem::kImmediate;
    } else if (GetOwner() != nullptr) {
        for (int32_t i = 0; i < GetLinkCount(); ++i) {
            const int32_t target = GetLink(i).GetTargetIndex();
            if (GetLink(i).IsEnabled() && target >= 0 && target < GetOwner()->GetParameterCount()) {
                set |= uint8_t(GetOwner()->GetParameter(target).item->GetFlags(0) &
                               (YParameterItem::kImmediate | YParameterItem::kModulationBlock));
            }
        }
    }
    // Written only when they change: host threads read these flags.
    const uint8_t mask = YParameterItem::kImmediate | YParameterItem::kModulationBlock;
    if ((value_.GetFlags(0) & mask) != set) {
        value_.ChangeFlags(0, set, mask);
    }
}

bool YMultiParameter::UpdateLinkParameters(bool acm) {
    const bool changed = YParameterLinkList::UpdateLinkParameters(acm);
    if (changed && GetProxies() != nullptr) {
        for (int32_t link = 0; link < YLinkProxyParameter::kLinks; ++link) {
            for (int32_t kind = 0; kind < YLinkProxyParameter::kKinds; ++kind) {
                GetProxies()->Get(link, kind).ValueAppliedEvent().ConnectUnique(this, &YMultiParameter::OnValueApplied);
            }
        }
    }
    return changed;
}

void YMultiParameter::StoreTargets(YStoreContext& context) {
    StoreLinks(context);
    if (!context.IsStoring()) {
        SyncValue();
    }
}

void YMultiParameter::StoreLink(YLinkTarget& target, YStoreContext& context) {
    target.Store(context);
    YMultiParameterLink& link = static_cast<YMultiParameterLink&>(target);
    if (const int32_t mode = GetMode(); mode != kBanks && mode != kMeter) {
        link.ResetBanks();
        return;
    }
    YXmlNode& node = *context.node;
    const YHashedString extKey(YString::Literal("ExtRes"));
    uint8_t interpolate = link.Interpolates() ? 1 : 0;
    StoreBoolKey(context, YHashedString(YString::Literal("Interpolate")), interpolate, true);
    const int32_t count = bankCount_;
    if (context.IsStoring()) {
        node.SetAttribute(extKey, YVariant::FromInt(1));
        node.SetBinaryValue(link.Banks(), int64_t(count) * int64_t(sizeof(double)), false);
        return;
    }
    link.SetInterpolate(interpolate != 0);
    // Read aside and given to the setter, so that a copy of the bank values
    // is made again.
    double banks[YMultiParameterLink::kBankValues];
    std::copy_n(link.Banks(), YMultiParameterLink::kBankValues, banks);
    const bool doubles = node.HasAttribute(extKey) && node.GetAttribute().ToBool();
    if (doubles) {
        node.GetBinaryValue(banks, count * int32_t(sizeof(double)), false, YXmlNode::kBinaryStrict);
    } else {
        float values[kMaxBanks];
        node.GetBinaryValue(values, count * int32_t(sizeof(float)), false, YXmlNode::kBinaryStrict);
        std::copy_n(values, count, banks);
    }
    for (int32_t k = 0; k < count; ++k) {
        banks[k] = Clamp01(banks[k]);
    }
    link.SetBanks(banks, count);
}
