#pragma once
// The clamp every output channel of every block goes through: samples into
// [-limit, limit], NaN to 0. Dispatched to the widest build the processor
// runs, as the vector kernels are. audio thread; allocates nothing; never
// waits.
#include <cstdint>

void ClampOutputSamples(float* x, int32_t count, float limit);

// The clamp over count samples of each of channelCount channels (none of
// them null), as ClampOutputSamples on each in turn; a channel listed twice
// comes out as if listed once.
// audio thread; allocates nothing; never waits.
void ClampOutputChannels(float* const* channels, int32_t channelCount, int32_t count, float limit);

// Whether every sample of x lies within [-limit, limit]; NaN does not. Loads
// only, at the clamp's speed. audio thread; allocates nothing; never waits.
bool OutputSamplesWithin(const float* x, int32_t count, float limit);

// Zeroes each of channels outputs (count samples) while it looks at the
// input of the same index, which must overlap no output; true only when
// every sample of every input lies below `below` (a positive number) in
// magnitude, NaN not. The look is the union of the samples' bits, so false
// may also come for quiet samples whose bits together reach the bound
// (their exponents' bits OR together: 2^-59 and 2^-91 read as 2^-27), and
// an exact test must then answer. For the sleep threshold, samples all
// below 2^-63 (about 1.1e-19), plain zeros among them, always pass. Every
// output is zeroed whatever the answer. audio thread; allocates nothing;
// never waits.
bool ZeroOutputsWhileScanning(const float* const* from, float* const* to, int32_t channels, int32_t count, float below);

// Adds count samples of from into to, then clamps to as ClampOutputSamples
// does: the same bits as an add followed by the clamp, in one pass over the
// samples unless a sum lies beyond the limit. audio thread; allocates
// nothing; never waits.
void AddClampingOutputSamples(float* to, const float* from, int32_t count, float limit);

// As AddClampingOutputSamples over two runs of to: first added into its
// first firstCount samples, rest into the restCount after them, then all of
// them clamped; the same bits as the two calls. audio thread; allocates
// nothing; never waits.
void AddClampingOutputPieces(float* to, const float* first, int32_t firstCount, const float* rest, int32_t restCount,
                             float limit);
