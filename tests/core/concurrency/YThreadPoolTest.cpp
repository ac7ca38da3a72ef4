#include "core/concurrency/YThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/errors/YException.h"
#include "tests/core/concurrency/LogCapture.h"
#include "tests/support/LockHolder.h"
#include "tests/support/Patience.h"

// Counts the mutex locks this thread takes (mutex, lock_guard and condition
// waits all come through here), so that a real-time road can be shown to
// take none. Sanitizers intercept the call themselves: no counting there.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#include <pthread.h>
#define LH_COUNTS_MUTEX_LOCKS 1
namespace {
thread_local int64_t tMutexLocks = 0;
}
// The C library's own entry, which it keeps under a second name.
extern "C" int LibraryMutexLock(pthread_mutex_t* mutex);
__asm__(".symver LibraryMutexLock,__pthread_mutex_lock@GLIBC_2.2.5");
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    ++tMutexLocks;
    return LibraryMutexLock(mutex);
}
#endif

namespace {

// A task that records its runs into a shared order list.
class RecordingTask : public YTask {
public:
    RecordingTask(std::vector<std::string>* order = nullptr, std::mutex* mutex = nullptr, std::string name = "")
        : order_(order), mutex_(mutex), name_(std::move(name)) {}
    void Run(YTaskQueue*, YWorkerThread*) override {
        runs.fetch_add(1);
        if (order_ != nullptr) {
            std::lock_guard<std::mutex> lock(*mutex_);
            order_->push_back(name_);
        }
        while (hold.load()) std::this_thread::yield();
    }
    bool IsReady() override { return ready.load(); }

