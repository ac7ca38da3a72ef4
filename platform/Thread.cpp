#include "platform/Thread.h"

#include "platform/Errors.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <immintrin.h>
#include <sched.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

namespace lh::platform {
namespace {

// Niceness per priority index: Linux knows no separate thread priorities for
// ordinary threads, but niceness applies per thread.
constexpr int kNiceValues[kThreadPriorityCount] = {19, 10, 5, 0, -5, -10, -20};

bool ApplyNice(uint64_t threadId, int nice) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) == 0) return true;
    return SetLastErrorFromErrno();
}

}  // namespace

int NiceValueOfPriority(int index) { return kNiceValues[index]; }

struct Thread::State {
    explicit State(Function f) : function(std::move(f)) {}

    Function function;
    std::mutex mutex;
    std::condition_variable gate;
    bool created = false;
    bool resumed = false;
    bool abandoned = false;
    bool joined = false;
    uint64_t id = 0;
    int appliedPriority = static_cast<int>(ThreadPriority::Normal);
    int32_t exitCode = 0;
};

Thread::Thread(Function function) : state_(std::make_shared<State>(std::move(function))) {}

Thread::~Thread() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->created && !state_->resumed) {
            state_->abandoned = true;
            state_->resumed = true;
            state_->gate.notify_all();
        }
    }
    std::lock_guard joinLock(joinMutex_);
    if (!thread_.joinable()) return;
    // Destroyed by its own function (an object that deletes itself when done):
    // the thread cannot wait for itself, it ends on its own.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void Thread::Entry(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    state->id = CurrentThreadId();
    state->gate.notify_all();  // Create() waits for the id
    state->gate.wait(lock, [&] { return state->resumed; });
    if (state->abandoned) return;
    lock.unlock();
    int32_t code = -1;
    // An exception leaving a thread would end the host process; callers catch
    // their own, this is the last stop.
    try {
        code = state->function();
    } catch (...) {
    }
    lock.lock();
    state->exitCode = code;
}

bool Thread::Create() {
    std::unique_lock lock(state_->mutex);
    if (state_->created) return true;
    try {
        thread_ = std::thread(&Thread::Entry, state_);
    } catch (const std::system_error& error) {
        SetLastError(error.code().value());
        return false;
    }
    state_->created = true;
    // The id is needed to set the priority of the still suspended thread.
    state_->gate.wait(lock, [this] { return state_->id != 0; });
    return true;
}

bool Thread::Resume() {
    std::lock_guard lock(state_->mutex);
    if (!state_->created) {
        SetLastError(ESRCH);
        return false;
    }
    state_->resumed = true;
    state_->gate.notify_all();
    return true;
}

bool Thread::SetPriority(int index) {
    if (index < 0 || index >= kThreadPriorityCount) {
        SetLastError(EINVAL);
        return false;
    }
    if (!Create()) return false;
    std::lock_guard lock(state_->mutex);
    if (ApplyNice(state_->id, kNiceValues[index])) {
        state_->appliedPriority = index;
        return true;
    }
    // Refused for want of the right to raise the priority: the thread keeps
    // what it had, which is not the caller's failure.
    return GetLastError() == EACCES || GetLastError() == EPERM;
}

int Thread::AppliedPriority() const {
    std::lock_guard lock(state_->mutex);
    return state_->appliedPriority;
}

bool Thread::Join(int32_t& exitCode) {
    std::lock_guard joinLock(joinMutex_);
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->created || !state_->resumed || state_->abandoned) {
            SetLastError(ESRCH);
            return false;
        }
        if (state_->joined) {
            exitCode = state_->exitCode;
            return true;
        }
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
        SetLastError(EDEADLK);
        return false;
    }
    thread_.join();
    std::lock_guard lock(state_->mutex);
    state_->joined = true;
    exitCode = state_->exitCode;
    return true;
}

bool Thread::IsCreated() const {
    std::lock_guard lock(state_->mutex);
    return state_->created;
}

uint64_t Thread::Id() const {
    std::lock_guard lock(state_->mutex);
    return state_->id;
}

uint64_t CurrentThreadId() {
    // gettid is a system call every time, and the audio thread asks at every
    // lock it takes; a thread's id never changes while it lives.
    thread_local const uint64_t id = static_cast<uint64_t>(gettid());
    return id;
}

void SleepMilliseconds(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void YieldThread() { sched_yield(); }

void CpuPause() { _mm_pause(); }

int ProcessorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace lh::platform
