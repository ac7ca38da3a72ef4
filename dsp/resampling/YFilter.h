#pragma once
// The oversampler's filter: the anti-alias low-pass for an integer factor
// (ten biquad sections forming a 20th-order Butterworth, or in HQ mode a
// linear-phase Kaiser-windowed sinc applied by FFT block convolution), the
// zero-stuffing and decimation, the per-channel state, and the latency and
// tail that the plug-in reports.
#include "dsp/fft/YFFT.h"
#include "dsp/fft/YSignalWindow.h"
#include "simd/biquad/YBiquad.h"

#include <cstdint>

// The power of two nearest to c, the smaller one on a tie (c itself below
// 3): how FIR lengths given in samples become transform-friendly lengths.
// allocates nothing
int32_t NearestPowerOfTwoLength(int32_t c);

// Streaming state of one linear-phase convolution (one direction of one
// channel): the partial input block, the outputs of the previous block and
// the tail that overlaps the next block.
struct YLinearPhaseState {
    YAlignedFloatBuffer inputQueue;
    YAlignedFloatBuffer outputQueue;
    YAlignedFloatBuffer overlap;
    int32_t fill = 0;     // samples in the input queue (= outputs consumed)
    bool restart = true;  // the queues are cleared on the next call
    // Sized on the set-up thread (YFilter::PrepareChannel): the audio thread
    // then never resizes the queues, and a design that needs other sizes
    // gives silence until the channel is prepared again.
    bool sized = false;

    // Clears the queues, keeping their memory.
    // audio thread; allocates nothing; never waits.
    void Reset();
    // Takes other's queues and position where both are laid out alike
    // (returns false, nothing changed, where they are not): other keeps
    // running from its own. audio thread; allocates nothing; never waits.
    bool CopyFrom(const YLinearPhaseState& other);
};

struct YResamplerChannel {
    static constexpr int32_t kSections = 10;

    YLinearPhaseState UpLinearPhaseState;
    YLinearPhaseState DownLinearPhaseState;
    BiquadState UpCascadeState[kSections];
    BiquadState DownCascadeState[kSections];
    YAlignedFloatBuffer OversampledInput;
    YAlignedFloatBuffer OversampledOutput;
    // The longest block PrepareChannel sized the channel for; 0 for a
    // channel never prepared, whose buffers grow on first use instead.
    int32_t MaxBlockSize = 0;
};

class YFilter {
public:
    static constexpr int32_t kSectionCount = 10;
    static constexpr uint8_t kFilterOnDownsample = 1;
    static constexpr uint8_t kLinearPhase = 2;
    // Limits on what Configure takes, so that a bad rate or factor cannot ask
    // for a transform beyond the FFT's largest size.
    static constexpr int32_t kMaxFactor = 16;
    static constexpr double kMinSampleRate = 1000.0;
    static constexpr double kMaxSampleRate = 384000.0;
    // Longest block PrepareChannel sizes a channel for.
    static constexpr int32_t kMaxBlockSize = 1 << 16;
    // Butterworth Q values of the ten sections, highest first.
    static constexpr double kButterworthQ[kSectionCount] = {6.3727474216, 2.1418287849, 1.3065629649, 0.9569404277,
                                                            0.7698845216, 0.6575434999, 0.5864138483, 0.5411961001,
                                                            0.5142075968, 0.5015460992};
    // Corner of the IIR anti-alias filter as a fraction of the base rate
    // (20 kHz at 44.1 kHz, whatever the factor).
    static constexpr double kIirCornerRatio = 0.45351473922902497;
    static constexpr double kHqCutoffRatio = 0.49;
    static constexpr double kHqLengthSeconds = 0.005333333333333333;

    YFilter();
    YFilter(const YFilter&) = delete;
    YFilter& operator=(const YFilter&) = delete;

    // False, changing nothing, when rate, factor and mode are unchanged.
    // set-up thread; allocates (the design; see DesignResampling).
    bool Configure(double sampleRate, int32_t factor, bool linearPhase);
    // set-up thread; allocates (the linear-phase FIR and its spectrum).
    void DesignResampling();
    // Sizes the channel for blocks of up to maxBlockSize base-rate samples
    // (clamped to 1..kMaxBlockSize) under the current design and clears it.
    // Run at set-up, after a Configure that changes the factor, the mode or
    // the FFT size, and when the host's maximum block grows; a redesign that
    // keeps them (another rate, the same sizes) needs none.
    // set-up thread; allocates.
    void PrepareChannel(YResamplerChannel& channel, int32_t maxBlockSize);
    // Clears the channel's filter state, keeping its memory.
    // audio thread; allocates nothing; never waits.
    void ResetChannel(YResamplerChannel& channel);
    // audio thread; allocates nothing; never waits (also GetResamplingTail).
    int32_t GetResamplingLatency() const;
    int32_t GetResamplingTail() const;

