#include "gui/controls/YControl.h"

// The control framework's first unit: the size fields and the host-facing
// operations live in the header until controls get their own code.
