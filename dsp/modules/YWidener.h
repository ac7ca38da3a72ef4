#pragma once
// The stereo spread module.
#include "dsp/modules/YPassThroughModule.h"

class YWidener : public YPassThroughModule {
public:
    // set-up thread; allocates.
    explicit YWidener(const YPluginCreateInfo& info);
};
