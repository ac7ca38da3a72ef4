#pragma once
// The clamp every output channel of every block goes through: samples into
// [-limit, limit], NaN to 0. Dispatched to the widest build the processor
// runs, as the vector kernels are. audio thread; allocates nothing; never
// waits.
#include <cstdint>

void ClampOutputSamples(float* x, int32_t count, float limit);
