#pragma once
// The mixing blocks: two inputs in a ratio, per band, or any number of inputs.
#include "dsp/modules/YPassThroughModule.h"

class YProportion : public YPassThroughModule {
public:
    // set-up thread; allocates.
    explicit YProportion(const YPluginCreateInfo& info);
};

class YProportionMB : public YPassThroughModule {
public:
    // set-up thread; allocates.
    explicit YProportionMB(const YPluginCreateInfo& info);
};

class YProportionMulti : public YPassThroughModule {
public:
    // set-up thread; allocates.
    explicit YProportionMulti(const YPluginCreateInfo& info);
};
