// A host moving a parameter between two blocks, or switching one, must not
// step the output: a step is heard as a click. A 220 Hz sine runs through
// the module at 48 kHz; the move comes at a block boundary at a few
// moments, so that no one place in the sine's cycle hides a step. From the
// move on, no second difference of the output may be larger than 1.5 times
// what the module gives standing at the setting before or the setting after
// over the same blocks, and the blocks from the move on allocate nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

#include "dsp/modules/YCompander.h"
#include "dsp/modules/YProportion.h"
#include "dsp/modules/YWarmth.h"
#include "dsp/modules/YWidener.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/ModuleItems.h"
#include "tests/support/AllocationCounter.h"

using lh::test::ModuleHarness;
using lh::test::SetSteady;

namespace {

constexpr double kRate = 48000.0;

// An item to a setting as a host sets it: a number in its units, a list
// index, or on (1) and off (0).
void Put(YParameterItem& item, double x) {
    switch (item.GetKind()) {
        case YItemKind::Switch:
        case YItemKind::Group: lh::test::Switch(static_cast<YOnOffParameterItem&>(item), x > 0.5); return;
        case YItemKind::Enum: {
            auto& list = static_cast<YEnumParameterItem&>(item);
            const double position = list.Value().IndexToNormalized(int32_t(x));
            list.SetNormalizedQuiet(position);
            list.SetNormalized(position);
            return;
        }
        case YItemKind::Int: {
            auto& number = static_cast<YIntParameterItem&>(item);
            const double position = number.Value().ValueToNormalized(x);
            number.SetNormalizedQuiet(position);
            number.SetNormalized(position);
            return;
        }
        default: lh::test::Set(static_cast<YTypedParameterItem&>(item), x);
    }
}

template <class Module>
struct Move {
    const char* name;
    YParameterItem& (*item)(Module&);
    double from, to;
    void (*setUp)(Module&) = nullptr;  // the settings around the move
    int32_t frames = 32;
    // A second move to `then` this many blocks after the first (none at 0),
    // while the first's fade is under way.
    int32_t thenAfter = 0;
    double then = 0.0;
    // How many blocks from the move on are measured: a move that dips
    // must come back up within them.
    int32_t blocksPast = 20;
};

// The sine on both channels of every bus, each at its own phase, so that
// channels and buses differ.
template <class Module>
void FillSine(ModuleHarness<Module>& h, int32_t block, int32_t frames, int32_t buses) {
    const int64_t at = int64_t(block) * frames;
    for (int32_t bus = 0; bus < buses; ++bus) {
        for (int32_t c = 0; c < 2; ++c) {
            std::vector<float>& v = h.In(bus, c);
            for (int32_t i = 0; i < frames; ++i) {
                const double t = double(at + i) / kRate;
                v[size_t(i)] = float(0.25 * std::sin(2.0 * std::numbers::pi * 220.0 * t + 1.1 * c + 2.0 * bus));
            }
        }
    }
}

// The largest second difference of the output from block `move` on: the
// item moved there (standing == 0), or standing at its setting before (1),
// after (2) or after the second move (3) all along; on the module road when
// asked.
template <class Module>
double WorstStep(Module* (*make)(), const Move<Module>& row, int32_t move, int standing, bool moduleRoad,
                 int32_t buses) {
    const int32_t blocksPast = row.blocksPast;
    ModuleHarness<Module> h(make(), row.frames);
    Module& m = *h.module;
    if (row.setUp != nullptr) row.setUp(m);
    Put(row.item(m), standing == 3 ? row.then : standing == 2 ? row.to : row.from);
    double worst = 0.0;
    std::array<std::array<double, 2>, 2> last{};
    std::optional<lh::test::AllocationCounter> counter;
    for (int32_t block = 0; block < move + blocksPast; ++block) {
        if (block == move) {
            if (standing == 0) Put(row.item(m), row.to);
            counter.emplace();
        }
        if (standing == 0 && row.thenAfter > 0 && block == move + row.thenAfter) Put(row.item(m), row.then);
        FillSine(h, block, row.frames, buses);
        if (moduleRoad) {
            h.Road(row.frames);
        } else {
            h.Process(row.frames);
        }
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < row.frames; ++i) {
                const double v = h.out[size_t(c)][size_t(i)];
                std::array<double, 2>& p = last[size_t(c)];
                if (block >= move) worst = std::max(worst, std::fabs(v - 2.0 * p[0] + p[1]));
                p[1] = p[0];
                p[0] = v;
            }
        }
    }
    EXPECT_EQ(counter->Count(), 0) << row.name << (moduleRoad ? ", module road" : "");
    return worst;
}

