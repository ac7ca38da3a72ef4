#include "io/module/YLibraryRegistry.h"

#include "core/concurrency/YThreadPool.h"
#include "core/containers/YScratchBufferPool.h"

YLibraryRegistry& YLibraryRegistry::Get() {
    static YLibraryRegistry registry;
    return registry;
}

void YLibraryRegistry::LoadBuiltinResources() {
    if (started_) return;
    StartThreading();
    started_ = true;
}

void YLibraryRegistry::Shutdown() {
    if (!started_) return;
    // The pools stop before the global lock goes, so no worker still posts
    // events or changes shared lists without it.
    StopThreading();
    started_ = false;
    YScratchBufferPool::Shared().FreeAll();
}
