// The host's own output clamp is left out only where every output is one
// module's output that the module clamped in the same block, or the sum its
// last add clamped as it stored it; its outputs are bit for bit those of
// the host that always clamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "tests/plugin/modular/ModularHost.h"

namespace {

using lh::test::Buffers;
using lh::test::PassModule;
using Processor = YAudioPluginModular::Processor;
using lh::test::TestModularHost;

// Says whether the block road asked and what the routing answered; the
// clamping host answers no, adds plainly and runs every step through its
// own arrays, as the road without the shortcuts does.
class WatchedHost : public TestModularHost {
public:
    explicit WatchedHost(bool clampAlways) : clampAlways_(clampAlways) {
        SetClampingAdds(!clampAlways);
        SetDirectSteps(!clampAlways);
    }
    bool OutputsClampedByChildren() const override {
        skipped = TestModularHost::OutputsClampedByChildren();
        return skipped && !clampAlways_;
    }
    mutable bool skipped = false;

private:
    bool clampAlways_;
};

using Build = std::function<void(TestModularHost&)>;

// The watched host and the one that always clamps, set up alike: before
// runs ahead of the set-up, build lays out the graph. One set of host
// buffers each, one bus a side.
std::vector<Buffers> SetUpAlike(WatchedHost& watched, WatchedHost& clamping, int32_t frames, const Build& before,
                                const Build& build) {
    std::vector<Buffers> buffers;
    for (WatchedHost* host : {&watched, &clamping}) {
        host->Initialize();
        before(*host);
        host->Configure(48000.0, 2, frames);
        build(*host);
        host->RebuildRouting(true);
        buffers.emplace_back(1, 1, host->GetBusStride(), frames);
    }
    return buffers;
}

// Ordinary samples between ones a module's clamp must catch: NaN, the
// infinities, values past the limit, a denormal and a negative zero.
float Sample(int32_t i) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1e30f,
                              -2e5f,
                              99999.0f,
                              1e-40f,
                              -0.0f};
    return i % 5 == 0 ? specials[(i / 5) % 8] : float(i % 13 - 6) * 0.25f;
}

// How a block hands the host its outputs: its own buffers, the inputs' (in
// place), one buffer for both channels, or the last channel left out.
enum class Layout { kApart, kInPlace, kOneBuffer, kLastLeftOut };

// The three layouts other than the host's own buffers in turn from the
// block event first on.
Layout LayoutAt(int32_t event, int32_t first) {
    const int32_t k = event - first;
    return k == 0 ? Layout::kInPlace : k == 1 ? Layout::kOneBuffer : k == 2 ? Layout::kLastLeftOut : Layout::kApart;
}

// One block of frames through both hosts on their buffers, set alike: the
// inputs from Sample at offset (none at all without inputs), the outputs
// laid out as said; then the outputs, and the inputs (in place, outputs
// too), compared bit for bit.
testing::AssertionResult RunBothAlike(WatchedHost* hosts, std::vector<Buffers>& buffers, int32_t frames, int32_t offset,
                                      bool inputs, Layout layout) {
    for (int32_t h = 0; h < 2; ++h) {
        Buffers& b = buffers[size_t(h)];
        for (size_t ch = 0; ch < b.in.size(); ++ch) {
            for (int32_t i = 0; i < frames; ++i) {
                b.in[ch][size_t(i)] = Sample(i + offset + int32_t(ch) * 3);
            }
        }
        std::vector<float*> out = b.outPointers;
        if (layout == Layout::kInPlace) {
            for (size_t o = 0; o < std::min(out.size(), b.inPointers.size()); ++o) {
                out[o] = b.inPointers[o];
            }
        } else if (layout == Layout::kOneBuffer) {
            out[1] = out[0];
        } else if (layout == Layout::kLastLeftOut) {
            out.back() = nullptr;
        }
        YPlaybackInfo transport;
        YAudioPluginInterface::ProcessBlock(&hosts[h], inputs ? b.inPointers.data() : nullptr, out.data(), frames,
                                            transport);
    }
    const auto same = [frames](const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
        for (size_t c = 0; c < a.size(); ++c) {
            if (std::memcmp(a[c].data(), b[c].data(), sizeof(float) * size_t(frames)) != 0) {
                return int32_t(c);
            }
        }
        return -1;
    };
    if (const int32_t c = same(buffers[0].out, buffers[1].out); c >= 0) {
        return testing::AssertionFailure() << "output channel " << c;
    }
    if (const int32_t c = same(buffers[0].in, buffers[1].in); c >= 0) {
        return testing::AssertionFailure() << "input channel " << c;
    }
    return testing::AssertionSuccess();
}

