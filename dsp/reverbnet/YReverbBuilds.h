#pragma once
// The network's loops that have wider builds choose among them by hand, as
// the kernel table's slots do: by the processor level, at their first call,
// and again whenever a test forces another level (the kernel table's
// ForceKernelLevelForTesting reaches them through AddKernelRebind), so a
// test can run every build and compare bits. A resolver the compiler
// makes for its own function clones would run while the program is still
// being relocated, before a sanitizer's runtime is up, and crash it there.
#include "simd/dispatch/KernelDispatch.h"

#include <atomic>
#include <cstdint>

namespace lh::reverb {
// Lanes of floats for loops written once for every build: four for the
// baseline (one SSE2 register), eight for the AVX2 builds, sixteen for the
// AVX-512 ones. Each lane rounds as the plain float operation does, so the
// builds give the same bits.
typedef float Float4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
typedef float Float16 __attribute__((vector_size(64)));

// The target of a loop's AVX-512 build: the groups level 9 grants, with
// the wide registers preferred where the compiler forms the lanes itself
// (clang takes the width as an attribute of its own, not in the target).
#if defined(__clang__)
#define LH_REVERB_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl"), min_vector_width(512)))
#else
#define LH_REVERB_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,prefer-vector-width=512")))
#endif

// What every chosen loop answers, for the list of them.
class YReverbBuildChoice {
public:
    virtual void Rebind() const = 0;
    virtual KernelBuild Bound() const = 0;
    virtual bool HasBuild(KernelBuild build) const = 0;

protected:
    // Adds this choice to the list, once; lock-free, allocates nothing.
    void List() const;
    ~YReverbBuildChoice() = default;

private:
    mutable std::atomic<bool> listed_{false};
};

// The loops chosen so far (each joins at its first call), in that order.
int32_t GetReverbBuildChoiceCount();
const YReverbBuildChoice& GetReverbBuildChoice(int32_t index);
}  // namespace lh::reverb

template <class Fn>
class YReverbBuild;

// One loop and its builds (an AVX-512 build may be missing: the AVX2 one
// serves there). Made at namespace scope from constants (constinit), so it
// is ready before any code runs, whatever order the libraries'
// initialisation takes; the first call binds the build and lists the loop. Never copied,
// since the list holds its address.
template <class R, class... Args>
class YReverbBuild<R(Args...)> final : public lh::reverb::YReverbBuildChoice {
public:
    using Fn = R(Args...);
    constexpr YReverbBuild(Fn* baseline, Fn* avx2, Fn* avx512) : builds_{baseline, avx2, avx512} {}
    YReverbBuild(const YReverbBuild&) = delete;
    YReverbBuild& operator=(const YReverbBuild&) = delete;

    // audio thread; one indirect call (the first also binds: no lock, no allocation)
    [[gnu::always_inline]] R operator()(Args... args) const {
        Fn* bound = bound_.load(std::memory_order_relaxed);
        if (__builtin_expect(bound == nullptr, 0)) bound = Bind();
        return bound(static_cast<Args&&>(args)...);
    }

    void Rebind() const override { Bind(); }
    KernelBuild Bound() const override {
        Fn* current = bound_.load(std::memory_order_relaxed);
        return current == builds_[2]   ? KernelBuild::Avx512
               : current == builds_[1] ? KernelBuild::Avx2
                                       : KernelBuild::Baseline;
    }
    bool HasBuild(KernelBuild build) const override { return builds_[static_cast<int>(build)] != nullptr; }

private:
    Fn* Bind() const {
        const KernelBuild build =
            ChooseKernelBuild(KernelBinding::ByLevel, GetCpuLevel(), builds_[1] != nullptr, builds_[2] != nullptr);
        Fn* chosen = builds_[static_cast<int>(build)];
        bound_.store(chosen, std::memory_order_relaxed);
        List();
        return chosen;
    }

    Fn* builds_[3];
    mutable std::atomic<Fn*> bound_{nullptr};
};

template <class R, class... Args>
constexpr YReverbBuild<R(Args...)> PickReverbBuild(R (*baseline)(Args...), R (*avx2)(Args...),
                                                   R (*avx512)(Args...) = nullptr) {
    return YReverbBuild<R(Args...)>(baseline, avx2, avx512);
}
