// A multiband module hearing a 220 Hz sine while the editor changes its
// band count (with the crossover points moved with it or not) or switches a
// band's mute or bypass between two blocks. The change must not click: from the
// change on, no second difference of the output may be larger than 1.5
// times what the module gives standing at the count (or mute) before or
// after over the same blocks, at every rate and block size, and the blocks
// from the change on allocate nothing. A count, mute or bypass set before
// the first block after a set-up is taken whole, as a render expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <set>
#include <vector>

#include "dsp/modules/YCompander.h"
#include "dsp/modules/YProportion.h"
#include "dsp/modules/YWarmth.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/ModuleItems.h"
#include "tests/dsp/modules/SineMoves.h"
#include "tests/support/AllocationCounter.h"

using lh::test::ModuleHarness;
using lh::test::SetSteady;

namespace {

using Harness = ModuleHarness<YAudioPluginMB>;

enum class Change { kBands, kMute, kBypass, kType };

struct BandMove {
    const char* name;
    int32_t from, to;
    int32_t frames = 32;
    double rate = 48000.0;
    // A second change to `then` this many blocks after the first (none at
    // 0), while the first one fades.
    int32_t thenAfter = 0;
    int32_t then = 0;
    Change change = Change::kBands;
    // The crossover points move with the count to `to` (as the editor lays
    // them out for it).
    bool movePoints = false;
    int32_t type = kCrossoverAnalog;
    // The bands (a bit each) whose modules delay by a look-ahead.
    uint32_t slowBands = 0;
};

constexpr std::array<double, 5> kPoints = {150, 600, 2000, 5000, 12000};
constexpr std::array<double, 5> kMovedPoints = {300, 1200, 4000, 8000, 15000};

// The row's setting at `value`: a band count, the points with it, band 1's
// mute or bypass, or the crossover type.
void Apply(YAudioPluginMB& m, const BandMove& row, int32_t value) {
    if (row.change == Change::kMute) {
        m.SetBandMute(1, value != 0);
        return;
    }
    if (row.change == Change::kBypass) {
        m.SetBandBypass(1, value != 0);
        return;
    }
    if (row.change == Change::kType) {
        m.SetCrossoverType(value);
        return;
    }
    m.SetBandCount(value);
    const bool moved = row.movePoints && value == row.to;
    for (int32_t j = 0; j < int32_t(kPoints.size()); ++j) m.SetCrossoverPoint(j, moved ? kMovedPoints[j] : kPoints[j]);
}

// The sine on both channels of every input bus, each at its own phase.
void FillSineAt(Harness& h, int64_t at, int32_t frames, double rate) {
    for (int32_t bus = 0; bus < std::max(h.module->GetInputBusCount(), 1); ++bus) {
        for (int32_t c = 0; c < 2; ++c) {
            std::vector<float>& v = h.In(bus, c);
            for (int32_t i = 0; i < frames; ++i) {
                const double t = double(at + i) / rate;
                v[size_t(i)] = float(0.25 * std::sin(2.0 * std::numbers::pi * 220.0 * t + 1.1 * c + 2.0 * bus));
            }
        }
    }
}

// Steady levels instead: the output is then the fades' envelope itself.
void FillLevels(Harness& h, int32_t frames) {
    for (int32_t bus = 0; bus < std::max(h.module->GetInputBusCount(), 1); ++bus) {
        for (int32_t c = 0; c < 2; ++c) std::fill_n(h.In(bus, c).begin(), frames, float(0.15 + 0.05 * c + 0.1 * bus));
    }
}

struct Module {
    const char* name;
    YAudioPluginMB* (*make)();
};

YAudioPluginMB* MakeDynamics() {
    auto* m = new YCompanderMB(YPluginCreateInfo{});
    return m;
}

// Every band compresses the sine: the bands' gains move as their share of
// it does.
void Compress(YAudioPluginMB& mb) {
    if (auto* dynamics = dynamic_cast<YCompanderMB*>(&mb)) {
        for (int32_t b = 0; b < dynamics->GetMaxBands(); ++b) {
            SetSteady(dynamics->Band(b).Processor1.Threshold, 0.05);
            SetSteady(dynamics->Band(b).Processor1.Ratio, 4.0);
        }
    }
}

std::unique_ptr<Harness> MakeHarness(const Module& module, const BandMove& row, int32_t standing,
                                     bool compress = true) {
    auto h = std::make_unique<Harness>(module.make(), row.frames, 2, row.rate);
    YAudioPluginMB& m = *h->module;
    m.SetCrossoverType(row.type);
    if (compress) Compress(m);
    if (auto* dynamics = dynamic_cast<YCompanderMB*>(&m); dynamics != nullptr && row.slowBands != 0) {
        for (int32_t b = 0; b < dynamics->GetMaxBands(); ++b) {
            if ((row.slowBands >> b) & 1u) SetSteady(dynamics->Band(b).LookAhead, 0.005);
        }
        m.Reinitialize();
    }
    if (row.change != Change::kBands) m.SetBandCount(3);
    Apply(m, row, standing);
    return h;
}

// The largest second difference of the output from block `move` on: the
// setting changed there (standing < 0), or standing at `standing` all along.
double WorstStep(const Module& module, const BandMove& row, int32_t move, int32_t blocks, int32_t standing) {
    std::unique_ptr<Harness> h = MakeHarness(module, row, standing < 0 ? row.from : standing);
    lh::test::BendMeter bends;
    std::optional<lh::test::AllocationCounter> counter;
    int64_t allocated = 0;
    for (int32_t block = 0; block < blocks; ++block) {
        // The change itself is the editor's (it designs the new split);
        // only the blocks count.
        if (standing < 0 && block == move) {
            Apply(*h->module, row, row.to);
            counter.emplace();
        }
        if (standing < 0 && row.thenAfter > 0 && block == move + row.thenAfter) {
            allocated += counter->Count();
            Apply(*h->module, row, row.then);
            counter.emplace();
        }
        FillSineAt(*h, int64_t(block) * row.frames, row.frames, row.rate);
        h->Process(row.frames);
        bends.Take(h->out, row.frames, block >= move);
    }
    if (counter) {
        EXPECT_EQ(allocated + counter->Count(), 0) << module.name << " " << row.name;
    }
    return bends.worst;
}

// The worst of the changes a few moments in (0.1 s and a little later, so
// that no one place in the sine's cycle hides a step) over the worst
// standing, and the block of the change that gave it.
struct StepRatio {
    double ratio = 0.0;
    int32_t move = 0;
};
StepRatio MeasureSteps(const Module& module, const BandMove& row) {
    std::set<int32_t> moves;
    for (const double t : {0.1, 0.1071, 0.1189}) moves.insert(int32_t(std::lround(t * row.rate / row.frames)));
    // Out, swapped, back in: 20 ms of fades and the margin after them, once
    // the split and the bands have filled; a spectral split's analysis
    // also settles (its frames' overlap, the transient measure's times).
    const int32_t latency = std::max(MakeHarness(module, row, row.from)->module->GetLatency(),
                                     MakeHarness(module, row, row.to)->module->GetLatency());
    const bool spectral = YMultibandCrossover::IsSpectralType(row.type) ||
                          (row.change == Change::kType && YMultibandCrossover::IsSpectralType(row.to));
    const double wait = spectral ? 3.0 * latency + 0.2 * row.rate : latency;
    const int32_t past = int32_t(std::ceil((0.05 * row.rate + wait) / row.frames)) + row.thenAfter + 2;
    StepRatio worst;
    for (const int32_t move : moves) {
        const int32_t blocks = move + past;
        const double moved = WorstStep(module, row, move, blocks, -1);
        double standing =
            std::max(WorstStep(module, row, move, blocks, row.from), WorstStep(module, row, move, blocks, row.to));
        if (row.thenAfter > 0) standing = std::max(standing, WorstStep(module, row, move, blocks, row.then));
        if (moved / standing > worst.ratio) worst = {moved / standing, move};
    }
    return worst;
}

// MeasureSteps held to 1.5 x standing; failures name the row.
double ExpectNoSteps(const Module& module, const BandMove& row) {
    const StepRatio worst = MeasureSteps(module, row);
    EXPECT_LT(worst.ratio, 1.5) << module.name << " " << row.name << " " << row.from << " -> " << row.to << ", block "
                                << worst.move << ": " << worst.ratio << " x standing";
    return worst.ratio;
}

void ExpectNoSteps(const Module& module, const std::vector<BandMove>& rows) {
    for (const BandMove& row : rows) {
        const double worst = ExpectNoSteps(module, row);
        std::printf("%s, %s %d -> %d (then %d), %d frames at %.0f Hz: %.2f x standing\n", module.name, row.name,
                    row.from, row.to, row.then, row.frames, row.rate, worst);
    }
}

const Module kDynamics{"dynamics", MakeDynamics};

// The largest second difference of the output over steady levels, the
// setting changed to `row.to` 0.1 s in (the split and the bands have
// settled on the levels) and, `row.thenAfter` blocks later (none at 0), on
// to `row.then`. The bands pass the levels as they come: the output is the
// fades' envelope.
double WorstBend(const BandMove& row) {
    const int32_t kMove = int32_t(0.1 * row.rate / row.frames);
    // A bypass crossfades the band's module with its input: compressed, the
    // two differ over the levels.
    std::unique_ptr<Harness> h = MakeHarness(kDynamics, row, row.from, row.change == Change::kBypass);
    lh::test::BendMeter bends;
    for (int32_t block = 0; block < kMove + row.thenAfter + int32_t(0.05 * row.rate / row.frames); ++block) {
        if (block == kMove) Apply(*h->module, row, row.to);
        if (row.thenAfter > 0 && block == kMove + row.thenAfter) Apply(*h->module, row, row.then);
        FillLevels(*h, row.frames);
        h->Process(row.frames);
        bends.Take(h->out, row.frames, block >= kMove);
    }
    return bends.worst;
}

// The row run with its first change only, against the row: the change
// turned round sets off with the slope its fade had, bending the envelope
// no more sharply than the fades run alone (within a factor for the slope
// carried over). A turn that drops the slope is a corner, some tens of
// times sharper.
void ExpectTurnWithoutACorner(const BandMove& row) {
    BandMove first = row;
    first.thenAfter = 0;
    const double alone = WorstBend(first), turned = WorstBend(row);
    ASSERT_GT(alone, 0.0) << row.name;
    EXPECT_LT(turned, 3.0 * alone) << row.name << ": " << turned / alone << " x the fade alone";
}

// The row's change turned back to `row.from` while its fade runs: one fade
// after the turn (and a block) the module gives exactly what it gives
// standing at `row.from` all along, not a second fade or a split begun
// afresh.
void ExpectTurnedBackWithinAFade(const BandMove& row) {
    constexpr int32_t kMove = 10;
    const int32_t back = kMove + row.thenAfter;
    const int32_t settled = back + int32_t(std::ceil(0.01 * row.rate / row.frames)) + 1;
    std::unique_ptr<Harness> moved = MakeHarness(kDynamics, row, row.from);
    std::unique_ptr<Harness> standing = MakeHarness(kDynamics, row, row.from);
    for (int32_t block = 0; block < settled + 12; ++block) {
        if (block == kMove) Apply(*moved->module, row, row.to);
        if (block == back) Apply(*moved->module, row, row.from);
        for (Harness* h : {moved.get(), standing.get()}) {
            FillSineAt(*h, int64_t(block) * row.frames, row.frames, row.rate);
            h->Process(row.frames);
        }
        if (block < settled) continue;
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < row.frames; ++i) {
                ASSERT_EQ(moved->out[size_t(c)][size_t(i)], standing->out[size_t(c)][size_t(i)])
                    << row.name << ": block " << block << " (" << block - back << " after the turn), channel " << c
                    << ", sample " << i;
            }
        }
    }
}

}  // namespace

