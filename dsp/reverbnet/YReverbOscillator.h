#pragma once
// The slow oscillators of the modulating processors (tremolo, autopan,
// frequency shifter). The phase runs on a fixed grid of kGrid samples: it
// is kept at the last grid point together with the samples since it, so the
// values do not depend on how blocks are split.
#include <cstdint>

struct YReverbSineGrid {
    static constexpr int32_t kGrid = 1024;
    double Phase = 0.0;  // radians, at the last grid point
    int32_t Offset = 0;  // samples since it
    double Step = 0.0;   // radians per sample

    // The phases of the next n samples, phase + i x step computed in double
    // and rounded to float, advancing the oscillator; the phase is wrapped
    // to [0, 2 pi) at every grid point.
    // audio thread; allocates nothing; never waits (also Sines, SinesCosines)
    void Ramp(float* phases, int32_t n);
    // The single-precision sines of the ramp (the C library's, the same in
    // every build).
    void Sines(float* sines, int32_t n);
    void SinesCosines(float* sines, float* cosines, int32_t n);
    void Restart() {
        Phase = 0.0;
        Offset = 0;
    }
};
