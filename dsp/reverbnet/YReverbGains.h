#pragma once
// The gain rules that the feedback networks share: a line's decay gain from
// its length, and the two ways its output is weighted against that gain.
#include <algorithm>
#include <cmath>
#include <cstdint>

// exp(length x decayPerSample) in double, rounded to float and capped at 1,
// so a line of that length loses 60 dB over the engine's Length.
inline float ReverbLineGain(int32_t length, double decayPerSample) {
    return std::min(1.0f, static_cast<float>(std::exp(static_cast<double>(length) * decayPerSample)));
}

// sqrt(1 - g^2), written as 1 / sqrt(max(1 / (1 - g^2), 0.01)) so that
// g = 1 gives exactly 0 (1 / 0 is infinite): the power-normalised weight.
inline double ReverbPowerWeight(float g) {
    const double gd = g;
    return 1.0 / std::sqrt(std::max(1.0 / (1.0 - gd * gd), 0.01));
}

// 1 - g: the linearly normalised weight of the "x" forms.
inline double ReverbLinearWeight(float g) { return 1.0 - static_cast<double>(g); }

// How a network weighs a line's output against its decay gain g.
enum class YReverbOutputWeight {
    Power,       // sqrt(1 - g^2)
    Linear,      // 1 - g, the "x" forms
    Unweighted,  // 1, the all-pass ring
};

inline double ReverbOutputWeight(YReverbOutputWeight weight, float g) {
    switch (weight) {
        case YReverbOutputWeight::Power: return ReverbPowerWeight(g);
        case YReverbOutputWeight::Linear: return ReverbLinearWeight(g);
        case YReverbOutputWeight::Unweighted: break;
    }
    return 1.0;
}
