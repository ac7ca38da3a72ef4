// The product settings from outside trees: bytes in any of the five stored
// forms load into a tree, and the product's settings walk reads it. The
// walk must never throw, and what it loads stays inside the caps: the
// oversampling index in the definition's range, the editor size within
// its sides, the snapshots at their published size.
#include <cstdint>
#include <cstdlib>

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/parameters/YStoreContext.h"
#include "plugin/product/YPluginDefinition.h"
#include "plugin/product/YProductSettings.h"
#include "resources/YBuiltinResources.h"

namespace {

struct Product {
    Product() : plugin(YPluginCreateInfo{}) {
        plugin.Options().multiParameterCount = 16;
        plugin.Initialize();
        definition.Load(kBuiltinPluginDefinition);
        definition.AddPresetIdSuffix(YString::Literal("Drums"));
        SizeABSnapshots(definition);
    }
    YAudioPlugin plugin;
    YPluginDefinition definition;
};

Product& TheProduct() {
    static Product* product = new Product;
    return *product;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YMemoryStream input;
    input.Attach(data, int64_t(size));
    YXmlNode tree;
    try {
        tree.LoadFromStream(input);
    } catch (const YException&) {
        return 0;
    }
    Product& product = TheProduct();
    YStoreContext load{0, &tree};
    StoreProductSettings(product.plugin, product.definition, load);
    const YPluginDefinition& d = product.definition;
    if (d.oversamplingIndex < 0 || d.oversamplingIndex > d.maxOversamplingIndex || d.abIndex > 1 ||
        d.snapshots[0].GetCount() != 16 || d.snapshots[1].GetCount() != 16 ||
        product.plugin.GetStoredEditorWidth() < 0 || product.plugin.GetStoredEditorWidth() > kMaxEditorSide ||
        product.plugin.GetStoredEditorHeight() < 0 || product.plugin.GetStoredEditorHeight() > kMaxEditorSide) {
        std::abort();
    }
    YXmlNode stored(YString::Literal("state"));
    YStoreContext store{YStoreContext::kStoring, &stored};
    StoreProductSettings(product.plugin, product.definition, store);
    return 0;
}
