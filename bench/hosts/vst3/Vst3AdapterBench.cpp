// What the VST3 adapter costs per block over the plug-in's own block entry:
// process through the processor face (parameter changes, the transport
// from the process context, host events in, the plug-in's events out to
// the host's list) against the block entry called directly, at 256 frames,
// with 0 and with 64 MIDI events each way. The direct side is a second
// instance set up alike, with the transport the adapter read: it gets the
// same notes as MIDI messages, made once beforehand, straight into the
// plug-in's schedule through its block view (as the adapter's go) and
// runs the block entry; what its plug-in sends back lands in a plain array
// of offsets and bytes, as a host of the block entry would take it (the
// plug-in's own form: no host records to make). The outputs, and the
// events each side's host got, are checked equal before timing; the pair
// is timed in alternating rounds (counter x_adapter: the median ratio, the
// label its range).
// The judging pair runs the stand-in (a gain that sends its MIDI back out),
// so what is measured is the adapter and not the reverb; a second pair
// runs the product plug-in in its default configuration, with its MIDI
// passed through so events still go each way, to show what the adapter
// adds in real use.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "bench/support/DirectMIDIHost.h"
#include "hosts/common/YHostRoad.h"
#include "hosts/common/YPluginCreation.h"
#include "hosts/common/YStandInPlugin.h"
#include "hosts/vst3/YVST3Factory.h"
#include "tests/hosts/vst3/MockHost.h"

namespace {

namespace vst = lh::vst3;

constexpr int32_t kFrames = 256;

enum class Plug { kStandIn, kProduct };

using Message = YAudioPlugin::ScheduledMIDIEvent;

using DirectHost = DirectMIDIHost<YAudioPluginVST3Adapter>;

vst::FUnknown* MakeInstance(bool direct) {
    if (!direct) {
        return YVST3DispatchCreateInstance(nullptr, "Lanternhall", "Reverb");
    }
    DirectHost* host = DirectHost::Make();
    return host != nullptr ? host->GetUnknown() : nullptr;
}

// A note the adapter handed its host, as the four bytes it stands for;
// zeros for anything else (velocities go out as byte / 127).
Message AsMessage(const vst::Event& e) {
    Message m{e.sampleOffset, {0, 0, 0, 0}};
    if (e.type == vst::Event::kNoteOnEvent || e.type == vst::Event::kNoteOffEvent) {
        const bool on = e.type == vst::Event::kNoteOnEvent;
        const vst::NoteOffEvent& off = e.noteOff;
        const float velocity = on ? e.noteOn.velocity : off.velocity;
        m.bytes[0] = uint8_t((on ? 0x90 : 0x80) | (off.channel & 0x0F));
        m.bytes[1] = uint8_t(off.pitch);
        m.bytes[2] = uint8_t(std::lround(double(velocity) * 127.0));
        m.bytes[3] = 1;
    }
    return m;
}

struct Fixture {
    Fixture(int32_t events, Plug plug, bool directSide) : block(kFrames) {
        // No factory of our own builds the product plug-in.
        lh::hosts::SetProductFactory(plug == Plug::kStandIn ? &CreateStandInPlugin : nullptr);
        vst::FUnknown* unknown = MakeInstance(directSide);
        if (unknown == nullptr) {
            throw std::runtime_error("no instance");
        }
        adapter = static_cast<YAudioPluginVST3Adapter*>(static_cast<vst::IAudioProcessor*>(unknown));
        direct = directSide ? static_cast<DirectHost*>(adapter) : nullptr;
        adapter->initialize(&application);
        adapter->GetPlugin()->SetMIDIThru(true);
        vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, kFrames, 48000.0};
        adapter->setupProcessing(setup);
        adapter->setActive(1);
        adapter->setProcessing(1);
        for (int c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < kFrames; ++i) {
                block.in[size_t(c)][size_t(i)] = float((i * 7 + c) % 101) * 0.01f;
            }
        }
        for (int32_t i = 0; i < events; ++i) {
            vst::Event e{};
            e.sampleOffset = i * kFrames / events;
            if (i % 2 == 0) {
                e.type = vst::Event::kNoteOnEvent;
                e.noteOn.pitch = int16_t(60 + i / 2);
                e.noteOn.velocity = 0.5f;
            } else {
                // The release's own fields: its velocity sits elsewhere in
                // the record than a note-on's.
                e.type = vst::Event::kNoteOffEvent;
                e.noteOff.pitch = int16_t(60 + i / 2);
                e.noteOff.velocity = 0.5f;
            }
            in.events.push_back(e);
            // The bytes the adapter makes of the note (velocity 0.5 is 64),
            // ready for the direct side as a host of the block entry would
            // hold them.
            messages.push_back(
                Message{e.sampleOffset, {uint8_t(i % 2 == 0 ? 0x90 : 0x80), uint8_t(60 + i / 2), 64, 1}});
        }
        out.events.reserve(size_t(events) + 16);
        context.state = vst::ProcessContext::kPlaying | vst::ProcessContext::kTempoValid |
                        vst::ProcessContext::kProjectTimeMusicValid;
        context.tempo = 120.0;
        block.data.inputEvents = &in;
        block.data.outputEvents = &out;
        block.data.processContext = &context;
    }
    ~Fixture() {
        adapter->setProcessing(0);
        adapter->setActive(0);
        adapter->terminate();
        adapter->release();
    }

    // Kept out of line, both alike, so an instruction profile can tell the
    // two sides apart.
    [[gnu::noinline]] void ThroughAdapter() {
        out.events.clear();
        adapter->process(block.data);
    }
    // The same messages straight into the plug-in, then the block entry.
    // The messages go in as the adapter's do, through the schedule's block
    // view (its checks once a block; the plug-in's one-call batch checks
    // each message and costs ~50 instructions a message more).
    [[gnu::noinline]] void Direct() {
        direct->ClearReceived();
        YAudioPlugin& plugin = *adapter->GetPlugin();
        // No view without messages, as the adapter opens none then.
        if (!messages.empty()) {
            YAudioPlugin::MIDIScheduleView schedule(plugin, int32_t(messages.size()), kFrames);
            for (const Message& m : messages) {
                schedule.Add(m.offset, m.bytes);
            }
        }
        lh::hosts::RunHostBlock(*adapter, block.inPointers, block.outPointers, kFrames);
    }

    lh::test::MockApplication application;
    lh::test::MockEvents in;
    lh::test::MockEvents out;
    std::vector<Message> messages;
    vst::ProcessContext context{};
    lh::test::MockBlock block;
    YAudioPluginVST3Adapter* adapter;
    DirectHost* direct;
};

