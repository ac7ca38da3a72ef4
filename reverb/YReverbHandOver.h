#pragma once
// The hand-over between a worker of the build pool, which makes objects
// that need allocating (a late engine, longer early lines), and the audio
// thread, which takes the newest one at a block boundary without waiting,
// allocating or freeing. What the audio thread gives up goes on a retired
// list that a worker, the GUI tick or the owner's set-up frees.
//
// Requests are counted: the audio thread counts one and wakes the worker,
// the worker marks the count it served, so an offline block can wait until
// everything asked for is made (renders then repeat exactly).
//
// Waking a sleeping worker is a system call, and with the worker on another
// processor an interrupt sent from the audio thread: here 3-6 us of the
// audio thread's time with the worker on its processor and 9-30 us with it
// on another, a large share of a block. A worker that serves through Serve
// lingers after a pass and looks for the next wake-up every millisecond,
// so while requests keep coming a wake-up is a flag the audio thread sets.
//
// T carries the link of the retired list as `T* NextRetired`.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YSpinWait.h"
#include "core/concurrency/YThreadPool.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

// A task of a pool that runs one member function of its owner.
template <class Owner, void (Owner::*Work)()>
class YMemberTask : public YTask {
public:
    explicit YMemberTask(Owner& owner) : owner_(owner) {}
    void Run(YTaskQueue*, YWorkerThread*) override { (owner_.*Work)(); }

private:
    Owner& owner_;
};

template <class T>
class YHandOver {
public:
    // task runs the worker's side; it must outlive the hand-over.
    explicit YHandOver(YTask& task) : task_(task) { StartBuildThreadPool(); }
    YHandOver(const YHandOver&) = delete;
    YHandOver& operator=(const YHandOver&) = delete;
    // Stops the worker, then frees what is ready and retired.
    ~YHandOver() {
        Stop();
        DropReady();
        FreeRetired();
    }

