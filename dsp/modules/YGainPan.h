#pragma once
// The volume and panorama module.
#include "dsp/modules/YPassThroughModule.h"

class YGainPan : public YPassThroughModule {
public:
    // set-up thread; allocates.
    explicit YGainPan(const YPluginCreateInfo& info);
};
