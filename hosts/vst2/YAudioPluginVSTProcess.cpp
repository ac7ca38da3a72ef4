// The audio road of the VST2 adapter: offline state and transport from the
// host, queued MIDI into the plug-in, host channels onto the plug-in's
// buses, the block, and the plug-in's MIDI back to the host.
#include <bit>
#include <cmath>
#include <cstring>

#include "core/errors/YException.h"
#include "hosts/common/YHostRoad.h"
#include "hosts/vst2/YAudioPluginVSTAdapter.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YMIDIRoom.h"

namespace vst = lh::vst2;

namespace {

constexpr int32_t kTimeFilter = vst::kTransportChanged | vst::kTransportPlaying | vst::kTransportCycleActive |
                                vst::kAutomationWriting | vst::kAutomationReading | vst::kPpqPosValid |
                                vst::kTempoValid | vst::kBarsValid | vst::kCyclePosValid | vst::kTimeSigValid;
constexpr double kTolerance = 1e-10;
// Sample positions from here on are taken for garbage (about 3000 years at
// 48 kHz) and read as not reported.
constexpr double kMaxSamplePosition = 0x1p62;

// The host's sample position to the nearest sample, halves away from zero
// as llround rounds, without the library call every block would pay; -1
// (not reported) for a value no host sends.
int64_t RoundSamplePosition(double position) {
    if (!(std::fabs(position) < kMaxSamplePosition)) {
        return -1;
    }
    const int64_t whole = int64_t(position);
    const double rest = position - double(whole);
    return whole + (rest >= 0.5 ? 1 : rest <= -0.5 ? -1 : 0);
}

}  // namespace

double YAudioPluginVSTAdapter::SnapBarStart(double barStart, int32_t denominator) {
    const int32_t d = denominator / 4 < 1 ? 1 : denominator / 4;
    return std::round(barStart * d) / d;
}

void YAudioPluginVSTAdapter::processReplacing(float** inputs, float** outputs, int32_t frames) {
    GuardedCall("YAudioPluginVSTAdapter::processReplacing", [&] {
        if (outputs == nullptr || frames <= 0) {
            return;
        }
        // The set-up that a change of the offline state needs waits and
        // allocates: the block only notes the state, and the next request
        // on the host's set-up thread applies it.
        const bool offline =
            offlineDetection_ && CallHost(vst::audioMasterGetCurrentProcessLevel) == vst::kProcessLevelOffline;
        if (offline != offline_) {
            offline_ = offline;
            GetPlugin()->NoteOfflineState(offline);
        }
        ReadTransport(offline);
        if (midiIn_.LooksEmpty() && !cache_.IsRefreshWanted()) [[likely]] {
            // Nothing to hand over: the block takes its own hold inside and
            // passes its input through while a set-up holds the plug-in, so
            // the hold around it (two lock entries and the thread's id) is
            // only taken for the MIDI or an owed refresh of the host's values.
            // The refresh runs only under a hold the block itself ran in: a
            // hold taken after a block that passed its input through (a load
            // ending between the two) would refresh before the load's values
            // are final, and the cache would keep the old ones.
            MapAndProcess(inputs, outputs, frames);
        } else {
            ProcessHolding(inputs, outputs, frames);
        }
        // Tested here, so that a block with nothing to send makes no call.
        if (!midiOut_.LooksEmpty()) {
            SendOutgoingMIDI();
        }
    });
}

void YAudioPluginVSTAdapter::ProcessHolding(float** inputs, float** outputs, int32_t frames) {
    // The MIDI goes in under the block's own hold, taken once more by the
    // block inside (it never waits for a set-up): a set-up on another thread
    // clears the plug-in's event list and moves its offsets. While one holds
    // the plug-in the events stay queued.
    YPluginBlockLock hold(*GetPlugin());
    if (hold.Acquired()) {
        cache_.TakeKeptBeforeBlock(*GetPlugin());
        DeliverIncomingMIDI(frames);
    } else {
        midiIn_.NoteMissedTake();
    }
    MapAndProcess(inputs, outputs, frames, hold.Acquired());
    if (hold.Acquired()) {
        cache_.RefreshInBlock(*GetPlugin());
    }
}

