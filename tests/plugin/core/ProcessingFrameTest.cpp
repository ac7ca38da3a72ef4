#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/delay/YDelayBuffer.h"
#include "tests/plugin/core/TestPlugin.h"

namespace {

using lh::test::FramePlugin;

constexpr double kRate = 48000.0;
constexpr int32_t kFadeSamples = 2400;  // 50 ms at 48 kHz

// How far a whole bypass fade has gone over `i` samples in: it leaves and
// arrives flat.
double FadeShare(int32_t i) {
    const double t = std::clamp(double(i) / kFadeSamples, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Host buffers for one plug-in: buses x stride channels of a fixed length,
// optionally processed in place.
struct Frame {
    explicit Frame(FramePlugin& p, int32_t length = 8192, bool inPlace = false) : plugin(p) {
        const int32_t stride = p.GetBusStride();
        const int32_t count = std::max(p.GetInputBusCount(), p.GetOutputBusCount()) * stride;
        in.assign(count, std::vector<float>(length));
        out.assign(count, std::vector<float>(length));
        for (int32_t i = 0; i < count; ++i) {
            inputs.push_back(in[i].data());
            outputs.push_back(inPlace ? in[i].data() : out[i].data());
        }
    }
    // One block under the block locks, as the dispatcher runs it.
    void Run(int32_t frames, const YPlaybackInfo& host = YPlaybackInfo()) {
        YPluginBlockLock lock(plugin);
        ASSERT_TRUE(lock.Acquired());
        plugin.ProcessFrame(inputs.data(), outputs.data(), frames, host);
    }
    // Every input channel holds f(sample index counted from `from`).
    template <class F>
    void Fill(int32_t frames, int64_t from, F f) {
        for (auto& channel : in) {
            for (int32_t i = 0; i < frames; ++i) {
                channel[i] = f(from + i);
            }
        }
    }
    const float* Out(int32_t channel) const { return outputs[channel]; }

    FramePlugin& plugin;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<float*> inputs;
    std::vector<float*> outputs;
};

// Blocks of 256 samples of a constant 1 on every input; the first
// output channel of all of them.
std::vector<float> RunOnes(Frame& frame, int32_t blocks) {
    std::vector<float> seen;
    for (int32_t block = 0; block < blocks; ++block) {
        frame.Fill(256, 0, [](int64_t) { return 1.0f; });
        frame.Run(256);
        seen.insert(seen.end(), frame.Out(0), frame.Out(0) + 256);
    }
    return seen;
}

YPlaybackInfo HostAt(double ppq, double tempo = 120.0, uint8_t flags = YPlaybackInfo::kPlaying) {
    YPlaybackInfo info;
    info.ppqPosition = ppq;
    info.tempo = tempo;
    info.flags = flags;
    return info;
}

}  // namespace

// --- transport -------------------------------------------------------------------

TEST(ProcessingFrameTransport, UnreportedFieldsContinueFromThePreviousBlock) {
    FramePlugin plugin;
    plugin.Configure({});
    Frame frame(plugin);
    const YPlaybackInfo& t = plugin.GetPlaybackInfo();

    frame.Run(480);  // nothing reported: tempo 120, position 0
    EXPECT_EQ(t.tempo, 120.0);
    EXPECT_EQ(t.samplePosition, 0);
    EXPECT_EQ(t.ppqPosition, 0.0);

    YPlaybackInfo host;
    host.tempo = 90.0;
    frame.Run(960, host);  // 480 samples later, at the new tempo of 90
    EXPECT_EQ(t.samplePosition, 480);
    EXPECT_DOUBLE_EQ(t.ppqPosition, 480 * 90.0 / (kRate * 60.0));

    frame.Run(100);  // no tempo: 90 stays
    EXPECT_EQ(t.tempo, 90.0);
    EXPECT_EQ(t.samplePosition, 480 + 960);
    EXPECT_DOUBLE_EQ(t.ppqPosition, (480 + 960) * 90.0 / (kRate * 60.0));
}

TEST(ProcessingFrameTransport, FlagsAndBarStartFollowTheHost) {
    struct Case {
        const char* what;
        double from;
        double to;
        int32_t numerator;
        int32_t denominator;
        bool jumped;
        double barStart;
    };
    for (const Case c : {Case{"a step of a quarter", 4.0, 5.0, 4, 4, false, 4.0},
                         Case{"a jump of twelve", 4.0, 16.0, 4, 4, true, 16.0},
                         Case{"6/8 bars are three quarters long", 4.0, 7.5, 6, 8, true, 6.0},
                         Case{"3/2 bars are six quarters long", 4.0, 5.5, 3, 2, false, 0.0}}) {
        SCOPED_TRACE(c.what);
        FramePlugin plugin;
        plugin.Configure({});
        Frame frame(plugin);
        YPlaybackInfo host = HostAt(c.from);
        host.numerator = c.numerator;
        host.denominator = c.denominator;
        frame.Run(64, host);
        host.ppqPosition = c.to;
        frame.Run(64, host);
        const YPlaybackInfo& t = plugin.GetPlaybackInfo();
        EXPECT_EQ((t.flags & YPlaybackInfo::kJumped) != 0, c.jumped);
        EXPECT_EQ((t.flags & YPlaybackInfo::kTransportChanged) != 0, false);
        EXPECT_EQ(t.barStartPosition, c.barStart);
    }
}

TEST(ProcessingFrameTransport, BarStartsAreBitEqualToDividingByTheBarLength) {
    // Power-of-two bars take a shortcut; every bar must land exactly where
    // dividing, flooring and multiplying back lands, zero's sign included.
    const int32_t signatures[][2] = {{4, 4}, {3, 4}, {6, 8}, {7, 8}, {2, 2},  {5, 16}, {12, 8},
                                     {1, 1}, {4, 0}, {0, 4}, {3, 2}, {8, 32}, {-3, -8}};
    const double positions[] = {
        0.0,  -0.0,  3.9999999999999996, 4.0,    4.0000000000000009, 1e6 + 0.5,    -0.5,  -4.0,     123456.789,
        1e17, -1e17, 0.1 + 0.2,          1e-300, 7.0 / 3.0 * 5,      0x1p53 + 2.0, -7.25, 1.0 / 3.0};
    for (const auto& s : signatures) {
        YPlaybackInfo t;
        t.numerator = s[0];
        t.denominator = s[1];
        const double length = (s[0] > 0 ? s[0] : 4) * 4.0 / (s[1] > 0 ? s[1] : 4);
        EXPECT_EQ(t.BarLength(), length) << s[0] << "/" << s[1];
        for (const double position : positions) {
            const double expected = std::floor(position / length) * length;
            const double got = t.BarStartOf(position);
            EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected))
                << s[0] << "/" << s[1] << " at " << position << ": " << got << " != " << expected;
        }
    }
}

