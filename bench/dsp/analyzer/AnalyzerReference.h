#pragma once
// The reference analysis of the analyzer benchmark, per channel: frames of
// N = 4096 every 1024 samples, a Hann window, an FFTW r2c transform
// (FFTW_MEASURE, planned and warmed before timing), the magnitude, its
// logarithm and a moving average of the same number of frames. Its loops
// are plain and built in their own source with -O3 -march=native
// -ffast-math, so the compiler vectorises them, square roots and
// logarithms (the C library's vector logarithm) included: the strongest
// form a compiler gives them on this machine.
#include <fftw3.h>

#include <cstdint>
#include <vector>

namespace benchref {

inline constexpr int32_t kN = 4096;
inline constexpr int32_t kHop = 1024;

class ReferenceChannel {
public:
    explicit ReferenceChannel(int32_t frames);
    ~ReferenceChannel();
    ReferenceChannel(const ReferenceChannel&) = delete;
    ReferenceChannel& operator=(const ReferenceChannel&) = delete;

    void Feed(const float* x, int32_t n);
    std::vector<float> Average() const;

private:
    void Frame();

    int32_t frames_;
    float* in_;
    fftwf_complex* out_;
    fftwf_plan plan_;
    std::vector<float> window_, ring_, history_, sum_;
    float gain_ = 0;
    int32_t fill_ = 0, position_ = 0, filled_ = 0;
};

}  // namespace benchref
