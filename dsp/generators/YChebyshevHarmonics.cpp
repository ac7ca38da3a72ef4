/*
 * Shapes samples in place as a weighted sum of Chebyshev polynomials built with the recurrence
 * T(k+1) = 2x * T(k) - T(k-1). Process asks OrderOf for the highest harmonic in use, takes a short
 * way out for silence or plain gain, and otherwise works through the block in pieces.
 * ProcessBlended writes the polynomials out sample by sample, because its coefficients may differ
 * at each one. Neither keeps state between calls, so a signal may be cut into blocks anywhere.
 */
#include "dsp/generators/YChebyshevHarmonics.h"

#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSilent = 1e-8;

// The highest harmonic whose weight exceeds kSilent in magnitude. Lower ones may be zero, since
// the recurrence passes through them anyway: c3 = 0.2 with c4 = c5 = 0 gives 3.
int32_t OrderOf(const YChebyshevHarmonics& h) {
    const double weights[] = {h.c2, h.c3, h.c4, h.c5};
    for (int32_t k = 5; k >= 2; --k)
        if (std::fabs(weights[k - 2]) > kSilent) return k;
    return std::fabs(h.c1) > kSilent ? 1 : 0;
}

}  // namespace

void YChebyshevHarmonics::Process(float* buffer, int32_t count) const {
    if (count <= 0) return;
    const int32_t order = OrderOf(*this);
    if (order == 0) {
        std::fill(buffer, buffer + count, 0.0f);
        return;
    }
    if (order == 1) {
        const float g = static_cast<float>(c1 * c0);
        for (int32_t i = 0; i < count; ++i) buffer[i] *= g;
        return;
    }
    const float weights[6] = {0,
                              static_cast<float>(c1),
                              static_cast<float>(c2),
                              static_cast<float>(c3),
                              static_cast<float>(c4),
                              static_cast<float>(c5)};
    // Pieces keep the work buffers on the stack whatever the block length.
    alignas(32) float x[kPiece], y[kPiece], d[kPiece], t[3][kPiece];
    for (int32_t at = 0; at < count; at += kPiece) {
        const int32_t n = std::min(kPiece, count - at);
        float* b = buffer + at;
        const float gain = static_cast<float>(c0);
        for (int32_t i = 0; i < n; ++i) x[i] = b[i] * gain;
        // Taken before the clamp, so the fundamental keeps peaks beyond full scale.
        for (int32_t i = 0; i < n; ++i) y[i] = x[i] * weights[1];
        VecClamp(x, x, n, -1.0f, 1.0f);
        float* previous = t[0];
        float* current = t[1];
        float* next = t[2];
        for (int32_t i = 0; i < n; ++i) {
            previous[i] = x[i];
            d[i] = 2 * x[i];
            current[i] = d[i] * x[i];
        }
        // current holds 2x * x = T2 + 1, which is 0 at x = 0. The 1 comes off only afterwards,
        // because the recurrence needs the true T2.
        VecAddScaled(y, current, n, weights[2]);
        for (int32_t i = 0; i < n; ++i) current[i] -= 1.0f;
        for (int32_t k = 2; k < order; ++k) {
            // For x = 0.5: T2 = -0.5, T3 = 1 * -0.5 - 0.5 = -1, T4 = 1 * -1 + 0.5 = -0.5.
            for (int32_t i = 0; i < n; ++i) next[i] = d[i] * current[i] - previous[i];
            const bool even = (k + 1) % 2 == 0;
            // T4 is 1 at silence, so it is mixed in as T4 - 1 and then restored for the T5 step.
            if (even)
                for (int32_t i = 0; i < n; ++i) next[i] -= 1.0f;
            VecAddScaled(y, next, n, weights[k + 1]);
            if (even)
                for (int32_t i = 0; i < n; ++i) next[i] += 1.0f;
            float* oldest = previous;
            previous = current;
            current = next;
            next = oldest;
        }
        std::copy(y, y + n, b);
    }
}

void YChebyshevHarmonics::ProcessBlended(float* buffer, int32_t count, const YChebyshevHarmonics& to,
                                         const float* weights) const {
    for (int32_t i = 0; i < count; ++i) {
        const double w = weights[i];
        const auto at = [w](double from, double into) { return static_cast<float>(from + w * (into - from)); };
        const float x = buffer[i] * at(c0, to.c0);
        const float c = std::clamp(x, -1.0f, 1.0f);
        // As Process: the fundamental unclamped, the 2nd as T2 + 1 and the
        // 4th as T4 - 1 (no offset at silence), from the clamped sample.
        const float t2 = 2.0f * c * c;
        const float t3 = 2.0f * c * (t2 - 1.0f) - c;
        const float t4 = 2.0f * c * t3 - (t2 - 1.0f);
        const float t5 = 2.0f * c * t4 - t3;
        buffer[i] = x * at(c1, to.c1) + at(c2, to.c2) * t2 + at(c3, to.c3) * t3 + at(c4, to.c4) * (t4 - 1.0f) +
                    at(c5, to.c5) * t5;
    }
}
