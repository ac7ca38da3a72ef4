#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

namespace {

using lh::test::AllocationCounter;
using lh::test::TestPlugin;

constexpr int32_t kMaxBlock = 8192;
constexpr double kRate = 48000.0;
constexpr int32_t kTwoSeconds = 96000;

// A unity-gain module with a settable tail and veto that counts its blocks.
class SleepPlugin : public TestPlugin {
public:
    SleepPlugin() { SetGUIQueue(nullptr); }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        ++processed;
        for (int32_t c = 0; c < 2; ++c) {
            std::copy(inputs[c], inputs[c] + frames, outputs[c]);
        }
    }
    int32_t GetTailLength() const override { return tail; }
    bool CanSleep() const override { return canSleep; }
    void InvalidateEditor() override { ++invalidations; }
    void RequestEditorLayout() override { ++layouts; }
    void SetSampleRate(double rate) { sampleRate_ = rate; }

    int32_t tail = 0;
    bool canSleep = true;
    int64_t processed = 0;
    int invalidations = 0;
    int layouts = 0;
};

// Stands in for the block road: the skip test, the module, the monitor.
// The buffers are sized once, so a run allocates nothing of its own.
struct Road {
    std::vector<float> in[2] = {std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock)};
    std::vector<float> out[2] = {std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock)};
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};

    void Silence() {
        for (auto& channel : in) {
            std::fill(channel.begin(), channel.end(), 0.0f);
        }
    }
    // Outputs start as garbage, so a skipped block must write its zeros.
    void Run(SleepPlugin& plugin, int32_t frames, bool scheduled = false) {
        for (auto& channel : out) {
            std::fill(channel.begin(), channel.begin() + frames, 7.0f);
        }
        if (plugin.SkipBlockWhileAsleep(inputs, 2, outputs, 2, frames, scheduled)) {
            return;
        }
        plugin.ProcessBasicPlugin(inputs, outputs, frames);
        plugin.UpdateSleepOnSilence(inputs, 2, outputs, 2, frames);
    }
    bool OutputIsZero(int32_t frames) const {
        for (const auto& channel : out) {
            if (std::any_of(channel.begin(), channel.begin() + frames, [](float v) { return v != 0.0f; })) {
                return false;
            }
        }
        return true;
    }
    // A block whose last sample on the right sounds: every silent sample
    // after it counts.
    void Sound(SleepPlugin& plugin, int32_t frames) {
        Silence();
        in[1][frames - 1] = 0.5f;
        Run(plugin, frames);
        Silence();
    }
};

// The block at whose end the plug-in must fall asleep: the one in which the
// silent samples reach two seconds, then, with a tail, the one in which the
// samples counted after that block reach the tail.
int64_t ExpectedSleepBlock(int32_t frames, int32_t tail) {
    int64_t block = (kTwoSeconds + frames - 1) / frames;
    if (tail > 0) {
        block += (tail + frames - 1) / frames;
    }
    return block;
}

TEST(SleepOnSilence, NewPluginCountsAsAsleepUntilSoundReachesIt) {
    SleepPlugin plugin;
    EXPECT_TRUE(plugin.IsAsleep());
    EXPECT_EQ(plugin.GetSleepMonitor().GetCountdown(), 0);
    plugin.SetSampleRate(kRate);
    Road road;
    road.Silence();
    road.Run(plugin, 256);
    EXPECT_EQ(plugin.processed, 0);
    EXPECT_TRUE(road.OutputIsZero(256));
}

// Every block size falls asleep in the block the count reaches its end,
// stops processing, outputs exact zeros, and allocates nothing throughout.
TEST(SleepOnSilence, SleepsAfterTwoSecondsAndTheTailForEveryBlockSize) {
    const int32_t sizes[] = {1, 7, 32, 64, 441, 512, 1000, 4096, 8192};
    const int32_t tails[] = {0, 1, 1000, 48000};
    Road road;
    for (int32_t frames : sizes) {
        for (int32_t tail : tails) {
            SCOPED_TRACE(testing::Message() << "block " << frames << ", tail " << tail);
            SleepPlugin plugin;
            plugin.SetSampleRate(kRate);
            plugin.tail = tail;
            const int64_t expected = ExpectedSleepBlock(frames, tail);
            int64_t asleepAt = -1;
            int64_t processedWhenAsleep = 0;
            bool zeros = true;
            int64_t allocations = 0;
            {
                AllocationCounter counter;
                road.Sound(plugin, frames);
                for (int64_t block = 1; block <= expected + 3; ++block) {
                    road.Run(plugin, frames);
                    if (asleepAt < 0 && plugin.IsAsleep()) {
                        asleepAt = block;
                        processedWhenAsleep = plugin.processed;
                    } else if (asleepAt > 0) {
                        zeros = zeros && road.OutputIsZero(frames);
                    }
                }
                allocations = counter.Count();
            }
            EXPECT_EQ(asleepAt, expected);
            EXPECT_EQ(plugin.processed, processedWhenAsleep);
            EXPECT_TRUE(zeros);
            EXPECT_EQ(allocations, 0);
        }
    }
}