// What a block leaves beside the audio, alike in both hosts: the meters of
// their first slots and the feedback channel they tap.
testing::AssertionResult SameMetersAndFeedback(WatchedHost* hosts, int32_t slots) {
    for (int32_t k = 0; k < slots; ++k) {
        for (int32_t meter :
             {Processor::kMeterIn, Processor::kMeterInDb, Processor::kMeterOut, Processor::kMeterOutDb}) {
            if (hosts[0].GetSlot(k)->MeterItem(meter).GetMeterLevel() !=
                hosts[1].GetSlot(k)->MeterItem(meter).GetMeterLevel()) {
                return testing::AssertionFailure() << "slot " << k << " meter " << meter;
            }
        }
    }
    auto& tapped = hosts[0].GetFeedbackChannels()[0];
    auto& reference = hosts[1].GetFeedbackChannels()[0];
    if (tapped.sampleCount != reference.sampleCount || tapped.channelCount != reference.channelCount) {
        return testing::AssertionFailure() << "feedback channel sizes";
    }
    for (int32_t ch = 0; ch < tapped.channelCount; ++ch) {
        if (std::memcmp(tapped.Channel(ch), reference.Channel(ch), sizeof(float) * size_t(tapped.sampleCount)) != 0) {
            return testing::AssertionFailure() << "feedback channel " << ch;
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace

TEST(ModularClamp, OnlyOutputsThatAreOneModulesOwnSkipTheHostsClamp) {
    struct Case {
        const char* what;
        Build build;
        bool skips;
        float factor;  // the output over an ordinary input sample
        int32_t delay = 0;
        // A set-up on another thread holds the first module in this block:
        // it passes its input through, unclamped, and the host must clamp.
        int32_t busyAt = -1;
        // The host's bypass is switched off in this block.
        int32_t bypassOffAt = -1;
    };
    const Case cases[] = {
        {"one slot", [](TestModularHost& h) { h.Add("Pass", 0, 0); }, true, 1.0f, 0},
        {"a column of four",
         [](TestModularHost& h) {
             for (int32_t row = 0; row < 4; ++row) {
                 h.Add("Pass", 0, row);
             }
         },
         true, 1.0f},
        {"a muted last slot",
         [](TestModularHost& h) {
             h.Add("Pass", 0, 0);
             h.Add("Pass", 0, 1)->mute = 1;
         },
         true, 0.0f},
        {"a busy module", [](TestModularHost& h) { h.Add("Pass", 0, 0); }, true, 1.0f, 0, 5},
        {"a bypassed module", [](TestModularHost& h) { h.Add("Pass", 0, 0)->module->SetBypass(1); }, true, 1.0f},
        {"a nested host without slots", [](TestModularHost& h) { h.Add("Nest", 0, 0); }, true, 1.0f},
        {"no slots", [](TestModularHost&) {}, false, 1.0f},
        {"a module with latency", [](TestModularHost& h) { h.Add("Late", 0, 0); }, false, 1.0f, 64},
        {"a feedback tap", [](TestModularHost& h) { h.Add("Pass", 0, 0)->feedbackChannel = 0; }, false, 1.0f},
        {"the host bypassed",
         [](TestModularHost& h) {
             h.Add("Pass", 0, 0);
             h.SetBypass(1);
         },
         false, 1.0f},
        // The fade back mixes the dry input into its blocks, the last one
        // too, which ends with the fade finished.
        {"the host's bypass switched off during its fade",
         [](TestModularHost& h) {
             h.Add("Pass", 0, 0);
             h.SetBypass(1);
         },
         true, 1.0f, 0, -1, 3},
        {"two modules added into one output",
         [](TestModularHost& h) {
             h.SetInputMixMode(true);
             h.SetBusEnabled(1, true);
             h.Add("Pass", 0, 0);
             h.Add("Pass", 1, 0);
         },
         true, 2.0f},
        // The last write of the output adds, and clamps as it adds.
        {"a delayed bus added to a late module's output",
         [](TestModularHost& h) {
             h.SetInputMixMode(true);
             for (int32_t b = 1; b < h.GetBusCount(); ++b) {
                 h.SetBusEnabled(b, b == 1);
             }
             h.Add("Late", 0, 0);
         },
         true, 2.0f, 64},
    };
    constexpr int32_t kFrames = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedHost watched(false);
        WatchedHost clamping(true);
        std::vector<Buffers> buffers = SetUpAlike(
            watched, clamping, kFrames, [](TestModularHost&) {}, c.build);
        // Past the bypass fade of 50 ms, and on over a few blocks.
        for (int32_t block = 0; block < 14; ++block) {
            for (Buffers& b : buffers) {
                for (int32_t ch = 0; ch < 2; ++ch) {
                    for (int32_t i = 0; i < kFrames; ++i) {
                        b.In(0, ch)[i] = Sample(block * kFrames + i + ch);
                    }
                }
            }
            watched.skipped = false;
            if (block == c.bypassOffAt) {
                watched.SetBypass(0);
                clamping.SetBypass(0);
            }
            if (block == c.busyAt) {
                std::atomic<int> stage{0};
                std::thread setup([&] {
                    YPluginSetupLock first(*watched.GetSlot(0)->module);
                    YPluginSetupLock second(*clamping.GetSlot(0)->module);
                    stage = 1;
                    while (stage != 2) {
                        std::this_thread::yield();
                    }
                });
                while (stage != 1) {
                    std::this_thread::yield();
                }
                buffers[0].Run(watched);
                buffers[1].Run(clamping);
                stage = 2;
                setup.join();
                EXPECT_FALSE(watched.skipped);
            } else {
                buffers[0].Run(watched);
                buffers[1].Run(clamping);
            }
            for (int32_t ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(std::memcmp(buffers[0].Out(0, ch), buffers[1].Out(0, ch), sizeof(float) * kFrames), 0)
                    << "block " << block << " channel " << ch;
            }
        }
        EXPECT_EQ(watched.skipped, c.skips);
        for (int32_t ch = 0; ch < 2; ++ch) {
            const float* out = buffers[0].Out(0, ch);
            for (int32_t i = 0; i < kFrames; ++i) {
                ASSERT_TRUE(std::fabs(out[i]) <= YAudioPlugin::kSampleLimit) << i;
            }
        }
        // An ordinary sample shows the routing is the one the case names.
        const int32_t at = 13 * kFrames + 3;
        EXPECT_EQ(buffers[0].Out(0, 0)[3], Sample(at - c.delay) * c.factor);
        watched.Shutdown();
        clamping.Shutdown();
    }
}

// Several writes into one output: a module's own, then input buses mixed
// straight in. Only the sum of all of them is clamped, as the host's clamp
// at the end of the block does, so a partial sum beyond the limit that a
// later bus brings back keeps the later bus's part.
TEST(ModularClamp, OnlyTheWholeSumIntoAnOutputIsClamped) {
    struct Case {
        const char* what;
        float buses[3];  // the first through a module, which clamps it
        bool twoSlots;   // the second bus through a module too
        // Both output channels are one buffer: every channel of every
        // write adds into it, and the host clamps the whole sum.
        bool oneBuffer = false;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"within the limit", {0.5f, -0.25f, 0.125f}, false},
        {"a partial sum beyond the limit, brought back", {99999.0f, 99999.0f, -99999.0f}, false},
        {"a module's clamped output, then a huge input and a small one", {1e30f, -1e30f, 5.0f}, false},
        {"an infinity mixed in", {2.0f, inf, 3.0f}, false},
        {"not a number mixed in last", {2.0f, 3.0f, nan}, false},
        {"two modules, then an input bringing the sum back", {99999.0f, 99999.0f, -99999.0f}, true},
        {"one buffer for both output channels", {60000.0f, 30000.0f, -15000.0f}, false, true},
    };
    constexpr int32_t kFrames = 64;
    const float limit = YAudioPlugin::kSampleLimit;
    const auto clamp = [limit](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -limit, limit); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModularHost host;
        host.Initialize();
        host.Configure(48000.0, 2, kFrames, 3, 1);
        host.SetInputMixMode(true);
        for (int32_t b = 0; b < host.GetBusCount(); ++b) {
            host.SetBusEnabled(b, b < 3);
        }
        host.Add("Pass", 0, 0);
        if (c.twoSlots) {
            host.Add("Pass", 1, 0);
        }
        host.RebuildRouting(true);
        Buffers buffers(3, 1, host.GetBusStride(), kFrames);
        if (c.oneBuffer) {
            buffers.outPointers[1] = buffers.outPointers[0];
        }
        for (int32_t block = 0; block < 3; ++block) {
            for (int32_t bus = 0; bus < 3; ++bus) {
                for (int32_t ch = 0; ch < 2; ++ch) {
                    std::fill_n(buffers.In(bus, ch), kFrames, c.buses[bus]);
                }
            }
            buffers.Run(host);
            const float second = c.twoSlots ? clamp(c.buses[1]) : c.buses[1];
            const float expected = c.oneBuffer ? clamp(clamp(c.buses[0]) + second + second + c.buses[2] + c.buses[2])
                                               : clamp(clamp(c.buses[0]) + second + c.buses[2]);
            for (int32_t ch = 0; ch < 2; ++ch) {
                const float* out = buffers.outPointers[size_t(ch)];
                for (int32_t i = 0; i < kFrames; ++i) {
                    ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof(float)), 0)
                        << "block " << block << " channel " << ch << " sample " << i << ": " << out[i] << " for "
                        << expected;
                }
            }
        }
        host.Shutdown();
    }
}

