#include "dsp/modules/YWarmth.h"

YWarmth::YWarmth(const YPluginCreateInfo& info) : YPassThroughModule(info, "Saturator", "Distortion", 1) {}
YWarmthMB::YWarmthMB(const YPluginCreateInfo& info) : YPassThroughModule(info, "SaturatorMB", "Distortion", 2) {}
