// A late network starting afresh while audio runs through its slot: its
// input ramps in, so that its empty lines do not take the running signal
// all at once (each would give the step out again where it reads it).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "dsp/reverbnet/YReverbGains.h"
#include "tests/reverb/ReverbHarness.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockHolder.h"

using lh::test::ReverbHarness;
using lh::test::SetItem;

namespace {

using Buffers = std::vector<std::vector<float>>;

constexpr double kRate = 48000.0;

YReverbLateInputs FirstInputs(YReverbLateEngine& engine, const char* text) {
    ReverbHarness module;
    module.Configure(kRate, 2, 8192, false);
    YReverbLateInputs inputs = module.LateSlot(0).ReadInputs(kRate, 2);
    engine.SetAlgorithm(YString::Literal(text));
    inputs.TextRevision = engine.GetTextRevision();
    return inputs;
}

void BuildNetwork(YReverbNetwork& network, const char* text, const YReverbLateInputs& inputs) {
    network.SetAlgorithm(YString::Literal(text), inputs.Complexity);
    network.Build(inputs.Record);
}

// A sine (220 Hz unless told) on both channels, samples [at, at + n).
Buffers Sine(int64_t at, int32_t n, double hz = 220.0) {
    Buffers x(2, std::vector<float>(size_t(n)));
    for (int32_t i = 0; i < n; ++i) {
        const float v = 0.25f * float(std::sin(2.0 * M_PI * hz * double(at + i) / kRate));
        x[0][size_t(i)] = v;
        x[1][size_t(i)] = -v;
    }
    return x;
}

// Block k of x (block frames) through the engine as a slot runs it; the
// block allocates nothing.
Buffers RunBlock(YReverbLateEngine& engine, const Buffers& x, int32_t block, int32_t k) {
    const float* in[2] = {x[0].data(), x[1].data()};
    Buffers got(2, std::vector<float>(size_t(block)));
    float* out[2] = {got[0].data(), got[1].data()};
    lh::test::AllocationCounter counter;
    engine.GetLiveForBlock(block);
    engine.Process(in, out, block);
    EXPECT_EQ(counter.Count(), 0) << block << ", block " << k;
    return got;
}

// x as a fresh network hears it: ramped in from silence over length
// samples, faded of them gone before x.
Buffers RampedInput(const Buffers& x, int32_t faded, int32_t length) {
    Buffers ramped = x;
    const float step = 1.0f / float(length);
    for (std::vector<float>& channel : ramped) {
        for (size_t i = 0; i < channel.size(); ++i) {
            const int32_t done = faded + int32_t(i);
            channel[i] *= done < length ? float(done) * step : 1.0f;
        }
    }
    return ramped;
}

// An engine sounding its first network for text, taken in at blocks of
// block, and two networks built as that one was: one to run on beside a
// take-over, one never taken over.
struct SoundingEngine {
    SoundingEngine(const char* text, int32_t block) : inputs(FirstInputs(engine, text)) {
        engine.Request(inputs, true);
        engine.WaitForBuild();
        swappedIn = engine.SwapIn(block, true, false);
        BuildNetwork(old, text, inputs);
        BuildNetwork(oldAlone, text, inputs);
    }
    YReverbLateEngine engine;
    YReverbLateInputs inputs;
    YReverbNetwork old, oldAlone;
    bool swappedIn = false;
};

}  // namespace

