#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/modulation/YModulation.h"
#include "dsp/modulation/YModulatorSources.h"
#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/support/AllocationCounter.h"

using lh::test::ModulationRig;

namespace {

constexpr int32_t kModulators = 4;

// Four running modulators on a sine shape at different speeds, and two
// source lists over them: one offers the kept runs, one copies every block.
// Each list drives a per-parameter modulator set up alike: every combine
// type, inversions, a bipolar chain, entry curves that are lines and one
// that bends, the output curve and drift.
class ModulatorSourcesTest : public ::testing::Test {
protected:
    ModulationRig rig{4, 0};
    std::vector<float> sine = std::vector<float>(kLFOTableSize + 1);
    std::vector<std::unique_ptr<YLFO>> modulators;
    std::vector<YLFO*> pointers;
    YModulatorSourceList inPlace;
    YModulatorSourceList copying;
    YDoubleParameterItem item{YRange{0.5, 0.0, 1.0}};
    std::unique_ptr<YModulationMatrix> peeking;
    std::unique_ptr<YModulationMatrix> copied;
    YLFOBlockContext context;

    void SetUp() override {
        for (int32_t i = 0; i <= kLFOTableSize; ++i)
            sine[size_t(i)] = float(std::sin(6.283185307179586 * i / kLFOTableSize));
        context.sampleRate = 48000.0;
        for (int32_t m = 0; m < kModulators; ++m) {
            auto modulator = lh::test::EnabledModulator(rig, m, sine.data(), 1.5 + 2.75 * m, 0.2 * m, context);
            pointers.push_back(modulator.get());
            modulators.push_back(std::move(modulator));
        }
        for (YModulatorSourceList* list : {&inPlace, &copying}) {
            list->Build(pointers.data(), kModulators);
            list->SetRunning(true);
            list->SetAnalogDrift(0.5);
        }
        for (int32_t m = 0; m < kModulators; ++m) copying.Source(m).SetReadInPlace(false);
        peeking = MakeMatrix(inPlace);
        copied = MakeMatrix(copying);
    }

    std::unique_ptr<YModulationMatrix> MakeMatrix(YModulatorSourceList& list) {
        auto matrix = std::make_unique<YModulationMatrix>(&list, &item);
        matrix->SetChainCount(3);
        for (int32_t c = 0; c < 3; ++c) {
            matrix->SetEntryCount(c, 4);
            matrix->SetBipolar(c, c == 1);
            for (int32_t e = 0; e < 4; ++e) {
                YModulationEntry& entry = matrix->Entry(c, e);
                entry.source = (c + e) % kModulators;
                entry.invert = (c + e) % 3 == 0 ? 1 : 0;
                entry.combine = (c * 4 + e) % YModulationEntry::kCombineCount;
                entry.amount.Value().SetValue(0.35 + 0.15 * e);
                entry.CreateCurve();
                entry.curveOn = true;
            }
        }
        // One entry curve that bends, so its values are mapped, not folded.
        YModulationEntry& bent = matrix->Entry(2, 1);
        bent.curve->Envelope().AddPoint(YEnvelopePoint(0.5, 0.8, 0.3));
        bent.curve->Envelope().SortPoints();
        bent.curve->Rebuild();
        matrix->SetOutputCurveOn(true);
        matrix->Depth().Value().SetValue(0.7);
        matrix->AnalogDrift().Value().SetValue(0.4);
        return matrix;
    }

    void RunModulators(int32_t n) {
        for (auto& modulator : modulators) modulator->ProcessBlock(context, nullptr, n, 0);
    }
};

}  // namespace

TEST_F(ModulatorSourcesTest, ReadingInPlaceGivesTheBitsOfCopying) {
    // Block lengths below, at and above a piece of the block form, so later
    // pieces ask for sample indices past the kept run's length.
    const int32_t lengths[] = {1, 37, 64, 256, 257, 700, 64, 1024};
    std::vector<double> a(1024), b(1024);
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t n : lengths) {
            RunModulators(n);
            for (int32_t m = 0; m < kModulators; ++m) {
                const double* run =
                    inPlace.Source(m).PeekBlock(inPlace.Voice(), nullptr, 0, YModulationMatrix::kBlockPiece);
                ASSERT_NE(run, nullptr) << "modulator " << m << " keeps its block";
                EXPECT_EQ(run[YModulationMatrix::kBlockPiece - 1], modulators[size_t(m)]->GetSourceValue());
                EXPECT_EQ(copying.Source(m).PeekBlock(copying.Voice(), nullptr, 0, 64), nullptr);
            }
            peeking->SumBlock(inPlace.Voice(), 0, n, a.data());
            copied->SumBlock(copying.Voice(), 0, n, b.data());
            ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * size_t(n)), 0) << "block of " << n;
        }
    }
    // Drift kept both voices in step.
    EXPECT_EQ(inPlace.Voice().randomState, copying.Voice().randomState);
}

