#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/modules/YGainPan.h"
#include "dsp/modules/YProportion.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/ModuleItems.h"

using lh::test::ModuleHarness;

namespace {

constexpr int32_t kFrames = 256;

// Four input pointers (two buses at the stride of two) and outputs on
// their own buffers, whatever input count the module has now: a routing
// host may give a module a second bus later.
template <class Module>
struct PlanFixture {
    ModuleHarness<Module> h;
    std::vector<float> side[2];
    explicit PlanFixture(int32_t channels) : h(new Module(YPluginCreateInfo{}), kFrames, channels) {
        for (int32_t c = 0; c < 2; ++c) {
            h.Noise(0, c, uint32_t(11 + c));
            side[c].assign(size_t(kFrames), 0.25f - 0.125f * float(c));
        }
        h.inputs.resize(4);
        Route(false);
        lh::test::SetSteady(h.module->Gain, -6.0);
    }
    // The second bus: its own signal, or the main channels (nothing routed).
    void Route(bool routed) {
        for (int32_t c = 0; c < 2; ++c) {
            h.inputs[size_t(2 + c)] = routed ? side[c].data() : h.inputs[size_t(c)];
        }
    }
    void Configure(int32_t channels, double rate) {
        h.host.SetSampleRate(rate);
        h.host.SetChannelCounts(channels, channels);
        h.host.ApplyConfiguration(false);
    }
};

// A change between two blocks, made to both modules alike.
template <class Module>
struct Change {
    const char* what;
    void (*apply)(PlanFixture<Module>&);
};

template <class Module>
std::vector<Change<Module>> Changes() {
    using F = PlanFixture<Module>;
    return {
        {"nothing", [](F&) {}},
        {"a set-up to one channel", [](F& f) { f.Configure(1, 48000.0); }},
        {"a set-up to two channels", [](F& f) { f.Configure(2, 48000.0); }},
        {"a set-up at another rate", [](F& f) { f.Configure(2, 44100.0); }},
        {"the gain by the host's setter", [](F& f) { lh::test::Set(f.h.module->Gain, -3.0); }},
        {"the gain by a modulation source",
         [](F& f) {
             YGainParameterItem& g = f.h.module->Gain;
             g.WriteModulated(g.Value().ValueToNormalized(-9.0));
             g.MarkOwnerChanged();
         }},
        {"the gain through a writer's kept cells (a MultiParameter's application)",
         [](F& f) {
             YGainParameterItem& g = f.h.module->Gain;
             YLinearTargetCells cells;
             g.GetLinearCells(cells);
             cells.Write(g.Value().ValueToNormalized(-15.0));
             if (cells.mark != nullptr) {
                 cells.mark->fetch_or(cells.bit);
             }
             g.MarkOwnerChanged();
         }},
        {"the plug-in's own mark (a set-up's sharing flag)",
         [](F& f) { f.h.module->YAudioPluginBase::MarkParametersChanged(); }},
        {"a routing host gives two input buses, nothing routed", [](F& f) { f.h.module->SetInputCount(2); }},
        {"a side-chain routed", [](F& f) { f.Route(true); }},
        {"the main input alone", [](F& f) { f.h.module->UseMainInputOnly(); }},
        {"a routing host gives one input bus", [](F& f) { f.h.module->SetInputCount(1); }},
        {"a routing host gives two input buses, routed", [](F& f) { f.h.module->SetInputCount(2); }},
        {"nothing routed again", [](F& f) { f.Route(false); }},
        {"a set-up to one channel, the gain moved",
         [](F& f) {
             f.Configure(1, 48000.0);
             lh::test::Set(f.h.module->Gain, -12.0);
         }},
        {"a set-up to two channels, the gain moved",
         [](F& f) {
             f.Configure(2, 48000.0);
             lh::test::Set(f.h.module->Gain, 2.0);
         }},
    };
}

// The steady plan keeps what it reads of the channels, the buses and the
// gain in its own record: every one of them changed between two blocks
// (each change followed by held blocks, so that a plan stands before the
// next) gives the samples and the gain's state of a module pushed down the
// full path every block.
template <class Module>
void ExpectThePlanFollowsEveryChange() {
    for (int32_t channels : {1, 2}) {
        PlanFixture<Module> planned(channels), full(channels);
        int32_t n = 0;
        const auto block = [&](const char* what) {
            full.h.module->MarkParametersChanged();
            ASSERT_EQ(planned.h.Road(kFrames), 0);
            ASSERT_EQ(full.h.Road(kFrames), 0);
            for (size_t c = 0; c < planned.h.out.size(); ++c) {
                ASSERT_EQ(planned.h.out[c], full.h.out[c]) << channels << " channels, " << what << ", output " << c;
            }
            ASSERT_EQ(planned.h.module->Gain.GetPrevious(), full.h.module->Gain.GetPrevious()) << what;
            ++n;
        };
        for (const Change<Module>& change : Changes<Module>()) {
            SCOPED_TRACE(change.what);
            block("before");
            block("held");
            change.apply(planned);
            change.apply(full);
            block("the block of the change");
            block("the block after");
        }
        // The last change leaves a held gain at 2 dB on the main input.
        EXPECT_FLOAT_EQ(planned.h.out[0][7], planned.h.In(0, 0)[7] * float(std::pow(10.0, 2.0 / 20.0)));
        EXPECT_GT(n, 0);
    }
}

}  // namespace

TEST(ModuleRoadPlan, GainPanFollowsEveryChangeOfWhatItsRecordKeeps) { ExpectThePlanFollowsEveryChange<YGainPan>(); }

TEST(ModuleRoadPlan, ProportionFollowsEveryChangeOfWhatItsRecordKeeps) {
    ExpectThePlanFollowsEveryChange<YProportion>();
}