// Against a network built by hand from the same text and run on the
// ramped input: the ramp's blocks, then the network on the plain input.
// Blocks shorter and longer than the ramp's pieces, a new text replacing
// a sounding network (which stops there, as a new parse does) and a slot
// that had none (woken from a rest); nothing allocates.
TEST(ReverbLateFade, AFreshNetworkRampsItsInputInWhereverItStarts) {
    const char* const oldText = "reverb";
    const char* const newText = "comb(0.3);reverb";
    for (const int32_t block : {32, 100, 512}) {
        for (const bool replaces : {true, false}) {
            YReverbLateEngine engine;
            YReverbLateInputs inputs = FirstInputs(engine, oldText);
            YReverbNetwork newReference, oldReference;
            BuildNetwork(newReference, newText, inputs);
            BuildNetwork(oldReference, oldText, inputs);
            int64_t at = 0;
            if (replaces) {
                engine.Request(inputs, true);
                engine.WaitForBuild();
                // As a set-up takes it: nothing runs through the slot yet.
                ASSERT_TRUE(engine.SwapIn(block, false, false));
                EXPECT_FALSE(engine.IsFading());
                for (int32_t k = 0; k < 20; ++k, at += block) {
                    const Buffers x = Sine(at, block);
                    const float* in[2] = {x[0].data(), x[1].data()};
                    Buffers y(2, std::vector<float>(size_t(block)));
                    float* out[2] = {y[0].data(), y[1].data()};
                    engine.GetLiveForBlock(block);
                    engine.Process(in, out, block);
                    Buffers z = y;
                    float* old[2] = {z[0].data(), z[1].data()};
                    oldReference.Process(in, old, block);
                }
            }
            engine.SetAlgorithm(YString::Literal(newText));
            inputs.TextRevision = engine.GetTextRevision();
            engine.Request(inputs, false);
            engine.WaitForBuild();
            ASSERT_TRUE(engine.SwapIn(block, false, true)) << block;
            ASSERT_TRUE(engine.IsFading()) << block;
            const int32_t length = int32_t(std::lround(YReverbLateEngine::kFadeSeconds * kRate));
            int32_t faded = 0;
            for (int32_t k = 0; faded < length + 2 * block; ++k, at += block, faded += block) {
                if (k > 0) {
                    lh::test::AllocationCounter counter;
                    engine.SwapIn(block, false, true);
                    EXPECT_EQ(counter.Count(), 0);
                }
                const Buffers x = Sine(at, block);
                const Buffers got = RunBlock(engine, x, block, k);
                Buffers ramped = RampedInput(x, faded, length), expected(2, std::vector<float>(size_t(block)));
                const float* rampedIn[2] = {ramped[0].data(), ramped[1].data()};
                float* expectedOut[2] = {expected[0].data(), expected[1].data()};
                newReference.Process(rampedIn, expectedOut, block);
                if (replaces) {
                    // The network replaced runs on beside it, fading out.
                    Buffers gone(2, std::vector<float>(size_t(block)));
                    float* goneOut[2] = {gone[0].data(), gone[1].data()};
                    const float* in[2] = {x[0].data(), x[1].data()};
                    oldReference.Process(in, goneOut, block);
                    for (int32_t c = 0; c < 2; ++c)
                        for (int32_t i = 0; i < block; ++i) {
                            const int32_t done = faded + i;
                            if (done < length)
                                expected[c][size_t(i)] +=
                                    gone[c][size_t(i)] * (1.0f - ReverbFadeWeight(done + 1, length));
                        }
                }
                for (int32_t c = 0; c < 2; ++c) {
                    for (int32_t i = 0; i < block; ++i) {
                        const float want = expected[c][size_t(i)];
                        ASSERT_NEAR(got[c][size_t(i)], want, 1e-5f * (1.0f + std::fabs(want)))
                            << "block " << block << (replaces ? ", replacing" : ", afresh") << ", sample " << faded + i
                            << ", channel " << c;
                    }
                }
            }
            EXPECT_FALSE(engine.IsFading()) << block;
        }
    }
}

