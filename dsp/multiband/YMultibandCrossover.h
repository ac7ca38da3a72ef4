#pragma once
// The split of a multiband plug-in for its frequency kinds and the kinds
// that do not split: the crossover type and slope settings turned into
// filter designs, the per-channel filter state of the kind in use, the
// latency the split adds and the tail it leaves, and the extraction of
// band b of one channel.
#include "core/containers/YArray.h"
#include "dsp/multiband/YCrossoverAnalog.h"
#include "dsp/multiband/YLinearPhaseCrossover.h"
#include "dsp/multiband/YPanSplitter.h"
#include "dsp/splitters/YFFTBandSplitter.h"

#include <cstdint>

// Values of the "Crossover type" setting.
enum YCrossoverType : int32_t {
    kCrossoverAnalog = 0,
    kCrossoverAnalogLP = 1,
    kCrossoverLinearPhase = 2,
    kCrossoverHybrid = 3,
    kCrossoverLevel = 4,
    kCrossoverPanorama = 5,
    kCrossoverMidSide = 6,
    kCrossoverParallel = 7,
    kCrossoverSpectrum = 8,
    kCrossoverTonalTransient = 9,
    kCrossoverSerial = 10,  // 11 .. 13, reserved, behave as Serial
};
inline constexpr int32_t kCrossoverTypeCount = 14;

struct YCrossoverSettings {
    int32_t type = kCrossoverAnalog;
    int32_t slope = kSlope24;
    int32_t bands = 1;
    double points[YCrossoverAnalog::kMaxBands - 1] = {};  // Hz, point j between bands j and j + 1
    double sampleRate = 48000.0;
    int32_t channels = 2;     // channel groups x processed channels
    int32_t maxBlock = 0;     // the longest block the audio thread will pass
    double levelSlope = 0.5;  // Level: the gates fall 10 s^3 + 0.1 dB per dB
    // Spectrum and Tonal/Transient: channels per group (each group is split
    // by its own analysis), the tone tilt, the smoothing g (rint(g^2 x N / 4)
    // bins), the resolution r (0..1: FFT of 2^(9 + rint(4r)) samples per
    // 48 kHz, overlap 0.6 + 0.3 r) and the transient measure's times.
    int32_t groupChannels = 2;
    double tone = 0;
    double smoothing = 0;
    double spectralResolution = 0.5;
    double transientResolution = 0.05;
    double transientRelease = 0.01;
};

class YMultibandCrossover {
public:
    // Designs the crossover for the settings. The type is held to 0..13
    // (the reserved ones run as Serial), Analog LP below 12 dB/oct runs as
    // Analog, the points are kept ascending and below 0.45 x rate. Without
    // reset the running filter state of an unchanged kind carries over, so
    // moving a point does not interrupt the sound; with reset, or when the
    // kind changes, it starts from silence. Level, Panorama, Mid/Side,
    // Spectrum and Tonal/Transient are not split here: they throw, leaving
    // the crossover as it was.
    // set-up thread; allocates
    void Setup(const YCrossoverSettings& settings, bool reset);

    // Takes over the running state of the crossover this one replaces
    // (both designed for the same kind, band count, slope and channels):
    // the filter memories and FIR queues move over, the stereo weights
    // glide from where the running ones stand, the Level glide goes on.
    // False when the layouts differ; this one then starts from silence.
    // The spectral kinds keep their analysis inside the splitters with
    // their settings, so they are redesigned in place instead.
    // audio thread; allocates nothing; never waits (what it hands back
    // belongs to from, which is freed off the audio thread)
    bool TakeRunningState(YMultibandCrossover& from);
    // Empties the running state of every channel in place (filter
    // memories, FIR queues, the spectral analysis), keeping the design and
    // the storage: the next block splits from silence.
    // audio thread; allocates nothing; never waits
    void Silence();
    // Whether a type splits by the short-time spectrum.
    static bool IsSpectralType(int32_t type) { return type == kCrossoverSpectrum || type == kCrossoverTonalTransient; }

    int32_t GetType() const { return Type; }
    int32_t GetSlope() const { return Slope; }
    int32_t GetBandCount() const { return Bands; }
    // Samples the split delays every band by.
    int32_t GetLatency() const { return Latency; }
    // Samples the split adds to the plug-in's tail: twice the latency for
    // the FIR kinds, 4096 for Analog, with two bands or more.
    int32_t GetTail() const;

    // The "Level crossover value" q (0..1) of this block, once per block
    // before the bands are extracted: Level gains follow the level
    // 40 log10(q) dB, moving across the block from the previous block's q
    // when it changed.
    // audio thread; allocates nothing; never waits
    void BeginBlock(double levelValue);

    // Band b of every channel of one group (channels group x groupChannels
    // on): the spectral kinds split a group's channels together.
    // audio thread; allocates nothing; never waits, for blocks up to the
    // set-up's maxBlock
    void ExtractGroupBand(int32_t group, int32_t band, const float* const* inputs, float* const* outputs,
                          int32_t count);
    // Band b of the first two channels at once: Panorama and Mid/Side need
    // both; the other kinds extract them one after the other.
    // audio thread; allocates nothing; never waits
    void ExtractStereoBand(int32_t band, const float* left, const float* right, float* outLeft, float* outRight,
                           int32_t count);
    // Band b of one channel's block, extracted in ascending band order in
    // every block (input and output may be the same buffer). Parallel and
    // Serial, and a single band, pass the input; the stereo kinds pass a
    // lone channel whole and scale channels beyond the first two by 1 / n;
    // the spectral kinds split whole groups only (ExtractGroupBand).
    // audio thread; allocates nothing; never waits, for blocks up to the
    // set-up's maxBlock and channels below its count.
    void ExtractBand(int32_t channel, int32_t band, const float* input, float* output, int32_t count);
    // What the bands of an Analog split sum to, for a channel that passes
    // unsplit: each channel with its own all-pass memories.
    // audio thread; allocates nothing; never waits
    void RunAllPass(int32_t channel, const float* input, float* output, int32_t count);

    // Analysis sizes of the spectral kinds: 2^17 at the most, whatever the
    // rate and resolution.
    static constexpr int32_t kMinSpectralSize = 64;
    static constexpr int32_t kMaxSpectralSize = 1 << 17;

private:
    void SetupSpectral(const YCrossoverSettings& s, int32_t type, int32_t bands, const double* thresholds,
                       double sharpness, int32_t channels, int32_t maxBlock, bool reset);
    void ExtractLevelBand(int32_t band, const float* input, float* output, int32_t count) const;

    YCrossoverAnalog Analog;
    YLevelSplit Level;
    YPanSplitter Pan;
    YOwnedPointerArray<YFFTBandSplitter> Spectral;
    int32_t GroupChannels = 2;
    double LevelFrom = 0, LevelTo = 0;
    bool LevelStarted = false;
    YLinearPhaseCrossover Fir;
    YOwnedPointerArray<YBandMatrix> Matrices;
    YOwnedPointerArray<YBandBufferArray> Buffers;
    int32_t Type = kCrossoverAnalog;
    int32_t Slope = kSlope24;
    int32_t Bands = 0;
    int32_t Latency = 0;
};
