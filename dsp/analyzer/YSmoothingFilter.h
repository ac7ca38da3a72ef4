#pragma once
// The symmetric FIR smoothing filter: one bell-shaped kernel of the
// analyzer's kernel bank applied to a whole block, directly (one pass per
// tap) or, for long kernels, by FFT convolution. A block is extended either
// cyclically (the block is one period: a smoothed waveform stays periodic)
// or by repeating its edge samples.
#include "dsp/analyzer/YSpectrumSmoother.h"
#include "dsp/fft/YFFT.h"

#include <cstdint>

class YSmoothingFilter {
public:
    // Kernels with this half width or more go through the FFT when allowed.
    static constexpr int32_t kFFTHalfWidth = 31;

    // A filter designed for the width (0: none yet, blocks pass unchanged).
    // set-up thread; allocates.
    explicit YSmoothingFilter(double width = 0);
    YSmoothingFilter(const YSmoothingFilter&) = delete;
    YSmoothingFilter& operator=(const YSmoothingFilter&) = delete;

    // Redesigns the kernel when width or shape moved by 1e-10 or more (see
    // YSmoothingKernel::SetWidth); the kernel spectrum is then rebuilt at the
    // next FFT block. audio thread once Reserve covered the width; allocates
    // nothing then; never waits.
    void Design(double width, double shape) { Kernel.SetWidth(width, shape); }

    // Sizes the work buffer, FFT and kernel spectrum for blocks of count
    // samples with kernels up to widestWidth, so that no later block of that
    // size allocates. Leaves the filter designed for widestWidth.
    // set-up thread; allocates.
    void Reserve(int32_t count, double widestWidth);

    // Work length of a block: count + 2n directly, else the FFT size (the
    // smallest power of two not below count + 2n). Grows the work buffer
    // (never shrinks it) and, on the FFT path, rebuilds the kernel spectrum
    // when the FFT size changed. set-up thread; allocates only while the
    // buffers grow.
    int32_t PrepareBuffers(int32_t count, bool fftPath);

    // Filters a block as one period of a periodic signal. out may be in.
    // Half widths up to count are supported; a kernel of half width 1 or
    // less copies the block. Allocates only where PrepareBuffers does.
    void ProcessCircular(float* out, const float* in, int32_t count, bool fftAllowed);
    // Filters a block whose outside repeats its first and last sample.
    void ProcessClamped(const float* in, float* out, int32_t count, bool fftAllowed);

    // The block steps. work[n + j] = in[j mod count] for -n <= j < L - n.
    void ExtendCircular(const float* in, float* work, int32_t count, int32_t length) const;
    // out[i] = sum of taps[k] x work[i + k], k = 0 .. 2n.
    void ConvolveDirect(float* out, const float* work, int32_t count) const;
    // The same by an FFT of size n over work[0 .. n), which it destroys.
    void ConvolveFFT(float* out, float* work, int32_t count, int32_t n);

    int32_t HalfWidth() const { return Kernel.HalfWidth; }

    YSmoothingKernel Kernel{0};
    YFloatArray Work;
    YFloatArray KernelSpectrum;  // the taps zero-padded to the FFT size, transformed
    YFFT Transform;

private:
    void Run(float* out, const float* in, int32_t count, bool fftAllowed, bool cyclic);
};
