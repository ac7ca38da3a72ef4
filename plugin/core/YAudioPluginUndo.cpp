// The undo history of a top plug-in: parameter edits merged by time into
// steps that hold the values to go back to, whole-state snapshots before
// large changes, and Undo and Redo moving through them.
#include <cmath>

#include "core/errors/YException.h"
#include "plugin/core/YAudioPluginBase.h"

// Each edit arrives with the value it replaced and either joins the step still open or starts a
// new one on the shared undo list. Edits made inside a block are queued, and storing, undoing and
// redoing first deliver that queue, so the list is current before it is read or extended. Undoing
// or redoing picks a step from the list and applies it to the parameters or the whole state with
// the suspend counters raised. Snapshots, undo, redo and clearing also close the open step, so the
// next edit starts a fresh one.
std::atomic<int32_t> YAudioPluginBase::undoApplying_{0};

namespace {

// Raises both suspend counters while a step is applied, on every way out.
class ApplyingScope {
public:
    // Counters rather than flags, so that overlapping scopes don't end each other's suspension:
    // the first counter is static and shared by all plug-ins, the second belongs to one.
    ApplyingScope(std::atomic<int32_t>& process, std::atomic<int32_t>& plugin) : process_(process), plugin_(plugin) {
        process_.fetch_add(1);
        plugin_.fetch_add(1);
    }
    ~ApplyingScope() {
        process_.fetch_sub(1);
        plugin_.fetch_sub(1);
    }
    ApplyingScope(const ApplyingScope&) = delete;
    ApplyingScope& operator=(const ApplyingScope&) = delete;

private:
    std::atomic<int32_t>& process_;
    std::atomic<int32_t>& plugin_;
};

// Signed, so a queued edit a little older than the last one recorded still
// counts as within the window.
int32_t ElapsedMs(uint32_t from, uint32_t to) { return int32_t(to - from); }

}  // namespace

void YAudioPluginBase::UndoStore(int32_t index, double previous) {
    if (IsUndoSuspended()) {
        return;
    }
    // The history has no lock: edits made inside a block wait for the tick.
    if (InBlockOnThisThread()) {
        QueueAudioThreadEdit(kRecordUndo, index, previous);
        return;
    }
    GuardedCall("YAudioPluginBase::UndoStore", [&] {
        // Queued edits go in first, so that they don't land on top of this one.
        DeliverAudioThreadEdits();
        RecordUndo(index, previous, GetTimeMs());
    });
}

void YAudioPluginBase::RecordUndo(int32_t index, double previous, uint32_t now) {
    if (IsUndoSuspended()) {
        return;
    }
    // Any join needs the gap to be under kUndoMergeSameMs; a parameter the step doesn't hold yet
    // must also come within kUndoMergeOtherMs.
    const int32_t elapsed = ElapsedMs(lastUndoStoreTime_, now);
    const bool joins = openUndoStep_ != nullptr && elapsed < int32_t(kUndoMergeSameMs) &&
                       (openUndoStep_->HasPairFor(index) || elapsed < int32_t(kUndoMergeOtherMs));
    // A drag from 0.2 over 0.3 to 0.5 that stays within the window keeps one pair with 0.2, so
    // undoing it takes back the whole drag.
    if (joins) {
        // A pair already there keeps the older value.
        if (!openUndoStep_->HasPairFor(index)) {
            openUndoStep_->AddPair(index, previous);
        }
    } else {
        auto* step = new YUndoStep(YUndoStep::kParameters);
        try {
            const int32_t position = undoList_.GetPosition();
            const YUndoStep* below = CanUndo() ? undoList_.GetStep(position - 1) : nullptr;
            bool met = false;
            // Example: the step below holds parameter 3 at 0.2, it now stands at 0.7, and
            // parameter 5 is edited from 0.4. The new step gets (3, 0.7) and (5, 0.4), if 0.5
            // reaches the carry tolerance. Parameters that haven't moved from the stored value are
            // left out.
            if (below != nullptr && below->IsParameterStep()) {
                // The parameters of the step below go back to where they are
                // now, the edited one to its value before this edit.
                for (int32_t i = 0; i < below->GetPairCount(); ++i) {
                    const YUndoStep::Pair& pair = below->GetPair(i);
                    if (pair.index == index) {
                        step->AddPair(index, previous);
                        met = true;
                    } else if (pair.index >= 0 && pair.index < GetParameterCount()) {
                        const double now = GetParameter(pair.index).item->GetNormalized();
                        if (std::fabs(now - pair.value) >= kUndoCarryTolerance) {
                            step->AddPair(pair.index, now);
                        }
                    }
                }
            }
            // The edited parameter was not in the step below, so it's added here; the flag keeps
            // it from getting two pairs.
            if (!met) {
                step->AddPair(index, previous);
            }
        } catch (...) {
            delete step;
            throw;
        }
        openUndoStep_ = step;
        try {
            undoList_.Push(step, false, kMaxUndoSteps);
        } catch (...) {
            // Without this, a later edit could join a step that never reached the list.
            openUndoStep_ = nullptr;
            throw;
        }
    }
    // Joined edits move the time too, so the window runs from the last edit and a steady drag can
    // outlast it.
    lastUndoStoreTime_ = now;
    UpdateUndoControls();
}