namespace {

// What a frame does to a block after the processing: the bypass fade's dry
// mix, loudness matching, the limiter, the oversampler's way down, the
// auditioned difference. before runs on the host whose frame it is, ahead
// of its set-up; its bypass switches at the blocks given.
struct FrameCase {
    const char* what;
    Build before;
    int32_t bypassOnAt = -1;
    int32_t bypassOffAt = -1;
};

std::vector<FrameCase> FrameCases() {
    return {
        {"the frame adds nothing", [](TestModularHost&) {}},
        {"the bypass fading in", [](TestModularHost&) {}, 2, -1},
        {"the bypass fading out", [](TestModularHost& h) { h.SetBypass(1); }, -1, 2},
        {"loudness matching", [](TestModularHost& h) { h.Globals().agc = 1; }},
        {"the limiter", [](TestModularHost& h) { h.Globals().limiter = 1; }},
        {"oversampled twice", [](TestModularHost& h) { h.SetOversamplingFactor(2); }},
        {"the difference auditioned", [](TestModularHost& h) { h.Globals().auditionDifference = 1; }},
    };
}

// Two modules whose sum is the host's output, the second on a mixed-in
// input bus.
void AddTwoIntoOne(TestModularHost& h) {
    h.SetInputMixMode(true);
    h.SetBusEnabled(1, true);
    h.Add("Pass", 0, 0);
    h.Add("Pass", 1, 0);
}

// Eight blocks into both hosts, whose modules' outputs stay within the
// limit while their sums pass it, switching framed's bypass as c says:
// the two hosts' outputs are bit for bit alike.
void ExpectAlikeBeyondTheLimit(const FrameCase& c, YAudioPlugin* const (&hosts)[2], YAudioPlugin* const (&framed)[2],
                               std::vector<Buffers>& buffers, int32_t frames) {
    for (int32_t block = 0; block < 8; ++block) {
        for (Buffers& b : buffers) {
            for (int32_t ch = 0; ch < 2; ++ch) {
                for (int32_t i = 0; i < frames; ++i) {
                    b.In(0, ch)[i] = (i % 3 == 0 ? 9e4f : -7e4f) + float(i) * (ch == 0 ? 1.0f : -1.0f);
                }
            }
        }
        for (YAudioPlugin* host : framed) {
            if (block == c.bypassOnAt) {
                host->SetBypass(1);
            }
            if (block == c.bypassOffAt) {
                host->SetBypass(0);
            }
        }
        buffers[0].Run(*hosts[0]);
        buffers[1].Run(*hosts[1]);
        bool same = true;
        for (int32_t ch = 0; ch < 2 && same; ++ch) {
            same = std::memcmp(buffers[0].Out(0, ch), buffers[1].Out(0, ch), sizeof(float) * size_t(frames)) == 0;
            EXPECT_TRUE(same) << "block " << block << " channel " << ch;
        }
        if (!same) {
            return;
        }
    }
}

}  // namespace

// What the frame does after the processing acts on the sums as the plain
// adds leave them: an add that clamps as it stores is for blocks the frame
// hands over as they stand.
TEST(ModularClamp, WhatTheFrameDoesAfterTheProcessingSeesTheSumsUnclamped) {
    constexpr int32_t kFrames = 128;
    for (const FrameCase& c : FrameCases()) {
        SCOPED_TRACE(c.what);
        WatchedHost adding(false);
        WatchedHost plain(true);
        std::vector<Buffers> buffers = SetUpAlike(adding, plain, kFrames, c.before, AddTwoIntoOne);
        YAudioPlugin* const hosts[2] = {&adding, &plain};
        ExpectAlikeBeyondTheLimit(c, hosts, hosts, buffers, kFrames);
        adding.Shutdown();
        plain.Shutdown();
    }
}

// A nested host's adds follow its own frame, not the frame of the host it
// sits in: where its own frame fades, scales, limits, resamples or
// subtracts after its processing, its sums reach those steps unclamped.
TEST(ModularClamp, ANestedHostsAddsFollowItsOwnFrame) {
    constexpr int32_t kFrames = 128;
    for (const FrameCase& c : FrameCases()) {
        SCOPED_TRACE(c.what);
        TestModularHost outer[2];
        YAudioPlugin* nested[2] = {};
        std::vector<Buffers> buffers;
        for (int32_t h = 0; h < 2; ++h) {
            outer[h].Initialize();
            outer[h].Configure(48000.0, 2, kFrames);
            auto* inner = static_cast<TestModularHost*>(outer[h].Add("Nest", 0, 0)->module);
            // The second nested host adds plainly and leaves the clamp to
            // its frame.
            inner->SetClampingAdds(h == 0);
            AddTwoIntoOne(*inner);
            c.before(*inner);
            // Sets the nested host up again with the host it sits in.
            outer[h].Configure(48000.0, 2, kFrames);
            outer[h].RebuildRouting(true);
            nested[h] = inner;
            buffers.emplace_back(1, 1, outer[h].GetBusStride(), kFrames);
        }
        YAudioPlugin* const hosts[2] = {&outer[0], &outer[1]};
        ExpectAlikeBeyondTheLimit(c, hosts, nested, buffers, kFrames);
        for (TestModularHost& host : outer) {
            host.Shutdown();
        }
    }
}

namespace {

// One random graph, made the same way in two hosts: slots of every kind
// at random places, with their reads, writes, gains and feedback taps.
struct RandomSlot {
    const char* kind;
    int32_t column;
    int32_t row;
    int32_t outputs;
    int32_t input;  // -1: its own lane
    uint64_t anyMask;
    int32_t feedback;
    float gain;
};

struct RandomGraph {
    int32_t inBuses;
    int32_t outBuses;
    bool mix;
    uint8_t enabled;  // per bus
    std::vector<RandomSlot> slots;
};

RandomGraph MakeRandomGraph(std::mt19937& rng) {
    const auto pick = [&rng](int32_t n) { return int32_t(rng() % uint32_t(n)); };
    RandomGraph g;
    g.inBuses = 1 + pick(3);
    g.outBuses = 1 + pick(3);
    g.mix = pick(3) != 0;
    g.enabled = uint8_t(rng() | rng());
    const char* kinds[] = {"Pass", "Pass", "Late", "Side", "Any", "Gen", "Nest"};
    const float gains[] = {1.0f, 1.0f, 0.5f, 3e4f, -7e4f, 1e5f};
    const int32_t count = pick(6);
    std::vector<int32_t> taken;
    for (int32_t k = 0; k < count; ++k) {
        RandomSlot s{kinds[pick(7)],
                     pick(4),
                     pick(4),
                     1 + pick(2),
                     pick(3) == 0 ? pick(4) : -1,
                     uint64_t(1 + pick(15)),
                     pick(5) == 0 ? pick(3) : -1,
                     gains[pick(6)]};
        const int32_t place = s.column * 8 + s.row;
        if (std::find(taken.begin(), taken.end(), place) != taken.end()) {
            continue;
        }
        taken.push_back(place);
        g.slots.push_back(s);
    }
    return g;
}

void BuildRandomGraph(TestModularHost& host, const RandomGraph& g, int32_t maxBlock) {
    host.Initialize();
    host.Configure(48000.0, 2, maxBlock, g.inBuses, g.outBuses);
    host.SetInputMixMode(g.mix);
    for (int32_t b = 0; b < host.GetBusCount(); ++b) {
        host.SetBusEnabled(b, (g.enabled >> b & 1) != 0);
    }
    for (const RandomSlot& s : g.slots) {
        auto* slot = host.Add(s.kind, s.column, s.row);
        slot->outputCount = s.outputs;
        slot->inputIndex[0] = s.input;
        slot->maskIn = s.anyMask;
        slot->feedbackChannel = s.feedback;
        if (std::strcmp(s.kind, "Nest") != 0) {
            host.ModuleOf(slot).gain = s.gain;
            host.ModuleOf(slot).constant = s.gain * 0.75f;
        }
    }
    host.RebuildRouting(true);
}

// A random input channel's block: mostly ordinary samples about a level
// that two or three of them summed carry past the limit (and another of
// the opposite sign brings back), now and then a sample the clamp must
// catch, or silence.
void FillRandomChannel(std::mt19937& rng, float* x, int32_t frames) {
    const float levels[] = {0.0f, 0.0f, 0.0f, 6e4f, -6e4f, 9e4f, -9e4f, 99999.0f, -99999.5f, 0.0f};
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              3e5f,
                              -1e30f,
                              1e-40f,
                              -0.0f,
                              1e5f};
    const uint32_t kind = rng() % 10;
    const float level = levels[kind];
    for (int32_t i = 0; i < frames; ++i) {
        const uint32_t r = rng();
        // The first sample stays within the limit: a channel that starts
        // beyond it is taken as silence by the host's guard, before either
        // host's processing.
        x[i] = kind == 9              ? 0.0f
               : i > 0 && r % 29 == 0 ? specials[(r >> 8) % 8]
                                      : level + float(int32_t(r >> 8) % 2001 - 1000) * 0.01f;
    }
}