// A moved Param, or delays laid out anew (another order, a far move of the
// range), start afresh while the network they replace runs on beside the
// new one, its sound fading out along the S-curve as the new one's input
// ramps in: against the two networks built by hand, the old one on the
// plain input, the new one on the ramped input. A small move of the range
// is taken over instead. Nothing allocates.
TEST(ReverbLateFade, AFreshNetworkForMovedSettingsFadesTheOneItReplacesOut) {
    struct Case {
        const char* name;
        void (*change)(YReverbLateInputs&);
        bool fadesOut;
    };
    const Case cases[] = {
        {"a Param moved", [](YReverbLateInputs& in) { in.Params[0] = 0.5; }, true},
        {"the delay order", [](YReverbLateInputs& in) { in.Record.DelayOrder = kReverbOrderUp; }, true},
        {"the shortest delay far", [](YReverbLateInputs& in) { in.Record.DelayMin += 0.2; }, true},
        {"the delay width far", [](YReverbLateInputs& in) { in.Record.DelayWidth += 0.3; }, true},
        {"the shortest delay a little", [](YReverbLateInputs& in) { in.Record.DelayMin += 0.01; }, false},
    };
    const char* const text = "reverb";
    const int32_t length = int32_t(std::lround(YReverbLateEngine::kFadeSeconds * kRate));
    for (const Case& c : cases) {
        for (const int32_t block : {32, 100, 512}) {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block);
            YReverbLateEngine engine;
            YReverbLateInputs inputs = FirstInputs(engine, text);
            YReverbNetwork oldReference, newReference;
            BuildNetwork(oldReference, text, inputs);
            engine.Request(inputs, true);
            engine.WaitForBuild();
            ASSERT_TRUE(engine.SwapIn(block, false, false));
            int64_t at = 0;
            for (int32_t k = 0; k < 20; ++k, at += block) {
                const Buffers x = Sine(at, block);
                const float* in[2] = {x[0].data(), x[1].data()};
                Buffers y(2, std::vector<float>(size_t(block))), z = y;
                float* out[2] = {y[0].data(), y[1].data()};
                float* reference[2] = {z[0].data(), z[1].data()};
                engine.GetLiveForBlock(block);
                engine.Process(in, out, block);
                oldReference.Process(in, reference, block);
            }
            c.change(inputs);
            BuildNetwork(newReference, text, inputs);
            engine.Request(inputs, false);
            engine.WaitForBuild();
            const bool swapped = engine.SwapIn(block, false, true);
            if (!c.fadesOut) {
                // Taken over: it leads up to its boundary, then cross-fades.
                EXPECT_FALSE(engine.IsFading() && !engine.IsCrossFading());
                continue;
            }
            ASSERT_TRUE(swapped);
            ASSERT_TRUE(engine.IsFading());
            ASSERT_FALSE(engine.IsCrossFading());
            for (int32_t k = 0, faded = 0; faded < length + 2 * block; ++k, at += block, faded += block) {
                if (k > 0) engine.SwapIn(block, false, true);
                const Buffers x = Sine(at, block);
                const float* in[2] = {x[0].data(), x[1].data()};
                const Buffers got = RunBlock(engine, x, block, k);
                Buffers ramped = RampedInput(x, faded, length), fresh(2, std::vector<float>(size_t(block))),
                        fading = fresh;
                const float* rampedIn[2] = {ramped[0].data(), ramped[1].data()};
                float* freshOut[2] = {fresh[0].data(), fresh[1].data()};
                float* fadingOut[2] = {fading[0].data(), fading[1].data()};
                if (faded < length) oldReference.Process(in, fadingOut, std::min(block, length - faded));
                newReference.Process(rampedIn, freshOut, block);
                for (int32_t c2 = 0; c2 < 2; ++c2) {
                    for (int32_t i = 0; i < block; ++i) {
                        const int32_t done = faded + i;
                        const float old =
                            done < length ? fading[c2][size_t(i)] * (1.0f - ReverbFadeWeight(done + 1, length)) : 0.0f;
                        const float want = fresh[c2][size_t(i)] + old;
                        ASSERT_NEAR(got[c2][size_t(i)], want, 1e-5f * (1.0f + std::fabs(want)))
                            << "sample " << done << ", channel " << c2;
                    }
                }
            }
            EXPECT_FALSE(engine.IsFading());
        }
    }
}

// A ramp no block runs through (the slot left out of the blocks) ends at
// the next block, and a build that waited for it comes in then.
TEST(ReverbLateFade, AFadeNoBlockRunsThroughEndsAndLetsTheNextBuildIn) {
    YReverbLateEngine engine;
    YReverbLateInputs inputs = FirstInputs(engine, "reverb");
    engine.Request(inputs, true);
    engine.WaitForBuild();
    ASSERT_TRUE(engine.SwapIn(256, false, false));
    engine.SetAlgorithm(YString::Literal("comb(0.3);reverb"));
    inputs.TextRevision = engine.GetTextRevision();
    engine.Request(inputs, false);
    engine.WaitForBuild();
    ASSERT_TRUE(engine.SwapIn(256, false, true));
    ASSERT_TRUE(engine.IsFading());
    engine.SetAlgorithm(YString::Literal("comb(0.5);reverb"));
    inputs.TextRevision = engine.GetTextRevision();
    engine.Request(inputs, false);
    engine.ReleaseHeldBack();
    engine.WaitForBuild();
    EXPECT_FALSE(engine.SwapIn(256, false, true)) << "waits while the ramp may still run";
    EXPECT_TRUE(engine.SwapIn(256, false, true)) << "no block ran through the ramp";
}

