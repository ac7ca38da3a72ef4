// The weights of the block state-space form, made once per coefficient set.
#include "bench/simd/BlockStateSpace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Runs the cascade over one block from state s; writes the outputs, the end
// state's section values and each section's absolute outputs added into
// magnitude[k][i].
void Simulate(const double (*c)[5], int32_t n, const double* x, const double* s, double* y, double* end,
              double (*magnitude)[BlockStateSpace::kBlock]) {
    double h[BlockStateSpace::kMaxSections][4];  // y1, x1, y2, x2
    for (int32_t k = 0; k < n; ++k) {
        h[k][0] = s[2 + 2 * k], h[k][2] = s[3 + 2 * k];
        // A section's input history is the output history of the section before: section 1 reads
        // s[2] and s[3], the y1 and y2 of section 0.
        h[k][1] = k == 0 ? s[0] : s[2 * k], h[k][3] = k == 0 ? s[1] : s[1 + 2 * k];
    }
    for (int i = 0; i < BlockStateSpace::kBlock; ++i) {
        double v = x[i];
        for (int32_t k = 0; k < n; ++k) {
            const double o =
                c[k][0] * v + c[k][2] * h[k][1] + c[k][4] * h[k][3] + c[k][1] * h[k][0] + c[k][3] * h[k][2];
            // The older value of each pair moves first, since x1 and y1 are overwritten in the
            // same line.
            h[k][3] = h[k][1], h[k][1] = v, h[k][2] = h[k][0], h[k][0] = o;
            magnitude[k][i] += std::fabs(o);
            v = o;
        }
        y[i] = v;
    }
    // The input's last two samples are not written, so end[r] stands for state value s[2 + r].
    for (int32_t k = 0; k < n; ++k) end[2 * k] = h[k][0], end[2 * k + 1] = h[k][2];
}

}  // namespace

// The cascade is linear, so the response to a single 1 in the input or state is one column of
// weights.
void BlockStateSpace::Prepare(const double (*c)[5], int32_t count) {
    sections = std::clamp(count, 0, kMaxSections);
    // Columns past the state values in use stay zero: 2 sections have 6, but whole vectors read 8.
    std::memset(fromInput, 0, sizeof fromInput);
    std::memset(fromState, 0, sizeof fromState);
    std::memset(endFromInput, 0, sizeof endFromInput);
    std::memset(endFromState, 0, sizeof endFromState);
    // Never cleared between runs, so each entry adds up absolute weights over the unit inputs or
    // states.
    double fromX[kMaxSections][kBlock] = {}, fromS[kMaxSections][kBlock] = {};
    double x[kBlock], s[kStatePad], y[kBlock], end[kEndPad];
    for (int j = 0; j < kBlock; ++j) {
        std::fill(x, x + kBlock, 0.0), std::fill(s, s + kStatePad, 0.0);
        x[j] = 1;
        Simulate(c, sections, x, s, y, end, fromX);
        for (int i = 0; i < kBlock; ++i) fromInput[i][j] = y[i];
        // Simulate fills only 2 * sections values of end; the rest is uninitialized.
        for (int r = 0; r < 2 * sections; ++r) endFromInput[r][j] = end[r];
    }
    for (int m = 0; m < 2 * sections + 2; ++m) {
        std::fill(x, x + kBlock, 0.0), std::fill(s, s + kStatePad, 0.0);
        s[m] = 1;
        Simulate(c, sections, x, s, y, end, fromS);
        for (int i = 0; i < kBlock; ++i) fromState[i][m] = y[i];
        for (int r = 0; r < 2 * sections; ++r) endFromState[r][m] = end[r];
    }
    // Cleared first, or std::max would keep a larger gain from an earlier set. Absolute weights
    // 0.5 and 0.25 sum to 0.75, so inputs within 2 contribute at most 1.5.
    inputGain = stateGain = 0;
    for (int32_t k = 0; k < sections; ++k)
        for (int i = 0; i < kBlock; ++i)
            inputGain = std::max(inputGain, fromX[k][i]), stateGain = std::max(stateGain, fromS[k][i]);
}
