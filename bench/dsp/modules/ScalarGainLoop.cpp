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
