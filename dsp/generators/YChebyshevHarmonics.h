#pragma once
// Adds chosen amounts of the 2nd to 5th harmonic through Chebyshev
// polynomials: for an input clamped to [-1, 1], T_k turns a full-scale sine
// into its k-th harmonic. The fundamental passes unclamped, and the even
// polynomials lose their constant term so that silence stays silent.
#include <cstdint>

struct YChebyshevHarmonics {
    // Samples transformed at once with work buffers on the stack.
    static constexpr int32_t kPiece = 1024;

    double c0 = 1;                          // input gain (linear)
    double c1 = 1;                          // weight of the fundamental
    double c2 = 0, c3 = 0, c4 = 0, c5 = 0;  // weights of the 2nd to 5th harmonic

    // Transforms count samples of buffer in place.
    // audio thread; allocates nothing; never waits.
    void Process(float* buffer, int32_t count) const;
    // The same with this record's coefficients and those of `to` blended
    // per sample, `to`'s by weights[i] (0 to 1): a change of the
    // coefficients heard as a glide, not a step.
    // audio thread; allocates nothing; never waits.
    void ProcessBlended(float* buffer, int32_t count, const YChebyshevHarmonics& to, const float* weights) const;
    bool operator==(const YChebyshevHarmonics&) const = default;
};
