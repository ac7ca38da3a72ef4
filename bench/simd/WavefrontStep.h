#pragma once
// The wavefront cascade's steady step taken apart (WavefrontStepBench.cpp):
// the same recursion as the lane cascade's ring of registers, one channel,
// built for AVX2 with the kernels' flags, with the pieces the real step adds
// switched on one at a time.
#include <cstdint>

namespace wavefront_step {

// Pieces on top of the bare recursion.
enum Pieces : int { kBare = 0, kOutput = 1, kEnergy = 2 };

struct Sections {
    // b0, -a1, b1, -a2, b2 per lane-section (one section per lane).
    alignas(32) double b0[12], c1[12], b1[12], c3[12], b2[12];
};

// Runs `steps` steps (a multiple of 6) from silence of the lag-`lag` wavefront
// over `vectors` vectors (1: four sections, lag 3 or 4; 3: twelve sections,
// lag 1 or 2) with the pieces on; out[t] is the last section's output at step t,
// which is the cascade's output of sample t - lag * (sections - 1). Returns a
// sum of the final state, so that nothing is left out.
double Run(int vectors, int lag, int pieces, const Sections& s, const double* in, double* out, int32_t steps);
// `steps` dependent multiply-adds on one vector: the latency of one.
double Chain(int32_t steps);

}  // namespace wavefront_step