TEST(ProcessingFrameTransport, AKeptBarStartAnswersAsTheArithmeticDoes) {
    // Runs of positions through one memo, as blocks ask: forwards inside a
    // bar and across its end, exactly on and just below bar lines, back
    // again, zeros of either sign, negatives, NaN, infinity, huge values, and
    // signatures that change between asks (power-of-two bars keep a start,
    // others never do).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double below8 = std::nextafter(8.0, 0.0);
    struct Ask {
        int32_t numerator;
        int32_t denominator;
        double position;
    };
    struct Case {
        const char* what;
        std::vector<Ask> asks;
    };
    const Case cases[] = {
        {"forwards in 4/4", {{4, 4, 0.5}, {4, 4, 1.5}, {4, 4, 3.99}, {4, 4, 4.0}, {4, 4, 7.5}, {4, 4, 8.0}}},
        {"just below a bar line", {{4, 4, 4.5}, {4, 4, below8}, {4, 4, 8.0}, {4, 4, below8}}},
        {"backwards and zeros", {{4, 4, 5.0}, {4, 4, 0.0}, {4, 4, 1.0}, {4, 4, -0.0}, {4, 4, 1.0}, {4, 4, -0.5}}},
        {"negative positions", {{2, 4, -3.0}, {2, 4, -2.5}, {2, 4, -0.0}, {2, 4, 0.25}}},
        {"signature changes", {{4, 4, 5.0}, {3, 4, 5.0}, {3, 4, 5.5}, {6, 8, 5.5}, {2, 2, 5.5}, {4, 4, 5.5}}},
        {"sides of a bar that is not a power of two", {{3, 4, 2.9}, {3, 4, 3.0}, {7, 8, 3.4}, {7, 8, 3.5}}},
        {"odd values", {{4, 4, 1.0}, {4, 4, nan}, {4, 4, 1.0}, {4, 4, inf}, {4, 4, 1e-300}, {4, 4, 2.0}}},
        {"huge positions", {{4, 4, 0x1p53}, {4, 4, 0x1p53 + 2.0}, {4, 4, 0x1p51}, {4, 4, 0x1p51 + 3.0}, {4, 4, 1e17}}},
        {"defaults for unset parts", {{0, 4, 1.0}, {0, 4, 3.0}, {4, 0, 3.5}, {-3, -8, 3.75}}},
    };
    for (const Case& c : cases) {
        YBarStartMemo memo;
        for (const Ask& ask : c.asks) {
            YPlaybackInfo t;
            t.numerator = ask.numerator;
            t.denominator = ask.denominator;
            const double expected = t.BarStartOf(ask.position);
            const double got = memo.Of(t, ask.position);
            EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected))
                << c.what << ": " << ask.numerator << "/" << ask.denominator << " at " << ask.position << ": " << got
                << " != " << expected;
        }
    }
}

TEST(ProcessingFrameTransport, AQuotientMemoAnswersAsTheDivisionDoes) {
    // Repeats, a changed operand, zeros of either sign, NaN and infinity:
    // the kept quotient is only ever the one the division gives.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double pairs[][2] = {{0.0, 0.0},   {0.0, 0.0},     {512.0, 3.0},  {512.0, 3.0}, {-0.0, 3.0},
                               {0.0, 3.0},   {512.0, 2.8e6}, {512.0, -3.0}, {nan, 3.0},   {nan, 3.0},
                               {512.0, nan}, {1.0, 0.0},     {1.0, -0.0},   {inf, inf},   {512.0, 3.0}};
    YQuotientMemo memo;
    for (const auto& p : pairs) {
        const double got = memo.Divide(p[0], p[1]);
        const double expected = p[0] / p[1];
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << p[0] << " / " << p[1];
        } else {
            EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected)) << p[0] << " / " << p[1];
        }
    }
}

TEST(ProcessingFrameTransport, StartingOrStoppingMarksTheTransportChanged) {
    FramePlugin plugin;
    plugin.Configure({});
    Frame frame(plugin);
    frame.Run(64, HostAt(1.0, 120.0, 0));
    frame.Run(64, HostAt(1.0, 120.0, YPlaybackInfo::kPlaying));
    EXPECT_NE(plugin.GetPlaybackInfo().flags & YPlaybackInfo::kTransportChanged, 0);
    frame.Run(64, HostAt(1.0, 120.0, YPlaybackInfo::kPlaying));
    EXPECT_EQ(plugin.GetPlaybackInfo().flags & YPlaybackInfo::kTransportChanged, 0);
}

// --- bypass --------------------------------------------------------------------------

// A module that outputs silence over a constant input of 1: the output is the
// dry weight, so it shows the fade directly, and it is exactly the input
// from the fade's last sample on. Switched on after a first block: one set
// before it stands as set.
TEST(ProcessingFrameBypass, SmartBypassFadesOver50MillisecondsLeavingAndArrivingFlat) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "separate buffers");
        FramePlugin plugin;
        plugin.gain = 0.0f;
        plugin.Configure({});
        Frame frame(plugin, 256, inPlace);
        frame.Fill(256, 0, [](int64_t) { return 1.0f; });
        frame.Run(256);
        plugin.SetBypass(1);
        std::vector<float> seen;
        for (int32_t block = 0; block < 12; ++block) {
            frame.Fill(256, 0, [](int64_t) { return 1.0f; });
            frame.Run(256);
            seen.insert(seen.end(), frame.Out(0), frame.Out(0) + 256);
        }
        for (int32_t i = 0; i < kFadeSamples; i += 97) {
            EXPECT_NEAR(seen[i], FadeShare(i), 1e-6) << i;
        }
        for (size_t i = kFadeSamples; i < seen.size(); ++i) {
            ASSERT_EQ(seen[i], 1.0f) << i;
        }
        EXPECT_FALSE(plugin.IsBypassFadeRunning());
    }
}

