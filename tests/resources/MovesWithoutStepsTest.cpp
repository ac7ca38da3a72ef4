// The product's controls moved while a steady sine plays: no step. The
// output's second difference in the second after a move stays near the
// output's own while nothing moves (before the move, and once it settled).
// A sine's own second difference is small beside its level, so a step of a
// hundredth of it stands out. Offline, so that the late engines a move asks
// for are in place in the block that asks and the renders repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dsp/modulation/YMultiParameter.h"
#include "dsp/modules/YProportion.h"
#include "plugin/parameters/YParameterEventQueue.h"
#include "reverb/YReverbModule.h"
#include "tests/support/ProductRoad.h"

namespace {

constexpr double kRate = 48000.0;
constexpr double kSineHz = 220.0;
constexpr float kSineLevel = 0.25f;
// A move steps when its largest second difference passes the still
// output's by this much.
constexpr double kStepRatio = 3.0;

YMultiParameter& Control(CustomPlugin& plugin, const char* name) {
    for (int32_t i = 0; i < plugin.GetMultiParameterCount(); ++i) {
        YMultiParameter* multi = plugin.GetMultiParameter(i);
        if (multi->GetMultiName() == YString::Literal(name)) return *multi;
    }
    ADD_FAILURE() << "no control " << name;
    return *plugin.GetMultiParameter(0);
}

void Set(CustomPlugin& plugin, const char* name, double value) {
    YMultiParameter& multi = Control(plugin, name);
    multi.SetValue(value);
    multi.Apply(false, true);
}

// The value as a host's automation brings it, taken in the next block.
void Automate(CustomPlugin& plugin, const char* name, double value) {
    const int32_t index = plugin.FindParameterOfItem(&Control(plugin, name).ValueItem());
    ASSERT_GE(index, 0) << name;
    plugin.SetParameterFromHost(YParameterEventQueue::kEndOfBlock, index, value);
}

double ModeValue(int32_t mode) { return double(mode) / double(lh::test::kModeCount - 1); }

// Runs seconds of the sine from position, the move made before the first
// block when given; the largest second difference of either channel.
class SineRun {
public:
    explicit SineRun(lh::test::ProductRoad& road) : road_(road) {}

    double Run(double seconds) {
        const int64_t frames = int64_t(seconds * kRate);
        const int64_t start = position_;
        double worst = 0.0;
        for (int64_t done = 0; done < frames; done += road_.frames) {
            for (auto& channel : road_.in) {
                for (size_t i = 0; i < channel.size(); ++i) {
                    channel[i] =
                        kSineLevel * float(std::sin(2.0 * M_PI * kSineHz * double(position_ + int64_t(i)) / kRate));
                }
            }
            road_.Run();
            for (int32_t c = 0; c < 2; ++c) {
                for (size_t i = 0; i < road_.out[size_t(c)].size(); ++i) {
                    const double x = road_.out[size_t(c)][i];
                    const double step = std::fabs(x - 2.0 * last1_[c] + last2_[c]);
                    if (step > worst) {
                        worst = step;
                        worstAt_ = double(position_ + int64_t(i) - start) / kRate;
                    }
                    last2_[c] = last1_[c];
                    last1_[c] = x;
                }
            }
            position_ += road_.frames;
        }
        return worst;
    }

