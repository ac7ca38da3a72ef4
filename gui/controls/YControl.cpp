#include "gui/controls/YControl.h"

#include <atomic>

// The control framework's first unit: the size fields and the host-facing
// operations live in the header until controls get their own code.

namespace {

std::atomic<YControl::DestructionHook> gDestructionHook{nullptr};

}  // namespace

YControl::~YControl() {
    if (DestructionHook hook = gDestructionHook.load(std::memory_order_acquire)) hook(this);
}

void YControl::SetDestructionHook(DestructionHook hook) { gDestructionHook.store(hook, std::memory_order_release); }
