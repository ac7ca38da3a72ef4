#pragma once
// Pitch shift of one channel in the frequency domain, phase-vocoder style:
// each frame's spectral peaks are found with the regions around them, every
// region is moved as a whole to its peak's new place with the phase its
// true frequency asks for there, and, optionally, the spectral envelope
// (the formants) stays where it was.
#include "core/containers/YArray.h"
#include "dsp/fft/YFFTAnalyzer.h"
#include "dsp/pitch/YPitchDetector.h"

#include <cstdint>

class YSpectralPitchShifter : public YFFTProcessor {
public:
    // Magnitudes of one target bin are capped at this multiple of the
    // source's when the envelope is kept, and the envelope below kQuiet
    // counts as silence (no reshaping where nothing was).
    static constexpr float kMaxEnvelopeRatio = 100.0f;
    static constexpr float kQuietEnvelope = 1e-20f;
    // A frame whose largest magnitude stays below this is quiet: the phases
    // restart at the next loud one.
    static constexpr float kLoudMagnitude = 1.0f;

    YSpectralPitchShifter() { Overlap = 0.75; }

    // The base set-up for FrameSize, then the detector and the per-bin
    // buffers. set-up thread; allocates
    void Setup() override;
    // set-up thread; allocates
    void SetSampleRate(double sampleRate);
    // Sizes the output phases to N / 2, zeroed, and forgets a quiet stretch.
    // set-up thread; allocates
    void ResetSynthesis(int32_t frameSize);
    // audio thread; allocates nothing; never waits
    void OnSpectrum(int32_t n, float* spectrum) override;
    // Carries on the stream and the phases of `from`, a shifter set up with
    // the same frame size and overlap; false, with nothing done, otherwise.
    // audio thread; allocates nothing; never waits
    bool TakeRunning(const YSpectralPitchShifter& from);

    int32_t PhaseCount() const { return Phases.GetCount(); }

    YPitchDetector Detector;
    YArray<float, 0, YArrayAligned> Envelope;
    int32_t PeakCount = 0;
    YArray<int32_t, 0> Peaks;
    YArray<int32_t, 0> RegionBounds;
    YArray<double, 0, YArrayAligned> Phases;
    YArray<double, 0, YArrayAligned> SavedPhases;
    bool Fresh = false;
    YArray<double, 0, YArrayAligned> OutMagnitude;
    double SampleRate = 48000.0;
    double PitchRatio = 1.0;   // output frequency / input frequency
    double ShapeAmount = 1.0;  // 0: all follows the pitch, 1: envelope kept
    double SpreadRatio = 1.0;  // the envelope moved by this on top

private:
    // Adds the shifted peaks' regions into the cleared spectrum.
    void ShiftSpectrum(float* spectrum);
};