void YAudioPluginBase::UndoStoreSettings(bool fromUndo) {
    GuardedCall("YAudioPluginBase::UndoStoreSettings", [&] {
        if (IsUndoSuspended()) {
            return;
        }
        DeliverAudioThreadEdits();
        auto* step = new YUndoStep(YUndoStep::kSettings);
        try {
            YStoreContext context{uint8_t(YStoreContext::kStoring | YStoreContext::kHashKeys), &step->Tree()};
            Store(context);
        } catch (...) {
            delete step;
            throw;
        }
        undoList_.Push(step, !fromUndo, kMaxUndoSteps);
        // An edit right after the snapshot must not merge into a step recorded before it.
        openUndoStep_ = nullptr;
        lastUndoStoreTime_ = 0;
        UpdateUndoControls();
        SyncLastSentValues();
    });
}

void YAudioPluginBase::Undo() {
    GuardedCall("YAudioPluginBase::Undo", [&] {
        DeliverAudioThreadEdits();
        if (IsUndoSuspended() || !CanUndo()) {
            return;
        }
        const int32_t position = undoList_.GetPosition();
        // True only when nothing lies ahead of the position, so the current values are saved once
        // and not again on further undos.
        if (position == undoList_.GetCount()) {
            // Where Redo must come back to.
            const YUndoStep* top = undoList_.GetStep(position - 1);
            if (top->IsParameterStep()) {
                auto* back = new YUndoStep(YUndoStep::kParameters);
                try {
                    for (int32_t i = 0; i < top->GetPairCount(); ++i) {
                        const int32_t j = top->GetPair(i).index;
                        const bool valid = j >= 0 && j < GetParameterCount();
                        // An index out of range still gets a pair, with 0.0 as a filler; applying
                        // the step skips it.
                        back->AddPair(j, valid ? GetParameter(j).item->GetNormalized() : 0.0);
                    }
                } catch (...) {
                    delete back;
                    throw;
                }
                undoList_.Push(back, true, kMaxUndoSteps);
            } else {
                UndoStoreSettings(true);
            }
        }
        ApplyUndoStep(undoList_.Undo());
        openUndoStep_ = nullptr;
        lastUndoStoreTime_ = 0;
        UpdateUndoControls();
    });
}

void YAudioPluginBase::Redo() {
    GuardedCall("YAudioPluginBase::Redo", [&] {
        DeliverAudioThreadEdits();
        if (IsUndoSuspended() || !CanRedo()) {
            return;
        }
        ApplyUndoStep(undoList_.Redo());
        openUndoStep_ = nullptr;
        lastUndoStoreTime_ = 0;
        UpdateUndoControls();
    });
}

void YAudioPluginBase::ApplyUndoStep(YUndoStep* step) {
    if (IsUndoSuspended()) {
        return;
    }
    // Declared before the setup lock below, so the lock is released first and the counters drop
    // last.
    ApplyingScope applying(undoApplying_, undoSuspend_);
    if (step->IsParameterStep()) {
        for (int32_t i = 0; i < step->GetPairCount(); ++i) {
            const YUndoStep::Pair& pair = step->GetPair(i);
            if (pair.index < 0 || pair.index >= GetParameterCount()) {
                continue;
            }
            SetLastSentValue(pair.index, pair.value);
            YParameterItem* item = GetParameter(pair.index).item;
            if (item->SetNormalizedQuiet(pair.value)) {
                item->SetNormalized(pair.value);
            }
            // The host is told of every valid pair, even when the quiet set returned false.
            if (host_ != nullptr) {
                host_->SendAutomation(*this, pair.index, pair.value);
            }
        }
        return;
    }
    // Items that presets leave alone keep their values.
    step->Tree().SetModeBits(uint8_t(step->Tree().GetModeBits() | YStoreContext::kPresetMark));
    YPluginSetupLock lock(*this, false);
    // Without kStoring the same Store call that filled the tree now reads the state back from it.
    YStoreContext context{0, &step->Tree()};
    Store(context);
    ApplyPendingEditorSize();
}

void YAudioPluginBase::ClearUndoHistory() {
    undoList_.Clear(false, true);
    // The pointer must not outlive the cleared list, or the next edit could write into a step that
    // is gone.
    openUndoStep_ = nullptr;
    lastUndoStoreTime_ = 0;
    UpdateUndoControls();
}