// A module back from a rest whose late networks are built while audio
// runs, coming in after its bypass fade: where a network comes in, the
// mix around it (the early output's weight beside it, the parallel gain
// compensation) holds from the start, so that block leaves no step in a
// steady sine, the second difference staying near the settled output's.
// A build that came within the fade shows nothing: the case runs again.
TEST(ReverbLateFade, ANetworkComingInLateLeavesTheMixAroundItWhereItWas) {
    constexpr int32_t kBlock = 256;
    constexpr int32_t kBlocks = 700;
    constexpr int32_t kFadeBlocks = 12;  // past the bypass fade's 2400 samples
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "serial");
        bool seen = false;
        for (int32_t attempt = 0; attempt < 20 && !seen; ++attempt) {
            ReverbHarness module;
            SetItem(module.Parallel, parallel ? 1.0 : 0.0);
            SetItem(module.GainCompensation, 1.0);
            module.Configure(kRate, 2, 8192, false);
            Buffers in = Sine(0, kBlock * kBlocks), out(2, std::vector<float>(size_t(kBlock * kBlocks)));
            int32_t k = 0;
            const auto play = [&](int32_t blocks) {
                for (const int32_t end = k + blocks; k < end; ++k) module.Run(in, out, k * kBlock, kBlock);
            };
            play(4);
            module.WaitForLateEngines();
            module.SetBypass(1);
            play(40);                  // the fade out
            module.ClearAudioState();  // as the frame clears a module its fade left
            ASSERT_FALSE(module.LateSlot(0).Active);
            module.SetBypass(0);
            const int32_t back = k;
            // Blocks running faster than the builder: the build pool held,
            // the network is still coming after the fade (else the case runs
            // again), then comes in the block after its build is ready.
            {
                lh::test::PoolLockHolder builders(GetBuildThreadPool());
                play(kFadeBlocks + 8);
            }
            if (module.LateSlot(0).Active) continue;
            module.WaitForLateEngines();
            const int32_t came = k;
            play(1);
            ASSERT_TRUE(module.LateSlot(0).Active);
            seen = true;
            play(kBlocks - k);
            const auto worst = [&](int32_t from, int32_t to) {
                double w = 0.0;
                for (const auto& channel : out) {
                    for (int32_t i = from * kBlock + 2; i < to * kBlock; ++i) {
                        w = std::max(w, std::fabs(double(channel[size_t(i)]) - 2.0 * channel[size_t(i - 1)] +
                                                  channel[size_t(i - 2)]));
                    }
                }
                return w;
            };
            const double still = worst(kBlocks - 100, kBlocks);
            const double arrival = worst(back + kFadeBlocks, came + 8);
            EXPECT_LE(arrival, 3.0 * still) << arrival << " against " << still << " still, the network in at block "
                                            << came - back << " after the bypass";
        }
        EXPECT_TRUE(seen) << "every network came within the bypass fade";
    }
}