    // Seconds into the last run where its largest second difference fell.
    double WorstAt() const { return worstAt_; }

private:
    lh::test::ProductRoad& road_;
    int64_t position_ = 0;
    double worstAt_ = 0.0;
    double last1_[2] = {0.0, 0.0};
    double last2_[2] = {0.0, 0.0};
};

// A control set and moved beside the one a move is about.
struct Beside {
    const char* control;
    double from;
    double to;
};

struct Move {
    const char* what;
    int32_t mode;
    // The control moved and its values; the Mode moves to the next Mode.
    const char* control;
    double from;
    double to;
    // Moved as a host's automation moves it (else applied at once, as a
    // preset's value is).
    bool automated = false;
    // Other controls, set with the first and moved in the same block (held
    // where from and to are the same).
    std::vector<Beside> with = {};
};

// Runs the move at block: the largest second difference in the second after
// it against the still output's, both before and once settled.
void ExpectNoStep(const Move& move, int32_t block) {
    lh::test::ProductRoad road(kRate, block, true);
    road.SelectMode(move.mode);
    Set(*road.plugin, move.control, move.from);
    for (const Beside& b : move.with) Set(*road.plugin, b.control, b.from);
    road.host.ApplyConfiguration(false);
    ASSERT_TRUE(road.EveryModuleOffline());
    SineRun sine(road);
    sine.Run(2.0);
    const double before = sine.Run(0.5);
    if (move.automated) {
        Automate(*road.plugin, move.control, move.to);
        for (const Beside& b : move.with) Automate(*road.plugin, b.control, b.to);
    } else {
        Set(*road.plugin, move.control, move.to);
        for (const Beside& b : move.with) Set(*road.plugin, b.control, b.to);
    }
    const double moved = sine.Run(1.0);
    const double movedAt = sine.WorstAt();
    sine.Run(1.0);
    const double after = sine.Run(0.5);
    const double still = std::max(before, after);
    ASSERT_GT(still, 0.0) << move.what;
    EXPECT_LE(moved, kStepRatio * still) << move.what << " at block " << block << ": " << moved << " against " << still
                                         << " still (" << moved / still << "x, " << movedAt << " s after the move)";
}

}  // namespace

// A Mode moves to the next one (its engines come in from a bypass, their
// late networks built afresh); Length moves a quarter of its range to
// three quarters (the late networks built anew take over the running
// ones) under the Modes whose networks run filters and band splits inside
// their loops. Automated, a Mode crosses from one engine to the next over
// a time of its own whatever the block: into and out of Infinite, whose
// level the Mode raises, too. With Tone away from flat and a long Predelay
// the engine coming in runs its equaliser ahead of a delay that outlasts
// its bypass fade, so whatever the equaliser held from its last playing
// would be heard.
TEST(MovesWithoutSteps, ModeAndLengthChangesLeaveNoStep) {
    const Move moves[] = {
        {"Mode Spring to Ambience", 0, "Mode", ModeValue(0), ModeValue(1)},
        {"Mode Room to Plate", 3, "Mode", ModeValue(3), ModeValue(4)},
        {"Mode Chamber to Hall", 5, "Mode", ModeValue(5), ModeValue(6)},
        {"Length under Spring", 0, "Length", 0.25, 0.75},
        {"Length under Plate", 4, "Length", 0.25, 0.75},
        {"Mode automated Chamber to Hall", 5, "Mode", ModeValue(5), ModeValue(6), true},
        {"Mode automated Cathedral to Infinite", 7, "Mode", ModeValue(7), ModeValue(8), true},
        {"Mode automated Infinite to Cathedral", 8, "Mode", ModeValue(8), ModeValue(7), true},
        {"Mode Spring to Ambience, Tone and Predelay raised",
         0,
         "Mode",
         ModeValue(0),
         ModeValue(1),
         false,
         {{"Tone", 0.75, 0.75}, {"Predelay", 0.75, 0.75}}},
        {"Mode automated MultiTap to Room, Tone lowered, Predelay raised",
         2,
         "Mode",
         ModeValue(2),
         ModeValue(3),
         true,
         {{"Tone", 0.25, 0.25}, {"Predelay", 0.75, 0.75}}},
        {"Mode automated Chamber to Hall, Tone and Predelay raised",
         5,
         "Mode",
         ModeValue(5),
         ModeValue(6),
         true,
         {{"Tone", 0.75, 0.75}, {"Predelay", 0.75, 0.75}}},
    };
    for (const int32_t block : {32, 128, 512, 4096}) {
        for (const Move& move : moves) {
            // A value applied at once moves its targets within the next
            // block: those rows start at 128 frames.
            if (block < 128 && !move.automated) continue;
            ExpectNoStep(move, block);
        }
    }
}

