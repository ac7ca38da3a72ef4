// What the VST2 adapter costs per block over the plug-in's own block entry:
// processReplacing through the effect record (transport and offline
// questions to the host, the MIDI queues, the event list back) against the
// block entry called directly, at 256 frames, with 0 and with 64 MIDI
// events each way. The direct side is a second instance set up alike, with
// the transport the adapter read: it gets the same messages, made once
// beforehand, straight into the plug-in's schedule through its block view
// (as the adapter's go) and runs the block entry. Each side's host takes the events sent back: the adapter's
// copies each record of the list it is handed, the direct side's keeps the
// offset and bytes its plug-in sends (the plug-in's own form). The outputs,
// and the events each host got, are checked equal before timing; the pair
// is timed in alternating rounds (counter x_adapter: the median ratio, the
// label its range). The judging pair runs the stand-in (a gain that sends
// its MIDI back out), so what is measured is the adapter and not the
// reverb; a second pair runs the product plug-in in its default
// configuration, with its MIDI passed through so events still go each way,
// to show what the adapter adds in real use.
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "bench/support/DirectMIDIHost.h"
#include "hosts/common/YHostRoad.h"
#include "hosts/common/YPluginCreation.h"
#include "hosts/common/YPluginIdentity.h"
#include "hosts/common/YStandInPlugin.h"
#include "hosts/vst2/YAudioPluginVSTAdapter.h"

namespace {

namespace vst = lh::vst2;

constexpr int32_t kFrames = 256;

vst::VstTimeInfo hostTime{};

// The adapter's host keeps a copy of each event it is sent, as a host
// takes a plug-in's list before the records go.
struct ReceivedEvents {
    static constexpr int32_t kRoom = 1024;
    int32_t count = 0;
    vst::VstMidiEvent events[kRoom];
};
ReceivedEvents hostReceived;

[[gnu::noinline]] void TakeEvents(const vst::VstEvents* list) {
    const int32_t n = list->numEvents;
    for (int32_t i = 0; i < n && hostReceived.count < ReceivedEvents::kRoom; ++i) {
        std::memcpy(&hostReceived.events[hostReceived.count++], list->events[i], sizeof(vst::VstMidiEvent));
    }
}

intptr_t Host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void* pointer, float) {
    switch (opcode) {
        case vst::audioMasterVersion: return 2400;
        case vst::audioMasterGetCurrentProcessLevel: return 2;
        case vst::audioMasterGetTime: return reinterpret_cast<intptr_t>(&hostTime);
        case vst::audioMasterProcessEvents: TakeEvents(static_cast<const vst::VstEvents*>(pointer)); return 1;
        default: return 0;
    }
}

using DirectHost = DirectMIDIHost<YAudioPluginVSTAdapter>;

enum class Plug { kStandIn, kProduct };