    std::atomic<int> runs{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> ready{true};

private:
    std::vector<std::string>* order_;
    std::mutex* mutex_;
    std::string name_;
};

// Waits until the task's Run has begun: the state turns to running a moment
// before Run is called, and a cancel in that moment skips the run.
void WaitUntilRunning(const RecordingTask& task) {
    while (task.GetState() != YTask::kRunning || task.runs.load() == 0) std::this_thread::yield();
}

// The two ways in: Add under the queue's lock, AddFromAudio without it.
struct Road {
    const char* name;
    bool (*add)(YTaskQueue&, YTask&, int32_t level);
};
const Road kRoads[] = {
    {"Add", [](YTaskQueue& q, YTask& t, int32_t level) { return q.Add(&t, level, true); }},
    {"AddFromAudio", [](YTaskQueue& q, YTask& t, int32_t level) { return q.AddFromAudio(&t, level, true); }},
};

TEST(YThreadPool, WorkerCountFollowsTheProcessors) {
    struct Case {
        int32_t requested, processors, expected;
    };
    const Case cases[] = {{-1, 4, 8}, {-1, 16, 16}, {-1, 8, 8}, {3, 16, 3}, {0, 4, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(YThreadPool::WorkerCountFor(c.requested, c.processors), c.expected)
            << c.requested << " " << c.processors;
    }
}

TEST(YThreadPool, StartTwiceKeepsTheWorkers) {
    YThreadPool pool;
    pool.Start(-1);
    const int32_t n = pool.WorkerCount();
    EXPECT_GE(n, 8);
    pool.Start(-1);
    EXPECT_EQ(pool.WorkerCount(), n);
    pool.Start(2);
    EXPECT_EQ(pool.WorkerCount(), 2);
    pool.Stop();
    EXPECT_EQ(pool.WorkerCount(), 0);
}

// Either way in; a chained task follows its predecessor.
TEST(YThreadPool, HigherLevelsRunFirstAndEachLevelInOrder) {
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        YThreadPool pool;
        pool.Start(1);
        std::vector<std::string> order;
        std::mutex mutex;
        RecordingTask blocker(&order, &mutex, "blocker");
        blocker.hold = true;
        pool.Add(&blocker, 2, true);
        WaitUntilRunning(blocker);
        RecordingTask low(&order, &mutex, "low"), high1(&order, &mutex, "high1"), high2(&order, &mutex, "high2"),
            then(&order, &mutex, "then");
        high2.SetNext(&then);
        EXPECT_TRUE(road.add(pool, low, 0));
        EXPECT_TRUE(road.add(pool, high1, 4));
        EXPECT_TRUE(road.add(pool, high2, 4));
        EXPECT_EQ(pool.QueuedCount(4), 2);
        blocker.hold = false;
        low.Wait();
        high1.Wait();
        high2.Wait();
        then.Wait();
        EXPECT_EQ(order, (std::vector<std::string>{"blocker", "high1", "high2", "then", "low"}));
    }
}

TEST(YThreadPool, TaskThatIsNotReadyIsPassedOver) {
    YThreadPool pool;
    pool.Start(1);
    RecordingTask waiting, behind;
    waiting.ready = false;
    pool.Add(&waiting, 2, true);
    pool.Add(&behind, 2, true);
    behind.Wait();
    EXPECT_EQ(behind.runs.load(), 1);
    EXPECT_EQ(waiting.GetState(), YTask::kQueued);
    EXPECT_EQ(waiting.runs.load(), 0);
    EXPECT_TRUE(pool.Cancel(&waiting, 0));
}

TEST(YThreadPool, AddingAQueuedTaskLeavesItWhereItIs) {
    RecordingTask task;  // outlives the queue, which unlinks it at its end
    YTaskQueue queue;    // no workers: tasks stay queued
    EXPECT_TRUE(queue.Add(&task, 1, true));
    EXPECT_FALSE(queue.Add(&task, 3, true));
    EXPECT_EQ(queue.QueuedCount(1), 1);
    EXPECT_EQ(queue.QueuedCount(3), 0);
}

TEST(YThreadPool, CancelTakesAQueuedTaskOutAndFailsForAnIdleOne) {
    YTaskQueue queue;
    RecordingTask task, idle;
    queue.Add(&task, 2, true);
    EXPECT_TRUE(queue.Cancel(&task, 0));
    EXPECT_EQ(task.GetState(), YTask::kIdle);
    EXPECT_EQ(queue.QueuedCount(2), 0);
    EXPECT_FALSE(queue.Cancel(&idle, 0));
}

TEST(YThreadPool, CancellingAChainedQueuedTaskSucceedsAndDropsTheChain) {
    YTaskQueue queue;
    RecordingTask task, chained;
    task.SetNext(&chained);
    queue.Add(&task, 2, true);
    EXPECT_TRUE(queue.Cancel(&task, 0));
    EXPECT_EQ(task.GetNext(), nullptr);
    EXPECT_EQ(task.GetState(), YTask::kIdle);
}

TEST(YThreadPool, CancelOfARunningTaskWaitsForItsEnd) {
    YThreadPool pool;
    pool.Start(1);
    RecordingTask task;
    task.hold = true;
    pool.Add(&task, 2, true);
    WaitUntilRunning(task);
    EXPECT_FALSE(pool.Cancel(&task, 0));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        task.hold = false;
    });
    EXPECT_TRUE(pool.Cancel(&task, 5000));
    release.join();
    task.Wait();
    EXPECT_EQ(task.runs.load(), 1);
}