// Into the bypass and back out, over a constant input of 1 with the module
// giving half of it: a plain module fades to its input and back, a
// selector's branch to silence and back (its input there would be the dry
// signal inside a wet path), along the same 50 ms curve both ways.
TEST(ProcessingFrameBypass, ABypassFadesToItsInputOrForASelectorsBranchToSilence) {
    struct Case {
        const char* what;
        bool silent;
        float bypassed;  // the output while the bypass holds
    };
    for (const Case& c : {Case{"plain", false, 1.0f}, Case{"selector's branch", true, 0.0f}}) {
        SCOPED_TRACE(c.what);
        FramePlugin plugin;
        plugin.gain = 0.5f;
        plugin.SetBypassSilent(c.silent);
        plugin.Configure({});
        Frame frame(plugin, 256);
        const auto run = [&](int32_t blocks) { return RunOnes(frame, blocks); };
        run(2);
        plugin.SetBypass(1);
        const std::vector<float> into = run(12);
        plugin.SetBypass(0);
        const std::vector<float> back = run(12);
        for (int32_t i = 0; i < kFadeSamples; i += 97) {
            const double w = FadeShare(i);
            EXPECT_NEAR(into[size_t(i)], 0.5 + (c.bypassed - 0.5) * w, 1e-6) << i;
            EXPECT_NEAR(back[size_t(i)], c.bypassed + (0.5 - c.bypassed) * w, 1e-6) << i;
        }
        for (size_t i = kFadeSamples; i < into.size(); ++i) {
            ASSERT_EQ(into[i], c.bypassed) << i;
            ASSERT_EQ(back[i], 0.5f) << i;
        }
    }
}

// Back from the bypass, from the fade's end on the output is the processed
// signal's own bits, in the block the fade ends in too (2400 is no whole
// number of these blocks): a sine scaled by -0.37, where the dry signal
// plus the difference rounds off them (a scale within a factor of two of 1
// subtracts exactly and would not show it).
TEST(ProcessingFrameBypass, BackFromTheBypassTheFadesEndGivesTheProcessedBits) {
    for (const int32_t block : {256, 100, 7}) {
        SCOPED_TRACE(block);
        FramePlugin plugin;
        plugin.gain = -0.37f;
        plugin.Configure({});
        Frame frame(plugin, block);
        int64_t at = 0;
        const auto input = [](int64_t i) { return float(0.8 * std::sin(0.0131 * double(i))); };
        const auto run = [&](int32_t frames, std::vector<float>* in, std::vector<float>* seen) {
            for (int32_t done = 0; done < frames; done += block) {
                frame.Fill(block, at, input);
                frame.Run(block);
                for (int32_t i = 0; i < block; ++i) {
                    if (in) in->push_back(frame.in[0][size_t(i)]);
                    if (seen) seen->push_back(frame.Out(0)[i]);
                }
                at += block;
            }
        };
        run(block, nullptr, nullptr);
        plugin.SetBypass(1);
        run(3 * kFadeSamples, nullptr, nullptr);
        plugin.SetBypass(0);
        std::vector<float> in, seen;
        run(kFadeSamples + 3 * block, &in, &seen);
        for (size_t i = kFadeSamples; i < seen.size(); ++i) {
            ASSERT_EQ(seen[i], in[i] * -0.37f) << i;
        }
    }
}