template <class Module>
void ExpectNoSteps(Module* (*make)(), const std::vector<Move<Module>>& rows, int32_t buses, bool moduleRoad = false) {
    for (const Move<Module>& row : rows) {
        const std::array<int32_t, 3> moves =
            row.frames >= 512 ? std::array<int32_t, 3>{8, 9, 11} : std::array<int32_t, 3>{40, 45, 51};
        for (int32_t move : moves) {
            // Moved, standing before, after, and after the second move.
            double steps[4] = {};
            for (int k = 0; k < (row.thenAfter > 0 ? 4 : 3); ++k)
                steps[k] = WorstStep(make, row, move, k, moduleRoad, buses);
            EXPECT_LT(steps[0], 1.5 * std::max({steps[1], steps[2], steps[3]}))
                << row.name << " " << row.from << " -> " << row.to << ", block " << move
                << (moduleRoad ? ", module road" : "");
        }
    }
}

template <class Module>
Module* MakeNested() {
    auto* m = new Module(YPluginCreateInfo{});
    m->Options().Set(0, 0, true);
    return m;
}

#define LH_ITEM(Module, member) [](Module& m) -> YParameterItem& { return m.member; }

}  // namespace

// A generator switched on, off or over to its inverse, and the secondary
// delay's depth raised from 0, where that delay had not run.
TEST(ParameterMove, StereoSpreadGeneratorsSwitchWithoutAStep) {
    using M = YWidener;
    const auto comb = [](M& m) { Put(m.CombEnabled, 1); };
    const std::vector<Move<M>> rows = {
        {"spectral generator", LH_ITEM(M, SpectralEnabled), 1, 0},
        {"spectral generator", LH_ITEM(M, SpectralEnabled), 0, 1},
        {"spectral invert", LH_ITEM(M, SpectralInvert), 0, 1},
        {"delay-based generator", LH_ITEM(M, CombEnabled), 0, 1},
        {"delay-based generator", LH_ITEM(M, CombEnabled), 1, 0},
        {"delay-based invert", LH_ITEM(M, CombInvert), 0, 1, comb},
        // A depth ramps across its block: long blocks, where a ramp is slow.
        {"secondary depth", LH_ITEM(M, CombSecondaryDepth), 0, 0.5, comb, 512},
    };
    ExpectNoSteps<M>(MakeNested<M>, rows, 1);
}