TEST(YThreadPool, ChainedTaskRunsAfterItsPredecessor) {
    YThreadPool pool;
    pool.Start(2);
    std::vector<std::string> order;
    std::mutex mutex;
    RecordingTask first(&order, &mutex, "first"), second(&order, &mutex, "second");
    first.SetNext(&second);
    pool.Add(&first, 2, true);
    first.Wait();  // the chained task is queued before first ends
    second.Wait();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST(YTask, SetNextRefusesASecondChainedTask) {
    RecordingTask task, a, b;
    task.SetNext(&a);
    task.SetNext(&a);
    try {
        task.SetNext(&b);
        FAIL();
    } catch (const YException& e) {
        EXPECT_TRUE(e.Message() == "Next task already set."_ys);
    }
    EXPECT_EQ(task.GetNext(), &a);
}

// Adding a running task chains it: it runs once more after the current run,
// however often it was added meanwhile.
TEST(YThreadPool, AddingARunningTaskRunsItOnceMore) {
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        YThreadPool pool;
        pool.Start(2);
        RecordingTask task;
        task.hold = true;
        road.add(pool, task, 2);
        WaitUntilRunning(task);
        EXPECT_TRUE(road.add(pool, task, 2));
        EXPECT_TRUE(road.add(pool, task, 2));
        EXPECT_EQ(pool.QueuedCount(2), 0);
        task.hold = false;
        // The second run follows the first (for two seconds at most, so that
        // a lost one fails instead of hanging).
        for (int i = 0; i < 2000 && task.runs.load() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        task.Wait();
        EXPECT_EQ(task.runs.load(), 2);
        EXPECT_EQ(task.GetNext(), nullptr);
    }
}

// A task cancelled during its run keeps itself and its chained task from
// running again.
TEST(YThreadPool, CancelDuringARunDropsTheChain) {
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        YThreadPool pool;
        pool.Start(2);
        RecordingTask task, chained;
        for (bool chainToSelf : {true, false}) {
            task.runs = 0;
            task.hold = true;
            if (!chainToSelf) task.SetNext(&chained);
            road.add(pool, task, 2);
            WaitUntilRunning(task);
            if (chainToSelf) {
                EXPECT_TRUE(road.add(pool, task, 2));
            }
            EXPECT_FALSE(pool.Cancel(&task, 0));  // running: not interrupted
            task.hold = false;
            task.Wait();
            EXPECT_EQ(task.runs.load(), 1) << chainToSelf;
            EXPECT_EQ(task.GetNext(), nullptr) << chainToSelf;
        }
        EXPECT_EQ(chained.runs.load(), 0);
        road.add(pool, task, 2);  // queued again, it runs again
        task.Wait();
        EXPECT_EQ(task.runs.load(), 2);
    }
}

class ThrowingTask : public YTask {
public:
    explicit ThrowingTask(bool foreign) : foreign_(foreign) {}
    void Run(YTaskQueue*, YWorkerThread*) override {
        ++runs;
        if (foreign_) throw std::runtime_error("boom");
        throw YException(runs == 1 ? "m1"_ys : "m2"_ys);
    }
    int runs = 0;

private:
    bool foreign_;
};

TEST(YThreadPool, FailuresAreRecordedInTheTask) {
    YThreadPool pool;
    pool.Start(1);
    ThrowingTask task(false);
    pool.Add(&task, 2, true);
    task.Wait();
    pool.Add(&task, 2, true);
    task.Wait();
    EXPECT_TRUE(task.GetErrors() == "m1\nm2"_ys);
}

// A foreign failure neither kills the worker nor leaves the task running.
TEST(YThreadPool, ForeignFailureKeepsTheWorkerAndEndsTheTask) {
    LogCapture log;
    YThreadPool pool;
    pool.Start(1);
    ThrowingTask failing(true);
    pool.Add(&failing, 2, true);
    failing.Wait();
    EXPECT_EQ(failing.GetState(), YTask::kIdle);
    EXPECT_TRUE(failing.GetErrors() == "SYSTEM EXCEPTION! YTaskQueue::RunTask"_ys);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"SYSTEM EXCEPTION! YTaskQueue::RunTask"});
    RecordingTask after;
    pool.Add(&after, 2, true);
    after.Wait();
    EXPECT_EQ(after.runs.load(), 1);
}

