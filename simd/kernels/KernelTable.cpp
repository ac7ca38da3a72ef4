/*
 * Turns the compile-time slot table into an array of plain function pointers, so that tests can
 * reach a slot by a number known only at run time. Forcing a level unbinds the built slots and
 * lets their next calls choose again.
 */
#include "simd/kernels/KernelTable.h"

#include <array>
#include <utility>

namespace {

struct SlotOps {
    void (*unbind)();
    int (*bound)();
    const char* name;
};

template <int Slot>
constexpr SlotOps OpsOf() {
    // A slot that is not built has no Fn, so naming its two functions outside an if constexpr
    // would not compile.
    if constexpr (KernelSlot<Slot>::kBuilt)
        return {&UnbindKernelForTesting<Slot>, &BoundKernelBuild<Slot>, KernelSlot<Slot>::kName};
    else
        return {nullptr, nullptr, KernelSlot<Slot>::kName};
}

template <int... Slots>
constexpr std::array<SlotOps, sizeof...(Slots)> MakeOps(std::integer_sequence<int, Slots...>) {
    return {OpsOf<Slots>()...};
}

constexpr auto kSlotOps = MakeOps(std::make_integer_sequence<int, kKernelSlotCount>());

}  // namespace

int32_t ForceKernelLevelForTesting(int32_t level) {
    const int32_t effective = SetCpuLevelForTesting(level);
    for (const SlotOps& ops : kSlotOps)
        if (ops.unbind) ops.unbind();
    // The level has to be set before this, since the rebinds choose at once.
    RunKernelRebinds();
    return effective;
}

int BoundKernelBuildOfSlot(int slot) {
    if (slot < 0 || slot >= kKernelSlotCount || !kSlotOps[slot].bound) return -1;
    return kSlotOps[slot].bound();
}

const char* KernelNameOfSlot(int slot) { return slot >= 0 && slot < kKernelSlotCount ? kSlotOps[slot].name : ""; }