// Controls that move a delay's read point (Predelay, the input modulation's
// depth under Modulation, to and from none, where the line switches in
// and out) or a gain computed from a curve (Compression's
// mix, Ducking's threshold), each under Modes where its step was heard,
// at short and long blocks.
TEST(MovesWithoutSteps, DelayModulationAndDynamicsMovesLeaveNoStep) {
    const Move moves[] = {
        {"Predelay under Ambience", 1, "Predelay", 0.25, 0.75},
        {"Predelay under Chamber", 5, "Predelay", 0.25, 0.75},
        {"Modulation under MultiTap", 2, "Modulation", 0.25, 0.75},
        {"Modulation under Room", 3, "Modulation", 0.25, 0.75},
        {"Modulation under Infinite", 8, "Modulation", 0.25, 0.75},
        {"Modulation automated to zero under Room", 3, "Modulation", 0.75, 0.0, true},
        {"Modulation automated to zero under MultiTap", 2, "Modulation", 0.75, 0.0, true},
        {"Modulation from zero under Room", 3, "Modulation", 0.0, 0.75},
        {"Modulation automated from zero under MultiTap", 2, "Modulation", 0.0, 0.75, true},
        {"Modulation automated to zero under Room beside Dry / Wet",
         3,
         "Modulation",
         0.75,
         0.0,
         true,
         {{"Dry / Wet", 0.75, 0.75}}},
        {"Compression under Ambience", 1, "Compression", 0.25, 0.75},
        {"Compression under Chamber", 5, "Compression", 0.25, 0.75},
        {"Ducking under Chamber", 5, "Ducking", 0.25, 0.75},
    };
    for (const int32_t block : {32, 512, 4096}) {
        for (const Move& move : moves) ExpectNoStep(move, block);
    }
}

// An automated Mode starts to cross at its automation point and arrives
// after a time of its own: 25 ms from one engine to the next (the glide's
// 0.2 s over the whole range), the next engine running from half way, at
// small blocks as at large ones (a time, not a count of blocks).
TEST(MovesWithoutSteps, AnAutomatedModeStartsAtOnceAndArrivesAfterAFixedTime) {
    constexpr int64_t kGlideFrames = 1200;  // 25 ms at 48 kHz
    struct Case {
        int32_t from;
        int32_t to;
    };
    for (const int32_t block : {32, 128, 512}) {
        for (const Case& c : {Case{5, 6}, Case{7, 8}, Case{8, 7}}) {
            SCOPED_TRACE(std::string(lh::test::kModeEngines[c.from]) + " to " + lh::test::kModeEngines[c.to] +
                         " at block " + std::to_string(block));
            lh::test::ProductRoad road(kRate, block);
            road.SelectMode(c.from);
            YProportionMulti* selector = nullptr;
            for (int32_t s = 0; s < road.reverb->GetSlotCount(); ++s) {
                if (auto* multi = dynamic_cast<YProportionMulti*>(road.reverb->GetSlot(s)->module)) selector = multi;
            }
            ASSERT_NE(selector, nullptr);
            road.FillNoise(1, 0.25f);
            for (int32_t i = 0; i < 4; ++i) road.Run();
            const double start = selector->Ratio.GetNormalized();
            ASSERT_DOUBLE_EQ(start, ModeValue(c.from));
            Automate(*road.plugin, "Mode", ModeValue(c.to));
            int64_t done = 0;
            int64_t running = -1;  // the frames done when the next engine ran
            int64_t arrived = -1;  // ... when the selector reached it
            while (done < 4 * kGlideFrames && arrived < 0) {
                road.Run();
                done += block;
                if (done == block) {
                    EXPECT_NE(selector->Ratio.GetNormalized(), start) << "the selector waits";
                }
                const std::vector<YString> engines = road.RunningEngines();
                if (running < 0 && engines.size() == 1 &&
                    engines[0] == YString::Literal(lh::test::kModeEngines[c.to])) {
                    running = done;
                }
                if (selector->Ratio.GetNormalized() == ModeValue(c.to)) arrived = done;
            }
            EXPECT_GE(running, kGlideFrames / 2);
            EXPECT_LE(running, kGlideFrames / 2 + block);
            EXPECT_GE(arrived, kGlideFrames);
            EXPECT_LE(arrived, kGlideFrames + block);
        }
    }
}