// A sample at the threshold, of either sign, restarts the two seconds; one
// just below it does not.
TEST(SleepOnSilence, ASampleAtTheThresholdRestartsTheCountdown) {
    struct Case {
        float sample;
        bool restarts;
    };
    const Case cases[] = {{1e-8f, true}, {-1e-8f, true}, {9.9e-9f, false}, {-9.9e-9f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        SleepPlugin plugin;
        plugin.SetSampleRate(kRate);
        Road road;
        road.Sound(plugin, 1000);
        for (int i = 0; i < 50; ++i) {
            road.Run(plugin, 1000);
        }
        road.in[0][123] = c.sample;
        road.Run(plugin, 1000);
        road.Silence();
        EXPECT_EQ(plugin.GetSleepMonitor().GetCountdown(), c.restarts ? kTwoSeconds : kTwoSeconds - 51000);
        EXPECT_FALSE(plugin.IsAsleep());
    }
}

// One loud sample anywhere in a block wakes a sleeping plug-in for that
// very block; scheduled events get a block processed without waking it.
TEST(SleepOnSilence, SoundWakesInTheSameBlockAndEventsAreProcessedAsleep) {
    const int32_t sizes[] = {1, 64, 4096};
    for (int32_t frames : sizes) {
        SCOPED_TRACE(frames);
        SleepPlugin plugin;
        plugin.SetSampleRate(kRate);
        Road road;
        road.Silence();

        road.Run(plugin, frames, true);
        EXPECT_EQ(plugin.processed, 1);
        EXPECT_TRUE(plugin.IsAsleep());

        road.in[0][frames / 2] = 1e-8f;
        AllocationCounter counter;
        road.Run(plugin, frames);
        EXPECT_EQ(counter.Count(), 0);
        EXPECT_EQ(plugin.processed, 2);
        EXPECT_FALSE(plugin.IsAsleep());
        EXPECT_EQ(road.out[0][frames / 2], 1e-8f);
        EXPECT_EQ(plugin.GetSleepMonitor().GetCountdown(), kTwoSeconds);
    }
}

// After a set-up an awake plug-in sleeps at the end of its first silent
// block, without the two seconds and whatever CanSleep says; an asleep one
// stays asleep; sound then brings two fresh seconds.
TEST(SleepOnSilence, SleepsAtTheEndOfTheFirstSilentBlockAfterASetup) {
    const int32_t sizes[] = {1, 32, 8192};
    for (int32_t frames : sizes) {
        for (bool awake : {true, false}) {
            SCOPED_TRACE(testing::Message() << frames << (awake ? " awake" : " asleep"));
            SleepPlugin plugin;
            plugin.Initialize();
            plugin.SetSampleRate(kRate);
            plugin.canSleep = false;
            Road road;
            if (awake) {
                road.Sound(plugin, frames);
            }
            plugin.Setup_Locked();
            road.Run(plugin, frames);
            EXPECT_TRUE(plugin.IsAsleep());
            EXPECT_EQ(plugin.processed, awake ? 2 : 0);

            road.Sound(plugin, frames);
            EXPECT_FALSE(plugin.IsAsleep());
            EXPECT_EQ(plugin.GetSleepMonitor().GetCountdown(), kTwoSeconds);
            EXPECT_FALSE(plugin.GetSleepMonitor().InGracePhase());
        }
    }
}

// The veto holds the plug-in awake after the tail for as long as it lasts.
TEST(SleepOnSilence, CanSleepVetoesUntilItAgrees) {
    SleepPlugin plugin;
    plugin.SetSampleRate(kRate);
    plugin.tail = 500;
    plugin.canSleep = false;
    Road road;
    road.Sound(plugin, 512);
    for (int i = 0; i < 400; ++i) {
        road.Run(plugin, 512);
    }
    EXPECT_FALSE(plugin.IsAsleep());
    EXPECT_TRUE(plugin.GetSleepMonitor().InGracePhase());
    plugin.canSleep = true;
    road.Run(plugin, 512);
    EXPECT_TRUE(plugin.IsAsleep());
    EXPECT_EQ(plugin.GetSleepMonitor().GetCountdown(), YSleepMonitor::kSleepingMark);
}

// WakeUp reaches every parent, each with two seconds of its own rate.
TEST(SleepOnSilence, WakeUpWakesTheChainUpToTheTop) {
    SleepPlugin parent;
    parent.Initialize();
    parent.SetSampleRate(44100.0);
    SleepPlugin child;
    parent.AttachChild(&child, false);
    child.SetSampleRate(kRate);
    SleepPlugin unrelated;
    ASSERT_TRUE(parent.IsAsleep() && child.IsAsleep());

    child.WakeUp();
    EXPECT_FALSE(child.IsAsleep());
    EXPECT_FALSE(parent.IsAsleep());
    EXPECT_EQ(child.GetSleepMonitor().GetCountdown(), kTwoSeconds);
    EXPECT_EQ(parent.GetSleepMonitor().GetCountdown(), 88200);
    EXPECT_TRUE(unrelated.IsAsleep());

    parent.WakeUp();
    EXPECT_EQ(child.GetSleepMonitor().GetCountdown(), kTwoSeconds);
}

TEST(SleepOnSilence, NullChannelsAreSkipped) {
    const float loud[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    const float* withNull[2] = {nullptr, loud};
    EXPECT_FALSE(YSleepMonitor::IsSilent(withNull, 2, 4));
    EXPECT_TRUE(YSleepMonitor::IsSilent(withNull, 1, 4));
    EXPECT_TRUE(YSleepMonitor::IsSilent(withNull, 2, 2));
}

// The look for plain zeros that an asleep plug-in's input takes first gives
// the exact test's answer for every sample value at every position of the
// vector body and the tail: 1e-8 and louder (infinities too) sound, NaN,
// denormals and anything quieter stay silent.
TEST(SleepOnSilence, ExpectingZerosGivesTheSameAnswer) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float below = std::nextafter(YSleepMonitor::kThreshold, 0.0f);
    const struct {
        float value;
        bool sounds;
    } kCases[] = {{YSleepMonitor::kThreshold, true},
                  {-YSleepMonitor::kThreshold, true},
                  {below, false},
                  {-below, false},
                  {1.0f, true},
                  {inf, true},
                  {-inf, true},
                  {nan, false},
                  {-nan, false},
                  {1e-40f, false},
                  {0.0f, false},
                  {-0.0f, false}};
    for (const int32_t frames : {1, 7, 64, 100, 515}) {
        std::vector<float> channel(frames, 0.0f);
        for (const auto& c : kCases) {
            for (int32_t at = 0; at < frames; ++at) {
                channel[at] = c.value;
                const float* channels[1] = {channel.data()};
                for (const bool expectZeros : {false, true}) {
                    EXPECT_EQ(YSleepMonitor::IsSilent(channels, 1, frames, expectZeros), !c.sounds)
                        << c.value << " at " << at << " of " << frames << (expectZeros ? ", zeros expected" : "");
                }
                channel[at] = 0.0f;
            }
        }
    }
}

// The asleep block's one pass per channel: plain zeros of either sign and
// anything quieter than the threshold (at every length of the vector body
// and the tail) give true and zeroed outputs; the threshold and louder,
// infinities and NaN in any position give false, so the exact test decides;
// an output that is, or overlaps, an input is never written.
TEST(SleepOnSilence, ZeroingPassAnswersOnlyForInputsBelowTheThreshold) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float below = std::nextafter(YSleepMonitor::kThreshold, 0.0f);
    const struct {
        float value;
        bool quiet;
    } kCases[] = {{1e-40f, true},
                  {-below, true},
                  {nan, false},
                  {1.0f, false},
                  {YSleepMonitor::kThreshold, false},
                  {-std::numeric_limits<float>::infinity(), false}};
    for (const int32_t frames : {1, 5, 16, 33, 64, 100, 515}) {
        std::vector<float> in(2 * frames, 0.0f);
        std::vector<float> out(2 * frames, 0.5f);
        in[frames + frames / 2] = -0.0f;
        const float* inputs[2] = {in.data(), in.data() + frames};
        float* outputs[2] = {out.data(), out.data() + frames};
        EXPECT_TRUE(YAudioPlugin::ZeroOutputsOfQuietInputs(inputs, 2, outputs, 2, frames)) << frames;
        EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 2 * frames) << frames;
        for (const auto& c : kCases) {
            for (int32_t at = 0; at < 2 * frames; ++at) {
                in[at] = c.value;
                std::fill(out.begin(), out.end(), 0.5f);
                EXPECT_EQ(YAudioPlugin::ZeroOutputsOfQuietInputs(inputs, 2, outputs, 2, frames), c.quiet)
                    << c.value << " at " << at << " of " << frames;
                EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 2 * frames) << frames;
                in[at] = 0.0f;
            }
        }
    }
    std::vector<float> shared(64, 0.0f);
    shared[40] = 1.0f;
    const float* inputs[2] = {shared.data(), shared.data() + 32};
    float* overlapping[2] = {shared.data() + 8, shared.data() + 40};
    EXPECT_FALSE(YAudioPlugin::ZeroOutputsOfQuietInputs(inputs, 2, overlapping, 2, 16));
    EXPECT_EQ(shared[40], 1.0f);
    float* inPlace[2] = {shared.data(), shared.data() + 32};
    EXPECT_FALSE(YAudioPlugin::ZeroOutputsOfQuietInputs(inputs, 2, inPlace, 2, 32));
    EXPECT_EQ(shared[40], 1.0f);
    EXPECT_FALSE(YAudioPlugin::ZeroOutputsOfQuietInputs(inputs, 2, inPlace, 1, 32));
}

