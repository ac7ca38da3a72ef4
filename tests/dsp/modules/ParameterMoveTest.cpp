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
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "dsp/modules/YCompander.h"
#include "dsp/modules/YGainPan.h"
#include "dsp/modules/YProportion.h"
#include "dsp/modules/YWarmth.h"
#include "dsp/modules/YWidener.h"
#include "dsp/resampling/YFilter.h"
#include "tests/dsp/modules/DynamicsSideChain.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/ModuleItems.h"
#include "tests/dsp/modules/SineMoves.h"
#include "tests/support/AllocationCounter.h"

using lh::test::FillSine;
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
    double rate = kRate;
    // A setting the move passes through, whose standing output may bend
    // more than either end's (one input alone, where the ends mix two
    // that partly cancel): its standing counts too. None where NaN.
    double via = std::numeric_limits<double>::quiet_NaN();
};

// The largest second difference of the output from block `move` on: the
// item moved there (standing == 0), or standing at its setting before (1),
// after (2), after the second move (3) or at the one it passes through (4)
// all along; on the module road when asked.
template <class Module>
double WorstStep(Module* (*make)(), const Move<Module>& row, int32_t move, int standing, bool moduleRoad,
                 int32_t buses) {
    const int32_t blocksPast = row.blocksPast;
    ModuleHarness<Module> h(make(), row.frames, 2, row.rate);
    Module& m = *h.module;
    if (row.setUp != nullptr) row.setUp(m);
    Put(row.item(m), standing == 4 ? row.via : standing == 3 ? row.then : standing == 2 ? row.to : row.from);
    lh::test::BendMeter bends;
    std::optional<lh::test::AllocationCounter> counter;
    for (int32_t block = 0; block < move + blocksPast; ++block) {
        if (block == move) {
            if (standing == 0) Put(row.item(m), row.to);
            counter.emplace();
        }
        if (standing == 0 && row.thenAfter > 0 && block == move + row.thenAfter) Put(row.item(m), row.then);
        FillSine(h, block, row.frames, buses, row.rate);
        // A multiband module runs on the plug-in core's road only.
        if constexpr (std::is_base_of_v<YPassThroughModule, Module>) {
            if (moduleRoad) {
                h.Road(row.frames);
            } else {
                h.Process(row.frames);
            }
        } else {
            h.Process(row.frames);
        }
        bends.Take(h.out, row.frames, block >= move);
    }
    EXPECT_EQ(counter->Count(), 0) << row.name << (moduleRoad ? ", module road" : "");
    return bends.worst;
}

