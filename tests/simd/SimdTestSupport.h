#pragma once
// Shared pieces of the kernel tests: the levels this machine can run, guarded
// buffers that catch writes past the end, input tables with the awkward
// values, and comparisons that allow the wide builds their fused roundings.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "simd/kernels/KernelTable.h"

namespace simdtest {

struct Level {
    int32_t level;
    const char* name;
};

// Baseline always; AVX2 and AVX-512 when the machine runs them. A skipped
// build is reported once per test binary.
inline std::vector<Level> RunnableLevels() {
    std::vector<Level> levels{{kCpuLevelSse2, "baseline"}};
    const int32_t detected = DetectedCpuLevel();
    if (detected >= kCpuLevelAvx2) levels.push_back({kCpuLevelAvx2, "AVX2"});
    if (detected >= kCpuLevelAvx512) levels.push_back({kCpuLevelAvx512, "AVX-512"});
    static const bool reported = [detected] {
        if (detected < kCpuLevelAvx512)
            std::printf("note: this machine cannot run the AVX-512 builds (level %d); they are not tested here\n",
                        detected);
        return true;
    }();
    (void)reported;
    return levels;
}

// Runs body once per runnable level, with every kernel rebound to that level.
template <typename Body>
void ForEachLevel(Body body) {
    for (const Level& level : RunnableLevels()) {
        ASSERT_EQ(ForceKernelLevelForTesting(level.level), level.level);
        SCOPED_TRACE(level.name);
        body(level);
    }
    ForceKernelLevelForTesting(-1);
}

inline bool IsWide(const Level& level) { return level.level >= kCpuLevelAvx2; }

// A buffer of n elements starting `offset` elements past a 64-byte boundary,
// with canary elements before and after that no kernel may touch.
template <typename T>
class Guarded {
public:
    static constexpr int kCanary = 16;
    Guarded(int n, int offset = 1) : n_(n), offset_(offset), store_(n + offset + 2 * kCanary + 16) {
        base_ = reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(store_.data()) + 63) & ~uintptr_t(63));
        for (int i = 0; i < kCanary + offset_; ++i) base_[i] = Canary();
        for (int i = 0; i < kCanary; ++i) data()[n_ + i] = Canary();
    }
    Guarded(const std::vector<T>& values, int offset = 1) : Guarded(int(values.size()), offset) {
        std::copy(values.begin(), values.end(), data());
    }
    T* data() { return base_ + kCanary + offset_; }
    T& operator[](int i) { return data()[i]; }
    int size() const { return n_; }
    std::vector<T> values() { return std::vector<T>(data(), data() + n_); }
    bool CanariesIntact() {
        for (int i = 0; i < kCanary + offset_; ++i)
            if (!Same(base_[i], Canary())) return false;
        for (int i = 0; i < kCanary; ++i)
            if (!Same(data()[n_ + i], Canary())) return false;
        return true;
    }

private:
    static T Canary() {
        if constexpr (std::is_floating_point_v<T>)
            return T(-12345.678);
        else
            return T(0x5A);
    }
    static bool Same(T a, T b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
    int n_, offset_;
    std::vector<T> store_;  // over-allocated so that base_ can be aligned
    T* base_;
};

// Lengths around every vector and block width of the three builds.
inline const std::vector<int>& Lengths() {
    static const std::vector<int> lengths{0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100};
    return lengths;
}

// The awkward values first, then seeded noise of mixed magnitudes.
template <typename T>
std::vector<T> SpecialMix(int n, uint32_t seed, bool withNonFinite = true) {
    using L = std::numeric_limits<T>;
    std::vector<T> specials{
        T(0),         -T(0),    T(1),    T(-1), T(0.5), T(-2.75), T(2.75), L::denorm_min(), -L::denorm_min(),
        L::min() / 4, T(1e-30), T(1e20), T(-3)};
    if (withNonFinite) {
        specials.push_back(L::quiet_NaN());
        specials.push_back(L::infinity());
        specials.push_back(-L::infinity());
    }
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-4.0, 4.0);
    std::vector<T> v(n);
    for (int i = 0; i < n; ++i) {
        // Specials at a stride so that they land in vector bodies and tails.
        v[i] = (i % 3 == 1 && !specials.empty()) ? specials[(i / 3) % specials.size()] : T(unit(rng));
    }
    return v;
}

template <typename T>
std::vector<T> Noise(int n, uint32_t seed, double lo = -1.0, double hi = 1.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<T> v(n);
    for (auto& x : v) x = T(d(rng));
    return v;
}

// Equal when both are NaN, or bit-equal, or within tolerance.
template <typename T>
::testing::AssertionResult Close(T actual, T expected, double tolerance) {
    if (std::isnan(actual) && std::isnan(expected)) return ::testing::AssertionSuccess();
    if (actual == expected) return ::testing::AssertionSuccess();
    if (std::isfinite(actual) && std::isfinite(expected) && std::fabs(double(actual) - double(expected)) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual << " expected " << expected << " (tolerance " << tolerance
                                         << ")";
}

// Allowance for one fused rounding of a result whose terms have magnitude m;
// in the subnormal range one rounding is worth a whole subnormal step.
inline double FusedFloat(double magnitude) {
    return 4.0 * std::ldexp(magnitude, -24) + 2.0 * std::numeric_limits<float>::denorm_min();
}
inline double FusedDouble(double magnitude) {
    return 4.0 * std::ldexp(magnitude, -53) + 2.0 * std::numeric_limits<double>::denorm_min();
}

}  // namespace simdtest