// A network built for a new Size and Length takes over the sounding one,
// offline: the old one runs on beside it as if nothing had happened (a
// network never taken over stands for it) while its output fades into the
// new one's along the S-curve over the take-over's time; a build arriving
// meanwhile waits for the fade's end, and nothing allocates. The tree holds
// a band split, whose memories the new network takes without the old one
// losing its own.
TEST(ReverbLateFade, ATakeOverFadesFromTheOldNetworkRunningOnIntoTheNew) {
    const char* const text = "cross(12;400)[rd;cn[fh;fa]]";
    const int32_t length = ReverbTakeOverFrames(kRate);
    for (const int32_t block : {32, 100, 512}) {
        SoundingEngine sounding(text, block);
        auto& [engine, inputs, old, oldAlone, swappedIn] = sounding;
        ASSERT_TRUE(swappedIn);
        int64_t at = 0;
        Buffers y(2, std::vector<float>(size_t(block))), a = y, b = y;
        float* out[2] = {y[0].data(), y[1].data()};
        float* aOut[2] = {a[0].data(), a[1].data()};
        float* bOut[2] = {b[0].data(), b[1].data()};
        for (int32_t k = 0; k < 40; ++k, at += block) {
            const Buffers x = Sine(at, block);
            const float* in[2] = {x[0].data(), x[1].data()};
            engine.GetLiveForBlock(block);
            engine.Process(in, out, block);
            old.Process(in, aOut, block);
            oldAlone.Process(in, aOut, block);
        }
        YReverbLateInputs moved = inputs;
        moved.Record.Size += 0.1;
        moved.Record.Length *= 1.5;
        engine.Request(moved, false);
        engine.ReleaseHeldBack();
        engine.WaitForBuild();
        ASSERT_TRUE(engine.SwapIn(block, true, true)) << block;
        ASSERT_TRUE(engine.IsCrossFading()) << block;
        // Its loop gains glide from the old ones, as the engine's builds do.
        YReverbNetwork next;
        next.SetTakeOverGlide(length);
        BuildNetwork(next, text, moved);
        next.TakeStateFrom(old);
        next.CarryHistory(INT64_MAX);
        YReverbLateInputs again = moved;
        again.Record.Size += 0.1;
        for (int32_t k = 0, faded = 0;; ++k, at += block, faded += block) {
            if (k == 1) {
                engine.Request(again, false);
                engine.ReleaseHeldBack();
                engine.WaitForBuild();
            }
            if (k > 0) {
                lh::test::AllocationCounter counter;
                const bool swapped = engine.SwapIn(block, true, true);
                EXPECT_EQ(counter.Count(), 0);
                EXPECT_EQ(swapped, faded >= length) << "block " << block << ", " << faded << " faded";
                if (swapped) break;
            }
            const Buffers x = Sine(at, block);
            const float* in[2] = {x[0].data(), x[1].data()};
            {
                lh::test::AllocationCounter counter;
                engine.GetLiveForBlock(block);
                engine.Process(in, out, block);
                EXPECT_EQ(counter.Count(), 0) << block << ", block " << k;
            }
            EXPECT_EQ(engine.IsCrossFading(), faded + block < length) << block << ", block " << k;
            oldAlone.Process(in, aOut, block);
            next.Process(in, bOut, block);
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < block; ++i) {
                    const int32_t done = faded + i;
                    const float from = a[c][size_t(i)], to = b[c][size_t(i)];
                    const float want = done < length ? from + (to - from) * ReverbFadeWeight(done + 1, length) : to;
                    ASSERT_NEAR(y[c][size_t(i)], want, 1e-5f * (1.0f + std::fabs(want)))
                        << "block " << block << ", sample " << done << ", channel " << c;
                }
            }
        }
        EXPECT_TRUE(engine.IsCrossFading()) << block << ": the build that waited fades in in its turn";
    }
}

