#pragma once
// The process-wide state that every part of the framework shares while at
// least one module is alive: the module-table lock, the started mark (from
// which on the global lock is taken) and the worker pools.
#include "core/concurrency/YCriticalSection.h"

class YLibraryRegistry {
public:
    // The one registry, built on first use and kept until process exit.
    static YLibraryRegistry& Get();

    YCriticalSection& GetModuleTableLock() { return moduleTableLock_; }
    bool IsStarted() const { return started_; }

    // Starts the library; nothing when it is already started.
    void LoadBuiltinResources();
    // Stops the worker pools, then the global lock, and empties the caches;
    // a later LoadBuiltinResources starts everything again.
    void Shutdown();

private:
    YLibraryRegistry() = default;
    // Nothing runs at process exit: the pools it would stop may already be
    // gone by then.
    ~YLibraryRegistry() = default;

    YCriticalSection moduleTableLock_;
    bool started_ = false;  // changed under the module-table lock only
};