// A bypass set before the first block of a construction or a set-up (at
// load, by a state, by a host before it plays) stands as set: no block has
// been heard to fade from, and the processing starts afresh. The module
// gives what it gives bypassed (its input, silence for a selector's branch,
// its input delayed by its latency) or processes from the first sample,
// over a constant input of 1 with the module giving half of it; a plain
// bypass stops the processing at once. The next switch, a block on, fades
// as every later one does.
TEST(ProcessingFrameBypass, ABypassSetBeforeTheFirstBlockStandsAsSet) {
    using Run = std::function<void(int32_t)>;
    struct Case {
        const char* what;
        int8_t atConstruction;
        bool bypassed;                                                   // as it stands at the first block
        std::function<void(FramePlugin&, const Run&)> before = nullptr;  // steps before the first block
        bool silent = false;
        int32_t latency = 0;
        bool smart = true;
    };
    const Case cases[] = {
        {"bypassed at construction", 1, true},
        {"bypassed at construction, a selector's branch", 1, true, {}, true},
        {"bypassed at construction, with latency", 1, true, {}, false, 64},
        {"bypassed at construction, without smart bypass", 1, true, {}, false, 0, false},
        {"bypassed by the host before it plays", 0, true, [](FramePlugin& p, const Run&) { p.SetBypass(1); }},
        {"unbypassed before it plays", 1, false, [](FramePlugin& p, const Run&) { p.SetBypass(0); }},
        {"bypassed while it played, then set up", 0, true,
         [](FramePlugin& p, const Run& run) {
             run(2);
             p.SetBypass(1);
             p.Configure({});
         }},
        {"set up during a bypass fade", 0, true,
         [](FramePlugin& p, const Run& run) {
             run(2);
             p.SetBypass(1);
             run(2);
             p.Configure({});
         }},
        {"stopped by a bypass, set up, unbypassed before it plays", 0, false,
         [](FramePlugin& p, const Run& run) {
             p.SetBypass(1);
             run(12);
             p.Configure({});
             p.SetBypass(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramePlugin plugin;
        plugin.gain = 0.5f;
        plugin.latency = c.latency;
        plugin.SetBypassSilent(c.silent);
        plugin.Globals().smartBypass = c.smart ? 1 : 0;
        plugin.SetBypass(c.atConstruction);
        plugin.Configure({});
        Frame frame(plugin, 256);
        const auto run = [&](int32_t blocks) { return RunOnes(frame, blocks); };
        if (c.before) c.before(plugin, [&](int32_t blocks) { run(blocks); });
        const float bypassed = c.silent ? 0.0f : 1.0f;
        const auto standing = [&](size_t i) {
            if (!c.bypassed) return 0.5f;
            return int64_t(i) < c.latency ? 0.0f : bypassed;
        };
        const int64_t processed = plugin.blocks;
        const std::vector<float> first = run(12);
        for (size_t i = 0; i < first.size(); ++i) {
            if (first[i] != standing(i)) {
                ADD_FAILURE() << "sample " << i << " of the first blocks: " << first[i] << ", not " << standing(i);
                break;
            }
        }
        if (c.bypassed && c.latency == 0) {
            EXPECT_EQ(plugin.blocks, processed) << "the processing stopped at once";
        }
        plugin.SetBypass(c.bypassed ? 0 : 1);
        const std::vector<float> next = run(12);
        const float from = c.bypassed ? bypassed : 0.5f;
        const float to = c.bypassed ? 0.5f : bypassed;
        for (int32_t i = 0; i < kFadeSamples; i += 97) {
            const double w = c.smart ? FadeShare(i) : 1.0;
            EXPECT_NEAR(next[size_t(i)], from + (to - from) * w, 1e-6) << i;
        }
        for (size_t i = kFadeSamples; i < next.size(); ++i) {
            if (next[i] != to) {
                ADD_FAILURE() << "sample " << i << " after the switch: " << next[i] << ", not " << to;
                break;
            }
        }
    }
}

TEST(ProcessingFrameBypass, WithoutSmartBypassTheNextBlockIsFullyDryAndUnprocessed) {
    FramePlugin plugin;
    plugin.gain = 0.0f;
    plugin.Globals().smartBypass = 0;
    plugin.Configure({});
    Frame frame(plugin, 64);
    frame.Fill(64, 0, [](int64_t i) { return float(i); });
    frame.Run(64);
    const int64_t processed = plugin.blocks;
    plugin.SetBypass(1);
    frame.Run(64);
    EXPECT_EQ(plugin.blocks, processed);
    EXPECT_TRUE(std::equal(frame.in[0].begin(), frame.in[0].end(), frame.Out(0)));
}

// Blocks of 256 samples of a steady 0.5, so the plug-in never sleeps.
void RunSteady(Frame& frame, int32_t blocks) {
    for (int32_t block = 0; block < blocks; ++block) {
        frame.Fill(256, 0, [](int64_t) { return 0.5f; });
        frame.Run(256);
    }
}

// A plug-in that notes parameter 0's target as each piece of its
// processing sees it.
class PieceWatchingPlugin : public FramePlugin {
public:
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        seen.push_back(GetParameter(0).item->GetTargetNormalized());
        FramePlugin::ProcessBasicPlugin(inputs, outputs, frames);
    }
    std::vector<double> seen;
};

// Host points for a parameter that ramps piece by piece, sent while the
// bypass stopped the processing: the bypassed blocks take them as they
// come, so the processing comes back (from the silence its state was
// cleared to) on the value the host set, not ramping to it from the one
// it had then. A point sent for the first block back still ramps. One
// kept while an editor held the parameter lock lands in the next stopped
// block as in a sleeping one, so the state (and a save) does not wait for
// the processing to come back.
TEST(ProcessingFrameBypass, HostPointsSentWhileTheProcessingStoodStillAreTakenByThen) {
    struct Case {
        const char* what;
        bool smart;
        int32_t position;
        bool whileBypassed;
        bool kept = false;
    };
    const Case cases[] = {
        {"a point inside a bypassed block", false, 100, true},
        {"a point for a bypassed block's end", false, YParameterEventQueue::kEndOfBlock, true},
        {"a point after a smart bypass's fade", true, 100, true},
        {"a point for the first block back", false, 100, false},
        {"a point kept while an editor held the lock", false, 100, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PieceWatchingPlugin plugin;
        plugin.parameterCount = 1;
        plugin.Initialize();
        plugin.Globals().smartBypass = c.smart ? 1 : 0;
        plugin.SetSampleAccurateEvents(true);
        plugin.Configure({});
        plugin.GetParameter(0).item->ChangeFlags(0, YParameterItem::kModulationBlock, 0);
        plugin.GetParameter(0).item->SetNormalized(0.0);
        plugin.SetAsleep(false);  // sound reaches it all along
        Frame frame(plugin, 256);
        const auto run = [&](int32_t blocks) { RunSteady(frame, blocks); };
        run(2);
        plugin.SetBypass(1);
        run(12);  // the fade and more: stopped
        if (c.whileBypassed) {
            const auto send = [&] { plugin.SetParameterFromHost(c.position, 0, 1.0); };
            if (c.kept) {
                lh::test::WhileHeldElsewhere<YScopedLock>(plugin.ParameterLock(), send);
            } else {
                send();
            }
            run(1);
            EXPECT_EQ(plugin.GetParameter(0).item->GetTargetNormalized(), 1.0) << "taken while stopped";
            run(2);
        }
        plugin.SetBypass(0);
        if (!c.whileBypassed) {
            plugin.SetParameterFromHost(c.position, 0, 1.0);
        }
        plugin.seen.clear();
        run(1);
        ASSERT_FALSE(plugin.seen.empty());
        if (c.whileBypassed) {
            for (size_t i = 0; i < plugin.seen.size(); ++i) {
                EXPECT_EQ(plugin.seen[i], 1.0) << "piece " << i;
            }
        } else {
            ASSERT_GE(plugin.seen.size(), 2u) << "the block runs in pieces";
            EXPECT_LT(plugin.seen[0], 1.0) << "ramps";
            EXPECT_EQ(plugin.seen.back(), 1.0);
        }
    }
}

// A plug-in whose processing is a gain that ramps each block from its
// previous value to its target (as the framework's gain stages do), noting
// each block's ramp.
class GainRampPlugin : public FramePlugin {
public:
    void CreateParameters() override {
        FramePlugin::CreateParameters();
        gainItem.Define(this, YString::Literal("Gain"), YString(), YString());
        gainItem.ChangeFlags(0, YParameterItem::kHostAutomation, 0);
    }
    ~GainRampPlugin() override { ClearParameters(); }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        double start = 0.0, step = 0.0;
        gainItem.GetBlockRamp(frames, start, step, 1.0);
        ramps.push_back({start, step});
        FramePlugin::ProcessBasicPlugin(inputs, outputs, frames);
    }
    YGainParameterItem gainItem{YRange{0.0, -40.0, 0.0}};
    std::vector<std::pair<double, double>> ramps;
};

// A value set while the bypass stopped the processing is where the first
// block back starts, as a set-up's first block starts on its values: the
// processing comes back from silence, so a ramp from the value it had
// before the bypass would be a swell from a level nobody set. A value set
// between blocks while it processes still ramps over the next block.
TEST(ProcessingFrameBypass, TheFirstBlockBackStartsOnValuesSetWhileStopped) {
    struct Case {
        const char* what;
        bool smart;
        bool bypass;
    };
    const Case cases[] = {
        {"after a bypass", false, true},
        {"after a smart bypass's fade", true, true},
        {"while processing", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GainRampPlugin plugin;
        plugin.Initialize();
        plugin.Globals().smartBypass = c.smart ? 1 : 0;
        plugin.Configure({});
        plugin.gainItem.SetNormalized(0.0);  // -40 dB
        plugin.SetAsleep(false);
        Frame frame(plugin, 256);
        const auto run = [&](int32_t blocks) { RunSteady(frame, blocks); };
        run(2);
        ASSERT_FALSE(plugin.ramps.empty());
        EXPECT_NEAR(plugin.ramps.back().first, 0.01, 1e-9);
        if (c.bypass) {
            plugin.SetBypass(1);
            run(12);  // the fade and more: stopped
        }
        plugin.gainItem.SetNormalized(1.0);  // 0 dB
        plugin.SetBypass(0);
        plugin.ramps.clear();
        run(1);
        ASSERT_EQ(plugin.ramps.size(), 1u);
        if (c.bypass) {
            EXPECT_NEAR(plugin.ramps[0].first, 1.0, 1e-9) << "starts on the value";
            EXPECT_EQ(plugin.ramps[0].second, 0.0) << "no ramp";
        } else {
            EXPECT_NEAR(plugin.ramps[0].first, 0.01, 1e-9) << "ramps from the value before";
            EXPECT_GT(plugin.ramps[0].second, 0.0);
        }
    }
}

// A host point in the first block back ramps from the value set while the
// processing stood still: the point has moved the item's value already,
// not where the block starts, so the piece up to it ramps from -20 dB
// (not from 0 dB, a jump, nor from the -40 dB before the bypass).
TEST(ProcessingFrameBypass, APointInTheFirstBlockBackRampsFromTheValueSetWhileStopped) {
    GainRampPlugin plugin;
    plugin.Initialize();
    plugin.SetSampleAccurateEvents(true);
    plugin.Configure({});
    const int32_t gain = plugin.FindParameterOfItem(&plugin.gainItem);
    ASSERT_GE(gain, 0);
    plugin.gainItem.SetNormalized(0.0);  // -40 dB
    plugin.SetAsleep(false);
    Frame frame(plugin, 256);
    const auto run = [&](int32_t blocks) { RunSteady(frame, blocks); };
    run(2);
    plugin.SetBypass(1);
    run(12);                                    // the fade and more: stopped
    plugin.SetParameterFromHost(0, gain, 0.5);  // -20 dB
    run(1);
    plugin.SetBypass(0);
    plugin.SetParameterFromHost(100, gain, 1.0);  // 0 dB a hundred samples in
    plugin.ramps.clear();
    run(1);
    ASSERT_GE(plugin.ramps.size(), 2u) << "the block runs in pieces";
    EXPECT_NEAR(plugin.ramps[0].first, 0.1, 1e-9) << "starts on the value set while stopped";
    EXPECT_NEAR(plugin.ramps[0].first + 100 * plugin.ramps[0].second, 1.0, 1e-9) << "ramps to the point";
    EXPECT_NEAR(plugin.ramps[1].first, 1.0, 1e-9);
}

// Switching back half way turns the fade round where it stands, with its
// slope: the dry weight goes on from one half with neither a step nor a
// corner (the weight's bend stays that of a whole fade, where jumping to
// fully processed is a step and falling back at once a corner), stays
// within 0 and 1, and is gone, exactly, once the turn has covered the half
// way back (over half the whole length, as a whole fade covers it).
TEST(ProcessingFrameBypass, ASwitchDuringTheFadeTurnsRoundWithoutAStepOrACorner) {
    FramePlugin plugin;
    plugin.gain = 0.0f;
    plugin.Configure({});
    Frame frame(plugin, 1200);
    frame.Fill(1200, 0, [](int64_t) { return 1.0f; });
    frame.Run(1200);
    plugin.SetBypass(1);
    std::vector<double> seen;
    const auto run = [&] {
        frame.Run(1200);
        seen.insert(seen.end(), frame.Out(0), frame.Out(0) + 1200);
    };
    run();
    EXPECT_NEAR(seen.back(), 0.5, 1e-3);
    plugin.SetBypass(0);
    run();
    run();
    const int32_t back = kFadeSamples / 2;
    double bend = 0.0;
    for (size_t i = 1; i + 1 < seen.size(); ++i) {
        bend = std::max(bend, std::fabs(seen[i + 1] - 2.0 * seen[i] + seen[i - 1]));
        ASSERT_GE(seen[i], 0.0) << i;
        ASSERT_LE(seen[i], 1.0) << i;
    }
    // A whole fade bends its weight by 6 / length^2 at most; a corner
    // (1 / length or more) would be hundreds of times that.
    EXPECT_LE(bend, 1e-5);
    EXPECT_GT(seen[1200], seen[1199]) << "it goes on the way it went";
    for (size_t i = 1200 + size_t(back); i < seen.size(); ++i) {
        ASSERT_EQ(seen[i], 0.0) << i;
    }
    EXPECT_GT(seen[1200 + size_t(back) - 100], 0.0);
}

TEST(ProcessingFrameBypass, ABypassedPluginWithLatencyOutputsItsInputDelayedExactly) {
    constexpr int32_t kLatency = 512;
    constexpr int32_t kBlock = 300;
    FramePlugin plugin;
    plugin.latency = kLatency;
    plugin.gain = 0.25f;
    plugin.Configure({});
    Frame frame(plugin, kBlock);
    const auto ramp = [](int64_t i) { return float(i % 10007) + 1.0f; };
    int64_t at = 0;
    // Processing first, so the switch must find the dry path already filled.
    for (int32_t block = 0; block < 4; ++block, at += kBlock) {
        frame.Fill(kBlock, at, ramp);
        frame.Run(kBlock);
    }
    plugin.SetBypass(1);
    for (int32_t block = 0; block < 20; ++block, at += kBlock) {
        frame.Fill(kBlock, at, ramp);
        frame.Run(kBlock);
        if (at >= 5 * kBlock + kFadeSamples) {
            for (int32_t i = 0; i < kBlock; ++i) {
                ASSERT_EQ(frame.Out(1)[i], ramp(at + i - kLatency)) << at + i;
            }
        }
    }
    // Still processing while bypassed, so switching back is aligned.
    EXPECT_GT(plugin.blocks, 4);
}

namespace {

// Two channels delayed through lines that follow a latency as the plug-in's
// own lines do: a line exists only for a latency, and an existing one is
// stretched when the latency changes.
struct DelayLinePair {
    void SetDelay(int32_t samples) {
        for (YDelayBuffer& line : lines) {
            if (samples <= 0 || delay <= 0) {
                line = YDelayBuffer();
            }
            line.SetLength(samples);
        }
        delay = samples;
    }
    // The input (silence where null) delayed into out.
    void Run(int32_t c, const float* in, float* out, int32_t frames) {
        if (in != nullptr) {
            lines[c].Process(in, out, frames);
        } else {
            std::fill(out, out + frames, 0.0f);
            lines[c].ProcessInPlace(out, frames);
        }
    }

    YDelayBuffer lines[2];
    int32_t delay = 0;
};

// Delays its input by its latency: its output is the dry signal as the
// bypass must line it up, so a bypass mix of the two at any weight gives
// that signal back unchanged, and any sample the bypass lines lost or
// misplaced shows.
class DelayingPlugin : public FramePlugin {
public:
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        for (int32_t c = 0; c < activeChannels_; ++c) {
            own.Run(c, inputs != nullptr ? inputs[c] : nullptr, outputs[c], frames);
        }
    }
    void SetDelay(int32_t samples) {
        own.SetDelay(samples);
        latency = samples;
    }

    DelayLinePair own;
};

}  // namespace

// The bypass lines only store the input while nothing is heard from them;
// whenever the bypass engages, mid-fade or not, after missing inputs or a
// latency change, the dry signal they give must be the input delayed exactly
// as the processing delays it: the output is the input through a pair of
// lines of the same class that see every block.
TEST(ProcessingFrameBypass, TheDryLineStaysAlignedWithTheProcessingAcrossSwitches) {
    struct Case {
        const char* name;
        int32_t latency;
        std::vector<int32_t> blocks;    // lengths, repeated
        std::vector<int32_t> switches;  // the bypass flips before these blocks
        std::vector<int32_t> silent;    // blocks without inputs
        int32_t changeAt = -1;          // the latency changes before this block
        int32_t changedLatency = 0;
        bool inPlace = false;
        bool smart = true;
    };
    const std::vector<Case> cases = {
        {"line shorter than the block", 64, {256, 300, 77}, {2, 5, 7, 30}, {}},
        {"line longer than the block", 1000, {256, 100, 33}, {2, 5, 7, 30}, {}},
        {"a few samples' line", 5, {256, 3, 17, 1}, {3, 4, 9, 40}, {}},
        {"no latency", 0, {256, 129}, {2, 5, 7, 30}, {}},
        {"blocks without inputs", 300, {256, 111}, {4, 6, 20}, {1, 2, 3, 6, 7}},
        {"blocks without inputs longer than the line", 64, {256, 30}, {3, 6, 23}, {2, 22}},
        {"in place", 700, {256, 301}, {2, 5, 7, 30}, {}, -1, 0, true},
        {"latency grows while bypassed", 200, {256, 90}, {3, 25}, {}, 6, 700},
        {"latency shrinks before the bypass", 700, {256, 90}, {8, 12, 30}, {}, 6, 150},
        {"latency drops to none", 300, {256}, {3, 12}, {}, 6, 0},
        {"latency from none", 0, {256}, {3, 12, 20}, {}, 6, 333},
        {"without smart bypass", 400, {256, 47}, {5, 9, 14}, {}, -1, 0, false, false},
        {"without smart bypass, after a silent block", 64, {256, 47}, {5, 9, 14}, {4}, -1, 0, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DelayingPlugin plugin;
        plugin.Globals().smartBypass = k.smart ? 1 : 0;
        plugin.SetDelay(k.latency);
        plugin.Configure({});
        DelayLinePair reference;
        reference.SetDelay(k.latency);
        Frame frame(plugin, 1024, k.inPlace);
        std::vector<float> expected[2] = {std::vector<float>(1024), std::vector<float>(1024)};
        const auto signal = [](int64_t i) { return float((i * 7919) % 2003 - 1001) / 1000.0f; };
        // The second channel carries another signal, so a line fed or read
        // for the wrong channel shows.
        const auto other = [](int64_t i) { return float((i * 104729) % 1999 - 999) / 1000.0f; };
        bool bypassed = false;
        bool wasBypassed = false;
        int64_t at = 0;
        for (int32_t block = 0; block < 45; ++block) {
            const int32_t n = k.blocks[size_t(block) % k.blocks.size()];
            if (block == k.changeAt) {
                plugin.SetDelay(k.changedLatency);
                plugin.Configure({});
                reference.SetDelay(k.changedLatency);
            }
            if (std::find(k.switches.begin(), k.switches.end(), block) != k.switches.end()) {
                bypassed = !bypassed;
                plugin.SetBypass(bypassed ? 1 : 0);
            }
            wasBypassed = wasBypassed || bypassed;
            frame.Fill(n, at, signal);
            for (int32_t i = 0; i < n; ++i) {
                frame.in[1][size_t(i)] = other(at + i);
            }
            at += n;
            const bool silent = std::find(k.silent.begin(), k.silent.end(), block) != k.silent.end();
            for (int32_t c = 0; c < 2; ++c) {
                reference.Run(c, silent ? nullptr : frame.in[size_t(c)].data(), expected[c].data(), n);
            }
            {
                YPluginBlockLock lock(plugin);
                plugin.ProcessFrame(silent ? nullptr : frame.inputs.data(), frame.outputs.data(), n, YPlaybackInfo());
            }
            // Without the smart bypass the processing stops while bypassed,
            // and its own lines fall behind.
            if (!k.smart && !bypassed && wasBypassed) {
                continue;
            }
            for (int32_t c = 0; c < 2; ++c) {
                ASSERT_TRUE(std::equal(expected[c].begin(), expected[c].begin() + n, frame.Out(c)))
                    << "block " << block << " channel " << c;
            }
        }
    }
}

namespace {

// Gives its input delayed by its latency and scaled by its gain: at 0 the
// bypass fades between silence and the input, at -1 between the input and
// its opposite, whose difference is twice the signal.
class ScalingDelayPlugin : public DelayingPlugin {
public:
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        DelayingPlugin::ProcessBasicPlugin(inputs, outputs, frames);
        for (int32_t c = 0; c < activeChannels_; ++c) {
            for (int32_t i = 0; i < frames; ++i) outputs[c][i] *= gain;
        }
    }
};

constexpr int32_t kSwitchAt = 8192;  // a multiple of every block size below
constexpr int32_t kSineRun = kSwitchAt + 4 * kFadeSamples;

// The worst bend (second difference) of both output channels from
// `kSwitchAt - 256` on, with a 220 Hz sine of amplitude 0.25 on the
// inputs starting at `phase` at the first switch; the Bypass flips before
// the blocks that start at `kSwitchAt` + each of `flips` (none: it stands
// as `bypassed` from the first block).
double SineBypassBend(float gain, int32_t latency, int32_t frames, double phase, bool bypassed,
                      const std::vector<int32_t>& flips) {
    ScalingDelayPlugin plugin;
    plugin.gain = gain;
    plugin.SetDelay(latency);
    plugin.SetBypass(bypassed ? 1 : 0);
    plugin.Configure({});
    Frame frame(plugin, frames);
    const double w = 2.0 * std::numbers::pi * 220.0 / kRate;
    double last[2][2] = {};
    double worst = 0.0;
    size_t next = 0;
    for (int64_t at = 0; at < kSineRun; at += frames) {
        if (next < flips.size() && at >= kSwitchAt + flips[next]) {
            bypassed = !bypassed;
            plugin.SetBypass(bypassed ? 1 : 0);
            ++next;
        }
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                frame.in[size_t(c)][size_t(i)] =
                    float(0.25 * std::sin(w * double(at + i - kSwitchAt) + phase + 1.1 * c));
            }
        }
        frame.Run(frames);
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                const double v = frame.Out(c)[i];
                if (at + i >= kSwitchAt - 256) worst = std::max(worst, std::fabs(v - 2.0 * last[c][0] + last[c][1]));
                last[c][1] = last[c][0];
                last[c][0] = v;
            }
        }
    }
    return worst;
}

