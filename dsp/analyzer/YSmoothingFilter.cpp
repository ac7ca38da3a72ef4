/*
 * Smooths a block by convolving it with a symmetric kernel. Run copies the block into Work with
 * extra samples on both sides, convolves there directly or by FFT, and writes count results to
 * out. Because the input is copied before any output is written, a block can be filtered in place.
 * PrepareBuffers has to come before each convolution: it sizes Work and, for the FFT, renews the
 * cached kernel spectrum after a redesign.
 */
#include "dsp/analyzer/YSmoothingFilter.h"

#include "platform/ipp/Vector.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ipp = lh::platform::ipp;

namespace {

int32_t FFTSizeFor(int32_t length) {
    if (length < 3) return length;
    int32_t n = 1;
    while (n < length) n <<= 1;
    return n;
}

}  // namespace

YSmoothingFilter::YSmoothingFilter(double width) {
    Transform.DivideInverse = true;
    Transform.Scale = 1.0f;
    Design(width, 0);
}

void YSmoothingFilter::Reserve(int32_t count, double widestWidth) {
    Design(widestWidth, 0);
    // Asking for the FFT path covers the direct one as well, since the FFT size is never below
    // count + 2n.
    PrepareBuffers(count, true);
}

int32_t YSmoothingFilter::PrepareBuffers(int32_t count, bool fftPath) {
    const int32_t extended = count + 2 * Kernel.HalfWidth;
    const int32_t length = fftPath ? FFTSizeFor(extended) : extended;
    EnsureCount(Work, length);
    // The kernel's PreparedLength is the FFT size its spectrum was made for;
    // a new design sets it to 0.
    if (fftPath && Kernel.PreparedLength != length) {
        EnsureCount(KernelSpectrum, length);
        float* spectrum = KernelSpectrum.Data();
        const int32_t taps = 2 * Kernel.HalfWidth + 1;
        std::memcpy(spectrum, Kernel.Taps.Data(), sizeof(float) * taps);
        std::fill(spectrum + taps, spectrum + length, 0.0f);
        Transform.SetSize(length);
        Transform.Forward(spectrum);
        Kernel.PreparedLength = length;
    }
    return length;
}

void YSmoothingFilter::ProcessCircular(float* out, const float* in, int32_t count, bool fftAllowed) {
    Run(out, in, count, fftAllowed, true);
}

// The input comes first here but second in ProcessCircular; with two writable buffers a mix-up
// still compiles.
void YSmoothingFilter::ProcessClamped(const float* in, float* out, int32_t count, bool fftAllowed) {
    Run(out, in, count, fftAllowed, false);
}

void YSmoothingFilter::Run(float* out, const float* in, int32_t count, bool fftAllowed, bool cyclic) {
    const int32_t n = Kernel.HalfWidth;
    if (n <= 1 || count <= 0) {
        if (out != in && count > 0) std::memmove(out, in, sizeof(float) * count);
        return;
    }
    const bool fftPath = fftAllowed && n >= kFFTHalfWidth;
    const int32_t length = PrepareBuffers(count, fftPath);
    float* work = Work.Data();
    if (cyclic) {
        ExtendCircular(in, work, count, length);
    } else {
        std::fill(work, work + n, in[0]);
        std::memcpy(work + n, in, sizeof(float) * count);
        // Fills up to length, not just n samples, so that the FFT sees no leftovers of an earlier
        // block.
        std::fill(work + n + count, work + length, in[count - 1]);
    }
    if (fftPath) {
        ConvolveFFT(out, work, count, length);
    } else {
        ConvolveDirect(out, work, count);
    }
}

void YSmoothingFilter::ExtendCircular(const float* in, float* work, int32_t count, int32_t length) const {
    const int32_t n = Kernel.HalfWidth;
    // With n = 2 and the block a b c d, work begins c d a b c d a b.
    std::memcpy(work, in + count - n, sizeof(float) * n);
    std::memcpy(work + n, in, sizeof(float) * count);
    // The tail past the block's own n samples never reaches an output; a
    // kernel wider than the block repeats the block as often as it takes.
    for (int32_t j = n + count, k = 0; j < length; ++j, k = k + 1 == count ? 0 : k + 1) work[j] = in[k];
}

void YSmoothingFilter::ConvolveDirect(float* out, const float* work, int32_t count) const {
    // The taps are symmetric, so the FIR over work read backwards from
    // work + 2n is the sum of taps[k] x work[i + k].
    const int32_t n = Kernel.HalfWidth;
    // The FIR call adds to out, so out has to start at zero.
    std::fill(out, out + count, 0.0f);
    VecFirAccumulate(work + 2 * n, out, count, Kernel.Taps.Data(), 2 * n + 1);
}

void YSmoothingFilter::ConvolveFFT(float* out, float* work, int32_t count, int32_t n) {
    Transform.Forward(work);
    ipp::MulPerm_32f_I(KernelSpectrum.Data(), work, n);
    Transform.Inverse(work);
    if (std::abs(static_cast<float>(Transform.Scale - 1.0f)) >= 1e-10) ipp::MulC_32f_I(Transform.Scale, work, n);
    // The FFT convolution wraps around, which spoils only the first 2n results; they are skipped.
    // With n = 31 and 1024 samples the FFT size is 2048 and the output is work[62] to work[1085].
    std::memcpy(out, work + 2 * Kernel.HalfWidth, sizeof(float) * count);
}
