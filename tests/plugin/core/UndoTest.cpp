#include <gtest/gtest.h>

#include <vector>

#include "core/errors/YException.h"
#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

using lh::test::RecordingHost;
using lh::test::TestPlugin;

namespace {

class UndoPlugin : public TestPlugin {
public:
    UndoPlugin() { parameterCount = 3; }
    void EnableUndoControls(bool undo, bool redo) override {
        undoEnabled = undo;
        redoEnabled = redo;
    }
    bool undoEnabled = false;
    bool redoEnabled = false;
};

struct Fixture : lh::test::HostedPlugin<UndoPlugin, RecordingHost> {
    // An edit as the editor makes it: the value, then its report.
    void Edit(int32_t index, double value, uint32_t afterMs) {
        plugin.now += afterMs;
        Item(index).SetNormalizedQuiet(value);
        plugin.SetParameterAutomated(index, value);
    }
    const YUndoList& List() const { return plugin.GetUndoList(); }
    std::vector<std::pair<int32_t, double>> Pairs(int32_t step) const {
        std::vector<std::pair<int32_t, double>> pairs;
        const YUndoStep& s = *List().GetStep(step);
        for (int32_t i = 0; i < s.GetPairCount(); ++i) {
            pairs.push_back({s.GetPair(i).index, s.GetPair(i).value});
        }
        return pairs;
    }
};

using Pairs = std::vector<std::pair<int32_t, double>>;

}  // namespace

TEST(Undo, FirstEditUndoAndRedo) {
    Fixture f;
    f.Edit(0, 0.2, 0);
    ASSERT_EQ(f.List().GetCount(), 1);
    EXPECT_EQ(f.Pairs(0), (Pairs{{0, 0.0}}));
    EXPECT_TRUE(f.plugin.undoEnabled);
    EXPECT_FALSE(f.plugin.redoEnabled);

    f.host.edits.clear();
    f.plugin.Undo();
    EXPECT_EQ(f.List().GetCount(), 2);  // the value to redo to, on top
    EXPECT_EQ(f.Pairs(1), (Pairs{{0, 0.2}}));
    EXPECT_DOUBLE_EQ(f.Item(0).GetNormalized(), 0.0);
    EXPECT_DOUBLE_EQ(f.Item(0).GetTargetNormalized(), 0.0);
    EXPECT_EQ(f.host.edits, (Pairs{{0, 0.0}}));
    EXPECT_FALSE(f.plugin.undoEnabled);
    EXPECT_TRUE(f.plugin.redoEnabled);
    // Applying a step records nothing itself.
    EXPECT_EQ(f.List().GetCount(), 2);

    f.plugin.Redo();
    EXPECT_DOUBLE_EQ(f.Item(0).GetNormalized(), 0.2);
    EXPECT_TRUE(f.plugin.undoEnabled);
    EXPECT_FALSE(f.plugin.redoEnabled);
    f.plugin.Redo();  // at the top: nothing
    EXPECT_EQ(f.List().GetPosition(), 2);
}

