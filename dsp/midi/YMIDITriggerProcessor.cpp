/*
 * Decides which note events restart a modulator. ProcessNote hands each event to Qualifies and
 * calls Trigger when it passes; the decision rests on the event and the current settings, with
 * nothing remembered between notes. Store saves and loads those settings, along with the phase and
 * single-shot ones that the note test does not read.
 */
#include "dsp/midi/YMIDITriggerProcessor.h"

#include "dsp/midi/YMIDISettings.h"

using namespace midi_settings;

YMIDITriggerProcessor::YMIDITriggerProcessor() { SetProcessorName("MIDI reset - (Re)Trigger"_ys); }

bool YMIDITriggerProcessor::Qualifies(const YMIDINoteEvent& event) const {
    if (!triggerEnabled) {
        return false;
    }
    if (event.IsOn()) {
        if (!noteOn || (noteOnOnlyFirst && event.channelCount > 1)) {
            return false;
        }
    } else if (!noteOff || (noteOffOnlyLast && event.channelCount > 0)) {
        return false;
    }
    if (event.note < minNote || event.note > maxNote) {
        return false;
    }
    // Event channels count from 0 and the setting from 1, so setting 3 accepts event channel 2.
    if (channel > 0 && channel != event.channel + 1) {
        return false;
    }
    // Releases face this window too, with their own value. The tolerance widens it by 1e-10 at
    // both ends, so a velocity that equals a limit passes despite rounding.
    return !(minVelocity - kTolerance > event.value || event.value - kTolerance > maxVelocity);
}

void YMIDITriggerProcessor::ProcessNote(YMIDINoteEvent& event) {
    if (Qualifies(event)) {
        Trigger();
    }
}

void YMIDITriggerProcessor::Store(YStoreContext& context) {
    // These defaults repeat the member initialisers of the class. Change both together, since a
    // key left out on storing loads the default given here.
    StoreBool(context, "Enabled"_yh, triggerEnabled, false);
    StoreBool(context, "NoteOn"_yh, noteOn, true);
    StoreBool(context, "NoteOnOnlyFirst"_yh, noteOnOnlyFirst, false);
    StoreBool(context, "NoteOff"_yh, noteOff, false);
    StoreBool(context, "NoteOffOnlyLast"_yh, noteOffOnlyLast, false);
    StoreDouble(context, "MinVelocity"_yh, minVelocity, 0.0, 0.0, 1.0);
    StoreDouble(context, "MaxVelocity"_yh, maxVelocity, 1.0, 0.0, 1.0);
    StoreInt(context, "Channel"_yh, channel, 0, 0, 16);
    StoreInt(context, "MinNote"_yh, minNote, 0, 0, 127);
    StoreInt(context, "MaxNote"_yh, maxNote, 127, 0, 127);
    StoreDouble(context, "Phase"_yh, phase, 0.0, 0.0, 1.0);
    StoreBool(context, "SingleShot"_yh, singleShot, false);
    StoreBool(context, "SingleShotReset"_yh, singleShotReset, true);
}
