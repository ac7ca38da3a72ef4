#pragma once
// Wavetables as their owners keep them, and the table reads in double
// precision, for the oscillator kernel tests.

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/simd/SimdTestSupport.h"

namespace osctest {

// A wavetable with its guards: cyclic copies, or the edge values held. The
// storage is exactly what the layout allows, so a read outside it shows under
// AddressSanitizer.
class Table {
public:
    // A sine with seeded noise on top: every interval differs.
    explicit Table(bool cyclic, uint32_t seed = 7) : Table(cyclic, Noisy(seed)) {}
    Table(bool cyclic, const std::function<double(int)>& entry) : storage_(kWavetableStorage) {
        float* t = storage_.data() + 1;
        entry0_ = t;
        for (int i = 0; i < kWavetableSize; ++i) t[i] = float(entry(i));
        t[-1] = cyclic ? t[kWavetableSize - 1] : t[0];
        t[kWavetableSize] = cyclic ? t[0] : t[kWavetableSize - 1];
        t[kWavetableSize + 1] = cyclic ? t[1] : t[kWavetableSize - 1];
    }
    WavetableHandle handle() const { return &entry0_; }
    float operator[](int i) const { return entry0_[i]; }
    // Periodic value at a whole index.
    double At(int64_t i) const { return entry0_[((i % kWavetableSize) + kWavetableSize) % kWavetableSize]; }

private:
    static std::function<double(int)> Noisy(uint32_t seed) {
        const std::vector<float> noise = simdtest::Noise<float>(kWavetableSize, seed);
        return [noise](int i) { return 0.6 * std::sin(2 * M_PI * i / kWavetableSize) + 0.4 * noise[i]; };
    }
    std::vector<float> storage_;
    const float* entry0_;
};

// The reads in double precision at position x (entries), periodic.
inline double LinearAt(const Table& t, double x) {
    const double k = std::floor(x), f = x - k;
    return t.At(int64_t(k)) + f * (t.At(int64_t(k) + 1) - t.At(int64_t(k)));
}
inline double CubicAt(const Table& t, double x) {
    const double k = std::floor(x), f = x - k;
    const int64_t i = int64_t(k);
    const double ym1 = t.At(i - 1), y0 = t.At(i), y1 = t.At(i + 1), y2 = t.At(i + 2);
    const double c1 = 0.5 * (y1 - ym1), c2 = ym1 + 2 * y1 - 0.5 * (5 * y0 + y2), c3 = 0.5 * (3 * (y0 - y1) - ym1 + y2);
    return ((c3 * f + c2) * f + c1) * f + y0;
}
// The read at a phase (one period = 1.0).
inline double ReadAt(const Table& t, double phase, bool cubic) {
    return cubic ? CubicAt(t, phase * kWavetableSize) : LinearAt(t, phase * kWavetableSize);
}

}  // namespace osctest
