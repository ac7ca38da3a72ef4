/*
 * Multiplies one channel or a stereo pair by a constant gain, a linear ramp or a cubic glide, one
 * sample at a time. Nothing is kept between calls, so each ramp or glide starts again at index 0.
 * Both glide loops take their weight from ScalarGlideWeight.
 */
#include "bench/dsp/modules/ScalarGainLoop.h"

void ScalarGain(const float* in, float* out, int32_t n, float gain) {
    for (int32_t i = 0; i < n; ++i) {
        out[i] = in[i] * gain;
    }
}

void ScalarGainRamp(const float* in, float* out, int32_t n, float start, float step) {
    for (int32_t i = 0; i < n; ++i) {
        out[i] = in[i] * (start + float(i) * step);
    }
}

void ScalarGainStereo(const float* in0, const float* in1, float* out0, float* out1, int32_t n, float gain) {
    for (int32_t i = 0; i < n; ++i) {
        // out0[i] is stored before in1[i] is read, so out0 may be the same buffer as in0 but not
        // as in1.
        out0[i] = in0[i] * gain;
        out1[i] = in1[i] * gain;
    }
}

void ScalarGainRampStereo(const float* in0, const float* in1, float* out0, float* out1, int32_t n, float start,
                          float step) {
    for (int32_t i = 0; i < n; ++i) {
        const float g = start + float(i) * step;
        out0[i] = in0[i] * g;
        out1[i] = in1[i] * g;
    }
}

float ScalarGlideWeight(int32_t i, float from, float to, float slope, int32_t length) {
    // length is a divisor and must not be 0. From 0 to 1 with slope 0 and length 4, i = 2 gives t
    // = 0.5 and a weight of 0.25 * 2 = 0.5.
    const double t = double(i) / double(length), u = 1.0 - t;
    return float(double(from) + double(to - from) * t * t * (3.0 - 2.0 * t) +
                 double(slope) * double(length) * t * u * u);
}

void ScalarGlideStereo(const float* in0, const float* in1, float* out0, float* out1, int32_t n, float from, float to,
                       float slope, int32_t length) {
    for (int32_t i = 0; i < n; ++i) {
        const float w = ScalarGlideWeight(i, from, to, slope, length);
        out0[i] = in0[i] * w;
        out1[i] = in1[i] * w;
    }
}

void ScalarGlide(const float* in, float* out, int32_t n, float from, float to, float slope, int32_t length) {
    for (int32_t i = 0; i < n; ++i) {
        out[i] = in[i] * ScalarGlideWeight(i, from, to, slope, length);
    }
}
