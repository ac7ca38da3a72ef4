#pragma once
// A set-up holding a plug-in on another thread while it lives (for the
// tests' patience at most): for blocks that must pass their input through meanwhile. As a
// load it also holds the plug-in's echoes off on its thread, as a state
// load does while it writes the values it read.
#include <atomic>
#include <thread>

#include "plugin/core/YAudioPlugin.h"
#include "tests/support/Patience.h"

namespace lh::test {

class SetupHolder {
public:
    enum Kind { kSetUp, kLoad };
    explicit SetupHolder(YAudioPlugin& plugin, Kind kind = kSetUp)
        : thread_([this, &plugin, kind] {
              YPluginSetupLock lock(plugin);
              if (kind == kLoad) plugin.BeginNoEcho();
              held_ = true;
              WaitUntil([this] { return release_.load(); });
              if (kind == kLoad) plugin.EndNoEcho();
          }) {
        while (!held_) std::this_thread::yield();
    }
    ~SetupHolder() {
        release_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

}  // namespace lh::test
