#include "bench/dsp/ConvolutionReference.h"

#include <algorithm>
#include <cstring>

namespace {

float* AllocateZeroed(int64_t n) {
    float* p = fftwf_alloc_real(static_cast<size_t>(n));
    std::fill(p, p + n, 0.0f);
    return p;
}

// The sum of the products of every input spectrum with its partition of the
// response, the newest input with the first partition: a plain loop as one
// would write it. This file is built with -O3 and contraction; the clone for
// x86-64-v3 processors (AVX2+FMA) has the instruction set of our own wide spectrum
// product build, the default clone serves every other machine.
// Each spectrum is its real parts, then at `stride` its imaginary parts.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void SumProducts(float* __restrict sum,
                                                                             const float* __restrict input,
                                                                             const float* __restrict response,
                                                                             int32_t partitions, int32_t newest,
                                                                             int32_t stride, int32_t bins) {
    float* __restrict sumIm = sum + stride;
    for (int32_t k = 0; k < bins; ++k) sum[k] = sumIm[k] = 0.0f;
    for (int32_t p = 0; p < partitions; ++p) {
        const float* __restrict xRe = input + int64_t{(newest + p) % partitions} * 2 * stride;
        const float* __restrict xIm = xRe + stride;
        const float* __restrict hRe = response + int64_t{p} * 2 * stride;
        const float* __restrict hIm = hRe + stride;
        for (int32_t k = 0; k < bins; ++k) {
            sum[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
            sumIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
        }
    }
}

}  // namespace

SplitUniformConvolution::SplitUniformConvolution(const std::vector<float>& response, int32_t block)
    : block_(block), bins_(block + 1), stride_((block + 1 + 15) / 16 * 16) {
    const int32_t length = static_cast<int32_t>(response.size());
    partitions_ = (length + block - 1) / block;
    const int64_t ring = int64_t{partitions_} * 2 * stride_;
    history_ = AllocateZeroed(2 * block);
    output_ = AllocateZeroed(2 * block);
    sum_ = AllocateZeroed(2 * stride_);
    response_ = AllocateZeroed(ring);
    input_ = AllocateZeroed(ring);
    // Every spectrum starts a whole number of cache lines into its ring, its
    // imaginary parts as far from its real parts as in any other, so the
    // plans, made on the first entry, run on any entry.
    fftwf_iodim dimension{2 * block, 1, 1};
    forward_ =
        fftwf_plan_guru_split_dft_r2c(1, &dimension, 0, nullptr, history_, input_, input_ + stride_, FFTW_MEASURE);
    inverse_ = fftwf_plan_guru_split_dft_c2r(1, &dimension, 0, nullptr, sum_, sum_ + stride_, output_, FFTW_MEASURE);
    // The inverse is unscaled: the response carries the factor 1 / (2 block).
    const float scale = 1.0f / static_cast<float>(2 * block);
    for (int32_t p = 0; p < partitions_; ++p) {
        std::fill(history_, history_ + 2 * block, 0.0f);
        const int32_t take = std::min(block, length - p * block);
        for (int32_t i = 0; i < take; ++i) history_[i] = response[static_cast<size_t>(p) * block + i] * scale;
        Forward(response_, p);
    }
    // Planning scribbles over its arrays: start from silence.
    std::fill(history_, history_ + 2 * block, 0.0f);
    std::fill(input_, input_ + ring, 0.0f);
}

SplitUniformConvolution::~SplitUniformConvolution() {
    fftwf_destroy_plan(forward_);
    fftwf_destroy_plan(inverse_);
    for (float* p : {history_, output_, sum_, response_, input_}) fftwf_free(p);
}

void SplitUniformConvolution::Forward(float* ring, int32_t entry) {
    float* spectrum = ring + int64_t{entry} * 2 * stride_;
    fftwf_execute_split_dft_r2c(forward_, history_, spectrum, spectrum + stride_);
}

void SplitUniformConvolution::Process(const float* in, float* out) {
    std::memcpy(history_, history_ + block_, sizeof(float) * block_);
    std::memcpy(history_ + block_, in, sizeof(float) * block_);
    newest_ = (newest_ + partitions_ - 1) % partitions_;
    Forward(input_, newest_);
    SumProducts(sum_, input_, response_, partitions_, newest_, stride_, bins_);
    fftwf_execute(inverse_);
    // Overlap-save: the second half is this call's output.
    std::memcpy(out, output_ + block_, sizeof(float) * block_);
}