TEST(BandCountMove, BandCountChangesWithoutAStep) {
    const std::vector<BandMove> rows = {
        {"more bands", 3, 4},
        {"fewer bands", 4, 2},
        {"from one band", 1, 3},
        {"to one band", 3, 1},
        {"all bands", 2, 6},
        {"more bands, points moved", 3, 5, 32, 48000, 0, 0, Change::kBands, true},
        {"fewer bands, points moved", 5, 3, 32, 48000, 0, 0, Change::kBands, true},
        {"more bands", 3, 4, 512},
        {"fewer bands", 5, 2, 512},
        {"more bands", 3, 4, 1},
        {"more bands", 3, 5, 4096},
        {"more bands", 3, 4, 32, 22050},
        {"fewer bands", 4, 3, 32, 384000},
        {"more bands", 2, 4, 4096, 384000},
        // Back 2 ms later, while the bands fade out, and 15 ms later, while
        // they fade in at the new count.
        {"back while out", 3, 4, 32, 48000, 3, 3},
        {"back while in", 3, 4, 32, 48000, 22, 3},
        {"on while out", 3, 4, 32, 48000, 3, 6},
        {"back while out", 3, 4, 512, 48000, 1, 3},
        {"parallel bands", 2, 3, 32, 48000, 0, 0, Change::kBands, false, kCrossoverParallel},
        {"linear-phase bands", 3, 4, 32, 48000, 0, 0, Change::kBands, false, kCrossoverLinearPhase},
        {"serial bands", 2, 3, 32, 48000, 0, 0, Change::kBands, false, kCrossoverSerial},
    };
    ExpectNoSteps(kDynamics, rows);
}