// A Mode held between two banks plays the nearer bank's engine, the
// selector part way to the other: it is never louder than the louder of
// the two banks, whatever level either engine needs (Infinite's is well
// above the others'), so crossing the midpoint, where the engines change
// over, brings no jump up or down beyond the engines' own difference.
TEST(MovesWithoutSteps, AModeBetweenTwoBanksIsNoLouderThanEitherBank) {
    constexpr int32_t kBlock = 512;
    constexpr int32_t kSettleBlocks = 200;
    constexpr int32_t kMeasuredBlocks = 200;
    constexpr double kToleranceDb = 1.0;
    // The wet output's level in dB over a stretch of noise once settled.
    const auto level = [&](double mode) {
        lh::test::ProductRoad road(kRate, kBlock, true);
        EXPECT_TRUE(road.EveryModuleOffline());
        Set(*road.plugin, "Dry / Wet", 1.0);
        Set(*road.plugin, "Mode", mode);
        double energy = 0.0;
        int64_t count = 0;
        for (int32_t b = 0; b < kSettleBlocks + kMeasuredBlocks; ++b) {
            road.FillNoise(uint32_t(b + 1), 0.25f);
            road.Run();
            if (b < kSettleBlocks) continue;
            for (int32_t c = 0; c < 2; ++c) {
                for (const float x : road.out[size_t(c)]) {
                    EXPECT_TRUE(std::isfinite(x)) << mode;
                    energy += double(x) * x;
                    ++count;
                }
            }
        }
        return 10.0 * std::log10(std::max(energy / double(count), 1e-30));
    };
    // Automated across the same banks: no 10 ms of the crossing is louder
    // than the louder bank held.
    const auto crossing = [&](int32_t from, int32_t to) {
        constexpr int32_t kWindow = 480;
        lh::test::ProductRoad road(kRate, kWindow, true);
        EXPECT_TRUE(road.EveryModuleOffline());
        Set(*road.plugin, "Dry / Wet", 1.0);
        Set(*road.plugin, "Mode", ModeValue(from));
        double loudest = -300.0;
        for (int32_t b = 0; b < kSettleBlocks * kBlock / kWindow + 20; ++b) {
            if (b == kSettleBlocks * kBlock / kWindow) Automate(*road.plugin, "Mode", ModeValue(to));
            road.FillNoise(uint32_t(b + 1), 0.25f);
            road.Run();
            if (b < kSettleBlocks * kBlock / kWindow) continue;
            double energy = 0.0;
            for (int32_t c = 0; c < 2; ++c) {
                for (const float x : road.out[size_t(c)]) energy += double(x) * x;
            }
            loudest = std::max(loudest, 10.0 * std::log10(std::max(energy / (2.0 * kWindow), 1e-30)));
        }
        return loudest;
    };
    for (const int32_t from : {3, 6, 7}) {
        const double louder = std::max(level(ModeValue(from)), level(ModeValue(from + 1)));
        for (const auto& [a, b] : {std::pair{from, from + 1}, std::pair{from + 1, from}}) {
            EXPECT_LE(crossing(a, b), louder + kToleranceDb)
                << "automated from " << lh::test::kModeEngines[a] << " to " << lh::test::kModeEngines[b];
        }
        for (const double part : {0.25, 0.49, 0.51, 0.75}) {
            const double between = level((from + part) / double(lh::test::kModeCount - 1));
            EXPECT_LE(between, louder + kToleranceDb)
                << int32_t(part * 100) << "% from " << lh::test::kModeEngines[from] << " to "
                << lh::test::kModeEngines[from + 1];
        }
    }
}

