#pragma once
// A tree as text for table tests: each node by the short keyword of its
// class (or, for a family without one, its class name without "YReverb"),
// a container's children in parentheses ("s(c,a)").
#include "dsp/reverbnet/YReverbProcessor.h"

#include <string>

std::string ReverbTreeShape(const YReverbProcessor* node);
