#pragma once
// A cascade run as a block state-space form, measured beside the cascade
// benchmark's variants (BiquadCascadeBench.cpp): for a block of kBlock
// samples every output is a weighted sum of the block's inputs (the
// cascade's impulse response as a Toeplitz matrix) and of the state before
// the block, and so is every value of the state after it. No sample waits
// on the one before, so the block is throughput-bound rather than bound by
// the recursion's latency. The weights are made when the coefficients
// change, by running the cascade (direct form I, double) on unit inputs and
// unit states.
//
// The state is the cascade input's last two samples and each section's last
// two outputs (which are the next section's last two inputs): s[0] = x1,
// s[1] = x2, s[2 + 2k] = y1 of section k, s[3 + 2k] = y2 of section k.
#include <cstdint>

struct BlockStateSpace {
    static constexpr int kBlock = 32;
    static constexpr int kMaxSections = 12;
    static constexpr int kStatePad = 28;  // 2 * kMaxSections + 2, rounded up to whole vectors
    static constexpr int kEndPad = 24;    // the sections' outputs of the state
    int32_t sections = 0;
    // Weights, row-major, rows padded with zeros to whole vectors: output i
    // from input j (zero for j > i) and from state m; new state value r
    // (s[2 + r]) from input j and from state m.
    alignas(32) double fromInput[kBlock][kBlock];
    alignas(32) double fromState[kBlock][kStatePad];
    alignas(32) double endFromInput[kEndPad][kBlock];
    alignas(32) double endFromState[kEndPad][kStatePad];
    // Bounds on every section's output in the block, per unit of the
    // largest input and of the largest state value: below the limits the
    // direct form would apply, the block needs no limiting.
    double inputGain = 0, stateGain = 0;

    // c[k] = b0, -a1, b1, -a2, b2 of section k.
    void Prepare(const double (*c)[5], int32_t count);
};

// One or two channels over count samples (a multiple of kBlock), each with
// its state (kStatePad doubles, the padding zero): channels share the
// weights. False when a block might reach the limits (nothing of that block
// written); for the sections counts measured (2, 4, 10), false for others.
// AVX2 with fused multiply-adds.
bool RunBlockStateSpace(const BlockStateSpace& w, double* const* state, const float* const* in, float* const* out,
                        int32_t channels, int32_t count);
