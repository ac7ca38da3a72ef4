/*
 * Checks how the modulator listens to audio and what it makes of it: level analysis, envelope
 * follower, pitch detection, phase sync and the feeds of its displays. The analysis and pitch
 * tests call their stages directly, with signals whose result can be worked out by hand. The
 * follower and block tests pass the same kind of signals through YLFO::ProcessBlock, where a
 * detected level reaches the mixed value one block later. Stages are made by Setup or SetMode, so
 * blocks may run without allocating, which several tests count. The display tests follow the fed
 * values on to the meter sources and layers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "dsp/modulation/YLFOAnalysisStage.h"
#include "dsp/modulation/YModulation.h"
#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/support/AllocationCounter.h"

using lh::test::ModulationRig;

namespace {

// A detector that follows the power at once: no attack, release or window.
YLFODetectorSettings Immediate() {
    // With no smoothing the level depends on the current samples alone, so a constant input gives
    // its exact level within one block. The other settings keep their defaults.
    YLFODetectorSettings s;
    s.attack = 0.0;
    s.release = 0.0;
    s.rmsLength = 0.0;
    return s;
}

// Channels of constant samples.
struct Signal {
    Signal(std::vector<float> levels, int32_t frames) {
        for (float level : levels) {
            data.emplace_back(size_t(frames), level);
        }
        // The pointers are taken once all channels exist and refer to the buffers in data. Tests
        // may overwrite samples afterwards, but resizing a channel would leave its pointer
        // dangling, and a copied Signal would still point into the original.
        for (auto& channel : data) {
            pointers.push_back(channel.data());
        }
    }
    const float* const* Inputs() const { return pointers.data(); }
    int32_t Channels() const { return int32_t(pointers.size()); }

    std::vector<std::vector<float>> data;
    std::vector<const float*> pointers;
};

double Level(YLFOAnalysisStage& stage, const Signal& signal, int32_t m, const YLFOLevelRequest& request) {
    // DetectLevel leaves level alone when it returns false, so a failed detection hands back -1,
    // which no expected level here matches.
    double level = -1.0;
    EXPECT_TRUE(stage.DetectLevel(signal.Inputs(), m, signal.Channels(), request, level));
    return level;
}

}  // namespace

TEST(ModulatorAnalysis, LevelChainSteps) {
    struct Case {
        const char* what;
        std::vector<float> levels;
        YLFOLevelRequest request;
        double expected;
    };
    YLFOLevelRequest direct;
    direct.direct = true;
    YLFOLevelRequest maximize;
    maximize.maximize = true;
    // Lies between the summed powers of the two maximize cases: 0.01 + 0.04 = 0.05 passes, 0.01 +
    // 0.01 = 0.02 does not and becomes 0.
    maximize.threshold = 0.025;
    YLFOLevelRequest quiet = maximize;
    YLFOLevelRequest pitch;
    pitch.pitchModulation = 1.0;
    pitch.pitch = 0.5;
    YLFOLevelRequest halfPitch;
    halfPitch.pitchModulation = 0.5;
    halfPitch.pitch = 0.5;
    const Case cases[] = {
        // Mean power of the channels, then its square root.
        {"plain mono", {0.5f}, {}, 0.5},
        {"plain stereo", {0.6f, 0.8f}, {}, std::sqrt((0.36 + 0.64) / 2)},
        // Direct: the midpoint of the block's smallest and largest sample.
        {"direct", {-0.2f, 0.6f}, direct, 0.2},
        // Summed power 0.05 >= 0.025 becomes 1, then 1 / channels.
        {"maximize loud", {0.1f, 0.2f}, maximize, std::sqrt(0.5)},
        {"maximize quiet", {0.1f, 0.1f}, quiet, 0.0},
        // Pitch modulation 1 with a pitch of 0.5: the power is 0.25.
        {"pitch 1", {0.9f}, pitch, 0.5},
        // Half way: the geometric mean of the powers 0.01 and 0.25.
        {"pitch 0.5", {0.1f}, halfPitch, std::sqrt(std::sqrt(0.01 * 0.25))},
    };
    for (const Case& c : cases) {
        // Each case gets a stage of its own, so no filter or detector state carries over from the
        // case before.
        YLFOAnalysisStage stage(48000.0, 2, 256);
        stage.ApplyDetectorSettings(Immediate());
        const Signal signal(c.levels, 256);
        EXPECT_NEAR(Level(stage, signal, 256, c.request), c.expected, 2e-4) << c.what;
    }
}

TEST(ModulatorAnalysis, BandEdgesDesignOnlyWhatTheRateAllows) {
    struct Case {
        // The limit of 0.499 times the rate is 15968 Hz at 32 kHz, which 18000 exceeds. At 44.1
        // kHz it is about 22006 Hz, so there it is the 1 Hz margin, not the rate, that spares the
        // low-pass. An edge that is no number or far too high designs no filter.
        double rate;
        double low;
        double high;
        bool highPass;
        bool lowPass;
    } cases[] = {
        {48000.0, 20.0, 20000.0, false, false},  // the full band needs no filter
        {48000.0, 100.0, 5000.0, true, true},       {32000.0, 20.0, 18000.0, false, false},  // above 0.499 x the rate
        {44100.0, 20.5, 19999.5, false, false},                                              // within 1 Hz of the ends
        {48000.0, std::nan(""), 1e9, false, false},
    };
    for (const auto& c : cases) {
        YLFOAnalysisStage stage(c.rate, 1, 64);
        YLFOLevelRequest request;
        request.lowEdge = c.low;
        request.highEdge = c.high;
        const Signal signal({0.25f}, 64);
        const double level = Level(stage, signal, 64, request);
        EXPECT_TRUE(std::isfinite(level));
        EXPECT_EQ(stage.IsHighPassActive(), c.highPass) << c.rate << " " << c.low;
        EXPECT_EQ(stage.IsLowPassActive(), c.lowPass) << c.rate << " " << c.high;
    }
}

TEST(ModulatorAnalysis, TransientModulationReshapesOnlyWhenAsked) {
    YLFOAnalysisStage stage(48000.0, 1, 4096);
    stage.ApplyDetectorSettings(Immediate());
    const Signal steady({0.5f}, 4096);
    YLFOLevelRequest off;
    // Choosing a transient mode has no effect by itself; the amount, left at its default here,
    // decides whether the power is reshaped.
    off.transientMode = kTransientBasicAttack;
    EXPECT_NEAR(Level(stage, steady, 4096, off), 0.5, 1e-6);  // not squared
    YLFOLevelRequest attack = off;
    attack.transientModulation = 1.0;
    // Both averages (2400 samples each at 48 kHz) fill within two blocks;
    // a constant input then has no transient: the floor, squared back.
    Level(stage, steady, 4096, attack);
    EXPECT_NEAR(Level(stage, steady, 4096, attack), YLFOAnalysisStage::kPowerFloor, 1e-6);
    attack.transientMode = 7;  // no such mode: the plain chain
    EXPECT_NEAR(Level(stage, steady, 4096, attack), 0.5, 1e-6);
}

TEST(ModulatorAnalysis, LongBlocksRunInPiecesWithTheSameResult) {
    // For the small stage 3000 samples make 46 full pieces of 64 and one of 56; the large one
    // takes them at once. The results agree only if filter, averages and detector carry their
    // state from piece to piece.
    YLFOAnalysisStage small(44100.0, 2, 64);
    YLFOAnalysisStage large(44100.0, 2, 8192);
    EXPECT_EQ(small.GetPieceCapacity(), 64);
    Signal signal({0.0f, 0.0f}, 3000);
    for (int32_t i = 0; i < 3000; ++i) {
        signal.data[0][size_t(i)] = float(std::sin(0.01 * i));
        signal.data[1][size_t(i)] = float(0.5 * std::cos(0.003 * i));
    }
    YLFOLevelRequest request;
    request.lowEdge = 200.0;
    request.transientModulation = 0.5;
    // Compared as floats, which allows a few units in the last place for rounding.
    EXPECT_FLOAT_EQ(float(Level(small, signal, 3000, request)), float(Level(large, signal, 3000, request)));
}

TEST(ModulatorAnalysis, InputThatIsNoNumberIsForgotten) {
    YLFOAnalysisStage stage(48000.0, 1, 256);
    YLFODetectorSettings s;
    // Hold, delay, high-pass and transient averages all remember past samples, so each is a place
    // where a NaN could stay for good.
    s.hold = 0.01;
    s.delay = 0.001;
    stage.ApplyDetectorSettings(s);
    YLFOLevelRequest request;
    request.lowEdge = 100.0;
    request.transientModulation = 0.5;
    Signal broken({0.5f}, 256);
    broken.data[0][100] = std::numeric_limits<float>::quiet_NaN();
    const Signal steady({0.5f}, 256);
    Level(stage, steady, 256, request);
    lh::test::AllocationCounter counter;
    double level = 0.0;
    EXPECT_TRUE(stage.DetectLevel(broken.Inputs(), 256, 1, request, level));
    // 40 blocks of 256 samples are about 213 ms, far longer than the 10 ms hold and the 1 ms
    // delay.
    for (int32_t i = 0; i < 40; ++i) {
        level = Level(stage, steady, 256, request);
    }
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_TRUE(std::isfinite(level));
}

TEST(ModulatorAnalysis, MissingOrExtraChannelsAreNotRead) {
    YLFOAnalysisStage stage(48000.0, 1, 64);
    stage.ApplyDetectorSettings(Immediate());
    // Two channels given to a stage set up for one: only the first counts.
    const Signal signal({0.5f, 1.0f}, 64);
    // Had the second channel counted, the level would be the root of (0.25 + 1) / 2, about 0.79.
    EXPECT_NEAR(Level(stage, signal, 64, {}), 0.5, 1e-6);
    const float* none[2] = {nullptr, nullptr};
    double level = 7.0;
    // With no readable channel, or no samples in the block, detection reports false and the 7.0
    // stays as it was.
    EXPECT_FALSE(stage.DetectLevel(none, 64, 2, {}, level));
    EXPECT_FALSE(stage.DetectLevel(signal.Inputs(), 0, 1, {}, level));
    EXPECT_EQ(level, 7.0);
}

TEST(ModulatorAnalysis, BlocksAllocateNothingAtAnyRateOrLength) {
    for (double rate : {22050.0, 48000.0, 384000.0}) {
        YLFOAnalysisStage stage(rate, 2, 8192);
        YLFODetectorSettings s;
        s.hold = 0.05;
        s.delay = 0.01;
        stage.ApplyDetectorSettings(s);
        const Signal signal({0.3f, -0.2f}, 8192);
        YLFOLevelRequest request;
        request.lowEdge = 100.0;
        request.highEdge = 8000.0;
        request.transientModulation = 0.5;
        request.pitchModulation = 0.3;
        request.pitch = 0.4;
        // The first block designs the filters and runs every step once before counting begins.
        Level(stage, signal, 8192, request);  // warm-up
        lh::test::AllocationCounter counter;
        for (int32_t m : {1, 7, 32, 512, 8192}) {
            for (bool direct : {false, true}) {
                request.direct = direct;
                request.maximize = !direct;
                // The edge alternates between the two inner passes, so the high-pass is designed
                // anew while allocations are counted.
                request.lowEdge = direct ? 150.0 : 100.0;  // a redesign on the way
                EXPECT_TRUE(std::isfinite(Level(stage, signal, m, request)));
            }
        }
        EXPECT_EQ(counter.Count(), 0) << rate;
    }
}

TEST(ModulatorAnalysis, SettingsChangesWhileBlocksRunNeverBlockThem) {
    YLFOAnalysisStage stage(48000.0, 2, 512);
    const Signal signal({0.3f, 0.3f}, 512);
    std::atomic<bool> done{false};
    // The thread works on the stage by reference, so it has to be joined before the stage goes out
    // of scope. Its window lengths run through 0 to 19 ms.
    std::thread settings([&] {
        for (int32_t i = 0; i < 200; ++i) {
            YLFODetectorSettings s;
            s.rmsLength = 0.001 * (i % 20);
            stage.ApplyDetectorSettings(s);
        }
        done = true;
    });
    int32_t detected = 0;
    while (!done) {
        double level = 0.0;
        // A block may report no level while settings change; what it does report must be finite.
        if (stage.DetectLevel(signal.Inputs(), 512, 2, {}, level)) {
            ++detected;
            ASSERT_TRUE(std::isfinite(level));
        }
    }
    settings.join();
    EXPECT_GE(detected, 0);
}

namespace {

// A modulator in the follower mode on a rig, with inputs of its own.
struct FollowerRig {
    // inputBuses picks the layout: 0 has no audio, 1 a stereo main input, 2 adds a mono side chain
    // behind it. The detector and the follower's range are set before Setup, so the first block
    // already runs with them.
    explicit FollowerRig(int32_t inputBuses = 1) : lfo(&rig) {
        YLFOPluginFacts facts;
        facts.inputBuses = inputBuses;
        facts.feedbackChannels = 2;
        lfo.SetPluginFacts(facts);
        context.sampleRate = 48000.0;
        context.hasAudioInput = inputBuses != 0;
        context.maxBlock = 512;
        context.mainChannels = 2;
        context.sideChainChannels = inputBuses == 2 ? 1 : 0;
        lfo.SetMode(kLFOEnvelope);
        lfo.Follower().followerMode = kFollowerLinear;
        // Puts the bottom of the range at an amplitude of 10^(-120/20) = 0.000001, the k that the
        // expected values subtract.
        lfo.Follower().levelMinDb = -120.0;
        lfo.Follower().project = false;
        lfo.Follower().detector = Immediate();
        lfo.Setup(context);
    }

    // Declared before lfo so that it is still alive when the modulator is destroyed.
    ModulationRig rig;
    YLFO lfo;
    YLFOBlockContext context;
};

}  // namespace

TEST(ModulatorFollower, TheStageIsMadeOffTheAudioThreadOnlyWhereAudioIsHeard) {
    FollowerRig rig;
    EXPECT_NE(rig.lfo.GetAnalysisStage(), nullptr);
    // The capacity is the maxBlock of 512 given to Setup.
    EXPECT_EQ(rig.lfo.GetAnalysisStage()->GetPieceCapacity(), 512);
    FollowerRig deaf(0);
    EXPECT_EQ(deaf.lfo.GetAnalysisStage(), nullptr);
    ModulationRig plain;
    YLFO normal(&plain);
    // The context is the one with audio input, so it is the mode, not missing audio, that leaves
    // the stage out.
    normal.Setup(rig.context);
    EXPECT_EQ(normal.GetAnalysisStage(), nullptr);  // "Normal" needs none
    normal.SetMode(kLFORandom);
    EXPECT_EQ(normal.GetAnalysisStage(), nullptr);
    // Setup has already run, so here the change of mode makes the stage itself.
    normal.SetMode(kLFOPitch);
    EXPECT_NE(normal.GetAnalysisStage(), nullptr);
}

TEST(ModulatorFollower, TheLevelReachesTheFollowerAndTheNextBlock) {
    FollowerRig f;
    const Signal signal({0.5f, 0.5f}, 480);
    f.lfo.ProcessBlock(f.context, signal.Inputs(), 480, 2);
    // Linear over -120 .. 0 dB: the level itself, almost.
    const double k = std::pow(10.0, -6.0);
    EXPECT_NEAR(f.lfo.GetFollowerOutput(), (0.5 - k) / (1.0 - k), 1e-6);
    EXPECT_NEAR(f.lfo.GetLastValue(), -1.0, 1e-12);  // this block mixed the previous (0)
    f.lfo.ProcessBlock(f.context, signal.Inputs(), 480, 2);
    // The second block mixes the level found by the first: with 0.5 at the input this is about
    // 0.4999995, or -0.000001 on the scale from -1 to 1.
    EXPECT_NEAR(f.lfo.GetLastValue(), 2.0 * (0.5 - k) / (1.0 - k) - 1.0, 1e-6);
}

TEST(ModulatorFollower, TheSideChainIsReadWithinItsOwnChannels) {
    FollowerRig f(2);
    f.lfo.SetSideChain(true);
    // Two silent main channels and a mono side chain: exactly three pointers.
    std::vector<float> silent(480, 0.0f);
    std::vector<float> loud(480, 0.5f);
    // The side chain follows the two main channels, and the channel count passed to ProcessBlock
    // covers the main ones only. Reading a second side chain channel would run past the end of
    // this array.
    const float* inputs[3] = {silent.data(), silent.data(), loud.data()};
    f.lfo.ProcessBlock(f.context, inputs, 480, 2);
    EXPECT_GT(f.lfo.GetFollowerOutput(), 0.49);
    f.lfo.SetSideChain(false);
    f.lfo.ProcessBlock(f.context, inputs, 480, 2);
    // The detector has no release, so the 0.5 of the previous block is gone within this one.
    EXPECT_LT(f.lfo.GetFollowerOutput(), 1e-3);
}

namespace {

struct FeedbackSource {
    // The context hands its owner back untyped, so owner has to point to a FeedbackSource whenever
    // this callback is set. It offers one channel and returns its length of 100 samples, shorter
    // than the block. The samples must live as long as the block uses them.
    static int32_t Take(void* owner, int32_t index, const float** channels, int32_t maxChannels, int32_t& count) {
        auto* self = static_cast<FeedbackSource*>(owner);
        self->taken.push_back(index);
        count = std::min(1, maxChannels);
        channels[0] = self->samples.data();
        return int32_t(self->samples.size());
    }
    std::vector<float> samples = std::vector<float>(100, 0.25f);
    std::vector<int32_t> taken;
};

}  // namespace

TEST(ModulatorFollower, FeedbackChannelsOnlyWithinThePluginsList) {
    FollowerRig f;
    FeedbackSource source;
    f.context.owner = &source;
    f.context.takeFeedback = FeedbackSource::Take;
    const Signal signal({0.5f, 0.5f}, 480);
    f.lfo.SetFeedbackChannel(3);  // the plug-in has two
    // A channel beyond the plug-in's two becomes 0, meaning none, and the callback is not called.
    EXPECT_EQ(f.lfo.GetFeedbackChannel(), 0);
    f.lfo.ProcessBlock(f.context, signal.Inputs(), 480, 2);
    EXPECT_TRUE(source.taken.empty());
    f.lfo.SetFeedbackChannel(2);
    f.lfo.ProcessBlock(f.context, signal.Inputs(), 480, 2);
    // Channels count from 1 in the setting and from 0 in the callback, so 2 arrives as 1.
    ASSERT_EQ(source.taken, std::vector<int32_t>{1});
    const double k = std::pow(10.0, -6.0);
    // The level is the feedback's 0.25 and not the input's 0.5: feedback replaces the input
    // instead of adding to it.
    EXPECT_NEAR(f.lfo.GetFollowerOutput(), (0.25 - k) / (1.0 - k), 1e-6);
}

namespace {

struct Group {
    // Hands the stored phase and rate to the modulator through the references and notes which
    // group was asked for. The owner must be a Group.
    static void Step(void* owner, int32_t group, double& phase, double& rate, int32_t) {
        auto* self = static_cast<Group*>(owner);
        self->group = group;
        phase = self->phase;
        rate = self->rate;
    }
    // -1 is no group's index, so it shows that Step was not called.
    int32_t group = -1;
    double phase = 0.3;
    double rate = 0.001;
};

}  // namespace

TEST(ModulatorBlocks, PhaseSyncGroupsTakeTheGroupsPhaseAndRate) {
    ModulationRig rig;
    YLFO lfo(&rig);
    Group group;
    YLFOBlockContext context;
    context.sampleRate = 48000.0;
    context.owner = &group;
    context.phaseSync = Group::Step;
    lfo.Setup(context);
    lfo.SetPhaseSyncGroup(9);  // beyond the four groups: none
    EXPECT_EQ(lfo.GetPhaseSyncGroup(), 0);
    lfo.ProcessBlock(context, nullptr, 100, 0);
    EXPECT_EQ(group.group, -1);
    lfo.SetPhaseSyncGroup(2);
    lfo.ProcessBlock(context, nullptr, 100, 0);
    // Group 2 of the setting is index 1 in the callback.
    EXPECT_EQ(group.group, 1);
    EXPECT_DOUBLE_EQ(lfo.GetLastPhaseIncrement(), 0.001);
    // The group's phase is where the block starts; 100 samples at 0.001 each take it from 0.3 to
    // 0.4.
    EXPECT_DOUBLE_EQ(lfo.GetPhase(), 0.3 + 100 * 0.001);
    // Tempo sync takes precedence over the group.
    group.group = -1;
    lfo.Sync().SetEnabled(true);
    lfo.ProcessBlock(context, nullptr, 100, 0);
    EXPECT_EQ(group.group, -1);
    // A group that hands over nonsense restarts the shape, never NaN.
    lfo.Sync().SetEnabled(false);
    group.phase = std::nan("");
    lfo.ProcessBlock(context, nullptr, 100, 0);
    EXPECT_TRUE(std::isfinite(lfo.GetPhase()));
    EXPECT_TRUE(std::isfinite(lfo.GetLastValue()));
}

TEST(ModulatorBlocks, TheResetSwitchRestartsThePhaseOnItsRisingEdge) {
    ModulationRig rig;
    YLFO lfo(&rig);
    YLFOBlockContext context;
    context.sampleRate = 48000.0;
    lfo.Setup(context);
    lfo.MIDIPart().triggerEnabled = true;
    lfo.MIDIPart().phase = 0.25;
    lfo.ProcessBlock(context, nullptr, 480, 0);
    // The phase starts at 1.0 here and is read without being wrapped back below 1.
    EXPECT_DOUBLE_EQ(lfo.GetPhase(), 1.0 + 480 * lfo.GetLastPhaseIncrement());
    lfo.SetMIDIResetParameter(true);
    lfo.ProcessBlock(context, nullptr, 480, 0);
    // The restart puts the phase at 0.25 before the block advances it. The 0.01 is 480 samples, or
    // 10 ms, at one cycle per second.
    EXPECT_DOUBLE_EQ(lfo.GetPhase(), 0.25 + 0.01);
    lfo.ProcessBlock(context, nullptr, 480, 0);  // held on: no second restart
    EXPECT_DOUBLE_EQ(lfo.GetPhase(), 0.25 + 0.02);
}

namespace {

// The phase is computed from the sample's index in the whole buffer, so consecutive slices of it
// form one unbroken tone.
std::vector<float> Sine(double hertz, double rate, int32_t frames, float amplitude = 0.5f) {
    std::vector<float> x(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        x[size_t(i)] = amplitude * float(std::sin(6.283185307179586 * hertz * i / rate));
    }
    return x;
}

}  // namespace

TEST(ModulatorPitch, FrequenciesMapIntoTheRange) {
    YLFOPitchSettings s;
    // The level cases take their constants from floats on purpose of precision: 0.9999f differs
    // from 0.9999 by about 0.000000017, more than the tolerance of 1e-9 used below.
    struct Case {
        const char* what;
        double hertz;
        bool forLevel;
        double expected;
    } cases[] = {
        // 2 (log10 440 - log10 20) / 3 - 1 over the full range.
        {"440 Hz", 440.0, false, 2.0 * (std::log10(440.0) - YLFOPitchSettings::kLog20Hz) / 3.0 - 1.0},
        {"below the range", 10.0, false, -1.0},
        {"above the range", 40000.0, false, 1.0},
        {"level at 20 Hz", 20.0, true, double(0.0001f)},
        {"level at 20 kHz", 20000.0, true, double(0.9999f) + double(0.0001f)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(YLFOPitchStage::MapPitch(c.hertz, s, c.forLevel), c.expected, 1e-9) << c.what;
    }
    // log10 440 is about 2.6435; less 1.3010 that leaves 1.3424, two thirds of it are 0.8949, and
    // minus 1 gives -0.1051. The later pitch tests expect the same number.
    EXPECT_NEAR(YLFOPitchStage::MapPitch(440.0, s, false), -0.1051, 5e-5);
    // An octave up is log10 2 further; an empty range falls back to the full one.
    s.shiftOctaves = 1;
    s.minFrequency = 3.0;
    s.maxFrequency = 3.0;
    EXPECT_NEAR(YLFOPitchStage::MapPitch(440.0, s, false), 2.0 * (std::log10(880.0) - 1.3010299956639813) / 3.0 - 1.0,
                1e-9);
    // An input that is no number maps to the bottom of the range.
    EXPECT_EQ(YLFOPitchStage::MapPitch(std::nan(""), s, false), -1.0);
}

TEST(ModulatorPitch, TheOverlapFollowsTheAccuracy) {
    EXPECT_DOUBLE_EQ(YLFOPitchStage::OverlapOf(1.0), 0.995);
    EXPECT_DOUBLE_EQ(YLFOPitchStage::OverlapOf(0.0), 0.7);
    // An accuracy that is no number counts as 0.8.
    EXPECT_DOUBLE_EQ(YLFOPitchStage::OverlapOf(std::nan("")), YLFOPitchStage::OverlapOf(0.8));
}

TEST(ModulatorPitch, ASineIsFollowedAndSilenceHoldsTheLastPitch) {
    YLFOPitchStage stage;
    YLFOPitchSettings s;
    // Prepares the frame size held in s before any detection; the size changed further down is
    // refused for lack of this step.
    stage.Prepare(48000.0, s);
    const std::vector<float> tone = Sine(440.0, 48000.0, 48000);
    const std::vector<float> silence(48000, 0.0f);
    lh::test::AllocationCounter counter;
    for (int32_t done = 0; done < 48000; done += 480) {
        stage.Detect(tone.data() + done, 480, false, s);
    }
    const double tuned = stage.GetResult();
    // Once the frames hold only silence, no pitch is found: the last stays.
    for (int32_t done = 0; done < 48000; done += 480) {
        stage.Detect(silence.data() + done, 480, false, s);
    }
    // Taken after a full second of silence, when no tone is left in the frames. It may differ a
    // little from tuned, because frames holding part tone and part silence came in between.
    const double held = stage.GetResult();
    for (int32_t done = 0; done < 48000; done += 480) {
        stage.Detect(silence.data() + done, 480, false, s);
    }
    // Read before the checks, so only the Detect calls are counted.
    const int64_t allocations = counter.Count();
    EXPECT_EQ(allocations, 0);
    // 0.002 on this scale is 0.003 decades, about 3 Hz at 440 Hz; the 0.01 allowed for the held
    // value is about 15 Hz.
    EXPECT_NEAR(tuned, -0.1051, 0.002);
    EXPECT_EQ(stage.GetResult(), held);
    EXPECT_NEAR(held, -0.1051, 0.01);
    // A frame the settings thread has not prepared keeps the result.
    s.fftSize = 10;
    stage.Detect(tone.data(), 480, false, s);
    EXPECT_EQ(stage.GetResult(), held);
    stage.Reset();
    EXPECT_EQ(stage.GetResult(), 0.0);
}

TEST(ModulatorPitch, ThePitchModeAndThePitchModulationHearTheInput) {
    FollowerRig f;
    f.lfo.SetMode(kLFOPitch);
    // Setup runs again after the change of mode, and the pitch stage must exist before the first
    // block.
    f.lfo.Setup(f.context);
    ASSERT_NE(f.lfo.GetPitchStage(), nullptr);
    const std::vector<float> tone = Sine(440.0, 48000.0, 48000);
    for (int32_t done = 0; done < 48000; done += 480) {
        const float* inputs[2] = {tone.data() + done, tone.data() + done};
        f.lfo.ProcessBlock(f.context, inputs, 480, 2);
    }
    EXPECT_NEAR(f.lfo.GetLastValue(), -0.1051, 0.002);
    // The follower, its power replaced by the pitch's square (the pitch in
    // 0 .. 1, linear in hertz over 20 Hz .. 20 kHz).
    f.lfo.SetMode(kLFOEnvelope);
    f.lfo.SetPitchModulation(1.0);
    for (int32_t done = 0; done < 48000; done += 480) {
        const float* inputs[2] = {tone.data() + done, tone.data() + done};
        f.lfo.ProcessBlock(f.context, inputs, 480, 2);
    }
    // Gives about 0.0211: 420 Hz above the lower end, divided by the 19980 Hz of the range, plus
    // the small offset. With full pitch modulation the input's own amplitude no longer matters.
    const double pitch = (440.0 - 20.0) * double(0.9999f) / 19980.0 + double(0.0001f);
    const double k = std::pow(10.0, -6.0);
    EXPECT_NEAR(f.lfo.GetFollowerOutput(), (pitch - k) / (1.0 - k), 2e-4);
}

TEST(ModulatorBlocks, NoModeAllocatesAfterSetUpAndNoNaNReachesATarget) {
    for (double rate : {22050.0, 48000.0, 384000.0}) {
        ModulationRig rig;
        YLFO lfo(&rig);
        YLFOPluginFacts facts;
        lfo.SetPluginFacts(facts);
        YLinkTarget* link = lfo.NewLink();
        link->SetParameterName(YString::Literal("P1"));
        link->ResolveTarget();
        lfo.AddLink(link);
        YLFOBlockContext context;
        context.sampleRate = rate;
        context.hasAudioInput = true;
        context.maxBlock = 8192;
        context.mainChannels = 2;
        std::vector<float> left(8192);
        std::vector<float> right(8192);
        for (int32_t i = 0; i < 8192; ++i) {
            // The tone switches every 700 samples between full and a hundredth of its level, so
            // gate and transient detection have changes to work on.
            left[size_t(i)] = float(0.5 * std::sin(0.07 * i)) * ((i / 700) % 2 == 0 ? 1.0f : 0.01f);
            // Nine samples of the right channel are NaN, the first at index 0, so even the block
            // of one sample contains one.
            right[size_t(i)] = i % 977 == 0 ? std::numeric_limits<float>::quiet_NaN() : left[size_t(i)];
        }
        const float* inputs[2] = {left.data(), right.data()};
        // Pitch and transient modulation, separate random targets and the audio trigger are all
        // turned on, so that the modes run with these optional paths enabled.
        lfo.SetPitchModulation(0.5);
        lfo.SetTransientModulation(0.5, kTransientEnhanced);
        lfo.Randomizer().eachTargetDifferent = true;
        lfo.Envelope().triggerSource = kTriggerAudio;
        lfo.Envelope().trigger = true;
        // Every mode once set up (the stages are made here) ...
        for (int32_t mode = 0; mode < kLFOModeCount; ++mode) {
            lfo.SetMode(mode);
        }
        lfo.Setup(context);
        // ... then blocks of every length in every mode allocate nothing (a
        // switch of the mode itself is the settings thread's).
        for (int32_t mode = 0; mode < kLFOModeCount; ++mode) {
            lfo.SetMode(mode);
            // A new counter per mode, made after SetMode, keeps the allocations of the switch out
            // of the count.
            lh::test::AllocationCounter counter;
            for (int32_t n : {1, 32, 480, 8192}) {
                lfo.ProcessBlock(context, inputs, n, 2);
                ASSERT_TRUE(std::isfinite(lfo.GetLastValue())) << mode << " " << n;
                // Checks the link's target as well as the modulator's own value, since the link
                // computes the target from it.
                ASSERT_TRUE(std::isfinite(rig.Target(0))) << mode << " " << n;
            }
            EXPECT_EQ(counter.Count(), 0) << rate << " mode " << mode;
        }
    }
}

// The history display's levels of a block's range: the inner level is how
// far the block stays from 0 on its quieter side, the outer its greatest
// excursion.
TEST(ModulatorDisplays, HistoryLevelsOfABlocksRange) {
    struct Case {
        double least, most, inner, outer;
    };
    // -0.8 to -0.2 stays on one side of 0, so the inner level is the smaller distance, 0.2. -0.7
    // to 0.5 contains 0, so the inner level is 0 and the outer the larger of 0.7 and 0.5.
    const Case cases[] = {
        {-0.8, -0.2, 0.2, 0.8}, {-0.7, 0.5, 0.0, 0.7}, {-0.3, 0.6, 0.0, 0.6},
        {0.1, 0.4, 0.1, 0.4},   {0.0, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        YLFOHistoryFeed feed;
        feed.Channel().GetHistorySource()->SetBlockRange(c.least, c.most);
        EXPECT_FLOAT_EQ(feed.GetInnerLevel(), float(c.inner)) << c.least << " .. " << c.most;
        EXPECT_FLOAT_EQ(feed.GetOuterLevel(), float(c.outer)) << c.least << " .. " << c.most;
    }
}

// The follower's displays get the raw level as an amplitude, the value it
// mixes into the links (as 0..1) and the first channel's range, but only
// while a display is on and asks; writing them allocates nothing.
TEST(ModulatorDisplays, FollowerBlocksFeedOnlyWhatADisplayAsksFor) {
    FollowerRig f;
    Signal signal({0.0f, 0.9f}, 480);
    for (int32_t i = 0; i < 480; ++i) {
        // The first channel rises from -0.8 to -0.2, which gives history levels of 0.2 and 0.8.
        // The second stands at 0.9, so it would show in the outer level if it were read.
        signal.data[0][size_t(i)] = -0.8f + 0.6f * float(i) / 479.0f;
    }
    YLFOMeterFeeds& feeds = f.lfo.FollowerFeeds();
    feeds.graph.SetRunning(true);
    f.lfo.EnvelopeFeeds().graph.SetRunning(true);
    f.lfo.ProcessBlock(f.context, signal.Inputs(), 480, 2);
    // Each feed now has one half of what it needs: level and history are on but not wanted, linear
    // is wanted but not on.
    feeds.level.SetOn(true);
    feeds.linear.SetWanted(true);
    feeds.history.SetOn(true);
    f.lfo.ProcessBlock(f.context, signal.Inputs(), 480, 2);
    EXPECT_EQ(feeds.level.GetFeedCount() + feeds.linear.GetFeedCount() + feeds.history.GetFeedCount(), 0u)
        << "a feed needs both its switch and its display";

    feeds.level.SetWanted(true);
    feeds.linear.SetOn(true);
    feeds.history.SetWanted(true);
    {
        lh::test::AllocationCounter counter;
        f.lfo.ProcessBlock(f.context, signal.Inputs(), 480, 2);
        EXPECT_EQ(counter.Count(), 0);
    }
    const double v = f.lfo.GetLastValue();
    // The display takes 0 to 1, so the value's -1 to 1 is halved and shifted.
    EXPECT_FLOAT_EQ(feeds.linear.GetValue(), float(0.5 * v + 0.5));
    EXPECT_GT(feeds.level.GetValue(), 0.0f);
    EXPECT_EQ(feeds.level.GetFeedCount(), 1u);
    EXPECT_FLOAT_EQ(feeds.history.GetInnerLevel(), 0.2f) << "the first channel only";
    EXPECT_FLOAT_EQ(feeds.history.GetOuterLevel(), 0.8f);

    // A steady input: the level fed is the square root of the detected one.
    const Signal steady({0.5f, 0.5f}, 480);
    f.lfo.ProcessBlock(f.context, steady.Inputs(), 480, 2);
    EXPECT_NEAR(feeds.level.GetValue(), std::sqrt(0.5), 1e-6);
    EXPECT_FLOAT_EQ(feeds.history.GetInnerLevel(), 0.5f);
    EXPECT_EQ(f.lfo.EnvelopeFeeds().level.GetFeedCount(), 0u) << "the envelope's displays are its own";

    // The envelope with a MIDI trigger: no gate, so its level display gets
    // silence; its output and audio as the follower's.
    YLFOMeterFeeds& envelope = f.lfo.EnvelopeFeeds();
    // The casts give the list one common element type, which a loop over a braced list requires.
    for (YLFOFeed* feed : {static_cast<YLFOFeed*>(&envelope.level), static_cast<YLFOFeed*>(&envelope.linear)}) {
        feed->SetOn(true);
        feed->SetWanted(true);
    }
    envelope.history.SetOn(true);
    envelope.history.SetWanted(true);
    // Puts a value other than 0 in the feed first, so the 0 read after the block must have been
    // written by it.
    envelope.level.Feed(0.7, 480);
    f.lfo.SetMode(kLFOMIDIEnvelope);
    f.lfo.Envelope().triggerSource = kTriggerMIDI;
    f.lfo.ProcessBlock(f.context, signal.Inputs(), 480, 2);
    EXPECT_EQ(envelope.level.GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(envelope.linear.GetValue(), float(0.5 * f.lfo.GetLastValue() + 0.5));
    EXPECT_FLOAT_EQ(envelope.history.GetOuterLevel(), 0.8f);
}

// The follower's and envelope's feeds reach their meter channels' sources:
// set-up formats the displays' graphs for one channel at the rate, blocks
// fill the histories a display sized (the outer levels into the history
// source's second ring), and the modulator's update pass copies them into
// the layers; the envelope's level display gets the detected amplitudes.
TEST(ModulatorDisplays, FeedsReachTheMeterSourcesAndTheUpdatePassTheLayers) {
    FollowerRig f;
    YLFOMeterFeeds& feeds = f.lfo.FollowerFeeds();
    for (YLFOMeterFeeds* display : {&feeds, &f.lfo.EnvelopeFeeds()}) {
        EXPECT_EQ(display->graph.GetSampleRate(), 48000.0);
        EXPECT_EQ(display->graph.GetSamplesPerPixel(), 240);
        for (YLFOFeed* feed : {static_cast<YLFOFeed*>(&display->level), static_cast<YLFOFeed*>(&display->linear),
                               static_cast<YLFOFeed*>(&display->history)}) {
            EXPECT_EQ(feed->Source().GetChannelCount(), 1);
            EXPECT_EQ(feed->Source().GetOwner(), &display->graph);
            feed->SetOn(true);
            feed->SetWanted(true);
            // The histories get their size before the counted block, which then only has to fill
            // them.
            feed->Source().ResizeHistory(8);
        }
        display->graph.SetRunning(true);
    }
    Signal signal({0.0f, 0.9f}, 480);
    for (int32_t i = 0; i < 480; ++i) {
        // One pixel covers 240 samples, so the block fills two history entries: the ramp from -0.8
        // to -0.2 gives 0.2 and 0.8, and the constant 0.25 gives 0.25 for both levels.
        signal.data[0][size_t(i)] = i < 240 ? -0.8f + 0.6f * float(i) / 239.0f : 0.25f;
    }
    {
        lh::test::AllocationCounter counter;
        f.lfo.ProcessBlock(f.context, signal.Inputs(), 480, 2);
        EXPECT_EQ(counter.Count(), 0);
    }
    const double v = f.lfo.GetLastValue();
    // The block wrote to the sources only; the layers read below have their values after this
    // pass.
    f.lfo.ProcessUpdate();
    // The second ring belongs to the history layer's own type, so the layer has to be cast to
    // reach it.
    const auto& layer = static_cast<const YHistoryLayer&>(*feeds.history.Channel().GetLayer());
    ASSERT_EQ(layer.GetValues().size(), 8u);
    ASSERT_EQ(layer.GetSecondValues().size(), 8u) << "the outer levels' ring sized with the first";
    EXPECT_FLOAT_EQ(layer.GetValues()[0], 0.2f);
    EXPECT_FLOAT_EQ(layer.GetSecondValues()[0], 0.8f);
    EXPECT_FLOAT_EQ(layer.GetValues()[1], 0.25f);
    EXPECT_FLOAT_EQ(layer.GetSecondValues()[1], 0.25f);
    const YMeterLayer& linear = *feeds.linear.Channel().GetLayer();
    ASSERT_EQ(linear.GetValues().size(), 8u);
    EXPECT_FLOAT_EQ(linear.GetValues()[1], float(0.5 * v + 0.5));
    const YMeterLayer& level = *feeds.level.Channel().GetLayer();
    EXPECT_GT(level.GetValues()[0], 0.0f) << "a level on the -80..0 dB axis";
    EXPECT_LE(level.GetValues()[0], 1.0f);

    // The envelope's gate detection feeds every sample's amplitude.
    YLFOMeterFeeds& envelope = f.lfo.EnvelopeFeeds();
    f.lfo.SetMode(kLFOMIDIEnvelope);
    f.lfo.Envelope().triggerSource = kTriggerAudio;
    const Signal steady({0.5f, 0.5f}, 480);
    // The envelope's displays were switched on with the follower's in the loop above, so changing
    // mode and trigger is enough to have them fed.
    f.lfo.ProcessBlock(f.context, steady.Inputs(), 480, 2);
    EXPECT_GT(envelope.level.GetFeedCount(), 0u);
    EXPECT_GT(envelope.level.GetValue(), 0.0f);
    EXPECT_LE(envelope.level.GetValue(), 1.0f);
}
