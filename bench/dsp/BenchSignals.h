#pragma once
// Test signals shared by the DSP benchmarks.
#include <cstdint>
#include <random>
#include <vector>

namespace dspbench {

constexpr int32_t kRate = 48000;

// Uniform noise in [-1, 1), the same for the same seed.
inline std::vector<float> Noise(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

}  // namespace dspbench
