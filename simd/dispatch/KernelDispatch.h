#pragma once
// Kernel pointers and their dispatchers.
//
// Every kernel has one process-wide pointer, statically set to its
// dispatcher. The first call runs the dispatcher, which asks GetCpuLevel,
// stores the chosen build into the pointer and tail-calls it; later calls
// cost one indirect call. The builds of each slot are listed in one table
// (simd/kernels/KernelTable.h) by specialising KernelSlot.
//
// Only baseline-compiled code may include this header: its inline templates
// would otherwise be emitted with wide-build instructions and could be picked
// by the linker for every caller.

#include "platform/CpuLevel.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// How a slot chooses among its builds.
enum class KernelBinding : uint8_t {
    ByLevel,           // baseline below 8, AVX2 at 8, AVX-512 above 8
    Avx2AtLevel8Up,    // baseline below 8, AVX2 at 8 and 9 (no AVX-512 build)
    Avx2AtLevel8Only,  // AVX2 at 8 only, baseline everywhere else
    SingleBuild,       // the baseline build at every level
};

enum class KernelBuild : uint8_t { Baseline = 0, Avx2 = 1, Avx512 = 2 };

// The build a slot binds at `level`, given which builds it has. A missing
// wide build falls back to the next narrower one that exists, so a slot is
// never bound to nothing and never to code above the level.
KernelBuild ChooseKernelBuild(KernelBinding binding, int32_t level, bool hasAvx2, bool hasAvx512);

// Code outside the slot table that binds builds by level in the same way
// (the reverb network's loops) adds a rebind here, so that a level forced
// for tests reaches it as it reaches the slots. At most kMaxKernelRebinds;
// lock-free, allocates nothing. Returns false when full.
constexpr int kMaxKernelRebinds = 8;
bool AddKernelRebind(void (*rebind)());
// Runs every added rebind, in the order they were added.
void RunKernelRebinds();

// A compile-time text, so that a table line can carry the kernel's names.
template <size_t N>
struct KernelName {
    char text[N]{};
    constexpr KernelName(const char (&s)[N]) { std::copy_n(s, N, text); }
    constexpr const char* c_str() const { return text; }
};

// One line of the slot table: the kernel's name, the other name it goes by in
// the numbered list of slots, its binding and its builds (null when absent).
template <KernelName Name, KernelName NumberedName, KernelBinding Binding, auto Baseline, auto Avx2 = nullptr,
          auto Avx512 = nullptr>
struct KernelSlotEntry {
    using Fn = std::remove_pointer_t<decltype(Baseline)>;
    static_assert(std::is_function_v<Fn>, "a slot needs its baseline build");
    static constexpr bool kBuilt = true;
    static constexpr const char* kName = Name.c_str();
    static constexpr const char* kNumberedName = NumberedName.c_str();
    static constexpr KernelBinding kBinding = Binding;
    static constexpr Fn* kBuilds[3] = {Baseline, Avx2, Avx512};
};

// A slot whose kernel is not built yet: names only.
template <KernelName Name, KernelName NumberedName>
struct KernelSlotPending {
    static constexpr bool kBuilt = false;
    static constexpr const char* kName = Name.c_str();
    static constexpr const char* kNumberedName = NumberedName.c_str();
};

// Specialised once per slot number by the slot table.
template <int Slot>
struct KernelSlot {
    static constexpr bool kBuilt = false;
    static constexpr const char* kName = "";
    static constexpr const char* kNumberedName = "";
};

template <int Slot>
using KernelFn = typename KernelSlot<Slot>::Fn;

template <int Slot, typename Fn = KernelFn<Slot>>
struct KernelDispatcher;

// The pointer of each slot, set before any code runs to the dispatcher.
template <int Slot>
inline constinit std::atomic<KernelFn<Slot>*> gKernelPointer{&KernelDispatcher<Slot>::Run};

// Binds the pointer of Slot and returns the chosen build. Concurrent first
// calls all store the same choice; one aligned pointer store each.
template <int Slot>
KernelFn<Slot>* BindKernel() {
    using Entry = KernelSlot<Slot>;
    const KernelBuild build =
        ChooseKernelBuild(Entry::kBinding, GetCpuLevel(), Entry::kBuilds[1] != nullptr, Entry::kBuilds[2] != nullptr);
    KernelFn<Slot>* chosen = Entry::kBuilds[static_cast<int>(build)];
    gKernelPointer<Slot>.store(chosen, std::memory_order_relaxed);
    return chosen;
}

template <int Slot, typename R, typename... Args>
struct KernelDispatcher<Slot, R(Args...)> {
    static R Run(Args... args) { return BindKernel<Slot>()(args...); }
};

// Calls the kernel of Slot through its pointer.
template <int Slot>
struct KernelCaller {
    template <typename... Args>
    [[gnu::always_inline]] decltype(auto) operator()(Args&&... args) const {
        return gKernelPointer<Slot>.load(std::memory_order_relaxed)(static_cast<Args&&>(args)...);
    }
};

// The build bound to Slot now, or -1 while the dispatcher still holds it.
template <int Slot>
int BoundKernelBuild() {
    KernelFn<Slot>* current = gKernelPointer<Slot>.load(std::memory_order_relaxed);
    for (int b = 0; b < 3; ++b)
        if (KernelSlot<Slot>::kBuilds[b] == current) return b;
    return -1;
}

// The build Slot is bound to, bound first if its dispatcher still holds it:
// for a caller that keeps a kernel's pointer from its set-up.
template <int Slot>
KernelFn<Slot>* BoundKernel() {
    KernelFn<Slot>* current = gKernelPointer<Slot>.load(std::memory_order_relaxed);
    return current != &KernelDispatcher<Slot>::Run ? current : BindKernel<Slot>();
}

// Tests only: puts the dispatcher back into the pointer of Slot.
template <int Slot>
void UnbindKernelForTesting() {
    gKernelPointer<Slot>.store(&KernelDispatcher<Slot>::Run, std::memory_order_relaxed);
}
