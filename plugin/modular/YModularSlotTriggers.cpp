// The slot's MIDI gate: which events reach its module, and the notes that
// note-offs, the trigger controller and the sustain pedal make for it.
#include <algorithm>
#include <cmath>

#include "core/variant/YRandom.h"
#include "plugin/modular/YAudioPluginModular.h"
#include "plugin/modular/YModularSlot.h"

namespace {

// The draw as a fraction of the largest value; the largest itself is 0.
constexpr double kDrawScale = 2.3283064370807974e-10;
constexpr uint32_t kLargestDraw = 4294967295u;
// Velocity sources of a released note (TVOBy).
constexpr int32_t kRemembered = 0;
constexpr int32_t kFull = 1;
constexpr int32_t kByHeldTime = 2;
// Below this a release velocity counts as none, and the TVOBy rule applies.
constexpr double kNoVelocity = 1e-5;

}  // namespace

bool YModularSlot::DrawPasses() const {
    if (tProbability >= kCertain) {
        return true;
    }
    const uint32_t r = DrawRandom();
    const double draw = r == kLargestDraw ? 0.0 : r * kDrawScale;
    return draw <= tProbability;
}

double YModularSlot::ReleaseVelocity(const YMIDINoteEvent& event) const {
    if (tVOOverride == 0 && event.value >= kNoVelocity) {
        return event.value;
    }
    const YAudioPluginModular::NoteMemory& memory = host->GetNoteMemory();
    const int32_t note = event.note & 0x7F;
    switch (tVOBy) {
        case kRemembered: return memory.velocity[note];
        case kFull: return 1.0;
        case kByHeldTime: {
            const double held = double(host->GetNoteClockMs() - memory.timeMs[note]);
            double v = tVOIncPerSec * 0.001 * held;
            if (v < 0.0) {
                v += 1.0;
            }
            return std::clamp(v, 0.0, 1.0);
        }
        default: return event.value;
    }
}

bool YModularSlot::TriggerNote(YMIDINoteEvent& event) {
    const int32_t note = event.note & 0x7F;
    if (event.IsOn()) {
        if (!DrawPasses()) {
            return false;
        }
        YAudioPluginModular::NoteMemory& memory = host->GetNoteMemory();
        memory.velocity[note] = float(event.value);
        memory.timeMs[note] = host->GetNoteClockMs();
        return tNoteOn != 0;
    }
    // A plain note-off always passes, whatever the probability: blocking it
    // would leave the module's note sounding.
    if (tNoteOff == 0) {
        return true;
    }
    if (!DrawPasses()) {
        return false;
    }
    // The note and its release go to the module's notes and scheduled list,
    // which the module's set-up empties (a nested host's rebuild runs one
    // while a host above passes MIDI through): only while no set-up holds
    // the module, tried without waiting. A release met by a set-up is
    // dropped with the notes the set-up lets go.
    YPluginBlockLock block(*module);
    if (!block.Acquired()) {
        return false;
    }
    YMIDINoteEvent on = event;
    on.kind = YMIDINoteEvent::kNoteOn;
    on.value = ReleaseVelocity(event);
    on.noteCount = 0;
    on.channelCount = 0;
    on.sustained = 0;
    module->ProcessNotePerformCore(on, true);
    const long velocity = std::lrint(on.value * 127.0);
    const uint8_t off[4] = {uint8_t(0x80 | (event.channel & 0x0F)), uint8_t(note),
                            uint8_t(std::clamp<long>(velocity, 0, 127)), 1};
    module->ScheduleMIDIEvent(int32_t(std::lrint(module->GetSampleRate())), off);
    return false;
}

void YModularSlot::PerformTriggeredNotes(int32_t offset, double beat, int32_t channel, bool state, bool onByState,
                                         bool offByState) {
    if (!onByState && !offByState) {
        return;
    }
    YMIDINoteEvent event;
    event.sampleOffset = offset;
    event.beatPosition = beat;
    event.channel = uint8_t(channel & 0x0F);
    event.note = kTriggeredNote;
    event.value = 1.0;
    if (onByState) {
        event.kind = state ? YMIDINoteEvent::kNoteOn : YMIDINoteEvent::kNoteOff;
        module->ProcessNotePerformCore(event, true);
    }
    if (offByState) {
        event.kind = state ? YMIDINoteEvent::kNoteOff : YMIDINoteEvent::kNoteOn;
        event.noteCount = 0;
        event.channelCount = 0;
        event.sustained = 0;
        module->ProcessNotePerformCore(event, true);
    }
}

bool YModularSlot::TriggerController(int32_t offset, double beat, int32_t channel, int32_t controller, double value) {
    if (controller != tCC) {
        return true;
    }
    const uint8_t state = value >= 0.5 ? 1 : 0;
    if (state != lastController.load(std::memory_order_relaxed)) {
        lastController.store(state, std::memory_order_relaxed);
        PerformTriggeredNotes(offset, beat, channel, state != 0, tCCOn != 0, tCCOff != 0);
    }
    return true;
}

bool YModularSlot::TriggerSustain(int32_t offset, double beat, int32_t channel, bool down, double value) {
    const uint8_t state = down ? 1 : 0;
    if (state != lastSustain.load(std::memory_order_relaxed)) {
        lastSustain.store(state, std::memory_order_relaxed);
        PerformTriggeredNotes(offset, beat, channel, down, tSustainOn != 0, tSustainOff != 0);
    }
    return true;
}
