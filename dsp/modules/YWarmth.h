#pragma once
// The saturation modules, single band and multiband.
#include "dsp/modules/YPassThroughModule.h"

class YWarmth : public YPassThroughModule {
public:
    // set-up thread; allocates.
    explicit YWarmth(const YPluginCreateInfo& info);
};

class YWarmthMB : public YPassThroughModule {
public:
    // set-up thread; allocates.
    explicit YWarmthMB(const YPluginCreateInfo& info);
};