// The same in real time, where the histories are not all carried at the
// swap: the old network runs on over the oldest values of its lines while
// the new one still reads what it took from them. Against a network that
// took everything over at the swap and the old one never taken over, over
// block lengths from one sample to longer than the fade.
TEST(ReverbLateFade, ATakeOverInRealTimeReadsTheHistoryTheOldNetworkOverwritesAsItWas) {
    const char* const text = "cross(12;400)[rd;cn[fh;fa]]";
    const int32_t length = ReverbTakeOverFrames(kRate);
    for (const int32_t block : {1, 37, 512, 4096}) {
        SoundingEngine sounding(text, block);
        auto& [engine, inputs, old, oldAlone, swappedIn] = sounding;
        ASSERT_TRUE(swappedIn);
        YReverbLateInputs moved = inputs;
        moved.Record.Size += 0.1;
        moved.Record.Length *= 1.5;
        YReverbNetwork next;
        next.SetTakeOverGlide(length);
        BuildNetwork(next, text, moved);
        Buffers y(2, std::vector<float>(size_t(block))), a = y, b = y;
        float* out[2] = {y[0].data(), y[1].data()};
        float* aOut[2] = {a[0].data(), a[1].data()};
        float* bOut[2] = {b[0].data(), b[1].data()};
        const int64_t lead = std::max<int64_t>(16384 / block, 4);
        int64_t at = 0, faded = -1;
        for (int64_t k = 0; faded < 4 * length; ++k, at += block) {
            ASSERT_LT(k, lead + 4 * int64_t{length} + 64) << block << ": the take-over never came";
            if (k == lead) {
                engine.Request(moved, false);
                engine.WaitForRunningBuild();
            }
            if (engine.SwapIn(block, false, true)) {
                ASSERT_TRUE(engine.IsCrossFading()) << block;
                ASSERT_LT(faded, 0) << block << ": a second take-over";
                next.TakeStateFrom(old);
                next.CarryHistory(INT64_MAX);
                faded = 0;
            }
            const Buffers x = Sine(at, block);
            const float* in[2] = {x[0].data(), x[1].data()};
            engine.GetLiveForBlock(block);
            engine.Process(in, out, block);
            oldAlone.Process(in, aOut, block);
            if (faded < 0) {
                old.Process(in, bOut, block);
                continue;
            }
            next.Process(in, bOut, block);
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < block; ++i) {
                    const int64_t done = faded + i;
                    const float from = a[c][size_t(i)], to = b[c][size_t(i)];
                    const float want =
                        done < length ? from + (to - from) * ReverbFadeWeight(int32_t(done) + 1, length) : to;
                    ASSERT_NEAR(y[c][size_t(i)], want, 1e-5f * (1.0f + std::fabs(want)))
                        << "block " << block << ", sample " << done << ", channel " << c;
                }
            }
            faded += block;
        }
    }
}

// A Panic and a forced build (a slot switched on anew, a network that gave
// out NaN) start afresh and stop what they replace at once, while a moved
// Param lets it ring out: after a sine, silence through the engine gives
// nothing but the old network's tail, which only the Param move keeps.
TEST(ReverbLateFade, APanicOrAForcedBuildStopsTheNetworkItReplacesAtOnce) {
    struct Case {
        const char* name;
        void (*change)(YReverbLateInputs&);
        bool forced;
        bool ringsOut;
    };
    const Case cases[] = {
        {"a Panic", [](YReverbLateInputs& in) { ++in.Panic; }, false, false},
        {"a forced build", [](YReverbLateInputs&) {}, true, false},
        {"a Param moved", [](YReverbLateInputs& in) { in.Params[0] = 0.5; }, false, true},
    };
    constexpr int32_t kBlock = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundingEngine s("reverb", kBlock);
        ASSERT_TRUE(s.swappedIn);
        int64_t at = 0;
        for (int32_t k = 0; k < 40; ++k, at += kBlock) RunBlock(s.engine, Sine(at, kBlock), kBlock, k);
        c.change(s.inputs);
        s.engine.Request(s.inputs, c.forced);
        s.engine.WaitForBuild();
        ASSERT_TRUE(s.engine.SwapIn(kBlock, false, true));
        ASSERT_TRUE(s.engine.IsFading());
        double loudest = 0.0;
        const Buffers silence(2, std::vector<float>(size_t(kBlock)));
        for (int32_t k = 0; k < 8; ++k) {
            if (k > 0) s.engine.SwapIn(kBlock, false, true);
            const Buffers got = RunBlock(s.engine, silence, kBlock, k);
            for (const std::vector<float>& channel : got)
                for (const float v : channel) loudest = std::max(loudest, double(std::fabs(v)));
        }
        if (c.ringsOut) {
            EXPECT_GT(loudest, 1e-3);
        } else {
            EXPECT_EQ(loudest, 0.0);
        }
    }
}

