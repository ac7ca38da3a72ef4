#pragma once
// A tree as text for table tests: each node by the short keyword of its
// class, a container's children in parentheses ("s(c,a)").
#include "dsp/reverbnet/YReverbProcessor.h"

#include <string>

std::string ReverbTreeShape(const YReverbProcessor* node);
