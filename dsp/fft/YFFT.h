#pragma once
// The spectral plumbing shared by every FFT user of the DSP layer: aligned
// sample buffers and YFFT, the owner of one in-place real FFT of
// power-of-two size in the packed "Perm" layout (element 0 the DC value,
// element 1 the Nyquist value, then real and imaginary parts of bins 1 to
// N/2 - 1), with YFFTDouble its double-precision twin.
#include "core/containers/YAlignedFloatBuffer.h"
#include "core/containers/YArray.h"
#include "platform/ipp/FFT.h"

#include <cstdint>

// Sample buffers are 32-byte aligned float arrays: counts of 3 and more get
// power-of-two capacities; SetCount fills new values with zeros.
using YFloatArray = YAlignedFloatBuffer;

// Sizes the buffer to n values and zeroes all of them.
// set-up thread; allocates (also EnsureCount, unless the buffer holds n already).
void ResizeZeroed(YAlignedFloatBuffer& buffer, int32_t n);
// Grows the buffer to at least n values, keeping its contents.
void EnsureCount(YAlignedFloatBuffer& buffer, int32_t n);

template <typename Sample, typename Spec>
class YFFTBase {
public:
    YFFTBase() = default;
    YFFTBase(const YFFTBase&) = delete;
    YFFTBase& operator=(const YFFTBase&) = delete;
    ~YFFTBase();

    // Prepares the transform of `size` points (a power of two; the order is
    // floor(log2(size))) with its work buffer. Nothing happens when the size
    // is unchanged; a new size replaces the work buffer.
    // set-up thread; allocates.
    void SetSize(int32_t size);
    // Allocates the work buffer when it is missing (SetSize has made it
    // already; kept for callers written against the older lazy buffer).
    // set-up thread; allocates.
    void EnsureWorkBuffer();
    // In-place transforms of Size samples; the inverse divides by N when
    // DivideInverse was set at SetSize time. Without a size (or after Free)
    // they leave the data alone.
    // audio thread; allocates nothing; never waits.
    void Forward(Sample* data);
    void Inverse(Sample* data);
    // set-up thread; frees.
    void Free();

    int32_t Size = 0;
    int32_t Order = 0;
    bool DivideInverse = true;
    Sample Scale = 1;
    uint8_t* WorkBuffer = nullptr;
    int32_t WorkBufferSize = 0;
    Spec* SpecPtr = nullptr;
    uint8_t* SpecMemory = nullptr;
};

using YFFT = YFFTBase<float, lh::platform::ipp::FFTSpec_R_32f>;
using YFFTDouble = YFFTBase<double, lh::platform::ipp::FFTSpec_R_64f>;

extern template class YFFTBase<float, lh::platform::ipp::FFTSpec_R_32f>;
extern template class YFFTBase<double, lh::platform::ipp::FFTSpec_R_64f>;
