#pragma once
// The product plug-in whose state loads can be held at a point: once a
// load has written what it read, and before it lets the plug-in go, it
// waits until the test releases it. For host values sent while a real
// load holds the plug-in on another thread.
#include <atomic>

#include "hosts/common/YPluginCreation.h"
#include "plugin/product/CustomPlugin.h"
#include "tests/support/Patience.h"

namespace lh::test {

class HeldLoadProduct : public CustomPlugin {
public:
    explicit HeldLoadProduct(const YPluginCreateInfo& info) : CustomPlugin(info) {}
    void Store(YStoreContext& context) override {
        CustomPlugin::Store(context);
        if (!context.IsStoring() && armed.exchange(false)) {
            held = true;
            // For the tests' patience at most, so a failing test still ends.
            WaitUntil([this] { return released.load(); });
            held = false;
        }
    }
    // Whether the next load waits; set before it starts.
    std::atomic<bool> armed{false};
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    // Waits until a load holds the plug-in (for the tests' patience at most).
    bool WaitUntilHeld() const {
        return WaitUntil([this] { return held.load(); });
    }
};

inline YAudioPlugin* MakeHeldLoadProduct(const YPluginCreationContext& context) {
    YPluginCreateInfo info;
    info.module = context.module;
    info.typeName = context.name;
    info.category = context.category;
    return new HeldLoadProduct(info);
}

}  // namespace lh::test
