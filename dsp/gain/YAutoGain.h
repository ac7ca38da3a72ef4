#pragma once
// Automatic gain control: the loudness of a block's input (before the
// plug-in) and of its output (after it) are measured through the same
// two-section loudness weighting over a 0.4-second window, and the output
// is multiplied by the square root of their ratio, so that the processed
// signal keeps the loudness of the dry input. Also the design of the
// eight-section all-pass network.
#include "core/containers/YArray.h"
#include "dsp/delay/YDelayBuffer.h"
#include "simd/biquad/YBiquad.h"

#include <cstdint>

class YAutoGain {
public:
    static constexpr int32_t kMaxChannels = 64;
    static constexpr int32_t kStackSamples = 1024;
    static constexpr double kMinGain = 0.01;
    static constexpr double kMaxGain = 100.0;
    static constexpr double kWarmUpSeconds = 2.0;
    // The input power assumed for blocks without input channels.
    static constexpr double kNoInputPower = 0.05;

    YAutoGain();

    // Sizes everything for the channels and rate, with the input measurement
    // delayed by Delay samples; returns the warm-up length in samples.
    // set-up thread; allocates.
    int32_t Setup(int32_t channelCount, double sampleRate);
    // Measures the block's input before the plug-in processes it.
    // audio thread; allocates nothing; never waits (also UseFixedInputPower and ApplyGain).
    void MeasureInput(const float* const* inputs, int32_t count, int32_t channelCount);
    // For a block without input channels: compare the output with the fixed
    // power kNoInputPower. The input average itself is left alone, so that
    // later blocks with inputs measure them correctly.
    void UseFixedInputPower() { fixedInput_ = true; }
    // Measures the output and applies the gain, ramped across the block.
    void ApplyGain(float* const* outputs, int32_t count, int32_t channelCount);

    double GetGain() const { return Gain; }

    int32_t Delay = 0;
    double WindowSeconds = 0.4;
    bool Weighted = true;

private:
    void Weigh(const float* in, float* out, BiquadState* states, int32_t n);
    // Squares of the (delayed, weighted) channels, averaged over the channels,
    // pushed into the average.
    void MeasurePiece(const float* const* channels, int32_t offset, int32_t n, int32_t channelCount,
                      BiquadState* states, bool delayed, YMovingAverage& average, float* p, float* x);

    YMovingAverage InputAverage;
    YMovingAverage OutputAverage;
    YBiquad Weighting[2];
    YArray<BiquadState, 0> InputStates;
    YArray<BiquadState, 0> OutputStates;
    YOwnedPointerArray<YDelayBuffer> InputDelays;
    int32_t WarmUp = 0;
    double SampleRate = 0;
    int32_t ChannelCount = 0;
    double Gain = 0;
    bool fixedInput_ = false;
};

// Designs the two-section loudness weighting (ITU-R BS.1770 K-weighting: a
// +4 dB shelf at 1501.5 Hz and a 38 Hz high-pass) at the rate; the gain
// control and the dynamics side chain measure through the same pair.
void DesignLoudnessWeighting(YBiquad* sections, double sampleRate);

// Designs eight second-order all-pass sections (type 10, at 44100 Hz
// whatever the actual rate) from one of the four stored designs (0 to 3;
// other rows are brought into range).
void DesignAllPassNetwork(YBiquad* sections, int32_t row);
