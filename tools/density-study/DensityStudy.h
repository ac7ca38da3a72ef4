#pragma once
// How low the least echo density of a response falls beside tails that are
// dense by construction. The least of a profile over a span is the least of
// many noisy window readings, so even noise reads under 1 there, the more
// the longer the span; these references say how far a perfectly diffuse
// tail of the same decay (or decay and colour) falls by chance alone.
//
// Set-up thread, tools and tests only; everything here allocates.
#include <cstdint>
#include <span>
#include <vector>

#include "tools/measures/Measures.h"

namespace lh::density {

// The amplitude statistics of a reference tail: Gaussian, uniform, or
// binary (every sample +-1 before the decay: no sample is ever missing or
// small, a tail without any sparseness at all).
enum class NoiseKind { Gaussian, Uniform, Binary };

// Unit-variance noise of `kind` falling 60 dB in `t30` seconds (an
// exponential envelope from 1 at sample 0), drawn from `seed`.
std::vector<float> DecayingNoise(NoiseKind kind, double t30, double sampleRate, int64_t frames, uint64_t seed);

// The least echo density (20 ms window, hop 32) of a response over the
// windows centred from `fromSeconds` to `toSeconds`.
measures::LeastDensity LeastDensityOver(std::span<const float> response, double sampleRate, double fromSeconds,
                                        double toSeconds);

// The least density of one response over two spans from the same start.
struct TwoSpans {
    measures::LeastDensity first, second;
};
TwoSpans LeastDensityOver(std::span<const float> response, double sampleRate, double fromSeconds, double firstTo,
                          double secondTo);

// Percentiles of a set of draws (nearest rank) and the share at or above
// a threshold.
struct Spread {
    double p5 = 0, p50 = 0, p95 = 0;
    double shareAtLeast = 0;  // 0 to 1
};
Spread SpreadOf(std::vector<double> draws, double threshold);

}  // namespace lh::density