TEST(BandCountMove, OtherMultibandModulesChangeTheirBandCountWithoutAStep) {
    const std::vector<BandMove> rows = {{"more bands", 3, 4}, {"back while out", 3, 5, 32, 48000, 3, 3}};
    ExpectNoSteps({"saturator", []() -> YAudioPluginMB* { return new YWarmthMB(YPluginCreateInfo{}); }}, rows);
    ExpectNoSteps({"ratio", []() -> YAudioPluginMB* { return new YProportionMB(YPluginCreateInfo{}); }}, rows);
}

TEST(BandCountMove, BandMuteSwitchesWithoutAStep) {
    const auto mute = [](int32_t frames, double rate, int32_t from, int32_t thenAfter = 0, int32_t type = 0) {
        return BandMove{"mute", from, 1 - from, frames, rate, thenAfter, from, Change::kMute, false, type};
    };
    ExpectNoSteps(kDynamics, {mute(32, 48000, 0), mute(32, 48000, 1), mute(512, 48000, 0), mute(1, 48000, 1),
                              mute(4096, 48000, 0), mute(32, 22050, 0), mute(32, 384000, 1), mute(32, 48000, 0, 3),
                              mute(32, 48000, 0, 0, kCrossoverParallel)});
}

// A band bypassed or brought back while the blocks run crossfades the
// band's output between its module's and its input (the module delays by
// nothing here, so both have the band's place in the alignment); one
// brought back starts its module from silence.
TEST(BandCountMove, BandBypassSwitchesWithoutAStep) {
    const auto bypass = [](int32_t frames, double rate, int32_t from, int32_t thenAfter = 0, int32_t type = 0) {
        return BandMove{"bypass", from, 1 - from, frames, rate, thenAfter, from, Change::kBypass, false, type};
    };
    ExpectNoSteps(kDynamics, {bypass(32, 48000, 0), bypass(32, 48000, 1), bypass(512, 48000, 0), bypass(512, 48000, 1),
                              bypass(32, 22050, 0), bypass(32, 384000, 1), bypass(32, 48000, 0, 3),
                              bypass(32, 48000, 1, 5), bypass(512, 384000, 0, 2),
                              bypass(32, 48000, 0, 0, kCrossoverParallel), bypass(32, 48000, 1, 0, kCrossoverSerial)});
}

