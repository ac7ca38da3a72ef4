// The real FFT kernels for SSE2, the x86-64 baseline.
#include <cstdint>

#include "platform/ipp/FFTPlan.h"

namespace lh::platform::ipp {

namespace {
#include "platform/ipp/FFTKernels.inl"
}  // namespace

const FFTKernels<float> kFFTKernelsBaseline32f = {Forward<float, 4>, Inverse<float, 4>};
const FFTKernels<double> kFFTKernelsBaseline64f = {Forward<double, 2>, Inverse<double, 2>};

}  // namespace lh::platform::ipp
