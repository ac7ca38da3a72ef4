#pragma once
// The host's automation sent while another thread holds the plug-in: the
// holds and plug-ins the adapters' tests run it against, and the values.
#include <cstdint>

#include "hosts/common/YPluginCreation.h"
#include "hosts/common/YStandInPlugin.h"
#include "tests/hosts/common/SetupHolder.h"

namespace lh::test {

struct HeldValueCase {
    const char* name;
    lh::hosts::ProductFactory factory;  // null: the product's
    SetupHolder::Kind kind;
    // The input's level in every block: in silence the plug-in falls asleep
    // during the hold, and the values kept meanwhile land in sleeping blocks.
    float level;
};

inline constexpr HeldValueCase kHeldValueCases[] = {
    {"stand-in, set-up", &CreateStandInPlugin, SetupHolder::kSetUp, 0.25f},
    {"stand-in, load", &CreateStandInPlugin, SetupHolder::kLoad, 0.25f},
    {"product, set-up", nullptr, SetupHolder::kSetUp, 0.25f},
    {"product, load", nullptr, SetupHolder::kLoad, 0.25f},
    {"stand-in, set-up, silence", &CreateStandInPlugin, SetupHolder::kSetUp, 0.0f},
    {"stand-in, load, silence", &CreateStandInPlugin, SetupHolder::kLoad, 0.0f},
    {"product, set-up, silence", nullptr, SetupHolder::kSetUp, 0.0f},
    {"product, load, silence", nullptr, SetupHolder::kLoad, 0.0f},
};

// Values sent to each parameter during the hold: for the product more in
// all than the plug-in keeps in order, so the rest wait as latest values.
inline constexpr int32_t kHeldValues = 80;

// The n-th value sent to parameter p: all apart, the last one of each its
// own.
inline double HeldValueSent(int32_t p, int32_t n) { return double((p * 7 + n * 13) % 97 + 1) / 100.0; }

}  // namespace lh::test
