/*
 * Keeps a linear history in which position_ is one past the step last pushed or returned, so
 * nothing can be redone when position_ equals the count. Undo and Redo only move that position and
 * hand back a step for the caller to apply, while Push cuts the history before it appends. Single
 * steps leave through DeleteAt, which also pulls position_ back inside the list.
 */
#include "plugin/parameters/YUndoList.h"

#include "core/errors/YException.h"

bool YUndoStep::HasPairFor(int32_t index) const {
    for (const Pair& pair : pairs_) {
        if (pair.index == index) {
            return true;
        }
    }
    return false;
}

bool YUndoList::Push(YUndoStep* step, bool dedupe, int32_t maxSteps) {
    const int32_t count = steps_.GetCount();
    // With 5 steps and position_ 5 after a Redo, only step 4 goes. With position_ 3, steps 2, 3
    // and 4 go and two remain.
    if (dropSnapshotAfterRedo_ && lastWasRedo_ && position_ == count) {
        DeleteAt(position_ - 1, false, true);
    } else if (position_ != count) {
        // The redo part goes, and with it the step Undo recorded on top.
        Truncate(position_ - 1, false);
    }
    lastWasRedo_ = false;
    if (dedupe && !steps_.IsEmpty()) {
        const YUndoStep* last = steps_[steps_.GetCount() - 1];
        if (!step->IsParameterStep() && !last->IsParameterStep() && step->Tree().Compare(last->Tree()) == 0) {
            delete step;
            position_ = steps_.GetCount();
            return false;
        }
    }
    try {
        steps_.Append(step);
    } catch (...) {
        // The list owns the step from the call on, so a failed append must free it here.
        delete step;
        throw;
    }
    while (steps_.GetCount() > maxSteps) {
        DeleteAt(0, false, false);
    }
    position_ = steps_.GetCount();
    return true;
}

YUndoStep* YUndoList::Undo() {
    if (position_ <= 1) {
        throw YException(YString::Literal("Undo is not available."));
    }
    lastWasRedo_ = false;
    --position_;
    return steps_[position_ - 1];
}

YUndoStep* YUndoList::Redo() {
    if (position_ >= steps_.GetCount()) {
        throw YException(YString::Literal("Redo is not available."));
    }
    lastWasRedo_ = true;
    return steps_[position_++];
}

void YUndoList::DeleteAt(int32_t index, bool keep, bool shrink) {
    // A bad index gives null here and leaves the throw to RemoveAt, before anything is deleted.
    YUndoStep* step = index >= 0 && index < steps_.GetCount() ? steps_[index] : nullptr;
    steps_.RemoveAt(index, shrink);  // throws "Index out of range." first
    if (!keep) {
        delete step;
    }
    if (position_ > steps_.GetCount()) {
        position_ = steps_.GetCount();
    }
}

void YUndoList::Truncate(int32_t from, bool keep) {
    if (from < 0) {
        from = 0;
    }
    while (steps_.GetCount() > from) {
        // Taking steps from the end moves no others; the storage shrinks once, after the loop.
        DeleteAt(steps_.GetCount() - 1, keep, false);
    }
    steps_.SetCapacity(steps_.ShrinkTarget(steps_.GetCount()));
}

void YUndoList::Clear(bool keep, bool freeStorage) {
    if (!keep) {
        for (YUndoStep* step : steps_) {
            delete step;
        }
    }
    steps_.Clear(freeStorage);
    position_ = 0;
    lastWasRedo_ = false;
}