// Merge windows: the same parameter joins the open step within 2 s of the
// last edit, another parameter within 200 ms.
TEST(Undo, QuickEditsMergeIntoOneStep) {
    struct Case {
        const char* name;
        int32_t second;
        uint32_t gaps[3];
        int32_t steps;
    };
    const Case cases[] = {
        {"same parameter 150, 900, 1900 ms", 0, {150, 900, 1900}, 1},
        {"same parameter 2000 ms", 0, {2000, 0, 0}, 2},
        {"other parameter 100 ms", 1, {100, 0, 0}, 1},
        {"other parameter 300 ms", 1, {300, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.Edit(0, 0.1, 0);
        double value = 0.1;
        for (uint32_t gap : c.gaps) {
            if (gap != 0) {
                value += 0.1;
                f.Edit(c.second, value, gap);
            }
        }
        EXPECT_EQ(f.List().GetCount(), c.steps);
    }
    // The pairs: one parameter keeps its value from before the first edit;
    // A then B 300 ms apart gives B's previous value and A's value now.
    Fixture same;
    same.Edit(0, 0.1, 0);
    same.Edit(0, 0.2, 150);
    same.Edit(0, 0.3, 900);
    EXPECT_EQ(same.Pairs(0), (Pairs{{0, 0.0}}));
    Fixture apart;
    apart.Edit(0, 0.4, 0);
    apart.Edit(1, 0.7, 300);
    EXPECT_EQ(apart.Pairs(1), (Pairs{{0, 0.4}, {1, 0.0}}));
    Fixture close;
    close.Edit(0, 0.4, 0);
    close.Edit(1, 0.7, 100);
    EXPECT_EQ(close.Pairs(0), (Pairs{{0, 0.0}, {1, 0.0}}));
}

TEST(Undo, HistoryKeepsThirtyTwoSteps) {
    Fixture f;
    for (int i = 0; i < 33; ++i) {
        f.Edit(0, (i + 1) / 64.0, 2500);
    }
    ASSERT_EQ(f.List().GetCount(), YAudioPluginBase::kMaxUndoSteps);
    EXPECT_EQ(f.Pairs(0), (Pairs{{0, 1 / 64.0}}));  // the first step is gone
    EXPECT_EQ(f.List().GetPosition(), 32);
}

TEST(Undo, EqualSnapshotsAreStoredOnceAndUndoRestoresThem) {
    Fixture f;
    f.Item(0).SetNormalizedQuiet(0.25);
    f.plugin.UndoStoreSettings(false);
    f.plugin.UndoStoreSettings(false);
    EXPECT_EQ(f.List().GetCount(), 1);
    // A whole-state change, then Undo: its own snapshot is always stored.
    f.Item(0).SetNormalizedQuiet(0.75);
    f.Item(2).SetNormalizedQuiet(0.5);
    f.plugin.Undo();
    EXPECT_EQ(f.List().GetCount(), 2);
    EXPECT_DOUBLE_EQ(f.Item(0).GetNormalized(), 0.25);
    EXPECT_DOUBLE_EQ(f.Item(2).GetNormalized(), f.Item(2).GetDefaultNormalized());
    f.plugin.Redo();
    EXPECT_DOUBLE_EQ(f.Item(0).GetNormalized(), 0.75);
    EXPECT_DOUBLE_EQ(f.Item(2).GetNormalized(), 0.5);
    // A snapshot leaves the last sent values where the items are.
    EXPECT_EQ(f.plugin.GetLastSentValue(0), 0.75);
}

// A new edit after two Undos replaces the undone part and the step the
// first Undo recorded.
TEST(Undo, NewEditAfterUndoCutsTheRedoPart) {
    Fixture f;
    f.Edit(0, 0.1, 0);
    f.Edit(0, 0.2, 2500);
    f.Edit(0, 0.3, 2500);
    f.plugin.Undo();
    f.plugin.Undo();
    EXPECT_DOUBLE_EQ(f.Item(0).GetNormalized(), 0.1);
    ASSERT_EQ(f.List().GetCount(), 4);
    f.Edit(1, 0.9, 2500);
    EXPECT_EQ(f.List().GetCount(), 2);
    EXPECT_EQ(f.Pairs(1), (Pairs{{1, 0.0}}));
    EXPECT_FALSE(f.plugin.redoEnabled);
}

// After Redo returned to the top, a new edit goes above the step the last
// Undo recorded; undoing past it first applies that step, which changes
// nothing, and then goes on as before.
TEST(Undo, EditAfterRedoKeepsTheRecordedTop) {
    Fixture f;
    f.Edit(0, 0.1, 0);
    f.Edit(0, 0.2, 2500);
    f.plugin.Undo();
    f.plugin.Redo();
    f.Edit(1, 0.5, 2500);
    ASSERT_EQ(f.List().GetCount(), 4);
    f.plugin.Undo();
    EXPECT_DOUBLE_EQ(f.Item(1).GetNormalized(), 0.0);
    f.plugin.Undo();  // the recorded top: no value moves
    EXPECT_DOUBLE_EQ(f.Item(0).GetNormalized(), 0.2);
    f.plugin.Undo();
    EXPECT_DOUBLE_EQ(f.Item(0).GetNormalized(), 0.1);
}

TEST(Undo, ChildrenAndLoadsRecordNothing) {
    TestPlugin parent;
    parent.Initialize();
    UndoPlugin child;
    parent.AttachChild(&child, false);
    child.UndoStore(0, 0.5);
    child.UndoStoreSettings(false);
    EXPECT_EQ(child.GetUndoList().GetCount(), 0);

    Fixture f;
    f.Edit(0, 0.1, 0);
    f.plugin.SuspendUndo();  // as a state load does
    f.Edit(0, 0.5, 2500);
    f.plugin.Undo();
    EXPECT_DOUBLE_EQ(f.Item(0).GetNormalized(), 0.5);  // Undo does nothing while suspended
    f.plugin.ResumeUndo();
    EXPECT_EQ(f.List().GetCount(), 1);
    f.plugin.ClearUndoHistory();
    EXPECT_EQ(f.List().GetCount(), 0);
    EXPECT_FALSE(f.plugin.undoEnabled);
}

TEST(UndoList, PositionRulesAndErrors) {
    YUndoList list;
    EXPECT_THROW(list.Undo(), YException);
    EXPECT_THROW(list.Redo(), YException);
    EXPECT_THROW(list.DeleteAt(0, false, false), YException);
    for (int i = 0; i < 3; ++i) {
        list.Push(new YUndoStep(YUndoStep::kParameters), false, 32);
    }
    EXPECT_EQ(list.Undo(), list.GetStep(1));
    EXPECT_EQ(list.Redo(), list.GetStep(2));
    EXPECT_TRUE(list.LastOperationWasRedo());
    // With the option on (the list's default), a push after Redo returned
    // to the top drops the step Redo came back to.
    YUndoStep* top = list.GetStep(2);
    list.Push(new YUndoStep(YUndoStep::kParameters), false, 32);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_NE(list.GetStep(1), top);
    list.Truncate(5, false);
    EXPECT_EQ(list.GetCount(), 3);
    list.Truncate(-1, false);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetPosition(), 0);
}

// Memory running out while an edit is recorded loses that step at worst:
// the history stays consistent and the open step never dangles.
TEST(Undo, AFailedRecordLeavesTheHistoryConsistent) {
    Fixture f;
    f.Edit(0, 0.1, 0);
    const int64_t failures = lh::test::ForEachAllocationFailure([&](int64_t) {
        const int32_t before = f.List().GetCount();
        f.plugin.now += 2500;
        f.plugin.UndoStore(1, 0.5);
        const int32_t after = f.List().GetCount();
        EXPECT_TRUE(after == before || after == before + 1) << before << " " << after;
        EXPECT_EQ(f.List().GetPosition(), after);
    });
    EXPECT_GT(failures, 0);
    // A quick edit joins whatever step is open; a dangling one would show
    // under the sanitizers.
    f.plugin.now += 50;
    f.plugin.UndoStore(2, 0.25);
    f.plugin.Undo();
    EXPECT_FALSE(f.plugin.redoEnabled && !f.plugin.CanRedo());
}
