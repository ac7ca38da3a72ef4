// The utility kernels, declared once per build namespace by UtilityKernels.h.
// Not every build defines every kernel: the slot table lists which exist.

int64_t VecRampInt64(int64_t* values, int32_t count, int64_t start, int64_t step, int64_t limit, int32_t* usedCount);
void VecReadTableCubic(float* out, int32_t count, const float* table, int32_t length, double start, double increment);
void VecSpectralTilt(float* out, const float* in, int32_t bins, double tilt, double rate);
void ScrambleBytes(uint8_t* data, int32_t length, uint8_t* key);
// Natural exponential and logarithm of each element (y may be x): the lane
// approximations in the wide builds, within a few units in the last place.
void VecExp(float* y, const float* x, int32_t count);
void VecLog(float* y, const float* x, int32_t count);

// The arithmetic of VecReadTableCubic at count 32.32 positions.
void ReadCubicAtPositions(float* out, const int64_t* positions, int32_t count, const float* table);
