/*
 * Checks how CustomPlugin numbers module names, joins load messages into one report and refuses a
 * definition with references it cannot resolve. The naming test gets its slots by loading a small
 * settings tree, the same route a stored product takes; the other two tests work on a freshly
 * created product.
 */
#include <gtest/gtest.h>

#include <memory>

#include "plugin/parameters/YStoreContext.h"
#include "plugin/product/CustomPlugin.h"

namespace {

YString S(const char* text) { return YString::Literal(text); }

// A product whose chain holds one slot per given full name (Dynamics
// modules, renamed).
std::unique_ptr<CustomPlugin> WithSlotNames(std::initializer_list<const char*> names) {
    std::unique_ptr<CustomPlugin> plugin(CreateCustomPlugin(YPluginCreateInfo{}));
    int32_t stage = 1;
    YXmlNode tree(S("Quorrasettings"));
    YXmlNode* plugins = tree.GetOrAddSubItem(S("Plugins"));
    for (size_t i = 0; i < names.size(); ++i) {
        YXmlNode* element = plugins->AddSubItem(S("Plugin"));
        element->SetAttribute(YHashedString(S("Name")), YVariant::FromString(S("Dynamics")));
        element->SetAttribute(YHashedString(S("X")), YVariant::FromInt(0));
        // Each element gets its own Y, counted from 1, so no two modules ask for the same
        // position.
        element->SetAttribute(YHashedString(S("Y")), YVariant::FromInt(stage++));
    }
    // Flags of 0 mean loading. The context points at the local tree, which therefore has to live
    // until StoreContent returns.
    YStoreContext load{0, &tree};
    plugin->StoreContent(load);
    int32_t i = 0;
    // The names are set after the load because the tree can only ask for the module type
    // "Dynamics". This relies on the load having made one slot per element.
    for (const char* name : names) plugin->GetSlot(i++)->fullName = S(name);
    return plugin;
}

}  // namespace

TEST(ProcessorNames, UniqueNamesAlwaysCarryAFreeNumber) {
    struct Case {
        std::initializer_list<const char*> taken;
        const char* base;
        const char* expected;
    };
    // The lowest free number wins: with "Dynamics 1" and "dynamics 2" taken the result is 3, but
    // with only "Dynamics 2" taken it is 1. Letter case is ignored, a bare "Dynamics" uses up no
    // number, and an empty base still gets the blank before its number.
    const Case cases[] = {
        {{}, "Dynamics", "Dynamics 1"},
        {{"Dynamics 1", "dynamics 2"}, "Dynamics", "Dynamics 3"},
        {{"Dynamics"}, "Dynamics", "Dynamics 1"},
        {{"Dynamics 2"}, "Dynamics", "Dynamics 1"},
        {{"DYNAMICS 1"}, "Dynamics", "Dynamics 2"},
        {{}, "", " 1"},
        {{}, "Volume & Panorama", "Volume & Panorama 1"},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<CustomPlugin> plugin = WithSlotNames(c.taken);
        EXPECT_EQ(plugin->MakeUniqueName(S(c.base)), S(c.expected)) << c.expected;
    }
}

TEST(ProcessorNames, LoadReportSeparatesMessagesByAnEmptyLine) {
    std::unique_ptr<CustomPlugin> plugin(CreateCustomPlugin(YPluginCreateInfo{}));
    plugin->AddLoadMessage(S("Module not found: Vastra"));
    plugin->AddLoadMessage(S("Modular with incorrect settings."));
    EXPECT_EQ(plugin->GetLoadReport(), S("Module not found: Vastra\n\nModular with incorrect settings."));
}

// The product's initialisation rejects a definition that names a ceiling
// parameter or a stored module it does not have.
TEST(ProcessorNames, InitialisationRejectsUnknownDefinitionReferences) {
    struct Case {
        const char* attribute;
        const char* child;
        const char* message;
    };
    const Case cases[] = {
        {"CeilingParam", nullptr, "Ceiling parameter has not been found."},
        {nullptr, "Nowhere", "Module with id Nowhere has not been found."},
    };
    for (const Case& c : cases) {
        // A fresh product for each case keeps one bad reference from hiding the other.
        std::unique_ptr<CustomPlugin> plugin(CreateCustomPlugin(YPluginCreateInfo{}));
        YXmlNode& tree = plugin->Definition().Tree();
        // Null marks the kind of reference a case leaves alone.
        if (c.attribute != nullptr) {
            tree.SetAttribute(YHashedString(S(c.attribute)), YVariant::FromString(S("Nowhere")));
        }
        if (c.child != nullptr) {
            tree.AddSubItem(S("storemodule"))->GetValue() = YVariant::FromString(S(c.child));
        }
        try {
            plugin->Initialize();
            // Reached only if Initialize returns normally; it records the failure without leaving
            // the loop, so the other case still runs.
            ADD_FAILURE() << c.message;
        } catch (const YException& e) {
            EXPECT_EQ(e.Message(), S(c.message));
        }
    }
}