TEST(YTask, NameIsTheAddressInSixteenHexDigits) {
    RecordingTask task;
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&task)));
    const YString name = task.GetName();
    ASSERT_EQ(name.Length(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(name.CharAt(i), static_cast<char16_t>(expected[i]));
}

// Tasks that queue further tasks from inside their run.
class FanOutTask : public YTask {
public:
    void Run(YTaskQueue* queue, YWorkerThread*) override {
        total->fetch_add(1);
        for (FanOutTask* child : children) queue->Add(child, 2, true);
    }
    std::vector<FanOutTask*> children;
    std::atomic<int>* total = nullptr;
};

TEST(YThreadPool, ManyTasksAllRunExactlyOnce) {
    YThreadPool pool;
    pool.Start(4);
    std::atomic<int> total{0};
    constexpr int kRoots = 50;
    constexpr int kChildren = 20;
    std::vector<FanOutTask> roots(kRoots);
    std::vector<FanOutTask> children(kRoots * kChildren);
    for (int r = 0; r < kRoots; ++r) {
        roots[r].total = &total;
        for (int c = 0; c < kChildren; ++c) {
            FanOutTask& child = children[r * kChildren + c];
            child.total = &total;
            roots[r].children.push_back(&child);
        }
    }
    for (FanOutTask& root : roots) pool.Add(&root, 2, true);
    // A root queues its children before it ends, so once it is idle each
    // child is queued, running or done.
    for (FanOutTask& root : roots) root.Wait();
    for (FanOutTask& child : children) child.Wait();
    EXPECT_EQ(total.load(), kRoots * (kChildren + 1));
}

// Stopping waits for the running task; a task still queued (here one that
// is never ready) stays unrun and the pool's end leaves it idle for its
// owner.
TEST(YThreadPool, DestroyedPoolLeavesQueuedTasksIdleAndUnrun) {
    RecordingTask running, queued;
    {
        YThreadPool pool;
        pool.Start(1);
        running.hold = true;
        pool.Add(&running, 2, true);
        WaitUntilRunning(running);
        queued.ready = false;
        pool.Add(&queued, 2, true);
        std::thread release([&running] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            running.hold = false;
        });
        pool.Stop();
        release.join();
        EXPECT_EQ(running.runs.load(), 1);
        EXPECT_EQ(running.GetState(), YTask::kIdle);
    }
    EXPECT_EQ(queued.runs.load(), 0);
    EXPECT_EQ(queued.GetState(), YTask::kIdle);
}

// Workers of a high-priority pool start although raising the priority may
// be refused to this process.
TEST(YThreadPool, HighPriorityWorkersStartWithoutTheRightToRaise) {
    YThreadPool pool;
    pool.SetWorkerPriority(YThread::kPriorityHighest);
    EXPECT_NO_THROW(pool.Start(2));
    RecordingTask task;
    pool.Add(&task, 2, true);
    task.Wait();
    EXPECT_EQ(task.runs.load(), 1);
}

// ---------------------------------------------------------------- hand-over

// A queue or pool whose lock a test can hold, as another producer or a
// worker taking work does.
template <class Base>
class Holdable : public Base {
public:
    YCriticalSection& QueueLock() { return this->lock_; }
};

// A pool that tells how many of its workers sleep for want of a wake-up.
class Sleepable : public YThreadPool {
public:
    int32_t Sleeping() const { return -std::min(semaphore_.Count(), 0); }
};

// What a queued task goes through does not depend on how it came in: it
// counts at its level, a second add leaves it where it is, Cancel takes it
// out with its chain, and a queue's end leaves it idle (the order workers
// run tasks in is in HigherLevelsRunFirstAndEachLevelInOrder).
TEST(YTaskHandOver, AHandedTaskIsQueuedAsAnAddedOne) {
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        RecordingTask task, chained, left;  // outlive the queue, which unlinks them at its end
        {
            YTaskQueue queue;  // no workers: tasks stay queued
            EXPECT_TRUE(road.add(queue, task, 1));
            EXPECT_EQ(task.GetState(), YTask::kQueued);
            EXPECT_FALSE(road.add(queue, task, 3));
            EXPECT_FALSE(queue.Add(&task, 3, true));
            EXPECT_FALSE(queue.AddFromAudio(&task, 3));
            EXPECT_EQ(queue.QueuedCount(1), 1);
            EXPECT_EQ(queue.QueuedCount(3), 0);

            task.SetNext(&chained);
            EXPECT_TRUE(queue.Cancel(&task, 0));
            EXPECT_EQ(task.GetState(), YTask::kIdle);
            EXPECT_EQ(task.GetNext(), nullptr);
            EXPECT_EQ(queue.QueuedCount(1), 0);
            EXPECT_FALSE(queue.Cancel(&task, 0)) << "idle now";

            EXPECT_TRUE(road.add(queue, task, 2)) << "queued again after the cancel";
            EXPECT_TRUE(road.add(queue, left, 2));
            EXPECT_TRUE(queue.Cancel(&task, 0));
            EXPECT_EQ(queue.QueuedCount(2), 1);
            EXPECT_TRUE(road.add(queue, task, 4)) << "nothing takes it in before the queue ends";
        }
        EXPECT_EQ(left.GetState(), YTask::kIdle) << "the queue's end";
        EXPECT_EQ(task.GetState(), YTask::kIdle) << "the queue's end";
        EXPECT_EQ(task.runs.load() + chained.runs.load() + left.runs.load(), 0);
    }
}

