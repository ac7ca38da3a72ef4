#pragma once
// Watching what reaches the editor: a listener on an item's GUI change event
// that keeps the value it saw, and a run of work while another thread holds
// the global event lock, so that work that waits for it shows.
#include <atomic>
#include <thread>

#include "core/concurrency/YCriticalSection.h"
#include "plugin/parameters/YParameterItem.h"
#include "tests/support/Patience.h"

namespace lh::test {

class SeenListener : public YTrackedObject {
public:
    explicit SeenListener(YParameterItem& item) : item_(item) {}
    void OnChange(YEventPayload*) {
        ++changes;
        seen = item_.GetNormalized();
    }
    int changes = 0;
    double seen = -1.0;

private:
    YParameterItem& item_;
};

// The global event lock made real for a scope, as in a started library
// (tests run with it idle).
struct GlobalLockOn {
    const bool was = IsGlobalLockActive();
    GlobalLockOn() { SetGlobalLockActive(true); }
    ~GlobalLockOn() { SetGlobalLockActive(was); }
};

// Runs work while another thread holds the global event lock (for the
// tests' patience at most); true when work finished before the holder let go.
template <class Work>
bool FinishesWhileGlobalLockHeld(Work&& work) {
    std::atomic<bool> held{false}, release{false}, released{false};
    std::thread holder([&] {
        const bool locked = LockGlobal();
        held = true;
        WaitUntil([&] { return release.load(); });
        released = true;
        UnlockGlobal(locked);
    });
    while (!held) {
        std::this_thread::yield();
    }
    work();
    const bool finished = !released;
    release = true;
    holder.join();
    return finished;
}

}  // namespace lh::test
