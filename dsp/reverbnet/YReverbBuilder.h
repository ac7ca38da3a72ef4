#pragma once
// The seeded builder: draws one channel's delay lengths and input and
// output coefficients from the build record, so the same seed and settings
// always give the same engine. Channels after the first derive their values
// from the previous channel's as far as the width settings ask.
#include "dsp/reverbnet/YReverbEngineState.h"
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

// Offset of a channel's seeds: 1024 x its index.
inline constexpr int32_t kReverbChannelSeedOffset = 1024;
inline constexpr uint32_t kReverbRandomSeedMask = 0xaaaaaaa;
inline constexpr uint32_t kReverbInputSeedMask = 0x7777777;
inline constexpr uint32_t kReverbOutputSeedMask = 0x3333333;

// Rebuilds state for the record; returns false (after reseeding Random and
// rewinding the cursors) when nothing changed. Setup runs on the root for
// the first channel (previous null); later channels copy its counts.
// Throws a YException, before anything is drawn, when the tree's units
// exceed kReverbMaxProcessors or the record's channel count is above
// kReverbMaxChannels.
// set-up thread; allocates
bool BuildReverbEngine(YReverbEngineState& state, YReverbProcessor& root, const YReverbBuildRecord& record,
                       int32_t offset, const YReverbEngineState* previous);

// Puts Random back at the seed the last build gave it (the seed of the
// stored record and the channel offset): a forced Bind of an unchanged
// channel then draws what its first Bind drew.
// set-up thread; allocates nothing
void SeedReverbRandom(YReverbEngineState& state, const YReverbBuildRecord& record, int32_t offset);

// Throws a YException when the record asks for more than
// kReverbMaxChannels channels.
void CheckReverbChannelCount(const YReverbBuildRecord& record);

// Whether two records are equal for the builder: booleans by truth,
// integers exactly, reals within 1e-10.
bool SameReverbBuildRecord(const YReverbBuildRecord& a, const YReverbBuildRecord& b);

// DecayPerSample of a record.
double ReverbDecayPerSample(const YReverbBuildRecord& record);

// Complexity as the families use it: below 1 counts as 1, in Setup and
// Bind alike.
inline int32_t ReverbComplexity(const YReverbBuildRecord& record) {
    return record.Complexity < 1 ? 1 : record.Complexity;
}