// When the Bypass flips over a sine: its setting before, and the samples
// after the first switch at which it flips.
struct SwitchSchedule {
    const char* what;
    bool bypassedBefore;
    std::vector<int32_t> flips;
};

}  // namespace

// The bypass switched on or off, and back again at once or at points early,
// half way and late in its fade (or on, off and on again), over a sine
// processed to silence, to its opposite, or at half its level, with and
// without latency, in blocks of 1 to 512 samples and at 8 phases of the
// sine: the worst bend of the output stays within 1.5 times that of the two
// standing settings. A fade that sets off, turns round or arrives with a
// corner in its weight bends the output by the corner times the difference
// of the two signals, as much as the sine's own bend where that difference
// is twice the sine; one turned round over too short a length bends it
// alike.
TEST(ProcessingFrameBypass, SwitchingOverASineGoesOverWithoutAClick) {
    const SwitchSchedule schedules[] = {
        {"switched on", false, {0}},
        {"switched off", true, {0}},
        {"switched on, back at once", false, {0, 48}},
        {"switched on, back an eighth in", false, {0, kFadeSamples / 8}},
        {"switched on, back half way", false, {0, kFadeSamples / 2}},
        {"switched on, back seven eighths in", false, {0, kFadeSamples * 7 / 8}},
        {"switched off, back half way", true, {0, kFadeSamples / 2}},
        {"switched on, off and on again", false, {0, kFadeSamples / 4, kFadeSamples / 2}},
    };
    struct Setting {
        const char* what;
        float gain;
        int32_t latency;
        std::vector<int32_t> frames;
    };
    const Setting settings[] = {
        {"processed to silence", 0.0f, 0, {1, 32, 512}},
        {"processed to its opposite", -1.0f, 0, {1, 32, 512}},
        {"processed at half its level", 0.5f, 0, {32, 512}},
        {"processed to its opposite, with latency", -1.0f, 300, {1, 32, 512}},
    };
    for (const Setting& setting : settings) {
        for (const int32_t frames : setting.frames) {
            for (int32_t p = 0; p < 8; ++p) {
                const double phase = 2.0 * std::numbers::pi * p / 8.0;
                const double standing =
                    std::max(SineBypassBend(setting.gain, setting.latency, frames, phase, false, {}),
                             SineBypassBend(setting.gain, setting.latency, frames, phase, true, {}));
                ASSERT_GT(standing, 0.0);
                for (const SwitchSchedule& schedule : schedules) {
                    // A flip lands on the nearest block start, a block on at the least.
                    std::vector<int32_t> flips;
                    for (const int32_t f : schedule.flips) {
                        flips.push_back(
                            std::max((f + frames / 2) / frames * frames, flips.empty() ? 0 : flips.back() + frames));
                    }
                    SCOPED_TRACE(::testing::Message() << setting.what << ", " << frames << "-sample blocks, phase " << p
                                                      << "/8, " << schedule.what);
                    const double bend =
                        SineBypassBend(setting.gain, setting.latency, frames, phase, schedule.bypassedBefore, flips);
                    EXPECT_LE(bend / standing, 1.5);
                }
            }
        }
    }
}

