#include "dsp/modules/YGainPan.h"

YGainPan::YGainPan(const YPluginCreateInfo& info) : YPassThroughModule(info, "Volume & Panorama", "Utility", 1) {}