// The spectral generator's all-pass bank redesigned while it is heard: more
// or fewer bands, another frequency range or focus, a move back while the
// redesign fades and a further move that waits for it.
TEST(ParameterMove, StereoSpreadRedesignsWithoutAStep) {
    using M = YWidener;
    const auto spectral = [](M& m) { Put(m.SpectralEnabled, 1); };
    // The new design runs unheard for 10 ms before it fades in over 10 ms:
    // the blocks measured reach past both, and past a second move's.
    constexpr int32_t kPast = 80;
    const std::vector<Move<M>> rows = {
        {"bands", LH_ITEM(M, SpectralBands), 20, 40, spectral, 32, 0, 0.0, kPast},
        {"bands", LH_ITEM(M, SpectralBands), 40, 8, spectral, 32, 0, 0.0, kPast},
        {"max frequency", LH_ITEM(M, SpectralMaxFreq), 15000, 3000, spectral, 32, 0, 0.0, kPast},
        {"min frequency", LH_ITEM(M, SpectralMinFreq), 50, 400, spectral, 32, 0, 0.0, kPast},
        {"focus", LH_ITEM(M, SpectralFocus), 0, 0.8, spectral, 32, 0, 0.0, kPast},
        {"bands", LH_ITEM(M, SpectralBands), 20, 60, spectral, 512},
        // Back 5 ms later, before the new design comes in, and 15 ms later
        // while it fades in.
        {"bands back", LH_ITEM(M, SpectralBands), 20, 40, spectral, 32, 5, 20, kPast},
        {"bands back", LH_ITEM(M, SpectralBands), 20, 40, spectral, 32, 22, 20, kPast},
        // Again while the first fades in: it waits for that fade.
        {"bands again", LH_ITEM(M, SpectralBands), 20, 40, spectral, 32, 22, 70, kPast},
    };
    ExpectNoSteps<M>(MakeNested<M>, rows, 1);
}

// Each design's side signal comes from the input alone while a redesign
// fades, as it does standing: a mono set-up gives what the left channel of
// a stereo one fed the same signal on both gives (where the side signals
// of the two channels cancel in the sum each design hears).
TEST(ParameterMove, StereoSpreadRedesignHearsOnlyTheInput) {
    using M = YWidener;
    constexpr int32_t kFrames = 64, kMove = 10, kBlocks = 40;
    const auto run = [&](int32_t channels, int32_t bands) {
        ModuleHarness<M> h(MakeNested<M>(), kFrames, channels);
        M& m = *h.module;
        Put(m.SpectralEnabled, 1);
        Put(m.SpectralBands, 20);
        std::vector<double> out;
        for (int32_t block = 0; block < kBlocks; ++block) {
            if (block == kMove) Put(m.SpectralBands, bands);
            for (int32_t i = 0; i < kFrames; ++i) {
                const float x = float(0.5 * std::sin(0.031 * double(block * kFrames + i)));
                for (int32_t c = 0; c < channels; ++c) h.In(0, c)[size_t(i)] = x;
            }
            h.Process(kFrames);
            out.insert(out.end(), h.out[0].begin(), h.out[0].begin() + kFrames);
        }
        return out;
    };
    for (const int32_t bands : {20, 60, 4}) {
        const std::vector<double> mono = run(1, bands), stereo = run(2, bands);
        double worst = 0.0;
        for (size_t i = 0; i < mono.size(); ++i) worst = std::max(worst, std::fabs(mono[i] - stereo[i]));
        EXPECT_LT(worst, 1e-5) << "20 -> " << bands << " bands";
    }
}

// The crossfade curve changed while the side-chain is mixed, on both roads.
TEST(ParameterMove, RatioCurvesChangeWithoutAStep) {
    using M = YProportion;
    const std::vector<Move<M>> rows = {
        {"curve", LH_ITEM(M, Mode), kCrossfadeConstantPower, kCrossfadeLinear},
        {"curve", LH_ITEM(M, Mode), kCrossfadeSquared, kCrossfadeTransition},
        {"curve at 30 %", LH_ITEM(M, Mode), kCrossfadeLinear, kCrossfadeCut, [](M& m) { SetSteady(m.Ratio, 0.3); }},
        // Changed again 2 ms later, while the first change still fades.
        {"curve twice", LH_ITEM(M, Mode), kCrossfadeConstantPower, kCrossfadeLinear, nullptr, 32, 3, kCrossfadeSquared},
    };
    const auto make = []() -> M* { return new M(YPluginCreateInfo{}); };
    ExpectNoSteps<M>(make, rows, 2);
    ExpectNoSteps<M>(make, rows, 2, true);
}

