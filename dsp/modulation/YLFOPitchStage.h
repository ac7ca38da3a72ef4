#pragma once
// The pitch a listening modulator hears: an FFT pitch analyser on the first
// input channel, an optional auto-tune toward the nearest note, a shift,
// and the mapping of the frequency into a modulation value (the "Pitch"
// mode's -1 .. 1, or 0 .. 1 for the follower's pitch modulation).
//
// Threads: Prepare runs on the set-up or settings thread and makes the
// analyser for the frame size and overlap the settings ask; Detect runs on
// the audio thread, allocates nothing and never waits: while the set-up
// thread holds the stage, or the settings ask a frame not yet prepared, the
// block keeps the last result.
#include <cstdint>
#include <memory>

#include "core/concurrency/YCriticalSection.h"
#include "dsp/pitch/YScaleQuantizer.h"

class YPitchAnalyzer;

// The pitch detection modes, by their stored and shown names.
inline constexpr int32_t kLFOPitchDetectionModeCount = 3;
inline constexpr const char* kLFOPitchDetectionModeNames[kLFOPitchDetectionModeCount] = {"Robust", "Spectrum",
                                                                                         "Loudest frequency"};

// The pitch part's items. Frequencies are log10 of hertz.
struct YLFOPitchSettings {
    static constexpr double kLog20Hz = 1.3010299956639813;
    static constexpr double kLog20kHz = 4.301029995663981;

    double lfoModulation = 0.0;
    int32_t shiftOctaves = 0;    // -10 .. 10
    int32_t shiftSemitones = 0;  // -24 .. 24
    double shiftCents = 0.0;     // -100 .. 100
    double minFrequency = kLog20Hz;
    double maxFrequency = kLog20kHz;
    double minRecognized = 1.6989700043360187;  // 50 Hz
    double maxRecognized = 3.0;                 // 1000 Hz
    int32_t detectionMode = 0;                  // "Robust", "Spectrum", "Loudest frequency"
    double stabilization = 0.01;                // seconds
    double speed = 0.75;
    double threshold = 0.1;  // an amplitude
    double accuracy = 0.8;
    int32_t fftSize = 12;  // 8 .. 14: 256 .. 16384 points at 48 kHz
    bool autoTune = false;
    double autoTuneSpeed = 0.5;
    double autoTuneDepth = 0.5;
};

class YLFOPitchStage {
public:
    // Below this the analyser has found no pitch.
    static constexpr double kLowestPitch = 20.0;
    // 12 / ln 2: semitones per natural-log unit of frequency.
    static constexpr double kSemitonesPerLn = 17.31234049066756;

    YLFOPitchStage();
    ~YLFOPitchStage();
    YLFOPitchStage(const YLFOPitchStage&) = delete;
    YLFOPitchStage& operator=(const YLFOPitchStage&) = delete;

    // The analyser for the settings' frame and overlap at the rate, reset;
    // the auto-tune takes the rate. set-up or settings thread; allocates;
    // waits for a block.
    void Prepare(double sampleRate, const YLFOPitchSettings& settings);
    // The result back to 0 and the analyser's stream restarted. set-up
    // thread; waits for a block.
    void Reset();

    // One block: m samples of the first channel fed, the pitch mapped (see
    // MapPitch) and kept as the result; with no pitch found (below 20 Hz)
    // the previous result. audio thread; allocates nothing; never waits.
    double Detect(const float* channel, int32_t m, bool forLevel, const YLFOPitchSettings& settings);
    double GetResult() const { return result_; }

    // The overlap the detection accuracy asks for.
    static double OverlapOf(double accuracy);
    // A frequency shifted by the settings and mapped into the range of
    // Min and Max frequency: for the level, linear in hertz in 0 .. 1;
    // otherwise logarithmic in -1 .. 1.
    static double MapPitch(double hertz, const YLFOPitchSettings& settings, bool forLevel);

private:
    void ApplyDetectorSettings(const YLFOPitchSettings& settings);
    double AutoTune(double hertz, int32_t m, const YLFOPitchSettings& settings);

    YCriticalSection lock_;  // set-up thread against the block
    std::unique_ptr<YPitchAnalyzer> analyzer_;
    YScaleQuantizer autoTune_;
    double sampleRate_ = 0.0;
    double overlap_ = -1.0;
    double stabilization_ = -1.0;
    double smoothness_ = -1.0;
    double autoTuneSpeed_ = -1.0;
    double autoTuneDepth_ = -1.0;
    double result_ = 0.0;
};
