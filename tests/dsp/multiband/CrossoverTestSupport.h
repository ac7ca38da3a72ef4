#pragma once
// Measures shared by the crossover tests: responses of band chains and
// their magnitudes at chosen frequencies.
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace lh::test {

// Uniform noise in -1..1, the same for the same seed.
template <typename Sample>
std::vector<Sample> Noise(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<Sample> u(-1, 1);
    std::vector<Sample> x(n);
    for (Sample& v : x) v = u(rng);
    return x;
}

// The bands added sample by sample.
inline std::vector<double> SumOfBands(const std::vector<std::vector<double>>& bands) {
    std::vector<double> s(bands[0].size(), 0.0);
    for (const auto& b : bands)
        for (size_t i = 0; i < s.size(); ++i) s[i] += b[i];
    return s;
}

// |sum h[k] e^(-i w k)| in dB at frequency hz.
inline double MagnitudeDb(const std::vector<double>& h, double hz, double rate) {
    const double w = 2 * std::numbers::pi * hz / rate;
    std::complex<double> sum = 0;
    for (size_t k = 0; k < h.size(); ++k) sum += h[k] * std::polar(1.0, -w * static_cast<double>(k));
    return 20 * std::log10(std::abs(sum) + 1e-300);
}

// Frequencies from 20 Hz to 20 kHz, a few per octave.
inline std::vector<double> LogFrequencies() {
    std::vector<double> f;
    for (double hz = 20; hz <= 20000; hz *= 1.3) f.push_back(hz);
    return f;
}

// The largest distance from 0 dB of the response's magnitude over 20 Hz to
// 20 kHz.
inline double FlatnessDb(const std::vector<double>& h, double rate) {
    double worst = 0;
    for (double hz : LogFrequencies()) worst = std::max(worst, std::fabs(MagnitudeDb(h, hz, rate)));
    return worst;
}

}  // namespace lh::test