// While the first processor compresses: its section switched off (the
// processor then passes the signal) and the moves that change the gain a
// level gets at once.
TEST(ParameterMove, DynamicsGainMovesAndTheLastSectionOffWithoutAStep) {
    using M = YCompander;
    const auto compressing = [](M& m) {
        SetSteady(m.Processor1.Threshold, 0.25);
        SetSteady(m.Processor1.Ratio, 4.0);
    };
    const std::vector<Move<M>> rows = {
        {"processor 1", LH_ITEM(M, Processor1.On), 1, 0, compressing},
        {"input gain", LH_ITEM(M, InputGain), 0, 6, compressing},
        {"output gain", LH_ITEM(M, OutputGain), 0, -6, compressing},
        {"temp gain", LH_ITEM(M, TempGain), 0, 6, compressing},
        {"dry/wet", LH_ITEM(M, DryWet), 1, 0.5, compressing},
        {"maximize", LH_ITEM(M, Maximize), 0, 0.5, compressing},
        {"invert", LH_ITEM(M, Invert), 0, 1, compressing},
        {"threshold 1", LH_ITEM(M, Processor1.Threshold), 0.25, 0.35, compressing},
        {"range 1", LH_ITEM(M, Processor1.Range), 96, 6, compressing},
    };
    ExpectNoSteps<M>(MakeNested<M>, rows, 2);
}

// The look-ahead moved while the first processor compresses: longer,
// shorter, from and to none, and moved back while the output fades out.
// The blocks measured reach past the dip such a move makes.
TEST(ParameterMove, DynamicsLookAheadMovesWithoutAStep) {
    using M = YCompander;
    const auto compressing = [](M& m) {
        SetSteady(m.Processor1.Threshold, 0.25);
        SetSteady(m.Processor1.Ratio, 4.0);
    };
    constexpr int32_t kPast = 80;
    const std::vector<Move<M>> rows = {
        {"look-ahead longer", LH_ITEM(M, LookAhead), 0.005, 0.02, compressing, 32, 0, 0.0, kPast},
        {"look-ahead shorter", LH_ITEM(M, LookAhead), 0.02, 0.005, compressing, 32, 0, 0.0, kPast},
        {"look-ahead from none", LH_ITEM(M, LookAhead), 0.0, 0.005, compressing, 32, 0, 0.0, kPast},
        {"look-ahead to none", LH_ITEM(M, LookAhead), 0.01, 0.0, compressing, 32, 0, 0.0, kPast},
        {"look-ahead longer", LH_ITEM(M, LookAhead), 0.002, 0.05, compressing, 512, 0, 0.0, kPast},
        // Back 5 ms later, while the output still fades out.
        {"look-ahead back", LH_ITEM(M, LookAhead), 0.005, 0.02, compressing, 32, 8, 0.005, kPast},
        // Again 30 ms later, while the lines wait for the audio.
        {"look-ahead again", LH_ITEM(M, LookAhead), 0.005, 0.02, compressing, 32, 30, 0.01, kPast},
    };
    ExpectNoSteps<M>(MakeNested<M>, rows, 1);
}

// After a look-ahead move the output is what the module gives standing at
// the new look-ahead: delayed by what it reports, with the same gains.
TEST(ParameterMove, DynamicsLookAheadMovedComesBackDelayedAsReported) {
    using M = YCompander;
    constexpr int32_t kFrames = 512, kMove = 8, kCompared = 16, kBlocks = 24;
    const auto run = [&](double from, double to) {
        ModuleHarness<M> h(MakeNested<M>(), kFrames);
        M& m = *h.module;
        SetSteady(m.Processor1.Threshold, 0.25);
        SetSteady(m.Processor1.Ratio, 4.0);
        Put(m.LookAhead, from);
        std::vector<double> out;
        for (int32_t block = 0; block < kBlocks; ++block) {
            if (block == kMove) Put(m.LookAhead, to);
            FillSine(h, block, kFrames, 1);
            h.Process(kFrames);
            if (block >= kCompared) out.insert(out.end(), h.out[0].begin(), h.out[0].begin() + kFrames);
        }
        EXPECT_EQ(m.GetLatency(), int32_t(std::lround(kRate * to)));
        return out;
    };
    const std::array<std::array<double, 2>, 4> moves = {{{0.005, 0.02}, {0.02, 0.005}, {0.0, 0.01}, {0.01, 0.0}}};
    for (const auto& [from, to] : moves) {
        const std::vector<double> moved = run(from, to), standing = run(to, to);
        double worst = 0.0;
        for (size_t i = 0; i < moved.size(); ++i) worst = std::max(worst, std::fabs(moved[i] - standing[i]));
        EXPECT_LT(worst, 1e-5) << from << " -> " << to;
    }
}

