#pragma once
// Units of work (YTask) queued at five priority levels and run by a pool of
// worker threads. Tasks are linked intrusively, so queuing never allocates;
// a worker sleeps on a fast semaphore, so waking one costs a system call
// only when it actually sleeps. A real-time thread hands tasks over without
// taking the queue's lock (AddFromAudio): they wait in a lock-free list that
// whoever next takes the lock moves into the levels.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YSemaphore.h"
#include "core/concurrency/YThread.h"
#include "core/containers/YArray.h"
#include "core/strings/YString.h"

class YTaskQueue;
class YWorkerThread;

class YTask {
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kQueued = 1;
    static constexpr int32_t kRunning = 2;
    static constexpr int32_t kDefaultLevel = 2;

    YTask() = default;
    YTask(const YTask&) = delete;
    YTask& operator=(const YTask&) = delete;
    // A task must stay alive until it is idle and not queued.
    virtual ~YTask() = default;

    // The work, run on a worker without any framework lock held. It may
    // queue further tasks, itself included (then it runs once more).
    virtual void Run(YTaskQueue* queue, YWorkerThread* worker) {}
    // A task that is not ready stays queued and is passed over.
    virtual bool IsReady() { return true; }
    // The base names the task by its address in 16 hexadecimal digits.
    virtual YString GetName();

    // Chains a task to queue (at the default level) when this one has run.
    // Throws "Next task already set." when another one is chained already.
    void SetNext(YTask* task);
    YTask* GetNext() const { return nextTask_; }

    // Returns once the task is idle: spins briefly, then yields and sleeps,
    // so a waiter never starves the worker it waits for.
    void Wait() const;

    int32_t GetState() const {
        const int32_t state = state_.load(std::memory_order_acquire);
        return state == kRunningAgain ? kRunning : state;
    }
    bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire) != 0; }
    // Messages of the failures of Run, separated by line feeds. Read it when
    // the task is idle.
    const YString& GetErrors() const { return errors_; }

private:
    friend class YTaskQueue;
    // Running, and marked by AddFromAudio to run once more (GetState shows
    // it as running).
    static constexpr int32_t kRunningAgain = 3;

    YTask* previous_ = nullptr;  // links of the level it is queued in
    YTask* next_ = nullptr;
    int32_t level_ = 0;            // the level it is queued in (or is to be, while handed over)
    bool linked_ = false;          // in a level's list; under the queue's lock
    YTask* handedNext_ = nullptr;  // link of the lock-free hand-over list
    std::atomic<int32_t> cancelled_{0};
    std::atomic<int32_t> state_{kIdle};
    // The level of the one more run a state of kRunningAgain asks for.
    std::atomic<int32_t> againLevel_{0};
    YTask* nextTask_ = nullptr;
    int32_t nextLevel_ = kDefaultLevel;
    YString errors_;
};

class YTaskQueue {
public:
    static constexpr int32_t kLevelCount = 5;  // level 4 is served first

    YTaskQueue() = default;
    YTaskQueue(const YTaskQueue&) = delete;
    YTaskQueue& operator=(const YTaskQueue&) = delete;
    // Unlinks every task still queued; the tasks belong to their owners.
    virtual ~YTaskQueue();

    // Queues an idle task at level (0 to 4). False for a task that is
    // queued already. A running task with chain set is chained to itself
    // and runs once more when it has finished.
    bool Add(YTask* task, int32_t level = YTask::kDefaultLevel, bool chain = true);
    // Queues an idle task at level (0 to 4) from a thread that must never
    // wait: no lock, no allocation, and a system call only to wake a worker
    // that sleeps. The task is queued from then on: Cancel takes it out,
    // and its runs, chain and errors are those of a task queued by Add.
    // False for a task that is queued already. A running task with chain
    // set is marked to run once more, at level, when it has finished (true;
    // however often it is marked meanwhile; a cancel drops the mark).
    // Without chain a running task is refused (false).
    bool AddFromAudio(YTask* task, int32_t level = YTask::kDefaultLevel, bool chain = false);
    // Keeps a task, and its chained task, from running (again). True for a
    // queued task, which leaves the queue, and for a running one when
    // waitMilliseconds > 0 (it waits up to that long for the run to end).
    // A running task is never interrupted.
    bool Cancel(YTask* task, int32_t waitMilliseconds);

