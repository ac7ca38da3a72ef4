#pragma once
// The envelope part of a modulator ("MIDI Envelope"): an ADSR started and
// released by notes, by the input level crossing two thresholds, or by the
// Trigger switch, advanced one block at a time. What a trigger does is one
// of seven actions; the single actions count overlapping notes so that only
// the first starts and only the last release stops.
//
// Threads: Prepare runs on the set-up or settings thread and compiles the
// curve and warms the run state; every other method runs on the audio
// thread, allocates nothing and never waits.
#include <atomic>
#include <cstdint>

#include "dsp/generators/YADSR.h"
#include "dsp/midi/YMIDIProcessorBase.h"
#include "dsp/modulation/YLFOAnalysisStage.h"

// What a trigger does to the run state ("ActionOn", "ActionOff").
enum YLFOEnvelopeAction : int32_t {
    kEnvelopeStartSingle = 0,
    kEnvelopeStart = 1,
    kEnvelopeStartForced = 2,
    kEnvelopeStartLegato = 3,
    kEnvelopeStopSingle = 4,
    kEnvelopeStop = 5,
    kEnvelopeIgnore = 6
};
inline constexpr int32_t kLFOEnvelopeActionCount = 7;
// The stored texts, by action.
extern const char* const kLFOEnvelopeActionNames[kLFOEnvelopeActionCount];

// What starts and stops the envelope besides the Trigger switch.
enum YLFOTriggerSource : int32_t { kTriggerMIDI = 0, kTriggerAudio = 1 };
inline constexpr int32_t kLFOTriggerSourceCount = 2;
extern const char* const kLFOTriggerSourceNames[kLFOTriggerSourceCount];

// The audio gate's settings: the level is measured like the follower's.
struct YLFOGateSettings {
    double thresholdOnDb = -40.0;
    double thresholdOffDb = -60.0;
    YLFODetectorSettings detector{0.01, 0.01, 0.02, 0.02, 0.0, kReleaseManual};
    double bandpassMin = YLFOAnalysisStage::kLowestEdge;   // Hz
    double bandpassMax = YLFOAnalysisStage::kHighestEdge;  // Hz
    double bandpassQ = 0.7071067811865476;
};

class YLFOEnvelope {
public:
    static constexpr double kPhaseDefault = 0.75;
    static constexpr double kIntervalDefault = 0.5;
    // Threshold items, dB.
    static constexpr double kThresholdMinDb = -80.0;
    static constexpr double kThresholdMaxDb = 0.0;
    static constexpr int32_t kLastNote = 127;
    static constexpr int32_t kLastChannel = 16;  // 1-based; 0 is every channel

    YLFOEnvelope();

    // The generator at its modulator defaults: no immediate release, attack
    // 0.02 s, release 0.2 s, sustain 1, and the rest of the settings too.
    // set-up thread.
    void ResetSettings(bool hasAudioInput);
    // What a stored modulator of another mode reads for the envelope: the
    // actions, switch and gate at their defaults, projection on; the note
    // filter and the generator are kept. set-up thread.
    void ResetTriggerSettings(bool hasAudioInput);
    // Rate and curve for processing, the run state silent and its curve
    // storage warmed so that no start allocates. set-up thread; allocates.
    void Prepare(double sampleRate);
    // The run state silent (as after set-up or "Start forced"); the gate
    // closed. audio thread; allocates nothing.
    void ResetRunState();

    // A note the modulator hears while in this mode: the counting of the
    // single and legato actions, then the action at the note's time.
    void ProcessNote(const YMIDINoteEvent& event);
    // ActionOn (on) or ActionOff at the start of the block, no counting.
    void RunAction(bool on) { Perform(on ? actionOn : actionOff, 0.0); }
    // Performs action at position samples into the block.
    void Perform(int32_t action, double position);
    // The audio gate over the block's m levels y: open or closed by the two
    // thresholds, the action run on a change. m < 1 leaves the gate.
    void GateStep(const float* y, int32_t m);
    // The Trigger switch's edge since the previous block.
    void TriggerStep();
    // The envelope after advancing n samples, in 0 .. 1.
    double Advance(int32_t n);
    // After an item changed the generator's live settings: the curve made
    // again, into the storage Prepare warmed. audio thread; allocates
    // nothing; never waits.
    void FollowSettings();

    bool IsStarted() const { return runState.Position > YADSRVoice::kResetPosition; }

    YADSR adsr;
    YADSRVoice runState;
    // Raised by the generator's items when they change its live settings.
    std::atomic<uint8_t> settingsChanged{0};
    double lfoModulation = 0.0;
    int32_t gateCount = 0;
    bool project = false;
    double phaseShift = kPhaseDefault;
    double intervalSize = kIntervalDefault;
    int32_t triggerSource = kTriggerMIDI;
    int32_t actionOn = kEnvelopeStartSingle;
    int32_t actionOff = kEnvelopeStopSingle;
    uint8_t trigger = 0;  // the "Trigger" switch
    bool triggerPrevious = false;
    int32_t midiChannel = 0;
    int32_t noteMin = 0;
    int32_t noteMax = kLastNote;
    YLFOGateSettings gate;
    // The last block's envelope value, 0 .. 1.
    double output = 0.0;
};