// Without the lock there is no chaining: a running task is refused and
// runs once; it can be handed over again once it has ended.
TEST(YTaskHandOver, ARunningTaskIsRefusedAndRunsOnce) {
    YThreadPool pool;
    pool.Start(2);
    RecordingTask task;
    task.hold = true;
    ASSERT_TRUE(pool.AddFromAudio(&task, 2));
    WaitUntilRunning(task);
    EXPECT_FALSE(pool.AddFromAudio(&task, 2));
    EXPECT_EQ(task.GetNext(), nullptr);
    task.hold = false;
    task.Wait();
    EXPECT_EQ(task.runs.load(), 1);
    EXPECT_TRUE(pool.AddFromAudio(&task, 2));
    task.Wait();
    EXPECT_EQ(task.runs.load(), 2);
}

// A real-time producer never waits for the queue's lock: the hand-over
// ends while another thread holds it, and the task runs once it is free.
TEST(YTaskHandOver, HandingOverNeverWaitsForTheQueuesLock) {
    Holdable<YThreadPool> pool;
    pool.Start(2);
    RecordingTask task;
    {
        lh::test::LockHolder holder(pool.QueueLock());
        EXPECT_TRUE(pool.AddFromAudio(&task, 3));
        EXPECT_FALSE(holder.Released()) << "the hand-over waited for the queue's lock";
        EXPECT_EQ(task.runs.load(), 0);
    }
    task.Wait();
    EXPECT_EQ(task.runs.load(), 1);
}