// The saturator's harmonics generator switched on, and its gain and amounts
// moved while it runs behind a saturating shaper.
TEST(ParameterMove, SaturatorHarmonicsMoveWithoutAStep) {
    using M = YWarmth;
    const auto saturating = [](M& m) {
        SetSteady(m.Threshold, 0.6);
        SetSteady(m.H2, 0.3);
    };
    const auto generating = [](M& m) {
        SetSteady(m.Threshold, 0.6);
        Put(m.Harmonics, 1);
        SetSteady(m.H2, 0.3);
    };
    const std::vector<Move<M>> rows = {
        {"harmonics", LH_ITEM(M, Harmonics), 0, 1, saturating},
        {"harmonics gain", LH_ITEM(M, HarmonicsGain), 0, 6, generating},
        {"2nd", LH_ITEM(M, H2), 0.3, 0.6, generating},
        {"3rd", LH_ITEM(M, H3), 0, 0.3, generating},
        {"4th", LH_ITEM(M, H4), 0, 0.3, generating},
        {"5th", LH_ITEM(M, H5), 0, 0.3, generating},
    };
    ExpectNoSteps<M>(MakeNested<M>, rows, 1);
}

// A host moving a gain a little before every short block (automation): the
// gain applied follows the setting within about the settings fade, not
// seconds behind it until the move stops. The output gain falls 12 dB over
// a quarter second in blocks of 4 samples; at the fall's end the output's
// level stands within 1.5 dB of the module's standing there (a 10 ms fade
// lags 0.5 dB at that speed).
TEST(ParameterMove, DynamicsGainAutomatedEveryShortBlockFollowsTheSetting) {
    using M = YCompander;
    constexpr int32_t kFrames = 4, kBlocks = 3000;
    constexpr double kDrop = -12.0;
    const auto level = [&](bool moved) {
        ModuleHarness<M> h(MakeNested<M>(), kFrames);
        M& m = *h.module;
        SetSteady(m.Processor1.Threshold, 0.25);
        SetSteady(m.Processor1.Ratio, 4.0);
        Put(m.OutputGain, moved ? 0.0 : kDrop);
        double energy = 0.0;
        for (int32_t block = 0; block < kBlocks; ++block) {
            if (moved) Put(m.OutputGain, kDrop * double(block + 1) / kBlocks);
            FillSine(h, block, kFrames, 1);
            h.Process(kFrames);
            // The last 10 ms of the fall.
            if (block >= kBlocks - 120) {
                for (int32_t i = 0; i < kFrames; ++i) energy += double(h.out[0][size_t(i)]) * h.out[0][size_t(i)];
            }
        }
        return 10.0 * std::log10(energy);
    };
    EXPECT_LT(level(true) - level(false), 1.5);
}

