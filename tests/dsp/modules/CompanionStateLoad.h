#pragma once
// One companion module's stored element from outside, as XML text or YBX:
// the first byte picks the module (and the form), the rest is the element.
// The module either takes it or refuses it with a YException; either way a
// block of audio through it afterwards must stay finite. Shared by the
// fuzz target and the test that replays its corpus.
#include <cmath>
#include <cstdint>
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
#include "tests/dsp/modules/StateElementLoad.h"

namespace lh::test {

class CompanionStateLoader {
public:
    static constexpr int32_t kFrames = 256;

    // Loads one input into the module it picks and runs a block; false when
    // the output was not finite. Modules are made once and kept, so that a
    // load also meets a module that has processed and loaded before.
    bool LoadAndRun(const uint8_t* data, size_t size) {
        if (size < 1) {
            return true;
        }
        const int32_t kind = (data[0] & 0x7F) % kKindCount;
        const bool ybx = (data[0] & 0x80) != 0;
        ModuleHarness<YAudioPlugin>& h = Harness(kind);
        if (!LoadStateElement(*h.module, data + 1, size - 1, ybx)) {
            return true;
        }
        h.module->MarkParametersChanged();
        h.Process(kFrames);
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < kFrames; ++i) {
                if (!std::isfinite(h.out[size_t(c)][size_t(i)])) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    template <class Module>
    static YAudioPlugin* Make() {
        return new Module(YPluginCreateInfo{});
    }
    using Maker = YAudioPlugin* (*)();
    static constexpr Maker kKinds[] = {Make<YCompander>,   Make<YWarmth>,   Make<YWidener>,
                                       Make<YProportion>,  Make<YGainPan>,  Make<YProportionMulti>,
                                       Make<YCompanderMB>, Make<YWarmthMB>, Make<YProportionMB>};
    static constexpr int32_t kKindCount = int32_t(std::size(kKinds));

    ModuleHarness<YAudioPlugin>& Harness(int32_t kind) {
        auto& h = harnesses_[kind];
        if (!h) {
            h = std::make_unique<ModuleHarness<YAudioPlugin>>(kKinds[kind](), kFrames);
            for (int32_t c = 0; c < int32_t(h->in.size()); ++c) {
                h->Noise(c / h->Stride(), c % h->Stride(), uint32_t(c + 1));
            }
        }
        return *h;
    }

    std::unique_ptr<ModuleHarness<YAudioPlugin>> harnesses_[kKindCount];
};

}  // namespace lh::test
