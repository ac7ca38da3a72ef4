/*
 * Follows a thread object through its life: created waiting at a gate, released by Resume, and
 * joined for its exit code. It also covers the edges of that life: a thread never released, one
 * whose function throws and one that deletes its own object. The priority tests rely on the gate,
 * changing a thread's priority before its function runs. Raising needs a right that ordinary users
 * lack, so a privileged run repeats that check in a child process.
 */
#include "platform/Thread.h"

#include "platform/Errors.h"
#include "platform/Process.h"
#include "platform/SystemFolders.h"
#include "tests/support/TempFolder.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

namespace lh::platform {
namespace {

TEST(ThreadTest, RunsOnlyAfterResumeAndReportsItsExitCode) {
    // Atomic because the new thread writes these while the test thread reads them.
    std::atomic<bool> ran{false};
    std::atomic<uint64_t> idInside{0};
    Thread thread([&] {
        ran = true;
        idInside = CurrentThreadId();
        return 42;
    });
    int32_t code = 0;
    EXPECT_FALSE(thread.Join(code)) << "nothing to wait for before Create";
    ASSERT_TRUE(thread.Create());
    EXPECT_TRUE(thread.IsCreated());
    // Gives a thread that wrongly skipped the gate time to show itself.
    SleepMilliseconds(20);
    EXPECT_FALSE(ran) << "a created thread waits at its start gate";

    ASSERT_TRUE(thread.Resume());
    ASSERT_TRUE(thread.Join(code));
    EXPECT_EQ(code, 42);
    EXPECT_TRUE(ran);
    EXPECT_EQ(idInside.load(), thread.Id());
    EXPECT_NE(thread.Id(), CurrentThreadId());
    ASSERT_TRUE(thread.Join(code)) << "a second join answers the same";
    EXPECT_EQ(code, 42);
}

TEST(ThreadTest, AThreadNeverResumedEndsWithoutRunning) {
    std::atomic<bool> ran{false};
    {
        // The inner scope destroys the object while its thread still waits at the gate; the
        // destructor must end that thread without calling the function.
        Thread thread([&] {
            ran = true;
            return 0;
        });
        ASSERT_TRUE(thread.Create());
    }
    EXPECT_FALSE(ran);
}

TEST(ThreadTest, AThrowingFunctionEndsWithMinusOne) {
    // The return type is spelled out because a body that only throws would be deduced as void.
    Thread thread([]() -> int32_t { throw std::runtime_error("escaped"); });
    ASSERT_TRUE(thread.Create());
    ASSERT_TRUE(thread.Resume());
    int32_t code = 0;
    ASSERT_TRUE(thread.Join(code));
    EXPECT_EQ(code, -1);
}

TEST(ThreadTest, AThreadMayDestroyItsOwnObject) {
    std::atomic<Thread*> self{nullptr};
    std::atomic<bool> deleted{false};
    auto* thread = new Thread([&] {
        delete self.load();
        deleted = true;
        return 0;
    });
    // Stored before Resume, since the function reads it as soon as the gate opens.
    self = thread;
    ASSERT_TRUE(thread->Create());
    ASSERT_TRUE(thread->Resume());
    while (!deleted) YieldThread();
}

TEST(ThreadTest, PriorityIndexesMapToNiceValuesFromLowestToHighest) {
    // Nice values run backwards: 19 is the lowest priority and -20 the highest, with index 3 as
    // the neutral 0.
    const int expected[kThreadPriorityCount] = {19, 10, 5, 0, -5, -10, -20};
    for (int index = 0; index < kThreadPriorityCount; ++index)
        EXPECT_EQ(NiceValueOfPriority(index), expected[index]) << index;
}

TEST(ThreadTest, LoweringPriorityApplies) {
    Thread thread([] { return 0; });
    ASSERT_TRUE(thread.SetPriority(static_cast<int>(ThreadPriority::BelowNormal))) << GetLastErrorText();
    EXPECT_TRUE(thread.IsCreated()) << "setting a priority creates the thread";
    EXPECT_EQ(thread.AppliedPriority(), static_cast<int>(ThreadPriority::BelowNormal));
    thread.Resume();
}

// Lowers a thread, then asks to raise it twice; true when the raises were
// refused and the calls still succeeded with the low priority kept.
bool RaisesAreRefusedButSucceed() {
    Thread thread([] { return 0; });
    const int lowest = static_cast<int>(ThreadPriority::Lowest);
    EXPECT_TRUE(thread.SetPriority(lowest));
    // Success alone does not tell whether the raise took effect; only AppliedPriority does.
    EXPECT_TRUE(thread.SetPriority(static_cast<int>(ThreadPriority::TimeCritical)));
    const bool keptAfterFirst = thread.AppliedPriority() == lowest;
    EXPECT_TRUE(thread.SetPriority(static_cast<int>(ThreadPriority::Normal)));
    const bool keptAfterSecond = thread.AppliedPriority() == lowest;
    // Releases the gate so that the function runs and the thread can finish.
    thread.Resume();
    return keptAfterFirst && keptAfterSecond;
}

// Run by the test below in a child process without privileges.
TEST(ThreadTest, DISABLED_RaisingPriorityIsRefusedHere) { EXPECT_TRUE(RaisesAreRefusedButSucceed()); }

TEST(ThreadTest, RaisingPriorityWithoutTheRightKeepsTheOldOneAndSucceeds) {
    if (RaisesAreRefusedButSucceed()) return;  // an ordinary user: the refusal was just checked
    // A privileged process may raise; check the refusal as a plain user. The
    // child's report file tells a failed test from a failed change of user.
    lh::test::TempFolder folder;
    // The child runs under another user id and must be able to write its report here.
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::all);
    const std::string report = folder.Join("child.json");
    // Runs this same test program again, limited to the disabled test, after setpriv has dropped
    // the user, groups and capabilities.
    const SpawnResult result = SpawnProcess(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all", "--bounding-set=-all",
         OwnModulePath(), "--gtest_filter=ThreadTest.DISABLED_RaisingPriorityIsRefusedHere",
         "--gtest_also_run_disabled_tests", "--gtest_output=json:" + report},
        "", true);
    // No report means the tests never ran in the child, for example because setpriv is missing, so
    // this is a skip and not a failure.
    if (!result.started || !std::filesystem::exists(report))
        GTEST_SKIP() << "could not run the check as an unprivileged user";
    EXPECT_EQ(result.exitCode, 0);
}

TEST(ThreadTest, BadPriorityIndexesAreRefused) {
    Thread thread([] { return 0; });
    // One step past either end of the valid range, -1 and 7.
    for (int index : {-1, kThreadPriorityCount}) {
        EXPECT_FALSE(thread.SetPriority(index)) << index;
        EXPECT_EQ(GetLastError(), EINVAL);
    }
    // A valid SetPriority creates the thread, but a refused one must not.
    EXPECT_FALSE(thread.IsCreated());
}

TEST(ThreadTest, ProcessorCountIsPositive) { EXPECT_GE(ProcessorCount(), 1); }

}  // namespace
}  // namespace lh::platform