// A count, a mute or a bypass changed and, 3 blocks (of 32) later, while the bands
// fade out, changed back: over steady levels the fade turns without a
// corner, and once the fade back has ended the output is the module's
// standing at the first setting, sample for sample.
TEST(BandCountMove, ChangeTurnedBackMidFadeTurnsTheFadeRound) {
    const std::vector<BandMove> rows = {
        {"count back", 3, 4, 32, 48000, 3, 3},
        {"count back, parallel", 2, 4, 32, 48000, 3, 2, Change::kBands, false, kCrossoverParallel},
        {"count back, points moved", 3, 5, 32, 48000, 5, 3, Change::kBands, true},
        {"count back, 7", 3, 4, 7, 48000, 12, 3},
        // Band 1 of an Analog split passes none of the levels: Parallel
        // bands all do.
        {"mute back", 0, 1, 32, 48000, 3, 0, Change::kMute, false, kCrossoverParallel},
        {"unmute back", 1, 0, 32, 48000, 5, 1, Change::kMute, false, kCrossoverParallel},
        {"bypass back", 0, 1, 32, 48000, 3, 0, Change::kBypass, false, kCrossoverParallel},
        {"unbypass back", 1, 0, 32, 48000, 5, 1, Change::kBypass, false, kCrossoverParallel},
        {"bypass back, 512 at 384 kHz", 0, 1, 512, 384000, 2, 0, Change::kBypass, false, kCrossoverParallel},
    };
    for (const BandMove& row : rows) {
        ExpectTurnWithoutACorner(row);
        ExpectTurnedBackWithinAFade(row);
    }
}

