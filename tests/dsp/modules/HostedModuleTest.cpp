// A companion module inside a modular host, as the product runs it: its
// items join the host's list, the host's points reach it piece by piece,
// and the host's bypass stops it with the host's processing; a limiter
// among its modules clamps each block at that block's ceiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/modules/YGainPan.h"
#include "dsp/modules/YWarmth.h"
#include "dsp/resampling/YFilter.h"
#include "plugin/parameters/YParameterEventQueue.h"
#include "plugin/product/YModuleCatalogue.h"
#include "tests/dsp/modules/ModuleItems.h"
#include "tests/dsp/modules/SineMoves.h"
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

namespace {

// A modular host under the maximizer's name, with the product's "Limiter"
// key. That key makes the saturator, which is the limiter (its frame
// clamping its output at the ceiling) only under a parent of the
// limiter's names: under any other host it is the plain saturator.
class MaximizerHost : public TestModularHost {
public:
    MaximizerHost() {
        SetNameAndCategory(YString::Literal(YWarmth::kMaximizerName), "Dynamics"_ys);
        static const YModuleCatalogue catalogue(YModuleCatalogue::Flavour::kStandard);
        const YModuleType* type = catalogue.Find(catalogue.Replace("Limiter"_ys));
        AddCatalogueEntry(Entry("Limiter", type != nullptr ? type->creator : nullptr, 1));
    }
};

struct HostedCeiling {
    double bend = 0.0;     // the worst second difference from the move on
    double peak = 0.0;     // the largest output once the move has settled
    double highest = 0.0;  // the largest output from the move on
    // The highest ceiling the frame clamped a settled block at.
    double clamp = 0.0;
    // Blocks the limiter took its short road in before the move, and of
    // the settled blocks measured.
    int64_t shortBefore = 0, shortSettled = 0;
    int64_t settledBlocks = 0;
};

// A loud sine through the limiter as its host's one module: the ceiling at
// `from` and, from block `move` on, at `to` (a host point at the block's
// start), or standing at `from` all along where the two are the same.
HostedCeiling RunHostedCeiling(int32_t frames, int32_t factor, double from, double to, int32_t move) {
    constexpr double kRate = 48000.0, kAmplitude = 2.0;
    MaximizerHost host;
    host.Initialize();
    host.Options().Set(6, 2, true);  // the module's parameters join the host's list
    YAudioPluginModular::Processor* slot = host.Add("Limiter", 0, 0);
    auto& limiter = *static_cast<YWarmth*>(slot->module);
    EXPECT_TRUE(limiter.IsLimiter());
    limiter.SetOversamplingFactor(factor);
    limiter.UpdateOversamplingFactor();
    host.Configure(kRate, 2, frames);
    EXPECT_EQ(limiter.GetFactorInUse(), factor);
    lh::test::SetSteady(limiter.OutputGain, from);
    const int32_t index = host.FindParameterOfItem(&limiter.OutputGain);
    EXPECT_GE(index, 0);
    // Settled once the glide's samples are out of the oversampler, its
    // delay and its response's length on; measured a while past that.
    const YFilter* oversampler = limiter.GetOversampler();
    const int32_t delay = factor >= 2 && oversampler != nullptr
                              ? oversampler->GetResamplingLatency() + oversampler->GetResamplingTail()
                              : 0;
    const int32_t settled = move + (delay + int32_t(0.005 * kRate)) / frames + 2;
    const int32_t end = settled + std::max(30, int32_t(0.02 * kRate) / frames);
    Buffers buffers(1, 1, host.GetBusStride(), frames);
    lh::test::BendMeter bends;
    HostedCeiling run;
    int64_t shortAtSettled = 0;
    for (int32_t block = 0; block < end; ++block) {
        if (block == move) {
            run.shortBefore = limiter.GetUpkeptBlockCount();
            if (to != from) host.SetParameterFromHost(0, index, limiter.OutputGain.Value().ValueToNormalized(to));
        }
        if (block == settled) shortAtSettled = limiter.GetUpkeptBlockCount();
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                const double t = double(int64_t(block) * frames + i) / kRate;
                buffers.In(0, c)[i] = float(kAmplitude * std::sin(2.0 * std::numbers::pi * 220.0 * t + 1.1 * c));
            }
        }
        buffers.Run(host);
        bends.Take(buffers.out, frames, block >= move);
        if (block >= settled) run.clamp = std::max(run.clamp, limiter.GetOutputCeiling());
        for (int32_t c = 0; c < 2 && block >= move; ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                const double x = std::fabs(buffers.Out(0, c)[i]);
                run.highest = std::max(run.highest, x);
                if (block >= settled) run.peak = std::max(run.peak, x);
            }
        }
    }
    run.shortSettled = limiter.GetUpkeptBlockCount() - shortAtSettled;
    run.settledBlocks = end - settled;
    run.bend = bends.worst;
    host.Shutdown();
    return run;
}

}  // namespace

// The limiter's ceiling moved down while it runs as a modular host's
// module. Not oversampled, its steady blocks take the child's short road,
// which must count each block begun as the held block does: the limiter
// clamps a block at the highest ceiling of that block's pieces, and were
// its blocks all one block there, the ceiling its frame clamps at could
// only rise, and would stay at the old one for good. There the output
// gain alone keeps the sine within the new ceiling, so the clamp's own
// ceiling is asked as well. Oversampled, the module stays on the general
// road, where the clamp cuts what the oversampler lets over. Once the move
// settles the output and the clamp lie within the new ceiling; the output
// never goes over the old one, and the move bends it no more than either
// ceiling standing does.
TEST(HostedModule, ALimitersCeilingMovedDownClampsLowerOnEitherRoad) {
    struct Row {
        int32_t frames, factor;
        int32_t move;
        bool shortRoad;  // the limiter's steady blocks take the short road
    };
    const Row rows[] = {
        {64, 1, 40, true},
        {512, 1, 8, true},
        {64, 2, 40, false},
        {512, 2, 8, false},
    };
    constexpr double kFrom = 0.0, kTo = -12.0;
    for (const Row& row : rows) {
        SCOPED_TRACE("blocks of " + std::to_string(row.frames) + ", factor " + std::to_string(row.factor));
        const HostedCeiling moved = RunHostedCeiling(row.frames, row.factor, kFrom, kTo, row.move);
        const HostedCeiling before = RunHostedCeiling(row.frames, row.factor, kFrom, kFrom, row.move);
        const HostedCeiling after = RunHostedCeiling(row.frames, row.factor, kTo, kTo, row.move);
        if (row.shortRoad) {
            EXPECT_GT(moved.shortBefore, 0) << "on the short road before the move";
            EXPECT_EQ(moved.shortSettled, moved.settledBlocks) << "on the short road once it settles";
        } else {
            EXPECT_EQ(moved.shortBefore + moved.shortSettled, 0);
        }
        EXPECT_LE(moved.peak, std::pow(10.0, kTo / 20.0) * (1.0 + 1e-6));
        EXPECT_LE(moved.clamp, std::pow(10.0, kTo / 20.0) * (1.0 + 1e-6)) << "the frame clamps at the new ceiling";
        EXPECT_LE(moved.highest, std::pow(10.0, kFrom / 20.0) * (1.0 + 1e-6));
        const double standing = std::max(before.bend, after.bend);
        EXPECT_LT(moved.bend, 1.5 * standing) << moved.bend / standing << " x standing";
    }
}
