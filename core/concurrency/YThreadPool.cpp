#include "core/concurrency/YThreadPool.h"

#include <algorithm>
#include <mutex>

#include "core/concurrency/YSpinWait.h"
#include "core/errors/YException.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

constexpr int32_t kMinimumAutoWorkers = 8;
// How long a worker that finds no wake-up spins before it sleeps.
constexpr uint64_t kWorkerSpinMicroseconds = 20;

void AppendError(YString& errors, const YString& message) {
    if (!errors.IsEmpty()) errors += u'\n';
    errors += message;
}

}  // namespace

YString YTask::GetName() {
    static const char kDigits[] = "0123456789ABCDEF";
    char16_t text[16];
    uint64_t address = reinterpret_cast<uintptr_t>(this);
    for (int i = 15; i >= 0; --i, address >>= 4) text[i] = static_cast<char16_t>(kDigits[address & 15]);
    return YString::FromUtf16(text, 16);
}

void YTask::SetNext(YTask* task) {
    if (nextTask_ == task) return;
    if (nextTask_ != nullptr) throw YException("Next task already set."_ys);
    nextTask_ = task;
    nextLevel_ = kDefaultLevel;
}

void YTask::Wait() const {
    WaitUntil([this] { return state_.load(std::memory_order_acquire) == kIdle; });
}

YTaskQueue::~YTaskQueue() { UnlinkAll(); }

void YTaskQueue::UnlinkAll() {
    YScopedLock lock(lock_);
    TakeHandedLocked();
    for (Level& level : levels_) {
        while (level.head != nullptr) {
            YTask* task = level.head;
            Unlink(task);
            task->state_.store(YTask::kIdle, std::memory_order_release);
        }
    }
}

void YTaskQueue::Append(YTask* task, int32_t level) {
    Level& l = levels_[level];
    task->level_ = level;
    task->next_ = nullptr;
    task->previous_ = l.tail;
    if (l.tail != nullptr) {
        l.tail->next_ = task;
    } else {
        l.head = task;
    }
    l.tail = task;
    task->linked_ = true;
    ++l.count;
}

void YTaskQueue::Unlink(YTask* task) {
    Level& l = levels_[task->level_];
    if (task->previous_ != nullptr) {
        task->previous_->next_ = task->next_;
    } else {
        l.head = task->next_;
    }
    if (task->next_ != nullptr) {
        task->next_->previous_ = task->previous_;
    } else {
        l.tail = task->previous_;
    }
    task->previous_ = nullptr;
    task->next_ = nullptr;
    task->linked_ = false;
    --l.count;
}

void YTaskQueue::TakeHandedLocked() {
    if (handed_.load(std::memory_order_relaxed) == nullptr) return;
    YTask* newestFirst = handed_.exchange(nullptr, std::memory_order_acquire);
    YTask* oldestFirst = nullptr;
    while (newestFirst != nullptr) {
        YTask* next = newestFirst->handedNext_;
        newestFirst->handedNext_ = oldestFirst;
        oldestFirst = newestFirst;
        newestFirst = next;
    }
    while (oldestFirst != nullptr) {
        YTask* next = oldestFirst->handedNext_;
        oldestFirst->handedNext_ = nullptr;
        Append(oldestFirst, oldestFirst->level_);
        oldestFirst = next;
    }
}

bool YTaskQueue::AddLocked(YTask* task, int32_t level, bool chain) {
    // Idle to queued is the one change of state made without the lock too
    // (AddFromAudio), so it is taken by exchange: one of two adders wins.
    int32_t state = YTask::kIdle;
    if (task->state_.compare_exchange_strong(state, YTask::kQueued, std::memory_order_acq_rel)) {
        task->cancelled_.store(0, std::memory_order_release);
        Append(task, level);
        return true;
    }
    if (state == YTask::kRunning || state == YTask::kRunningAgain) {
        // Queuing a running task would let two workers run it at once and
        // corrupt the level list when its run ends; it is chained instead,
        // or refused when the caller does not want that.
        if (chain) task->SetNext(task);
    }
    return false;
}

bool YTaskQueue::Add(YTask* task, int32_t level, bool chain) {
    bool appended;
    bool chained;
    {
        YScopedLock lock(lock_);
        // Tasks handed over before this one go first at their level.
        TakeHandedLocked();
        appended = AddLocked(task, level, chain);
        chained = !appended && task->GetState() == YTask::kRunning && chain;
    }
    if (appended) Wake();
    return appended || chained;
}

