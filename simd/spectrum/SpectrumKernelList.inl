// The spectrum kernels, declared once per build namespace by
// SpectrumKernels.h.

// Spectra are in the packed real-FFT layout: elements 0 and 1 the real DC
// and Nyquist values, then complex pairs. sum = a[0] * b[0] + ... +
// a[count - 1] * b[count - 1] over n floats (n even, count at least 1). The
// sum is built a stretch of bins at a time, so that it stays in the
// first-level cache while the spectra stream by.
void SpectrumProductSum(float* sum, const float* const* a, const float* const* b, int32_t count, int32_t n);

// out[k] = gain * |X_k| for the bins 0 .. bins - 1 of a packed spectrum of
// 2 * bins floats; bin 0 reads the real DC value alone (element 1, the
// Nyquist value, belongs to no bin here).
void SpectrumMagnitudes(float* out, const float* packed, int32_t bins, float gain);