// The moves come a few blocks apart, from the 40th block (the 8th where
// blocks are long), or from `movedAt` seconds in where that is given: late
// enough for a module to have settled into what it does standing.
template <class Module>
void ExpectNoSteps(Module* (*make)(), const std::vector<Move<Module>>& rows, int32_t buses, bool moduleRoad = false,
                   double movedAt = 0.0) {
    for (const Move<Module>& row : rows) {
        std::array<int32_t, 3> moves =
            row.frames >= 512 ? std::array<int32_t, 3>{8, 9, 11} : std::array<int32_t, 3>{40, 45, 51};
        if (movedAt > 0.0) {
            const int32_t shift = int32_t(std::ceil(movedAt * row.rate / row.frames)) - moves[0];
            for (int32_t& move : moves) move += shift;
        }
        for (int32_t move : moves) {
            // Moved, standing before, after, after the second move and
            // where it passes through.
            double steps[5] = {};
            for (int k = 0; k < 5; ++k) {
                if ((k == 3 && row.thenAfter == 0) || (k == 4 && std::isnan(row.via))) continue;
                steps[k] = WorstStep(make, row, move, k, moduleRoad, buses);
            }
            const double standing = std::max({steps[1], steps[2], steps[3], steps[4]});
            EXPECT_LT(steps[0], 1.5 * standing)
                << row.name << " " << row.from << " -> " << row.to << " at " << row.rate << " Hz, blocks of "
                << row.frames << ", block " << move << (moduleRoad ? ", module road" : "") << ": "
                << steps[0] / standing << " x standing";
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

// The multi-input ratio's curve changed, or its Cyclic switch turned, with
// three inputs, at a position between two of them on both sides of the
// switch: Cyclic moves every position, so the mix goes over to another pair
// or another point between them. On both roads.
TEST(ParameterMove, MultiRatioCurveAndCyclicSwitchWithoutAStep) {
    using M = YProportionMulti;
    const auto at30 = [](M& m) { SetSteady(m.Ratio, 0.3); };
    const auto at80 = [](M& m) { SetSteady(m.Ratio, 0.8); };
    const std::vector<Move<M>> rows = {
        {"curve at 30 %", LH_ITEM(M, Mode), kCrossfadeConstantPower, kCrossfadeLinear, at30},
        {"curve at 80 %", LH_ITEM(M, Mode), kCrossfadeSquared, kCrossfadeCut, at80},
        {"cyclic at 30 %", LH_ITEM(M, Cyclic), 0, 1, at30},
        {"cyclic at 80 %", LH_ITEM(M, Cyclic), 1, 0, at80},
        {"cyclic, long blocks", LH_ITEM(M, Cyclic), 0, 1, at80, 512},
        // Switched back 2 ms later, while the first switch still fades.
        {"cyclic and back", LH_ITEM(M, Cyclic), 0, 1, at80, 32, 3, 0},
        {"curve twice", LH_ITEM(M, Mode), kCrossfadeConstantPower, kCrossfadeLinear, at30, 32, 3, kCrossfadeSquared},
    };
    const auto make = []() -> M* {
        auto* m = new M(YPluginCreateInfo{});
        m->SetInputCount(3);
        return m;
    };
    ExpectNoSteps<M>(make, rows, 3);
    ExpectNoSteps<M>(make, rows, 3, true);
}

// The pan law moved with the panorama off centre, where the law scales
// both outputs. On both roads.
TEST(ParameterMove, VolPanLawMovesWithoutAStep) {
    using M = YGainPan;
    const auto left = [](M& m) { SetSteady(m.Panorama, -0.7); };
    const auto right = [](M& m) { SetSteady(m.Panorama, 0.5); };
    const std::vector<Move<M>> rows = {
        {"law", LH_ITEM(M, PanoramaLaw), 6, 0, left},
        {"law", LH_ITEM(M, PanoramaLaw), 0, 12, right},
        {"law, long blocks", LH_ITEM(M, PanoramaLaw), 6, -12, left, 512},
        // Moved again 2 ms later, while the first move still fades.
        {"law twice", LH_ITEM(M, PanoramaLaw), 6, 0, left, 32, 3, 12},
    };
    ExpectNoSteps<M>(MakeNested<M>, rows, 1);
    ExpectNoSteps<M>(MakeNested<M>, rows, 1, true);
}

// The panorama or the width moved across the centre, where the law's gains
// turn a corner: at short and long blocks, and moved back while the glide
// is under way. On the module road.
TEST(ParameterMove, VolPanPanoramaAndWidthCrossTheCentreWithoutAStep) {
    using M = YGainPan;
    const double centre = 0.0;
    const std::vector<Move<M>> rows = {
        {"panorama", LH_ITEM(M, Panorama), -0.6, 0.6, nullptr, 1, 0, 0.0, 1500, kRate, centre},
        {"panorama", LH_ITEM(M, Panorama), -0.6, 0.6, nullptr, 32, 0, 0.0, 20, kRate, centre},
        {"panorama", LH_ITEM(M, Panorama), 0.6, -0.6, nullptr, 512, 0, 0.0, 20, kRate, centre},
        {"panorama back", LH_ITEM(M, Panorama), -0.6, 0.6, nullptr, 32, 3, -0.6, 20, kRate, centre},
        {"width", LH_ITEM(M, Widening), -0.5, 0.5, nullptr, 1, 0, 0.0, 1500, kRate, centre},
        {"width", LH_ITEM(M, Widening), -0.5, 0.5, nullptr, 32, 0, 0.0, 20, kRate, centre},
        {"width", LH_ITEM(M, Widening), 0.5, -0.5, nullptr, 512, 0, 0.0, 20, kRate, centre},
        {"width back", LH_ITEM(M, Widening), -0.5, 0.5, nullptr, 32, 3, -0.5, 20, kRate, centre},
    };
    ExpectNoSteps<M>(MakeNested<M>, rows, 1, true);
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

// The six-band module as one band with a temporary gain, its first
// processor compressing the band it drives.
static void RaisedBand(YCompanderMB& m) {
    m.SetCrossoverType(kCrossoverParallel);
    m.SetBandCount(1);
    m.SetTempGain(12.0);
    SetSteady(m.Band(0).Processor1.Threshold, 0.25);
    SetSteady(m.Band(0).Processor1.Ratio, 2.0);
}

// The single dynamics module with its first processor compressing and a
// temporary gain of kDecibels (none at 0).
template <int kDecibels>
void CompressingRaised(YCompander& m) {
    SetSteady(m.Processor1.Threshold, 0.25);
    SetSteady(m.Processor1.Ratio, 2.0);
    if (kDecibels != 0) SetSteady(m.TempGain, double(kDecibels));
}

// The first processor switched on where no section worked (the processor
// passed the signal at a constant): with a temporary gain, or the
// maximizer, the gain it works with at once differs from that constant,
// and it fades there from it.
TEST(ParameterMove, DynamicsSectionOnFromPassingWithoutAStep) {
    using M = YCompander;
    constexpr auto compressing = CompressingRaised<0>;
    constexpr auto raised = CompressingRaised<3>;
    constexpr auto raised12 = CompressingRaised<12>;
    const auto maximized = [](M& m) {
        compressing(m);
        SetSteady(m.Maximize, 0.5);
    };
    static constexpr auto maximized4 = [](M& m) {
        compressing(m);
        SetSteady(m.Processor1.Ratio, 4.0);
        SetSteady(m.Maximize, 0.5);
    };
    const auto inAndOut = [](M& m) {
        compressing(m);
        SetSteady(m.InputGain, 12.0);
        SetSteady(m.OutputGain, -12.0);
    };
    // A quick attack, the detector listening through the side-chain
    // equaliser: one band, a low shelf that raises the sine by 12 dB. The
    // detector must already stand at the level the shelf gives, or the gain
    // falls by the shelf's share of the reduction within the attack.
    const auto shelved = [](M& m) {
        maximized4(m);
        SetSteady(m.Attack, 0.001);
        lh::test::ShelveSideChain(m, 12.0);
    };
    const std::vector<Move<M>> rows = {
        {"processor 1", LH_ITEM(M, Processor1.On), 0, 1, compressing},
        {"processor 1, temp gain", LH_ITEM(M, Processor1.On), 0, 1, raised},
        {"processor 1, temp gain", LH_ITEM(M, Processor1.On), 0, 1, raised, 512},
        {"processor 1, maximize", LH_ITEM(M, Processor1.On), 0, 1, maximized},
        {"processor 1, maximize", LH_ITEM(M, Processor1.On), 0, 1, maximized, 512},
        // Ratio 4 nearly doubles the make-up: a detector that started from
        // nothing would let the gain fall within the attack by more than
        // the rows at ratio 2 show.
        {"processor 1, ratio 4, maximize", LH_ITEM(M, Processor1.On), 0, 1, maximized4},
        {"processor 1, ratio 4, maximize", LH_ITEM(M, Processor1.On), 0, 1, maximized4, 512},
        // Driven far above the threshold: the detector must already stand
        // at the signal's level, or the gain falls by the whole reduction
        // a millisecond after the switch.
        {"processor 1, 12 dB temp gain", LH_ITEM(M, Processor1.On), 0, 1, raised12},
        {"processor 1, 12 dB temp gain", LH_ITEM(M, Processor1.On), 0, 1, raised12, 512},
        // Off and on again a block later: passing, the detector went on.
        {"processor 1 off and on", LH_ITEM(M, Processor1.On), 1, 0, raised12, 32, 1, 1},
        {"processor 1, 12 dB in, -12 dB out", LH_ITEM(M, Processor1.On), 0, 1, inAndOut},
        {"processor 1, 12 dB in, -12 dB out", LH_ITEM(M, Processor1.On), 0, 1, inAndOut, 512},
        {"processor 1, side-chain shelf", LH_ITEM(M, Processor1.On), 0, 1, shelved},
        {"processor 1, side-chain shelf", LH_ITEM(M, Processor1.On), 0, 1, shelved, 512},
    };
    ExpectNoSteps<M>(MakeNested<M>, rows, 2);

    // A band of the six-band module, its detector driven by the module's
    // temporary gain.
    using MB = YCompanderMB;
    const std::vector<Move<MB>> bandRows = {
        {"band processor 1, temp gain", LH_ITEM(MB, Band(0).Processor1.On), 0, 1, RaisedBand},
        {"band processor 1, temp gain", LH_ITEM(MB, Band(0).Processor1.On), 0, 1, RaisedBand, 512},
    };
    ExpectNoSteps<MB>([]() { return new MB(YPluginCreateInfo{}); }, bandRows, 1);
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

// The six-band module with a temporary gain while its band compresses: the
// band's ratio moved, or its first processor switched, changes how much of
// the temporary gain the output undoes, and the output glides to it.
TEST(ParameterMove, DynamicsMBTempGainReversalMovesWithoutAStep) {
    using M = YCompanderMB;
    const auto raised = RaisedBand;
    const std::vector<Move<M>> rows = {
        {"ratio 1", LH_ITEM(M, Band(0).Processor1.Ratio), 2.0, 4.0, raised},
        {"ratio 1", LH_ITEM(M, Band(0).Processor1.Ratio), 4.0, 1.0, raised},
        {"ratio 1", LH_ITEM(M, Band(0).Processor1.Ratio), 1.0, 8.0, raised, 512},
        {"processor 1", LH_ITEM(M, Band(0).Processor1.On), 1, 0, raised},
    };
    ExpectNoSteps<M>([]() { return new M(YPluginCreateInfo{}); }, rows, 1);
}

// The same moves 170 ms in, where the band has long built up its
// compression: the band lets go of it (or takes it up) within a few
// milliseconds, and the output must undo the temporary gain at that pace,
// or the band's freed level comes out raised until the reversal catches
// up. At short and long blocks; the blocks measured reach past any glide.
TEST(ParameterMove, DynamicsMBTempGainReversalMovesLateWithoutAStep) {
    using M = YCompanderMB;
    static constexpr auto raised = RaisedBand;
    // Half wet: the mix scales the output's gain towards 1 on the way too.
    const auto halfWet = [](M& m) {
        raised(m);
        m.SetDryWet(0.5);
    };
    const auto past = [](int32_t frames) { return int32_t(std::ceil(0.3 * kRate / frames)); };
    std::vector<Move<M>> rows;
    for (int32_t frames : {32, 128, 256, 512}) {
        rows.push_back(
            {"ratio 1", LH_ITEM(M, Band(0).Processor1.Ratio), 4.0, 1.0, raised, frames, 0, 0.0, past(frames)});
        rows.push_back(
            {"ratio 1", LH_ITEM(M, Band(0).Processor1.Ratio), 1.0, 4.0, raised, frames, 0, 0.0, past(frames)});
        rows.push_back({"processor 1", LH_ITEM(M, Band(0).Processor1.On), 1, 0, raised, frames, 0, 0.0, past(frames)});
    }
    // Moved back 3 ms and 5 ms later, while the band and the output are
    // still on their way: both turn with their slope.
    rows.push_back({"ratio 1 back", LH_ITEM(M, Band(0).Processor1.Ratio), 4.0, 1.0, raised, 32, 5, 4.0, past(32)});
    rows.push_back({"ratio 1 back", LH_ITEM(M, Band(0).Processor1.Ratio), 4.0, 1.0, raised, 128, 2, 4.0, past(128)});
    rows.push_back(
        {"ratio 1 half wet", LH_ITEM(M, Band(0).Processor1.Ratio), 4.0, 1.0, halfWet, 128, 0, 0.0, past(128)});
    rows.push_back(
        {"ratio 1 half wet", LH_ITEM(M, Band(0).Processor1.Ratio), 1.0, 4.0, halfWet, 512, 0, 0.0, past(512)});
    ExpectNoSteps<M>([]() { return new M(YPluginCreateInfo{}); }, rows, 1, false, 0.17);
}

// While the first processor compresses: the release law changed between
// the fixed, automatic and level-led modes, and the automatic modes' speed
// moved. The gain in use goes on; only the way it releases changes.
TEST(ParameterMove, DynamicsReleaseModeAndAutoSpeedMoveWithoutAStep) {
    using M = YCompander;
    static constexpr auto releasing = [](M& m, int32_t mode) {
        SetSteady(m.Processor1.Threshold, 0.25);
        SetSteady(m.Processor1.Ratio, 4.0);
        Put(m.ReleaseTime, mode);
    };
    const auto compressing = [](M& m) { releasing(m, kReleaseManual); };
    const auto automatic = [](M& m) { releasing(m, kReleaseAutomatic); };
    const auto automaticFast = [](M& m) { releasing(m, kReleaseAutomaticFast); };
    const std::vector<Move<M>> rows = {
        {"release mode", LH_ITEM(M, ReleaseTime), kReleaseManual, kReleaseAutomatic, compressing},
        {"release mode", LH_ITEM(M, ReleaseTime), kReleaseManual, kReleaseAutomaticFast, compressing},
        {"release mode", LH_ITEM(M, ReleaseTime), kReleaseAutomatic, kReleaseManual, compressing},
        {"release mode", LH_ITEM(M, ReleaseTime), kReleaseAutomatic, kReleaseAutomaticFast, compressing},
        {"release mode", LH_ITEM(M, ReleaseTime), kReleaseLinear1, kReleaseAutomatic, compressing},
        {"release mode", LH_ITEM(M, ReleaseTime), kReleaseOpto, kReleaseAutomaticFast, compressing},
        {"release mode", LH_ITEM(M, ReleaseTime), kReleaseAutomatic, kReleaseLinear2, compressing},
        {"release mode", LH_ITEM(M, ReleaseTime), kReleaseManual, kReleaseOpto, compressing, 512},
        // Back again 2 ms later, while the release runs on the new law.
        {"release mode twice", LH_ITEM(M, ReleaseTime), kReleaseManual, kReleaseAutomatic, compressing, 32, 3,
         kReleaseManual},
        {"auto speed", LH_ITEM(M, Speed), 1.0, 0.1, automatic},
        {"auto speed", LH_ITEM(M, Speed), 0.1, 2.0, automaticFast},
        {"auto speed", LH_ITEM(M, Speed), 1.0, 0.01, automaticFast, 512},
    };
    ExpectNoSteps<M>(MakeNested<M>, rows, 2);
}

namespace {

// The saturator compressing into a saturating shaper.
void Companding(YWarmth& m) {
    SetSteady(m.Threshold, 0.6);
    Put(m.CompanderOn, 1);
    SetSteady(m.CompanderThreshold, 0.3);
    SetSteady(m.CompanderRatio, 4.0);
}

}  // namespace

// The saturator's compander settings moved while it compresses into a
// saturating shaper: each changes the gain a level gets at once, which the
// shaper would hear as a step before the gain is undone.
TEST(ParameterMove, SaturatorCompanderMovesWithoutAStep) {
    using M = YWarmth;
    const auto companding = Companding;
    const std::vector<Move<M>> rows = {
        {"compander", LH_ITEM(M, CompanderOn), 0, 1, companding},
        {"compander", LH_ITEM(M, CompanderOn), 1, 0, companding},
        {"compander twice", LH_ITEM(M, CompanderOn), 1, 0, companding, 32, 3, 1},
        {"compander threshold", LH_ITEM(M, CompanderThreshold), 0.3, 0.4, companding},
        {"compander ratio", LH_ITEM(M, CompanderRatio), 4.0, 20.0, companding},
        {"compander output", LH_ITEM(M, CompanderOutput), 0.0, 6.0, companding},
        {"compander dry/wet", LH_ITEM(M, CompanderDryWet), 1.0, 0.5, companding},
        {"compander attack", LH_ITEM(M, CompanderAttack), 0.01, 0.001, companding},
        {"compander release", LH_ITEM(M, CompanderRelease), 0.1, 0.01, companding},
        {"compander output", LH_ITEM(M, CompanderOutput), 0.0, -6.0, companding, 512},
        // Moved again 2 ms later, while the first move still fades.
        {"compander threshold twice", LH_ITEM(M, CompanderThreshold), 0.3, 0.4, companding, 32, 3, 0.3},
    };
    ExpectNoSteps<M>(MakeNested<M>, rows, 1);
}

namespace {

// A parent whose second name makes its saturator band the limiter.
class CeilingParent : public YPassThroughModule {
public:
    CeilingParent() : YPassThroughModule(YPluginCreateInfo{}, "YCeilingMB", "Test", 1) {}
};

struct CeilingMove {
    const char* name;
    double amplitude;        // of the sine
    int32_t frames, factor;  // host block, oversampling
    double from, to;         // the ceiling, dB
    double rate = kRate;
    // The plug-in's longest piece (0: the host block's): a longer host
    // block runs in pieces of it, and the frame clamps after the last.
    int32_t piece = 0;
    // The block of the move throws once all its pieces have run, before
    // the frame has clamped it. A block long enough for the move's samples
    // to be out of the oversampler within it: the block after it stands at
    // the new ceiling.
    bool moveBlockThrows = false;
};

// A limiter band whose block can be made to fail once its pieces have run:
// the frame's clamp, asking for the ceiling, gets an exception, which
// leaves the block unfinished.
class FailingLimiter : public YWarmth {
public:
    FailingLimiter() : YWarmth(YPluginCreateInfo{}) {}
    double GetOutputCeiling() const override {
        if (failsAtClamp) {
            failsAtClamp = false;
            throw YException(YString::Literal("limiter failed"));
        }
        return YWarmth::GetOutputCeiling();
    }
    mutable bool failsAtClamp = false;
};

struct CeilingRun {
    double bend = 0.0;     // the worst second difference from the move on
    double peak = 0.0;     // the largest output once the move has settled
    double highest = 0.0;  // the largest output from the move on
};

// The limiter band run through its own frame (which clamps its output at
// the ceiling after the oversampler), a sine of the row's amplitude in:
// the ceiling moved at block `move` (moved) or standing at `at` all along.
// The blocks from the move on allocate nothing.
CeilingRun RunCeiling(const CeilingMove& row, int32_t move, bool moved, double at) {
    CeilingParent parent;
    parent.Initialize();
    auto* band = new FailingLimiter;
    band->Options().Set(0, 0, true);
    parent.AttachChild(band, false);
    EXPECT_TRUE(band->IsLimiter());
    band->SetOversamplingFactor(row.factor);
    band->UpdateOversamplingFactor();
    ModuleHarness<YWarmth> h(band, row.frames, 2, row.rate);
    if (row.piece > 0) {
        band->SetHostMaxBlockSize(row.piece);
        h.host.ApplyConfiguration(false);
        EXPECT_EQ(band->GetInternalMaxBlockSize(), row.piece) << row.name;
    }
    EXPECT_EQ(band->GetFactorInUse(), row.factor) << row.name;
    SetSteady(band->OutputGain, moved ? row.from : at);
    band->UpdateFromParameters();
    // Settled once the glide's samples are out of the oversampler, its
    // delay and its response's length on; measured a while past that.
    const YFilter* oversampler = band->GetOversampler();
    const int32_t delay =
        oversampler != nullptr ? oversampler->GetResamplingLatency() + oversampler->GetResamplingTail() : 0;
    const bool throws = moved && row.moveBlockThrows;
    // A block that throws had the move's samples out before it failed.
    const int32_t settled = throws ? move + 1 : move + (delay + int32_t(0.005 * row.rate)) / row.frames + 2;
    const int32_t past = settled - move + std::max(30, int32_t(0.02 * row.rate) / row.frames);
    lh::test::BendMeter bends;
    CeilingRun run;
    std::optional<lh::test::AllocationCounter> counter;
    for (int32_t block = 0; block < move + past; ++block) {
        if (block == move) {
            if (moved) lh::test::Set(band->OutputGain, row.to);
            band->failsAtClamp = throws;
        }
        // The exception allocates: counted from the block after it.
        if (block == move + (throws ? 1 : 0)) counter.emplace();
        FillSine(h, block, row.frames, 1, row.rate);
        for (std::vector<float>& channel : h.in) {
            for (float& x : channel) x *= float(row.amplitude / 0.25);
        }
        h.Process(row.frames);
        // What a failed block leaves is its host's to handle.
        if (throws && block == move) continue;
        bends.Take(h.out, row.frames, block >= move);
        for (int32_t c = 0; c < 2 && block >= move; ++c) {
            for (int32_t i = 0; i < row.frames; ++i) {
                const double x = std::fabs(h.out[size_t(c)][size_t(i)]);
                run.highest = std::max(run.highest, x);
                if (block >= settled) run.peak = std::max(run.peak, x);
            }
        }
    }
    EXPECT_EQ(counter->Count(), 0) << row.name;
    run.bend = bends.worst;
    return run;
}

}  // namespace

// The limiter's ceiling moved while the frame clamps the output at it: with
// oversampling the clamp follows the ceiling's glide as the signal comes
// out of the oversampler, instead of stepping to the new ceiling at once;
// without, it clamps each block at the ceiling the block glided through.
// A sine loud enough to reach either ceiling, one below both, one between
// them, at short blocks and long, up and down; and the plain sine at
// every block size, from a sample to blocks the frame cuts into pieces
// (whose one clamp after the block must hold the highest ceiling of its
// pieces). The output never goes over the higher ceiling, and once the
// move settles it stands within the new one.
TEST(ParameterMove, LimiterCeilingMovesWithoutAStepAtTheClamp) {
    std::vector<CeilingMove> rows = {
        {"loud, down", 2.0, 32, 2, -3.0, -9.0},
        {"loud, up", 2.0, 32, 2, -9.0, -3.0},
        {"loud, down far", 2.0, 32, 2, -3.0, -24.0},
        {"loud, sample blocks", 2.0, 1, 2, -3.0, -9.0},
        {"loud, long blocks", 2.0, 512, 2, -3.0, -9.0},
        {"loud, four times", 2.0, 32, 4, -3.0, -9.0},
        {"loud, at 22.05 kHz", 2.0, 32, 2, -3.0, -9.0, 22050.0},
        {"between the two", 0.6, 32, 2, -3.0, -9.0},
        {"below both", 0.1, 32, 2, -3.0, -9.0},
        {"loud, not oversampled", 2.0, 32, 1, -3.0, -9.0},
        {"loud, up, not oversampled", 2.0, 32, 1, -9.0, -3.0},
        {"loud, sample blocks, not oversampled", 2.0, 1, 1, -3.0, -9.0},
        {"loud, long blocks, not oversampled", 2.0, 512, 1, -3.0, -9.0},
        {"between the two, not oversampled", 0.6, 32, 1, -3.0, -9.0},
        {"between the two, up, not oversampled", 0.6, 32, 1, -9.0, -3.0},
        {"loud, cut into pieces", 2.0, 4096, 2, -3.0, -9.0},
        {"loud, cut into pieces, not oversampled", 2.0, 4096, 1, -3.0, -9.0},
        // Each host block in pieces: the clamp at the block's end covers the
        // pieces that glided before it.
        {"loud, down, blocks in pieces, not oversampled", 2.0, 512, 1, -3.0, -9.0, kRate, 128},
        {"loud, up, blocks in pieces, not oversampled", 2.0, 512, 1, -9.0, -3.0, kRate, 128},
        {"loud, down, blocks in pieces", 2.0, 512, 2, -3.0, -9.0, kRate, 128},
        // Oversampled, a host block longer than the oversampler was prepared
        // for runs as several runs of it, each in pieces again: the clamp
        // after the last run holds the highest ceiling of all of them.
        {"loud, up, blocks in pieces", 2.0, 512, 2, -9.0, -3.0, kRate, 128},
        {"loud, down, blocks in short pieces", 2.0, 512, 2, -3.0, -9.0, kRate, 32},
        {"loud, down, long blocks in pieces", 2.0, 4096, 2, -3.0, -9.0, kRate, 256},
        {"loud, down, blocks in pieces, four times", 2.0, 512, 4, -3.0, -9.0, kRate, 128},
        // The block that glides down throws once its pieces have run: the
        // next block is clamped at its own ceiling, not at the failed
        // block's higher one (its pieces tell the block apart).
        {"loud, down, long blocks, the moving block throws", 2.0, 4096, 2, -3.0, -9.0, kRate, 0, true},
        {"loud, down, long blocks in pieces, the moving block throws", 2.0, 4096, 2, -3.0, -9.0, kRate, 256, true},
        {"loud, down, long blocks, four times, the moving block throws", 2.0, 4096, 4, -3.0, -9.0, kRate, 0, true},
    };
    for (const int32_t frames : {1, 32, 64, 512, 4096}) {
        for (const int32_t factor : {1, 2}) {
            rows.push_back({"down", 0.25, frames, factor, 0.0, -6.0});
            rows.push_back({"up", 0.25, frames, factor, -6.0, 0.0});
            rows.push_back({"down across the range", 0.25, frames, factor, 0.0, -24.0});
            rows.push_back({"up across the range", 0.25, frames, factor, -24.0, 0.0});
        }
    }
    for (const CeilingMove& row : rows) {
        const std::array<int32_t, 3> moves =
            row.frames >= 512 ? std::array<int32_t, 3>{8, 9, 11} : std::array<int32_t, 3>{40, 45, 51};
        for (const int32_t move : moves) {
            const CeilingRun moved = RunCeiling(row, move, true, 0.0);
            const CeilingRun before = RunCeiling(row, move, false, row.from);
            const CeilingRun after = RunCeiling(row, move, false, row.to);
            const double standing = std::max(before.bend, after.bend);
            const std::string where = std::string(row.name) + ", blocks of " + std::to_string(row.frames) +
                                      ", factor " + std::to_string(row.factor) + ", block " + std::to_string(move);
            // Around a failed block the host's silence bends the output.
            if (!row.moveBlockThrows) {
                EXPECT_LT(moved.bend, 1.5 * standing) << where << ": " << moved.bend / standing << " x standing";
            }
            EXPECT_LE(moved.peak, std::pow(10.0, row.to / 20.0) * (1.0 + 1e-6)) << where;
            EXPECT_LE(moved.highest, std::pow(10.0, std::max(row.from, row.to) / 20.0) * (1.0 + 1e-6)) << where;
        }
    }
}

// A sine far above the ceiling comes out of the limiter with its peaks at
// the ceiling exactly, oversampled or not, at every block length: the
// frame clamps on whichever road the block takes.
TEST(LimiterCeiling, ALoudSinePeaksAtTheCeilingExactly) {
    constexpr double kCeiling = -6.0;
    const float ceiling = float(std::exp(kCeiling * 0.11512925464970228));
    for (const int32_t frames : {1, 32, 512}) {
        for (const int32_t factor : {1, 2, 4}) {
            const CeilingMove row{"standing", 4.0, frames, factor, kCeiling, kCeiling};
            const CeilingRun run = RunCeiling(row, frames >= 512 ? 8 : 40, false, kCeiling);
            EXPECT_EQ(run.peak, double(ceiling)) << "blocks of " << frames << ", factor " << factor;
        }
    }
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

// The saturator's curve changed, switched off or on, or its threshold
// moved, while it saturates the sine; on both roads.
TEST(ParameterMove, SaturatorCurveAndThresholdMoveWithoutAStep) {
    using M = YWarmth;
    const auto saturating = [](M& m) { SetSteady(m.Threshold, 0.6); };
    // At a threshold of 0 and no even harmonics the curves run
    // anti-aliased.
    const auto antialiased = [](M& m) {
        SetSteady(m.Threshold, 0.0);
        SetSteady(m.EvenHarmonics, 0.0);
        Put(m.Antialiasing, 1);
    };
    const std::vector<Move<M>> rows = {
        {"threshold", LH_ITEM(M, Threshold), 0.6, 0.3},
        {"threshold", LH_ITEM(M, Threshold), 0.3, 0.9},
        {"threshold, long blocks", LH_ITEM(M, Threshold), 0.6, 0.2, nullptr, 512},
        {"curve", LH_ITEM(M, Mode), 0, 4, saturating},
        {"curve", LH_ITEM(M, Mode), 1, 3, saturating},
        {"curve off", LH_ITEM(M, Mode), 0, YWarmth::kDisabledMode, saturating},
        {"curve on", LH_ITEM(M, Mode), YWarmth::kDisabledMode, 2, saturating},
        // Changed back, or on to a third curve, 2 ms later, while the first
        // change still fades.
        {"curve and back", LH_ITEM(M, Mode), 0, 4, saturating, 32, 3, 0},
        {"curve twice", LH_ITEM(M, Mode), 0, 4, saturating, 32, 3, 8},
        // Anti-aliased, each curve runs from its own channels' histories:
        // the new one's taken over at the move, swapped at the move back.
        {"curve, anti-aliased", LH_ITEM(M, Mode), 0, 4, antialiased},
        {"curve and back, anti-aliased", LH_ITEM(M, Mode), 0, 4, antialiased, 32, 3, 0},
        // The anti-aliased kernel sounds apart from the plain one: switched
        // on or off, or left as even harmonics come in, it fades too. The
        // even harmonics ramp across their block: long blocks, where a ramp
        // is slow.
        {"anti-aliasing on", LH_ITEM(M, Antialiasing), 0, 1, antialiased},
        {"anti-aliasing off", LH_ITEM(M, Antialiasing), 1, 0, antialiased},
        {"anti-aliasing on and back", LH_ITEM(M, Antialiasing), 0, 1, antialiased, 32, 3, 0},
        {"even harmonics from 0", LH_ITEM(M, EvenHarmonics), 0, 0.3, antialiased, 512},
        {"even harmonics to 0", LH_ITEM(M, EvenHarmonics), 0.3, 0, antialiased, 512},
    };
    ExpectNoSteps<M>(MakeNested<M>, rows, 1);
    ExpectNoSteps<M>(MakeNested<M>, rows, 1, true);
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

namespace {

// What breaks into a module's run: a set-up, or the clear that follows a
// bypass fade once the module stops being processed.
enum class Restart { SetUp, Clear };

// A module set to `from`, run, set to `to`, run `fading` more blocks (the
// fade to `to` under way), set up again or cleared and run one block,
// against a fresh module standing at `to` over the same block: the block
// after a set-up or a clear takes the setting as it stands, with no fade
// from before and no state the run left.
template <class Module>
void ExpectSetUpTakesTheSetting(Module* (*make)(), const Move<Module>& row, int32_t buses,
                                Restart restart = Restart::SetUp, int32_t fading = 0, bool moduleRoad = false) {
    constexpr int32_t kFrames = 64;
    ModuleHarness<Module> moved(make(), kFrames), fresh(make(), kFrames);
    for (ModuleHarness<Module>* h : {&moved, &fresh}) {
        if (row.setUp != nullptr) row.setUp(*h->module);
    }
    const auto run = [&](ModuleHarness<Module>& h) {
        if (moduleRoad) {
            h.Road(kFrames);
        } else {
            h.Process(kFrames);
        }
    };
    Put(row.item(*moved.module), row.from);
    int32_t block = 0;
    for (; block < 4; ++block) {
        FillSine(moved, block, kFrames, buses);
        run(moved);
    }
    Put(row.item(*moved.module), row.to);
    for (; block < 4 + fading; ++block) {
        FillSine(moved, block, kFrames, buses);
        run(moved);
    }
    if (restart == Restart::SetUp) {
        moved.SetUp(2, kFrames);
    } else {
        // The clear may come on the audio thread.
        lh::test::AllocationCounter counter;
        moved.module->ClearTreeAudioState();
        EXPECT_EQ(counter.Count(), 0) << row.name << ", cleared after " << fading << " blocks of fade";
    }
    Put(row.item(*fresh.module), row.to);
    FillSine(moved, block, kFrames, buses);
    FillSine(fresh, block, kFrames, buses);
    run(moved);
    run(fresh);
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < kFrames; ++i) {
            ASSERT_EQ(moved.out[size_t(c)][size_t(i)], fresh.out[size_t(c)][size_t(i)])
                << row.name << (moduleRoad ? ", module road" : "")
                << (restart == Restart::SetUp ? ", set up" : ", cleared") << " after " << fading
                << " blocks of fade, channel " << c << ", sample " << i;
        }
    }
}

// A setting moved and, `row.thenAfter` blocks later while the fade runs,
// moved back to `row.then` (its first setting): the fade turns round where
// it stands, so that one fade length after the move back the module gives
// exactly what it gives standing at the first setting all along, not a
// second fade later. On the road asked for.
template <class Module>
void ExpectTurnedBackWithinAFade(Module* (*make)(), const Move<Module>& row, int32_t buses, bool moduleRoad) {
    constexpr int32_t kMove = 10;
    constexpr int32_t kFadeSamples = int32_t(0.01 * kRate);
    const int32_t back = kMove + row.thenAfter;
    const int32_t settled = back + (kFadeSamples + row.frames - 1) / row.frames + 1;
    ModuleHarness<Module> moved(make(), row.frames), standing(make(), row.frames);
    for (ModuleHarness<Module>* h : {&moved, &standing}) {
        if (row.setUp != nullptr) row.setUp(*h->module);
        Put(row.item(*h->module), row.from);
    }
    for (int32_t block = 0; block < settled + 12; ++block) {
        if (block == kMove) Put(row.item(*moved.module), row.to);
        if (block == back) Put(row.item(*moved.module), row.then);
        for (ModuleHarness<Module>* h : {&moved, &standing}) {
            FillSine(*h, block, row.frames, buses);
            if (moduleRoad) {
                h->Road(row.frames);
            } else {
                h->Process(row.frames);
            }
        }
        if (block < settled) continue;
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < row.frames; ++i) {
                ASSERT_EQ(moved.out[size_t(c)][size_t(i)], standing.out[size_t(c)][size_t(i)])
                    << row.name << (moduleRoad ? ", module road" : "") << ": block " << block << " (" << block - back
                    << " after the move back), channel " << c << ", sample " << i;
            }
        }
    }
}

// Steady levels on every channel of every bus, each its own: the output is
// then the fade's envelope itself, where a corner shows at once.
template <class Module>
void FillLevels(ModuleHarness<Module>& h, int32_t frames, int32_t buses) {
    for (int32_t bus = 0; bus < buses; ++bus) {
        for (int32_t c = 0; c < 2; ++c) {
            std::fill_n(h.In(bus, c).begin(), frames, float(0.15 * (bus + 1) + 0.05 * c));
        }
    }
}

// The largest second difference of the output over steady levels, the
// setting moved to `row.to` at block 10 and, `row.thenAfter` blocks later
// (none at 0), on to `row.then`.
template <class Module>
double WorstBend(Module* (*make)(), const Move<Module>& row, int32_t buses, bool moduleRoad) {
    constexpr int32_t kMove = 10;
    ModuleHarness<Module> h(make(), row.frames, 2, row.rate);
    if (row.setUp != nullptr) row.setUp(*h.module);
    Put(row.item(*h.module), row.from);
    lh::test::BendMeter bends;
    for (int32_t block = 0; block < kMove + row.thenAfter + 40; ++block) {
        if (block == kMove) Put(row.item(*h.module), row.to);
        if (row.thenAfter > 0 && block == kMove + row.thenAfter) Put(row.item(*h.module), row.then);
        FillLevels(h, row.frames, buses);
        if (moduleRoad) {
            h.Road(row.frames);
        } else {
            h.Process(row.frames);
        }
        bends.Take(h.out, row.frames, block >= kMove);
    }
    return bends.worst;
}

// A fade turned round sets off with the slope it had: its envelope bends
// no more sharply than the larger of the two fades it joins run alone (to
// `row.to`, and from `row.from` to `row.then`), within a factor for the
// slope it carries over. A turn that drops the slope is a corner, bent
// some tens of times more sharply.
template <class Module>
void ExpectTurnWithoutACorner(Module* (*make)(), const Move<Module>& row, int32_t buses, bool moduleRoad) {
    Move<Module> first = row, straight = row;
    first.thenAfter = 0;
    straight.thenAfter = 0;
    straight.to = row.then;
    const double alone =
        std::max(WorstBend(make, first, buses, moduleRoad), WorstBend(make, straight, buses, moduleRoad));
    const double turned = WorstBend(make, row, buses, moduleRoad);
    ASSERT_GT(alone, 0.0) << row.name;
    EXPECT_LT(turned, 3.0 * alone) << row.name << (moduleRoad ? ", module road" : "") << ": " << turned / alone
                                   << " x the fades alone";
}

}  // namespace

TEST(ParameterMove, BlockAfterASetUpTakesTheSettingAsItStands) {
    ExpectSetUpTakesTheSetting<YProportionMulti>(
        []() -> YProportionMulti* {
            auto* m = new YProportionMulti(YPluginCreateInfo{});
            m->SetInputCount(3);
            return m;
        },
        {"cyclic", LH_ITEM(YProportionMulti, Cyclic), 0, 1, [](YProportionMulti& m) { SetSteady(m.Ratio, 0.8); }}, 3);
    ExpectSetUpTakesTheSetting<YProportion>([]() { return new YProportion(YPluginCreateInfo{}); },
                                            {"curve", LH_ITEM(YProportion, Mode), kCrossfadeConstantPower,
                                             kCrossfadeSquared, [](YProportion& m) { SetSteady(m.Ratio, 0.3); }},
                                            2);
    ExpectSetUpTakesTheSetting<YGainPan>(
        MakeNested<YGainPan>,
        {"law", LH_ITEM(YGainPan, PanoramaLaw), 6, 0, [](YGainPan& m) { SetSteady(m.Panorama, -0.7); }}, 1);
    ExpectSetUpTakesTheSetting<YWarmth>(
        MakeNested<YWarmth>, {"curve", LH_ITEM(YWarmth, Mode), 0, 4, [](YWarmth& m) { SetSteady(m.Threshold, 0.6); }},
        1);
}

// A set-up or a clear right at the move or in the middle of its fade, on
// every module that fades a setting: the saturator's curve shaped the sine
// with states that a clear must empty as well.
TEST(ParameterMove, BlockAfterAClearOrASetUpMidFadeTakesTheSettingAsItStands) {
    for (const Restart restart : {Restart::SetUp, Restart::Clear}) {
        for (const int32_t fading : {0, 2}) {
            ExpectSetUpTakesTheSetting<YProportionMulti>(
                []() -> YProportionMulti* {
                    auto* m = new YProportionMulti(YPluginCreateInfo{});
                    m->SetInputCount(3);
                    return m;
                },
                {"cyclic", LH_ITEM(YProportionMulti, Cyclic), 0, 1,
                 [](YProportionMulti& m) { SetSteady(m.Ratio, 0.8); }},
                3, restart, fading);
            ExpectSetUpTakesTheSetting<YProportion>(
                []() { return new YProportion(YPluginCreateInfo{}); },
                {"curve", LH_ITEM(YProportion, Mode), kCrossfadeConstantPower, kCrossfadeSquared,
                 [](YProportion& m) { SetSteady(m.Ratio, 0.3); }},
                2, restart, fading);
            ExpectSetUpTakesTheSetting<YGainPan>(
                MakeNested<YGainPan>,
                {"law", LH_ITEM(YGainPan, PanoramaLaw), 6, 0, [](YGainPan& m) { SetSteady(m.Panorama, -0.7); }}, 1,
                restart, fading);
            const auto saturating = [](YWarmth& m) { SetSteady(m.Threshold, 0.6); };
            // At a threshold of 0 and no even harmonics the curves run
            // anti-aliased, each channel with the last sample's history.
            const auto antialiased = [](YWarmth& m) {
                SetSteady(m.Threshold, 0.0);
                SetSteady(m.EvenHarmonics, 0.0);
                Put(m.Antialiasing, 1);
            };
            const std::vector<Move<YWarmth>> rows = {
                {"saturator curve", LH_ITEM(YWarmth, Mode), 0, 4, saturating},
                {"saturator curve off", LH_ITEM(YWarmth, Mode), 0, YWarmth::kDisabledMode, saturating},
                {"saturator curve, anti-aliased", LH_ITEM(YWarmth, Mode), 0, 4, antialiased},
                {"saturator curve on, anti-aliased", LH_ITEM(YWarmth, Mode), YWarmth::kDisabledMode, 1, antialiased},
            };
            for (const Move<YWarmth>& row : rows) {
                ExpectSetUpTakesTheSetting<YWarmth>(MakeNested<YWarmth>, row, 1, restart, fading);
            }
            // The compander's detectors heard the loud run and its gains
            // fade towards the new settings: a clear empties both, in the
            // module's own state and in one a parent lends it.
            const auto companding = [](YWarmth& m) {
                Companding(m);
                SetSteady(m.CompanderRelease, 0.5);
            };
            const std::vector<Move<YWarmth>> companderRows = {
                {"compander threshold", LH_ITEM(YWarmth, CompanderThreshold), 0.3, 0.05, companding},
                {"compander on", LH_ITEM(YWarmth, CompanderOn), 0, 1, companding},
                {"compander off", LH_ITEM(YWarmth, CompanderOn), 1, 0, companding},
            };
            for (const Move<YWarmth>& row : companderRows) {
                ExpectSetUpTakesTheSetting<YWarmth>(MakeNested<YWarmth>, row, 1, restart, fading);
                ExpectSetUpTakesTheSetting<YWarmth>([]() { return new YWarmth(YPluginCreateInfo{}); }, row, 1, restart,
                                                    fading);
            }
        }
    }
}

// Every fade that may be turned round, moved back 3 and 9 blocks (of 32
// samples; a fade lasts 15) into it, and in 7-sample blocks.
TEST(ParameterMove, SettingMovedBackMidFadeTurnsTheFadeRound) {
    for (const bool moduleRoad : {false, true}) {
        for (const int32_t after : {3, 9}) {
            {
                using M = YProportion;
                const auto at30 = [](M& m) { SetSteady(m.Ratio, 0.3); };
                for (const Move<M>& row : std::vector<Move<M>>{
                         {"ratio curve", LH_ITEM(M, Mode), kCrossfadeConstantPower, kCrossfadeLinear, at30, 32, after,
                          kCrossfadeConstantPower},
                         {"ratio curve, 7", LH_ITEM(M, Mode), kCrossfadeSquared, kCrossfadeCut, at30, 7, after * 4,
                          kCrossfadeSquared},
                     }) {
                    ExpectTurnedBackWithinAFade<M>([]() { return new M(YPluginCreateInfo{}); }, row, 2, moduleRoad);
                }
            }
            {
                using M = YProportionMulti;
                const auto at80 = [](M& m) { SetSteady(m.Ratio, 0.8); };
                for (const Move<M>& row : std::vector<Move<M>>{
                         {"multi cyclic", LH_ITEM(M, Cyclic), 0, 1, at80, 32, after, 0},
                         {"multi curve", LH_ITEM(M, Mode), kCrossfadeConstantPower, kCrossfadeLinear, at80, 32, after,
                          kCrossfadeConstantPower},
                     }) {
                    ExpectTurnedBackWithinAFade<M>(
                        []() -> M* {
                            auto* m = new M(YPluginCreateInfo{});
                            m->SetInputCount(3);
                            return m;
                        },
                        row, 3, moduleRoad);
                }
            }
            {
                using M = YGainPan;
                const auto left = [](M& m) { SetSteady(m.Panorama, -0.7); };
                ExpectTurnedBackWithinAFade<M>(
                    MakeNested<M>, {"pan law", LH_ITEM(M, PanoramaLaw), 6, 0, left, 32, after, 6}, 1, moduleRoad);
            }
            {
                using M = YWarmth;
                const auto saturating = [](M& m) { SetSteady(m.Threshold, 0.6); };
                for (const Move<M>& row : std::vector<Move<M>>{
                         {"saturator curve", LH_ITEM(M, Mode), 0, 4, saturating, 32, after, 0},
                         {"saturator curve off", LH_ITEM(M, Mode), 1, YWarmth::kDisabledMode, saturating, 32, after, 1},
                     }) {
                    ExpectTurnedBackWithinAFade<M>(MakeNested<M>, row, 1, moduleRoad);
                }
            }
        }
    }
}

// A setting moved on while its fade runs, 3 blocks (of 32) into it, over
// steady levels: the fade turns without a corner.
TEST(ParameterMove, FadeTurnedRoundKeepsItsSlope) {
    for (const bool moduleRoad : {false, true}) {
        {
            using M = YGainPan;
            const auto left = [](M& m) { SetSteady(m.Panorama, -0.7); };
            for (const Move<M>& row : std::vector<Move<M>>{
                     {"pan law down and up", LH_ITEM(M, PanoramaLaw), 6, 0, left, 32, 3, 12},
                     {"pan law back", LH_ITEM(M, PanoramaLaw), 6, 12, left, 32, 3, 6},
                 }) {
                ExpectTurnWithoutACorner<M>(MakeNested<M>, row, 1, moduleRoad);
            }
        }
        {
            using M = YProportion;
            const auto at30 = [](M& m) { SetSteady(m.Ratio, 0.3); };
            ExpectTurnWithoutACorner<M>([]() { return new M(YPluginCreateInfo{}); },
                                        {"ratio curve back", LH_ITEM(M, Mode), kCrossfadeConstantPower, kCrossfadeCut,
                                         at30, 32, 3, kCrossfadeConstantPower},
                                        2, moduleRoad);
        }
        {
            using M = YProportionMulti;
            const auto at80 = [](M& m) { SetSteady(m.Ratio, 0.8); };
            ExpectTurnWithoutACorner<M>(
                []() -> M* {
                    auto* m = new M(YPluginCreateInfo{});
                    m->SetInputCount(3);
                    return m;
                },
                {"multi cyclic back", LH_ITEM(M, Cyclic), 0, 1, at80, 32, 3, 0}, 3, moduleRoad);
        }
        {
            using M = YWarmth;
            const auto saturating = [](M& m) { SetSteady(m.Threshold, 0.1); };
            ExpectTurnWithoutACorner<M>(
                MakeNested<M>,
                {"saturator curve back", LH_ITEM(M, Mode), 0, YWarmth::kDisabledMode, saturating, 32, 3, 0}, 1,
                moduleRoad);
        }
    }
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
            if (counted) {
                EXPECT_EQ(*counted, 0) << c.rate << " " << c.frames << " -> " << c.to;
            }
            EXPECT_EQ(m.GetLatency(), int32_t(std::lround(c.rate * c.to)));
            return out;
        };
        const std::vector<double> moved = run(c.from, true), standing = run(c.to, false);
        double worst = 0.0;
        for (size_t i = 0; i < moved.size(); ++i) worst = std::max(worst, std::fabs(moved[i] - standing[i]));
        EXPECT_LT(worst, 1e-5) << c.rate << " Hz, " << c.frames << " frames, " << c.from << " -> " << c.to;
    }
}

// The levels, panorama and width of the volume and panorama module, the
// ratio's gain and the saturator's output gain moved at short blocks on
// the module road (a modular host calling the module with its items):
// each glides over at least a few milliseconds across blocks, as on the
// block road, instead of stepping within one block or at once. The volume
// module on a stereo pair, whose held output gain is the steady plan's one
// product; moved again while it glides, turning without a corner.
TEST(ParameterMove, LevelsOnTheModuleRoadGlideAtShortBlocks) {
    {
        using M = YGainPan;
        const std::vector<Move<M>> rows = {
            {"volume", LH_ITEM(M, Volume), 1.0, 0.5},
            {"volume up", LH_ITEM(M, Volume), 0.4, 0.8},
            {"volume to neutral", LH_ITEM(M, Volume), 0.5, 1.0},
            {"volume, blocks of 512", LH_ITEM(M, Volume), 1.0, 0.5, nullptr, 512},
            {"volume twice", LH_ITEM(M, Volume), 1.0, 0.5, nullptr, 32, 3, 0.8},
            {"gain", LH_ITEM(M, Gain), 0.0, -6.0},
            {"gain up", LH_ITEM(M, Gain), -6.0, 0.0},
            {"gain, blocks of 64", LH_ITEM(M, Gain), 0.0, -6.0, nullptr, 64},
            {"gain twice", LH_ITEM(M, Gain), 0.0, -6.0, nullptr, 32, 3, 3.0},
            {"gain left", LH_ITEM(M, GainLeft), 0.0, -6.0},
            {"gain right to 0 dB", LH_ITEM(M, GainRight), 6.0, 0.0},
            {"panorama", LH_ITEM(M, Panorama), 0.0, 0.6},
            {"panorama to centre", LH_ITEM(M, Panorama), -0.5, 0.0},
            {"panorama at a 0 dB law", LH_ITEM(M, Panorama), 0.3, 0.8, [](M& m) { SetSteady(m.PanoramaLaw, 0.0); }},
            {"panorama twice", LH_ITEM(M, Panorama), 0.0, 0.6, nullptr, 32, 3, 0.2},
            {"width", LH_ITEM(M, Widening), 0.0, 1.0},
            {"width narrower", LH_ITEM(M, Widening), -0.2, -0.8},
            {"width twice", LH_ITEM(M, Widening), 0.0, 1.0, nullptr, 32, 3, 0.3},
        };
        ExpectNoSteps<M>(MakeNested<M>, rows, 1, true);
        for (const Move<M>& row : rows) {
            if (row.thenAfter > 0) ExpectTurnWithoutACorner<M>(MakeNested<M>, row, 1, true);
        }
    }
    {
        using M = YProportion;
        const std::vector<Move<M>> rows = {{"gain", LH_ITEM(M, Gain), 0.0, -6.0}};
        ExpectNoSteps<M>([]() -> M* { return new M(YPluginCreateInfo{}); }, rows, 2, true);
    }
    {
        using M = YWarmth;
        const std::vector<Move<M>> rows = {{"output gain", LH_ITEM(M, OutputGain), 0.0, -6.0}};
        ExpectNoSteps<M>(MakeNested<M>, rows, 1, true);
    }
}

namespace {

// The ratio module with its side-chain, and the saturator, as the module
// road's tests make them.
YProportion* MakeRatio() { return new YProportion(YPluginCreateInfo{}); }

// Each row moved on the module road at each rate and block size, small and
// large, and (rows with a second move) turned back half way through its
// glide, which turns without a corner.
template <class Module>
void ExpectGlidesAtEveryRateAndBlockSize(Module* (*make)(), const std::vector<Move<Module>>& rows, int32_t buses,
                                         bool moduleRoad = true) {
    struct Case {
        double rate;
        int32_t frames;
    };
    const Case cases[] = {{48000, 1}, {48000, 32}, {48000, 64}, {48000, 512}, {22050, 32}, {384000, 32}, {384000, 512}};
    for (const Case& c : cases) {
        // Measured past the glide (5 ms) and a second move's.
        const int32_t glide = int32_t(0.005 * c.rate + 0.5);
        std::vector<Move<Module>> placed;
        for (Move<Module> row : rows) {
            row.rate = c.rate;
            row.frames = c.frames;
            row.blocksPast = std::max(20, 2 * glide / c.frames + 4);
            if (row.thenAfter > 0) row.thenAfter = std::max(1, glide / 2 / c.frames);
            placed.push_back(row);
        }
        ExpectNoSteps<Module>(make, placed, buses, moduleRoad);
        for (const Move<Module>& row : placed) {
            if (row.thenAfter > 0) ExpectTurnWithoutACorner<Module>(make, row, buses, moduleRoad);
        }
    }
}

// A host moving an item a little before every 4-sample block on the module
// road, over a quarter second: at the end the output stands near the
// module's standing there (a glide that lags a few milliseconds behind),
// not near where the move set off.
template <class Module>
void ExpectAutomationFollowed(Module* (*make)(), const Move<Module>& row, int32_t buses, bool moduleRoad = true) {
    constexpr int32_t kFrames = 4, kBlocks = 3000, kTail = 120;
    const auto tail = [&](bool moved, double at) {
        ModuleHarness<Module> h(make(), kFrames);
        if (row.setUp != nullptr) row.setUp(*h.module);
        Put(row.item(*h.module), moved ? row.from : at);
        std::vector<double> out;
        for (int32_t block = 0; block < kBlocks; ++block) {
            if (moved) Put(row.item(*h.module), row.from + (row.to - row.from) * double(block + 1) / kBlocks);
            FillSine(h, block, kFrames, buses);
            if (moduleRoad) {
                h.Road(kFrames);
            } else {
                h.Process(kFrames);
            }
            if (block < kBlocks - kTail) continue;
            for (int32_t c = 0; c < 2; ++c) out.insert(out.end(), h.out[size_t(c)].begin(), h.out[size_t(c)].end());
        }
        return out;
    };
    const auto distance = [](const std::vector<double>& a, const std::vector<double>& b) {
        double sum = 0.0;
        for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
        return std::sqrt(sum);
    };
    const std::vector<double> end = tail(false, row.to);
    const double span = distance(tail(false, row.from), end);
    ASSERT_GT(span, 0.0) << row.name;
    EXPECT_LT(distance(tail(true, 0.0), end), 0.1 * span) << row.name << (moduleRoad ? ", module road" : "");
}

// The ratio's volume, panorama and mix position moved a little, a lot and
// back while they glide.
std::vector<Move<YProportion>> RatioMoves() {
    using M = YProportion;
    return {
        {"volume", LH_ITEM(M, Volume), 1.0, 0.5},
        {"volume a little", LH_ITEM(M, Volume), 1.0, 0.95},
        {"volume to silence", LH_ITEM(M, Volume), 1.0, 0.0},
        {"volume back", LH_ITEM(M, Volume), 0.8, 0.2, nullptr, 32, 1, 0.8},
        {"panorama", LH_ITEM(M, Panorama), 0.0, 0.6},
        {"panorama a little", LH_ITEM(M, Panorama), 0.2, 0.25},
        {"panorama side to side", LH_ITEM(M, Panorama), -1.0, 1.0},
        {"panorama back", LH_ITEM(M, Panorama), 0.0, -0.8, nullptr, 32, 1, 0.0},
        {"ratio", LH_ITEM(M, Ratio), 0.5, 0.9},
        {"ratio a little", LH_ITEM(M, Ratio), 0.5, 0.52},
        {"ratio end to end", LH_ITEM(M, Ratio), 0.0, 1.0},
        {"ratio back", LH_ITEM(M, Ratio), 0.2, 0.9, nullptr, 32, 1, 0.2},
        {"ratio on a linear curve", LH_ITEM(M, Ratio), 0.9, 0.1, [](M& m) { Put(m.Mode, kCrossfadeLinear); }},
    };
}

// The saturator's input gain moved as the ratio's levels are, the curve
// saturating.
std::vector<Move<YWarmth>> SaturatorInputMoves() {
    using M = YWarmth;
    const auto saturating = [](M& m) { SetSteady(m.Threshold, 0.6); };
    return {
        {"input gain", LH_ITEM(M, InputGain), 0.0, -6.0, saturating},
        {"input gain a little", LH_ITEM(M, InputGain), 0.0, 0.5, saturating},
        {"input gain across the range", LH_ITEM(M, InputGain), 12.0, -12.0, saturating},
        {"input gain back", LH_ITEM(M, InputGain), 0.0, -12.0, saturating, 32, 1, 0.0},
    };
}

// The multi-input ratio with three inputs.
YProportionMulti* MakeMultiRatio() {
    auto* m = new YProportionMulti(YPluginCreateInfo{});
    m->SetInputCount(3);
    return m;
}

// The multi-input ratio's position within one pair, past a place where two
// inputs hand over (one alone, the curves' gains turning a corner), end to
// end, turned back, and with the Cyclic switch on, where the last input
// fades back into the first.
std::vector<Move<YProportionMulti>> MultiRatioMoves() {
    using M = YProportionMulti;
    const auto cyclic = [](M& m) { Put(m.Cyclic, 1); };
    // Past a hand-over the second input is heard alone, unmixed: louder,
    // and bending more, than the mixes at either end.
    const auto via = [](Move<M> row, double at) {
        row.via = at;
        return row;
    };
    return {
        {"ratio within a pair", LH_ITEM(M, Ratio), 0.1, 0.4},
        {"ratio a little", LH_ITEM(M, Ratio), 0.3, 0.32},
        via({"ratio past a hand-over", LH_ITEM(M, Ratio), 0.3, 0.7}, 0.5),
        {"ratio end to end", LH_ITEM(M, Ratio), 1.0, 0.0},
        via({"ratio back", LH_ITEM(M, Ratio), 0.3, 0.9, nullptr, 32, 1, 0.3}, 0.5),
        via({"ratio past a hand-over, cyclic", LH_ITEM(M, Ratio), 0.2, 0.9, cyclic}, 2.0 / 3.0),
        via({"ratio on a linear curve", LH_ITEM(M, Ratio), 0.8, 0.2, [](M& m) { Put(m.Mode, kCrossfadeLinear); }}, 0.5),
    };
}

}  // namespace

// The ratio's volume, panorama and mix position and the saturator's input
// gain (before its shaper) on the module road: each glides over a move
// across short blocks, from 1 sample to 512 and at 22.05 to 384 kHz, a
// small move or one across the whole range, turned back while it glides;
// and follows a host's automation block after block.
TEST(ParameterMove, RatioLevelsAndSaturatorInputGlideOnTheModuleRoadAtEveryRateAndBlockSize) {
    {
        using M = YProportion;
        const std::vector<Move<M>> rows = RatioMoves();
        ExpectGlidesAtEveryRateAndBlockSize<M>(MakeRatio, rows, 2);
        for (const Move<M>& row : {rows[0], rows[4], rows[8]}) ExpectAutomationFollowed<M>(MakeRatio, row, 2);
    }
    {
        using M = YWarmth;
        const std::vector<Move<M>> rows = SaturatorInputMoves();
        ExpectGlidesAtEveryRateAndBlockSize<M>(MakeNested<M>, rows, 1);
        ExpectAutomationFollowed<M>(MakeNested<M>, rows[2], 1);
    }
}

// The same moves on the block road (the plug-in core calling the module's
// own block processing), the ratio's input gain, the saturator's output
// gain and the multi-input ratio's position among them: each glides as it
// does on the module road, and follows a host's automation.
TEST(ParameterMove, RatioLevelsAndSaturatorInputGlideOnTheBlockRoadAtEveryRateAndBlockSize) {
    {
        using M = YProportion;
        const std::vector<Move<M>> rows = RatioMoves();
        ExpectGlidesAtEveryRateAndBlockSize<M>(MakeRatio, rows, 2, false);
        const std::vector<Move<M>> gains = {
            {"gain", LH_ITEM(M, Gain), 0.0, -6.0},
            {"gain a little", LH_ITEM(M, Gain), 0.0, 0.5},
            {"gain across the range", LH_ITEM(M, Gain), 24.0, -24.0},
            {"gain back", LH_ITEM(M, Gain), 0.0, -12.0, nullptr, 32, 1, 0.0},
        };
        ExpectGlidesAtEveryRateAndBlockSize<M>(MakeRatio, gains, 2, false);
        for (const Move<M>& row : {rows[0], rows[4], rows[8], gains[0]}) {
            ExpectAutomationFollowed<M>(MakeRatio, row, 2, false);
        }
    }
    {
        using M = YWarmth;
        const std::vector<Move<M>> rows = SaturatorInputMoves();
        ExpectGlidesAtEveryRateAndBlockSize<M>(MakeNested<M>, rows, 1, false);
        ExpectAutomationFollowed<M>(MakeNested<M>, rows[2], 1, false);
        const std::vector<Move<M>> output = {
            {"output gain", LH_ITEM(M, OutputGain), 0.0, -6.0, rows[0].setUp},
            {"output gain back", LH_ITEM(M, OutputGain), 0.0, -12.0, rows[0].setUp, 32, 1, 0.0},
        };
        ExpectGlidesAtEveryRateAndBlockSize<M>(MakeNested<M>, output, 1, false);
    }
    {
        using M = YProportionMulti;
        const std::vector<Move<M>> rows = MultiRatioMoves();
        ExpectGlidesAtEveryRateAndBlockSize<M>(MakeMultiRatio, rows, 3, false);
        ExpectAutomationFollowed<M>(MakeMultiRatio, rows[3], 3, false);
    }
}

// The volume and panorama module's volume, panorama and width on the block
// road (the plug-in core calling the module's own block processing): each
// glides as on the module road at every rate and block size, from 1 sample
// to 512, instead of ramping across the one block a move comes in; a
// panorama or width moved across the centre, where the law's gains turn a
// corner, glides there first. Moved a little to one side, across the
// centre and back while they glide; and following a host's automation.
TEST(ParameterMove, VolPanLevelsPanoramaAndWidthGlideOnTheBlockRoadAtEveryRateAndBlockSize) {
    using M = YGainPan;
    const double centre = 0.0;
    const auto via = [](Move<M> row, double at) {
        row.via = at;
        return row;
    };
    const std::vector<Move<M>> rows = {
        via({"panorama across the centre", LH_ITEM(M, Panorama), -0.6, 0.6}, centre),
        {"panorama to one side", LH_ITEM(M, Panorama), 0.2, 0.7},
        via({"panorama back", LH_ITEM(M, Panorama), 0.0, -0.8, nullptr, 32, 1, 0.0}, centre),
        via({"width across the centre", LH_ITEM(M, Widening), -0.5, 0.5}, centre),
        {"width to one side", LH_ITEM(M, Widening), 0.2, 0.9},
        via({"width back", LH_ITEM(M, Widening), 0.0, -0.6, nullptr, 32, 1, 0.0}, centre),
        // -6 dB: the volume's square is the level.
        {"volume", LH_ITEM(M, Volume), 1.0, std::pow(10.0, -6.0 / 40.0)},
        {"volume back", LH_ITEM(M, Volume), 0.8, 0.3, nullptr, 32, 1, 0.8},
    };
    ExpectGlidesAtEveryRateAndBlockSize<M>(MakeNested<M>, rows, 1, false);
    for (const Move<M>& row : {rows[0], rows[3], rows[6]}) {
        ExpectAutomationFollowed<M>(MakeNested<M>, row, 1, false);
        // Set up again or cleared while the glide runs, the next block
        // takes the setting as it stands.
        for (const Restart restart : {Restart::SetUp, Restart::Clear}) {
            ExpectSetUpTakesTheSetting<M>(MakeNested<M>, row, 1, restart, 2);
        }
    }
}

// The panorama moved across the centre while the pan law fades, on both
// roads: moved with the law in one block, or `after` blocks into its fade.
// The law's fade and the panorama's glide run together without a step.
TEST(ParameterMove, VolPanPanoramaMovedWhileTheLawFadesGlides) {
    struct Case {
        int32_t frames, after;
        bool moduleRoad;
    };
    const Case cases[] = {{32, 0, false}, {32, 2, false}, {1, 40, false}, {512, 0, false}, {32, 2, true}};
    for (const Case& c : cases) {
        constexpr int32_t kMove = 40;
        const int32_t blocks = kMove + c.after + std::max(20, 2 * int32_t(0.01 * kRate) / c.frames);
        // Moved (0), or standing at the settings before (1) or after (2).
        const auto worst = [&](int standing) {
            ModuleHarness<YGainPan> h(MakeNested<YGainPan>(), c.frames);
            YGainPan& m = *h.module;
            SetSteady(m.Panorama, standing == 2 ? 0.6 : -0.6);
            SetSteady(m.PanoramaLaw, standing == 2 ? 0.0 : 6.0);
            lh::test::BendMeter bends;
            std::optional<lh::test::AllocationCounter> counter;
            for (int32_t block = 0; block < blocks; ++block) {
                if (block == kMove) {
                    if (standing == 0) lh::test::Set(m.PanoramaLaw, 0.0);
                    counter.emplace();
                }
                if (standing == 0 && block == kMove + c.after) lh::test::Set(m.Panorama, 0.6);
                FillSine(h, block, c.frames);
                if (c.moduleRoad) {
                    h.Road(c.frames);
                } else {
                    h.Process(c.frames);
                }
                bends.Take(h.out, c.frames, block >= kMove);
            }
            EXPECT_EQ(counter->Count(), 0);
            return bends.worst;
        };
        const double moved = worst(0);
        const double standing = std::max(worst(1), worst(2));
        EXPECT_LT(moved, 1.5 * standing) << "blocks of " << c.frames << ", panorama " << c.after
                                         << " blocks into the law's fade" << (c.moduleRoad ? ", module road" : "")
                                         << ": " << moved / standing << " x standing";
    }
}

// The multi-input ratio's position on the module road, with three inputs,
// moved as MultiRatioMoves lists.
TEST(ParameterMove, MultiRatioGlidesOnTheModuleRoadAtEveryRateAndBlockSize) {
    using M = YProportionMulti;
    const std::vector<Move<M>> rows = MultiRatioMoves();
    ExpectGlidesAtEveryRateAndBlockSize<M>(MakeMultiRatio, rows, 3);
    ExpectAutomationFollowed<M>(MakeMultiRatio, rows[3], 3);
}

namespace {

// The worst bend of a ratio module's output from block 40 on: its position
// (from `from` to `to`) and curve moved together there (standing == 0), or
// standing at the settings before (1) or after (2) all along; blocks of 32
// at 48 kHz.
template <class Module>
double WorstMixBend(Module* (*make)(), int32_t buses, bool moduleRoad, double from, double to, int standing) {
    constexpr int32_t kFrames = 32, kMove = 40, kPast = 40;
    ModuleHarness<Module> h(make(), kFrames);
    Module& m = *h.module;
    const auto put = [&](bool after) {
        Put(m.Ratio, after ? to : from);
        Put(m.Mode, after ? kCrossfadeLinear : kCrossfadeConstantPower);
    };
    put(standing == 2);
    lh::test::BendMeter bends;
    for (int32_t block = 0; block < kMove + kPast; ++block) {
        if (standing == 0 && block == kMove) put(true);
        FillSine(h, block, kFrames, buses);
        if (moduleRoad) {
            h.Road(kFrames);
        } else {
            h.Process(kFrames);
        }
        bends.Take(h.out, kFrames, block >= kMove);
    }
    return bends.worst;
}

template <class Module>
void ExpectMixMovedWhileItsCurveFadesWithoutAStep(Module* (*make)(), int32_t buses, double from, double to,
                                                  const char* name) {
    for (const bool moduleRoad : {false, true}) {
        const double standing = std::max(WorstMixBend(make, buses, moduleRoad, from, to, 1),
                                         WorstMixBend(make, buses, moduleRoad, from, to, 2));
        const double moved = WorstMixBend(make, buses, moduleRoad, from, to, 0);
        EXPECT_LT(moved, 1.5 * standing) << name << (moduleRoad ? ", module road" : "") << ": " << moved / standing
                                         << " x standing";
    }
}

}  // namespace

// The ratio's position moved in the block its curve changes: the position
// glides while the curve fades, on either road, the mix never falling back
// to a position of its own.
TEST(ParameterMove, RatioMovedWhileItsCurveFadesGlidesWithoutAStep) {
    ExpectMixMovedWhileItsCurveFadesWithoutAStep<YProportion>(MakeRatio, 2, 0.2, 0.8, "ratio");
    // Within one pair of the three inputs.
    ExpectMixMovedWhileItsCurveFadesWithoutAStep<YProportionMulti>(MakeMultiRatio, 3, 0.1, 0.4, "multi-input ratio");
}

// A set-up or a clear right at a move of the ratio's volume, panorama or
// mix (and the multi-input ratio's) on the module road, or while it glides:
// the next block takes the setting as it stands.
TEST(ParameterMove, RatioGlideAfterAClearOrASetUpTakesTheSettingAsItStands) {
    using M = YProportion;
    const std::vector<Move<M>> rows = {
        {"volume", LH_ITEM(M, Volume), 1.0, 0.5},
        {"panorama", LH_ITEM(M, Panorama), 0.0, 0.6},
        {"ratio", LH_ITEM(M, Ratio), 0.3, 0.8},
    };
    const Move<YProportionMulti> multi = {"multi-input ratio", LH_ITEM(YProportionMulti, Ratio), 0.3, 0.7};
    for (const Restart restart : {Restart::SetUp, Restart::Clear}) {
        for (const int32_t fading : {0, 2}) {
            for (const Move<M>& row : rows) ExpectSetUpTakesTheSetting<M>(MakeRatio, row, 2, restart, fading, true);
            ExpectSetUpTakesTheSetting<YProportionMulti>(MakeMultiRatio, multi, 3, restart, fading, true);
        }
    }
}

namespace {

// A decibel gain item's moves of -6 dB and across its whole range, at host
// blocks from a sample to far longer than the glide (5 ms, 240 samples),
// on the road asked for: each is one smooth curve, with no corner where a
// block that ramped it straight across would set off and arrive.
template <class Module>
void ExpectGainMovesSmoothAtEveryBlockSize(Module* (*make)(), const char* name, YParameterItem& (*item)(Module&),
                                           void (*setUp)(Module&), int32_t buses, bool moduleRoad) {
    for (const int32_t frames : {1, 32, 64, 512, 4096}) {
        std::vector<Move<Module>> rows = {
            {name, item, 0.0, -6.0, setUp},
            {name, item, 24.0, -24.0, setUp},
            {name, item, -24.0, 18.0, setUp},
        };
        for (Move<Module>& row : rows) {
            row.frames = frames;
            row.blocksPast = std::max(20, 2 * 240 / frames + 4);
        }
        ExpectNoSteps<Module>(make, rows, buses, moduleRoad);
    }
}

}  // namespace

// Every decibel gain item that glides over a move, on both roads.
TEST(ParameterMove, GainItemsMoveAlongOneCurveAtEveryBlockSize) {
    for (const bool moduleRoad : {false, true}) {
        using V = YGainPan;
        ExpectGainMovesSmoothAtEveryBlockSize<V>(MakeNested<V>, "volume and panorama's gain", LH_ITEM(V, Gain), nullptr,
                                                 1, moduleRoad);
        ExpectGainMovesSmoothAtEveryBlockSize<V>(MakeNested<V>, "gain left", LH_ITEM(V, GainLeft), nullptr, 1,
                                                 moduleRoad);
        ExpectGainMovesSmoothAtEveryBlockSize<V>(MakeNested<V>, "gain right", LH_ITEM(V, GainRight), nullptr, 1,
                                                 moduleRoad);
        ExpectGainMovesSmoothAtEveryBlockSize<YProportion>(MakeRatio, "ratio's gain", LH_ITEM(YProportion, Gain),
                                                           nullptr, 2, moduleRoad);
        using W = YWarmth;
        const auto saturating = [](W& m) { SetSteady(m.Threshold, 0.6); };
        ExpectGainMovesSmoothAtEveryBlockSize<W>(MakeNested<W>, "saturator's input gain", LH_ITEM(W, InputGain),
                                                 saturating, 1, moduleRoad);
        ExpectGainMovesSmoothAtEveryBlockSize<W>(MakeNested<W>, "saturator's output gain", LH_ITEM(W, OutputGain),
                                                 saturating, 1, moduleRoad);
    }
}
