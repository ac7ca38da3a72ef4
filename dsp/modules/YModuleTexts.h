#pragma once
// Help texts the modules share with other products of the family: kept in
// the library's text table under a name, empty while no table holds it.
#include "core/strings/YString.h"

namespace lh::modules {

// set-up thread; allocates.
YString Help(const char* name);

}  // namespace lh::modules