namespace {

// A network taking over at the start of a block.
struct TakeOver {
    int32_t block;
    YReverbNetwork* network;
};

// The output of blocks [0, blocks) of `block` frames of a sine of hz
// through `first`, taken over as listed (no take-over allocates).
Buffers SineThrough(YReverbNetwork& first, std::initializer_list<TakeOver> takeOvers, int32_t blocks, int32_t block,
                    double hz = 220.0) {
    Buffers got(2);
    YReverbNetwork* live = &first;
    for (int32_t k = 0; k < blocks; ++k) {
        for (const TakeOver& t : takeOvers)
            if (t.block == k) {
                lh::test::AllocationCounter counter;
                t.network->TakeStateFrom(*live);
                t.network->CarryHistory(INT64_MAX);
                EXPECT_EQ(counter.Count(), 0) << "take-over at block " << k;
                live = t.network;
            }
        const Buffers x = Sine(int64_t(k) * block, block, hz);
        const float* in[2] = {x[0].data(), x[1].data()};
        Buffers y(2, std::vector<float>(size_t(block)));
        float* out[2] = {y[0].data(), y[1].data()};
        live->Process(in, out, block);
        for (size_t c = 0; c < 2; ++c) got[c].insert(got[c].end(), y[c].begin(), y[c].end());
    }
    return got;
}

// The worst second difference of a's samples (less b's where given) at
// sample `from` and after.
double WorstBendFrom(const Buffers& a, int64_t from, const Buffers* b = nullptr) {
    double worst = 0.0;
    for (size_t c = 0; c < a.size(); ++c) {
        const auto at = [&](size_t i) { return double(a[c][i]) - (b != nullptr ? double((*b)[c][i]) : 0.0); };
        for (size_t i = size_t(std::max<int64_t>(from, 2)); i < a[c].size(); ++i)
            worst = std::max(worst, std::fabs(at(i) - 2.0 * at(i - 1) + at(i - 2)));
    }
    return worst;
}

}  // namespace

// A damping shelf switched off, or its design moved (its gain, frequency,
// Q or the paths it takes), and moved back while the first take-over still
// glides: the second network turns round from where the first's glide
// stood, so the lines take in no step; the tail bends no more than either
// setting standing. Both shelves, in blocks of 32 frames and of half the
// glide; the ring's own shelves, and lines passing shelf filters.
TEST(ReverbLateFade, ADampingShelfSwitchedBackMidGlideTurnsRoundWhereItStands) {
    const int32_t length = ReverbTakeOverFrames(kRate);
    struct Case {
        const char* name;
        void (*move)(YReverbBuildRecord&);
    };
    const Case cases[] = {
        {"low shelf off", [](YReverbBuildRecord& r) { r.DampLowEnabled = false; }},
        {"high shelf off", [](YReverbBuildRecord& r) { r.DampHighEnabled = false; }},
        {"low gain", [](YReverbBuildRecord& r) { r.DampLowGain = -15.0; }},
        {"high frequency", [](YReverbBuildRecord& r) { r.DampHighFrequency = 1500.0; }},
        {"low Q", [](YReverbBuildRecord& r) { r.DampLowQ = 0.05; }},
        {"high sparse", [](YReverbBuildRecord& r) { r.DampHighSparse = r.DampHighSparse == 1 ? 3 : 1; }},
    };
    for (const char* const text : {"reverb", "fdn[#[fh;fl;b[a;v]]]"}) {
        for (const Case& c : cases) {
            for (const int32_t block : {32, length / 2}) {
                YReverbLateEngine engine;
                const YReverbLateInputs was = FirstInputs(engine, text);
                ASSERT_TRUE(was.Record.DampLowEnabled && was.Record.DampHighEnabled);
                YReverbLateInputs moved = was;
                c.move(moved.Record);
                // first, then second, moved at block lead, back half a glide on;
                // each standing alone beside them
                YReverbNetwork first, second, third, standingWas, standingMoved;
                for (YReverbNetwork* n : {&first, &second, &third, &standingWas, &standingMoved})
                    n->SetTakeOverGlide(length);
                for (YReverbNetwork* n : {&first, &third, &standingWas}) BuildNetwork(*n, text, was);
                for (YReverbNetwork* n : {&second, &standingMoved}) BuildNetwork(*n, text, moved);
                const int32_t lead = 16384 / block, back = lead + std::max(length / 2 / block, 1);
                const int32_t blocks = back + 8192 / block;
                const int64_t from = int64_t(lead) * block;
                const double turned =
                    WorstBendFrom(SineThrough(first, {{lead, &second}, {back, &third}}, blocks, block), from);
                const double fromWas = WorstBendFrom(SineThrough(standingWas, {}, blocks, block), from);
                const double fromMoved = WorstBendFrom(SineThrough(standingMoved, {}, blocks, block), from);
                EXPECT_LT(turned, 1.5 * std::max(fromWas, fromMoved))
                    << text << ", " << c.name << ", blocks of " << block << ": " << turned << " against " << fromWas
                    << " and " << fromMoved << " standing (" << turned / std::max(fromWas, fromMoved) << "x)";
            }
        }
    }
}