    // For workers: takes the first ready task, highest level first.
    YTask* GetNextTask(YWorkerThread* worker);
    // For workers: runs a task taken by GetNextTask. Any failure of the
    // task is recorded in its errors; the task always ends idle (or queued
    // again when it was chained to itself).
    int32_t RunTask(YTask* task, YWorkerThread* worker);

    int32_t QueuedCount(int32_t level) const;

protected:
    // Wakes one worker.
    void Wake() { semaphore_.Unlock(); }
    // The worker now running task, or null.
    virtual YWorkerThread* FindWorkerRunning(YTask* task) { return nullptr; }
    void UnlinkAll();

    struct Level {
        YTask* head = nullptr;
        YTask* tail = nullptr;
        int32_t count = 0;
    };

    Level levels_[kLevelCount];
    mutable YCriticalSection lock_;
    YFastSemaphore semaphore_;  // wake-ups not yet taken
    // Tasks handed over by AddFromAudio, newest first. Producers only push;
    // the list is taken whole, under lock_, by one exchange, so a node is
    // never popped singly and its address coming back cannot fool a push.
    std::atomic<YTask*> handed_{nullptr};

private:
    friend class YWorkerThread;
    // Takes one wake-up for worker, spinning briefly before it sleeps.
    bool TakeWakeUp(const YWorkerThread& worker);
    // Under lock_: true when the task was appended (a wake-up is due).
    bool AddLocked(YTask* task, int32_t level, bool chain);
    // Under lock_: moves the handed-over tasks into their levels, in the
    // order they were handed.
    void TakeHandedLocked();
    void Append(YTask* task, int32_t level);
    void Unlink(YTask* task);
    void RunGuarded(YTask* task, YWorkerThread* worker);
    // Under lock_: queues the task chained to a finished one.
    bool QueueChained(YTask* task, YTask* next);
};

class YWorkerThread : public YThread {
public:
    explicit YWorkerThread(YTaskQueue* pool) : pool_(pool) {}
    ~YWorkerThread() override { StopAndWait(); }

    // The worker loop: wait for a wake-up, take a task, run it.
    int32_t Run() override;
    YTask* GetCurrent() const { return current_.load(std::memory_order_acquire); }

private:
    friend class YTaskQueue;
    YTaskQueue* pool_;
    std::atomic<YTask*> current_{nullptr};
};

class YThreadPool : public YTaskQueue {
public:
    YThreadPool() = default;
    ~YThreadPool() override;

    // Starts count workers; a negative count means one per processor, but
    // at least 8. Nothing happens when the pool has that many already.
    // Start and Stop must not run at the same time on one pool.
    void Start(int32_t count);
    // Stops and deletes every worker; a task being run is finished first.
    void Stop();

    int32_t WorkerCount() const { return workers_.GetCount(); }
    // The priority index given to every worker that Start makes.
    void SetWorkerPriority(int32_t index) { priority_ = index; }
    int32_t GetWorkerPriority() const { return priority_; }

    // The number of workers Start makes for a request.
    static int32_t WorkerCountFor(int32_t requested, int32_t processors);

protected:
    YWorkerThread* FindWorkerRunning(YTask* task) override;

private:
    YArray<YWorkerThread*, 0> workers_;
    int32_t priority_ = YThread::kPriorityNormal;
};

// The process-wide pools: the shared worker pool at normal priority, which
// every subsystem starts with Start(-1) before it queues work, and a second
// pool with high priority.
YThreadPool& GetSharedThreadPool();
YThreadPool& GetHighPriorityThreadPool();
// The pool that makes the objects a worker builds and hands to the audio
// thread (engines, delay lines for a new Mode). It has few workers: the C
// library keeps a heap per thread that allocates, and what an engine frees
// stays in its builder's heap for that thread's next build, so builds
// spread over a worker per processor leave that many heaps holding an
// engine's worth of free memory each. Users call StartBuildThreadPool
// before they queue work.
inline constexpr int32_t kBuildWorkers = 2;
YThreadPool& GetBuildThreadPool();
// Starts the build pool's workers unless they run. Objects that queue on it
// call it as they are made, on any thread, also two at once.
// set-up thread; may start threads
void StartBuildThreadPool();

// Library start-up: the global lock is taken from now on.
void StartThreading();
// Library shut-down: the pools stop first, so that no worker still posts
// events or changes lists once the global lock is no longer taken.
void StopThreading();