// --- channels, oversampling, limiter, loudness ------------------------------------

TEST(ProcessingFrameChannels, ChannelsBeyondTheActiveOnesPassAroundTheProcessing) {
    for (const int32_t latency : {0, 100}) {
        SCOPED_TRACE(latency);
        FramePlugin plugin;
        plugin.gain = 0.5f;
        plugin.latency = latency;
        plugin.Configure({.channels = 4, .active = 2});
        Frame frame(plugin, 256);
        frame.Fill(256, 0, [](int64_t i) { return float(i + 1); });
        frame.Run(256);
        EXPECT_EQ(frame.Out(0)[200], 0.5f * 201);
        for (const int32_t c : {2, 3}) {
            EXPECT_EQ(frame.Out(c)[200], float(200 - latency + 1)) << c;
        }
    }
}

TEST(ProcessingFrameOversampling, SubBlocksRunAtTheFactorTimesTheHostLength) {
    for (const int32_t factorIndex : {1, 3}) {
        const int32_t factor = YAudioPlugin::kFactors[factorIndex];
        SCOPED_TRACE(factor);
        FramePlugin plugin;
        plugin.Configure({.factorIndex = factorIndex});
        ASSERT_EQ(plugin.GetFactorInUse(), factor);
        Frame frame(plugin, 256);
        double energy = 0.0;
        for (int32_t block = 0; block < 8; ++block) {
            frame.Fill(256, block * 256, [](int64_t i) { return float(0.5 * std::sin(i * 0.05)); });
            frame.Run(256);
            EXPECT_EQ(plugin.lastFrames, 256 * factor);
            for (int32_t i = 0; i < 256; ++i) {
                ASSERT_TRUE(std::isfinite(frame.Out(0)[i]));
                energy += block >= 4 ? double(frame.Out(0)[i]) * frame.Out(0)[i] : 0.0;
            }
        }
        // A unity module passes the signal (mean square 0.125) through the
        // oversampler once its latency has passed.
        EXPECT_NEAR(energy / (4 * 256), 0.125, 0.01);
    }
}

