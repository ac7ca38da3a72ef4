#pragma once
// Fundamental frequency from the spectrum of one analysis frame: a phase
// vocoder gives every bin's true frequency, an optional FFT autocorrelation
// suggests the fundamental's bin, the pitch bin is chosen by one of three
// rules and refined over the harmonics; a stabilisation accepts a new pitch
// only once it has stayed put, and a smoothing limits how fast it moves.
// YPitchAnalyzer streams a signal into a detector.
#include "core/containers/YArray.h"
#include "dsp/fft/YFFT.h"
#include "dsp/fft/YFFTAnalyzer.h"

#include <cstdint>

class YPitchDetector {
public:
    // Harmonics taken by the median refinement; more are not looked at.
    static constexpr int32_t kMaxHarmonics = 64;

    YPitchDetector() = default;
    YPitchDetector(const YPitchDetector&) = delete;
    YPitchDetector& operator=(const YPitchDetector&) = delete;
    // set-up thread; frees.
    ~YPitchDetector();

    // SetupFrame, then sizes the peak and valley lists to half a frame, for
    // owners that look for peaks in the magnitudes (FindPeaks).
    // set-up thread; allocates.
    void Setup(double overlap, double sampleRate, int32_t frameSize);

    // Stores the frame set-up, sizes the buffers (the autocorrelation's for
    // frames of frameSize with AutocorrelationFFT), clears the results and
    // the phase history, and runs the three updates.
    // set-up thread; allocates.
    void SetupFrame(double overlap, double sampleRate, int32_t frameSize);
    // audio thread; allocates nothing; never waits (the three updates).
    void UpdateStabilization();
    void UpdateSmoothing();
    void UpdateBinRange();

    // Phases, true bin frequencies over [fromBin, toBin), magnitudes and the
    // optional harmonic product, from a packed spectrum of FrameSize points.
    // audio thread; allocates nothing; never waits (also DetectPitch).
    void ComputeBinFrequencies(const float* spectrum, int32_t fromBin, int32_t toBin);
    // The autocorrelation lag of a frame (or -1 for a silent one) and the bin
    // of the fundamental it suggests.
    // audio thread; allocates nothing; never waits, for a frame length
    // prepared with this fft (SetupFrame, PrepareAutocorrelation). Another
    // length first prepares itself, allocating: set-up-thread use only.
    int32_t Autocorrelate(int32_t frameLength, const float* samples, int32_t& hintBin, YFFT& fft);
    // Sizes fft and the work buffer for frames of frameLength samples.
    // set-up thread; allocates.
    void PrepareAutocorrelation(int32_t frameLength, YFFT& fft);
    void DetectPitch();
    // set-up thread; frees.
    void FreeBuffers();

    int32_t FrameSize = 0;
    double Overlap = 0.875;
    double OverlapRatio = 0;
    double OneMinusOverlap = 0;
    int32_t OverlapSamples = 0;
    double SampleRate = 0;
    int32_t MinBin = 0;
    int32_t MaxBin = 0;
    double PhaseAdvance = 0;
    double BinWidth = 0;
    double SamplesPerHertz = 0;
    int32_t HintBin = -1;
    YFFT AutocorrelationFFT;
    bool UseHint = false;
    YAlignedFloatBuffer Magnitudes;
    YAlignedFloatBuffer Phases;
    YAlignedFloatBuffer WorkSpectrum;
    YAlignedFloatBuffer AutocorrelationWork;
    YArray<double, 0, YArrayAligned> BinFrequencies;
    YArray<double, 0, YArrayAligned> PreviousPhases;
    YArray<int32_t, 0, YArrayAligned> PeakBins;
    YArray<int32_t, 0, YArrayAligned> ValleyBins;
    float MaxMagnitude = 0;
    double Candidate = 0;
    double StabilizationTime = 0;
    int32_t StabilizationFrames = 0;
    int32_t Countdown = 0;
    double Smoothness = 1.0;
    double SmoothingLimit = 0;
    bool SmoothingEnabled = false;
    int32_t DetectionMode = 0;
    double LevelThreshold = -1.0;
    double MinFrequency = 20.0;
    double MaxFrequency = 1000.0;
    int32_t DetectedBin = -1;
    double Pitch = -1.0;
    int32_t HarmonicCount = 0;
    int32_t ProductPasses = 0;

private:
    int32_t Half() const { return FrameSize / 2; }
    int32_t Climb(int32_t i, int32_t lo, int32_t top) const;
    int32_t RefineAroundHint(int32_t lo, int32_t hi);
    int32_t HarmonicSearch();
    int32_t StrongestBin(const float* values, int32_t from, int32_t to) const;
    void AcceptPitch(int32_t bin);
    void HarmonicProduct();
};

class YPitchAnalyzer : public YFFTAnalyzer {
public:
    YPitchAnalyzer() { Overlap = 0.5; }
    ~YPitchAnalyzer() override { Detector.FreeBuffers(); }

    // set-up thread; allocates.
    void Setup() override;
    // audio thread (the hooks of Feed): as Autocorrelate and DetectPitch.
    void OnFrame(int32_t n, const float* frame) override;
    void OnSpectrum(int32_t n, float* spectrum) override;

    YPitchDetector Detector;
};
