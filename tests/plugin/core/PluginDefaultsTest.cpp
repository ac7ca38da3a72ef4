#include <gtest/gtest.h>

#include <cmath>

#include "tests/plugin/core/TestPlugin.h"

namespace {

using lh::test::TestPlugin;

TEST(PluginDefaults, NoteFrequenciesAreEqualTempered) {
    const YPluginSettingsRecord& record = YPluginSettingsRecord::Process();
    struct Case {
        int32_t note;
        double hz;
    };
    for (const Case& c : {Case{69, 440.0}, Case{60, 261.6255653005986}, Case{81, 880.0}, Case{0, 8.175798915643707},
                          Case{127, 12543.853951415975}}) {
        EXPECT_NEAR(record.noteFrequencies[c.note], c.hz, 1e-9 * c.hz) << c.note;
    }
}

// The bank is made once per tree, with every slot empty; a child reaches
// its top plug-in's bank, and the top plug-in frees it (asan checks).
TEST(PluginDefaults, ATreeSharesOneBufferBank) {
    TestPlugin parent;
    parent.Initialize();
    TestPlugin child;
    parent.AttachChild(&child, true);
    YSharedBufferBank& bank = child.EnsureSharedBufferBank();
    for (int32_t i = 0; i < YSharedBufferBank::kSlotCount; ++i) EXPECT_EQ(bank.Slot(i).GetCount(), 0);
    bank.Slot(3).SetCount(256);
    EXPECT_EQ(&parent.EnsureSharedBufferBank(), &bank);
    EXPECT_EQ(parent.EnsureSharedBufferBank().Slot(3).GetCount(), 256);
}

}  // namespace