// An instrument (no input bus) renders into prepared oversampled outputs;
// the class's ceiling holds after the downsampling.
TEST(ProcessingFrameOversampling, WithoutInputsOnlyTheOutputsAreOversampledAndTheCeilingHolds) {
    FramePlugin plugin;
    plugin.constant = 0.5f;
    plugin.SetOutputCeiling(0.25);
    plugin.Configure({.inputBuses = 0, .factorIndex = 1});
    Frame frame(plugin, 256);
    for (int32_t block = 0; block < 8; ++block) {
        frame.Run(256);
        EXPECT_EQ(plugin.lastFrames, 512);
    }
    // The constant has settled through the filters, then meets the ceiling.
    EXPECT_EQ(frame.Out(0)[255], 0.25f);
    EXPECT_EQ(frame.Out(1)[100], 0.25f);
}

TEST(ProcessingFrameLimiter, AFullScaleSinePeaksAtMinus005Decibels) {
    for (const float amplitude : {1.0f, 0.5f}) {
        SCOPED_TRACE(amplitude);
        FramePlugin plugin;
        plugin.Globals().limiter = 1;
        plugin.Configure({});
        Frame frame(plugin, 480);
        float peak = 0.0f;
        for (int32_t block = 0; block < 20; ++block) {
            frame.Fill(480, block * 480, [&](int64_t i) {
                return float(amplitude *
                             std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / kRate + 0.5 * std::numbers::pi));
            });
            frame.Run(480);
            for (int32_t i = 0; i < 480; ++i) {
                peak = std::max(peak, std::fabs(frame.Out(0)[i]));
            }
        }
        EXPECT_NEAR(peak, std::min(amplitude, 0.99426f), 1e-5);
    }
}

