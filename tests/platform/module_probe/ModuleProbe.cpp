/*
 * Asks the platform code linked into this library, not the caller's copy, for its module path.
 */
#include "tests/platform/module_probe/ModuleProbe.h"

#include "platform/SystemFolders.h"

std::string ModuleProbePath() { return lh::platform::OwnModulePath(); }
