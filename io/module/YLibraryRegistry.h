#pragma once
// The process-wide state that every part of the framework shares while at
// least one module is alive: the module-table lock, the started mark (from
// which on the global lock is taken), the worker pools and the library's
// own resources.
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "core/containers/YStringMap.h"
#include "core/strings/YString.h"
#include "io/resources/YResourceLibrary.h"

class YLibraryRegistry {
public:
    // The one registry, built on first use and kept until process exit.
    static YLibraryRegistry& Get();

    YCriticalSection& GetModuleTableLock() { return moduleTableLock_; }
    bool IsStarted() const { return started_; }

    // Starts the library: reads the built-in resource block into the
    // resource library, then the built-in texts. Nothing when it is already
    // started; a block that cannot be read throws and leaves it stopped.
    void LoadBuiltinResources();
    // Stops the worker pools, then the global lock, and empties the caches;
    // a later LoadBuiltinResources starts everything again.
    void Shutdown();

    // Texts that may refer to each other as "{{{name}}}". The built-in list
    // is a run of (name, text) pairs ending at a null name; it is read at
    // every start.
    void SetBuiltinTexts(const char* const (*pairs)[2]) { builtinTexts_ = pairs; }
    // Files the built-in list in the text table now, for a list set after
    // the library started. Set-up thread, before any reader of these texts
    // exists; takes the module-table lock.
    void LoadBuiltinTexts();
    // The text of name with every reference replaced by its own expansion;
    // empty for an unknown name. References nest at most kMaxTextDepth deep,
    // so a text that refers to itself cannot run away.
    YString GetExpandedText(const YString& name) const;

    // The compiled-in resources, in the layout of a resource file; read in
    // place at every start, so the block must stay for the process's life.
    void SetBuiltinResources(const uint8_t* block, int32_t size) {
        builtinBlock_ = block;
        builtinBlockSize_ = size;
    }
    // The built-in resources, or the resource file beside the library when
    // none are built in; emptied when the library stops.
    YResourceLibrary& GetResourceLibrary() { return resources_; }
    static constexpr int32_t kMaxTextDepth = 16;

private:
    YLibraryRegistry() = default;
    YString Expand(const YString& name, int32_t depth) const;
    void InsertBuiltinTexts();
    // Nothing runs at process exit: the pools it would stop may already be
    // gone by then.
    ~YLibraryRegistry() = default;

    YCriticalSection moduleTableLock_;
    bool started_ = false;  // changed under the module-table lock only
    const char* const (*builtinTexts_)[2] = nullptr;
    const uint8_t* builtinBlock_ = nullptr;
    int32_t builtinBlockSize_ = 0;
    YResourceLibrary resources_;
    YStringMap texts_;  // filled at start, read without a lock afterwards
};
