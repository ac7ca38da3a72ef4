/*
 * Holds two independent functions without shared state. One scans a curve for peaks and then
 * searches the finished peak list for the valleys between them; the other copies its source and
 * filters the copy in place.
 */
#include "dsp/analysis/FindPeaks.h"

#include <algorithm>
#include <cmath>

int32_t FindPeaks(const float* curve, int32_t count, int32_t* peaks, int32_t* valleys, int32_t maxPeaks) {
    if (count < 5) {
        if (valleys) valleys[0] = std::max(count, 0);
        return 0;
    }
    const int32_t limit = std::min(maxPeaks, count);
    int32_t found = 0;
    for (int32_t j = 2; j <= count - 3 && found < limit; ++j) {
        const float v = curve[j];
        // The strict test against two neighbours on each side rejects plateaus: 1 2 3 3 2 1 yields
        // no peak.
        if (v > curve[j - 1] && v > curve[j + 1] && v > curve[j - 2] && v > curve[j + 2]) peaks[found++] = j;
    }
    if (!valleys) return found;
    valleys[0] = 1;
    for (int32_t j = 1; j < found; ++j) {
        const int32_t a = peaks[j - 1], b = peaks[j];
        valleys[j] = a >= b - 1 ? b : static_cast<int32_t>(std::min_element(curve + a + 1, curve + b) - curve);
    }
    valleys[found] = count;
    return found;
}

void SmoothCurve(const float* source, float* destination, int32_t count, double rate) {
    if (count <= 0) return;
    std::copy(source, source + count, destination);
    // At rate 48000 and count 1024, b is 1, so the middle stage has a = 0.5 and each backward step
    // moves y halfway to the sample.
    const double b = rate * 0.021333333333333333 / count;
    const double exponents[3] = {-0.5145731728297583 * b, -b, -1.7369655941662063 * b};
    for (double e : exponents) {
        const double a = std::exp2(e);
        double y = 0;
        for (int32_t i = count - 1; i >= 0; --i) {
            y = y + (destination[i] - y) * (1 - a);
            destination[i] = static_cast<float>(y);
        }
        y = 0;
        for (int32_t i = 0; i < count; ++i) {
            y = (y + destination[i]) * a;
            destination[i] = static_cast<float>(y);
        }
    }
}
