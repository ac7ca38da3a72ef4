/*
 * Runs a function on a system thread and reports its end. Create, Start and SetPriority share
 * CreateLocked, which makes the suspended thread when there is none; Start lets it run into
 * YThreadProc, which fires the started event, calls Run and posts the finished event. StopAndWait
 * joins it, and lock_ guards the handle throughout.
 */
#include "core/concurrency/YThread.h"

#include "core/errors/YException.h"

YThread::~YThread() { StopAndWait(); }

int32_t YThread::Run() { return function_(); }

void YThread::Create() {
    YScopedLock lock(lock_);
    CreateLocked();
}

void YThread::CreateLocked() {
    if (handle_) return;
    auto thread = std::make_unique<lh::platform::Thread>([this] { return static_cast<int32_t>(YThreadProc(this)); });
    // handle_ is set only on success, so a failed creation leaves it null and a later call tries
    // again.
    if (!thread->Create()) throw YException("Could not create system thread."_ys);
    handle_ = std::move(thread);
}

void YThread::Start() {
    YScopedLock lock(lock_);
    if (handle_ && resumed_) {
        // Started before: that system thread has run (or still runs its
        // end); a new start gets a new system thread.
        int32_t code = 0;
        handle_->Join(code);
        handle_.reset();
    }
    status_.store(kStatusRunning, std::memory_order_release);
    // Reset only after the join above, so an earlier run still sees its request, and before
    // Resume, as the entry returns at once while stop_ is above 0.
    stop_.store(0, std::memory_order_release);
    CreateLocked();
    status_.store(kStatusRunning, std::memory_order_release);
    resumed_ = handle_->Resume();
}

void YThread::SetPriority(int index) {
    YScopedLock lock(lock_);
    CreateLocked();
    if (!handle_->SetPriority(index)) throw YException("Could not set thread priority."_ys);
}

int YThread::AppliedPriority() const {
    YScopedLock lock(lock_);
    return handle_ ? handle_->AppliedPriority() : kPriorityNormal;
}

bool YThread::HasSystemThread() const {
    YScopedLock lock(lock_);
    return handle_ != nullptr;
}

void YThread::StopAndWait() {
    YScopedLock lock(lock_);
    if (!handle_) return;
    // Only raises a count: a Run that never tests StopRequested holds up the join until it
    // returns.
    RequestStop();
    // Always wait for a resumed thread: even after Run returned, the entry
    // still reports the end through this object.
    int32_t code = 0;
    handle_->Join(code);
    handle_.reset();
    resumed_ = false;
    status_.store(kStatusEnded, std::memory_order_release);
    stop_.store(0, std::memory_order_release);
}

uint32_t YThreadProc(YThread* thread) {
    if (thread == nullptr || thread->StopRequested()) return 0;
    int32_t code = -1;
    try {
        try {
            YEventPayload payload{nullptr, thread};
            thread->started_.ExecuteImmediately(&payload);
            code = thread->Run();
            thread->status_.store(code, std::memory_order_release);
        } catch (const YException&) {
            code = -1;
        }
        // Reached with code -1 too when Run threw a YException; any other exception skips it and
        // the finished event.
        thread->OnFinished();
        if (thread->ownerQueue_ != nullptr) {
            YEventPayload payload{nullptr, thread};
            thread->finished_.PostPending(thread->ownerQueue_, payload);
        }
    } catch (const YException&) {
        code = -1;
    } catch (...) {
        ReportSystemException("YThreadProc");
        code = -1;
    }
    thread->exitCode_.store(code, std::memory_order_release);
    return static_cast<uint32_t>(code);
}