// Size under MultiTap moves the Direct early taps (their Deform) and with
// them their energy, so the gain that keeps the slot's level: set at once
// and automated, with the wet share as created and raised, where a step of
// the taps stands out most.
TEST(MovesWithoutSteps, EarlyTapMovesLeaveNoStep) {
    const Move moves[] = {
        {"Size under MultiTap", 2, "Size", 0.25, 0.75},
        {"Size under MultiTap automated, the wet raised", 2, "Size", 0.25, 0.75, true, {{"Dry / Wet", 0.75, 0.75}}},
        {"Size under MultiTap, the wet raised", 2, "Size", 0.25, 0.75, false, {{"Dry / Wet", 0.75, 0.75}}},
        {"Size under MultiTap down, the wet raised", 2, "Size", 0.75, 0.25, false, {{"Dry / Wet", 0.75, 0.75}}},
    };
    for (const int32_t block : {32, 512, 4096}) {
        for (const Move& move : moves) ExpectNoStep(move, block);
    }
}

// Length and Size under every Mode, with the wet share raised where a step of
// the late engines stands out: each move builds the late networks anew for
// the new record (longer or shorter lines, other loop gains), and the new
// ones take over the running sound, so what their lines give out must pass
// from the old lengths and gains to the new without a step.
TEST(MovesWithoutSteps, LateTakeOversLeaveNoStep) {
    std::vector<Move> moves;
    for (int32_t mode = 0; mode < lh::test::kModeCount; ++mode) {
        for (const char* control : {"Length", "Size"}) {
            moves.push_back({control, mode, control, 0.25, 0.75, false, {{"Dry / Wet", 0.75, 0.75}}});
        }
    }
    for (const int32_t block : {32, 512, 4096}) {
        for (const Move& move : moves) {
            SCOPED_TRACE(lh::test::kModeEngines[move.mode]);
            ExpectNoStep(move, block);
        }
    }
}

// Every control moved in one block, as a host that automates them all moves
// them: each from a quarter of its range to three quarters, the Mode to the
// next (Infinite back to Spring, across every engine). What each control
// asks for comes in at once: engines from a bypass, late networks built
// anew, every glide and fade together.
TEST(MovesWithoutSteps, EveryControlMovedTogetherLeavesNoStep) {
    const char* const others[] = {"Dry / Wet", "Length",    "High-pass",  "Tone",         "Low-pass",
                                  "Damp low",  "Damp high", "Ducking",    "Ducking time", "Width",
                                  "Predelay",  "Size",      "Modulation", "Saturation",   "Compression"};
    {
        lh::test::ProductRoad road(kRate, 32, true);
        ASSERT_EQ(road.plugin->GetMultiParameterCount(), int32_t(std::size(others)) + 1) << "every control";
    }
    std::vector<Move> moves;
    for (int32_t mode = 0; mode < lh::test::kModeCount; ++mode) {
        Move move{"every control", mode, "Mode", ModeValue(mode), ModeValue((mode + 1) % lh::test::kModeCount), true};
        for (const char* other : others) move.with.push_back({other, 0.25, 0.75});
        moves.push_back(move);
    }
    for (const int32_t block : {32, 512, 4096}) {
        for (const Move& move : moves) {
            SCOPED_TRACE(lh::test::kModeEngines[move.mode]);
            ExpectNoStep(move, block);
        }
    }
}

