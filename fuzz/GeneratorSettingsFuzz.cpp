// Settings trees (XML text or YBX) through the signal generator's settings
// walk: a load either succeeds, and the generator's table is then finite and
// within -1..1 (guards included) and writes a tree that reads back to the
// same tree, or it refuses with a YException and leaves the generator as it
// was. Anything else is a fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/errors/YException.h"
#include "dsp/generators/YSignalGenerator.h"
#include "io/streams/YMemoryStream.h"
#include "fuzz/XmlFuzzSupport.h"
#include "io/xml/YXmlNode.h"

namespace {

std::string Written(YSignalGenerator& g) {
    YXmlNode tree("Generator"_ys);
    YStoreContext storing{YStoreContext::kStoring, &tree};
    g.Store(storing);
    YMemoryStream out;
    tree.WriteYBX(out, false);
    return std::string(reinterpret_cast<const char*>(out.GetData()), static_cast<size_t>(out.GetSize()));
}

void CheckTable(const YSignalGenerator& g) {
    for (int32_t i = -kGeneratorGuardBefore; i < kGeneratorTableSize + kGeneratorGuardAfter; ++i) {
        const float v = g.TableAt(i);
        if (!std::isfinite(v) || std::fabs(v) > 1.0f) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YXmlNode tree;
    if (!LoadFuzzTree(data, size, tree)) return 0;
    static YSignalGenerator g;
    const std::string before = Written(g);
    YStoreContext loading{0, &tree};
    try {
        g.Store(loading);
    } catch (const YException&) {
        if (Written(g) != before) std::abort();
        return 0;
    }
    CheckTable(g);
    const std::string once = Written(g);
    YXmlNode again;
    YMemoryStream bytes;
    bytes.Attach(once.data(), static_cast<int64_t>(once.size()));
    again.ReadYBX(bytes);
    YStoreContext reloading{0, &again};
    g.Store(reloading);
    CheckTable(g);
    if (Written(g) != once) std::abort();
    return 0;
}