void YAudioPluginVSTAdapter::ReadTransport(bool offline) {
    YPlaybackInfo& info = PlaybackInfo();
    info.tempo = -1.0;
    info.ppqPosition = -1.0;
    info.barStartPosition = -1.0;
    info.samplePosition = -1;
    info.numerator = 4;
    info.denominator = 4;
    info.cycleStart = -1.0;
    info.cycleEnd = -1.0;
    info.flags = uint8_t(info.flags & ~0x07);
    const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(CallHost(vst::audioMasterGetTime, 0, kTimeFilter));
    if (time == nullptr) {
        return;
    }
    if (!offline || time->samplePos > kTolerance) {
        info.samplePosition = RoundSamplePosition(time->samplePos);
    }
    if ((time->flags & vst::kTempoValid) != 0 && time->tempo > 1.0) {
        info.tempo = time->tempo;
    }
    if ((time->flags & vst::kPpqPosValid) != 0 && (!offline || time->ppqPos > kTolerance)) {
        info.ppqPosition = time->ppqPos;
    }
    int32_t denominator = 4;
    if ((time->flags & vst::kTimeSigValid) != 0 && time->timeSigNumerator != 0) {
        info.numerator = time->timeSigNumerator;
        info.denominator = time->timeSigDenominator;
        denominator = time->timeSigDenominator;
    }
    if ((time->flags & vst::kBarsValid) != 0) {
        info.barStartPosition = SnapBarStart(time->barStartPos, denominator);
    }
    if (time->cycleStartPos < time->cycleEndPos - kTolerance) {
        info.cycleStart = time->cycleStartPos;
        info.cycleEnd = time->cycleEndPos;
    }
    if (offline || (time->flags & vst::kTransportPlaying) != 0) {
        info.flags |= YPlaybackInfo::kPlaying;
    }
}

void YAudioPluginVSTAdapter::DeliverIncomingMIDI(int32_t frames) {
    YVSTEventQueue::Message* taken = nullptr;
    const int32_t count = midiIn_.TakeAll(taken);
    if (count == 0) {
        return;
    }
    // Kept in registers across the calls, not read again from memory the
    // calls might have changed.
    const YVSTEventQueue::Message* const events = taken;
    // Straight into the schedule, which checks once for the run what it
    // would for each message (room, rate factor, bounds).
    YAudioPlugin::MIDIScheduleView schedule(*GetPlugin(), count, frames);
    for (int32_t i = 0; i < count; ++i) {
        schedule.Add(lh::hosts::EventOffsetInBlock(events[i].offset, frames), events[i].bytes);
    }
}

