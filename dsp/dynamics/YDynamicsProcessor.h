#pragma once
// The gain engine behind every dynamics effect: the detector signal runs
// through the side chain, the audio through the look-ahead delay; the
// channels' detector inputs are linked, a level detector (smoothing, hold,
// attack and release laws, programme-dependent release) follows them, and a
// static transfer curve turns each level into a gain. Follower modulators
// use only the detector part.
#include "core/containers/YArray.h"
#include "dsp/delay/YDelayBuffer.h"
#include "dsp/dynamics/YDetectorLaws.h"
#include "dsp/dynamics/YDetectorSettings.h"
#include "dsp/envelope/YEnvelope.h"
#include "dsp/envelope/YEnvelopeSegments.h"
#include "dsp/gain/YSmoothFade.h"
#include "dsp/equalizer/YSideChainSettings.h"
#include "simd/levels/ReleaseTimeLaws.h"

#include <cstdint>

class YStorable;

// The six values a release-time function reads.
using YReleaseTimeParameters = lh::simd::ReleaseTimeParameters;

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

// What the owners fill and ApplySettings reads. ApplySettings changes the
// curves in place (domain conversion), so owners pass a working copy.
struct YDynamicsSettings : YDetectorSettings {
    double Mix = 1;
    double InputGain = 1;
    double OutputGain = 1;
    double LevelGain = 1;
    double Compensation = 0;
    bool Invert = false;
    int32_t TransferDomain = 1;  // 0 linear, 1 square root, 2 logarithmic
    bool SeparateCurve = false;
    YEnvelope TransferCurve;  // detector level to output level
    YEnvelope SecondCurve;

    // Back to a fresh set's values (SampleRate stays) with both curves
    // empty in their default ranges, so that an owner can rebuild one set
    // over and over. The curves keep their reserved points.
    // audio thread; allocates nothing; never waits.
    void ResetKeepingCurves();
};

// Where a state's gain trace stood when the settings last moved: a new
// curve, mix or gain would step the gain at once for the same level, so
// the step fades out over a few milliseconds instead.
struct YGainContinuity {
    float last = 0;       // the last gain applied
    bool seen = false;    // a gain was applied since the reset
    uint32_t serial = 0;  // the settings the last gain was made with
    float offset = 0;     // the step being faded out
    float slope = 0;      // the fade's change a sample where it set off
    int32_t left = 0;     // samples of the fade left
};

// One channel's working state.
struct YDynamicsChannelState {
    YDetectorState detector;
    YGainContinuity continuity;
    lh::dsp::YSideChainChannelState sideChain;
    YArray<float, 0, YArrayAligned> scratch;
    YDelayBuffer lookAhead;
};

class YDynamicsProcessor {
public:
    // Longest look-ahead a tree may set: one second at 384 kHz.
    static constexpr int32_t kMaxLookAheadDelay = 384000;
    // Blocks up to this length are prepared for without being asked.
    static constexpr int32_t kDefaultMaxBlock = 8192;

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
        lh::simd::ReleaseTimeLaw releaseTimeLaw = lh::simd::ReleaseTimeLaw::Fixed;  // the same law
        YDetectorLawChoice attack = AttackLawOf(kDetectorModeFast);
        YDetectorLawChoice release = ReleaseLawOf(kDetectorModeFast);
        // The roads DetectLevel takes, chosen with the parts above: the
        // windowed root's and hold's one pass, and the linear rise with the
        // logarithmic fall (neither limited nor floored); as the default
        // parts above take them.
        bool rootMaximum = false;
        bool linearRiseLogFall = true;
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
    // release-time mode. A running state keeps its release where it stands
    // (an automatic mode carries on from the release in force).
    // set-up thread; allocates (window storage).
    int32_t ApplyToDetectorState(YDetectorState& state);
    // Replaces count power values by the level trace.
    // audio thread; allocates nothing; never waits.
    void DetectLevel(YDetectorState& state, float* buffer, int32_t count);
    // DetectLevel's steps but the block peak, for a caller that takes the
    // largest level in a pass of its own over the trace (as PeakOf does)
    // and stores it in `blockPeak`. audio thread; allocates nothing.
    void DetectLevelLeavingPeak(YDetectorState& state, float* buffer, int32_t count);

