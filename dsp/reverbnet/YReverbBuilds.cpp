#include "dsp/reverbnet/YReverbBuilds.h"

#include <cstdlib>

namespace lh::reverb {
namespace {

// Constant-initialised, so choices made during any library's static
// initialisation find it ready whatever the order.
constexpr int32_t kMaxChoices = 32;
constinit YReverbBuildChoice* gChoices[kMaxChoices] = {};
constinit int32_t gChoiceCount = 0;

void RebindAll() {
    for (int32_t i = 0; i < gChoiceCount; ++i) gChoices[i]->Rebind();
}

}  // namespace

void YReverbBuildChoice::List() {
    // Too many choices is a fault of this program, found by its first run.
    if (gChoiceCount == kMaxChoices) std::abort();
    if (gChoiceCount == 0 && !AddKernelRebind(&RebindAll)) std::abort();
    gChoices[gChoiceCount++] = this;
}

int32_t GetReverbBuildChoiceCount() { return gChoiceCount; }

const YReverbBuildChoice& GetReverbBuildChoice(int32_t index) { return *gChoices[index]; }

}  // namespace lh::reverb
