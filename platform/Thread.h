#pragma once
// System threads that start suspended, their priorities, and the small
// scheduling services around them (thread id, sleep, yield, processor count).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lh::platform {

// Priority indexes, lowest to highest (idle .. time critical).
enum class ThreadPriority : int {
    Idle = 0,
    Lowest = 1,
    BelowNormal = 2,
    Normal = 3,
    AboveNormal = 4,
    Highest = 5,
    TimeCritical = 6,
};
inline constexpr int kThreadPriorityCount = 7;

// The scheduler niceness used for a priority index (index must be 0..6).
int NiceValueOfPriority(int index);

// One system thread running one function. Create() makes the thread but
// holds it at a start gate until Resume(), so that its priority can be set
// before it runs. The function's result becomes the thread's exit code (-1
// when it throws).
class Thread {
public:
    using Function = std::function<int32_t()>;

    explicit Thread(Function function);
    // Joins a running thread; a thread that was never resumed ends without
    // running its function. Destroying the object from its own thread is
    // allowed: the thread then ends on its own.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Creates the suspended system thread; true when it exists afterwards.
    bool Create();
    // Opens the start gate; false when the thread was not created.
    bool Resume();
    // Sets the priority by index 0..6, creating the thread when needed.
    // Raising the priority needs a right that ordinary users lack: then the
    // thread keeps the priority it had and the call still succeeds (check
    // AppliedPriority()). False for a bad index or a failed creation.
    bool SetPriority(int index);
    // The priority index in effect (Normal until one was applied).
    int AppliedPriority() const;
    // Waits for the thread to end and returns its exit code; false when there
    // is no resumed thread to wait for.
    bool Join(int32_t& exitCode);
    bool IsCreated() const;
    // The kernel's id of the thread (0 before Create).
    uint64_t Id() const;

private:
    // Shared with the running thread, so that the object may go away while
    // the thread still finishes.
    struct State;
    static void Entry(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::thread thread_;
    std::mutex joinMutex_;  // one joiner at a time
};

// The kernel's id of the calling thread (gettid).
uint64_t CurrentThreadId();
void SleepMilliseconds(uint32_t milliseconds);
// Gives the rest of the time slice to another ready thread.
void YieldThread();
// The processor's spin-wait hint (PAUSE).
void CpuPause();
// Processors the system reports; at least 1.
int ProcessorCount();

}  // namespace lh::platform
