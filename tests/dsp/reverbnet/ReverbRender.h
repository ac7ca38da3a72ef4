#pragma once
// Running a network over test signals: whole blocks or random splits, in
// place or not, and the signals the family tests feed it.
#include "dsp/reverbnet/YReverbNetwork.h"

#include <cstdint>
#include <vector>

using Channels = std::vector<std::vector<float>>;

// Uniform noise in -1..1 with an impulse at sample 0 of every channel.
Channels ReverbTestSignal(int32_t channels, int32_t n, uint32_t seed);

// The record the family tests build with: 48 kHz, a decay of 1.5 s, the
// given channels and seed, channels partly related.
YReverbBuildRecord ReverbTestRecord(int32_t channels, int32_t seed = 77);

// The generator state channel c's Bind starts from when the builder draws
// nothing before it.
uint64_t ReverbChannelRandom(const YReverbBuildRecord& record, int32_t channel);

// Builds the algorithm (hash count = the record's Complexity).
void BuildReverbNetwork(YReverbNetwork& network, const char* algorithm, const YReverbBuildRecord& record);

// Processes the signal in calls of the given sizes (cycled; empty: one
// call), in place or out of place.
Channels RenderReverb(YReverbNetwork& network, const Channels& input, const std::vector<int32_t>& splits, bool inPlace);

// Random split sizes of 1..maxSplit.
std::vector<int32_t> RandomSplits(uint32_t seed, int32_t count, int32_t maxSplit);
