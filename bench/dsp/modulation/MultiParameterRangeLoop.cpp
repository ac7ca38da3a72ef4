// The bare loop's range mapping, apart from the rest of the benchmark so
// that it alone takes flags the product's code does not: with no NaN and no
// signed zero to keep, the compiler clamps with the vector minimum and
// maximum the MultiParameter's own lanes use, instead of compares and
// blends at twice the instructions. Its inputs are finite and its output
// is checked against the targets before timing.
#include "bench/dsp/modulation/MultiParameterRangeLoop.h"

namespace {
double Clamp01(double x) { return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x; }
}  // namespace

void MapRangeLoop(const double* low, const double* high, double u, double* out, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        out[k] = Clamp01(low[k] + u * (high[k] - low[k]));
    }
}
