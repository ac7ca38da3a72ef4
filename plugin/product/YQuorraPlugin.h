#pragma once
// The modular hosts of this product: YQuorraPlugin is the host that the
// catalogue's "Modular" types nest inside a slot (6, 16 or 32 lanes), and
// the base of the product plug-in. Each host fills its own catalogue with
// the product's module types and finds stored module names through the
// catalogue's rules (whole names, short and display names, legacy names).
#include <cstdint>

#include "plugin/modular/YAudioPluginModular.h"
#include "plugin/product/YModuleCatalogue.h"

class YQuorraPlugin : public YAudioPluginModular {
public:
    static constexpr int32_t kStandardLanes = 6;
    // A nested host that makes its own modulation gets these counts unless
    // the product's feature switches give others.
    static constexpr int32_t kMultiParameterCount = 32;
    static constexpr int32_t kModulatorCount = 4;

    // set-up thread; allocates.
    YQuorraPlugin(const YPluginCreateInfo& info, int32_t lanes);
    ~YQuorraPlugin() override;

    // A nested host takes its modulator and MultiParameter counts from
    // the product's feature switches, then the modular step.
    void CreateParameters() override;
    // "Input", and "Sidechain" with a second input bus, then the base.
    void CreateModulation() override;

    // The host and its slots' modules take part in the host's life:
    // The internal block size is at most every module's requested one,
    // and at least 1. Never throws: a failure is dropped (a YException)
    // or logged. set-up thread.
    void UpdateMaxBlockSize() override;
    // True unless a slot that takes part, is enabled and whose module is
    // not bypassed has a module that cannot sleep.
    bool CanSleep() const override;
    // The host, then each slot's module (one level deep).
    void CollectPlugins(YArray<YAudioPlugin*>& plugins) override;

    // The entry of a stored name by the catalogue's rules; null for a name
    // no type has, and for a type this library does not build.
    const CatalogueEntry* FindCatalogueEntry(const YString& name) const override;
    const YModuleCatalogue& GetModuleCatalogue() const { return moduleCatalogue_; }
    const YString& GetSideChainName() const { return sideChainName_; }
    const YArray<YString>& GetInputBusNames() const { return inputBusNames_; }

private:
    YString sideChainName_;
    YArray<YString> inputBusNames_;
    YModuleCatalogue moduleCatalogue_;
    // For each modular catalogue entry, the module type it came from.
    YArray<const YModuleType*> entryTypes_;
};

// The product's own flavour: six lanes, 128 controller links, 100
// MultiParameters (128 by the override), 16 modulators, and hosts see only
// the MultiParameters.
class YQuorra1Plugin : public YQuorraPlugin {
public:
    static constexpr int32_t kMIDIControllerCount = 128;
    static constexpr int32_t kMultiParameterCount = 100;
    static constexpr int32_t kMultiParameterOverride = 128;
    static constexpr int32_t kModulatorCount = 16;

    // set-up thread; allocates.
    explicit YQuorra1Plugin(const YPluginCreateInfo& info);
};