bool YTaskQueue::AddFromAudio(YTask* task, int32_t level, bool chain) {
    int32_t state = task->state_.load(std::memory_order_acquire);
    for (;;) {
        if (state == YTask::kIdle) {
            if (task->state_.compare_exchange_weak(state, YTask::kQueued, std::memory_order_acq_rel)) break;
        } else if (state == YTask::kRunning && chain) {
            // One more run, marked where the end of the run looks for it.
            task->againLevel_.store(level, std::memory_order_relaxed);
            if (task->state_.compare_exchange_weak(state, YTask::kRunningAgain, std::memory_order_acq_rel)) return true;
        } else {
            // Queued, or marked already: true when it runs (once more).
            return state == YTask::kRunningAgain && chain;
        }
    }
    task->cancelled_.store(0, std::memory_order_release);
    task->level_ = level;
    YTask* head = handed_.load(std::memory_order_relaxed);
    do {
        task->handedNext_ = head;
    } while (!handed_.compare_exchange_weak(head, task, std::memory_order_release, std::memory_order_relaxed));
    Wake();
    return true;
}

bool YTaskQueue::Cancel(YTask* task, int32_t waitMilliseconds) {
    YWorkerThread* worker = nullptr;
    for (;;) {
        YScopedLock lock(lock_);
        TakeHandedLocked();
        task->cancelled_.store(1, std::memory_order_release);
        const int32_t state = task->GetState();
        if (state == YTask::kQueued && !task->linked_) {
            // Being handed over this moment: its producer is between taking
            // the task and pushing it, a few instructions that never wait.
            lock.Release();
            lh::platform::YieldThread();
            continue;
        }
        if (state == YTask::kQueued) {
            Unlink(task);
            // The chain goes with the task; a chained task never throws here.
            task->nextTask_ = nullptr;
            task->state_.store(YTask::kIdle, std::memory_order_release);
            return true;
        }
        if (state != YTask::kRunning || waitMilliseconds <= 0) return false;
        worker = FindWorkerRunning(task);
        if (worker == nullptr) return false;
        break;
    }
    for (int32_t i = 0; i < waitMilliseconds && worker->GetCurrent() == task; ++i) {
        lh::platform::SleepMilliseconds(1);
    }
    return true;
}

YTask* YTaskQueue::GetNextTask(YWorkerThread* worker) {
    YScopedLock lock(lock_);
    TakeHandedLocked();
    for (int32_t level = kLevelCount - 1; level >= 0; --level) {
        for (YTask* task = levels_[level].head; task != nullptr; task = task->next_) {
            if (!task->IsReady()) continue;
            Unlink(task);
            worker->current_.store(task, std::memory_order_release);
            task->state_.store(YTask::kRunning, std::memory_order_release);
            return task;
        }
    }
    return nullptr;
}

void YTaskQueue::RunGuarded(YTask* task, YWorkerThread* worker) {
    try {
        task->Run(this, worker);
    } catch (const YException& e) {
        AppendError(task->errors_, e.Message());
    } catch (...) {
        // A foreign failure ends only this run: the worker lives on and the
        // task still ends idle, so a waiter sees it finish.
        ReportSystemException("YTaskQueue::RunTask");
        AppendError(task->errors_, "SYSTEM EXCEPTION! YTaskQueue::RunTask"_ys);
    }
}

int32_t YTaskQueue::RunTask(YTask* task, YWorkerThread* worker) {
    if (!task->IsCancelled()) RunGuarded(task, worker);
    const int32_t previous = task->GetState();
    bool wake = false;
    {
        // The state changes under the lock, so an Add racing with the end
        // of the run either chains the task before this point or finds it
        // idle afterwards; no request is lost.
        YScopedLock lock(lock_);
        TakeHandedLocked();  // as in Add: what was handed over first goes first
        if (worker != nullptr) worker->current_.store(nullptr, std::memory_order_release);
        YTask* next = task->nextTask_;
        task->nextTask_ = nullptr;
        // A cancelled task keeps its chained task from running too, also
        // when it was cancelled during its run.
        const bool cancelled = task->IsCancelled();
        if (cancelled) next = nullptr;
        // The chained task is queued before this one turns idle, so a
        // waiter that sees this task end finds the next one queued.
        if (next != nullptr && next != task) wake = QueueChained(task, next);
        if (next == task) {
            // Chained to itself while it ran: queue it once more (a run
            // asked for by AddFromAudio meanwhile is this one too).
            task->state_.store(YTask::kQueued, std::memory_order_release);
            Append(task, task->nextLevel_);
            wake = true;
        } else if (cancelled) {
            task->state_.store(YTask::kIdle, std::memory_order_release);
        } else {
            // AddFromAudio marks a running task in its state, so the end of
            // the run and the mark cannot miss each other.
            int32_t state = YTask::kRunning;
            if (!task->state_.compare_exchange_strong(state, YTask::kIdle, std::memory_order_acq_rel)) {
                task->state_.store(YTask::kQueued, std::memory_order_release);
                Append(task, task->againLevel_.load(std::memory_order_relaxed));
                wake = true;
            }
        }
    }
    if (wake) Wake();
    return previous;
}