// A task handed over waits in its list until the next holder of the
// queue's lock moves it into its level: whatever that holder queues itself
// (an Add, the task chained to a run that ends, a task chained to itself
// or marked to run once more) comes after it at the same level, so a level
// runs in the order its tasks came in, whichever way each came.
TEST(YTaskHandOver, ALevelRunsInTheOrderItsTasksCameInEitherWay) {
    struct Case {
        const char* name;
        // Queues `later` at level 2 under the lock, after `handed` was handed
        // over at level 2; `runner` was taken by the worker and is running.
        void (*queueLater)(YTaskQueue&, YWorkerThread&, RecordingTask& runner, RecordingTask& later);
    };
    const Case cases[] = {
        {"an Add", [](YTaskQueue& q, YWorkerThread&, RecordingTask&, RecordingTask& later) { q.Add(&later, 2, true); }},
        {"the task chained to a run that ends",
         [](YTaskQueue& q, YWorkerThread& w, RecordingTask& runner, RecordingTask& later) {
             runner.SetNext(&later);
             q.RunTask(&runner, &w);
         }},
        {"a task chained to itself",
         [](YTaskQueue& q, YWorkerThread& w, RecordingTask& runner, RecordingTask&) {
             ASSERT_TRUE(q.Add(&runner, 2, true));
             q.RunTask(&runner, &w);
         }},
        {"a running task a hand-over marked to run once more",
         [](YTaskQueue& q, YWorkerThread& w, RecordingTask& runner, RecordingTask&) {
             ASSERT_TRUE(q.AddFromAudio(&runner, 2, true));
             q.RunTask(&runner, &w);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTask runner, handed, later;  // outlive the queue
        YTaskQueue queue;                     // no workers: this thread takes the tasks
        YWorkerThread worker(&queue);         // never started
        ASSERT_TRUE(queue.Add(&runner, 2, true));
        ASSERT_EQ(queue.GetNextTask(&worker), &runner);
        ASSERT_TRUE(queue.AddFromAudio(&handed, 2));
        c.queueLater(queue, worker, runner, later);
        RecordingTask* const expectedLater = later.GetState() == YTask::kQueued ? &later : &runner;
        ASSERT_EQ(expectedLater->GetState(), YTask::kQueued);
        // Each task taken is run, so a wrong order ends the case.
        ASSERT_EQ(queue.GetNextTask(&worker), &handed) << "the task handed over first runs first";
        queue.RunTask(&handed, &worker);
        ASSERT_EQ(queue.GetNextTask(&worker), expectedLater);
        queue.RunTask(expectedLater, &worker);
        EXPECT_EQ(queue.GetNextTask(&worker), nullptr);
    }
}

// Waking a worker that sleeps is the one system call a hand-over may make,
// and it never waits: no mutex is taken on the way, so a real-time thread
// never waits for a worker (or another producer) that holds one and was
// preempted. Each case hands over while every worker sleeps.
TEST(YTaskHandOver, WakingASleepingWorkerTakesNoMutex) {
#if !defined(LH_COUNTS_MUTEX_LOCKS)
    GTEST_SKIP() << "the sanitizer owns pthread_mutex_lock";
#else
    for (int32_t workers : {1, 3}) {
        SCOPED_TRACE(workers);
        Sleepable pool;
        pool.Start(workers);
        std::vector<RecordingTask> tasks(static_cast<size_t>(workers));
        for (int round = 0; round < 3; ++round) {
            while (pool.Sleeping() < workers) std::this_thread::yield();
            const int64_t before = tMutexLocks;
            for (RecordingTask& task : tasks) ASSERT_TRUE(pool.AddFromAudio(&task, 2));
            EXPECT_EQ(tMutexLocks - before, 0) << "round " << round;
            for (RecordingTask& task : tasks) task.Wait();
        }
        for (RecordingTask& task : tasks) EXPECT_EQ(task.runs.load(), 3);
    }
#endif
}

// A pool stopped while tasks wait in the hand-over list (its one worker
// busy, so nothing took them into the levels): they stay queued and unrun,
// Cancel takes one out, a restarted pool runs the others, and a pool that
// ends leaves one that is never ready idle for its owner.
TEST(YTaskHandOver, APoolStoppingWithTasksHandedOverLeavesThemQueuedCancellableAndIdleAtItsEnd) {
    RecordingTask blocker, cancelled, runLater, neverReady;
    {
        YThreadPool pool;
        pool.Start(1);
        blocker.hold = true;
        pool.Add(&blocker, 2, true);
        WaitUntilRunning(blocker);
        neverReady.ready = false;
        for (RecordingTask* task : {&cancelled, &runLater, &neverReady}) ASSERT_TRUE(pool.AddFromAudio(task, 2));
        std::thread release([&blocker] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            blocker.hold = false;
        });
        pool.Stop();
        release.join();
        EXPECT_EQ(pool.QueuedCount(2), 3);
        EXPECT_EQ(runLater.GetState(), YTask::kQueued);
        EXPECT_TRUE(pool.Cancel(&cancelled, 0));
        EXPECT_EQ(cancelled.GetState(), YTask::kIdle);
        pool.Start(1);
        runLater.Wait();
        EXPECT_EQ(runLater.runs.load(), 1);
    }
    EXPECT_EQ(cancelled.runs.load(), 0);
    EXPECT_EQ(neverReady.runs.load(), 0);
    EXPECT_EQ(neverReady.GetState(), YTask::kIdle);
}

// Several real-time producers, a producer through the lock (racing one of
// them for the same tasks) and a thread cancelling, all at once: every
// queuing of a task nobody cancels runs exactly once, a cancelled one at
// most once, and every task ends idle with the queue empty.
TEST(YTaskHandOver, ProducersOnSeveralThreadsWithCancelsLoseAndRepeatNothing) {
    constexpr int kProducers = 4;
    constexpr int kTasksEach = 6;
    constexpr int kRounds = 300;
    YThreadPool pool;
    pool.Start(3);
    struct Counted {
        RecordingTask task;
        std::atomic<int> queued{0};
        std::atomic<int> removed{0};
    };
    std::vector<Counted> kept(kProducers * kTasksEach), cancellable(kProducers * kTasksEach);
    std::atomic<bool> done{false};
    std::atomic<int> removedTotal{0};
    std::vector<std::thread> threads;
    // On until the cancels have met a queued task, however the threads are
    // scheduled: on a loaded machine the canceller may not get to run
    // within any fixed number of rounds.
    const lh::test::Deadline giveUp;
    const auto more = [&](int round) { return round < kRounds || (removedTotal == 0 && !giveUp.Passed()); };
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int round = 0; more(round); ++round) {
                for (int i = 0; i < kTasksEach; ++i) {
                    for (std::vector<Counted>* group : {&kept, &cancellable}) {
                        // The last producer queues through the lock, the
                        // tasks the first hands over: both race for them.
                        const bool locked = p == kProducers - 1;
                        Counted& c = (*group)[(locked ? 0 : p) * kTasksEach + i];
                        const bool queued =
                            locked ? pool.Add(&c.task, round % 5, false) : pool.AddFromAudio(&c.task, round % 5);
                        if (queued) c.queued.fetch_add(1);
                    }
                }
            }
        });
    }
    std::thread canceller([&] {
        while (!done) {
            for (Counted& c : cancellable) {
                if (pool.Cancel(&c.task, 0)) {
                    c.removed.fetch_add(1);
                    removedTotal.fetch_add(1);
                }
            }
        }
    });
    for (std::thread& t : threads) t.join();
    done = true;
    canceller.join();
    for (Counted& c : kept) {
        c.task.Wait();
        EXPECT_EQ(c.task.runs.load(), c.queued.load());
        EXPECT_EQ(c.task.GetState(), YTask::kIdle);
    }
    for (Counted& c : cancellable) {
        c.task.Wait();
        EXPECT_LE(c.task.runs.load() + c.removed.load(), c.queued.load());
        EXPECT_EQ(c.task.GetState(), YTask::kIdle);
    }
    EXPECT_GT(removedTotal.load(), 0) << "the cancels met queued tasks";
    for (int32_t level = 0; level < YTaskQueue::kLevelCount; ++level) EXPECT_EQ(pool.QueuedCount(level), 0);
}

