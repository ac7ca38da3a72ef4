#pragma once
// A dynamic equaliser with every band off, and the signals the tests feed it.
#include "dsp/dynamiceq/YDynamicEq.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace lh::test {

// Band types of the dynamic equaliser by stored position.
enum : int32_t {
    kTypePeak = 0,
    kTypePeakAnalog = 1,
    kTypeBandShelfHO = 2,
    kTypeLowShelfHO = 4,
    kTypeHighShelfHO = 5,
    kTypeLowShelf = 6,
    kTypeHighShelf = 7,
    kTypeLowSlope = 8,
    kTypeBandPass = 10,
    kTypeLowPass = 12,
    kTypeHighPass = 13,
};

struct DynamicEqFixture {
    explicit DynamicEqFixture(int32_t channels = 2, double rate = 48000.0, int32_t bands = 5) {
        eq.EnsureBands(bands, true);
        for (int32_t b = 0; b < bands; ++b) eq.Band(b).enabled = 0;
        eq.SetFormat(channels, rate);
    }

    // Band `index` on, as type at hz with gain and depth (dB).
    lh::dsp::YDynamicEqBand& Set(int32_t index, int32_t type, double hz, double gain, double depth = 0.0) {
        lh::dsp::YDynamicEqBand& band = eq.Band(index);
        band.enabled = 1;
        band.type = type;
        band.frequency = std::log10(hz);
        band.gain = gain;
        band.Dynamics.Depth = depth;
        band.CopyToApplied();
        return band;
    }

    const lh::dsp::YDynamicEqDesign& Design() {
        eq.DesignFilters();
        return *eq.GetLatestDesign();
    }

    lh::dsp::YDynamicEq eq;
};

// Planar buffers of `channels` x `frames`.
struct Planar {
    Planar(int32_t channels, int32_t frames) : data(channels, std::vector<float>(frames)) {
        for (auto& c : data) pointers.push_back(c.data());
    }
    void Sine(int32_t channel, double hz, double amplitude, double rate, int64_t start = 0) {
        for (size_t i = 0; i < data[channel].size(); ++i)
            data[channel][i] =
                float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(start + int64_t(i)) / rate));
    }
    const float* const* In() const { return pointers.data(); }
    float* const* Out() { return pointers.data(); }

    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

inline double RmsDb(const std::vector<float>& x, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i) sum += double(x[i]) * x[i];
    return 10.0 * std::log10(sum / double(x.size() - from));
}

}  // namespace lh::test