// The host's buffers in one of several layouts: apart, both channels of
// the first output bus in one buffer, in place (each output channel the
// same buffer as the input channel of the same bus), or the last output
// channel left out.
struct RandomLayout {
    RandomLayout(int32_t inBuses, int32_t outBuses, int32_t stride, int32_t frames, int32_t kind)
        : store(size_t((inBuses + outBuses) * stride), std::vector<float>(size_t(frames))) {
        for (int32_t i = 0; i < inBuses * stride; ++i) {
            in.push_back(store[size_t(i)].data());
        }
        for (int32_t o = 0; o < outBuses * stride; ++o) {
            out.push_back(store[size_t(inBuses * stride + o)].data());
        }
        if (kind == 1 && stride >= 2) {
            out[1] = out[0];
        } else if (kind == 3) {
            out.back() = nullptr;
        } else if (kind == 2) {
            for (int32_t o = 0; o < std::min(inBuses, outBuses) * stride; ++o) {
                out[size_t(o)] = in[size_t(o)];
            }
        }
    }
    RandomLayout(const RandomLayout&) = delete;
    RandomLayout& operator=(const RandomLayout&) = delete;
    RandomLayout(RandomLayout&&) = default;
    std::vector<std::vector<float>> store;
    std::vector<float*> in;
    std::vector<float*> out;
};

}  // namespace

// Random graphs (slots of every kind, nested hosts, sends, input buses
// mixed in, one to three buses a side, changed between blocks, feedback
// taps) under blocks of random lengths that switch slots' bypass, DWB and
// mute, rebuild the routing or bypass the host now and then, with inputs
// whose sums pass the limit, not a number, or silence (hosts fall asleep):
// every output is bit for bit that of the host that adds plainly, always
// clamps and runs every step through its own arrays.
TEST(ModularClamp, RandomGraphsGiveTheBitsOfTheHostThatAlwaysClamps) {
    constexpr int32_t kMaxBlock = 160;
    constexpr int32_t kGraphs = 300;
    constexpr int32_t kBlocks = 24;
    std::mt19937 rng(20261220);
    int32_t skippedBlocks = 0;
    int32_t mixedSkips = 0;
    int32_t directBlocks = 0;
    for (int32_t graph = 0; graph < kGraphs; ++graph) {
        const RandomGraph g = MakeRandomGraph(rng);
        const int32_t layoutKind = int32_t(rng() % 4);
        WatchedHost watched(false);
        WatchedHost clamping(true);
        BuildRandomGraph(watched, g, kMaxBlock);
        BuildRandomGraph(clamping, g, kMaxBlock);
        int32_t inBuses = g.inBuses;
        int32_t outBuses = g.outBuses;
        const int32_t stride = watched.GetBusStride();
        // Each set of buffers made in place: its pointers lead into its own
        // store.
        std::vector<RandomLayout> layouts;
        const auto makeLayouts = [&] {
            layouts.clear();
            layouts.reserve(2);
            layouts.emplace_back(inBuses, outBuses, stride, kMaxBlock, layoutKind);
            layouts.emplace_back(inBuses, outBuses, stride, kMaxBlock, layoutKind);
        };
        makeLayouts();
        for (int32_t block = 0; block < kBlocks; ++block) {
            SCOPED_TRACE(testing::Message()
                         << "graph " << graph << " (" << g.slots.size() << " slots, " << inBuses << " in, " << outBuses
                         << " out, mix " << g.mix << ", layout " << layoutKind << "), block " << block);
            if (rng() % 16 == 0) {
                // The host's buses change between blocks, as an adapter
                // sets them up again.
                inBuses = 1 + int32_t(rng() % 3);
                outBuses = 1 + int32_t(rng() % 3);
                for (WatchedHost* host : {&watched, &clamping}) {
                    host->Configure(48000.0, 2, kMaxBlock, inBuses, outBuses);
                }
                makeLayouts();
            }
            const int32_t frames = rng() % 4 == 0 ? kMaxBlock : 1 + int32_t(rng() % kMaxBlock);
            const bool silent = rng() % 8 == 0;
            for (auto& channel : layouts[0].store) {
                if (silent) {
                    std::fill_n(channel.data(), frames, 0.0f);
                } else {
                    FillRandomChannel(rng, channel.data(), frames);
                }
            }
            for (size_t c = 0; c < layouts[0].store.size(); ++c) {
                std::copy_n(layouts[0].store[c].data(), frames, layouts[1].store[c].data());
            }
            // The same switches in both hosts.
            const uint32_t toggles = rng();
            for (int32_t s = 0; s < watched.GetSlotCount(); ++s) {
                const uint32_t t = toggles >> (3 * s);
                for (WatchedHost* host : {&watched, &clamping}) {
                    auto* slot = host->GetSlot(s);
                    if ((t & 7) == 1) {
                        slot->module->SetBypass(slot->module->IsBypassed() ? 0 : 1);
                    } else if ((t & 7) == 2) {
                        slot->dwb ^= 1;
                    } else if ((t & 7) == 3) {
                        slot->mute ^= 1;
                    }
                }
            }
            const uint32_t hostSwitch = rng() % 20;
            for (WatchedHost* host : {&watched, &clamping}) {
                if (hostSwitch == 0) {
                    host->RebuildRouting(false);
                } else if (hostSwitch == 1) {
                    host->SetBypass(host->IsBypassed() ? 0 : 1);
                }
            }
            watched.skipped = false;
            YPlaybackInfo transport;
            for (int32_t h = 0; h < 2; ++h) {
                WatchedHost& host = h == 0 ? watched : clamping;
                YAudioPluginInterface::ProcessBlock(&host, layouts[h].in.data(), layouts[h].out.data(), frames,
                                                    transport);
            }
            for (size_t c = 0; c < layouts[0].out.size(); ++c) {
                if (layouts[0].out[c] == nullptr) continue;
                ASSERT_EQ(std::memcmp(layouts[0].out[c], layouts[1].out[c], sizeof(float) * size_t(frames)), 0)
                    << "output channel " << c;
            }
            skippedBlocks += watched.skipped ? 1 : 0;
            directBlocks += watched.RunsDirectStep() ? 1 : 0;
            // With input buses mixed in, only the clamping adds can skip it.
            mixedSkips += watched.skipped && g.mix ? 1 : 0;
        }
        watched.Shutdown();
        clamping.Shutdown();
    }
    // The graphs reach both answers: the skip happens, and not always.
    EXPECT_GT(skippedBlocks, kGraphs * kBlocks / 10);
    EXPECT_LT(skippedBlocks, kGraphs * kBlocks);
    EXPECT_GT(mixedSkips, 0);
    // Graphs of one step on the host's own arrays come up too.
    EXPECT_GT(directBlocks, 0);
}

