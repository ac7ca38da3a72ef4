#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/modules/YGainPan.h"
#include "dsp/modules/YProportion.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/ModuleItems.h"

using lh::test::ModuleHarness;

namespace {

// Two modules on like buffers: `entry` runs each block through the module
// road's own entry, `host` through the block start and ProcessModule, the
// two calls the entry stands for.
template <class Module>
struct EntryAndHost {
    ModuleHarness<Module> entry, host;
    explicit EntryAndHost(int32_t channels)
        : entry(new Module(YPluginCreateInfo{}), 512, channels), host(new Module(YPluginCreateInfo{}), 512, channels) {
        for (ModuleHarness<Module>* h : {&entry, &host}) {
            for (size_t i = 0; i < h->in.size(); ++i) {
                h->Noise(int32_t(i) / h->Stride(), int32_t(i) % h->Stride(), uint32_t(5 + i));
            }
            Route(*h, false);
            lh::test::SetSteady(h->module->Gain, -6.0);
        }
    }
    // The side-chain bus (a module with one) routed, or given the main
    // channels, the host's way of routing nothing there.
    static void Route(ModuleHarness<Module>& h, bool routed) {
        if (h.module->GetInputBusCount() < 2) {
            return;
        }
        for (int32_t c = 0; c < h.Stride(); ++c) {
            h.inputs[size_t(h.Stride() + c)] = routed ? h.In(1, c).data() : h.inputs[size_t(c)];
        }
    }
};

// What happens to both modules before a block, and the block's length.
template <class Module>
struct Event {
    const char* what;
    void (*change)(ModuleHarness<Module>&);
    int32_t frames;
};

template <class Module>
const std::vector<Event<Module>>& Events() {
    using H = ModuleHarness<Module>;
    static const std::vector<Event<Module>> events{
        {"held", [](H&) {}, 256},
        {"held", [](H&) {}, 256},
        {"held, shorter block", [](H&) {}, 37},
        {"no frames", [](H&) {}, 0},
        // The move waits for a block with frames, which ramps to it.
        {"gain moved, no frames", [](H& h) { lh::test::Set(h.module->Gain, -9.0); }, 0},
        {"the move's block", [](H&) {}, 256},
        {"gain nudged below the ramp's tolerance", [](H& h) { lh::test::Set(h.module->Gain, -6.0 + 1e-12); }, 256},
        {"held", [](H&) {}, 256},
        {"gain moved", [](H& h) { lh::test::Set(h.module->Gain, 3.0); }, 256},
        {"held", [](H&) {}, 256},
        {"held", [](H&) {}, 13},
        {"another item moved", [](H& h) { lh::test::Set(h.module->Volume, 0.5); }, 256},
        {"another item back", [](H& h) { lh::test::Set(h.module->Volume, 1.0); }, 256},
        {"held", [](H&) {}, 256},
        {"held", [](H&) {}, 256},
        {"a modulator arrives", [](H& h) { h.module->Gain.SetModulator(new lh::test::OffsetModulator(0.05, true)); },
         256},
        {"modulated", [](H&) {}, 256},
        {"the modulator leaves", [](H& h) { h.module->Gain.SetModulator(nullptr); }, 256},
        {"held", [](H&) {}, 256},
        {"held", [](H&) {}, 256},
        {"loaded",
         [](H& h) {
             h.module->Gain.Value().SetValue(-3.0);
             h.module->MarkParametersChanged();
         },
         256},
        {"held", [](H&) {}, 256},
        {"held", [](H&) {}, 256},
        {"side-chain routed", [](H& h) { EntryAndHost<Module>::Route(h, true); }, 256},
        {"side-chain held", [](H&) {}, 256},
        {"side-chain unrouted", [](H& h) { EntryAndHost<Module>::Route(h, false); }, 256},
        {"held", [](H&) {}, 256},
        {"held", [](H&) {}, 256},
        {"gain to 0 dB", [](H& h) { lh::test::Set(h.module->Gain, 0.0); }, 256},
        {"held copy", [](H&) {}, 256},
        {"held copy", [](H&) {}, 256},
        {"gain to -200 dB", [](H& h) { lh::test::Set(h.module->Gain, -200.0); }, 256},
        {"held", [](H&) {}, 256},
        {"held", [](H&) {}, 256},
    };
    return events;
}

// Block after block the entry gives the samples and answer of the two
// calls, while the gain is held, nudged, moved or modulated, another item
// moves, a load marks the module, a side-chain comes and goes, a block is
// short or empty (held or moved), on one channel and on two.
template <class Module>
void ExpectTheEntryRunsAsTheHostsTwoCalls() {
    for (int32_t channels : {1, 2}) {
        EntryAndHost<Module> m(channels);
        int32_t n = 0;
        for (const Event<Module>& e : Events<Module>()) {
            SCOPED_TRACE(testing::Message() << channels << " channels, block " << n++ << ": " << e.what);
            e.change(m.entry);
            e.change(m.host);
            const int32_t entry = m.entry.Road(e.frames);
            m.host.module->UpdateIfChanged();
            const int32_t host =
                m.host.module->ProcessModule(nullptr, m.host.inputs.data(), m.host.outputs.data(), e.frames);
            ASSERT_EQ(entry, host);
            for (size_t c = 0; c < m.entry.out.size(); ++c) {
                ASSERT_EQ(m.entry.out[c], m.host.out[c]) << "output " << c;
            }
        }
    }
}

}  // namespace

TEST(ModuleRoadEntry, GainPanRunsAsTheBlockStartAndProcessModule) { ExpectTheEntryRunsAsTheHostsTwoCalls<YGainPan>(); }

TEST(ModuleRoadEntry, ProportionRunsAsTheBlockStartAndProcessModule) {
    ExpectTheEntryRunsAsTheHostsTwoCalls<YProportion>();
}
