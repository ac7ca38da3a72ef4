/*
 * Turns a creation context into a plug-in, through the factory set at run time or else
 * CreateCustomPlugin, and takes and gives back the module references that RunCreationRoad holds
 * meanwhile.
 */
#include "hosts/common/YPluginCreation.h"

#include <atomic>

#include "io/module/YModule.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/product/CustomPlugin.h"
#include "plugin/product/YPluginFactory.h"

// The module is looked up by name, so RunCreationRoad takes its hold before it builds a context.
YPluginCreationContext::YPluginCreationContext(const YString& productName, const YString& productCategory)
    : module(YModuleFind(productName)), name(productName), category(productCategory) {}

namespace lh::hosts {

namespace {

std::atomic<ProductFactory> productFactory{nullptr};

}  // namespace

ProductFactory SetProductFactory(ProductFactory factory) { return productFactory.exchange(factory); }

YAudioPlugin* CreateProductPlugin(const YPluginCreationContext& context) {
    YPluginCreateInfo info;
    info.module = context.module;
    info.typeName = context.name;
    info.category = context.category;
    // Loaded once into a local: a SetProductFactory on another thread cannot turn the pointer null
    // between test and call.
    if (ProductFactory factory = productFactory.load()) {
        return CreatePluginReportingFailure(info, [&](const YPluginCreateInfo&) { return factory(context); });
    }
    return CreateCustomPlugin(info);
}

YModule* EnsureProductModule(const YString& name) { return YModuleGetOrCreate(name); }

YModule* HoldProductModule(const YString& name) { return YModuleAcquire(name); }

void ReleaseProductModule(YModule* module, bool kept) noexcept {
    // Null arrives when the road failed before it got its hold.
    if (module == nullptr) {
        return;
    }
    if (kept) {
        YModuleLetGo(module);
    } else {
        YModuleDecRef(module);
    }
}

void DeletePluginQuietly(YAudioPlugin* plugin) noexcept {
    if (plugin == nullptr) {
        return;
    }
    // An exception leaving this noexcept function would end the process, so the delete runs inside
    // GuardedCall.
    GuardedCall("DeletePluginQuietly", [&] { delete plugin; });
}

}  // namespace lh::hosts
