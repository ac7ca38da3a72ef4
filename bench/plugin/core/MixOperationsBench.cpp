// The mix helpers of the plug-in against plain scalar loops written here:
// a gain ramp, a moving balance, the equal-power dry/wet mix (constant and
// moving) and the stereo width (constant and moving), on a stereo block of
// 1024 samples. The loops are the straightforward form of each formula
// (the balance written without a branch so that it can vectorise), built
// in their own source with -O3 -march=native, so the compiler vectorises
// whatever it can of them for this processor; the helpers run the kernels
// the processor's level selects, as in the product. Both sides run on the same warm
// buffers with denormals flushed, as on the audio road. Before timing,
// each pair runs one block on the same input and the outputs are checked
// equal within one part in 10^5 (the kernels round coefficients to float
// as the loops do, but may group the products differently).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/plugin/core/MixPlainLoops.h"
#include "bench/support/AlternatingRounds.h"
#include "platform/ipp/Core.h"
#include "plugin/core/YAudioPlugin.h"

namespace {

constexpr int32_t kFrames = kMixFrames;

YPluginCreateInfo MakeInfo() {
    YPluginCreateInfo info;
    info.typeName = YString::Literal("Mix");
    return info;
}

class MixPlugin : public YAudioPlugin {
public:
    // Stereo, as the helpers' cases are: a plug-in is built with one
    // channel until a host sets its layout.
    MixPlugin() : YAudioPlugin(MakeInfo()) {
        SetProcessingRate(48000);
        channelCount_ = 2;
        busStride_ = 2;
        Setup_Locked();
    }
    ~MixPlugin() override { ClearParameters(); }
};

// Two channels of noise-like input and two of output, cut from one
// 64-byte aligned block with a gap between channels, so that no two
// channels start a multiple of 4 KiB apart (the loads of one would wait
// for the stores of the other, which says nothing about either side).
struct Buffers {
    static constexpr int32_t kStride = kFrames + 48;

    Buffers() : block(new (std::align_val_t(64)) float[4 * kStride]) {
        for (int32_t c = 0; c < 2; ++c) {
            in[c] = block.get() + c * kStride;
            out[c] = block.get() + (2 + c) * kStride;
            for (int32_t i = 0; i < kFrames; ++i) {
                in[c][i] = float(std::sin(0.37 * i + c)) * 0.5f;
                out[c][i] = 0.0f;
            }
        }
    }
    float* const* Inputs() { return in; }
    float* const* Outputs() { return out; }
    void Restart() {
        for (int32_t c = 0; c < 2; ++c) std::copy(in[c], in[c] + kFrames, out[c]);
    }

    struct AlignedDelete {
        void operator()(float* p) const { ::operator delete[](p, std::align_val_t(64)); }
    };
    std::unique_ptr<float[], AlignedDelete> block;
    float* in[2];
    float* out[2];
};

// An item whose value alternates between two ends, from a to b first, so
// every block ramps (a constant one when a equals b).
struct Alternating {
    Alternating(double a, double b, double min, double max) : item(YRange{a, min, max}), a(a), b(b) {
        item.Value().SetValue(a);
        item.SyncTarget();
    }
    void Next() {
        flip = !flip;
        item.Value().SetValue(flip ? b : a);
    }
    YDoubleParameterItem item;
    double a, b;
    bool flip = false;
};

// A gain item whose target alternates between -6 dB and 0 dB, up first.
struct AlternatingGain {
    AlternatingGain() : item(YRange{0.0, -60.0, 24.0}) {
        item.Value().SetValue(-6.0);
        item.SyncTarget();
        item.BindTarget(&target);
        target = -6.0;
    }
    void Next() { target = target == 0.0 ? -6.0 : 0.0; }
    double target = -6.0;
    YGainParameterItem item;
};

const double kMinus6 = std::pow(10.0, -6.0 / 20.0);

// ---- the cases -------------------------------------------------------------

enum Case { kGainRamp, kBalanceRamp, kEqualPowerMix, kEqualPowerMixRamp, kWidth, kWidthRamp };

// One block of a case by the plug-in's helper; items move on between blocks.
struct Ours {
    MixPlugin plugin;
    AlternatingGain gain;
    Alternating balance{-0.5, 0.5, -1.0, 1.0};
    Alternating mixRamp{0.2, 0.8, 0.0, 1.0};
    Alternating mix{0.3, 0.3, 0.0, 1.0};
    Alternating width{0.5, 0.5, -1.0, 1.0};
    Alternating widthRamp{-0.5, 0.5, -1.0, 1.0};

