// A companion module inside a modular host, as the product runs it: its
// items join the host's list, the host's points reach it piece by piece,
// and the host's bypass stops it with the host's processing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/modules/YGainPan.h"
#include "plugin/parameters/YParameterEventQueue.h"
#include "tests/dsp/modules/ModuleItems.h"
#include "tests/plugin/modular/ModularHost.h"

namespace {

using lh::test::Buffers;
using lh::test::TestModularHost;

constexpr int32_t kFrames = 256;

// The test host's catalogue with the volume and panorama module, and a
// nested host that offers it too.
class CompanionHost : public TestModularHost {
public:
    CompanionHost() {
        AddCatalogueEntry(Entry("VolPan", &CreateGainPan, 1));
        AddCatalogueEntry(Entry("CompanionNest", &CreateNested, 1));
    }
    static YAudioPlugin* CreateGainPan(const YPluginCreateInfo& info) { return new YGainPan(info); }
    static YAudioPlugin* CreateNested(const YPluginCreateInfo&) { return new CompanionHost(); }
};

double Factor(double decibels) { return std::pow(10.0, decibels / 20.0); }

}  // namespace

// The module's gain at -24 dB, the host bypassed, -12 dB sent meanwhile,
// the bypass lifted and 0 dB sent a hundred samples into the first block
// back: the module comes back on the value sent while it stood still (not
// on -24 dB, which nobody set since, and not on 0 dB, a jump) and rises to
// the point, which lands at its own sample, not a block late nor spread
// over the whole block. The input is a steady 0.5, so each output sample
// is half the gain the module applied to it.
TEST(HostedModule, APointInTheFirstBlockBackAfterTheHostsBypassLandsFromTheValueSentWhileStopped) {
    struct Case {
        const char* what;
        // How -12 dB reaches the module while the host is bypassed: a host
        // point inside a stopped block (else one for its end), or the item
        // set directly, value and target, as a finished change leaves it.
        int32_t position;
        bool direct = false;
        // The module is a nested host's, one level down.
        bool nested = false;
        // The module's items stay out of its host's list: the points go to
        // the module's own.
        bool ownList = false;
    };
    const Case cases[] = {
        {"a point inside a stopped block", 100},
        {"a point for a stopped block's end", YParameterEventQueue::kEndOfBlock},
        {"the item set while stopped", 0, true},
        {"a nested host's module, a point inside a stopped block", 100, false, true},
        {"the module's own list, a point inside a stopped block", 100, false, false, true},
        {"the module's own list, the item set while stopped", 0, true, false, true},
    };
    constexpr int32_t kPoint = 100;
    const double stopped = Factor(-12.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompanionHost host;
        host.Initialize();
        host.Options().Set(6, 2, !c.ownList);  // the modules' parameters join the host's list
        host.Globals().smartBypass = 0;
        host.SetSampleAccurateEvents(true);
        TestModularHost* owner = &host;
        if (c.nested) {
            owner = static_cast<TestModularHost*>(host.Add("CompanionNest", 0, 0)->module);
            owner->Options().Set(6, 2, !c.ownList);
            owner->SetSampleAccurateEvents(true);
        }
        YAudioPluginModular::Processor* slot = owner->Add("VolPan", 0, 0);
        host.Configure(48000.0, 2, kFrames);
        auto& module = *static_cast<YGainPan*>(slot->module);
        module.SetSampleAccurateEvents(true);
        const YValue& gain = module.Gain.Value();
        lh::test::SetSteady(module.Gain, -24.0);
        YAudioPluginBase& lister = c.ownList ? static_cast<YAudioPluginBase&>(module) : *owner;
        const int32_t index = lister.FindParameterOfItem(&module.Gain);
        ASSERT_GE(index, 0);
        Buffers buffers(1, 1, host.GetBusStride(), kFrames);
        const auto run = [&](int32_t blocks) {
            for (int32_t block = 0; block < blocks; ++block) {
                for (int32_t ch = 0; ch < 2; ++ch) {
                    std::fill(buffers.In(0, ch), buffers.In(0, ch) + kFrames, 0.5f);
                }
                host.SetAwake();
                owner->SetAwake();
                buffers.Run(host);
            }
        };
        run(2);
        ASSERT_NEAR(buffers.Out(0, 0)[kFrames - 1], 0.5 * Factor(-24.0), 1e-6) << "the module runs before";
        host.SetBypass(1);
        run(4);
        if (c.direct) {
            lh::test::Set(module.Gain, -12.0);
        } else {
            lister.SetParameterFromHost(c.position, index, gain.ValueToNormalized(-12.0));
        }
        run(3);
        host.SetBypass(0);
        lister.SetParameterFromHost(kPoint, index, gain.ValueToNormalized(0.0));
        run(1);
        for (int32_t ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            const float* out = buffers.Out(0, ch);
            EXPECT_NEAR(out[0], 0.5 * stopped, 1e-6) << "starts on the value sent while stopped";
            // The first sample each check fails at, if any (one report each).
            int32_t flat = kPoint, early = kPoint, off = kFrames;
            for (int32_t i = kPoint - 1; i > 0; --i) {
                flat = out[i] > out[i - 1] ? flat : i;
                early = out[i] < 0.5f ? early : i;
            }
            for (int32_t i = kFrames - 1; i >= kPoint; --i) {
                off = std::fabs(out[i] - 0.5) <= 1e-6 ? off : i;
            }
            EXPECT_EQ(flat, kPoint) << "rises to the point at every sample";
            EXPECT_EQ(early, kPoint) << "not there before its sample";
            EXPECT_EQ(off, kFrames) << "there from its sample on";
        }
        host.Shutdown();
    }
}
