#pragma once
// The process-wide state that every part of the framework shares while at
// least one module is alive: the module-table lock, the started mark (from
// which on the global lock is taken) and the worker pools.
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "core/containers/YStringMap.h"
#include "core/strings/YString.h"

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

    // Texts that may refer to each other as "{{{name}}}". The built-in list
    // is a run of (name, text) pairs ending at a null name; it is read at
    // every start.
    void SetBuiltinTexts(const char* const (*pairs)[2]) { builtinTexts_ = pairs; }
    // The text of name with every reference replaced by its own expansion;
    // empty for an unknown name. References nest at most kMaxTextDepth deep,
    // so a text that refers to itself cannot run away.
    YString GetExpandedText(const YString& name) const;
    static constexpr int32_t kMaxTextDepth = 16;

private:
    YLibraryRegistry() = default;
    YString Expand(const YString& name, int32_t depth) const;
    // Nothing runs at process exit: the pools it would stop may already be
    // gone by then.
    ~YLibraryRegistry() = default;

    YCriticalSection moduleTableLock_;
    bool started_ = false;  // changed under the module-table lock only
    const char* const (*builtinTexts_)[2] = nullptr;
    YStringMap texts_;      // filled at start, read without a lock afterwards
};
