// What the VST2 adapter costs per block over the plug-in's own block entry:
// processReplacing through the effect record (transport and offline
// questions to the host, the MIDI queues, the event list back) against the
// block entry called directly with the same buffers, at 256 frames, with 0
// and with 64 MIDI events each way. Both sides run the same plug-in
// instance on the same buffers, warmed alike; the direct side's output is
// checked equal to the adapter's before timing. The plug-in is the
// stand-in (a gain that sends its MIDI back out), so what is measured is
// the adapter and not the reverb.
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "hosts/common/YHostRoad.h"
#include "hosts/common/YPluginCreation.h"
#include "hosts/common/YStandInPlugin.h"
#include "hosts/vst2/YAudioPluginVSTAdapter.h"

namespace {

namespace vst = lh::vst2;

constexpr int32_t kFrames = 256;

vst::VstTimeInfo hostTime{};

intptr_t Host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
        case vst::audioMasterVersion: return 2400;
        case vst::audioMasterGetCurrentProcessLevel: return 2;
        case vst::audioMasterGetTime: return reinterpret_cast<intptr_t>(&hostTime);
        default: return 0;
    }
}

struct Fixture {
    explicit Fixture(int32_t events)
        : in(2, std::vector<float>(kFrames)),
          out(2, std::vector<float>(kFrames)),
          midi(size_t(events)),
          list(vst::EventListBytes(events)) {
        lh::hosts::SetProductFactory(&CreateStandInPlugin);
        effect = CreateVST2Effect(&Host);
        if (effect == nullptr) {
            throw std::runtime_error("no effect");
        }
        adapter = YAudioPluginVSTAdapter::FromEffect(effect);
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
        }
    }
    ~Fixture() { effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f); }

    // Events in (the stand-in sends each back out), then the block.
    void ThroughAdapter() {
        if (!midi.empty()) {
            effect->dispatcher(effect, vst::effProcessEvents, 0, 0, list.data(), 0.0f);
        }
        effect->processReplacing(effect, inputs, outputs, kFrames);
    }
    void Direct() { lh::hosts::RunHostBlock(*adapter, inputs, outputs, kFrames); }

    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    float* inputs[2];
    float* outputs[2];
    std::vector<vst::VstMidiEvent> midi;
    std::vector<uint8_t> list;
    vst::AEffect* effect;
    YAudioPluginVSTAdapter* adapter;
};

void CheckSameOutput(Fixture& f) {
    f.ThroughAdapter();
    const std::vector<std::vector<float>> viaAdapter = f.out;
    f.Direct();
    if (viaAdapter != f.out) {
        throw std::runtime_error("the direct block differs from the adapter's");
    }
}

void BM_ProcessReplacing(benchmark::State& state) {
    Fixture f(int32_t(state.range(0)));
    CheckSameOutput(f);
    for (auto _ : state) {
        f.ThroughAdapter();
        benchmark::DoNotOptimize(f.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_DirectBlock(benchmark::State& state) {
    Fixture f(0);
    CheckSameOutput(f);
    for (auto _ : state) {
        f.Direct();
        benchmark::DoNotOptimize(f.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_DirectBlock);
BENCHMARK(BM_ProcessReplacing)->Arg(0)->Arg(64);

}  // namespace
