#pragma once
// The gain engine behind every dynamics effect: a level detector (smoothing,
// hold, attack and release laws, programme-dependent release) followed by a
// static transfer curve. Follower modulators use only the detector part.
#include "dsp/delay/YDelayBuffer.h"
#include "dsp/dynamics/YDetectorLaws.h"
#include "dsp/dynamics/YDetectorSettings.h"
#include "dsp/envelope/YEnvelope.h"
#include "dsp/envelope/YEnvelopeSegments.h"

#include <cstdint>

// The six values a release-time function reads.
struct YReleaseTimeParameters {
    double downStep = 0;
    double upStep = 0;
    double minimumRelease = 0;
    double release = 0;
    double threshold = 0;
    double sampleRate = 0;
};

// Returns the release coefficient after a sample whose level is y.
using YReleaseTimeFunction = double (*)(const YReleaseTimeParameters& parameters, YDetectorState& state,
                                        double coefficient, double y);

// The release time is recomputed every this many samples.
inline constexpr uint8_t kReleaseTimePeriod = 16;

double ReleaseTimeFixed(const YReleaseTimeParameters& parameters, YDetectorState& state, double coefficient, double y);
double ReleaseTimeAutomatic(const YReleaseTimeParameters& parameters, YDetectorState& state, double coefficient,
                            double y);
double ReleaseTimeAutomaticFast(const YReleaseTimeParameters& parameters, YDetectorState& state, double coefficient,
                                double y);
double ReleaseTimeSquareRoot(const YReleaseTimeParameters& parameters, YDetectorState& state, double coefficient,
                             double y);
double ReleaseTimeProportional(const YReleaseTimeParameters& parameters, YDetectorState& state, double coefficient,
                               double y);
double ReleaseTimeProportionalFromZero(const YReleaseTimeParameters& parameters, YDetectorState& state,
                                       double coefficient, double y);

// One threshold of a transfer curve.
struct YTransferBand {
    double threshold = 1;  // linear level of the knee
    double ratio = 1;      // 20 (within 1e-10) means infinite
    double smoothing = 0;  // corner smoothing of the curve points made from this band
    double width = 96;     // dB over which the ratio applies; 96: no limit
    bool above = true;     // the ratio applies above the threshold (else below it)
};

// An optional floor at the bottom of a transfer curve.
struct YTransferFloor {
    double startLevel = 0;  // linear
    double smoothing = 0;
    double range = 0;       // dB
    double floorLevel = 0;  // linear; 1e-40 or less counts as 1e-40
};

class YDynamicsProcessor {
public:
    // The detector's parts, as UpdateDetector computes them.
    struct DetectorCore {
        double sampleRate = 0;
        double attackCoefficient = 0;
        double floorLevel = 0;
        bool windowRMS = true;
        bool smoothingOff = true;
        double rmsLength = 0;  // samples
        double inputWeight = 0;
        double feedback = 0;
        bool trueHold = true;
        double holdDecay = 0;
        int32_t holdLength = 0;
        bool limit = false;
        int32_t releaseTimeMode = kReleaseManual;
        double fixedReleaseCoefficient = 0;
        YReleaseTimeParameters releaseParameters;
        YReleaseTimeFunction releaseTimeFunction = ReleaseTimeFixed;
        YDetectorLawChoice attack = AttackLawOf(kDetectorModeFast);
        YDetectorLawChoice release = ReleaseLawOf(kDetectorModeFast);
    };

    YDynamicsProcessor();
    YDynamicsProcessor(const YDynamicsProcessor&) = delete;
    YDynamicsProcessor& operator=(const YDynamicsProcessor&) = delete;

    // --- detector --------------------------------------------------------
    // Both custom curves become a flat line at 1 in a y range of 0 to 4.
    // set-up thread; allocates.
    void ResetCurves();
    // Computes the detector from the settings (with their SampleRate).
    // set-up thread; allocates (compiling the custom curves).
    void UpdateDetector(const YDetectorSettings& settings);
    // audio thread; allocates nothing; never waits.
    void ResetDetectorState(YDetectorState& state) const;
    // Loads coefficients and window lengths into a state; returns the
    // release-time mode. set-up thread; allocates (window storage).
    int32_t ApplyToDetectorState(YDetectorState& state);
    // Replaces count power values by the level trace.
    // audio thread; allocates nothing; never waits.
    void DetectLevel(YDetectorState& state, float* buffer, int32_t count);

    YEnvelope& GetAttackCurve() { return attackCurve_; }
    YEnvelope& GetReleaseCurve() { return releaseCurve_; }
    YEnvelopeSegments& GetAttackSegments() { return attackSegments_; }
    YEnvelopeSegments& GetReleaseSegments() { return releaseSegments_; }
    const DetectorCore& GetDetector() const { return detector_; }

    // --- transfer curve --------------------------------------------------
    // Fills curve (appending to what it holds) with the input-to-output
    // level curve the bands and floor describe, laid out in dB from -140 dB
    // up to topDb; returns the smallest threshold (1.7e308 without bands).
    // set-up thread; allocates.
    static double BuildTransferCurve(const YTransferBand* bands, int32_t bandCount, const YTransferFloor* floor,
                                     YEnvelope& curve, double topDb, bool extend);

private:
    void Smooth(YDetectorState& state, float* b, int32_t count) const;
    void HoldExactly(YDetectorState& state, float* b, int32_t count) const;
    void AttackAndRelease(YDetectorState& state, float* b, int32_t count) const;

    DetectorCore detector_;
    YEnvelope attackCurve_;
    YEnvelope releaseCurve_;
    YEnvelopeSegments attackSegments_;
    YEnvelopeSegments releaseSegments_;
};