TEST_F(ModulatorSourcesTest, ABlockTheRunCannotServeIsCopied) {
    YModulatorSource& source = inPlace.Source(0);
    const YModulationVoice& voice = inPlace.Voice();
    // Before any block the run holds the value a fresh modulator gives.
    const double* run = source.PeekBlock(voice, nullptr, 0, 16);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run[YLFO::kKeptBlock - 1], modulators[0]->GetSourceValue());
    std::vector<double> a(500), b(500);
    peeking->SumBlock(inPlace.Voice(), 0, 300, a.data());
    copied->SumBlock(copying.Voice(), 0, 300, b.data());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * 300), 0);

    RunModulators(128);
    EXPECT_NE(source.PeekBlock(voice, nullptr, 5000, 256), nullptr) << "any sample index of the block";
    // More than the run holds is copied.
    EXPECT_EQ(source.PeekBlock(voice, nullptr, 0, YLFO::kKeptBlock + 1), nullptr);
    std::vector<double> out(YLFO::kKeptBlock + 1, -1.0);
    source.GetBlock(voice, nullptr, 0, int32_t(out.size()), out.data());
    for (double v : out) ASSERT_EQ(v, modulators[0]->GetSourceValue());
    // A mix of sources read in place and copied gives the same bits too.
    copying.Source(2).SetReadInPlace(true);
    inPlace.Source(1).SetReadInPlace(false);
    for (int32_t n : {64, 500}) {
        RunModulators(n);
        peeking->SumBlock(inPlace.Voice(), 0, n, a.data());
        copied->SumBlock(copying.Voice(), 0, n, b.data());
        ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * size_t(n)), 0) << n;
    }
}

TEST_F(ModulatorSourcesTest, ARunReadInPlaceOutlivesTheNextBlock) {
    RunModulators(64);
    const double first = modulators[0]->GetSourceValue();
    const double* held = inPlace.Source(0).PeekBlock(inPlace.Voice(), nullptr, 0, 256);
    ASSERT_NE(held, nullptr);
    // The next block changes the value: the run held still reads the old
    // one, whole; a new read gets the new value.
    RunModulators(4800);
    const double second = modulators[0]->GetSourceValue();
    ASSERT_NE(second, first);
    for (int32_t i = 0; i < YLFO::kKeptBlock; ++i) ASSERT_EQ(held[i], first) << i;
    const double* fresh = inPlace.Source(0).PeekBlock(inPlace.Voice(), nullptr, 0, 256);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, held);
    EXPECT_EQ(fresh[255], second);
    // A steady modulator (no phase advance, the same value again) keeps
    // its run where it is.
    RunModulators(0);
    const double* steady = inPlace.Source(0).PeekBlock(inPlace.Voice(), nullptr, 0, 256);
    RunModulators(0);
    EXPECT_EQ(inPlace.Source(0).PeekBlock(inPlace.Voice(), nullptr, 0, 256), steady);
}

// A reader on another thread (a nested plug-in reading its parent's
// modulator, the editor) may stay in its block while the modulator runs
// several blocks that each change the value: the run it holds must stay
// whole and unchanged until it reads again, and the copied form must read
// one value too.
TEST_F(ModulatorSourcesTest, ARunHeldOnAnotherThreadStaysWholeThroughManyBlocks) {
    YModulatorSource& source = inPlace.Source(0);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> torn{0};
    std::atomic<int32_t> reads{0};
    std::thread reader([&] {
        YModulationVoice voice{1};
        std::vector<double> copy(YLFO::kKeptBlock);
        while (!stop.load(std::memory_order_relaxed) || reads.load() < 50) {
            const double* run = source.PeekBlock(voice, nullptr, 0, YLFO::kKeptBlock);
            if (run == nullptr) {
                torn.fetch_add(1);
                break;
            }
            // Long enough in the run for the modulator to run blocks meanwhile.
            const double first = run[0];
            for (int32_t pass = 0; pass < 16; ++pass) {
                for (int32_t i = 0; i < YLFO::kKeptBlock; ++i) {
                    if (run[i] != first) {
                        torn.fetch_add(1);
                    }
                }
            }
            source.GetBlock(voice, nullptr, 0, int32_t(copy.size()), copy.data());
            for (double v : copy) {
                if (v != copy[0]) {
                    torn.fetch_add(1);
                }
            }
            reads.fetch_add(1);
        }
    });
    // Every block moves the value: a fast modulator, short blocks.
    modulators[0]->SetFrequency(37.0);
    for (int32_t block = 0; block < 20000; ++block) {
        modulators[0]->ProcessBlock(context, nullptr, 16, 0);
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0) << "over " << reads.load() << " reads";
}