TEST(ProcessingFrameLoudness, LoudnessMatchingBringsTheOutputToTheInputLevel) {
    FramePlugin plugin;
    plugin.gain = 4.0f;
    plugin.Globals().agc = 1;
    plugin.Configure({});
    Frame frame(plugin, 480);
    double in = 0.0;
    double out = 0.0;
    for (int32_t block = 0; block < 400; ++block) {  // four seconds
        frame.Fill(480, block * 480, [](int64_t i) { return float(0.1 * std::sin(i * 0.06)); });
        frame.Run(480);
        if (block >= 300) {
            for (int32_t i = 0; i < 480; ++i) {
                in += double(frame.in[0][i]) * frame.in[0][i];
                out += double(frame.Out(0)[i]) * frame.Out(0)[i];
            }
        }
    }
    EXPECT_NEAR(std::sqrt(out / in), 1.0, 0.1);
}

// The frame keeps no state that depends on how the host cuts the stream: a
// fixed-gain module gives the same samples for every block size, with and
// without oversampling.
TEST(ProcessingFrameChannels, AFixedGainModuleGivesTheSameOutputForEveryBlockSize) {
    constexpr int32_t kLength = 6000;
    for (const int32_t factorIndex : {0, 1}) {
        SCOPED_TRACE(factorIndex);
        std::vector<float> first;
        for (const int32_t block : {1, 7, 64, 480, 4096}) {
            SCOPED_TRACE(block);
            FramePlugin plugin;
            plugin.gain = 0.5f;
            plugin.Configure({.factorIndex = factorIndex});
            Frame frame(plugin, block);
            std::vector<float> seen;
            for (int32_t at = 0; at < kLength; at += block) {
                const int32_t n = std::min(block, kLength - at);
                frame.Fill(n, at, [](int64_t i) { return float(0.3 * std::sin(i * 0.031) + 0.1 * std::sin(i * 0.5)); });
                frame.Run(n);
                seen.insert(seen.end(), frame.Out(0), frame.Out(0) + n);
            }
            if (first.empty()) {
                first = seen;
            } else {
                ASSERT_EQ(seen, first);
            }
        }
    }
}
