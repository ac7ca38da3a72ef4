// MultiParameter settings from outside, text or YBX, into a test plug-in:
// the tree as a state (its "MultiParameters" section with settings, links,
// bank values and expressions), then as a link-set preset of the first
// MultiParameter and of the parameter lock, then one block of
// MultiParameter processing, a locked-value save and restore, and every
// value text. A refusal is a YException and leaves the plug-in working;
// anything else (a crash, a sanitizer report, a NaN reaching a parameter)
// is a fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"
#include "dsp/modulation/YModulation.h"
#include "io/xml/YXmlNode.h"
#include "tests/plugin/core/TestPlugin.h"

namespace {

class FuzzPlugin : public lh::test::TestPlugin {
public:
    FuzzPlugin() {
        parameterCount = 4;
        Options().multiParameterCount = 8;
        // The parameter lock.
        Options().Set(11, 7, true);
        Options().Set(7, 5, true);
        Initialize();
        SetProcessingRate(48000.0);
    }
};

FuzzPlugin& Plugin() {
    static FuzzPlugin* plugin = new FuzzPlugin();
    return *plugin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YMemoryStream input;
    input.Attach(data, static_cast<int64_t>(size));
    YXmlNode tree;
    try {
        tree.LoadFromStream(input);
    } catch (const YException&) {
        return 0;
    }
    FuzzPlugin& plugin = Plugin();
    try {
        YStoreContext load{YStoreContext::kHashKeys, &tree};
        plugin.Store(load);
    } catch (const YException&) {
    }
    plugin.GetMultiParameter(0)->LoadPreset(tree);
    YParameterLockList& lock = *plugin.GetLockList();
    lock.LoadPreset(tree);
    lock.SetEnabled(true);
    lock.SaveLockedValues();
    lock.RestoreLockedValues();
    plugin.UpdateMultiParametersActive();
    plugin.UpdateMultiParameterFlags();
    plugin.ProcessMultiParameters(512);
    for (int32_t i = 0; i < plugin.GetParameterCount(); ++i) {
        if (!std::isfinite(plugin.GetParameter(i).item->GetNormalized())) std::abort();
    }
    for (int32_t m = 0; m < plugin.GetMultiParameterCount(); ++m) {
        YMultiParameter* multi = plugin.GetMultiParameter(m);
        multi->FormatValueText(multi->ValueItem().Value().Get());
        if (std::isnan(multi->ParseText(YString::Literal("42")))) std::abort();
    }
    return 0;
}