void YAudioPluginVSTAdapter::MapAndProcess(float** inputs, float** outputs, int32_t frames, bool held) {
    YAudioPlugin& plugin = *GetPlugin();
    // One read of the published layout gives the bus counts and goes with
    // the block, which checks it under its block lock: a set-up that has
    // changed the buses since passes the block through.
    const YRoadLayout layout = plugin.GetRoadLayout();
    // The counts as the last set-up left them, read whole without the
    // plug-in held (a block without MIDI takes no hold around this).
    const Mapping mapping = std::bit_cast<Mapping>(mapping_.load(std::memory_order_relaxed));
    const int32_t h = mapping.perBus;
    const int32_t p = mapping.channels;
    const int32_t activeInputs = mapping.inputs;
    const int32_t activeOutputs = mapping.outputs;
    const int32_t inputBuses = layout.inputBuses;
    const int32_t outputBuses = layout.outputBuses;
    if (mapping.matches != 0 && (h == p || (inputBuses == 1 && outputBuses == 1))) {
        // The block may point an input it silences elsewhere in the array it
        // is given: the host's own array (in place, its output array too)
        // must stay as the host made it, so the inputs go in a copy.
        if (inputs == nullptr) {
            ProcessAudio(nullptr, outputs, frames, layout, held);
            return;
        }
        float* ownInputs[kMaxPins];
        const int32_t given = activeInputs < kMaxPins ? activeInputs : kMaxPins;
        const int32_t read = p * inputBuses < kMaxPins ? p * inputBuses : kMaxPins;
        if (read == 2 && given >= 2) {
            // One stereo bus, by far the usual: the compiler turns the loops
            // below into a string move, whose start-up alone costs more than
            // the whole adapter's work on the other entries of a block.
            ownInputs[0] = inputs[0];
            ownInputs[1] = inputs[1];
            ProcessAudio(ownInputs, outputs, frames, layout, held);
            return;
        }
        int32_t c = 0;
        for (; c < given; ++c) {
            ownInputs[c] = inputs[c];
        }
        for (; c < read; ++c) {
            ownInputs[c] = nullptr;
        }
        ProcessAudio(ownInputs, outputs, frames, layout, held);
        return;
    }
    float* mappedInputs[kMaxPins];
    float* mappedOutputs[kMaxPins];
    if (p <= 0 || p * inputBuses > kMaxPins || p * outputBuses > kMaxPins) {
        return;
    }
    // Each index is checked against the active count before the host's
    // array is read: the host's array is only that long.
    const auto map = [&](float** host, int32_t active, int32_t buses, float** mapped) {
        for (int32_t b = 0; b < buses; ++b) {
            float** bus = mapped + b * p;
            const int32_t first = b * h;
            if (host == nullptr || first >= active || host[first] == nullptr) {
                for (int32_t c = 0; c < p; ++c) {
                    bus[c] = nullptr;
                }
                continue;
            }
            const int32_t taken = h < p ? h : p;
            for (int32_t c = 0; c < taken; ++c) {
                const int32_t j = first + c < active ? first + c : active - 1;
                bus[c] = host[j];
            }
            for (int32_t c = taken; c < p; ++c) {
                bus[c] = bus[taken - 1];
            }
        }
    };
    map(inputs, activeInputs, inputBuses, mappedInputs);
    map(outputs, activeOutputs, outputBuses, mappedOutputs);
    ProcessAudio(mappedInputs, mappedOutputs, frames, layout, held);
}

void YAudioPluginVSTAdapter::SendOutgoingMIDI() {
    // The host is handed pointers into the ring: its records stay as they
    // are until the next block's take.
    auto** pointers = reinterpret_cast<vst::VstEvent**>(outgoingList_.get() + offsetof(vst::VstEvents, events));
    const int32_t count =
        midiOut_.TakeAll([&pointers](vst::VstMidiEvent& e) { *pointers++ = reinterpret_cast<vst::VstEvent*>(&e); });
    if (count == 0) {
        return;
    }
    auto* list = reinterpret_cast<vst::VstEvents*>(outgoingList_.get());
    list->numEvents = count;
    list->reserved = 0;
    CallHost(vst::audioMasterProcessEvents, 0, 0, list);
}

int32_t YAudioPluginVSTAdapter::processEvents(const vst::VstEvents* events) {
    GuardedCall("YAudioPluginVSTAdapter::processEvents", [&] {
        if (events != nullptr && events->numEvents > 0) {
            midiIn_.AppendMidiOf(*events);
        }
    });
    return 1;
}

void YAudioPluginVSTAdapter::GenerateMIDIEvent(int32_t offset, const uint8_t* bytes) {
    midiOut_.Append(
        [offset, bytes](vst::VstMidiEvent& event) {
            event.type = vst::kEventMidi;
            event.byteSize = int32_t(sizeof(vst::VstMidiEvent));
            event.deltaFrames = offset;
            std::memcpy(event.midiData, bytes, 4);
        },
        [bytes] { return lh::midi::IsRelease(bytes); });
}
