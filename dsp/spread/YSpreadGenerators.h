#pragma once
// Side-signal generators of the stereo spread module: the side signal is
// made from the mono sum, shaped, scaled by the spread amount, added to the
// even channels and subtracted from the odd ones. The spectral generator
// decorrelates the sum with a chain of all-pass sections; the delay-based
// one delays it by one period of a frequency, with an optional secondary
// delay subtracted.
#include "dsp/delay/YDelayBuffer.h"
#include "dsp/shaping/YWaveShaper.h"
#include "simd/biquad/YBiquad.h"

#include <cstdint>

// Ramps of a block: the value at sample i is start + i * step.
struct YSpreadRamp {
    float start = 0;
    float step = 0;
};

struct YSpreadGeneratorState {
    BiquadState bands[100];
    BiquadState highPass;
    BiquadState lowPass;
    YWaveShaper::State shaper;
};

struct YDelaySpreadState {
    YDelayBuffer primary;
    YDelayBuffer secondary;
    BiquadState highPass;
    YWaveShaper::State shaper;
};

class YSpectralSpreadGenerator {
public:
    static constexpr int32_t kMaxBands = 100;
    static constexpr int32_t kPiece = 1024;  // samples per stack work buffer

    YSpectralSpreadGenerator();

    // Band count is brought into 0 to 100, frequencies into the audio range.
    // audio thread; allocates nothing; never waits (designs in place; also Process).
    void Setup(double sampleRate, int32_t bandCount, double minFrequency, double maxFrequency, double focus, double q);
    void Process(YSpreadGeneratorState& state, float* const* channels, int32_t count, int32_t channelCount,
                 YSpreadRamp gain, YSpreadRamp shape);
    // Whether other's filters are the same as these (what a Setup gave).
    // any thread; allocates nothing
    bool SameDesign(const YSpectralSpreadGenerator& other) const;
    // Exchanges the designs, section by section. audio thread; allocates
    // nothing; never waits
    void SwapDesign(YSpectralSpreadGenerator& other);

    YBiquad Bands[kMaxBands];
    int32_t BandCount = 0;
    YBiquad HighPass;
    YBiquad LowPass;
    bool HighPassOn = false;
    bool LowPassOn = false;
    YWaveShaper Shaper;
};

class YDelaySpreadGenerator {
public:
    static constexpr int32_t kPiece = 1024;
    static constexpr double kMinFrequency = 1.0;  // longest delay: one second
    // The secondary delay is at most twice the primary one.
    static constexpr double kMaxSecondaryRatio = 2.0;

    YDelaySpreadGenerator();

    // audio thread; allocates nothing; never waits (designs in place).
    void Setup(double sampleRate, double frequency, double secondaryRatio, double minFrequency);
    // Reserves the state's delay lines for the longest delay Setup designs
    // at this rate (one period of kMinFrequency).
    // set-up thread; allocates.
    void PrepareDelays(YDelaySpreadState& state, double sampleRate) const;
    // Sets the state's delay lines to the designed lengths.
    // audio thread; allocates nothing; never waits, once PrepareDelays has
    // run for the rate (else set-up thread; allocates when a line grows).
    void ApplyDelays(YDelaySpreadState& state) const;
    // audio thread; allocates nothing; never waits.
    void Process(YDelaySpreadState& state, float* const* channels, int32_t count, int32_t channelCount,
                 YSpreadRamp gain, YSpreadRamp depth, YSpreadRamp shape);
    // The delay lines alone take the block's mono sum, nothing is added:
    // while the generator is off, so that it comes back on with the signal
    // its delays hold now, not silence or the signal of long ago.
    // audio thread; allocates nothing; never waits.
    void Follow(YDelaySpreadState& state, float* const* channels, int32_t count, int32_t channelCount);

    YBiquad HighPass;
    bool HighPassOn = false;
    int32_t PrimaryDelay = 1;
    int32_t SecondaryDelay = 1;
    YWaveShaper Shaper;
};
