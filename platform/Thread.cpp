#include "platform/Thread.h"

#include "platform/Errors.h"

#include <cerrno>
#include <chrono>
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

bool ApplyNice(uint64_t threadId, int nice)
{
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) == 0)
        return true;
    return SetLastErrorFromErrno();
}

}  // namespace

int NiceValueOfPriority(int index) { return kNiceValues[index]; }

Thread::Thread(Function function) : function_(std::move(function)) {}

Thread::~Thread()
{
    {
        std::lock_guard lock(mutex_);
        if (created_ && !resumed_) {
            abandoned_ = true;
            resumed_ = true;
            gate_.notify_all();
        }
    }
    std::lock_guard joinLock(joinMutex_);
    if (thread_.joinable())
        thread_.join();
}

void Thread::Entry()
{
    std::unique_lock lock(mutex_);
    id_ = CurrentThreadId();
    gate_.notify_all();   // Create() waits for the id
    gate_.wait(lock, [this] { return resumed_; });
    if (abandoned_)
        return;
    lock.unlock();
    const int32_t code = function_();
    lock.lock();
    exitCode_ = code;
}

bool Thread::Create()
{
    std::unique_lock lock(mutex_);
    if (created_)
        return true;
    try {
        thread_ = std::thread(&Thread::Entry, this);
    } catch (const std::system_error& error) {
        SetLastError(error.code().value());
        return false;
    }
    created_ = true;
    // The id is needed to set the priority of the still suspended thread.
    gate_.wait(lock, [this] { return id_ != 0; });
    return true;
}

bool Thread::Resume()
{
    std::lock_guard lock(mutex_);
    if (!created_) {
        SetLastError(ESRCH);
        return false;
    }
    resumed_ = true;
    gate_.notify_all();
    return true;
}

bool Thread::SetPriority(int index)
{
    if (index < 0 || index >= kThreadPriorityCount) {
        SetLastError(EINVAL);
        return false;
    }
    if (!Create())
        return false;
    std::lock_guard lock(mutex_);
    if (ApplyNice(id_, kNiceValues[index])) {
        appliedPriority_ = index;
        return true;
    }
    // Refused for want of the right to raise the priority: the thread keeps
    // what it had, which is not the caller's failure.
    return GetLastError() == EACCES || GetLastError() == EPERM;
}

int Thread::AppliedPriority() const
{
    std::lock_guard lock(mutex_);
    return appliedPriority_;
}

bool Thread::Join(int32_t& exitCode)
{
    std::lock_guard joinLock(joinMutex_);
    {
        std::lock_guard lock(mutex_);
        if (!created_ || !resumed_ || abandoned_) {
            SetLastError(ESRCH);
            return false;
        }
        if (joined_) {
            exitCode = exitCode_;
            return true;
        }
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
        SetLastError(EDEADLK);
        return false;
    }
    thread_.join();
    std::lock_guard lock(mutex_);
    joined_ = true;
    exitCode = exitCode_;
    return true;
}

bool Thread::IsCreated() const
{
    std::lock_guard lock(mutex_);
    return created_;
}

uint64_t Thread::Id() const
{
    std::lock_guard lock(mutex_);
    return id_;
}

uint64_t CurrentThreadId() { return static_cast<uint64_t>(gettid()); }

void SleepMilliseconds(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void YieldThread() { sched_yield(); }

void CpuPause() { _mm_pause(); }

int ProcessorCount()
{
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace lh::platform
