// A multiband module's stored element from outside, as XML text or YBX
// (first byte: 0 text, 1 YBX), with current and older keys, into a
// six-band module: the walk takes it or refuses it with a YException, the
// module is set up again and one block through every band stays finite.
// Anything else (a crash, a sanitizer report, another exception, a NaN) is
// a fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/errors/YException.h"
#include "dsp/modules/YCompander.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "tests/dsp/modules/ModuleHarness.h"

namespace {

constexpr int32_t kFrames = 256;

lh::test::ModuleHarness<YAudioPlugin>& Harness() {
    static auto* h = [] {
        auto* made = new lh::test::ModuleHarness<YAudioPlugin>(new YCompanderMB(YPluginCreateInfo{}), kFrames);
        for (int32_t c = 0; c < int32_t(made->in.size()); ++c) {
            made->Noise(c / made->Stride(), c % made->Stride(), uint32_t(c + 1));
        }
        return made;
    }();
    return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    lh::test::ModuleHarness<YAudioPlugin>& h = Harness();
    YMemoryStream input;
    input.Attach(data + 1, int64_t(size - 1));
    YXmlNode element;
    try {
        if ((data[0] & 1) != 0) {
            element.ReadYBX(input);
        } else {
            element.ParseText(input);
        }
    } catch (const YException&) {
        return 0;
    }
    try {
        YStoreContext load{0, &element};
        h.module->Store(load);
    } catch (const YException&) {
        // Refused; the module goes on with what it has.
    }
    h.module->Reinitialize();
    h.Process(kFrames);
    for (const auto& channel : h.out)
        for (float x : channel)
            if (!std::isfinite(x)) std::abort();
    return 0;
}
