// Saved states into the reverb module: the early slots' tap tables, the
// late slots' algorithm texts, both equalizers with their analysers, the
// dynamics time graph and every item, in any bytes a host may hand back. A state either loads, and then one block of
// audio through the module stays finite and a save loads back to itself, or it is refused and the module keeps exactly
// the state it had. Anything else (a crash, a sanitizer report, an exception out of LoadChunk, a NaN) is a fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/streams/YMemoryStream.h"
#include "tests/reverb/ReverbHarness.h"

namespace {

std::string SaveState(YAudioPlugin& plugin) {
    YMemoryStream stream;
    if (!plugin.SaveChunk(stream)) std::abort();
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

lh::test::ReverbHarness& Module() {
    static lh::test::ReverbHarness* module = [] {
        auto* m = new lh::test::ReverbHarness();
        m->Configure(48000.0, 2, 512);
        return m;
    }();
    return *module;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lh::test::ReverbHarness& module = Module();
    const std::string before = SaveState(module);
    if (!module.LoadChunk(data, int64_t(size))) {
        if (SaveState(module) != before) std::abort();  // a refused state changed the module
        return 0;
    }
    module.WaitForLateEngines();
    std::vector<std::vector<float>> in(2, std::vector<float>(512, 0.0f)), out(2, std::vector<float>(512));
    in[0][0] = in[1][0] = 1.0f;
    module.Run(in, out, 0, 512);
    for (const auto& channel : out)
        for (float x : channel)
            if (!std::isfinite(x)) std::abort();
    const std::string once = SaveState(module);
    if (!module.LoadChunk(once.data(), int64_t(once.size())) || SaveState(module) != once) std::abort();
    return 0;
}
