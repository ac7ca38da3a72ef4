#pragma once
// A cascade run section by section in four-sample blocks, measured beside
// the cascade benchmark's variants (BiquadCascadeBench.cpp) and not used by
// the cascades. A section's four outputs of a block are an exact linear
// function of its four inputs and its history before the block (last two
// outputs and inputs): a lower-triangular Toeplitz matrix of its impulse
// response and four history columns, eight vectors made once per
// coefficient set. A block waits on the block before only through the two
// history outputs, and on the section before only through its inputs, so
// block j of section k runs in round j + k: every section of the cascade
// in flight at once, no lane fill or drain.
//
// It runs on a lane cascade's own histories (YBiquadLaneHistory, read and
// written back through their slots), as the lane cascade does.
#include <cstdint>

#include "simd/biquad/YBiquadLaneCascade.h"

struct SectionBlockColumns {
    int32_t sections = 0;
    // Per section: the weights of y1, y2, x1 and x2, then of the block's
    // inputs 0..3, each a vector over the block's four outputs.
    alignas(32) double c[YBiquadLaneCascade::kMaxSections][8][4];
    void Prepare(const YBiquadLaneCascade& cascade);
};

// True for the shapes it is built for (4 or 10 sections, 32 samples, one or
// two channels).
bool SectionBlocksTake(int32_t sections, int32_t count);

// One or two channels over count samples on the lane histories (following
// the cascade); false, with nothing written, when an output may have reached
// the limits (the caller then runs the lane cascade).
bool RunSectionBlocks(const SectionBlockColumns& w, YBiquadLaneHistory* history, const float* const* in,
                      float* const* out, int32_t channels, int32_t count);
