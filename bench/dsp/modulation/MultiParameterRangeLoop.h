// The MultiParameter benchmark's bare range mapping (its own file, its own
// flags): out[k] = clamp01(low[k] + u * (high[k] - low[k])).
#pragma once

#include <cstdint>

void MapRangeLoop(const double* low, const double* high, double u, double* out, int32_t n);
