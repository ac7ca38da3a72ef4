#pragma once
// The plain scalar gain loops the module road's gains are measured against,
// built in their own source with -O3 -march=native and fused products (see
// CMakeLists.txt), so that the compiler vectorises them for this processor
// as far as it can.
#include <cstdint>

// out = in x gain.
void ScalarGain(const float* in, float* out, int32_t n, float gain);
// out = in x (start + i step), the ramp formed in float as a plain loop
// writes it.
void ScalarGainRamp(const float* in, float* out, int32_t n, float start, float step);
// The same on a stereo pair, both channels in one loop.
void ScalarGainStereo(const float* in0, const float* in1, float* out0, float* out1, int32_t n, float gain);
void ScalarGainRampStereo(const float* in0, const float* in1, float* out0, float* out1, int32_t n, float start,
                          float step);

// The weight `i` samples into a glide of `length` samples from `from` to
// `to` that sets off with `slope` a sample and arrives flat: the cubic
// from + (to - from) t^2 (3 - 2t) + slope length t (1 - t)^2, t = i / length,
// in double (0 <= i <= length).
float ScalarGlideWeight(int32_t i, float from, float to, float slope, int32_t length);
// out = in x that weight, samples 0 to n - 1 of the glide (n <= length),
// both channels in one loop, or a channel alone.
void ScalarGlideStereo(const float* in0, const float* in1, float* out0, float* out1, int32_t n, float from, float to,
                       float slope, int32_t length);
void ScalarGlide(const float* in, float* out, int32_t n, float from, float to, float slope, int32_t length);
