#pragma once
// The dynamics modules: a compressor with a side-chain input, and its multiband form.
#include "dsp/modules/YPassThroughModule.h"

class YCompander : public YPassThroughModule {
public:
    // set-up thread; allocates.
    explicit YCompander(const YPluginCreateInfo& info);
};

class YCompanderMB : public YPassThroughModule {
public:
    // set-up thread; allocates.
    explicit YCompanderMB(const YPluginCreateInfo& info);
};