// A graph of one slot whose arrays are, entry for entry, the host's own
// hands the module the host's arrays; block after block, through the
// slot's and the host's switches, the editor's meters opening and closing,
// blocks without inputs and the host's layouts (apart, in place, one buffer
// for both outputs, an output left out), oversampled or with a nested host
// that hands its own slot its arrays in turn, it gives the bits of the road
// through the step's own arrays, and a graph that is not one of those keeps
// that road.
TEST(ModularClamp, ASlotOnTheHostsOwnArraysGivesTheBitsOfTheStepsArrays) {
    constexpr int32_t kFrames = 96;
    constexpr int32_t kBlocks = 48;
    struct Case {
        const char* what;
        const char* kind;
        int32_t inBuses;
        int32_t outBuses;
        bool direct;
        const char* innerKind = nullptr;  // the nested host's own slot
        int32_t factor = 1;
    };
    const Case cases[] = {
        {"pass-through", "Pass", 1, 1, true},
        {"generator", "Gen", 1, 1, true},
        {"nested host", "Nest", 1, 1, true},
        {"two input buses", "Pass", 2, 1, true},
        {"side-chain", "Side", 2, 1, false},
        {"latency", "Late", 1, 1, false},
        {"a second output bus", "Pass", 1, 2, false},
        {"oversampled twice", "Pass", 1, 1, true, nullptr, 2},
        {"a nested host running a slot", "Nest", 1, 1, true, "Pass"},
        {"a nested host running a generator, oversampled", "Nest", 1, 1, true, "Gen", 2},
        {"a nested host running a late slot", "Nest", 1, 1, false, "Late"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedHost hosts[2] = {WatchedHost(false), WatchedHost(true)};
        TestModularHost* inner[2] = {};
        for (int32_t h = 0; h < 2; ++h) {
            WatchedHost& host = hosts[h];
            host.Initialize();
            host.SetOversamplingFactor(c.factor);
            host.Configure(48000.0, 2, kFrames, c.inBuses, c.outBuses);
            auto* slot = host.Add(c.kind, 0, 0);
            if (c.innerKind != nullptr) {
                // The nested host takes the road its host takes: its own
                // arrays in the first, the step's in the second.
                inner[h] = static_cast<TestModularHost*>(slot->module);
                inner[h]->SetDirectSteps(h == 0);
                inner[h]->Add(c.innerKind, 0, 0);
                // Sets the nested host up again with the host it sits in.
                host.Configure(48000.0, 2, kFrames, c.inBuses, c.outBuses);
            }
            host.RebuildRouting(true);
        }
        EXPECT_EQ(hosts[0].RunsDirectStep(), c.direct);
        EXPECT_FALSE(hosts[1].RunsDirectStep());
        if (c.innerKind != nullptr) {
            EXPECT_EQ(inner[0]->RunsDirectStep(), c.direct);
            EXPECT_FALSE(inner[1]->RunsDirectStep());
        }
        const int32_t stride = hosts[0].GetBusStride();
        std::vector<Buffers> buffers;
        for (int32_t h = 0; h < 2; ++h) {
            buffers.emplace_back(c.inBuses, c.outBuses, stride, kFrames);
        }
        for (int32_t block = 0; block < kBlocks; ++block) {
            SCOPED_TRACE(testing::Message() << "block " << block);
            const int32_t frames = 1 + (block * 37) % kFrames;
            const int32_t event = block % 9;
            for (int32_t h = 0; h < 2; ++h) {
                WatchedHost& host = hosts[h];
                auto* slot = host.GetSlot(0);
                host.SharedState().bytes[1] = uint8_t(block / 12 % 2);  // the editor shows the meters
                if (event == 1) {
                    slot->module->SetBypass(slot->module->IsBypassed() ? 0 : 1);
                    if (inner[h] != nullptr && block % 2 == 0) {
                        auto* innerSlot = inner[h]->GetSlot(0);
                        innerSlot->module->SetBypass(innerSlot->module->IsBypassed() ? 0 : 1);
                    }
                } else if (event == 2) {
                    slot->dwb ^= 1;
                } else if (event == 3) {
                    slot->mute ^= 1;
                } else if (event == 4) {
                    host.SetBypass(host.IsBypassed() ? 0 : 1);
                }
            }
            ASSERT_TRUE(RunBothAlike(hosts, buffers, frames, block * 7, event != 5, LayoutAt(event, 6)));
        }
        for (WatchedHost& host : hosts) {
            host.SharedState().bytes[1] = 0;
            host.Shutdown();
        }
    }
}

// Steps with nothing around their module run in the block's own loop; a
// block where one of them is metered, muted, skipped by DWB or taps a
// feedback channel runs that one through the full step, and every block
// gives the bits of the host that runs every step through it: columns,
// generators, nested hosts, latency and sends, sends an aligner feeds
// straight (blocks shorter and longer than its line), slots and the host
// switched block by block, blocks without inputs, in place, one buffer for
// both outputs, an output left out.
TEST(ModularClamp, StepsRunInTheBlocksOwnLoopGiveTheBitsOfTheFullStep) {
    constexpr int32_t kFrames = 80;
    constexpr int32_t kBlocks = 72;
    struct Slot {
        const char* kind;
        int32_t column;
        int32_t row;
    };
    struct Case {
        const char* what;
        std::vector<Slot> slots;
        // Steps of the graph as built with no aligner work left (sends
        // straight into the outputs allowed).
        int32_t plain;
        bool mix = false;
        const char* innerKind = nullptr;
        // Sends an aligner's line feeds straight: mixed buses a late row
        // delays, which nothing else reads.
        int32_t fromAligners = 0;
        // Its one step reads the host's inputs and sends into its outputs
        // entry for entry, and runs on the host's arrays.
        bool directSending = false;
    };
    const Case cases[] = {
        {"four pass-through slots", {{"Pass", 0, 0}, {"Pass", 0, 1}, {"Pass", 0, 2}, {"Pass", 0, 3}}, 4},
        {"a generator between slots", {{"Pass", 0, 0}, {"Gen", 0, 1}, {"Pass", 0, 2}}, 2},
        {"a nested host in the column", {{"Pass", 0, 0}, {"Nest", 0, 1}, {"Pass", 0, 2}}, 3, false, "Pass"},
        {"a late slot in the column", {{"Pass", 0, 0}, {"Late", 0, 1}, {"Pass", 0, 2}}, 2},
        {"two columns mixed", {{"Pass", 0, 0}, {"Pass", 0, 1}, {"Pass", 1, 0}, {"Pass", 1, 1}}, 4, true},
        {"two columns, one late", {{"Late", 0, 0}, {"Pass", 0, 1}, {"Pass", 1, 1}}, 2, true, nullptr, 4},
        {"a late column beside mixed buses", {{"Late", 0, 0}, {"Pass", 0, 1}}, 2, true, nullptr, 5},
        {"a late slot on the second bus, the first mixed first", {{"Late", 1, 0}}, 1, true, nullptr, 5},
        {"a late slot alone beside a mixed bus", {{"Late", 0, 0}}, 1, true, nullptr, 5, true},
        {"two late rows delaying the mixed buses twice", {{"Late", 0, 0}, {"Late", 0, 1}}, 0, true},
        {"a late slot alone", {{"Late", 0, 0}}, 0},
        {"a slot below a late one, its send in place", {{"Late", 0, 0}, {"Pass", 0, 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedHost hosts[2] = {WatchedHost(false), WatchedHost(true)};
        for (int32_t h = 0; h < 2; ++h) {
            WatchedHost& host = hosts[h];
            host.Initialize();
            host.Configure(48000.0, 2, kFrames);
            if (c.mix) {
                host.SetInputMixMode(true);
                host.SetBusEnabled(1, true);
            }
            for (size_t k = 0; k < c.slots.size(); ++k) {
                auto* slot = host.Add(c.slots[k].kind, c.slots[k].column, c.slots[k].row);
                if (std::strcmp(c.slots[k].kind, "Nest") == 0) {
                    auto* inner = static_cast<TestModularHost*>(slot->module);
                    inner->SetDirectSteps(h == 0);
                    inner->Add(c.innerKind, 0, 0);
                    host.Configure(48000.0, 2, kFrames);
                } else {
                    host.ModuleOf(slot).gain = 0.5f + 0.25f * float(k);
                    host.ModuleOf(slot).constant = 0.125f * float(k + 1);
                }
            }
            host.RebuildRouting(true);
        }
        EXPECT_EQ(hosts[0].CountPlainSteps(), c.plain);
        EXPECT_EQ(hosts[1].CountPlainSteps(), 0);
        EXPECT_EQ(hosts[0].CountSendsFromAligners(), c.fromAligners);
        EXPECT_EQ(hosts[1].CountSendsFromAligners(), 0);
        EXPECT_EQ(hosts[0].RunsDirectSendingStep(), c.directSending);
        EXPECT_FALSE(hosts[1].RunsDirectSendingStep());
        // Every graph here with latency has sends and no input bus passed
        // through: its blocks start every output empty without asking.
        EXPECT_EQ(hosts[0].RunsStepsThenSends(), hosts[0].GetGraphLatency() > 0);
        EXPECT_FALSE(hosts[1].RunsStepsThenSends());
        const int32_t stride = hosts[0].GetBusStride();
        std::vector<Buffers> buffers;
        for (int32_t h = 0; h < 2; ++h) {
            buffers.emplace_back(1, 1, stride, kFrames);
        }
        const int32_t slotCount = int32_t(c.slots.size());
        for (int32_t block = 0; block < kBlocks; ++block) {
            SCOPED_TRACE(testing::Message() << "block " << block);
            const int32_t frames = 1 + (block * 29) % kFrames;
            const int32_t event = block % 10;
            // Each switch moves on to another slot from round to round.
            // A round opens by switching the DWB of the slot whose bypass
            // it switches next, so a slot that ran with DWB on is skipped
            // in the block after.
            const int32_t target = (block / 10 + (event == 0 ? 1 : event)) % slotCount;
            for (int32_t h = 0; h < 2; ++h) {
                WatchedHost& host = hosts[h];
                auto* slot = host.GetSlot(target);
                host.SharedState().bytes[1] = uint8_t(block / 16 % 2);  // the editor shows the meters
                if (event == 1) {
                    slot->module->SetBypass(slot->module->IsBypassed() ? 0 : 1);
                } else if (event == 0 || event == 2) {
                    slot->dwb ^= 1;
                } else if (event == 3) {
                    slot->mute ^= 1;
                } else if (event == 4) {
                    slot->feedbackChannel = slot->feedbackChannel < 0 ? 0 : -1;
                } else if (event == 5) {
                    host.SetBypass(host.IsBypassed() ? 0 : 1);
                }
            }
            ASSERT_TRUE(RunBothAlike(hosts, buffers, frames, block * 5, event != 6, LayoutAt(event, 7)));
            ASSERT_TRUE(SameMetersAndFeedback(hosts, slotCount));
        }
        for (WatchedHost& host : hosts) {
            host.SharedState().bytes[1] = 0;
            host.Shutdown();
        }
    }
}

// A late slot alone beside a mixed bus (its one step reads the host's inputs
// and sends into its outputs entry for entry) runs its module on the host's
// own arrays while its sends go in place; each block gives the bits of the
// host that binds the step's arrays and sends through the bus buffers, the
// host running its graph all along: mute, DWB (then a bypass, its fade and
// the skip after, and back; DWB switched on while bypassed), a feedback
// tap, the editor's meters, blocks without inputs and the host's layouts,
// one switch after another.
TEST(ModularClamp, ALateSlotAloneOnTheHostsArraysGivesTheBitsOfItsBoundArrays) {
    constexpr int32_t kFrames = 256;
    struct Phase {
        const char* what;
        std::function<void(WatchedHost&, Processor&)> change;
        int32_t blocks;
        bool inputs = true;
        Layout layout = Layout::kApart;
    };
    const auto none = [](WatchedHost&, Processor&) {};
    const Phase phases[] = {
        {"as built", none, 4},
        {"muted", [](WatchedHost&, Processor& slot) { slot.mute = 1; }, 3},
        {"unmuted", [](WatchedHost&, Processor& slot) { slot.mute = 0; }, 2},
        {"DWB on", [](WatchedHost&, Processor& slot) { slot.dwb = 1; }, 2},
        {"bypassed with DWB", [](WatchedHost&, Processor& slot) { slot.module->SetBypass(1); }, 12},
        {"back from the skip", [](WatchedHost&, Processor& slot) { slot.module->SetBypass(0); }, 12},
        {"DWB off", [](WatchedHost&, Processor& slot) { slot.dwb = 0; }, 2},
        {"bypassed without DWB", [](WatchedHost&, Processor& slot) { slot.module->SetBypass(1); }, 6},
        {"DWB on while bypassed", [](WatchedHost&, Processor& slot) { slot.dwb = 1; }, 6},
        {"back with DWB", [](WatchedHost&, Processor& slot) { slot.module->SetBypass(0); }, 12},
        {"DWB off again", [](WatchedHost&, Processor& slot) { slot.dwb = 0; }, 2},
        {"tapping a feedback channel", [](WatchedHost&, Processor& slot) { slot.feedbackChannel = 0; }, 3},
        {"no tap", [](WatchedHost&, Processor& slot) { slot.feedbackChannel = -1; }, 2},
        {"metered", [](WatchedHost& host, Processor&) { host.SharedState().bytes[1] = 1; }, 3},
        {"not metered", [](WatchedHost& host, Processor&) { host.SharedState().bytes[1] = 0; }, 2},
        {"without inputs", none, 2, false},
        {"in place", none, 2, true, Layout::kInPlace},
        {"one buffer for both outputs", none, 2, true, Layout::kOneBuffer},
        {"the last output left out", none, 2, true, Layout::kLastLeftOut},
        {"as built again", none, 3},
    };
    WatchedHost hosts[2] = {WatchedHost(false), WatchedHost(true)};
    std::vector<Buffers> buffers = SetUpAlike(
        hosts[0], hosts[1], kFrames, [](TestModularHost&) {},
        [](TestModularHost& host) {
            host.SetInputMixMode(true);
            host.SetBusEnabled(1, true);
            auto* slot = host.Add("Late", 0, 0);
            host.ModuleOf(slot).gain = 0.75f;
            host.ModuleOf(slot).constant = 0.125f;
        });
    ASSERT_TRUE(hosts[0].RunsDirectSendingStep());
    ASSERT_FALSE(hosts[1].RunsDirectSendingStep());
    int32_t block = 0;
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.what);
        for (WatchedHost& host : hosts) {
            phase.change(host, *host.GetSlot(0));
        }
        for (int32_t k = 0; k < phase.blocks; ++k, ++block) {
            SCOPED_TRACE(testing::Message() << "block " << k);
            const int32_t frames = 1 + (block * 53) % kFrames;
            ASSERT_TRUE(RunBothAlike(hosts, buffers, frames, block * 11, phase.inputs, phase.layout));
            ASSERT_TRUE(SameMetersAndFeedback(hosts, 1));
        }
    }
    for (WatchedHost& host : hosts) {
        host.SharedState().bytes[1] = 0;
        host.Shutdown();
    }
}

// Replacing a slot deletes the graph's steps with the old module: a block
// before the routing is built again runs no step of it, and leaves what the
// road through the step's arrays leaves, for one slot on the host's arrays
// and for a column whose steps alone write the outputs.
TEST(ModularClamp, ABlockAfterItsSlotWasReplacedRunsNoStepOfTheOldModule) {
    constexpr int32_t kFrames = 64;
    for (const int32_t slots : {1, 4}) {
        SCOPED_TRACE(testing::Message() << slots << " slots");
        WatchedHost hosts[2] = {WatchedHost(false), WatchedHost(true)};
        std::vector<Buffers> buffers;
        for (WatchedHost& host : hosts) {
            host.Initialize();
            host.Configure(48000.0, 2, kFrames);
            for (int32_t row = 0; row < slots; ++row) {
                host.Add("Pass", 0, row);
            }
            host.RebuildRouting(true);
            buffers.emplace_back(1, 1, host.GetBusStride(), kFrames);
        }
        EXPECT_EQ(hosts[0].RunsDirectStep(), slots == 1);
        for (int32_t round = 0; round < 2; ++round) {
            for (int32_t h = 0; h < 2; ++h) {
                for (auto& channel : buffers[size_t(h)].in) {
                    std::fill(channel.begin(), channel.end(), 0.5f);
                }
                if (round == 1) {
                    // As a load places a module, without a routing build.
                    hosts[h].Add("Gen", 0, 0);
                }
                buffers[size_t(h)].Run(hosts[h]);
            }
            for (int32_t ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(std::memcmp(buffers[0].Out(0, ch), buffers[1].Out(0, ch), sizeof(float) * kFrames), 0)
                    << "round " << round << " channel " << ch;
            }
        }
        EXPECT_FALSE(hosts[0].RunsDirectStep());
        for (WatchedHost& host : hosts) {
            host.Shutdown();
        }
    }
}

// A module that throws part-way through its block leaves silence where it
// would have written, never what its buffers held before: not the host's
// output buffer (an older block, or the input when in place) and not a bus
// buffer's last block read again by the slots below it; the next block
// that runs gives its audio again. For one slot on the host's arrays, for
// columns whose steps alone write the outputs, for input mixing, a nested
// host's slot, and through the full step. A row's aligner goes on delaying
// the buses beside the failing slot: they leave as late as ever, and its
// line holds the failing block for the next.
TEST(ModularClamp, AModuleThatThrowsLeavesSilenceWhereItWouldHaveWritten) {
    constexpr int32_t kFrames = 64;
    constexpr float kStale = 0.75f;
    struct Case {
        const char* what;
        int32_t rows;     // "Pass" slots in column 0
        int32_t failing;  // the row whose module throws
        bool mix = false;
        bool nested = false;  // the failing row is a nested host whose own slot throws
        // Row 0 is "Late" (one block late) and bus 1 mixes the input in,
        // delayed by the row's aligner.
        bool aligned = false;
    };
    const Case cases[] = {
        {"one slot", 1, 0},
        {"a column, its last slot", 3, 2},
        {"a column, its first slot", 3, 0},
        {"a column, its middle slot", 3, 1},
        {"mixed inputs, the last slot", 2, 1, true},
        {"mixed inputs, the first slot", 2, 0, true},
        {"a nested host's slot, alone", 1, 0, false, true},
        {"a nested host's slot, above another", 2, 0, false, true},
        {"a late slot beside its row's aligner", 1, 0, true, false, true},
        {"a late slot beside its row's aligner, above another", 2, 0, true, false, true},
        {"a slot below a late row", 2, 1, true, false, true},
    };
    for (const Case& c : cases) {
        for (const bool direct : {true, false}) {
            for (const bool inPlace : {false, true}) {
                for (const bool early : {false, true}) {
                    SCOPED_TRACE(testing::Message() << c.what << (direct ? ", direct steps" : ", full steps")
                                                    << (inPlace ? ", in place" : ", apart")
                                                    << (early ? ", before its processing" : ", in its processing"));
                    TestModularHost host;
                    host.SetDirectSteps(direct);
                    host.Initialize();
                    host.Configure(48000.0, 2, kFrames);
                    if (c.mix) {
                        host.SetInputMixMode(true);
                    }
                    if (c.aligned) {
                        for (int32_t b = 0; b < host.GetBusCount(); ++b) {
                            host.SetBusEnabled(b, b <= 1);
                        }
                    }
                    PassModule* failing = nullptr;
                    for (int32_t row = 0; row < c.rows; ++row) {
                        const bool nest = c.nested && row == c.failing;
                        auto* slot = host.Add(nest ? "Nest" : c.aligned && row == 0 ? "Late" : "Pass", 0, row);
                        if (nest) {
                            auto* inner = static_cast<TestModularHost*>(slot->module);
                            inner->SetDirectSteps(direct);
                            failing = &inner->ModuleOf(inner->Add("Pass", 0, 0));
                            host.Configure(48000.0, 2, kFrames);
                        } else {
                            host.ModuleOf(slot).gain = 0.5f;
                            if (row == c.failing) {
                                failing = &host.ModuleOf(slot);
                            }
                        }
                    }
                    host.RebuildRouting(true);
                    ASSERT_NE(failing, nullptr);
                    Buffers buffers(1, 1, host.GetBusStride(), kFrames);
                    // Each block's input its own level, so a block late is seen.
                    const auto level = [](int32_t block) { return 0.25f + 0.0625f * float(block); };
                    int32_t block = 0;
                    const auto run = [&]() {
                        for (auto& channel : buffers.in) {
                            std::fill(channel.begin(), channel.end(), level(block));
                        }
                        ++block;
                        for (auto& channel : buffers.out) {
                            std::fill(channel.begin(), channel.end(), kStale);
                        }
                        std::vector<float*> out = buffers.outPointers;
                        if (inPlace) {
                            out = buffers.inPointers;
                        }
                        YPlaybackInfo transport;
                        YAudioPluginInterface::ProcessBlock(&host, buffers.inPointers.data(), out.data(), kFrames,
                                                            transport);
                        return out;
                    };
                    for (int32_t k = 0; k < 3; ++k) {
                        run();
                    }
                    for (const bool fails : {true, false}) {
                        (early ? failing->failsBeforeProcessing : failing->fails) = fails;
                        const std::vector<float*> out = run();
                        // The mixed bus gives the input a block late; the column
                        // its product of halves, one block late too, except that
                        // a late slot which failed stored nothing of the failing
                        // block, so the block after gives the one before it.
                        const float column =
                            std::pow(0.5f, float(c.rows)) * level(c.failing == 0 ? block - 3 : block - 2);
                        const float expected = level(block - 2) + (fails ? 0.0f : column);
                        for (int32_t ch = 0; ch < 2; ++ch) {
                            for (int32_t i = 0; i < kFrames; ++i) {
                                if (c.aligned) {
                                    ASSERT_EQ(out[size_t(ch)][i], expected) << "channel " << ch << " sample " << i;
                                } else if (fails) {
                                    ASSERT_EQ(out[size_t(ch)][i], 0.0f) << "channel " << ch << " sample " << i;
                                } else {
                                    ASSERT_NE(out[size_t(ch)][i], 0.0f) << "channel " << ch << " sample " << i;
                                    ASSERT_NE(out[size_t(ch)][i], kStale) << "channel " << ch << " sample " << i;
                                }
                            }
                        }
                    }
                    host.Shutdown();
                }
            }
        }
    }
}

namespace {

// Processes one channel however many its host has.
class MonoModule : public PassModule {
public:
    explicit MonoModule(const YPluginCreateInfo& info) : PassModule(info, 0, 1) { options_.maxChannels = 1; }
};

// The test catalogue with "Mono" (one channel) and "Split" (one input, two
// output buses it routes to, of which its module writes the first).
class NarrowHost : public TestModularHost {
public:
    NarrowHost() {
        AddCatalogueEntry(Entry("Mono", &CreateMono, 1));
        CatalogueEntry split = Entry("Split", &CreatePass<0, 1>, 1);
        split.outputCount = 2;
        AddCatalogueEntry(split);
    }
    static YAudioPlugin* CreateMono(const YPluginCreateInfo& info) { return new MonoModule(info); }
};

}  // namespace

// Every output channel of a block holds this block's audio or silence, never
// what the host's buffer held, where a slot writes less than its output
// buses carry: a module of one channel on a stereo host, a slot routed to
// more output buses than its module has, a bypassed one, with the steps
// alone writing the outputs and through the full step.
TEST(ModularClamp, OutputsASlotLeavesUnwrittenHoldSilence) {
    constexpr int32_t kFrames = 48;
    constexpr float kStale = 0.75f;
    struct Case {
        const char* what;
        std::vector<const char*> column;
        int32_t outputBuses;
        bool bypassed = false;
    };
    const Case cases[] = {
        {"one channel", {"Mono"}, 1},
        {"one channel below another slot", {"Pass", "Mono"}, 1},
        {"one channel, bypassed", {"Pass", "Mono"}, 1, true},
        {"two output buses of one", {"Split"}, 2},
        {"two output buses of one, below another slot", {"Pass", "Split"}, 2},
        {"two output buses of one, bypassed", {"Split"}, 2, true},
        {"a generator, bypassed", {"Gen"}, 1, true},
        {"a generator on two output buses, bypassed", {"Pass", "Gen"}, 2, true},
    };
    for (const Case& c : cases) {
        for (const bool direct : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (direct ? ", direct steps" : ", full steps"));
            NarrowHost host;
            host.SetDirectSteps(direct);
            host.Initialize();
            host.Configure(48000.0, 2, kFrames, 1, c.outputBuses);
            Processor* last = nullptr;
            for (size_t row = 0; row < c.column.size(); ++row) {
                last = host.Add(c.column[row], 0, int32_t(row));
                host.ModuleOf(last).gain = 0.5f;
            }
            host.RebuildRouting(true);
            if (c.bypassed) {
                last->module->SetBypass(1);
            }
            Buffers buffers(1, c.outputBuses, host.GetBusStride(), kFrames);
            for (int32_t block = 0; block < 4; ++block) {
                for (auto& channel : buffers.in) {
                    std::fill(channel.begin(), channel.end(), 0.5f);
                }
                for (auto& channel : buffers.out) {
                    std::fill(channel.begin(), channel.end(), kStale);
                }
                buffers.Run(host);
                for (int32_t b = 0; b < c.outputBuses; ++b) {
                    for (int32_t ch = 0; ch < 2; ++ch) {
                        const float* out = buffers.Out(b, ch);
                        ASSERT_EQ(std::count(out, out + kFrames, kStale), 0)
                            << "block " << block << " bus " << b << " channel " << ch;
                    }
                }
            }
            host.Shutdown();
        }
    }
}

// A rebuild makes the sends an aligner's line feeds afresh: through a run
// whose graph changes between blocks (the latency moving between rows,
// doubling and going away, aligned sends coming and going), the host
// that takes them straight from the lines gives the bits of the one that
// delays every bus through its buffer, blocks shorter and longer than the
// lines, in place, one buffer for both outputs, an output left out.
TEST(ModularClamp, AlignedSendsFollowEveryRebuild) {
    constexpr int32_t kFrames = 80;
    struct Change {
        const char* what;
        int32_t row;           // the slot replaced in column 0
        const char* kind;      // by this module
        int32_t fromAligners;  // sends the lines feed straight after it
    };
    const Change changes[] = {
        {"late first row", 0, "Late", 5},       {"no latency", 0, "Pass", 0},
        {"late second row", 1, "Late", 5},      {"both rows late", 0, "Late", 0},
        {"late first row again", 1, "Pass", 5}, {"a generator in the late row's place", 0, "Gen", 0},
    };
    WatchedHost hosts[2] = {WatchedHost(false), WatchedHost(true)};
    for (WatchedHost& host : hosts) {
        host.Initialize();
        host.Configure(48000.0, 2, kFrames);
        host.SetInputMixMode(true);
        host.SetBusEnabled(1, true);
        host.SetBusEnabled(2, true);
        host.Add("Pass", 0, 0);
        host.Add("Pass", 0, 1);
    }
    std::vector<Buffers> buffers;
    for (int32_t h = 0; h < 2; ++h) {
        buffers.emplace_back(1, 1, hosts[0].GetBusStride(), kFrames);
    }
    int32_t block = 0;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        for (WatchedHost& host : hosts) {
            host.Add(change.kind, 0, change.row);
            host.RebuildRouting(true);
        }
        EXPECT_EQ(hosts[0].CountSendsFromAligners(), change.fromAligners);
        EXPECT_EQ(hosts[1].CountSendsFromAligners(), 0);
        for (int32_t k = 0; k < 12; ++k, ++block) {
            SCOPED_TRACE(testing::Message() << "block " << block);
            const int32_t frames = 1 + (block * 29) % kFrames;
            ASSERT_TRUE(RunBothAlike(hosts, buffers, frames, block * 5, k != 5, LayoutAt(k % 4, 1)));
        }
    }
    for (WatchedHost& host : hosts) {
        host.Shutdown();
    }
}
