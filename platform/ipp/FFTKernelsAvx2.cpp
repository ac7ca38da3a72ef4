// The real FFT kernels for AVX2 with FMA (compiled with -mavx2 -mfma, see CMakeLists.txt).
#include <cstdint>
#include <immintrin.h>

#include "platform/ipp/FFTPlan.h"

namespace lh::platform::ipp {

namespace {
#include "platform/ipp/FFTKernels.inl"
}  // namespace

const FFTKernels<float> kFFTKernelsAvx2_32f = {Forward<float, 8>, Inverse<float, 8>};
const FFTKernels<double> kFFTKernelsAvx2_64f = {Forward<double, 4>, Inverse<double, 4>};
const FFTKernels<double> kFFTKernelsAvx2Half64f = {Forward<double, 2>, Inverse<double, 2>};

}  // namespace lh::platform::ipp
