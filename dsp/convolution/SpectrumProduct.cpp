#include "dsp/convolution/SpectrumProduct.h"

#include "platform/CpuLevel.h"

namespace lh::dsp {

namespace {

using Kernel = void (*)(float*, const float* const*, const float* const*, int32_t, int32_t);

Kernel Select() { return GetCpuLevel() >= kCpuLevelAvx2 ? &avx2::SpectrumProductSum : &baseline::SpectrumProductSum; }

}  // namespace

void SpectrumProductSum(float* sum, const float* const* a, const float* const* b, int32_t count, int32_t n) {
  // Bound on first use; the static's initialisation is thread-safe.
  static const Kernel kernel = Select();
  kernel(sum, a, b, count, n);
}

}  // namespace lh::dsp
