// What the VST3 adapter costs per block over the plug-in's own block entry:
// process through the processor face (parameter changes, the transport
// from the process context, host events in, the plug-in's events out to
// the host's list) against the block entry called directly with the same
// buffers, at 256 frames, with 0 and with 64 MIDI events each way. Both
// sides run the same plug-in instance on the same buffers, warmed alike;
// the direct side's output is checked equal to the adapter's before timing.
// The plug-in is the stand-in (a gain that sends its MIDI back out), so what
// is measured is the adapter and not the reverb.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "hosts/common/YHostRoad.h"
#include "hosts/common/YPluginCreation.h"
#include "hosts/common/YStandInPlugin.h"
#include "hosts/vst3/YVST3Factory.h"
#include "tests/hosts/vst3/MockHost.h"

namespace {

namespace vst = lh::vst3;

constexpr int32_t kFrames = 256;

struct Fixture {
    explicit Fixture(int32_t events) : block(kFrames) {
        lh::hosts::SetProductFactory(&CreateStandInPlugin);
        vst::FUnknown* unknown = YVST3DispatchCreateInstance(nullptr, "Lanternhall", "Reverb");
        if (unknown == nullptr) {
            throw std::runtime_error("no instance");
        }
        adapter = static_cast<YAudioPluginVST3Adapter*>(static_cast<vst::IAudioProcessor*>(unknown));
        adapter->initialize(&application);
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
            e.type = i % 2 == 0 ? vst::Event::kNoteOnEvent : vst::Event::kNoteOffEvent;
            e.noteOn.pitch = int16_t(60 + i / 2);
            e.noteOn.velocity = 0.5f;
            in.events.push_back(e);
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

    void ThroughAdapter() {
        out.events.clear();
        adapter->process(block.data);
    }
    void Direct() { lh::hosts::RunHostBlock(*adapter, block.inPointers, block.outPointers, kFrames); }

    lh::test::MockApplication application;
    lh::test::MockEvents in;
    lh::test::MockEvents out;
    vst::ProcessContext context{};
    lh::test::MockBlock block;
    YAudioPluginVST3Adapter* adapter;
};

void CheckSameOutput(Fixture& f) {
    f.ThroughAdapter();
    const std::vector<std::vector<float>> viaAdapter = f.block.out;
    f.Direct();
    if (viaAdapter != f.block.out) {
        throw std::runtime_error("the direct block differs from the adapter's");
    }
}

void BM_Vst3Process(benchmark::State& state) {
    Fixture f(int32_t(state.range(0)));
    CheckSameOutput(f);
    for (auto _ : state) {
        f.ThroughAdapter();
        benchmark::DoNotOptimize(f.block.out[0].data());
    }
    if (f.out.events.size() != f.in.events.size()) {
        state.SkipWithError(("the plug-in's MIDI did not all come back: " + std::to_string(f.out.events.size()) +
                             " of " + std::to_string(f.in.events.size()))
                                .c_str());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_Vst3DirectBlock(benchmark::State& state) {
    Fixture f(0);
    CheckSameOutput(f);
    for (auto _ : state) {
        f.Direct();
        benchmark::DoNotOptimize(f.block.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_Vst3DirectBlock);
BENCHMARK(BM_Vst3Process)->Arg(0)->Arg(64);

}  // namespace
