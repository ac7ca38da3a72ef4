// A companion module's stored element from outside, as XML text or YBX:
// the first byte picks the module (and the form), the rest is the element.
// The module either takes it or refuses it with a YException; either way a
// block of audio through it afterwards stays finite. Anything else (a
// crash, a sanitizer report, another exception, a NaN) is a fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/errors/YException.h"
#include "dsp/modules/YCompander.h"
#include "dsp/modules/YGainPan.h"
#include "dsp/modules/YProportion.h"
#include "dsp/modules/YWarmth.h"
#include "dsp/modules/YWidener.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "tests/dsp/modules/ModuleHarness.h"

namespace {

constexpr int32_t kFrames = 256;

// One harness per module kind, made once: a load must also be safe on a
// module that has processed and loaded before.
struct Kind {
    YAudioPlugin* (*make)();
};

template <class Module>
YAudioPlugin* Make() {
    return new Module(YPluginCreateInfo{});
}

constexpr Kind kKinds[] = {{Make<YCompander>},   {Make<YWarmth>},  {Make<YWidener>},
                           {Make<YProportion>},  {Make<YGainPan>}, {Make<YProportionMulti>},
                           {Make<YCompanderMB>}, {Make<YWarmthMB>}, {Make<YProportionMB>}};
constexpr int32_t kKindCount = int32_t(std::size(kKinds));

lh::test::ModuleHarness<YAudioPlugin>& Harness(int32_t kind) {
    static std::unique_ptr<lh::test::ModuleHarness<YAudioPlugin>> harnesses[kKindCount];
    auto& h = harnesses[kind];
    if (!h) {
        h = std::make_unique<lh::test::ModuleHarness<YAudioPlugin>>(kKinds[kind].make(), kFrames);
        for (int32_t c = 0; c < int32_t(h->in.size()); ++c) {
            h->Noise(c / h->Stride(), c % h->Stride(), uint32_t(c + 1));
        }
    }
    return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const int32_t kind = (data[0] & 0x7F) % kKindCount;
    const bool ybx = (data[0] & 0x80) != 0;
    lh::test::ModuleHarness<YAudioPlugin>& h = Harness(kind);
    YMemoryStream input;
    input.Attach(data + 1, int64_t(size - 1));
    YXmlNode element;
    try {
        if (ybx) {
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
    h.module->MarkParametersChanged();
    h.Process(kFrames);
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < kFrames; ++i) {
            if (!std::isfinite(h.out[size_t(c)][size_t(i)])) {
                std::abort();
            }
        }
    }
    return 0;
}