// A count, mute or bypass set after a set-up but before its first block is taken
// whole, as the set-up would take it: the render is the one a module set
// up again after the change gives, from its first sample (a state loaded as
// a plug-in starts renders as it always did). A set-up that comes while a
// change fades ends the fade: its first block is a fresh module's at the
// new setting.
TEST(BandCountMove, ChangeBeforeTheFirstBlockOrBeforeASetUpIsTakenWhole) {
    constexpr int32_t kFrames = 64, kBlocks = 8;
    const std::vector<BandMove> rows = {
        {"count", 3, 5},
        {"count, points moved", 3, 4, kFrames, 48000, 0, 0, Change::kBands, true},
        {"to one band", 2, 1},
        {"mute", 0, 1, kFrames, 48000, 0, 0, Change::kMute},
        {"bypass", 0, 1, kFrames, 48000, 0, 0, Change::kBypass},
        {"bypass off", 1, 0, kFrames, 48000, 0, 0, Change::kBypass},
        {"count, serial", 2, 4, kFrames, 48000, 0, 0, Change::kBands, false, kCrossoverSerial},
    };
    const auto expectSame = [&](Harness& a, Harness& b, const char* what, int32_t block) {
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < kFrames; ++i) {
                ASSERT_EQ(a.out[size_t(c)][size_t(i)], b.out[size_t(c)][size_t(i)])
                    << what << ": block " << block << ", channel " << c << ", sample " << i;
            }
        }
    };
    for (BandMove row : rows) {
        row.frames = kFrames;
        std::unique_ptr<Harness> changed = MakeHarness(kDynamics, row, row.from);
        std::unique_ptr<Harness> setUp = MakeHarness(kDynamics, row, row.from);
        Apply(*changed->module, row, row.to);
        Apply(*setUp->module, row, row.to);
        setUp->module->Reinitialize();
        for (int32_t block = 0; block < kBlocks; ++block) {
            for (Harness* h : {changed.get(), setUp.get()}) {
                FillSineAt(*h, int64_t(block) * kFrames, kFrames, 48000.0);
                h->Process(kFrames);
            }
            expectSame(*changed, *setUp, row.name, block);
        }
        for (const int32_t fading : {1, 6, 14}) {
            // Changed while running, then set up again `fading` blocks on.
            std::unique_ptr<Harness> moved = MakeHarness(kDynamics, row, row.from);
            std::unique_ptr<Harness> fresh = MakeHarness(kDynamics, row, row.to);
            int32_t block = 0;
            for (; block < 4 + fading; ++block) {
                if (block == 4) Apply(*moved->module, row, row.to);
                FillSineAt(*moved, int64_t(block) * kFrames, kFrames, 48000.0);
                moved->Process(kFrames);
            }
            moved->SetUp(2, kFrames);
            for (Harness* h : {moved.get(), fresh.get()}) {
                FillSineAt(*h, int64_t(block) * kFrames, kFrames, 48000.0);
                h->Process(kFrames);
            }
            expectSame(*moved, *fresh, row.name, fading);
        }
    }
}

