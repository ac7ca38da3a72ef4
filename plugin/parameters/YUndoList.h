#pragma once
// The undo history of a plug-in: steps that hold either the values some
// parameters go back to, or a snapshot of the whole state, and the list
// that moves a position through them for Undo and Redo.
//
// Threads: GUI thread only. The list has no lock of its own; edits made on
// the audio thread reach it through the plug-in's queue (YAudioPluginBase).
#include <cstdint>

#include "core/containers/YArray.h"
#include "io/xml/YXmlNode.h"

class YUndoStep {
public:
    static constexpr int32_t kSettings = 0;
    static constexpr int32_t kParameters = 1;

    struct Pair {
        int32_t index;
        double value;
    };

    explicit YUndoStep(int32_t kind) : kind_(kind), tree_(YString::Literal("Undo")) {}
    YUndoStep(const YUndoStep&) = delete;
    YUndoStep& operator=(const YUndoStep&) = delete;

    int32_t GetKind() const { return kind_; }
    bool IsParameterStep() const { return kind_ == kParameters; }
    // The whole state of a settings step; empty in a parameter step.
    YXmlNode& Tree() { return tree_; }
    const YXmlNode& Tree() const { return tree_; }

    int32_t GetPairCount() const { return pairs_.GetCount(); }
    const Pair& GetPair(int32_t at) const { return pairs_[at]; }
    void AddPair(int32_t index, double value) { pairs_.Append(Pair{index, value}); }
    bool HasPairFor(int32_t index) const;

private:
    int32_t kind_;
    YXmlNode tree_;
    YArray<Pair, 0, YArrayAligned> pairs_;
};

class YUndoList {
public:
    explicit YUndoList(bool dropSnapshotAfterRedo = true) : dropSnapshotAfterRedo_(dropSnapshotAfterRedo) {}
    YUndoList(const YUndoList&) = delete;
    YUndoList& operator=(const YUndoList&) = delete;
    ~YUndoList() { Clear(false, true); }

    // Cuts the redo part (and the step below it, or only the snapshot that
    // Redo returned to when that option is on), then appends; the oldest
    // steps go beyond maxSteps. With dedupe, a settings step equal to the
    // last settings step is deleted instead, and false returned. The list
    // takes the step in any case.
    bool Push(YUndoStep* step, bool dedupe, int32_t maxSteps);
    // The step to apply, after moving the position down (Undo) or up
    // (Redo). Throw "Undo is not available." / "Redo is not available."
    // when the position does not allow it.
    YUndoStep* Undo();
    YUndoStep* Redo();
    // Throws "Index out of range." outside [0, count); keep leaves the step
    // to the caller.
    void DeleteAt(int32_t index, bool keep, bool shrink);
    // Every step from max(from, 0) on; nothing when from is past the end.
    void Truncate(int32_t from, bool keep);
    void Clear(bool keep, bool freeStorage);

    int32_t GetCount() const { return steps_.GetCount(); }
    int32_t GetPosition() const { return position_; }
    YUndoStep* GetStep(int32_t index) const { return steps_[index]; }
    bool LastOperationWasRedo() const { return lastWasRedo_; }
    void SetDropSnapshotAfterRedo(bool on) { dropSnapshotAfterRedo_ = on; }

    // The rules of the editor's Undo and Redo controls.
    bool CanUndo() const { return position_ > 1 || (position_ == 1 && steps_.GetCount() == 1); }
    bool CanRedo() const { return position_ < steps_.GetCount(); }

private:
    YArray<YUndoStep*> steps_;  // owned
    int32_t position_ = 0;
    bool lastWasRedo_ = false;
    bool dropSnapshotAfterRedo_;
};