struct Fixture {
    Fixture(int32_t events, Plug plug, bool directSide)
        : in(2, std::vector<float>(kFrames)),
          out(2, std::vector<float>(kFrames)),
          midi(size_t(events)),
          list(vst::EventListBytes(events)) {
        // No factory of our own builds the product plug-in.
        lh::hosts::SetProductFactory(plug == Plug::kStandIn ? &CreateStandInPlugin : nullptr);
        if (directSide) {
            direct = DirectHost::Make(&Host, lh::hosts::kVST2UniqueId);
            effect = direct != nullptr ? direct->GetEffect() : nullptr;
        } else {
            effect = CreateVST2Effect(&Host);
        }
        if (effect == nullptr) {
            throw std::runtime_error("no effect");
        }
        adapter = YAudioPluginVSTAdapter::FromEffect(effect);
        adapter->GetPlugin()->SetMIDIThru(true);
        // The adapter's own tick would call the host beside the timed blocks.
        adapter->Tick().Stop();
        effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        hostTime.tempo = 120.0;
        hostTime.flags = vst::kTempoValid | vst::kPpqPosValid | vst::kTransportPlaying;
        for (int c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < kFrames; ++i) {
                in[size_t(c)][size_t(i)] = float((i * 7 + c) % 101) * 0.01f;
            }
            inputs[c] = in[size_t(c)].data();
            outputs[c] = out[size_t(c)].data();
        }
        auto* head = reinterpret_cast<vst::VstEvents*>(list.data());
        head->numEvents = events;
        auto** pointers = reinterpret_cast<vst::VstEvent**>(list.data() + offsetof(vst::VstEvents, events));
        for (int32_t i = 0; i < events; ++i) {
            midi[size_t(i)].type = vst::kEventMidi;
            midi[size_t(i)].byteSize = sizeof(vst::VstMidiEvent);
            midi[size_t(i)].deltaFrames = i * kFrames / events;
            midi[size_t(i)].midiData[0] = uint8_t(i % 2 == 0 ? 0x90 : 0x80);
            midi[size_t(i)].midiData[1] = uint8_t(60 + i / 2);
            pointers[i] = reinterpret_cast<vst::VstEvent*>(&midi[size_t(i)]);
            YAudioPlugin::ScheduledMIDIEvent m{midi[size_t(i)].deltaFrames, {}};
            std::memcpy(m.bytes, midi[size_t(i)].midiData, 4);
            messages.push_back(m);
        }
    }
    ~Fixture() { effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f); }

    // Events in (the plug-in sends each back out), then the block. Kept out
    // of line, both alike, so an instruction profile can tell the two sides
    // apart.
    [[gnu::noinline]] void ThroughAdapter() {
        hostReceived.count = 0;
        if (!midi.empty()) {
            effect->dispatcher(effect, vst::effProcessEvents, 0, 0, list.data(), 0.0f);
        }
        effect->processReplacing(effect, inputs, outputs, kFrames);
    }
    // The same messages, made once beforehand, straight into the plug-in
    // through the schedule's block view (its checks once a block; the
    // plug-in's one-call batch checks each message), then the block entry.
    [[gnu::noinline]] void Direct() {
        direct->ClearReceived();
        // No view without messages, as the adapter opens none then.
        if (!messages.empty()) {
            YAudioPlugin::MIDIScheduleView schedule(*adapter->GetPlugin(), int32_t(messages.size()), kFrames);
            for (const YAudioPlugin::ScheduledMIDIEvent& m : messages) {
                schedule.Add(m.offset, m.bytes);
            }
        }
        lh::hosts::RunHostBlock(*adapter, inputs, outputs, kFrames);
    }
    std::vector<YAudioPlugin::ScheduledMIDIEvent> messages;

    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    float* inputs[2];
    float* outputs[2];
    std::vector<vst::VstMidiEvent> midi;
    std::vector<uint8_t> list;
    vst::AEffect* effect;
    YAudioPluginVSTAdapter* adapter;
    DirectHost* direct = nullptr;
};

// Whether the direct side's host got the events the adapter's host got
// in the block each ran last.
bool SameEventsOut(const Fixture& direct) {
    const int32_t count = direct.direct->ReceivedCount();
    if (count != hostReceived.count) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const vst::VstMidiEvent& got = hostReceived.events[i];
        const DirectHost::Message& sent = direct.direct->Received()[i];
        if (got.type != vst::kEventMidi || got.deltaFrames != sent.offset ||
            std::memcmp(got.midiData, sent.bytes, 4) != 0) {
            return false;
        }
    }
    return true;
}

void TimeAdapter(benchmark::State& state, Plug plug) {
    Fixture through(int32_t(state.range(0)), plug, false);
    Fixture direct(int32_t(state.range(0)), plug, true);
    // The direct side keeps the transport the adapter reads from the host,
    // and both have run as many blocks when their outputs are compared (a
    // reverb's tail depends on every block before).
    through.ThroughAdapter();
    direct.adapter->PlaybackInfo() = through.adapter->PlaybackInfo();
    direct.Direct();
    for (int32_t block = 0; block < 4; ++block) {
        through.ThroughAdapter();
        direct.Direct();
        BenchCheck(through.out == direct.out, "the direct block equals the adapter's");
        BenchCheck(SameEventsOut(direct), "the direct side's host got the adapter's events");
    }
    TimeCostRatio(
        state,
        [&] {
            direct.Direct();
            benchmark::DoNotOptimize(direct.out[0].data());
        },
        [&] {
            through.ThroughAdapter();
            benchmark::DoNotOptimize(through.out[0].data());
        },
        // A product block with 64 events outlasts a round's batch: more
        // rounds of one block each.
        kFrames, plug == Plug::kStandIn ? 41 : 101, "adapter");
    if (hostReceived.count != int32_t(through.midi.size()) || direct.direct->LostCount() != 0) {
        state.SkipWithError("the plug-in's MIDI did not all come back");
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_ProcessReplacing(benchmark::State& state) { TimeAdapter(state, Plug::kStandIn); }
void BM_ProcessReplacingProduct(benchmark::State& state) { TimeAdapter(state, Plug::kProduct); }

BENCHMARK(BM_ProcessReplacing)->Arg(0)->Arg(64);
BENCHMARK(BM_ProcessReplacingProduct)->Arg(0)->Arg(64);

}  // namespace
