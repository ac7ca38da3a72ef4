#include "dsp/reverbnet/YReverbBuilds.h"

#include <algorithm>
#include <cstdlib>

namespace lh::reverb {
namespace {

// Constant-initialised, so a loop called during any library's static
// initialisation finds it ready whatever the order.
constexpr int32_t kMaxChoices = 32;
constinit std::atomic<const YReverbBuildChoice*> gChoices[kMaxChoices] = {};
constinit std::atomic<int32_t> gChoiceCount{0};

void RebindAll() {
    const int32_t count = std::min(gChoiceCount.load(std::memory_order_acquire), kMaxChoices);
    for (int32_t i = 0; i < count; ++i) {
        if (const YReverbBuildChoice* choice = gChoices[i].load(std::memory_order_acquire)) choice->Rebind();
    }
}

}  // namespace

void YReverbBuildChoice::List() const {
    if (listed_.exchange(true, std::memory_order_acq_rel)) return;
    const int32_t at = gChoiceCount.fetch_add(1, std::memory_order_acq_rel);
    // More loops than places is a fault of this program, found by its tests.
    if (at >= kMaxChoices) std::abort();
    if (at == 0 && !AddKernelRebind(&RebindAll)) std::abort();
    gChoices[at].store(this, std::memory_order_release);
}

int32_t GetReverbBuildChoiceCount() { return std::min(gChoiceCount.load(std::memory_order_acquire), kMaxChoices); }

const YReverbBuildChoice& GetReverbBuildChoice(int32_t index) {
    return *gChoices[index].load(std::memory_order_acquire);
}

}  // namespace lh::reverb
