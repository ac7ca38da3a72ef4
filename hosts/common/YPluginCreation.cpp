#include "hosts/common/YPluginCreation.h"

#include <atomic>

#include "hosts/common/YStandInPlugin.h"
#include "io/module/YModule.h"
#include "plugin/core/YAudioPlugin.h"

YPluginCreationContext::YPluginCreationContext(const YString& productName, const YString& productCategory)
    : module(YModuleFind(productName)), name(productName), category(productCategory) {}

namespace lh::hosts {

namespace {

std::atomic<ProductFactory> productFactory{nullptr};

YString FormatCreationFailure(const YString& name, const YString& text) {
    YString message = YString::Literal("Could not create plugin ");
    message += name;
    message += YString::Literal(".\n\nError: ");
    message += text;
    return message;
}

}  // namespace

ProductFactory SetProductFactory(ProductFactory factory) { return productFactory.exchange(factory); }

YAudioPlugin* CreateProductPlugin(const YPluginCreationContext& context) {
    try {
        if (ProductFactory factory = productFactory.load()) {
            return factory(context);
        }
        return CreateStandInPlugin(context);
    } catch (const YException& e) {
        ShowWarningMessage(FormatCreationFailure(context.name, e.Message()));
        throw;
    }
}

YModule* EnsureProductModule(const YString& name) { return YModuleGetOrCreate(name); }

void DeletePluginQuietly(YAudioPlugin* plugin) noexcept {
    if (plugin == nullptr) {
        return;
    }
    GuardedCall("DeletePluginQuietly", [&] { delete plugin; });
}

}  // namespace lh::hosts
