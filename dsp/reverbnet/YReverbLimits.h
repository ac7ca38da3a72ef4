#pragma once
// Caps on what an algorithm text may ask for. Texts come from presets and
// host state (outside input): each cap is checked, with its own message,
// before the work it bounds is done.
#include <cstdint>

inline constexpr int32_t kReverbAlgorithmMaxLength = 16 * 1024;
// Child lists within child lists; the scratch arena holds a level per list.
inline constexpr int32_t kReverbAlgorithmMaxDepth = 32;
// Processors of one tree over all counts, the units of rings and the lines
// of N-line networks included (GetUnitCount).
inline constexpr int32_t kReverbMaxProcessors = 4096;
// Matrix weights of all N-line networks of one tree (N x N each): one
// network of the largest size, or several smaller ones. Each weight is a
// multiply-add per sample, so this bounds the work a text can ask for.
inline constexpr int64_t kReverbMaxMatrixCost = int64_t{1} << 16;
// Copies one item may ask for.
inline constexpr int32_t kReverbMaxCount = 100;
// Delay-line samples of one engine over all channels (256 MB of floats):
// each channel may reserve its share before it sizes a line.
inline constexpr int64_t kReverbMaxDelayMemory = int64_t{1} << 26;
// Channels one engine processes.
inline constexpr int32_t kReverbMaxChannels = 64;
// Modulation rate a text may give the modulated all-pass, either sign (Hz):
// the tremolo's own upper limit; faster sweeps are no longer modulation.
inline constexpr double kReverbMaxModulationRate = 20000.0;
// Longest transient detector window a text may give (seconds): the ceiling
// polynomial is fitted up to about its minimum near 0.19 s and rises again
// after it, so longer windows would have a ceiling that no longer falls.
inline constexpr double kReverbMaxTransientWindow = 0.2;