// With a memo of the last lists found apart, a later block is paired again
// whenever its lists differ in an address, the count or the length: the
// same addresses with a longer block, or an output moved into an input, come
// to overlap, and the input (here silent but for its last sample, which the
// overlapping output reaches) is then never written.
TEST(SleepOnSilence, ZeroingPassPairsAgainWhateverTheMemoKept) {
    struct Step {
        int32_t firstOutput;  // where the first output starts; the inputs lie at 0 and 32, the second output at 96
        int32_t count;
        int32_t frames;
        bool apart;
    };
    const Step steps[] = {
        {64, 2, 16, true}, {64, 2, 16, true},  {64, 2, 40, false}, {64, 2, 16, true},
        {3, 2, 16, false}, {64, 2, 16, true},  {64, 1, 16, true},  {3, 1, 16, false},
        {64, 2, 32, true}, {64, 2, 33, false}, {64, 2, 32, true},
    };
    YApartMemo memo;
    std::vector<float> shared(160);
    int32_t index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++);
        std::fill(shared.begin(), shared.begin() + 64, 0.0f);
        std::fill(shared.begin() + 64, shared.end(), 0.5f);
        const int32_t sound = step.firstOutput < 32 ? step.frames - 1 : 32 + step.frames - 1;
        if (!step.apart) {
            shared[size_t(sound)] = 1.0f;
        }
        const float* inputs[2] = {shared.data(), shared.data() + 32};
        float* outputs[2] = {shared.data() + step.firstOutput, shared.data() + 96};
        const bool zeroed =
            YAudioPlugin::ZeroOutputsOfQuietInputs(inputs, step.count, outputs, step.count, step.frames, &memo);
        EXPECT_EQ(zeroed, step.apart);
        if (step.apart) {
            EXPECT_EQ(std::count(outputs[0], outputs[0] + step.frames, 0.0f), step.frames);
        } else {
            EXPECT_EQ(shared[size_t(sound)], 1.0f);
        }
    }
}

// A full refresh replaces a light update; a light one asked again later
// still runs.
TEST(EditorUpdate, PendingRequestsRunOnceInOrder) {
    SleepPlugin plugin;
    plugin.RequestEditorUpdate(false);
    plugin.ProcessUpdate();
    EXPECT_EQ(plugin.invalidations, 1);
    EXPECT_EQ(plugin.layouts, 0);

    plugin.RequestEditorUpdate(false);
    plugin.RequestEditorUpdate(true);
    plugin.ProcessUpdate();
    EXPECT_EQ(plugin.invalidations, 1);
    EXPECT_EQ(plugin.layouts, 1);

    plugin.ProcessUpdate();
    EXPECT_EQ(plugin.invalidations, 1);
    EXPECT_EQ(plugin.layouts, 1);

    // Without an editor the request waits.
    plugin.RequestEditorUpdate(false);
    plugin.ProcessUpdateIfEditorOpen();
    EXPECT_EQ(plugin.invalidations, 1);
    plugin.ProcessUpdate();
    EXPECT_EQ(plugin.invalidations, 2);
}

}  // namespace
