#pragma once
// The bank of symmetric Gaussian kernels that smooths analyzer curves
// along the frequency axis, graded from the narrowest to the widest width
// so that the smoothing can widen from the low to the high end.
#include "core/concurrency/YCriticalSection.h"
#include "dsp/envelope/YEnvelope.h"
#include "dsp/fft/YFFT.h"

#include <cstdint>
#include <memory>
#include <vector>

class YSmoothingKernel {
public:
    explicit YSmoothingKernel(double width) { SetWidth(width, 0); }

    // A kernel of 2 ceil(width) + 1 taps summing to 1; shape 0 is a pure
    // Gaussian, 1 a box. A width below 1 keeps the previous taps.
    // set-up thread; allocates while the widest design so far grows, never
    // for a kernel no wider than one designed before.
    void SetWidth(double width, double shape);

    int32_t HalfWidth = 0;
    double Width = -1;
    double Shape = 0;
    // The first 2 HalfWidth + 1 values are the taps; the array never shrinks.
    YFloatArray Taps;
    int32_t PreparedLength = 0;
    double WeightSum = 0;
};

class YSpectrumSmoother {
public:
    YSpectrumSmoother();

    // Sizes the bank for widths from narrowest to widest display points.
    // set-up thread; allocates.
    void SetWidthRange(double narrowest, double widest);

    std::vector<std::unique_ptr<YSmoothingKernel>> Kernels;
    double WidestWidth = 0;
    double NarrowestWidth = 0;
    YCriticalSection Lock;
    YEnvelope Smoothness;
};
