#include "dsp/modulation/YLFOStages.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint64_t kHashMultiplier = 0x7F902C850237D73DULL;
constexpr double kHashScale = 1.0 / 65535.0;
// Target i of a block hashes its seeds shifted by this times i.
constexpr uint32_t kTargetStride = 256;
// Smoothness within this of 1 leaves the steps unquantised.
constexpr double kUnquantised = 1e-10;

double Hashed(uint64_t seed, int32_t target) {
    // The target's shift is a 32-bit product, wrapping at 2^32, as stored
    // patterns expect.
    const uint32_t shift = uint32_t(target) * kTargetStride;
    return LFORandomHash(seed + shift) * kHashScale;
}

}  // namespace

double LFOPhaseIncrement(double frequency, double sampleRate) {
    if (!(sampleRate >= 1.0) || !std::isfinite(frequency) || !std::isfinite(sampleRate)) {
        return 0.0;
    }
    return frequency / sampleRate;
}

double LFOShapeLookup(const float* table, double p) {
    const double x = std::isfinite(p) ? p * kLFOTableSize : 0.0;
    // x beyond the 64-bit range would make the truncation undefined: such a
    // phase has lost every fraction anyway, so it reads as position 0.
    const double whole = std::fabs(x) < 9.0e18 ? std::trunc(x) : 0.0;
    int64_t i = int64_t(whole) % kLFOTableSize;
    if (i < 0) {
        i += kLFOTableSize;
    }
    const float f = float(std::fabs(x) < 9.0e18 ? x - whole : 0.0);
    const float a = table[i];
    const float b = table[i + 1];
    return double(a + f * (b - a));
}

double LFOShapePosition(double phase, bool singleShot, double end) {
    if (singleShot) {
        return std::clamp(phase, 0.0, end);
    }
    return phase - std::floor(phase);
}

double LFOMapLevel(double x, int32_t mode, double levelMinDb, double levelMaxDb) {
    const double lmin = levelMinDb;
    const double lmax = std::max(lmin + 1.0, levelMaxDb);
    const double k = std::pow(10.0, lmin / 20.0);
    const double l = std::pow(10.0, lmax / 20.0);
    double y = x;
    switch (mode) {
        case kFollowerLinear: y = (x - k) / (l - k); break;
        case kFollowerSquared: y = std::sqrt(std::clamp((x - k) / (l - k), 0.0, 1.0)); break;
        case kFollowerLogarithmic: y = (20.0 * std::log10(std::clamp(x, k, l)) - lmin) / (lmax - lmin); break;
        case kFollowerDirect: y = (x + k) / (l + k); break;
        default: return x;
    }
    return std::isnan(y) ? 0.0 : std::clamp(y, 0.0, 1.0);
}

uint32_t LFORandomHash(uint64_t seed) {
    const uint64_t x = seed * kHashMultiplier;
    return uint32_t((x ^ (x >> 19) ^ (x >> 37)) & 0xFFFF);
}

void LFORandomStep(double clock, double speed, uint64_t& step, double& fraction) {
    const double x = clock * std::exp2(speed);
    // The clock never runs backwards past 0; a value beyond the 64-bit
    // range (or not a number) restarts at step 0.
    if (!(x >= 0.0) || x >= 1.8e19) {
        step = 0;
        fraction = 0.0;
        return;
    }
    step = uint64_t(x);
    fraction = x - std::floor(x);
}

void LFORandomValues(int32_t mode, const uint64_t seeds[4], double f, double smoothness, double noteValue, int32_t k,
                     double* w) {
    k = std::clamp(k, 1, kLFORandomTargets);
    if (mode == kRandomOnNote) {
        w[0] = noteValue;
        const uint64_t base = uint64_t(std::llround(noteValue * 2147483647.0));
        for (int32_t i = 1; i < k; ++i) {
            w[i] = Hashed(base, i);
        }
        return;
    }
    for (int32_t i = 0; i < k; ++i) {
        const double a0 = Hashed(seeds[0], i);
        if (mode == kRandomSteps) {
            double v = a0;
            if (std::fabs(smoothness - 1.0) >= kUnquantised) {
                const int64_t z = std::llround(smoothness * 100.0);
                const double levels = z < 3 ? 1.0 : double(z - 1);
                v = std::round(a0 * levels) / levels;
            }
            w[i] = v;
            continue;
        }
        const double a1 = Hashed(seeds[1], i);
        const double a2 = Hashed(seeds[2], i);
        const double a3 = Hashed(seeds[3], i);
        const double lin = a1 + f * (a2 - a1);
        const double cr = a1 + 0.5 * f * (a2 - a0) + f * f * (a0 - 2.5 * a1 + 2.0 * a2 - 0.5 * a3) +
                          f * f * f * (1.5 * a1 - 1.5 * a2 + 0.5 * a3 - 0.5 * a0);
        w[i] = std::max(0.0, lin + smoothness * (cr - lin));
    }
}

namespace {

// 4096 samples at 48 kHz.
constexpr double kPitchFrameSeconds = 0.085333;
// Frames are kept within what an analyser can take at any supported rate.
constexpr int64_t kLargestFrame = int64_t(1) << 20;

}  // namespace

int64_t LFONearestPowerOfTwo(double x) {
    if (!(x > 1.0)) {
        return 1;
    }
    if (x >= double(kLargestFrame)) {
        return kLargestFrame;
    }
    int64_t upper = 1;
    while (double(upper) < x) {
        upper *= 2;
    }
    const int64_t lower = upper / 2;
    return double(upper) - x < x - double(lower) ? upper : lower;
}

int32_t LFOPitchFrameSize(double sampleRate) { return int32_t(LFONearestPowerOfTwo(kPitchFrameSeconds * sampleRate)); }

int32_t LFOPitchFrameForFFTSize(double sampleRate, int32_t fftSize) {
    const int32_t n = std::clamp(fftSize, kLFOMinFFTSize, kLFOMaxFFTSize);
    const double frame = std::round(sampleRate / 48000.0 * double(int64_t(1) << n));
    return int32_t(LFONearestPowerOfTwo(frame));
}