namespace {

std::vector<YReverbModule*> Engines(lh::test::ProductRoad& road) {
    std::vector<YReverbModule*> engines;
    for (int32_t s = 0; s < road.reverb->GetSlotCount(); ++s) {
        if (auto* module = dynamic_cast<YReverbModule*>(road.reverb->GetSlot(s)->module)) engines.push_back(module);
    }
    return engines;
}

// Every worker's job asked for so far finished (late networks, equalizer
// designs, early lines), so that what a real-time block finds ready is the
// same on every run, whatever the machine's load.
void WaitForWorkers(lh::test::ProductRoad& road) {
    for (YReverbModule* module : Engines(road)) {
        for (int32_t k = 0; k < YReverbModule::kLateSlotCount; ++k) module->LateSlot(k).Engine.WaitForRunningBuild();
        module->WaitForEqualizers();
        for (int32_t k = 0; k < YReverbModule::kEarlySlotCount; ++k) module->EarlySlot(k).generator.WaitForLines();
    }
}

// Holds finished late builds back for a number of blocks while alive.
struct LateLandings {
    explicit LateLandings(int32_t blocks) { YReverbLateEngine::SetLateLandingForTests(blocks); }
    ~LateLandings() { YReverbLateEngine::SetLateLandingForTests(0); }
    LateLandings(const LateLandings&) = delete;
    LateLandings& operator=(const LateLandings&) = delete;
};

}  // namespace

// In real time a Mode swept across the engines wakes each one it passes,
// and the late networks it asks for come in whenever the workers have them
// ready, some blocks after the engine woke: sweeps clean offline were heard
// to click in real time only. Here each finished build waits a fixed
// number of blocks before a block takes it (the workers otherwise waited
// for), so the landing is the same on every run: the Mode swept as a host
// draws it over half a second, from Infinite down across every engine and
// from the Mode as created, at short and long blocks, builds taken at once
// and late, leaves no step.
TEST(MovesWithoutSteps, AModeSweptInRealTimeLeavesNoStepHoweverLateTheBuildsLand) {
    constexpr double kSweepSeconds = 0.5;
    struct Sweep {
        const char* what;
        int32_t from;  // -1: as created
    };
    const Sweep sweeps[] = {{"from Infinite across every engine", 8}, {"from the Mode as created", -1}};
    // Builds taken at once, a few blocks late, and late past the engine's
    // bypass fade-in and the wet input's ramp (50 ms; the engines run
    // longer blocks in pieces of 256 frames), landing within the watched
    // second.
    struct Landings {
        int32_t block;
        int32_t late[3];
    };
    const Landings landings[] = {{32, {0, 3, 100}}, {512, {0, 3, 16}}, {4096, {0, 3, 24}}};
    for (const Landings& at : landings) {
        const int32_t block = at.block;
        for (const Sweep& sweep : sweeps) {
            for (const int32_t late : at.late) {
                SCOPED_TRACE(std::string(sweep.what) + ", builds " + std::to_string(late) + " blocks late at block " +
                             std::to_string(block));
                lh::test::ProductRoad road(kRate, block);
                if (sweep.from >= 0) road.SelectMode(sweep.from);
                Set(*road.plugin, "Dry / Wet", 0.75);
                const double from = Control(*road.plugin, "Mode").GetCompactValue();
                const double to = std::fmod(from + 1.0 / double(lh::test::kModeCount - 1), 1.0 + 1e-6);
                SineRun sine(road);
                const auto run = [&](double seconds, bool sweeping) {
                    double worst = 0.0;
                    const int64_t blocks = int64_t(seconds * kRate) / block;
                    for (int64_t k = 0; k < blocks; ++k) {
                        if (sweeping) {
                            const double x = std::min(1.0, double(k * block) / kRate / kSweepSeconds);
                            Automate(*road.plugin, "Mode", from + (to - from) * x);
                        }
                        WaitForWorkers(road);
                        worst = std::max(worst, sine.Run(double(block) / kRate));
                    }
                    return worst;
                };
                run(2.0, false);
                const double before = run(0.5, false);
                double moved = 0.0;
                {
                    const LateLandings held(late);
                    moved = run(1.0, true);
                }
                run(1.0, false);
                const double still = std::max(before, run(0.5, false));
                ASSERT_GT(still, 0.0);
                EXPECT_LE(moved, kStepRatio * still) << moved << " against " << still << " still";
            }
        }
    }
}