// In every way of working the run read in place, the copied block and the
// single value are the bits of the modulator's own value, block after block:
// from construction on, through a switch-off and back, and after a set-up
// at another rate.
TEST_F(ModulatorSourcesTest, EveryModeKeepsTheBitsOfItsValue) {
    struct Case {
        const char* name;
        int32_t mode;
        bool sync;
        bool audio;
    } cases[] = {
        {"normal", kLFONormal, false, false},
        {"random", kLFORandom, false, false},
        {"follower", kLFOEnvelope, false, true},
        {"envelope", kLFOMIDIEnvelope, false, true},
        {"pitch", kLFOPitch, false, true},
        {"tempo sync", kLFONormal, true, false},
        {"random, tempo sync", kLFORandom, true, false},
    };
    std::vector<float> left(2048), right(2048);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = float(std::sin(0.05 * double(i)) * (i % 512 < 64 ? 0.9 : 0.05));
        right[i] = float(std::cos(0.011 * double(i)));
    }
    const float* inputs[] = {left.data(), right.data()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YLFOBlockContext ctx = context;
        ctx.hasAudioInput = c.audio;
        ctx.mainChannels = c.audio ? 2 : 0;
        ctx.maxBlock = 2048;
        ctx.playing = c.sync;
        ctx.songPosition = c.sync ? 3.25 : -1.0;
        auto modulator = lh::test::EnabledModulator(rig, 0, sine.data(), 3.3, 0.1, ctx);
        YModulatorSourceList list;
        YLFO* pointer = modulator.get();
        list.Build(&pointer, 1);
        YModulatorSource& source = list.Source(0);
        std::vector<double> copy(YLFO::kKeptBlock);
        auto expectSame = [&](const char* when) {
            const double u = modulator->GetSourceValue();
            const double* run = source.PeekBlock(list.Voice(), nullptr, 0, YLFO::kKeptBlock);
            ASSERT_NE(run, nullptr) << when;
            source.GetBlock(list.Voice(), nullptr, 0, YLFO::kKeptBlock, copy.data());
            for (int32_t i = 0; i < YLFO::kKeptBlock; ++i) {
                ASSERT_EQ(std::memcmp(&run[i], &u, sizeof u), 0) << when << " at " << i;
                ASSERT_EQ(std::memcmp(&copy[size_t(i)], &u, sizeof u), 0) << when << " at " << i;
            }
            const double single = source.GetValue(list.Voice(), nullptr, 0);
            ASSERT_EQ(std::memcmp(&single, &u, sizeof u), 0) << when;
        };
        expectSame("at construction");
        modulator->SetMode(c.mode);
        modulator->Sync().SetEnabled(c.sync);
        modulator->Setup(ctx);
        int32_t moves = 0;
        double previous = modulator->GetSourceValue();
        for (int32_t n : {64, 2048, 1, 333, 512, 2048, 700}) {
            modulator->ProcessBlock(ctx, inputs, n, ctx.mainChannels);
            moves += modulator->GetSourceValue() != previous ? 1 : 0;
            previous = modulator->GetSourceValue();
            expectSame("after a block");
        }
        EXPECT_GT(moves, 0) << "the value moved";
        modulator->SetModulatorEnabled(false);
        expectSame("switched off");
        modulator->SetModulatorEnabled(true);
        modulator->ProcessBlock(ctx, inputs, 480, ctx.mainChannels);
        expectSame("switched on again");
        ctx.sampleRate = 96000.0;
        modulator->Setup(ctx);
        expectSame("set up at another rate");
        for (int32_t n : {480, 96}) {
            modulator->ProcessBlock(ctx, inputs, n, ctx.mainChannels);
            expectSame("after a block at another rate");
        }
    }
}

TEST_F(ModulatorSourcesTest, SourcesAreNamedAndSwitchedByTheirModulators) {
    EXPECT_EQ(inPlace.GetSourceCount(), kModulators);
    EXPECT_EQ(inPlace.FindSource(YString::FromCString("LFO 3")), 2);
    EXPECT_EQ(inPlace.GetSource(kModulators), nullptr);
    EXPECT_EQ(inPlace.GetSource(-1), nullptr);
    EXPECT_FALSE(inPlace.Source(1).IsSwitchedOff());
    modulators[1]->SetModulatorEnabled(false);
    EXPECT_TRUE(inPlace.Source(1).IsSwitchedOff());
}

TEST_F(ModulatorSourcesTest, RunningAndReadingAllocateNothing) {
    std::vector<double> out(1024);
    RunModulators(64);
    peeking->SumBlock(inPlace.Voice(), 0, 1024, out.data());
    lh::test::AllocationCounter counter;
    for (int32_t round = 0; round < 20; ++round) {
        RunModulators(512);
        peeking->SumBlock(inPlace.Voice(), 0, 1024, out.data());
        copied->SumBlock(copying.Voice(), 0, 1024, out.data());
    }
    EXPECT_EQ(counter.Count(), 0);
}
