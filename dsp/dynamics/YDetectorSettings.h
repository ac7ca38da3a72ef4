#pragma once
// What the owner of a level detector sets: times, thresholds, the smoothing
// and hold options and the attack, release and release-time modes. Stored
// with the owner's state; everything the detector computes comes from here.
#include <cstdint>

struct YStoreContext;

// How the release time is found.
enum YReleaseTimeMode : int32_t {
    kReleaseManual = 0,         // fixed
    kReleaseAutomatic = 1,      // grows above the threshold, shrinks below, by the distance from it
    kReleaseAutomaticFast = 2,  // the same by constant steps
    kReleaseLinear1 = 3,        // minimum to Release with the square root of the excess
    kReleaseLinear2 = 4,        // minimum toward Release in proportion to the excess
    kReleaseOpto = 5,           // Release toward the minimum in proportion to the excess
};
inline constexpr int32_t kReleaseTimeModeCount = 6;
extern const char* const ReleaseTimeModeNames[kReleaseTimeModeCount];

struct YDetectorSettings {
    // Longest attack, release and minimum release a tree may set.
    static constexpr double kMaxTimeSeconds = 60.0;
    // Longest RMS window and hold a tree may set: 3.84 million samples at
    // 384 kHz, inside the moving average's and sliding maximum's caps.
    static constexpr double kMaxWindowSeconds = 10.0;
    // Largest threshold (a level) and automatic release speed a tree may set.
    static constexpr double kMaxThreshold = 1e4;
    static constexpr double kMaxReleaseSpeed = 1e4;

    // The defaults; SampleRate stays.
    void Reset();
    // Stores or loads the thirteen keys. A load limits every value to the
    // ranges above; modes not in their lists load as "Manual" and "Fast".
    void Store(YStoreContext& context);

    double SampleRate = 44100.0;
    double Attack = 0.001;  // seconds
    double FloorLevel = 0;  // lowest level reported when above 1e-5
    double Release = 0.01;  // seconds
    double ReleaseMin = 0;  // seconds, the programme-dependent modes' shortest release
    double AutoReleaseSpeed = 0.1;
    double Threshold = 0.3;   // level above which the programme-dependent modes react
    double RMSLength = 0;     // seconds; 0: no smoothing
    double PeakHold = 0;      // seconds; 0: no hold
    bool TrueRMS = true;      // rectangular window instead of a one-pole average
    bool TrueHold = true;     // exact sliding maximum instead of a decaying hold
    bool LimitLevel = false;  // clip the level at 1 while the floor is off
    int32_t ReleaseTimeMode = kReleaseManual;
    int32_t AttackMode = 3;
    int32_t ReleaseMode = 3;
};
