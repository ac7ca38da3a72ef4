#include "dsp/modules/YCompander.h"

YCompander::YCompander(const YPluginCreateInfo& info) : YPassThroughModule(info, "Dynamics", "Dynamics", 2) {}
YCompanderMB::YCompanderMB(const YPluginCreateInfo& info) : YPassThroughModule(info, "DynamicsMB", "Dynamics", 2) {}
