#pragma once
// A shared library that holds its own copy of the platform code, as the
// plug-in binary does: it answers where that copy believes it lives.
#include <string>

std::string ModuleProbePath();
