#pragma once
// For display tests under the leak checker. Mesa unloads its software
// driver with the last connection, and the driver's own blocks are then
// reported from unknown code that no suppression can name. Pinned, they
// carry the driver's name (see the tests' lsan.supp). The slow unwinder
// the checker could use instead deadlocks on the frames llvmpipe's JIT
// registers, so the tests keep the fast one.
#include <dlfcn.h>

namespace lh::test {

// Call once a context exists; harmless when the driver is not loaded.
inline void KeepMesaDriverLoaded() {
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"})
        if (dlopen(driver, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr) return;
}

}  // namespace lh::test
