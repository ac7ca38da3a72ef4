// A multiband module's stored element from outside, as XML text or YBX,
// into a six-band module (tests/dsp/modules/MultibandStateLoad.h): the walk
// takes it or refuses it with a YException, and a block through every band
// stays finite. Anything else (a crash, a sanitizer report, another
// exception, a NaN) is a fault.
#include <cstdint>
#include <cstdlib>

#include "tests/dsp/modules/MultibandStateLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lh::test::MultibandStateLoader* loader = new lh::test::MultibandStateLoader();
    if (!loader->LoadAndRun(data, size)) {
        std::abort();
    }
    return 0;
}
