/*
 * Runs real system threads through YThread and checks status, exit code, priority, shutdown and
 * notifications. The tests wait by polling an atomic, the thread's own state or the owner queue,
 * so a broken state change mostly shows up as a hang. The thread functions capture test locals by
 * reference, which is why those locals are declared before the YThread: it is destroyed first, and
 * its destructor waits for the function to return.
 */
#include "core/concurrency/YThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/errors/YException.h"
#include "tests/core/concurrency/LogCapture.h"

namespace {

TEST(YThread, RunsItsFunctionAndKeepsTheResult) {
    std::atomic<int> runs{0};
    YThread thread([&] {
        ++runs;
        return 42;
    });
    // An idle thread already reads as ended. The loop below therefore depends on Start() having
    // set the running status before it returns; otherwise it would stop at once and the next check
    // would not see 42.
    EXPECT_EQ(thread.Status(), YThread::kStatusEnded);
    thread.Start();
    while (thread.Status() == YThread::kStatusRunning) std::this_thread::yield();
    EXPECT_EQ(thread.Status(), 42);
    EXPECT_EQ(runs.load(), 1);
}

TEST(YThread, StartsAgainAfterItsRunEnded) {
    std::atomic<int> runs{0};
    // The function returns its run number, so a status left over from the previous run cannot pass
    // for the new one.
    YThread thread([&] { return ++runs; });
    for (int i = 1; i <= 3; ++i) {
        thread.Start();
        while (thread.Status() == YThread::kStatusRunning) std::this_thread::yield();
        EXPECT_EQ(thread.Status(), i);
    }
    EXPECT_EQ(runs.load(), 3);
}

TEST(YThread, CreatedThreadWaitsUntilStarted) {
    std::atomic<bool> ran{false};
    YThread thread([&] {
        ran = true;
        return 0;
    });
    thread.Create();
    EXPECT_TRUE(thread.HasSystemThread());
    // Gives a thread that began too early time to set the flag before it is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran.load());
    thread.Start();
    while (!ran) std::this_thread::yield();
}

TEST(YThread, NeverStartedThreadEndsWithoutRunning) {
    std::atomic<bool> ran{false};
    {
        YThread thread([&] {
            ran = true;
            return 0;
        });
        // No Start() follows, so the destructor has to finish with a function that was never
        // called.
        thread.SetPriority(YThread::kPriorityNormal);
    }
    EXPECT_FALSE(ran.load());
}

// Raising the priority needs a right the test user may lack: the call
// must succeed either way, and the thread must still run.
TEST(YThread, EveryPriorityIsAcceptedBeforeStart) {
    for (int index = 0; index <= YThread::kPriorityTimeCritical; ++index) {
        std::atomic<bool> ran{false};
        YThread thread([&] {
            ran = true;
            // Returning the index ties the status to this pass. It must never equal
            // kStatusRunning, or the loop below would not end.
            return index;
        });
        EXPECT_NO_THROW(thread.SetPriority(index)) << index;
        thread.Start();
        while (thread.Status() == YThread::kStatusRunning) std::this_thread::yield();
        EXPECT_TRUE(ran.load());
        EXPECT_EQ(thread.Status(), index);
    }
}

TEST(YThread, BadPriorityIndexThrows) {
    YThread thread([] { return 0; });
    for (int index : {-1, 7}) {
        try {
            thread.SetPriority(index);
            // Reached only if SetPriority accepted the index.
            ADD_FAILURE() << index;
        } catch (const YException& e) {
            EXPECT_TRUE(e.Message() == "Could not set thread priority."_ys);
        }
    }
}

TEST(YThread, DestructorWaitsForTheFunctionToReturn) {
    std::atomic<bool> finished{false};
    std::atomic<bool> started{false};
    {
        YThread thread([&] {
            started = true;
            // Keeps the function busy after it has reported its start, so the destructor begins
            // while it is still running.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            finished = true;
            return 0;
        });
        thread.Start();
        while (!started) std::this_thread::yield();
    }
    EXPECT_TRUE(finished.load());
}

TEST(YThread, StopRequestIsSeenByTheFunction) {
    YThread* self = nullptr;
    std::atomic<int> loops{0};
    auto thread = std::make_unique<YThread>();
    // The function goes through this raw pointer because unique_ptr::reset() clears the smart
    // pointer before it deletes the object. Reading `thread` inside the loop would find null while
    // the destructor waits.
    self = thread.get();
    thread->SetFunction([&] {
        while (!self->StopRequested()) {
            ++loops;
            std::this_thread::yield();
        }
        return 7;
    });
    thread->Start();
    while (loops.load() == 0) std::this_thread::yield();
    thread.reset();  // asks it to stop and waits
    // Getting here is the check: had the function missed the request, reset() would not have
    // returned.
    SUCCEED();
}

TEST(YThread, FailuresEndWithExitCodeMinusOne) {
    struct Case {
        const char* name;
        std::function<int32_t()> function;
        bool logged;
    };
    const Case cases[] = {
        {"empty function", {}, true},
        {"framework failure", []() -> int32_t { throw YException("x"_ys); }, false},
        {"foreign failure", []() -> int32_t { throw std::runtime_error("x"); }, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        YThread thread(c.function);
        // The loop polls ExitCode() because Status() stays at kStatusRunning after a failed run.
        thread.Start();
        while (thread.ExitCode() == 0) std::this_thread::yield();
        EXPECT_EQ(thread.ExitCode(), -1) << c.name;
        EXPECT_EQ(thread.Status(), YThread::kStatusRunning) << c.name;  // status keeps what it had
        // Taking the lines right away requires the log entry to be written before the exit code
        // turns to -1.
        const auto lines = log.Take();
        if (c.logged) {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_EQ(lines[0], "SYSTEM EXCEPTION! YThreadProc") << c.name;
        } else {
            EXPECT_TRUE(lines.empty()) << c.name;
        }
    }
}

// Receives the started and finished notifications.
class Watcher : public YTrackedObject {
public:
    void OnStarted(YEventPayload* p) {
        startedSender = p->sender;
        startedQueue = p->queue;
    }
    void OnFinished(YEventPayload* p) { finishedSender = p->sender; }
    std::atomic<void*> startedSender{nullptr};
    // Starts out non-null so that the later check for null proves the handler stored the payload's
    // queue.
    void* startedQueue = reinterpret_cast<void*>(1);
    void* finishedSender = nullptr;
};

TEST(YThread, StartedRunsOnTheThreadAndFinishedIsPostedToTheOwnerQueue) {
    // Only EXPECT checks are used below: an ASSERT would return early and leave this switched on
    // for later tests.
    SetGlobalLockActive(true);
    YEventQueue queue;
    Watcher watcher;
    {
        YThread thread([] { return 1; });
        thread.Started().Connect(&watcher, &Watcher::OnStarted);
        thread.Finished().Connect(&watcher, &Watcher::OnFinished);
        thread.SetOwnerQueue(&queue);
        thread.Start();
        while (queue.EntryCount() == 0) std::this_thread::yield();
        EXPECT_EQ(watcher.startedSender.load(), &thread);
        EXPECT_EQ(watcher.startedQueue, nullptr);
        // The finished entry is queued but not delivered; the handler runs inside ExecuteAll(), on
        // the test's own thread, so a plain pointer is enough for it.
        EXPECT_EQ(watcher.finishedSender, nullptr);
        queue.ExecuteAll();
        EXPECT_EQ(watcher.finishedSender, &thread);
    }
    SetGlobalLockActive(false);
}

}  // namespace