// A request counted on real-time threads and handed over with chain while
// the task may be running is never left unserved: once the producers stop
// and the task is idle, its last run saw the last request. The task's
// runs are short, so ends of runs and marks keep meeting.
TEST(YTaskHandOver, AChainedHandOverNeverStrandsARequest) {
    class ServingTask : public YTask {
    public:
        void Run(YTaskQueue*, YWorkerThread*) override {
            served.store(requested.load(std::memory_order_acquire), std::memory_order_release);
        }
        std::atomic<int64_t> requested{0}, served{0};
    };
    YThreadPool pool;
    pool.Start(2);
    constexpr int kProducers = 2;
    constexpr int kRequests = 20000;
    for (int round = 0; round < 5; ++round) {
        ServingTask task;
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&] {
                for (int i = 0; i < kRequests; ++i) {
                    task.requested.fetch_add(1, std::memory_order_acq_rel);
                    // Queued, marked to run once more, or queued already.
                    pool.AddFromAudio(&task, 2, true);
                }
            });
        }
        for (std::thread& t : producers) t.join();
        task.Wait();
        EXPECT_EQ(task.served.load(), int64_t{kProducers} * kRequests) << "round " << round;
    }
}

TEST(Threading, ShutDownStopsThePoolsBeforeTheGlobalLock) {
    StartThreading();
    EXPECT_TRUE(IsGlobalLockActive());
    EXPECT_EQ(GetHighPriorityThreadPool().GetWorkerPriority(), YThread::kPriorityHighest);
    GetSharedThreadPool().Start(2);
    RecordingTask task;
    GetSharedThreadPool().Add(&task, 2, true);
    task.Wait();
    StopThreading();
    EXPECT_EQ(GetSharedThreadPool().WorkerCount(), 0);
    EXPECT_FALSE(IsGlobalLockActive());
}

}  // namespace
