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
