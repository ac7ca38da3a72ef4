#pragma once
// The common least form of the companion modules: a plug-in that names
// itself, declares its input buses and hands its main input on unchanged.
// Each module replaces the pass-through with its own processing in place.
#include <cstdint>

#include "plugin/core/YAudioPlugin.h"

class YPassThroughModule : public YAudioPlugin {
public:
    // Any number of inputs: the module starts with one bus, and the host
    // that routes it sets the count.
    static constexpr int32_t kVariableInputs = -1;

    // inputs: 1 (main), 2 (main and side-chain) or kVariableInputs.
    // set-up thread; allocates.
    YPassThroughModule(const YPluginCreateInfo& info, const char* name, const char* category, int32_t inputs);

    // The slot's input count as its module type declares it.
    int32_t GetDeclaredInputCount() const { return declaredInputs_; }

    // Copies the main input's channels to the outputs (silence without
    // input). audio thread; allocates nothing; never waits.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override;

private:
    int32_t declaredInputs_;
};
