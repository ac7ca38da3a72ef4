/*
 * Generates reference noise with a known decay, reads the least echo density of a response, and
 * condenses many such readings into percentiles. A caller makes one tail per seed with
 * DecayingNoise, passes it to LeastDensityOver, collects the values and hands them to SpreadOf.
 * Nothing is shared between calls, so they may run on several threads at once.
 */
#include "tools/density-study/DensityStudy.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace lh::density {

namespace {

constexpr double kWindowSeconds = 0.02;
constexpr int32_t kHop = 32;

}  // namespace

std::vector<float> DecayingNoise(NoiseKind kind, double t30, double sampleRate, int64_t frames, uint64_t seed) {
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> gauss;
    // Uniform on +-sqrt(3) has unit variance.
    std::uniform_real_distribution<double> uniform(-std::sqrt(3.0), std::sqrt(3.0));
    // A default coin is fair, so the +-1 samples have mean 0 and variance 1 like the other two
    // kinds.
    std::bernoulli_distribution coin;
    // Amplitude factor per sample: after t30 * sampleRate steps the envelope is 10^-3, which is
    // -60 dB.
    const double step = std::pow(10.0, -3.0 / (t30 * sampleRate));
    std::vector<float> out(size_t(std::max<int64_t>(frames, 0)));
    double envelope = 1.0;
    for (float& v : out) {
        double x = 0;
        switch (kind) {
            case NoiseKind::Gaussian: x = gauss(engine); break;
            case NoiseKind::Uniform: x = uniform(engine); break;
            case NoiseKind::Binary: x = coin(engine) ? 1.0 : -1.0; break;
        }
        v = float(x * envelope);
        envelope *= step;
    }
    return out;
}

measures::LeastDensity LeastDensityOver(std::span<const float> response, double sampleRate, double fromSeconds,
                                        double toSeconds) {
    const std::vector<double> profile = measures::EchoDensityProfile(response, sampleRate, kWindowSeconds, kHop);
    return measures::LeastEchoDensity(profile, sampleRate, kHop, fromSeconds, toSeconds);
}

TwoSpans LeastDensityOver(std::span<const float> response, double sampleRate, double fromSeconds, double firstTo,
                          double secondTo) {
    // The profile is the costly part and does not depend on the span, so one serves both searches.
    const std::vector<double> profile = measures::EchoDensityProfile(response, sampleRate, kWindowSeconds, kHop);
    return {measures::LeastEchoDensity(profile, sampleRate, kHop, fromSeconds, firstTo),
            measures::LeastEchoDensity(profile, sampleRate, kHop, fromSeconds, secondTo)};
}

Spread SpreadOf(std::vector<double> draws, double threshold) {
    Spread s;
    // No draws leave the spread at zero; the rank lookup and the division below need at least one.
    if (draws.empty()) return s;
    std::sort(draws.begin(), draws.end());
    const auto rank = [&](double p) {
        // Nearest rank counts from 1: for 5 draws the median is ceil(2.5) = 3, read at index 2.
        const size_t k = size_t(std::ceil(p * double(draws.size())));
        return draws[std::clamp<size_t>(k, 1, draws.size()) - 1];
    };
    s.p5 = rank(0.05);
    s.p50 = rank(0.5);
    s.p95 = rank(0.95);
    s.shareAtLeast = double(std::count_if(draws.begin(), draws.end(), [&](double v) { return v >= threshold; })) /
                     double(draws.size());
    return s;
}

}  // namespace lh::density