// Whether the direct side's host got the events the adapter's host got.
bool SameEventsOut(const Fixture& through, const Fixture& direct) {
    const int32_t count = direct.direct->ReceivedCount();
    if (size_t(count) != through.out.events.size()) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const Message got = AsMessage(through.out.events[size_t(i)]);
        const Message& sent = direct.direct->Received()[i];
        if (got.offset != sent.offset || std::memcmp(got.bytes, sent.bytes, 4) != 0) {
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
    for (int32_t round = 0; round < 4; ++round) {
        through.ThroughAdapter();
        direct.Direct();
        BenchCheck(through.block.out == direct.block.out, "the direct block equals the adapter's");
        BenchCheck(SameEventsOut(through, direct), "the direct side's host got the adapter's events");
    }
    TimeCostRatio(
        state,
        [&] {
            direct.Direct();
            benchmark::DoNotOptimize(direct.block.out[0].data());
        },
        [&] {
            through.ThroughAdapter();
            benchmark::DoNotOptimize(through.block.out[0].data());
        },
        // A product block with 64 events outlasts a round's batch: more
        // rounds of one block each.
        kFrames, plug == Plug::kStandIn ? 41 : 101, "adapter");
    if (through.out.events.size() != through.in.events.size() || direct.direct->LostCount() != 0) {
        state.SkipWithError(("the plug-in's MIDI did not all come back: " + std::to_string(through.out.events.size()) +
                             " of " + std::to_string(through.in.events.size()))
                                .c_str());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_Vst3Process(benchmark::State& state) { TimeAdapter(state, Plug::kStandIn); }
void BM_Vst3ProcessProduct(benchmark::State& state) { TimeAdapter(state, Plug::kProduct); }

BENCHMARK(BM_Vst3Process)->Arg(0)->Arg(64);
BENCHMARK(BM_Vst3ProcessProduct)->Arg(0)->Arg(64);

}  // namespace
