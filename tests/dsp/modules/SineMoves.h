#pragma once
// A 220 Hz sine through a module at 48 kHz while a host moves its
// parameters, and the worst bend (second difference) of the output, the
// measure a step heard as a click shows in.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "tests/dsp/modules/ModuleHarness.h"

namespace lh::test {

// The sine on both channels of every bus, each at its own phase, so that
// channels and buses differ.
template <class Module>
void FillSine(ModuleHarness<Module>& h, int32_t block, int32_t frames, int32_t buses = 1) {
    const int64_t at = int64_t(block) * frames;
    for (int32_t bus = 0; bus < buses; ++bus) {
        for (int32_t c = 0; c < 2; ++c) {
            std::vector<float>& v = h.In(bus, c);
            for (int32_t i = 0; i < frames; ++i) {
                const double t = double(at + i) / 48000.0;
                v[size_t(i)] = float(0.25 * std::sin(2.0 * std::numbers::pi * 220.0 * t + 1.1 * c + 2.0 * bus));
            }
        }
    }
}

// The largest second difference of the two channels' output, block after
// block; blocks taken with `counts` false only lead in.
struct BendMeter {
    std::array<std::array<double, 2>, 2> last{};
    double worst = 0.0;
    void Take(const std::vector<std::vector<float>>& out, int32_t frames, bool counts) {
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                const double v = out[size_t(c)][size_t(i)];
                std::array<double, 2>& p = last[size_t(c)];
                if (counts) worst = std::max(worst, std::fabs(v - 2.0 * p[0] + p[1]));
                p[1] = p[0];
                p[0] = v;
            }
        }
    }
};

}  // namespace lh::test
