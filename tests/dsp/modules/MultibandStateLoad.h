#pragma once
// A multiband module's stored element from outside, as XML text or YBX
// (first byte: bit 0 set for YBX), with current and older keys, into a
// six-band module: the walk takes it or refuses it with a YException, the
// module is set up again and one block through every band stays finite.
// Shared by the fuzz target and the test that replays its corpus.
#include <cmath>
#include <cstdint>
#include <memory>

#include "dsp/modules/YCompander.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/StateElementLoad.h"

namespace lh::test {

class MultibandStateLoader {
public:
    static constexpr int32_t kFrames = 256;

    // The module is made once and kept, so that a load also meets a module
    // that has processed and loaded before.
    MultibandStateLoader() : harness_(new YCompanderMB(YPluginCreateInfo{}), kFrames) {
        for (int32_t c = 0; c < int32_t(harness_.in.size()); ++c) {
            harness_.Noise(c / harness_.Stride(), c % harness_.Stride(), uint32_t(c + 1));
        }
    }

    // false when the block after the load was not finite.
    bool LoadAndRun(const uint8_t* data, size_t size) {
        if (size < 1) {
            return true;
        }
        if (!LoadStateElement(*harness_.module, data + 1, size - 1, (data[0] & 1) != 0)) {
            return true;
        }
        harness_.module->Reinitialize();
        harness_.Process(kFrames);
        for (const auto& channel : harness_.out) {
            for (float x : channel) {
                if (!std::isfinite(x)) {
                    return false;
                }
            }
        }
        return true;
    }

    YAudioPluginMB& Module() { return static_cast<YAudioPluginMB&>(*harness_.module); }

private:
    ModuleHarness<YAudioPlugin> harness_;
};

}  // namespace lh::test
