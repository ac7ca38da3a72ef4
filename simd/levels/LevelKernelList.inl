// The level kernels, declared once per build namespace by LevelKernels.h.

// out[k] = ln(clamp(gain * |X_k|, floor, FLT_MAX)) for the bins 0 .. bins - 1
// of a packed real spectrum of 2 * bins floats (bin 0 reads the real DC
// value alone; element 1, the Nyquist value, belongs to no bin here). gain
// and floor are positive and finite, floor / gain at least 1.1e-19. A NaN
// bin reads ln FLT_MAX, as a clamped NaN magnitude would, and so does a bin
// whose squared magnitude overflows a float. The logarithm is taken of the
// squared magnitude and halved, so no square root is drawn; the wide builds
// take it from a short series, within 2e-7 of the exact level.
void SpectrumLogMagnitudes(float* out, const float* packed, int32_t bins, float gain, float floor);

// A level detector's linear rise and logarithmic fall over one run of
// samples in which its release coefficient stays as it is. `in` holds the
// smoothed levels, `logs` their logarithms ln(x + 1e-15). A rising sample
// writes its level to out[i] (0 below 1e-30, also for a NaN input) and 0 to
// fallen[i]; a falling one writes -1 to out[i] and the new logarithm to
// fallen[i], whose exponential the caller takes for a whole chunk at once.
// The state moves on: the level p while rising, its logarithm while
// falling (flushed to level 0 below ln 1e-30); a turn to falling takes the
// logarithm of p unless p has not moved since it was last taken, a turn to
// rising the exponential. With `release` (null: the coefficient stays) the
// coefficient changes where it says, inside the run, its law computed in
// line: the next step waits for the new coefficient, not for a call (and
// the saving of every live register around it). The AVX2 build
// fuses each step's product into its sum. Returns the number of falling
// samples written.
int32_t LinearRiseLogFallRun(lh::simd::RiseFallRun* run, const float* in, const float* logs, float* out, float* fallen,
                             int32_t n, lh::simd::RiseFallRelease* release);

// logs[i] = ln(x[i] + offset) for i < m, lane for lane as adding the offset
// in float and then VecLog of the same build give it (the library's in the
// baseline): the logarithms a level detector's laws step with.
void OffsetLevelLogs(const float* x, float* logs, int32_t m, float offset);

// Where x[i] is negative (a level that fell, see LinearRiseLogFallRun) it
// becomes exp(fallen[i]), or 0 where that is below `flush` or NaN; every
// other value stays. The exponentials are VecExp's of the same build, lane
// for lane, so the values are those of VecExp and then the choice.
void TakeFallenLevels(float* x, const float* fallen, int32_t m, float flush);

// A sliding maximum's tails over one cycle of w values: tails[w - 1] =
// values[w - 1], and from the end down tails[j] = values[j] where it is
// larger than tails[j + 1], else tails[j + 1] (a NaN value is passed over,
// a NaN tail stays). Where no value is NaN the scan runs a vector a step,
// each step keeping the later value on a tie, so the same bits; a cycle
// that holds a NaN is made again one value at a time.
void HoldTailMaxima(const float* values, float* tails, int32_t w);
