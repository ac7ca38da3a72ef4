#pragma once
// The product: the one plug-in object every host entry creates. A modular
// host whose identity, counts and options come from the built-in
// definition and whose module chain comes from the built-in default
// configuration, loaded again at every initialisation; the host's state
// keeps only the product's own settings beside it.
#include <memory>

#include "plugin/product/YPluginDefinition.h"
#include "plugin/product/YQuorraPlugin.h"

class CustomPlugin : public YQuorra1Plugin {
public:
    static constexpr int32_t kMinChannels = 1;
    static constexpr int32_t kMaxChannels = 2;
    // The modulation block size without a "smartinterpolation" value.
    static constexpr int32_t kDefaultModulationBlock = 32;

    // Names the plug-in, loads the built-in definition and reads the
    // feature switches. Throws the definition loader's YException.
    // set-up thread; allocates.
    explicit CustomPlugin(const YPluginCreateInfo& info);
    ~CustomPlugin() override;

    // The base initialisation, then the default configuration through the
    // modular host's settings walk, then the options the definition adds
    // (latency reporting, stored modules, the ceiling parameter). Throws
    // "Ceiling parameter has not been found." and the module look-up's
    // failure. set-up thread; allocates.
    void Initialize() override;
    // The definition's options and counts, around the modular step.
    void CreateParameters() override;
    // The product settings only; the chain is rebuilt at every Initialize.
    void Store(YStoreContext& context) override;
    // The modular host's complete walk: modules, slots, the core's state.
    void StoreContent(YStoreContext& context) override;
    // The modular host's list, then every MultiParameter's value item
    // ("Param n"), through which hosts reach the product. set-up thread;
    // allocates.
    void BuildParameterList() override;
    // The core's marking, then only the first "publicmulti"
    // MultiParameters stay host-visible. set-up thread; allocates nothing.
    void MarkHostParameters() override;
    // The linked ceiling parameter's gain, else the core's ceiling.
    double GetOutputCeiling() const override;

    YPluginDefinition& Definition() { return *definition_; }

private:
    void LoadDefaultConfiguration();
    void ApplyModulationBlockSize();
    void ReadStoreModules();
    void LinkCeilingParameter();
    YValueParameterItem* FindCeilingParameter();
    // The modules ahead of a multi-input selector that write only buses it
    // reads are its branches (the engines the Mode chooses among): their
    // bypass gives silence, so that a branch the selector moves to or away
    // from never carries the dry input into the wet path. Nested hosts
    // likewise. set-up thread; allocates nothing.
    static void SilenceSelectorBranches(YAudioPluginModular& host);

    std::unique_ptr<YPluginDefinition> definition_;
    YValueParameterItem* ceiling_ = nullptr;  // not owned
};

// The factory every host entry calls. A constructor's YException is shown
// once ("Could not create plugin ...") and passed on. set-up thread;
// allocates.
CustomPlugin* CreateCustomPlugin(const YPluginCreateInfo& info);
