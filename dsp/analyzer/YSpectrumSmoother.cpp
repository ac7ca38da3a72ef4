/*
 * Designs symmetric smoothing kernels normalised to unit sum and keeps a bank of them for a range
 * of widths. SetWidthRange chooses the bank's size and, under Lock, creates missing kernels or
 * redesigns existing ones through SetWidth, which skips a design that has not changed.
 */
#include "dsp/analyzer/YSpectrumSmoother.h"

#include <algorithm>
#include <cmath>

void YSmoothingKernel::SetWidth(double width, double shape) {
    if (std::abs(width - Width) < 1e-10 && std::abs(shape - Shape) < 1e-10) return;
    Width = width;
    Shape = shape;
    const int32_t n = static_cast<int32_t>(std::ceil(width));
    if (n < 1) return;
    HalfWidth = n;
    if (Taps.GetCount() < 2 * n + 1) Taps.SetCount(2 * n + 1);
    PreparedLength = 0;
    float* tap = Taps.Data();
    tap[n] = 1;
    for (int32_t k = 1; k <= n; ++k) tap[n - k] = static_cast<float>(std::exp(-std::pow(2.0 * k / width, 2)));
    if (std::abs(shape) >= 1e-10) {
        for (int32_t j = 0; j < n; ++j) tap[j] = static_cast<float>(tap[j] * (1 - shape) + shape);
    }
    // Only the left half is summed; the mirrored half doubles it and the centre adds 1.
    double half = 0;
    for (int32_t j = 0; j < n; ++j) half += tap[j];
    for (int32_t k = 1; k <= n; ++k) tap[n + k] = tap[n - k];
    WeightSum = 2 * half + 1;
    const float scale = static_cast<float>(1 / WeightSum);
    for (int32_t j = 0; j <= 2 * n; ++j) tap[j] *= scale;
}

YSpectrumSmoother::YSpectrumSmoother() { Smoothness.SetLine(1, 0); }

void YSpectrumSmoother::SetWidthRange(double narrowest, double widest) {
    narrowest = std::max(narrowest, 1.0);
    widest = std::max(widest, narrowest);
    if (std::abs(narrowest - NarrowestWidth) < 1e-10 && std::abs(widest - WidestWidth) < 1e-10) return;
    YScopedLock lock(Lock);
    NarrowestWidth = narrowest;
    WidestWidth = widest;
    // Widths 1 to 6 give g = 3 and four kernels of about 1, 1.56, 3.22 and 6, the steps growing
    // quadratically. Equal widths give one kernel, or none at width 1.
    const int32_t g = static_cast<int32_t>(std::ceil(std::log(widest / narrowest) * 1.4426950408889634));
    int32_t count = g > 0 ? g + 1 : (narrowest > 1 ? 1 : 0);
    Kernels.resize(count);
    for (int32_t i = 0; i < count; ++i) {
        const double width =
            g > 0 ? narrowest + (widest - narrowest) * i * i / (static_cast<double>(g) * g) : narrowest;
        if (!Kernels[i]) {
            Kernels[i] = std::make_unique<YSmoothingKernel>(width);
        } else {
            Kernels[i]->SetWidth(width, 0);
        }
    }
}
