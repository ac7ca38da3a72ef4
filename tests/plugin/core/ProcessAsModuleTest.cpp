/*
 * Checks how a module is run under its block locks and what a caller gets when those are taken.
 * Module records its state from inside ProcessAsModule, and the tests compare that record with the
 * return value, the user count and the output buffer.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

namespace {

using lh::test::AllocationCounter;
using lh::test::TestPlugin;

// Answers 7 and notes whether it ran inside its own block locks.
class Module : public TestPlugin {
public:
    int32_t ProcessAsModule() override {
        ++runs;
        inBlock = InBlockOnThisThread();
        usersDuring = GetModuleUserCount();
        return 7;
    }
    int runs = 0;
    bool inBlock = false;
    int32_t usersDuring = -1;
};

TEST(ProcessAsModule, RunsUnderItsBlockLocksUnlessSharingTheHosts) {
    struct Case {
        bool shares;
        bool countAsUser;
        bool inBlock;
        int32_t users;
    };
    // Sharing the host's locks overrides countAsUser: the third case asks to be counted, yet runs
    // outside its own locks with 0 users.
    const Case cases[] = {{false, false, true, 0}, {false, true, true, 1}, {true, true, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shares << c.countAsUser);
        Module module;
        module.SetSharesHostLocks(c.shares);
        std::vector<float> out(64, 1.0f);
        float* outputs[2] = {out.data(), nullptr};
        AllocationCounter counter;
        EXPECT_EQ(module.ProcessAsModuleLocked(outputs, 2, 64, c.countAsUser), 7);
        EXPECT_EQ(counter.Count(), 0);
        EXPECT_EQ(module.inBlock, c.inBlock);
        EXPECT_EQ(module.usersDuring, c.users);
        EXPECT_EQ(module.GetModuleUserCount(), 0);
        // A run leaves the buffer as the module left it; the busy path is the one that clears it.
        EXPECT_EQ(out[0], 1.0f);
    }
}

// A module being set up on another thread gives silence at once.
TEST(ProcessAsModule, ABusyModuleOutputsSilenceWithoutWaiting) {
    for (bool rw : {false, true}) {
        SCOPED_TRACE(rw);
        Module module;
        if (rw) {
            ASSERT_TRUE(module.UseRWLocks());
        }
        std::vector<float> out(64, 1.0f);
        // The null first channel checks that clearing skips it and still reaches the second.
        float* outputs[2] = {nullptr, out.data()};
        int32_t result = -1;
        {
            YPluginSetupLock hold(module);
            // The join happens while hold is still in scope, so a call that waited for the lock
            // would never return and the test would hang.
            std::thread audio([&] { result = module.ProcessAsModuleLocked(outputs, 2, 64, true); });
            audio.join();
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(module.runs, 0);
        EXPECT_EQ(module.GetModuleUserCount(), 0);
        for (float v : out) {
            EXPECT_EQ(v, 0.0f);
        }
    }
}

}  // namespace
