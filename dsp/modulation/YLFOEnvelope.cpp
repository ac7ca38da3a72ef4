// The modulator's envelope: triggers, actions and the per-block advance.
#include "dsp/modulation/YLFOEnvelope.h"

#include <algorithm>
#include <cmath>

namespace {

// The generator's settings a modulator's envelope starts from.
constexpr double kModulatorAttack = 0.02;
constexpr double kModulatorRelease = 0.2;
constexpr double kModulatorSustain = 1.0;
// The most points a stage curve has: the start, the delay, attack, hold and
// decay ends, two at the sustain end and the release end.
constexpr int32_t kStageCurvePoints = 8;

bool IsSingle(int32_t action) { return action == kEnvelopeStartSingle || action == kEnvelopeStopSingle; }

}  // namespace

const char* const kLFOEnvelopeActionNames[kLFOEnvelopeActionCount] = {
    "Start single", "Start", "Start forced", "Start legato", "Stop single", "Stop", "Ignore"};
const char* const kLFOTriggerSourceNames[kLFOTriggerSourceCount] = {"MIDI", "Audio"};

YLFOEnvelope::YLFOEnvelope() { ResetSettings(false); }

void YLFOEnvelope::ResetSettings(bool hasAudioInput) {
    triggerSource = kTriggerMIDI;
    ResetTriggerSettings(hasAudioInput);
    // A new modulator projects nothing; a stored one that leaves it out does.
    project = false;
    midiChannel = 0;
    noteMin = 0;
    noteMax = kLastNote;
    adsr.ImmediateRelease = false;
    adsr.Staged = YADSRSettings{};
    adsr.Staged.Attack = kModulatorAttack;
    adsr.Staged.Release = kModulatorRelease;
    adsr.Staged.Sustain = kModulatorSustain;
    adsr.Active = adsr.Staged;
}

void YLFOEnvelope::ResetTriggerSettings(bool hasAudioInput) {
    lfoModulation = 0.0;
    actionOn = kEnvelopeStartSingle;
    actionOff = kEnvelopeStopSingle;
    trigger = 0;
    if (hasAudioInput) {
        triggerSource = kTriggerAudio;
        gate = YLFOGateSettings{};
    }
    project = true;
    phaseShift = kPhaseDefault;
    intervalSize = kIntervalDefault;
}

void YLFOEnvelope::Prepare(double sampleRate) {
    adsr.SampleRate = sampleRate;
    adsr.ReloadFlag.store(false);
    settingsChanged.store(0);
    // Room for the largest stage curve, so a block that follows a changed
    // item recompiles without allocating.
    adsr.CurveEnvelope.ReservePoints(kStageCurvePoints);
    adsr.Curve.Segments.Reserve(kStageCurvePoints);
    runState.Curve.Segments.Reserve(kStageCurvePoints);
    adsr.Update();
    // The run state holds a copy of the curve; giving it the room now keeps
    // every later start from allocating.
    runState.Curve.CopyFrom(adsr.Curve);
    ResetRunState();
    triggerPrevious = trigger;
}

void YLFOEnvelope::ResetRunState() {
    runState.Reset();
    gateCount = 0;
    output = 0.0;
}

void YLFOEnvelope::Perform(int32_t action, double position) {
    switch (action) {
        case kEnvelopeStartForced:
            runState.Reset();
            adsr.ProcessStep(runState, position);
            break;
        case kEnvelopeStartSingle:
        case kEnvelopeStart:
        case kEnvelopeStartLegato: adsr.ProcessStep(runState, position); break;
        case kEnvelopeStopSingle:
        case kEnvelopeStop: adsr.Release(runState, position, true); break;
        default: break;
    }
}

void YLFOEnvelope::ProcessNote(const YMIDINoteEvent& event) {
    if (event.kind == YMIDINoteEvent::kPressure) {
        return;
    }
    const bool channelMatches = midiChannel == 0 || midiChannel == event.channel + 1;
    if (!channelMatches || event.note < noteMin || event.note > noteMax) {
        return;
    }
    const int32_t held = event.channelCount;
    if (event.IsOn()) {
        const int32_t a = actionOn;
        if (IsSingle(a)) {
            if (held > 1 || gateCount++ != 0) {
                return;
            }
        } else if (a == kEnvelopeStartLegato) {
            if (held >= 2) {
                Perform(a, event.sampleOffset);
            }
            return;
        } else {
            gateCount = 0;
        }
        Perform(a, event.sampleOffset);
        return;
    }
    const int32_t a = actionOff;
    if (IsSingle(a)) {
        if (held > 0) {
            return;
        }
        gateCount = std::max(gateCount, 1) - 1;
        if (gateCount != 0) {
            return;
        }
    } else {
        gateCount = 0;
    }
    Perform(a, event.sampleOffset);
}

void YLFOEnvelope::GateStep(const float* y, int32_t m) {
    if (y == nullptr || m < 1) {
        return;
    }
    const bool open = gateCount >= 1;
    bool next = open;
    if (open) {
        const auto off = static_cast<float>(std::pow(10.0, gate.thresholdOffDb / 20.0));
        next = std::none_of(y, y + m, [off](float v) { return v < off; });
    } else {
        const auto on = static_cast<float>(std::pow(10.0, gate.thresholdOnDb / 20.0));
        next = std::any_of(y, y + m, [on](float v) { return v > on; });
    }
    if (next != open) {
        RunAction(next);
    }
    gateCount = next ? 1 : 0;
}

void YLFOEnvelope::TriggerStep() {
    const bool g = trigger != 0;
    if (g != triggerPrevious) {
        RunAction(g);
    }
    triggerPrevious = g;
}

void YLFOEnvelope::FollowSettings() {
    if (settingsChanged.load(std::memory_order_relaxed) == 0 || settingsChanged.exchange(0) == 0) {
        return;
    }
    // A custom shape's curve can outgrow the reserve; those are drawn in
    // the editor and compiled with the settings there.
    if (!adsr.CustomShape && adsr.SampleRate > 0.0) {
        adsr.Update();
    }
}

double YLFOEnvelope::Advance(int32_t n) {
    const double e = adsr.StepValue(runState, std::max(n, 0));
    output = std::isfinite(e) ? std::clamp(e, 0.0, 1.0) : 0.0;
    return output;
}
