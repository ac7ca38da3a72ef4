#pragma once
// The tuner's settings: the reference pitch, the mono engine's accuracy,
// range, stabilisation and detection mode, the eight strings of the poly
// tuner and its harmonic matching. The record stores itself in a settings
// tree and is the target of the tuner's presets.
#include <cstdint>

#include "plugin/parameters/YStorable.h"

// Mono pitch detection modes, stored by name.
inline constexpr int32_t kPitchDetectionModeCount = 3;
extern const char* const PitchDetectionModeNames[kPitchDetectionModeCount];

// The plain values of the tuner's settings, with their defaults.
struct YTunerSettingsValues {
    static constexpr int32_t kStrings = 8;
    // Outside input is limited to these ranges when it is loaded and again
    // where the engines use it.
    static constexpr double kMinBaseFrequency = 400.0;
    static constexpr double kMaxBaseFrequency = 480.0;
    static constexpr double kLowestFrequency = 20.0;
    static constexpr double kHighestFrequency = 20000.0;
    static constexpr int32_t kMinHarmonicCount = 1;
    static constexpr int32_t kMaxHarmonicCount = 16;
    static constexpr int32_t kNoNote = -1;
    static constexpr int32_t kHighestNote = 127;
    static constexpr int32_t kDefaultNotes[kStrings] = {-1, 40, 45, 50, 55, 59, 64, -1};

    double BaseFrequency = 440.0;
    bool HighAccuracy = false;
    double MinFrequency = 20.0;
    double MaxFrequency = 1000.0;
    double Stabilization = 0.1;
    int32_t PitchDetectionMode = 0;
    int32_t Notes[kStrings] = {-1, 40, 45, 50, 55, 59, 64, -1};
    double LevelThreshold = 0.0316227766016838;  // -30 dB
    double MinAverageLevel = 0.01;
    int32_t HarmonicCount = 4;
    double MaxHarmonicDeviation = 0.05;
    bool TunerEnabled = true;
    bool PolyTunerEnabled = true;

    // Limits every value to what the engines accept: the reference to
    // 400..480 Hz, the range to 20 <= min < max <= 20000 Hz (an inverted
    // range becomes the default range), 1..16 harmonics, notes -1..127 and
    // the mode to its list. Any thread; allocates nothing.
    void Limit();
};

class YTunerSettings : public YStorable, public YTunerSettingsValues {
public:
    YTunerSettings() = default;

    // The bidirectional walk over the keys, as attributes of the context's
    // node. Writing leaves out values equal to their defaults, except the
    // detection mode, which is always written by name. Reading gives an
    // absent key its default and limits what it reads (Limit); a walk that
    // raises leaves the record as it was.
    // set-up or GUI thread; allocates.
    void Store(YStoreContext& context) override;

    YTunerSettings& operator=(const YTunerSettingsValues& values) {
        static_cast<YTunerSettingsValues&>(*this) = values;
        return *this;
    }
};
