#pragma once
// The tuner's two engines. YTunerPitchAnalyzer follows the pitch of one
// source (the mono tuner) and names the nearest note with its deviation;
// YTunerAnalyzer matches the harmonic series of up to eight strings tuned to
// fixed notes against the spectral peaks of each frame (the poly tuner).
// Both read their settings through a pointer that the owner may point at
// its own record.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "core/strings/YString.h"
#include "dsp/pitch/YPitchDetector.h"
#include "dsp/tuner/YTunerSettings.h"

// The frame size nearest a (a power of two; a tie gives the smaller), a
// itself below 3, limited to the largest transform.
// Any thread; allocates nothing.
int32_t NearestFrameSize(double a);

// The note nearest a pitch above 0 for a reference frequency of A4 (note
// 69): its name with the octave ("A4", "C-1") and the deviation from it in
// semitones, -0.5 to 0.5. False, and nothing written, for a pitch that is
// not above 0 or not finite.
// Any thread; allocates (the text).
bool NoteOfPitch(double pitch, double baseFrequency, double& deviation, YString& text);

class YTunerPitchAnalyzer : public YPitchAnalyzer {
public:
    // Fixed configuration of the tuning detector.
    static constexpr double kOverlap = 0.8;
    static constexpr double kLevelThreshold = 0.001;
    static constexpr double kStabilizationTime = 0.1;
    static constexpr double kSmoothness = 0.75;
    static constexpr int32_t kRefinementHarmonics = 8;
    // Frame at 48 kHz; the high-accuracy detector takes the shorter one.
    static constexpr int32_t kFrameAt48k = 16384;
    static constexpr int32_t kHighAccuracyFrameAt48k = 4096;
    // Longest stabilisation taken from the settings.
    static constexpr double kMaxStabilization = 10.0;

    // set-up thread; allocates nothing beyond the members.
    YTunerPitchAnalyzer();

    // Chooses the frame for a rate and sets the detector up; a rate below 1
    // changes nothing. Takes the engine lock.
    // set-up thread; allocates; waits for the engine lock.
    void SetSampleRate(double rate);
    // Copies the range, the stabilisation and the mode from the settings
    // into the detector, limited to what it accepts. Takes the engine lock,
    // so the audio thread never analyses with half-copied settings.
    // GUI or set-up thread; allocates nothing; waits for the engine lock.
    void ApplySettings();
    // Streams samples into the detector under the engine lock (held only
    // briefly by GetNote and ApplySettings).
    // audio thread; allocates nothing; waits only for those short holds.
    void FeedLocked(const float* samples, int32_t count);
    // The current pitch and, when there is one (above 0), the nearest note
    // and the deviation from it in semitones. Takes the engine lock.
    // GUI thread; allocates (the text); waits for the engine lock.
    bool GetNote(double& pitch, double& deviation, YString& text);

    YCriticalSection Lock;
    YTunerSettings EmbeddedSettings;
    YTunerSettings* Settings = &EmbeddedSettings;
};

class YTunerAnalyzer : public YFFTAnalyzer {
public:
    static constexpr int32_t kStrings = YTunerSettingsValues::kStrings;
    static constexpr double kOverlap = 0.875;
    // About 0.34 s of signal per frame: 16384 samples at 48 kHz.
    static constexpr double kFrameSeconds = 16384.0 / 48000.0;
    // A frame whose loudest peak is below this magnitude (in the detector's
    // spectrum units: a sine of amplitude A at a bin centre reads A N / 4)
    // is taken as silence.
    static constexpr double kLevelFloor = 10.0;
    static constexpr int32_t kMaxPartials = 256;
    static constexpr double kMinRelativeLevel = 1e-10;
    // The search window of a string's reference harmonic: one semitone
    // below and above it.
    static constexpr double kWindowLow = 0.943874313;
    static constexpr double kWindowHigh = 1.059463094;
    // A deviation is shown once two successive frames agree within this.
    static constexpr double kAgreement = 0.1;

    struct Partial {
        double frequency;
        double level;  // relative to the loudest peak
        bool used;
    };

    // set-up thread; allocates nothing beyond the members.
    YTunerAnalyzer();

    // Recomputes the strings' target frequencies from the settings.
    // set-up or GUI thread (while the owner's analysis lock keeps feeding
    // out); allocates nothing.
    void UpdateNoteFrequencies();
    // Sets the analyser and its detector up for a rate.
    // set-up thread (under the owner's analysis lock); allocates.
    void SetSampleRate(double rate);
    // The spectrum hook: detects the strings in one frame.
    // audio thread; allocates nothing; never waits.
    void OnSpectrum(int32_t n, float* spectrum) override { AnalyzeSpectrum(spectrum); }
    void AnalyzeSpectrum(const float* spectrum);

    // What the display reads, from any thread while the audio thread feeds;
    // a paint may mix two successive frames. allocates nothing; never waits.
    bool IsDetected(int32_t i) const { return Detected[i].load(std::memory_order_relaxed); }
    double GetDeviation(int32_t i) const { return Deviation[i].load(std::memory_order_relaxed); }
    double GetLastMedian(int32_t i) const { return LastMedian[i].load(std::memory_order_relaxed); }

    double SampleRate = 0;
    YPitchDetector Detector;
    double NoteFrequency[kStrings] = {};
    std::atomic<double> Deviation[kStrings] = {};
    std::atomic<double> LastMedian[kStrings] = {};
    std::atomic<bool> Detected[kStrings] = {};
    YTunerSettings EmbeddedSettings;
    YTunerSettings* Settings = &EmbeddedSettings;

private:
    int32_t CollectPartials(const float* spectrum, Partial* partials);
    void ClearDetected();
    void MatchString(int32_t string, Partial* partials, int32_t count, int32_t harmonics);
};
