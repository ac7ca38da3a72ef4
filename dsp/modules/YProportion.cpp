#include "dsp/modules/YProportion.h"

YProportion::YProportion(const YPluginCreateInfo& info) : YPassThroughModule(info, "Ratio", "Building blocks", 2) {}
YProportionMB::YProportionMB(const YPluginCreateInfo& info)
    : YPassThroughModule(info, "RatioMB", "Building blocks", 2) {}
YProportionMulti::YProportionMulti(const YPluginCreateInfo& info)
    : YPassThroughModule(info, "RatioMulti", "Building blocks", kVariableInputs) {}