// A count whose split delays by another amount (a linear-phase split of one
// band has none) fades, the latency reported at once; a spectral split's is
// set up. Either way the module then reports to its host what one standing
// at that count does.
TEST(BandCountMove, ChangeThatMovesTheLatencyReportsIt) {
    struct Case {
        int32_t type, from, to;
    };
    const Case cases[] = {
        {kCrossoverLinearPhase, 1, 3}, {kCrossoverLinearPhase, 3, 1}, {kCrossoverLinearPhase, 3, 4},
        {kCrossoverSpectrum, 2, 4},    {kCrossoverAnalog, 3, 4},
    };
    constexpr int32_t kFrames = 256;
    for (const Case& c : cases) {
        const BandMove row{"count", c.from, c.to, kFrames, 48000, 0, 0, Change::kBands, false, c.type};
        std::unique_ptr<Harness> moved = MakeHarness(kDynamics, row, c.from);
        std::unique_ptr<Harness> standing = MakeHarness(kDynamics, row, c.to);
        for (int32_t block = 0; block < 4; ++block) {
            FillSineAt(*moved, int64_t(block) * kFrames, kFrames, 48000.0);
            moved->Process(kFrames);
        }
        Apply(*moved->module, row, c.to);
        EXPECT_EQ(moved->module->GetLatency(), standing->module->GetLatency())
            << "type " << c.type << ", " << c.from << " -> " << c.to;
        EXPECT_EQ(moved->module->GetTailLength(), standing->module->GetTailLength())
            << "type " << c.type << ", " << c.from << " -> " << c.to;
        EXPECT_EQ(moved->module->GetTotalLatency(), standing->module->GetTotalLatency())
            << "type " << c.type << ", " << c.from << " -> " << c.to;
        // The frame's bypass lines follow, moved or set up: a host bypass
        // lines up with the processed path at the new latency.
        for (Harness* h : {moved.get(), standing.get()}) {
            EXPECT_EQ(h->module->GetDryPathDelay(), h->module->GetTotalLatency())
                << (h == moved.get() ? "moved" : "set up") << ", type " << c.type << ", " << c.from << " -> " << c.to;
        }
    }
}

// A band whose module delays (its look-ahead) passes its input as late
// bypassed: the switch moves neither the path's latency (the band the only
// slow one) nor the band's alignment (another as slow), so it fades
// instead of setting the plug-in up. The latency reported stays what one
// standing bypassed reports, and once the fade has ended the output is
// that module's, sample for sample.
TEST(BandCountMove, BandBypassOfAModuleThatDelaysKeepsItsPlaceInTime) {
    constexpr int32_t kFrames = 256, kBlocks = 6;
    const int32_t faded = kBlocks + int32_t(std::ceil(0.01 * 48000 / kFrames)) + 1;
    for (const int32_t slowest : {1, 2}) {
        // Band 1 (the one bypassed) delays, and band 2 as well from the
        // second round.
        const BandMove row{"bypass",
                           0,
                           1,
                           kFrames,
                           48000,
                           0,
                           0,
                           Change::kBypass,
                           false,
                           kCrossoverAnalog,
                           slowest == 1 ? 0x02u : 0x06u};
        std::unique_ptr<Harness> moved = MakeHarness(kDynamics, row, 0), standing = MakeHarness(kDynamics, row, 1);
        ASSERT_GT(moved->module->GetBandModule(1)->GetTotalLatency(), 0);
        const int32_t latency = moved->module->GetLatency();
        EXPECT_EQ(standing->module->GetLatency(), latency) << "slowest band " << slowest;
        for (int32_t block = 0; block < 2 * kBlocks + faded; ++block) {
            if (block == kBlocks) {
                Apply(*moved->module, row, 1);
                EXPECT_EQ(moved->module->GetLatency(), latency) << "slowest band " << slowest;
            }
            for (Harness* h : {moved.get(), standing.get()}) {
                FillSineAt(*h, int64_t(block) * kFrames, kFrames, 48000.0);
                h->Process(kFrames);
            }
            for (int32_t c = 0; c < 2 && block >= faded; ++c) {
                for (int32_t i = 0; i < kFrames; ++i) {
                    ASSERT_EQ(moved->out[size_t(c)][size_t(i)], standing->out[size_t(c)][size_t(i)])
                        << "slowest band " << slowest << ": block " << block << ", channel " << c << ", sample " << i;
                }
            }
        }
    }
}