    void Run(Case c, Buffers& b) {
        switch (c) {
            case kGainRamp:
                gain.Next();
                plugin.ApplyGainRamp(gain.item, b.Inputs(), b.Outputs(), kFrames, 1.0, false);
                break;
            case kBalanceRamp:
                balance.Next();
                YAudioPlugin::ApplyBalance(balance.item, b.in[0], b.in[1], b.out[0], b.out[1], kFrames, false);
                break;
            case kEqualPowerMix: plugin.MixDryWet(mix.item, b.Inputs(), b.Outputs(), kFrames, true); break;
            case kEqualPowerMixRamp:
                mixRamp.Next();
                plugin.MixDryWet(mixRamp.item, b.Inputs(), b.Outputs(), kFrames, true);
                break;
            case kWidth: plugin.ApplyStereoRamp(width.item, b.Outputs(), kFrames, true); break;
            case kWidthRamp:
                widthRamp.Next();
                plugin.ApplyStereoRamp(widthRamp.item, b.Outputs(), kFrames, true);
                break;
        }
    }
};

// The same block by the plain loop, with the same alternation.
struct Plain {
    bool flip = false;
    // The first end of a pair on odd blocks, the second on even ones.
    double From(double first, double second) const { return flip ? first : second; }
    double To(double first, double second) const { return flip ? second : first; }

    void Run(Case c, Buffers& b) {
        flip = !flip;
        switch (c) {
            case kGainRamp: PlainGainRamp(b.Inputs(), b.Outputs(), From(kMinus6, 1), To(kMinus6, 1)); break;
            case kBalanceRamp: PlainBalanceRamp(b.Inputs(), b.Outputs(), From(-0.5, 0.5), To(-0.5, 0.5)); break;
            case kEqualPowerMix: PlainEqualPowerMix(b.Inputs(), b.Outputs(), 0.3); break;
            case kEqualPowerMixRamp:
                PlainEqualPowerMixRamp(b.Inputs(), b.Outputs(), From(0.2, 0.8), To(0.2, 0.8));
                break;
            case kWidth: PlainWidth(b.Outputs(), 1.5); break;
            case kWidthRamp: PlainWidthRamp(b.Outputs(), From(0.5, 1.5), To(0.5, 1.5)); break;
        }
    }
};

// Runs one block of each side on equal buffers and compares the outputs.
bool SameOutput(Case c) {
    Ours ours;
    Plain plain;
    Buffers a, b;
    a.Restart();
    b.Restart();
    ours.Run(c, a);
    plain.Run(c, b);
    for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t i = 0; i < kFrames; ++i)
            if (std::fabs(a.out[ch][i] - b.out[ch][i]) > 1e-5f * (1.0f + std::fabs(b.out[ch][i]))) {
                std::fprintf(stderr, "case %d: channel %d sample %d: %.9g against %.9g\n", int(c), ch, i, a.out[ch][i],
                             b.out[ch][i]);
                return false;
            }
    return true;
}

// One case: the plain loop and the helper on their own warm buffers, timed
// in alternating rounds (x_ours: the helper's cost over the loop's; the
// speed-up is its inverse).
void Measure(benchmark::State& state, Case c) {
    if (!SameOutput(c)) {
        state.SkipWithError("outputs differ");
        return;
    }
    // As on the audio road: without these, a width applied in place block
    // after block would run into denormals on one side and not the other.
    lh::platform::ipp::SetFlushToZero(true);
    lh::platform::ipp::SetDenormAreZeros(true);
    Ours ours;
    Plain plain;
    Buffers oursBuffers, plainBuffers;
    // In-place cases start again from the input now and then, so that a
    // widening applied block after block stays finite.
    const auto block = [c](auto& side, Buffers& b, int64_t& blocks) {
        side.Run(c, b);
        benchmark::DoNotOptimize(b.out[0]);
        benchmark::DoNotOptimize(b.out[1]);
        if ((++blocks & 255) == 0) {
            b.Restart();
        }
    };
    int64_t oursBlocks = 0, plainBlocks = 0;
    TimeCostRatio(
        state, [&] { block(plain, plainBuffers, plainBlocks); }, [&] { block(ours, oursBuffers, oursBlocks); }, kFrames,
        41, "ours");
    state.counters["speedup"] = 1.0 / state.counters["x_ours"];
    state.SetItemsProcessed(state.iterations() * kFrames);
}

struct Named {
    const char* name;
    Case c;
};
constexpr Named kCases[] = {{"GainRamp", kGainRamp},
                            {"BalanceRamp", kBalanceRamp},
                            {"EqualPowerMix", kEqualPowerMix},
                            {"EqualPowerMixRamp", kEqualPowerMixRamp},
                            {"Width", kWidth},
                            {"WidthRamp", kWidthRamp}};

const bool kRegistered = [] {
    for (const Named& n : kCases) {
        benchmark::RegisterBenchmark((std::string("MixOps/") + n.name).c_str(), Measure, n.c);
    }
    return true;
}();

}  // namespace
