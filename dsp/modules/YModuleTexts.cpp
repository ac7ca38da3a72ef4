/*
 * Fetches named help texts through the library registry.
 */
#include "dsp/modules/YModuleTexts.h"

#include "io/module/YLibraryRegistry.h"

namespace lh::modules {

// Keeps no copy here; each call asks the registry again.
YString Help(const char* name) { return YLibraryRegistry::Get().GetExpandedText(YString::Literal(name)); }

}  // namespace lh::modules
