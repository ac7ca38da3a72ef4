// A companion module's stored element from outside, as XML text or YBX
// (tests/dsp/modules/CompanionStateLoad.h): the module takes it or refuses
// it with a YException, and a block through it stays finite. Anything else
// (a crash, a sanitizer report, another exception, a NaN) is a fault.
#include <cstdint>
#include <cstdlib>

#include "tests/dsp/modules/CompanionStateLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lh::test::CompanionStateLoader* loader = new lh::test::CompanionStateLoader();
    if (!loader->LoadAndRun(data, size)) {
        std::abort();
    }
    return 0;
}
