#pragma once
// Real FFT of power-of-two size in single and double precision, forward
// and inverse, in place or out of place, with IPP's "Perm" packing of the
// spectrum: element 0 holds the real value at frequency 0, element 1 the
// real value at the Nyquist frequency, then the real and imaginary parts of
// bins 1 .. n/2 - 1. The forward transform uses exp(-2 pi i k t / n).
//
// Use as with IPP: FFTGetSize_R_* gives the sizes of the FFT set-up, of
// a temporary initialisation buffer (always 0 here) and of the work buffer;
// FFTInit_R_* precomputes all twiddles into the caller's FFT set-up
// memory once; the transforms then allocate nothing. One FFT set-up may
// serve several threads at once, each with its own work buffer. The build
// (baseline or AVX2+FMA) is chosen by the processor level, the one the
// vector kernels bind by, when the FFT set-up is initialised.
#include <cstdint>

#include "platform/ipp/Core.h"

namespace lh::platform::ipp {

// Scaling options (IPP's values); exactly one of them is given.
inline constexpr int FFT_DIV_FWD_BY_N = 1;
inline constexpr int FFT_DIV_INV_BY_N = 2;
inline constexpr int FFT_DIV_BY_SQRTN = 4;
inline constexpr int FFT_NODIV_BY_ANY = 8;

// Whether the double-precision transforms of the AVX2 build run on 128-bit
// vectors: processors that split every 256-bit operation into two halves
// (AMD family 17h before model 30h, Hygon family 18h) run them faster that
// way. Detected once; read when an FFT set-up is initialised.
bool FFTUsesHalfWidthDoubles();
// Tests only: 1 forces 128-bit doubles, 0 forces 256-bit, -1 detects again.
void SetFFTHalfWidthDoublesForTesting(int mode);

// Orders 0 (one point) to 17 (131072 points).
inline constexpr int kMaxFFTOrder = 17;

struct FFTSpec_R_32f;
struct FFTSpec_R_64f;

// Sizes in bytes. specSize and bufferSize include room to align blocks that
// are not 64-byte aligned.
Status FFTGetSize_R_32f(int order, int flag, Hint hint, int* specSize, int* specBufferSize, int* bufferSize);
Status FFTGetSize_R_64f(int order, int flag, Hint hint, int* specSize, int* specBufferSize, int* bufferSize);

// Builds the FFT set-up inside specMemory (specSize bytes) and stores
// its address in *spec. specBuffer may be nullptr, its size being 0.
Status FFTInit_R_32f(FFTSpec_R_32f** spec, int order, int flag, Hint hint, uint8_t* specMemory, uint8_t* specBuffer);
Status FFTInit_R_64f(FFTSpec_R_64f** spec, int order, int flag, Hint hint, uint8_t* specMemory, uint8_t* specBuffer);

// The transforms. buffer is the work buffer of bufferSize bytes; unlike
// IPP, nullptr is refused (NullPtrErr) rather than allocated for the call.
Status FFTFwd_RToPerm_32f_I(float* srcDst, const FFTSpec_R_32f* spec, uint8_t* buffer);
Status FFTInv_PermToR_32f_I(float* srcDst, const FFTSpec_R_32f* spec, uint8_t* buffer);
Status FFTFwd_RToPerm_32f(const float* src, float* dst, const FFTSpec_R_32f* spec, uint8_t* buffer);
Status FFTInv_PermToR_32f(const float* src, float* dst, const FFTSpec_R_32f* spec, uint8_t* buffer);

Status FFTFwd_RToPerm_64f_I(double* srcDst, const FFTSpec_R_64f* spec, uint8_t* buffer);
Status FFTInv_PermToR_64f_I(double* srcDst, const FFTSpec_R_64f* spec, uint8_t* buffer);
Status FFTFwd_RToPerm_64f(const double* src, double* dst, const FFTSpec_R_64f* spec, uint8_t* buffer);
Status FFTInv_PermToR_64f(const double* src, double* dst, const FFTSpec_R_64f* spec, uint8_t* buffer);

// One precision's FFT entry points by sample type, so that code written once
// serves float and double.
template <class T>
struct FFTFunctions;

template <>
struct FFTFunctions<float> {
    using Spec = FFTSpec_R_32f;
    static constexpr auto GetSize = FFTGetSize_R_32f;
    static constexpr auto Init = FFTInit_R_32f;
    static constexpr auto ForwardInPlace = FFTFwd_RToPerm_32f_I;
    static constexpr auto InverseInPlace = FFTInv_PermToR_32f_I;
    static constexpr auto Forward = FFTFwd_RToPerm_32f;
    static constexpr auto Inverse = FFTInv_PermToR_32f;
};

template <>
struct FFTFunctions<double> {
    using Spec = FFTSpec_R_64f;
    static constexpr auto GetSize = FFTGetSize_R_64f;
    static constexpr auto Init = FFTInit_R_64f;
    static constexpr auto ForwardInPlace = FFTFwd_RToPerm_64f_I;
    static constexpr auto InverseInPlace = FFTInv_PermToR_64f_I;
    static constexpr auto Forward = FFTFwd_RToPerm_64f;
    static constexpr auto Inverse = FFTInv_PermToR_64f;
};

}  // namespace lh::platform::ipp