    YEnvelope& GetAttackCurve() { return attackCurve_; }
    YEnvelope& GetReleaseCurve() { return releaseCurve_; }
    YEnvelopeSegments& GetAttackSegments() { return attackSegments_; }
    YEnvelopeSegments& GetReleaseSegments() { return releaseSegments_; }
    const DetectorCore& GetDetector() const { return detector_; }

    // --- gain engine ------------------------------------------------------
    // The side chain's defaults, six equaliser bands and their items.
    // set-up thread; allocates.
    void InitSideChain(YStorable* owner);
    // The keys of the processor, then the side chain's. A load limits the
    // link to 0..1 and the look-ahead to kMaxLookAheadDelay.
    // set-up thread; allocates.
    void Store(YStoreContext& context, bool storeRange);
    // Storage for transfer curves of up to points points, so that
    // ApplySettings compiles them without allocating (an owner that applies
    // settings on the audio thread). set-up thread; allocates.
    void ReserveCurves(int32_t points);
    // The detector plus gains, compensation and the compiled curves.
    // set-up thread; allocates (compiling the curves).
    void ApplySettings(YDynamicsSettings& settings);
    // What owners call on a parameter change; returns SideChainSecondaryChannel.
    // set-up thread; allocates.
    bool UpdateSideChainFilters(YDynamicsSettings& settings);
    // Designs every side-chain filter at a new rate. set-up thread.
    void UpdateSideChain(double sampleRate);
    // Makes every buffer the steady processing of blocks up to maxBlock
    // samples needs (scratch, meters, side-chain histories), so that no
    // block allocates. set-up thread; allocates.
    void Prepare(int32_t maxBlock, int32_t channels, YDynamicsChannelState* states);
    // Room in every line for look-ahead delays of up to maxDelay samples,
    // so that a delay moved while blocks run never allocates.
    // set-up thread; allocates.
    void ReserveLookAhead(int32_t maxDelay, int32_t channels, YDynamicsChannelState* states);
    // Room in every detector for RMS windows and peak holds of up to these
    // lengths (seconds at the rate), so that settings moved while blocks
    // run re-size them without allocating. set-up thread; allocates.
    void ReserveDetectorWindows(double maxRMSLength, double maxPeakHold, double sampleRate, int32_t channels,
                                YDynamicsChannelState* states);
    // The detector's coefficients and, after a set-up or a reset, the
    // look-ahead as it stands; a delay moved later is taken by the blocks:
    // the audio fades out over the settings fade where it stood, the lines
    // take the new delay keeping what they hold of the newest audio, and
    // the audio fades in once the lines hold the signal the new delay
    // reaches back to, so that the output takes no step and ends up
    // delayed by the new amount. A move back while the output fades out
    // turns round where it stands. audio thread once ReserveLookAhead
    // made room for the delay (else set-up thread; allocates the line).
    void ApplyToChannelState(YDynamicsChannelState& state);
    // audio thread; allocates nothing; never waits (all below).
    void ResetChannelState(YDynamicsChannelState& state) const;
    // The look-ahead line starts again; the detector, its side chain and
    // the gain trace go on (a bypass keeps them following the signal).
    void ResetLookAhead(YDynamicsChannelState& state) const;
    void SyncLinkedStates(int32_t count, YDynamicsChannelState* states) const;
    // Per block: out gets the processed audio, or with gainsOnly the gains
    // (undelayed). sc (may be null) holds the side-chain inputs.
    void ProcessDetector(const float* const* in, float* const* out, const float* const* sc, int32_t n, int32_t channels,
                         YDynamicsChannelState* states, bool gainsOnly);
    void ComputeLinkedGains(const float* const* src, float* const* out, int32_t n, int32_t channels,
                            YDynamicsChannelState* states, double link, bool gainsOnly);
    void ComputeGain(YDetectorState& state, float* e, int32_t n);
    // Fades out the step new settings make in a state's gain trace e.
    void KeepGainContinuous(YGainContinuity& continuity, float* e, int32_t n) const;
    // The bypass's constant gain c on a block whose gain trace is still
    // fading or was made with other settings: the trace fades into c (true),
    // else nothing done (false). audio thread; allocates nothing.
    bool FadeIntoBypass(const float* const* in, float* const* out, int32_t n, int32_t channels,
                        YDynamicsChannelState* states, float c, bool gainsOnly);
    // How long a settings change takes to reach its gain.
    static constexpr double kSettingsFadeSeconds = 0.01;
    void ProcessSilence(int32_t n, int32_t channels, YDynamicsChannelState* states);
    void ProcessSilentChannel(YDetectorState& state, int32_t n);
    void SetBypassMeters(YDetectorState& state, int32_t n);
    // Whether every channel's release has run out. A state not measured
    // since its reset (settle floor below 0) is not settled: its first
    // level becomes the floor.
    bool IsSettled(int32_t channels, YDynamicsChannelState* states);
    // curve(L) / L through the transfer list (or the second list), in the
    // installed domain. audio thread; allocates nothing; never waits.
    double GainAtLevel(double level, bool second);

