#pragma once
// A fixed bank of biquad sections with two work buffers and a waveshaper,
// embedded in the companion effect modules (ratio, stereo spread). The bank
// owns the sections' pair records and the two buffers; a module that embeds
// one runs the same release in its own destructor.
#include "dsp/shaping/YWaveShaper.h"
#include "simd/biquad/YBiquad.h"

#include <cstdint>

class YBiquadBank {
public:
    static constexpr int32_t kSections = 100;
    // The shaper the bank starts with: half wet, shape 2.
    static constexpr float kInitialShaperMix = 0.5f;
    static constexpr int32_t kInitialShaperShape = 2;

    // set-up thread; allocates nothing (buffers and pair records come with
    // first use)
    YBiquadBank();
    YBiquadBank(const YBiquadBank&) = delete;
    YBiquadBank& operator=(const YBiquadBank&) = delete;
    virtual ~YBiquadBank();

    // Grows both buffers to at least `floats` values (32-byte aligned);
    // throws std::bad_alloc leaving the bank as it was.
    // set-up thread; allocates
    void EnsureBuffers(int32_t floats);
    // Frees the second buffer, then the first, then every section's pair
    // record from the last section back to the first, nulling each pointer;
    // what was never allocated is skipped. Safe to run twice.
    // set-up thread; frees
    void Release();

    YBiquad Sections[kSections];
    int32_t ActiveCount = 0;
    BiquadState States[kSections];
    float* BufferA = nullptr;
    float* BufferB = nullptr;
    int32_t BufferLength = 0;
    YWaveShaper Shaper;
};
