#pragma once
// Splitting a signal by level: YLevelSplit turns a level in dB into one soft
// gain per band; YFFTBandSplitter applies that rule bin by bin of a
// short-time spectrum (of the bin levels, or of their transient weights)
// and resynthesises one signal per band; YDspBlock is the transient
// detector of one bin.
#include "core/containers/YArray.h"
#include "dsp/delay/YDelayBuffer.h"
#include "dsp/fft/YFFTAnalyzer.h"

#include <cstdint>

class YLevelSplit {
public:
    static constexpr int32_t kMaxBands = 64;
    // Sharpness below this would divide the margins by (almost) zero.
    static constexpr double kMinSharpness = 1e-3;

    // set-up thread; allocates.
    void Setup(int32_t bands, const double* thresholds, double sharpness);
    // Gain of band d for a level in dB: each threshold j costs the bands on
    // its far side S dB per dB beyond its margin of 6/S dB.
    // audio thread; allocates nothing; never waits.
    double Gain(double levelDb, int32_t band) const;

    int32_t bandCount = 1;
    YArray<double, 8> upper;
    YArray<double, 8> lower;
    double sharpness = 1;
};

// Transient detector of one spectral bin.
class YDspBlock {
public:
    YDspBlock();
    // set-up thread; allocates (the two moving averages).
    void Configure(double time, double releaseTime, double rate);
    // audio thread; allocates nothing; never waits (also Step).
    void Clear();
    // One frame with bin level x; returns the transient weight 0 to 1.
    float Step(double x);
    // The fitted curve limit for an averaging time in seconds.
    static double CurveLimit(double time);

    double time = 0.01;
    double rate = 0;
    double sensitivity = 0;
    double curveLimit = 0;
    YMovingAverage fastAverage;
    YMovingAverage slowAverage;
    double releaseTime = 0;
    double releaseCoefficient = 0;
    double hold = 0;
};

struct YBandSplitSettings {
    int32_t mode = 0;  // 0 Spectrum, 1 Tonal/Transient
    int32_t channels = 1;
    int32_t stride = 1;
    int32_t frameSize = 1024;
    int32_t bands = 2;
    double sampleRate = 44100;
    double overlap = 0.75;
    YArray<double, 8> thresholds;
    double sharpness = 1;
    double tilt = 0;
    int32_t smoothingWidth = 0;
    double transientTime = 0.05;
    double releaseTime = 0.01;
    // The longest block Split is given (the host's maximum); Configure sizes
    // the band outputs for it, clamped to 1..YFFTBandSplitter::kMaxFrames.
    int32_t maxBlockSize = 4096;
};

// Multichannel analysis-resynthesis whose hook sees every channel's
// spectrum of a frame at once and writes several output spectra.
class YDspProcessor : public YOverlapFFTBase {
public:
    static constexpr int32_t kMaxChannels = 64;
    static constexpr int32_t kMaxOutputs = YLevelSplit::kMaxBands;

    void Update() override;
    void Setup() override;
    virtual void OnSpectra(float* const* inputSpectra, float* const* outputSpectra, int32_t n) {}

    // inputs: groups x stride channel pointers; outputs: outputs x stride
    // channel pointers, or null to analyse only. Output lags input by N.
    // audio thread; allocates nothing; never waits, as far as OnSpectra does.
    void Process(const float* const* inputs, float* const* outputs, int32_t count);

    int32_t Channels = 1;
    int32_t Stride = 1;
    int32_t InputGroups = 1;
    int32_t Outputs = 1;

protected:
    void RunFrame(float* const* outputs, int32_t& written, int32_t consumed);
    void Deliver(float* const* outputs, int32_t written, int32_t n);
    void ZeroFrames();

    YAlignedFloatBuffer inputFrames_;
    YAlignedFloatBuffer outputBlocks_;
    YArray<float*, 0> inputTable_;
    YArray<float*, 0> outputBlockTable_;
    YAlignedFloatBuffer workFrames_;
    YAlignedFloatBuffer outputSpectra_;
    YArray<float*, 0> workTable_;
    YArray<float*, 0> outputSpectrumTable_;
};

class YFFTBandSplitter : public YDspProcessor {
public:
    static constexpr int32_t kMaxFrames = 1 << 16;  // the largest maximum block

    // set-up thread; allocates.
    void Configure(YBandSplitSettings& settings);
    // Sizes the frames, the spectral scratch and the band outputs (for
    // maxBlockSize frames) after a change of the frame set-up.
    // set-up thread; allocates.
    void Update() override;
    // audio thread; allocates nothing; never waits once configured.
    void Reset();
    // Band 0 must come first in every block: it runs the split for all bands
    // and keeps the other bands' outputs until their calls. Frames beyond the
    // configured maximum block are left untouched: the kept outputs cannot
    // grow here, so a longer block needs Process (all bands at once, any
    // length).
    // audio thread; allocates nothing; never waits.
    void Split(int32_t band, const float* const* inputs, float* const* outputs, int32_t frames);
    // audio thread; allocates nothing; never waits.
    void OnSpectra(float* const* inputSpectra, float* const* outputSpectra, int32_t n) override;

    YLevelSplit levelSplit;
    int32_t mode = 0;
    double sampleRate = 44100;
    double tilt = 0;
    int32_t smoothingWidth = 0;
    double transientTime = 0.05;
    double releaseTime = 0.01;
    YArray<YOwnedPointerArray<YDspBlock>, 0> detectors;  // per channel, N/2 each
    int32_t maxBlockSize = 4096;

private:
    void SplitChannel(int32_t c, const float* spectrum, int32_t n, float* scratch);

    YAlignedFloatBuffer splitOutput_;  // bands x channels x maxBlockSize
    YArray<float*, 0> splitTable_;
    YAlignedFloatBuffer spectralScratch_;  // 2 x FrameSize: magnitudes, phases, levels
};