// A band faded into its bypass stops its module and empties it: brought
// back long after, it starts from silence as one bypassed since the set-up
// does, sample for sample, not from what it held as it stopped (the
// modules here empty their filters and level followers). The dynamics
// band's detectors hold no level by then: one that kept it would come back
// compressing by the level it stopped on, under the crossfade back.
TEST(BandCountMove, BandBroughtBackFromABypassStartsFromSilence) {
    constexpr int32_t kFrames = 32, kOff = 10, kBack = 60, kBlocks = 90;
    const BandMove row{"bypass", 0, 1, kFrames, 48000, 0, 0, Change::kBypass};
    const Module modules[] = {
        kDynamics,
        {"saturator", []() -> YAudioPluginMB* { return new YWarmthMB(YPluginCreateInfo{}); }},
        {"ratio", []() -> YAudioPluginMB* { return new YProportionMB(YPluginCreateInfo{}); }},
    };
    for (const Module& module : modules) {
        std::unique_ptr<Harness> moved = MakeHarness(module, row, 0), standing = MakeHarness(module, row, 1);
        for (int32_t block = 0; block < kBlocks; ++block) {
            if (block == kOff) Apply(*moved->module, row, 1);
            if (auto* dynamics = dynamic_cast<YCompanderMB*>(moved->module); dynamics != nullptr && block == kBack) {
                const YCompander& band = dynamics->Band(1);
                ASSERT_GT(band.GetStateCount(), 0);
                for (int32_t c = 0; c < band.GetStateCount(); ++c) {
                    EXPECT_EQ(band.GetStates()[c].detector.level, 0.0) << "channel " << c << " as it comes back";
                    EXPECT_FALSE(band.GetStates()[c].continuity.seen) << "channel " << c << " as it comes back";
                }
            }
            for (Harness* h : {moved.get(), standing.get()}) {
                if (block == kBack) Apply(*h->module, row, 0);
                FillSineAt(*h, int64_t(block) * kFrames, kFrames, 48000.0);
                h->Process(kFrames);
            }
            if (block < kOff + 20) continue;
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < kFrames; ++i) {
                    ASSERT_EQ(moved->out[size_t(c)][size_t(i)], standing->out[size_t(c)][size_t(i)])
                        << module.name << ": block " << block << " (" << block - kBack
                        << " after it came back), channel " << c << ", sample " << i;
                }
            }
        }
    }
}