// The low shelf switched off and back on a quarter, half and three
// quarters into its glide, under a 20 Hz sine that the shelf takes down:
// the turn sets off with the slope the glide had, so what the moves change
// in the output bends no more sharply than what the first move alone
// changes. A turn setting off level is a corner, bent some twenty times
// more sharply.
TEST(ReverbLateFade, ADampingShelfTurnedRoundMidGlideKeepsItsSlope) {
    const char* const text = "reverb";
    constexpr double kHz = 20.0;
    const int32_t length = ReverbTakeOverFrames(kRate);
    for (const int32_t block : {32, 256}) {
        for (const int32_t turn : {length / 4, length / 2, 3 * length / 4}) {
            YReverbLateEngine engine;
            const YReverbLateInputs on = FirstInputs(engine, text);
            ASSERT_TRUE(on.Record.DampLowEnabled);
            YReverbLateInputs off = on;
            off.Record.DampLowEnabled = false;
            YReverbNetwork first, second, third, alone, aloneOff, standing;
            for (YReverbNetwork* n : {&first, &second, &third, &alone, &aloneOff, &standing})
                n->SetTakeOverGlide(length);
            for (YReverbNetwork* n : {&first, &third, &alone, &standing}) BuildNetwork(*n, text, on);
            for (YReverbNetwork* n : {&second, &aloneOff}) BuildNetwork(*n, text, off);
            const int32_t lead = 16384 / block, back = lead + std::max(turn / block, 1);
            const int32_t blocks = back + 8192 / block;
            const int64_t from = int64_t(lead) * block;
            const Buffers standingOut = SineThrough(standing, {}, blocks, block, kHz);
            const double turned = WorstBendFrom(
                SineThrough(first, {{lead, &second}, {back, &third}}, blocks, block, kHz), from, &standingOut);
            const double once =
                WorstBendFrom(SineThrough(alone, {{lead, &aloneOff}}, blocks, block, kHz), from, &standingOut);
            ASSERT_GT(once, 0.0);
            EXPECT_LT(turned, 3.0 * once) << "blocks of " << block << ", turned " << (back - lead) * block
                                          << " samples in: " << turned / once << " x the move alone";
        }
    }
}

// Cleared mid-glide, a network whose take-over switched a damping shelf off
// runs as one built off from the start: the glide does not run on.
TEST(ReverbLateFade, ANetworkClearedMidShelfGlideRunsAsItsSwitchStands) {
    const char* const text = "reverb";
    const int32_t length = ReverbTakeOverFrames(kRate), block = 32;
    YReverbLateEngine engine;
    const YReverbLateInputs on = FirstInputs(engine, text);
    YReverbLateInputs off = on;
    off.Record.DampLowEnabled = false;
    off.Record.DampHighEnabled = false;
    YReverbNetwork first, second, standing;
    for (YReverbNetwork* n : {&first, &second, &standing}) n->SetTakeOverGlide(length);
    BuildNetwork(first, text, on);
    BuildNetwork(second, text, off);
    BuildNetwork(standing, text, off);
    Buffers y(2, std::vector<float>(size_t(block))), a = y;
    float* out[2] = {y[0].data(), y[1].data()};
    float* aOut[2] = {a[0].data(), a[1].data()};
    int64_t at = 0;
    for (int32_t k = 0; k < 16384 / block; ++k, at += block) {
        const Buffers x = Sine(at, block);
        const float* in[2] = {x[0].data(), x[1].data()};
        first.Process(in, out, block);
    }
    second.TakeStateFrom(first);
    second.CarryHistory(INT64_MAX);
    const Buffers x = Sine(at, block);
    const float* in[2] = {x[0].data(), x[1].data()};
    second.Process(in, out, block);
    second.Reset();
    for (int32_t k = 0; k < 8192 / block; ++k, at += block) {
        const Buffers xk = Sine(at, block);
        const float* ink[2] = {xk[0].data(), xk[1].data()};
        second.Process(ink, out, block);
        standing.Process(ink, aOut, block);
        ASSERT_EQ(y, a) << "block " << k;
    }
}
