#pragma once
// Host-thread reads of the plug-in's parameters, as every adapter makes
// them: the host never waits for the audio thread, so a busy parameter
// lock is told apart (the adapters answer from YHostValueCache).
#include <cstdint>
#include <utility>

#include "core/concurrency/YCriticalSection.h"
#include "plugin/core/YAudioPlugin.h"

namespace lh::hosts {

// Runs read() under the plug-in's parameter lock tried once into out;
// false, out untouched, when the lock is busy. Any host thread; never
// waits.
template <typename T, typename Read>
bool TryUnderParameterLock(YAudioPlugin& plugin, T& out, Read&& read) {
    YLockable& lock = plugin.ParameterLock();
    if (!lock.Lock(false, true, false)) {
        return false;
    }
    try {
        out = read();
    } catch (...) {
        lock.Unlock(true);
        throw;
    }
    lock.Unlock(true);
    return true;
}

// Runs read on index's item under the parameter lock tried once into out
// (neutral when index names no host parameter with a record); false, out
// untouched, when the lock is busy. Any host thread; never waits.
template <typename T, typename Read>
bool TryReadHostParameter(YAudioPlugin& plugin, int64_t index, T neutral, T& out, Read&& read) {
    return TryUnderParameterLock(plugin, out, [&]() -> T {
        if (index >= 0 && index < plugin.GetHostParameterCount() && index < plugin.GetParameterCount()) {
            return read(*plugin.GetParameter(int32_t(index)).item);
        }
        return neutral;
    });
}

// The same, neutral when the lock is busy.
template <typename T, typename Read>
T ReadHostParameter(YAudioPlugin& plugin, int64_t index, T neutral, Read&& read) {
    T result = neutral;
    TryReadHostParameter(plugin, index, neutral, result, read);
    return result;
}

// The host parameter count, read under the parameter lock. Set-up or GUI
// thread; may wait for the parameter lock.
inline int32_t WaitForHostParameterCount(YAudioPlugin& plugin) {
    YScopedLock hold(plugin.ParameterLock());
    return plugin.GetHostParameterCount();
}

}  // namespace lh::hosts
