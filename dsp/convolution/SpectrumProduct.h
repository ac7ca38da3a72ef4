#pragma once
// Sums of products of spectra in the packed real-FFT layout (elements 0 and
// 1 the real DC and Nyquist values, then complex pairs), the inner loop of
// the partitioned convolution. Bound once to a baseline or an AVX2+FMA
// build by the processor level; both builds are one body, so every thread
// of a process computes bit-identical results.
#include <cstdint>

namespace lh::dsp {

// sum = a[0] * b[0] + ... + a[count - 1] * b[count - 1] over n floats (n
// even, count at least 1). The sum is built a stretch of bins at a time,
// so that it stays in the first-level cache while the spectra stream by.
void SpectrumProductSum(float* sum, const float* const* a, const float* const* b, int32_t count, int32_t n);

namespace baseline {
void SpectrumProductSum(float* sum, const float* const* a, const float* const* b, int32_t count, int32_t n);
}
namespace avx2 {
void SpectrumProductSum(float* sum, const float* const* a, const float* const* b, int32_t count, int32_t n);
}

}  // namespace lh::dsp
