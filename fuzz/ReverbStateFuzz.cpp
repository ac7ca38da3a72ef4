// Saved states into the reverb module: the early slots' tap tables, the
// late slots' algorithm texts, both equalizers with their analysers, the
// dynamics time graph and every item, in any bytes a host may hand back. A state either loads, and then one block of
// audio through the module stays finite and a save loads back to itself, or it is refused and the module keeps exactly
// the state it had. The same bytes also go in as an early slot's group preset, whose tap tables must load into their
// ranges. Anything else (a crash, a sanitizer report, an exception out of LoadChunk, a NaN) is a fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/streams/YMemoryStream.h"
#include "fuzz/XmlFuzzSupport.h"
#include "io/xml/YXmlNode.h"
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

void RunFinite(lh::test::ReverbHarness& module) {
    std::vector<std::vector<float>> in(2, std::vector<float>(512, 0.0f)), out(2, std::vector<float>(512));
    in[0][0] = in[1][0] = 1.0f;
    module.Run(in, out, 0, 512);
    for (const auto& channel : out)
        for (float x : channel)
            if (!std::isfinite(x)) std::abort();
}

// The same bytes as the group preset of an early slot (its items and its
// tap tables, which such a preset carries): whatever loads, every tap stays
// in its range and the module sounds finite.
void LoadAsSlotPreset(lh::test::ReverbHarness& module, const uint8_t* data, size_t size) {
    YXmlNode tree;
    if (!LoadFuzzTree(data, size, tree)) return;
    YEarlySlot& slot = module.EarlySlot(size > 0 ? data[0] % YReverbModule::kEarlySlotCount : 0);
    YStoreContext loading{0, &tree};
    try {
        module.StoreChildItem(&slot.enable, loading);
    } catch (const YException&) {
        return;
    }
    for (int32_t set = 0; set < YEarlySlot::kSetCount; ++set)
        for (int32_t t = 0; t < YEarlySlot::kTapCount; ++t) {
            const double time = slot.tapTime[set][t].Value().Get(), level = slot.tapLevel[set][t].Value().Get();
            if (!(time >= 0.0 && time <= 1.0 && level >= -1.0 && level <= 1.0)) std::abort();
        }
    module.WaitForLateEngines();
    RunFinite(module);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lh::test::ReverbHarness& module = Module();
    LoadAsSlotPreset(module, data, size);
    const std::string before = SaveState(module);
    if (!module.LoadChunk(data, int64_t(size))) {
        if (SaveState(module) != before) std::abort();  // a refused state changed the module
        return 0;
    }
    module.WaitForLateEngines();
    RunFinite(module);
    const std::string once = SaveState(module);
    if (!module.LoadChunk(once.data(), int64_t(once.size())) || SaveState(module) != once) std::abort();
    return 0;
}
