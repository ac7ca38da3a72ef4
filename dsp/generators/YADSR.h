#pragma once
// The envelope generator behind the envelope modulator: delay, attack, hold,
// decay, sustain and release with a curvature per stage, corner smoothing,
// an optional drawn attack and release, stage times snapped to the host
// tempo, and a tremolo read from a signal generator's waveform. The settings
// compile into one curve with its stage ends in samples; every voice plays
// its own copy of that curve.
#include "core/concurrency/YEvent.h"
#include "dsp/envelope/YEnvelope.h"
#include "dsp/envelope/YEnvelopeSegments.h"
#include "dsp/generators/YSignalGenerator.h"
#include "plugin/parameters/YStorable.h"
#include "presets/manager/YPresetManager.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Times in seconds.
struct YADSRSettings {
    double Delay = 0;
    double Attack = 0.01;
    double Hold = 0;
    double Decay = 0.01;
    double Release = 0.05;
    double TremoloFadeIn = 0;
    double Sustain = 0.5;
    double Smoothing = 0;
    double HoldLevel = 1;
    double Tremolo = 0;
    double AttackShape = 0;
    double DecayShape = 0;
    double ReleaseShape = 0;
    double TremoloRate = 0.7781512503836436;  // log10 of 6 Hz
};

// The compiled form of one set of settings: stage ends in samples from the
// trigger and the tremolo's per-sample increments.
struct YADSRCurve {
    static constexpr double kNotCompiled = -1e50;

    // Copies everything; the segment list keeps its storage when it is
    // large enough. Allocates only while a voice's list grows.
    void CopyFrom(const YADSRCurve& other);

    double DelayEnd = kNotCompiled;
    double AttackEnd = kNotCompiled;
    double HoldEnd = kNotCompiled;
    double DecayEnd = kNotCompiled;
    double SustainEnd = kNotCompiled;
    double ReleaseEnd = kNotCompiled;
    double FadeInIncrement = 0;
    double FadeOutDecrement = 0;
    double PhaseIncrement = 0;  // cycles per sample
    double Depth = 0;
    YEnvelopeSegments Segments;
    bool TremoloActive = false;
};

// One playing instance of the curve.
struct YADSRVoice {
    static constexpr double kResetPosition = -1e50;
    static constexpr double kNoCountdown = 1e50;

    // The reset state: not playing, nothing pending.
    void Reset();

    YADSRCurve Curve;
    bool InRelease = false;
    bool ReleasePending = false;
    bool Finished = false;  // had ended when a release arrived
    bool FadingIn = true;
    double Position = kResetPosition;  // samples; negative while the trigger offset is ahead
    double Countdown = kNoCountdown;   // samples until the release begins
    double ReleaseScale = 1;
    double TremoloPhase = 0;  // cycles
    double FadeLevel = 0;
};

class YADSR : public YStorable {
public:
    static constexpr int32_t kTempoSyncCount = 25;
    static constexpr int32_t kADSRSyncCount = 8;
    static constexpr int32_t kEventCount = 16;
    static constexpr int32_t kTempoChangedEvent = 15;
    // Stage times taken from outside are limited to an hour.
    static constexpr double kMaxTime = 3600;

    // set-up thread; allocates.
    YADSR();
    ~YADSR() override;
    YADSR(const YADSR&) = delete;
    YADSR& operator=(const YADSR&) = delete;

    // The owner's lock for the curve and the tremolo generator (null: none).
    // set-up thread.
    void SetOwnerLock(YLockable* lock);
    // Compiles the active settings into the shared curve and its segment
    // list and makes the tremolo generator. set-up thread; allocates.
    void Update();
    // Fills the stage ends, fade-out decrement and tremolo flag of curve and
    // the points of envelope from settings, under the owner's lock.
    void BuildCurve(YADSRCurve& curve, YEnvelope& envelope, const YADSRSettings& settings);
    // Records the host tempo and computes the tremolo's increments. A tempo
    // that is not above 0 or not finite keeps the last valid one. With the
    // stage times synced, a new tempo recompiles the curve (allocates).
    // audio thread (once per block); allocates nothing while the tempo holds.
    void UpdateTempoAndTremolo(YADSRCurve& curve, double tempo);

    // The settings walk; reading sets the reload flag and compiles.
    // set-up thread; allocates.
    void Store(YStoreContext& context) override;
    // After random settings: the tremolo is kept one time in three.
    void OnPresetRandomized() override;

    // Triggers a voice offset samples into the block; a voice still sounding
    // goes on from its level. audio thread; allocates nothing once the
    // voice's list holds the curve (after its first trigger); never waits.
    void ProcessStep(YADSRVoice& voice, double offset);
    // Asks the voice to release (after the rest of attack, hold and decay
    // unless ImmediateRelease). audio thread; allocates nothing; never waits.
    void Release(YADSRVoice& voice, double offset, bool allowImmediate);
    // The voice's value, then its position advanced by step samples.
    // audio thread; allocates nothing; never waits.
    double StepValue(YADSRVoice& voice, double step);

    // The time t snapped for the stage tempo sync, and the sustain stretch.
    double SnapTime(double t) const;
    double SnapSustainStretch() const;
    // The tremolo generator, made when missing (set-up thread; allocates).
    YSignalGenerator& TremoloShape();

    YADSRSettings Active;
    YADSRSettings Staged;
    YADSRCurve Curve;
    double SampleRate = 0;
    double Tempo = 120;
    int32_t TremoloTempoSync = 0;  // 0 "Off", 1 "32" ... 24 "1/64 T"
    YEnvelope CurveEnvelope;
    bool CustomShape = false;
    YEnvelope CustomAttack;
    YEnvelope CustomRelease;
    YLockable* OwnerLock = nullptr;
    bool ImmediateRelease = true;
    bool TremoloInDecayStage = false;
    bool TremoloInReleaseStage = false;
    bool TremoloRandomPhase = false;
    bool TremoloBySustain = false;
    int32_t ADSRTempoSync = 0;  // 0 "Off" ... 7 "1/4"
    std::unique_ptr<YSignalGenerator> Tremolo;
    YPresetManager PresetManager;
    YValueEvent Events[kEventCount];
    std::atomic<bool> ReloadFlag{false};

private:
    void ResetCustomEnvelopes();
    void BuildStages(YADSRCurve& curve, YEnvelope& envelope, const YADSRSettings& s, double attack, double release);
    void BuildCustom(YADSRCurve& curve, YEnvelope& envelope, double attack, double release);
    double Waveform(double phase) const;
    double Bisect(YADSRVoice& voice, double level, int32_t steps);
    void StoreStages(YStoreContext& context);
    void StoreSettings(YStoreContext& context);
};

// The names of the tremolo's and the stages' tempo sync settings.
const char* GetTremoloSyncName(int32_t index);
const char* GetADSRSyncName(int32_t index);
