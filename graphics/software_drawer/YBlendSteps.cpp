/*
 * Blends one pixel, dispatching on the mode per call.
 */
#include "graphics/software_drawer/YBlendSteps.h"

namespace blend {

YColor ApplyBlendMode(YBlendMode mode, YColor d, YColor s, uint32_t w) {
    // Stays the result when no step runs.
    YColor out = d;
    WithBlendStep(mode, [&]<class Step>(Step) { out = Step::Apply(d, s, w); });
    return out;
}

}  // namespace blend
