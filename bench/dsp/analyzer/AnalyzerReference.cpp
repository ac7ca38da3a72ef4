/*
 * Keeps a moving average of one channel's log magnitude spectra. Feed gathers samples in ring_ and
 * runs Frame whenever kN are there; Frame transforms them, replaces the oldest spectrum in
 * history_ and corrects sum_ to match. Average then only divides sum_ by the frames held.
 */
#include "bench/dsp/analyzer/AnalyzerReference.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace benchref {

ReferenceChannel::ReferenceChannel(int32_t frames) : frames_(frames) {
    in_ = fftwf_alloc_real(kN);
    out_ = fftwf_alloc_complex(kN / 2 + 1);
    plan_ = fftwf_plan_dft_r2c_1d(kN, in_, out_, FFTW_MEASURE);
    window_.resize(kN);
    double sum = 0;
    for (int32_t i = 0; i < kN; ++i) {
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kN));
        sum += window_[i];
    }
    // The window sums to 2048, so a constant 1 reads as 1 in bin 0.
    gain_ = static_cast<float>(1 / sum);
    ring_.assign(static_cast<size_t>(kN), 0.0f);
    history_.assign(static_cast<size_t>(frames) * (kN / 2), 0.0f);
    sum_.assign(kN / 2, 0.0f);
}

ReferenceChannel::~ReferenceChannel() {
    fftwf_destroy_plan(plan_);
    fftwf_free(in_);
    fftwf_free(out_);
}

void ReferenceChannel::Feed(const float* x, int32_t n) {
    while (n > 0) {
        const int32_t take = std::min(n, kN - fill_);
        std::copy(x, x + take, ring_.begin() + fill_);
        fill_ += take;
        x += take;
        n -= take;
        if (fill_ == kN) Frame();
    }
}

// Needs at least one complete frame, since filled_ is the divisor.
std::vector<float> ReferenceChannel::Average() const {
    std::vector<float> out(kN / 2);
    for (int32_t k = 0; k < kN / 2; ++k) out[k] = sum_[k] / static_cast<float>(filled_);
    return out;
}

void ReferenceChannel::Frame() {
    for (int32_t i = 0; i < kN; ++i) in_[i] = ring_[i] * window_[i];
    fftwf_execute(plan_);
    float* slot = history_.data() + static_cast<size_t>(position_) * (kN / 2);
    // The DC bin is real; the rest are complex.
    out_[0][1] = 0;
    for (int32_t k = 0; k < kN / 2; ++k) {
        const float re = out_[k][0], im = out_[k][1];
        const float m = std::log(std::max(std::sqrt(re * re + im * im) * gain_, 1e-10f));
        // Unused slots are zero, so the same update serves while the history fills.
        sum_[k] += m - slot[k];
        slot[k] = m;
    }
    position_ = (position_ + 1) % frames_;
    filled_ = std::min(filled_ + 1, frames_);
    // Keeps the newest 3072 samples, so the next frame needs only 1024 more.
    std::copy(ring_.begin() + kHop, ring_.end(), ring_.begin());
    fill_ = kN - kHop;
}

}  // namespace benchref