// An engine's MultiParameters glide to a new value at their own speed
// (Size: 0.2 s over its range), and the processing stops when its bypass
// fade ends (50 ms), a glide still part way. The engine that wakes comes
// in from silence and takes at once what the host set meanwhile: a glide
// going on after the wake would move its late networks' inputs a few
// blocks after their fresh build, one more build taking over as the engine
// fades in (heard as a click under a Mode swept in real time). Size and
// the Mode moved together leave Hall gliding; Size set back while Hall is
// bypassed; the Mode automated back: Hall builds once, and no step. In
// real time, every worker's job waited for, the build taken at once or a
// few blocks late, as above.
TEST(MovesWithoutSteps, AnEngineWakesOntoTheValuesSetWhileItsBypassHeld) {
    constexpr int32_t kHall = 6;
    struct Case {
        int32_t block;
        int32_t late;
    };
    for (const Case c : {Case{32, 0}, Case{32, 3}, Case{512, 0}, Case{512, 3}, Case{4096, 0}, Case{4096, 3}}) {
        const int32_t block = c.block;
        SCOPED_TRACE("block " + std::to_string(block) + ", the build " + std::to_string(c.late) + " blocks late");
        lh::test::ProductRoad road(kRate, block);
        road.SelectMode(kHall);
        Set(*road.plugin, "Dry / Wet", 0.75);
        YReverbModule* hall = nullptr;
        for (int32_t s = 0; s < road.reverb->GetSlotCount(); ++s) {
            if (road.reverb->GetSlot(s)->fullName == YString::Literal(lh::test::kModeEngines[kHall])) {
                hall = dynamic_cast<YReverbModule*>(road.reverb->GetSlot(s)->module);
            }
        }
        ASSERT_NE(hall, nullptr);
        YReverbLateSlot& late = hall->LateSlot(0);
        SineRun sine(road);
        const auto run = [&](double seconds) {
            double worst = 0.0;
            for (int64_t k = 0; k < int64_t(seconds * kRate) / block; ++k) {
                WaitForWorkers(road);
                worst = std::max(worst, sine.Run(double(block) / kRate));
            }
            return worst;
        };
        run(1.0);
        const double heldSize = late.Size.GetTarget();
        Automate(*road.plugin, "Size", 1.0);
        Automate(*road.plugin, "Mode", ModeValue(kHall + 1));
        run(0.5);
        ASSERT_TRUE(hall->IsBypassed());
        // What the case is about: the bypass stopped Hall's own Size glide
        // part way.
        YMultiParameter* hallSize = nullptr;
        for (int32_t i = 0; i < hall->GetMultiParameterCount(); ++i) {
            if (hall->GetMultiParameter(i)->GetMultiName() == YString::Literal("Size")) {
                hallSize = hall->GetMultiParameter(i);
            }
        }
        ASSERT_NE(hallSize, nullptr);
        ASSERT_GT(hallSize->GetLastApplied(), 0.5);
        ASSERT_LT(hallSize->GetLastApplied(), hallSize->ValueItem().GetTarget());
        const double stoppedSize = late.Size.GetTarget();
        Automate(*road.plugin, "Size", 0.5);
        run(0.5);
        const double before = run(0.5);
        const uint64_t builds = late.Engine.GetBuildCount();
        Automate(*road.plugin, "Mode", ModeValue(kHall));
        double moved = 0.0;
        {
            const LateLandings held(c.late);
            moved = run(1.0);
        }
        const double still = std::max(before, run(0.5));
        ASSERT_FALSE(hall->IsBypassed());
        EXPECT_DOUBLE_EQ(late.Size.GetTarget(), heldSize);
        EXPECT_EQ(late.Engine.GetBuildCount() - builds, 1u)
            << "Size stopped at " << stoppedSize << ", set back to " << heldSize;
        ASSERT_GT(still, 0.0);
        EXPECT_LE(moved, kStepRatio * still) << moved << " against " << still << " still";
    }
}
