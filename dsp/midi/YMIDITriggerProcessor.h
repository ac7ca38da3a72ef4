#pragma once
// The note trigger of a modulator: a MIDI processor whose note handler
// tests each note against a few settings and, when it qualifies, calls
// Trigger, which the modulator implements by restarting its phase.
#include <cstdint>

#include "dsp/midi/YMIDIProcessorBase.h"

struct YStoreContext;

class YMIDITriggerProcessor : public YMIDIProcessorBase {
public:
    // The phase a single shot holds at when it does not return to the
    // shape's first point: the shape's last of 8192 points.
    static constexpr double kHoldLastPointEnd = 1.0 - 1.0 / 8192.0;

    YMIDITriggerProcessor();

    // Runs with the counts already filled in, so a first note-on sees a
    // channel count of 1 and the last release a count of 0. audio thread;
    // allocates nothing; may wait for the processor's lock.
    void ProcessNote(YMIDINoteEvent& event) override;
    // What a qualifying note does. audio thread; allocates nothing; never
    // waits.
    virtual void Trigger() = 0;
    // Whether the event qualifies (no lock, no trigger).
    bool Qualifies(const YMIDINoteEvent& event) const;

    double GetSingleShotEnd() const { return singleShotReset ? 1.0 : kHoldLastPointEnd; }
    // The settings under the caller's node ("MIDIReset" of a modulator).
    // set-up thread; allocates.
    void Store(YStoreContext& context);

    bool noteOn = true;
    bool noteOnOnlyFirst = false;
    bool noteOff = false;
    bool noteOffOnlyLast = false;
    double minVelocity = 0.0;
    double maxVelocity = 1.0;
    int32_t minNote = 0;
    int32_t maxNote = 127;
    int32_t channel = 0;  // 0 every channel, c + 1 channel c
    double phase = 0.0;
    bool triggerEnabled = false;
    bool singleShot = false;
    bool singleShotReset = true;
};
