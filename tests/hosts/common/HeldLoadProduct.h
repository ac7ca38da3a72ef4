#pragma once
// The product plug-in whose state loads can be held at a point: once a
// load has written what it read, and before it lets the plug-in go, it
// waits until the test releases it. For host values sent while a real
// load holds the plug-in on another thread.
#include <atomic>
#include <chrono>
#include <thread>

#include "hosts/common/YPluginCreation.h"
#include "plugin/product/CustomPlugin.h"

namespace lh::test {

class HeldLoadProduct : public CustomPlugin {
public:
    explicit HeldLoadProduct(const YPluginCreateInfo& info) : CustomPlugin(info) {}
    void Store(YStoreContext& context) override {
        CustomPlugin::Store(context);
        if (!context.IsStoring() && armed.exchange(false)) {
            held = true;
            // Two seconds at most, so a failing test still ends.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!released && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            held = false;
        }
    }
    // Whether the next load waits; set before it starts.
    std::atomic<bool> armed{false};
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    // Waits until a load holds the plug-in (two seconds at most).
    bool WaitUntilHeld() const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!held && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        return held;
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