    double LinkChannels = 1;  // 0 none, 1 full
    int32_t LookAheadDelay = 0;
    bool TrueRMS = true;
    bool SuperFastAttack = false;
    bool SideChainPlay = false;              // the outputs carry the filtered side chain
    bool SideChainSecondaryChannel = false;  // the side-chain inputs feed the detector
    bool Bypass = false;
    bool LevelMeterOn = false;
    bool GainMeterOn = false;

    lh::dsp::YSideChainSettings& GetSideChain() { return sideChain_; }
    int32_t GetStatesInUse() const { return statesInUse_; }
    double GetAppliedFactor() const { return appliedFactor_; }
    double GetOutputGain() const { return outputGain_; }
    bool IsLookAheadActive() const { return lookAheadActive_; }
    const YEnvelopeSegments& GetTransferSegments() const { return transferSegments_; }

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
    void LogLawAttackAndRelease(YDetectorState& state, float* b, int32_t count, double lambda) const;
    void LinearRiseLogFall(YDetectorState& state, float* b, int32_t count) const;

    bool SideChainHasWork() const;
    // The power channel i's detector reads at the link (the channels' mean
    // when fully linked), with the input gain.
    void DetectorPower(float* e, const float* const* src, int32_t n, int32_t channels, int32_t i, double link) const;
    // Each channel's detector input from its source: the side chain's
    // output in the channel's scratch when the side chain has work, else
    // the source itself, or a copy of it where it is the output (none
    // where out is null: not yet written).
    void DetectorInputs(const float* const* source, float* const* out, int32_t n, int32_t channels,
                        YDynamicsChannelState* states, const float** detector);
    // While the bypass passes the signal the detectors go on following it.
    void FollowWhilePassing(const float* const* src, int32_t n, int32_t channels, YDynamicsChannelState* states);
    void EnsureScratch(int32_t n);
    // The look-ahead move under way at a block's start: a fade set off or
    // turned round, or the lines switched over at the fade's bottom.
    void BeginLookAheadBlock(int32_t channels, YDynamicsChannelState* states);
    // The move's weights over the block's output, which it then goes past.
    void FadeLookAhead(float* const* out, int32_t n, int32_t channels);

    DetectorCore detector_;
    double mix_ = 1;
    double inputGain_ = 1;
    double outputGain_ = 1;
    double appliedFactor_ = 1;
    // Moves on with every ApplySettings; the fade's length in samples.
    uint32_t settingsSerial_ = 0;
    int32_t settingsFade_ = 0;
    int32_t statesInUse_ = 0;
    int32_t transferDomain_ = 1;
    YEnvelopeSegments transferSegments_;
    YEnvelopeSegments secondSegments_;
    YEnvelopeSegments unitySegments_;  // the curve at full level, for the compensation
    lh::dsp::YSideChainSettings sideChain_;
    bool lookAheadActive_ = false;
    // The delay the lines run with, which a moved LookAheadDelay reaches
    // through the fade; how many of the newest samples in the lines are
    // audio (the rest silence a longer delay was padded with); the samples
    // of that silence still to come out before the fade in; whether no
    // block ran since a set-up or reset (the delay is then taken at once).
    int32_t lineDelay_ = 0;
    int32_t lineAudio_ = 0;
    int32_t lineSilence_ = 0;
    mutable bool lineStanding_ = true;
    YSmoothFade lineFade_;
    bool useSideChainInput_ = false;
    YStorable* owner_ = nullptr;
    YArray<float, 0, YArrayAligned> gains_;        // e of the gain computation
    YArray<float, 0, YArrayAligned> mapped_;       // d of the gain computation
    YArray<float, 0, YArrayAligned> lineWeights_;  // the look-ahead move's fade
    YEnvelope attackCurve_;
    YEnvelope releaseCurve_;
    YEnvelopeSegments attackSegments_;
    YEnvelopeSegments releaseSegments_;
};