    // --- the requesting side -----------------------------------------------
    // Counts a request; returns its serial. Call Wake after publishing the
    // request's data. audio thread; allocates nothing; never waits
    uint64_t Count() { return requestSerial_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    // Has the worker run: a lingering worker finds the flag, else the task
    // is queued (or a running one runs once more) without the pool's lock.
    // audio thread; allocates nothing; never waits
    void Wake() {
        // Flag, then look; the worker stops lingering, then looks at the
        // flag: one of the two sees the other's write.
        woken_.store(true, std::memory_order_seq_cst);
        if (!lingering_.load(std::memory_order_seq_cst))
            GetBuildThreadPool().AddFromAudio(&task_, YTask::kDefaultLevel, true);
    }
    // Whether a worker serving through Serve lingers after its passes: set
    // while real-time blocks run (their requests are likely to go on), not
    // for offline blocks and set-ups, which wait for their builds; a
    // lingering worker that finds it cleared ends.
    // audio thread; allocates nothing; never waits
    void SetLinger(bool linger) { lingerWanted_.store(linger, std::memory_order_relaxed); }
    // Whether a counted request is not yet served.
    // Any thread; allocates nothing; never waits
    bool IsPending() const {
        return builtSerial_.load(std::memory_order_acquire) < requestSerial_.load(std::memory_order_acquire);
    }
    // Whether every request up to serial is served.
    // Any thread; allocates nothing; never waits
    bool IsServed(uint64_t serial) const { return builtSerial_.load(std::memory_order_acquire) >= serial; }
    // Waits until every counted request is served (not yet taken), waking
    // the worker also for one the requesting side held back.
    // offline audio thread, set-up thread or tests; may wait for the worker
    void Wait() { WaitFor(GetRequestSerial(), true); }
    // Waits until every request up to serial is served; with wake, makes
    // sure the worker runs for them (some may not have woken it).
    // offline audio thread, set-up thread or tests; may wait for the worker
    void WaitFor(uint64_t serial, bool wake) {
        const auto served = [this, serial] { return IsServed(serial); };
        for (int32_t round = 0; !served(); ++round) {
            if (wake && (task_.GetState() == YTask::kIdle ||
                         (lingering_.load(std::memory_order_acquire) && !woken_.load(std::memory_order_acquire)))) {
                Wake();
            }
            if (SpinUntil(served, false)) return;
            if (round >= kWaitSpinRounds) lh::platform::SleepMilliseconds(1);
        }
    }
    // Keeps the worker from running again and waits for a running pass.
    // Every request counted so far counts as served.
    // set-up thread; may wait for the worker
    void Stop() {
        GetBuildThreadPool().Cancel(&task_, 0);
        task_.Wait();
        builtSerial_.store(requestSerial_.load(std::memory_order_acquire), std::memory_order_release);
    }

    // --- the worker's side ---------------------------------------------------
    // Runs pass for the wake-up that queued the task and for every one that
    // comes while it lingers: while SetLinger holds, up to
    // lingerMilliseconds after the last pass it looks every millisecond,
    // unless the hand-over stops or other tasks wait for the pool's
    // workers. The task's Run. worker thread
    template <class Pass>
    void Serve(Pass&& pass, uint32_t lingerMilliseconds) {
        const uint64_t linger = uint64_t{lingerMilliseconds} * 1000;
        lingering_.store(true, std::memory_order_seq_cst);
        uint64_t last = lh::platform::Microseconds();
        for (;;) {
            if (task_.IsCancelled()) break;
            if (woken_.exchange(false, std::memory_order_seq_cst)) {
                try {
                    pass();
                } catch (...) {
                    // The pool ends this run; the next wake-up must queue
                    // the task again, not take it for lingering.
                    lingering_.store(false, std::memory_order_seq_cst);
                    throw;
                }
                last = lh::platform::Microseconds();
                continue;
            }
            if (!lingerWanted_.load(std::memory_order_relaxed) || lh::platform::Microseconds() - last >= linger ||
                OthersQueued()) {
                lingering_.store(false, std::memory_order_seq_cst);
                if (!woken_.load(std::memory_order_seq_cst)) return;
                // Woken as it stopped: serve that too.
                lingering_.store(true, std::memory_order_seq_cst);
                continue;
            }
            lh::platform::SleepMilliseconds(1);
        }
        lingering_.store(false, std::memory_order_seq_cst);
    }
    // The serial of the newest counted request. Any thread
    uint64_t GetRequestSerial() const { return requestSerial_.load(std::memory_order_acquire); }
    // Makes built the next object to take (one not taken yet is freed) and
    // marks requests up to serial served. worker thread; frees
    void Publish(T* built, uint64_t serial) {
        delete ready_.exchange(built, std::memory_order_acq_rel);
        MarkServed(serial);
    }
    // Marks requests up to serial served without a new object.
    // worker thread; allocates nothing
    void MarkServed(uint64_t serial) { builtSerial_.store(serial, std::memory_order_release); }

    // --- the audio thread's side ---------------------------------------------
    // Whether a published object waits to be taken.
    // Any thread; allocates nothing; never waits
    bool HasReady() const { return ready_.load(std::memory_order_acquire) != nullptr; }
    // The newest published object, or null. audio thread; allocates
    // nothing; never waits
    T* Take() { return ready_.exchange(nullptr, std::memory_order_acq_rel); }
    // Hands an object to be freed off the audio thread.
    // audio thread; allocates nothing; never waits
    void Retire(T* object) {
        if (object == nullptr) return;
        object->NextRetired = retired_.load(std::memory_order_relaxed);
        while (!retired_.compare_exchange_weak(object->NextRetired, object, std::memory_order_release,
                                               std::memory_order_relaxed)) {
        }
    }

    // --- freeing ---------------------------------------------------------------
    // Frees the retired objects. Never on the audio thread; may free
    void FreeRetired() {
        T* object = retired_.exchange(nullptr, std::memory_order_acq_rel);
        while (object != nullptr) {
            T* next = object->NextRetired;
            delete object;
            object = next;
        }
    }
    // Frees a published object nobody took. Never on the audio thread
    void DropReady() { delete ready_.exchange(nullptr, std::memory_order_acq_rel); }

private:
    static constexpr int32_t kWaitSpinRounds = 8;
    static bool OthersQueued() {
        const YThreadPool& pool = GetBuildThreadPool();
        for (int32_t level = 0; level < YTaskQueue::kLevelCount; ++level) {
            if (pool.QueuedCount(level) > 0) return true;
        }
        return false;
    }

    YTask& task_;
    // Set by Wake, taken by a serving worker; whether it lingers.
    std::atomic<bool> woken_{false};
    std::atomic<bool> lingering_{false};
    std::atomic<bool> lingerWanted_{false};
    std::atomic<uint64_t> requestSerial_{0};
    std::atomic<uint64_t> builtSerial_{0};
    std::atomic<T*> ready_{nullptr};
    std::atomic<T*> retired_{nullptr};
};
