#pragma once
// The one road every host entry takes to make a plug-in instance: the
// product's module object by name, a creation context, the product factory,
// and the calling host's adapter around the plug-in. Entries differ only in
// the adapter they build and the name their failures are logged under.
#include <cstdint>
#include <utility>

#include "core/errors/YException.h"
#include "core/strings/YString.h"
#include "hosts/common/YHostText.h"

class YAudioPlugin;
class YModule;

// Built on the entry's stack and handed to the factory; destroying it
// releases the two strings only (the module is not owned).
struct YPluginCreationContext {
    YPluginCreationContext(const YString& productName, const YString& productCategory);

    YModule* module;
    YString name;
    YString category;
};

namespace lh::hosts {

// The product factory: builds the product plug-in for a context. A
// YException while building is shown in a warning box ("Could not create
// plugin {name}.\n\nError: {text}") and thrown on. Set-up thread; allocates.
YAudioPlugin* CreateProductPlugin(const YPluginCreationContext& context);

// Replaces the factory (tests make failing or counting plug-ins); null
// restores the product's. Returns the previous one.
using ProductFactory = YAudioPlugin* (*)(const YPluginCreationContext& context);
ProductFactory SetProductFactory(ProductFactory factory);

// The module step of the road: the module registered under the product
// name, made and registered on the first call in the process. Runs before
// the protected region, so a later failure leaves it registered.
YModule* EnsureProductModule(const YString& name);
// As EnsureProductModule, holding a reference until ReleaseProductModule:
// the road holds the module from before the plug-in is made until its
// adapter holds its own, so the last instance closing on another thread
// meanwhile neither destroys the module under the new plug-in nor shuts the
// library's pools down. kept leaves the module registered even when the
// road's was its last reference (a failed creation).
YModule* HoldProductModule(const YString& name);
void ReleaseProductModule(YModule* module, bool kept) noexcept;

// The common road. makeAdapter(plugin) builds the adapter, which owns the
// plug-in once it returns; when it throws, the plug-in is still the road's
// and is deleted here. A
// YException ends the road quietly (its box has been shown), anything else
// is logged as "SYSTEM EXCEPTION! <where>". Returns null on any failure;
// nothing is thrown to the host. Any host thread; allocates.
template <class Adapter, class MakeAdapter>
Adapter* RunCreationRoad(const char* name, const char* category, const char* where, MakeAdapter&& makeAdapter) noexcept;

// Deletes a plug-in no adapter took (its initialisation failed or never
// ran); null does nothing.
void DeletePluginQuietly(YAudioPlugin* plugin) noexcept;

}  // namespace lh::hosts

template <class Adapter, class MakeAdapter>
Adapter* lh::hosts::RunCreationRoad(const char* name, const char* category, const char* where,
                                    MakeAdapter&& makeAdapter) noexcept {
    YAudioPlugin* plugin = nullptr;
    YModule* held = nullptr;
    try {
        const YString wideName = WidenHostText(name);
        held = HoldProductModule(wideName);
        const YString wideCategory = WidenHostText(category);
        Adapter* adapter = nullptr;
        {
            YPluginCreationContext context(wideName, wideCategory);
            plugin = CreateProductPlugin(context);
            adapter = std::forward<MakeAdapter>(makeAdapter)(plugin);
        }
        ReleaseProductModule(held, false);
        return adapter;
    } catch (const YException&) {
    } catch (...) {
        ReportSystemException(where);
    }
    DeletePluginQuietly(plugin);
    ReleaseProductModule(held, true);
    return nullptr;
}