// The saturator's 2nd harmonic raised a little before every short block: at
// the end of a quarter second's rise the output stands near the module's
// standing there, not near where the rise set off.
TEST(ParameterMove, SaturatorHarmonicsAutomatedEveryShortBlockFollowTheSetting) {
    using M = YWarmth;
    constexpr int32_t kFrames = 4, kBlocks = 3000;
    constexpr double kTo = 0.6;
    // The output's last 10 ms, moved from 0 to kTo or standing at `at`.
    const auto tail = [&](bool moved, double at) {
        ModuleHarness<M> h(MakeNested<M>(), kFrames);
        M& m = *h.module;
        SetSteady(m.Threshold, 0.6);
        Put(m.Harmonics, 1);
        SetSteady(m.H2, moved ? 0.0 : at);
        std::vector<double> out;
        for (int32_t block = 0; block < kBlocks; ++block) {
            if (moved) Put(m.H2, kTo * double(block + 1) / kBlocks);
            FillSine(h, block, kFrames, 1);
            h.Process(kFrames);
            if (block >= kBlocks - 120) out.insert(out.end(), h.out[0].begin(), h.out[0].begin() + kFrames);
        }
        return out;
    };
    const auto distance = [](const std::vector<double>& a, const std::vector<double>& b) {
        double sum = 0.0;
        for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
        return std::sqrt(sum);
    };
    const std::vector<double> end = tail(false, kTo);
    EXPECT_LT(distance(tail(true, 0.0), end), 0.25 * distance(tail(false, 0.0), end));
}

// The same at other rates and block sizes, up to the longest look-ahead at
// 384 kHz: the lines' room was made at set-up, so no block allocates, and
// the output comes back delayed as reported.
TEST(ParameterMove, DynamicsLookAheadMovesAtEveryRateAndBlockSize) {
    using M = YCompander;
    struct Case {
        double rate;
        int32_t frames;
        double from, to;
    };
    const Case cases[] = {
        {22050, 1, 0.005, 0.02},  {22050, 7, 0.02, 0.005},   {22050, 4096, 0.0, 1.0},    {48000, 7, 0.01, 0.0},
        {384000, 7, 0.005, 0.02}, {384000, 4096, 0.02, 1.0}, {384000, 4096, 1.0, 0.001},
    };
    for (const Case& c : cases) {
        // Moved 0.1 s in, compared from 1.3 s on: past the longest dip.
        const int64_t total = int64_t(c.rate * 2.4), moveAt = int64_t(c.rate * 0.1), compareAt = int64_t(c.rate * 1.3);
        const auto run = [&](double from, bool move) {
            ModuleHarness<M> h(MakeNested<M>(), c.frames, 2, c.rate);
            M& m = *h.module;
            SetSteady(m.Processor1.Threshold, 0.25);
            SetSteady(m.Processor1.Ratio, 4.0);
            Put(m.LookAhead, from);
            std::vector<double> out;
            std::optional<lh::test::AllocationCounter> counter;
            std::optional<int64_t> counted;
            for (int64_t at = 0; at < total; at += c.frames) {
                if (move && !counter && at >= moveAt) {
                    Put(m.LookAhead, c.to);
                    counter.emplace();
                }
                for (int32_t ch = 0; ch < 2; ++ch) {
                    for (int32_t i = 0; i < c.frames; ++i) {
                        const double t = double(at + i) / c.rate;
                        h.In(0, ch)[size_t(i)] = float(0.25 * std::sin(2.0 * std::numbers::pi * 220.0 * t + 1.1 * ch));
                    }
                }
                h.Process(c.frames);
                if (counter && !counted && at + c.frames >= moveAt + int64_t(c.rate * 0.2)) counted = counter->Count();
                if (at >= compareAt) out.insert(out.end(), h.out[0].begin(), h.out[0].begin() + c.frames);
            }
            if (counted) EXPECT_EQ(*counted, 0) << c.rate << " " << c.frames << " -> " << c.to;
            EXPECT_EQ(m.GetLatency(), int32_t(std::lround(c.rate * c.to)));
            return out;
        };
        const std::vector<double> moved = run(c.from, true), standing = run(c.to, false);
        double worst = 0.0;
        for (size_t i = 0; i < moved.size(); ++i) worst = std::max(worst, std::fabs(moved[i] - standing[i]));
        EXPECT_LT(worst, 1e-5) << c.rate << " Hz, " << c.frames << " frames, " << c.from << " -> " << c.to;
    }
}