bool YTaskQueue::QueueChained(YTask* task, YTask* next) {
    try {
        return AddLocked(next, task->nextLevel_, true);
    } catch (const YException& e) {
        // The chained task runs and has another task chained already: the
        // finished task still ends, with the reason in its errors.
        AppendError(task->errors_, e.Message());
        return false;
    }
}

int32_t YTaskQueue::QueuedCount(int32_t level) const {
    YScopedLock lock(lock_);
    // Handed-over tasks count as queued; only lock_'s holder takes them out
    // of their list, so it can be walked here.
    int32_t count = levels_[level].count;
    for (YTask* task = handed_.load(std::memory_order_acquire); task != nullptr; task = task->handedNext_) {
        if (task->level_ == level) ++count;
    }
    return count;
}

bool YTaskQueue::TakeWakeUp(const YWorkerThread& worker) {
    if (semaphore_.Lock(false, true, false)) return true;
    // While tasks keep coming, a worker that has just finished one finds the
    // next wake-up within a short spin and saves the sleep and the wake.
    // The spin is kept short: idle workers of a plug-in must not eat the
    // host's processor time between audio blocks.
    const uint64_t end = lh::platform::Microseconds() + kWorkerSpinMicroseconds;
    while (semaphore_.Count() <= 0 && !worker.StopRequested()) {
        for (int i = 0; i < 16; ++i) lh::platform::CpuPause();
        if (lh::platform::Microseconds() >= end) break;
    }
    if (semaphore_.Lock(false, true, false)) return true;
    return semaphore_.Lock(true, true, false);
}

int32_t YWorkerThread::Run() {
    while (!StopRequested()) {
        try {
            if (!pool_->TakeWakeUp(*this)) continue;
            if (StopRequested()) break;
            if (YTask* task = pool_->GetNextTask(this)) pool_->RunTask(task, this);
        } catch (const YException&) {
            // A failed lock or wait: try again.
        }
    }
    return 1;
}

YThreadPool::~YThreadPool() {
    Stop();
    workers_.Free();
}

int32_t YThreadPool::WorkerCountFor(int32_t requested, int32_t processors) {
    if (requested >= 0) return requested;
    return std::max(processors, kMinimumAutoWorkers);
}

void YThreadPool::Start(int32_t count) {
    count = WorkerCountFor(count, lh::platform::ProcessorCount());
    if (workers_.GetCount() == count) return;
    Stop();
    for (int32_t i = 0; i < count; ++i) {
        auto* worker = new YWorkerThread(this);
        worker->Start();
        workers_.Append(worker);
    }
    for (int32_t i = 0; i < workers_.GetCount(); ++i) workers_[i]->SetPriority(priority_);
}

void YThreadPool::Stop() {
    const int32_t n = workers_.GetCount();
    for (int32_t i = 0; i < n; ++i) workers_[i]->RequestStop();
    for (int32_t i = 0; i < n; ++i) Wake();
    // Each worker finishes its task and ends; deleting it waits for that.
    for (int32_t i = 0; i < n; ++i) delete workers_[i];
    workers_.Free();
}

YWorkerThread* YThreadPool::FindWorkerRunning(YTask* task) {
    for (int32_t i = 0; i < workers_.GetCount(); ++i) {
        if (workers_[i]->GetCurrent() == task) return workers_[i];
    }
    return nullptr;
}

YThreadPool& GetSharedThreadPool() {
    static YThreadPool pool;
    return pool;
}

YThreadPool& GetHighPriorityThreadPool() {
    static YThreadPool pool;
    return pool;
}

YThreadPool& GetBuildThreadPool() {
    static YThreadPool pool;
    return pool;
}

namespace {

// Starting and stopping the build pool take turns: a pool's Start is not
// safe from two threads, and objects that start it are made on any.
std::mutex& BuildPoolStartLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void StartBuildThreadPool() {
    std::lock_guard<std::mutex> hold(BuildPoolStartLock());
    GetBuildThreadPool().Start(kBuildWorkers);
}

void StartThreading() {
    GetHighPriorityThreadPool().SetWorkerPriority(YThread::kPriorityHighest);
    SetGlobalLockActive(true);
}

void StopThreading() {
    GetSharedThreadPool().Stop();
    GetHighPriorityThreadPool().Stop();
    {
        std::lock_guard<std::mutex> hold(BuildPoolStartLock());
        GetBuildThreadPool().Stop();
    }
    SetGlobalLockActive(false);
}
