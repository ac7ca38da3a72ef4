#pragma once
// The reference the convolution is measured against: uniformly partitioned
// overlap-save convolution whose partition equals the call size, on FFTW
// transforms (FFTW_MEASURE) in split-complex form, so that the spectral
// products are a plain loop over separate real and imaginary arrays that the
// compiler vectorises. Its latency at call size = partition is zero: each
// call's output already holds that call's input convolved, as ours does.
#include <fftw3.h>

#include <cstdint>
#include <vector>

class SplitUniformConvolution {
public:
    SplitUniformConvolution(const std::vector<float>& response, int32_t block);
    SplitUniformConvolution(const SplitUniformConvolution&) = delete;
    SplitUniformConvolution& operator=(const SplitUniformConvolution&) = delete;
    ~SplitUniformConvolution();

    // One call of exactly `block` samples.
    void Process(const float* in, float* out);

private:
    // Transforms the history into entry `entry` of a ring of spectra.
    void Forward(float* ring, int32_t entry);

    int32_t block_ = 0;
    int32_t bins_ = 0;
    int32_t stride_ = 0;  // bins rounded up to whole cache lines
    int32_t partitions_ = 0;
    int32_t newest_ = 0;        // ring entry of the newest input spectrum
    float* history_ = nullptr;  // 2 * block: the last two calls' input
    float* output_ = nullptr;   // 2 * block: the inverse transform
    // Spectra in split form: `stride` real parts, then `stride` imaginary.
    float* response_ = nullptr;  // one a partition, the first partition first
    float* input_ = nullptr;     // the last calls' input, a ring
    float* sum_ = nullptr;
    fftwf_plan forward_ = nullptr;
    fftwf_plan inverse_ = nullptr;
};