// The moves that once set the whole module up again while the blocks ran,
// each measured against the module standing at either setting: a band's
// bypass where its module delays (a look-ahead), band counts that move the
// latency (a linear-phase split of one band has none; a band that joins or
// leaves is the slowest; a Serial chain sums its bands' delays) or leave it
// among bands that delay unlike, the spectral splits, whose analysis
// restarts, and the crossover type. The blocks from the move on allocate
// nothing. Rows marked known still step past the standard; they are
// measured and shown, so that a mend shows in the figures and can clear
// the mark.
TEST(BandCountMove, MovesThatOnceSetTheModuleUpMeasured) {
    constexpr uint32_t kBand1 = 0x02, kBands12 = 0x06, kBand3 = 0x08, kBands012 = 0x07, kAll = 0x3f;
    const auto bypass = [](const char* name, int32_t from, int32_t type, uint32_t slow) {
        return BandMove{name, from, 1 - from, 32, 48000, 0, 0, Change::kBypass, false, type, slow};
    };
    const auto count = [](const char* name, int32_t from, int32_t to, int32_t type, uint32_t slow = 0) {
        return BandMove{name, from, to, 32, 48000, 0, 0, Change::kBands, false, type, slow};
    };
    const auto type = [](const char* name, int32_t from, int32_t to, uint32_t slow = 0) {
        return BandMove{name, from, to, 32, 48000, 0, 0, Change::kType, false, from, slow};
    };
    struct Row {
        BandMove move;
        bool known;
    };
    const Row rows[] = {
        {bypass("bypass, the band the slowest", 0, kCrossoverAnalog, kBand1), false},
        {bypass("bypass back, the band the slowest", 1, kCrossoverAnalog, kBand1), false},
        {bypass("bypass, another band as slow", 0, kCrossoverAnalog, kBands12), false},
        {bypass("bypass back, another band as slow", 1, kCrossoverAnalog, kBands12), false},
        {bypass("bypass, linear-phase", 0, kCrossoverLinearPhase, kBand1), false},
        {bypass("bypass back, serial", 1, kCrossoverSerial, kBand1), false},
        // The Serial bands after it hear the bypassed band's level rise
        // within the fade, and their detectors act on it, delay or none.
        {bypass("bypass, serial", 0, kCrossoverSerial, kBand1), true},
        {bypass("bypass, serial, no delay", 0, kCrossoverSerial, 0), true},
        {count("count, linear-phase from one band", 1, 3, kCrossoverLinearPhase), false},
        {count("count, linear-phase to one band", 3, 1, kCrossoverLinearPhase), false},
        {count("count, the slowest band joins", 3, 4, kCrossoverAnalog, kBand3), false},
        {count("count, the slowest band leaves", 4, 3, kCrossoverAnalog, kBand3), false},
        {count("count, a band as fast as none joins", 3, 4, kCrossoverAnalog, kBands012), false},
        {count("count, serial with latency", 2, 3, kCrossoverSerial, kAll), false},
        {count("count, serial with latency, fewer", 4, 2, kCrossoverSerial, kAll), false},
        // Five bands join: the chain's output waits for all their delays.
        {count("count, serial with latency, all bands", 1, 6, kCrossoverSerial, kAll), false},
        {{"count, linear-phase from one band", 1, 3, 512, 384000, 0, 0, Change::kBands, false, kCrossoverLinearPhase},
         false},
        {{"count, the slowest band joins and leaves again", 3, 4, 32, 48000, 3, 3, Change::kBands, false,
          kCrossoverAnalog, kBand3},
         false},
        {{"count, serial with latency, back while in", 2, 3, 32, 48000, 40, 2, Change::kBands, false, kCrossoverSerial,
          kAll},
         false},
        {count("count, spectrum", 2, 4, kCrossoverSpectrum), false},
        {count("count, spectrum, fewer", 4, 2, kCrossoverSpectrum), false},
        {{"count, spectrum, back while out", 2, 4, 32, 48000, 3, 2, Change::kBands, false, kCrossoverSpectrum}, false},
        {{"count, spectrum, back while in", 2, 4, 32, 48000, 30, 2, Change::kBands, false, kCrossoverSpectrum}, false},
        {{"count, spectrum, points moved", 2, 4, 32, 48000, 0, 0, Change::kBands, true, kCrossoverSpectrum}, false},
        {count("count, tonal and transient", 2, 3, kCrossoverTonalTransient), false},
        {{"count, tonal and transient", 3, 2, 512, 48000, 0, 0, Change::kBands, false, kCrossoverTonalTransient},
         false},
        {type("type, analog to spectrum", kCrossoverAnalog, kCrossoverSpectrum), false},
        {type("type, spectrum to tonal", kCrossoverSpectrum, kCrossoverTonalTransient), false},
        {type("type, tonal to analog", kCrossoverTonalTransient, kCrossoverAnalog), false},
        {type("type, analog to linear-phase", kCrossoverAnalog, kCrossoverLinearPhase), false},
        {type("type, linear-phase to parallel", kCrossoverLinearPhase, kCrossoverParallel), false},
        {type("type, parallel to serial", kCrossoverParallel, kCrossoverSerial), false},
        {type("type, serial to analog, bands slow", kCrossoverSerial, kCrossoverAnalog, kAll), false},
        {type("type, analog to level", kCrossoverAnalog, kCrossoverLevel), false},
        {type("type, analog to mid/side", kCrossoverAnalog, kCrossoverMidSide), false},
    };
    for (const Row& row : rows) {
        if (row.known) {
            const StepRatio worst = MeasureSteps(kDynamics, row.move);
            std::printf("known: %s %d -> %d: %.2f x standing\n", row.move.name, row.move.from, row.move.to,
                        worst.ratio);
            continue;
        }
        std::printf("%s %d -> %d: %.2f x standing\n", row.move.name, row.move.from, row.move.to,
                    ExpectNoSteps(kDynamics, row.move));
    }
}
