#pragma once
// Framework threads: a YThread owns one system thread that runs one
// function from start to end. The system thread is created suspended, so
// its priority can be set before it runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YEvent.h"
#include "platform/Thread.h"

class YThread {
public:
    // status while no thread runs, and from Start until Run returns
    static constexpr int32_t kStatusEnded = static_cast<int32_t>(0x80000001u);
    static constexpr int32_t kStatusRunning = static_cast<int32_t>(0x80000000u);
    // Priority indexes of SetPriority, idle to time critical.
    static constexpr int kPriorityIdle = 0;
    static constexpr int kPriorityNormal = 3;
    static constexpr int kPriorityHighest = 5;
    static constexpr int kPriorityTimeCritical = 6;

    YThread() = default;
    explicit YThread(std::function<int32_t()> function) : function_(std::move(function)) {}
    YThread(const YThread&) = delete;
    YThread& operator=(const YThread&) = delete;
    // Asks a running thread to stop and waits for it to end. A class that
    // overrides Run or OnFinished calls StopAndWait in its own destructor,
    // before its part of the object is gone.
    virtual ~YThread();

    // The base runs the stored function; an empty one raises the run-time
    // library's bad-function-call exception, reported by the thread entry.
    virtual int32_t Run();
    virtual void OnFinished() {}

    // Creates the suspended system thread when none exists; throws
    // "Could not create system thread.".
    void Create();
    // Creates the thread when needed and lets it run. A thread object that
    // ran before waits for that run to end and runs on a new system thread.
    void Start();
    // Index 0 (idle) to 6 (time critical). Raising the priority needs a
    // right that ordinary processes lack on Linux; then the thread keeps its
    // priority and the call still succeeds (AppliedPriority tells). Throws
    // "Could not set thread priority." when the thread cannot be made or
    // the index is outside 0 to 6.
    void SetPriority(int index);
    int AppliedPriority() const;

    void SetFunction(std::function<int32_t()> function) { function_ = std::move(function); }
    // The queue that receives the finished event; null for none.
    void SetOwnerQueue(YEventQueue* queue) { ownerQueue_ = queue; }

    int32_t Status() const { return status_.load(std::memory_order_acquire); }
    // The system thread's exit code: Run's result, or -1 after a failure.
    int32_t ExitCode() const { return exitCode_.load(std::memory_order_acquire); }
    bool StopRequested() const { return stop_.load(std::memory_order_acquire) > 0; }
    void RequestStop() { stop_.fetch_add(1, std::memory_order_acq_rel); }
    bool HasSystemThread() const;

    // Run at once on the new thread before Run; posted to the owner queue
    // after it.
    YThreadEvent& Started() { return started_; }
    YThreadEvent& Finished() { return finished_; }

protected:
    // Asks the thread to stop, waits until it has ended and closes it.
    void StopAndWait();

private:
    friend uint32_t YThreadProc(YThread* thread);
    void CreateLocked();

    std::unique_ptr<lh::platform::Thread> handle_;  // guarded by lock_
    bool resumed_ = false;                          // handle_ was let run
    std::atomic<int32_t> status_{kStatusEnded};
    std::atomic<int32_t> exitCode_{0};
    std::function<int32_t()> function_;
    std::atomic<int32_t> stop_{0};
    mutable YCriticalSection lock_;
    YEventQueue* ownerQueue_ = nullptr;
    // Destroyed in reverse order: started before finished.
    YThreadEvent finished_;
    YThreadEvent started_;
};

// The entry of every framework thread; catches everything.
uint32_t YThreadProc(YThread* thread);
