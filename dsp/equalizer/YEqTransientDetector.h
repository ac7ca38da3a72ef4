#pragma once
// The transient detector of a dynamic equaliser band: it follows how fast
// the windowed level rises and reports sudden rises as 0..1, so that a band
// can react to attacks rather than to the sustained level.
#include "core/containers/YArray.h"

#include <cstdint>

namespace lh::dsp {

struct YEqTransientSetup {
    double rateFactor = 1.0;  // sample rate / 44100
    int32_t sumLength = 1;    // samples of the running sum
    int32_t rmsLength = 1;    // samples of the running level
    double limit = 1.0;       // rise per sample that counts as a full transient

    // The band's detector time T at `rate`: windows of max(T, 0.01) and T
    // seconds, the limit of the fitted curve at T.
    void Configure(double rate, double time);
};

struct YEqTransientState {
    YArray<float> sumRing;
    YArray<float> rmsRing;
    double sum = 0.0;
    double rms = 0.0;
    double previous = 0.0;
    int32_t sumPosition = 0;
    int32_t rmsPosition = 0;

    // set-up thread; allocates.
    void Prepare(const YEqTransientSetup& setup);
    // audio thread; allocates nothing; never waits (both below).
    void Clear();
    // out[i] from the power values x[i]: 0 while the level does not rise,
    // up to 1 for a rise of `limit` per sample or more.
    void Run(const YEqTransientSetup& setup, const float* x, float* out, int32_t n);
};

}  // namespace lh::dsp
