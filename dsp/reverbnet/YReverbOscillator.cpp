/*
 * Turns a running phase into blocks of sines and cosines; Ramp alone moves the oscillator.
 */
#include "dsp/reverbnet/YReverbOscillator.h"

#include "platform/ipp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void YReverbSineGrid::Ramp(float* phases, int32_t n) {
    for (int32_t done = 0; done < n;) {
        // Stops each run at the next grid point: from Offset 1000, a block of 100 splits into 24
        // and 76.
        const int32_t b = std::min(n - done, kGrid - Offset);
        for (int32_t j = 0; j < b; ++j) phases[done + j] = static_cast<float>(Phase + (Offset + j) * Step);
        done += b;
        Offset += b;
        if (Offset == kGrid) {
            Phase = std::fmod(Phase + kGrid * Step, 2.0 * std::numbers::pi);
            Offset = 0;
        }
    }
}

void YReverbSineGrid::Sines(float* sines, int32_t n) {
    Ramp(sines, n);
    if (n > 0) lh::platform::ipp::Sin_32f(sines, sines, n);
}

void YReverbSineGrid::SinesCosines(float* sines, float* cosines, int32_t n) {
    // The cosine buffer holds the phases until they are overwritten.
    Ramp(cosines, n);
    if (n > 0) lh::platform::ipp::SinCos_32f(cosines, sines, cosines, n);
}
