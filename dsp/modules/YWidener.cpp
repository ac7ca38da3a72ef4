/*
 * Constructs the stereo spread module by passing fixed names to its base.
 */
#include "dsp/modules/YWidener.h"

YWidener::YWidener(const YPluginCreateInfo& info) : YPassThroughModule(info, "StereoSpread", "Stereo", 1) {}