    // count base-rate samples (or silence for a null input) into the
    // channel's oversampled input; clears its oversampled output. Returns
    // the samples taken: count, or for a prepared channel at most what its
    // buffers hold (the caller runs a longer block in pieces of that size).
    // audio thread; allocates nothing; never waits, once PrepareChannel has
    // run (also PrepareOversampledOutput). A channel never prepared grows its
    // buffers on a block longer than every earlier one, allocating.
    int32_t Upsample(YResamplerChannel& channel, const float* input, int32_t count);
    int32_t PrepareOversampledOutput(YResamplerChannel& channel, int32_t count);
    // Filters the oversampled output in place and keeps every Factor-th
    // sample (at most as many as the oversampled output holds).
    // audio thread; allocates nothing; never waits, once PrepareChannel has
    // run (else as ProcessLinearPhase).
    void Downsample(YResamplerChannel& channel, float* output, int32_t count, bool accumulate);

    // The linear-phase operations of the filter object; the design steps
    // run on the set-up thread and allocate.
    void DesignWindowedSinc(double cutoff, double sampleRate, int32_t length, double transitionWidth, bool window);
    void ApplyWindow(int32_t type);
    void PrepareSpectrum();
    // Convolves with the FIR in blocks of B/2; any call length works, input
    // and output may be the same buffer, and the output lags by
    // B/2 + (L - 1)/2 samples.
    // audio thread; allocates nothing; never waits, once the state is sized
    // (PrepareChannel, PrepareLinearPhaseState). A state never sized sizes
    // its queues on its first block, allocating; a sized state whose sizes
    // no longer fit the design outputs silence.
    void ProcessLinearPhase(YLinearPhaseState& state, const float* input, float* output, int32_t count);
    // Sizes and clears the state's queues for the current design.
    // set-up thread; allocates.
    void PrepareLinearPhaseState(YLinearPhaseState& state);
    // Kernel surgery of the crossovers' band filters, between a design and
    // PrepareSpectrum (set-up thread; allocates). SetKernelLength keeps the
    // first taps and zeroes new ones; InvertKernel turns a centred low-pass
    // into its complement (negated taps, 1 added at the centre);
    // MultiplyByComplement multiplies the prepared spectrum by that of
    // (impulse - other's kernel), with the impulse at the other's centre;
    // CopyLinearPhase takes another filter's kernel, spectrum and sizes.
    void SetKernelLength(int32_t length);
    void InvertKernel();
    void MultiplyByComplement(const YFilter& other);
    void CopyLinearPhase(const YFilter& other);
    float* GetKernel() { return ImpulseResponse.Data(); }
    const float* GetKernel() const { return ImpulseResponse.Data(); }
    int32_t GetEffectiveLength() const { return EffectiveLength; }
    // The delay of ProcessLinearPhase plus the kernel's centre: (L + N) / 2.
    // allocates nothing
    int32_t GetLinearPhaseLatency() const { return (GetFirLength() + FFTSize) / 2; }

    // Frees the transform, its work frame and the FIR spectrum; linear-phase
    // processing then does nothing until the next design.
    // set-up thread; frees.
    void FreeLinearPhaseState();

    int32_t GetFactor() const { return Factor; }
    bool IsLinearPhase() const { return (Flags & kLinearPhase) != 0; }
    int32_t GetFirLength() const { return ImpulseResponse.GetCount(); }
    int32_t GetFFTSize() const { return FFTSize; }
    const YBiquad& GetSection(int32_t i) const { return Sections[i]; }

private:
    void RunCascade(BiquadState* states, float* data, int32_t n);
    void RunBlock(YLinearPhaseState& state);

    YAlignedFloatBuffer ImpulseResponse;
    YAlignedFloatBuffer DesignWork;  // the work frame of the block convolution
    int32_t EffectiveLength = 0;
    YSignalWindow Window;
    YAlignedFloatBuffer Spectrum;
    int32_t FFTSize = 0;
    YFFT Transform;
    YBiquad Sections[kSectionCount];
    int32_t SectionCount = kSectionCount;
    double SampleRate = 0;
    int32_t Factor = 1;
    uint8_t Flags = kFilterOnDownsample | kLinearPhase;
};
