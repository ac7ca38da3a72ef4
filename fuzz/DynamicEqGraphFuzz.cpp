// Equaliser settings trees (text or YBX) through the dynamic equaliser:
// whatever loads designs and processes a block at the lowest and highest
// rates without a crash or an output beyond the limit; a refused load
// throws a YException and leaves the equaliser's settings as they were.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "dsp/dynamiceq/YDynamicEq.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"

namespace {

constexpr int32_t kBlock = 512;

std::string Stored(lh::dsp::YDynamicEq& eq) {
    YXmlNode node("Eq"_ys);
    YStoreContext context{YStoreContext::kStoring, &node};
    eq.StoreGraph(context);
    YMemoryStream out;
    node.WriteYBX(out, false);
    return std::string(reinterpret_cast<const char*>(out.GetData()), size_t(out.GetSize()));
}

void Run(YXmlNode& tree, double rate) {
    lh::dsp::YDynamicEq eq;
    eq.EnsureBands(5, true);
    eq.SetFormat(2, rate);
    const std::string before = Stored(eq);
    YStoreContext loading{0, &tree};
    try {
        eq.StoreGraph(loading);
    } catch (const YException&) {
        if (Stored(eq) != before) std::abort();  // a refused load changed the settings
    }
    eq.CopyBandsToApplied();
    eq.DesignFilters();
    std::vector<float> left(kBlock), right(kBlock);
    for (int32_t i = 0; i < kBlock; ++i) left[i] = right[i] = std::sin(0.05f * float(i)) * (i % 7 == 0 ? 4.0f : 0.5f);
    float* io[2] = {left.data(), right.data()};
    eq.ProcessBlock(io, io, io, kBlock, 2);
    for (int32_t i = 0; i < kBlock; ++i) {
        if (!(std::fabs(left[i]) <= lh::dsp::kDynamicEqOutputLimit)) std::abort();
        if (!(std::fabs(right[i]) <= lh::dsp::kDynamicEqOutputLimit)) std::abort();
    }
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
    for (double rate : {22050.0, 384000.0}) Run(tree, rate);
    return 0;
}
