#pragma once
// A small reverb-free plug-in the render tool drives until the product
// plug-in's creator joins it: a gain and a dry/wet mix, so that every step
// of hosting (set-up, parameters by name and index, blocks, tail) is real
// while the sound stays predictable. The tests render through it; the tool
// renders through the reverb module (DefaultRenderPluginCreator).
#include "plugin/core/YAudioPlugin.h"

// set-up thread; allocates. The caller owns the plug-in (a host interface
// takes it with AttachPlugin).
YAudioPlugin* CreateStandInPlugin();
