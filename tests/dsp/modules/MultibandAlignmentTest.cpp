// The multiband dynamics module with bands that look ahead by different
// amounts: the bands are summed in time, not as a comb, whether the count
// was set up or changed while the blocks ran; and a clear of its audio
// state (the frame's, when a bypass has stopped it) leaves nothing of what
// it heard before in the crossover or the delays that line the bands up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/modules/YCompander.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/ModuleItems.h"
#include "tests/support/AllocationCounter.h"

using lh::test::ModuleHarness;
using lh::test::SetSteady;

namespace {

using Harness = ModuleHarness<YCompanderMB>;
constexpr int32_t kFrames = 512;
constexpr double kRate = 48000.0;

// A module of `bands` bands (crossover points at 300 and 3000 Hz), band b
// looking ahead by lookAheads[b] seconds. The first processor's ratio of 1
// passes every level as it comes: each band module is its look-ahead's
// delay alone.
std::unique_ptr<Harness> MakeModule(int32_t type, const std::vector<double>& lookAheads, int32_t bands) {
    auto h = std::make_unique<Harness>(new YCompanderMB(YPluginCreateInfo{}), kFrames, 2, kRate);
    YCompanderMB& m = *h->module;
    m.SetCrossoverType(type);
    m.SetCrossoverPoint(0, 300.0);
    m.SetCrossoverPoint(1, 3000.0);
    for (int32_t b = 0; b < m.GetMaxBands(); ++b) {
        SetSteady(m.Band(b).Processor1.Ratio, 1.0);
        SetSteady(m.Band(b).LookAhead, lookAheads[size_t(std::min(b, int32_t(lookAheads.size()) - 1))]);
    }
    m.SetBandCount(bands);
    m.Reinitialize();
    return h;
}

void RunBlocks(Harness& h, int32_t blocks, float level, uint32_t seed = 0) {
    for (int32_t block = 0; block < blocks; ++block) {
        for (int32_t c = 0; c < 2; ++c) {
            if (seed != 0) {
                h.Noise(0, c, seed + uint32_t(7 * block + c), level);
            } else {
                std::fill(h.In(0, c).begin(), h.In(0, c).end(), 0.0f);
            }
        }
        h.Process(kFrames);
    }
}

// Channel c of the module's answer to an impulse of 0.25 on both channels.
std::vector<float> ImpulseResponse(Harness& h, int32_t blocks, int32_t c) {
    std::vector<float> response;
    for (int32_t block = 0; block < blocks; ++block) {
        for (int32_t k = 0; k < 2; ++k) {
            std::fill(h.In(0, k).begin(), h.In(0, k).end(), 0.0f);
            h.In(0, k)[0] = block == 0 ? 0.25f : 0.0f;
        }
        h.Process(kFrames);
        response.insert(response.end(), h.out[size_t(c)].begin(), h.out[size_t(c)].begin() + kFrames);
    }
    return response;
}

}  // namespace

// An impulse through bands that look ahead by different amounts comes out
// as the crossover's own answer at the module's reported latency: the same
// as from a module whose bands all look ahead as long as the slowest (which
// need no lining up). Where the crossover is a pure delay (Linear-phase;
// Parallel, whose two bands both pass the whole input) that is one impulse
// at the reported latency. A band count changed while the blocks run lines
// the new count's bands up as a set-up would, whether the slowest band
// joins or leaves.
TEST(MultibandAlignment, BandsThatLookAheadUnlikeSumInTime) {
    struct Row {
        const char* name;
        int32_t type;
        std::vector<double> lookAheads;  // per band, in seconds; the last for the rest
        int32_t from;                    // the count changed from while running; 0: set up at `to`
        int32_t to;
        float peak;  // the one impulse's height, where the crossover is a pure delay (0: not checked)
    };
    const Row rows[] = {
        {"analog", kCrossoverAnalog, {0.001, 0.005}, 0, 2, 0.0f},
        {"analog, slow band first", kCrossoverAnalog, {0.005, 0.001}, 0, 2, 0.0f},
        {"analog, three bands", kCrossoverAnalog, {0.001, 0.005, 0.0025}, 0, 3, 0.0f},
        {"linear-phase", kCrossoverLinearPhase, {0.001, 0.005}, 0, 2, 0.25f},
        {"parallel", kCrossoverParallel, {0.001, 0.005}, 0, 2, 0.5f},
        {"the slow band joins while running", kCrossoverAnalog, {0.001, 0.005}, 1, 2, 0.0f},
        {"the slowest band leaves while running", kCrossoverAnalog, {0.001, 0.002, 0.005}, 3, 2, 0.0f},
        {"linear-phase, the slow band joins while running", kCrossoverLinearPhase, {0.001, 0.005}, 1, 2, 0.25f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Harness> moved = MakeModule(row.type, row.lookAheads, row.from > 0 ? row.from : row.to);
        const double slowest = *std::max_element(row.lookAheads.begin(), row.lookAheads.begin() + row.to);
        std::unique_ptr<Harness> standing = MakeModule(row.type, {slowest}, row.to);
        // Both hear the same noise (a silent module sleeps: its blocks would
        // not run the count change's fades), the count changed meanwhile,
        // then silence until both are at rest.
        RunBlocks(*moved, 2, 0.1f, 5);
        RunBlocks(*standing, 2, 0.1f, 5);
        moved->module->SetBandCount(row.to);
        ASSERT_EQ(moved->module->GetBandCount(), row.to);
        ASSERT_NE(moved->module->GetBandModule(0)->GetTotalLatency(),
                  moved->module->GetBandModule(1)->GetTotalLatency());
        const int32_t latency = standing->module->GetLatency();
        ASSERT_EQ(moved->module->GetLatency(), latency);
        for (Harness* h : {moved.get(), standing.get()}) {
            RunBlocks(*h, 20, 0.1f, 9);
            RunBlocks(*h, (latency + 8192) / kFrames + 2, 0.0f);
        }
        const int32_t blocks = (latency + 8192) / kFrames + 1;
        for (int32_t c = 0; c < 2; ++c) {
            const std::vector<float> heard = ImpulseResponse(*moved, blocks, c);
            const std::vector<float> lined = ImpulseResponse(*standing, blocks, c);
            for (size_t i = 0; i < heard.size(); ++i) {
                ASSERT_NEAR(heard[i], lined[i], 1e-6)
                    << "channel " << c << ", sample " << i << " (latency " << latency << ")";
            }
            if (row.peak != 0.0f) {
                const auto loudest = std::max_element(heard.begin(), heard.end(),
                                                      [](float a, float b) { return std::fabs(a) < std::fabs(b); });
                EXPECT_EQ(loudest - heard.begin(), latency) << "channel " << c;
                EXPECT_NEAR(*loudest, row.peak, 1e-3) << "channel " << c;
            }
        }
    }
}

// Loud noise, a clear of the module's audio state (as a host's frame makes
// it, on the audio thread, for the modules a bypass stops: it allocates
// nothing), then silence: from the first sample after the clear the output
// is silence, for every kind of split, with the bands lined up and their
// dry signals delayed (half wet).
TEST(MultibandAlignment, ClearedAudioStateLeavesNothingOfWhatCameBefore) {
    const int32_t types[] = {kCrossoverAnalog,         kCrossoverAnalogLP, kCrossoverLinearPhase, kCrossoverHybrid,
                             kCrossoverLevel,          kCrossoverPanorama, kCrossoverParallel,    kCrossoverSpectrum,
                             kCrossoverTonalTransient, kCrossoverSerial,   kCrossoverMidSide};
    for (const int32_t type : types) {
        SCOPED_TRACE(::testing::Message() << "type " << type);
        std::unique_ptr<Harness> h = MakeModule(type, {0.001, 0.005, 0.0025}, 3);
        YCompanderMB& m = *h->module;
        m.SetDryWet(0.5);
        RunBlocks(*h, 20, 0.9f, 11);
        {
            lh::test::AllocationCounter counter;
            m.ClearTreeAudioState();
            EXPECT_EQ(counter.Count(), 0);
        }
        for (int32_t block = 0; block < (m.GetTotalLatency() + 8192) / kFrames + 1; ++block) {
            RunBlocks(*h, 1, 0.0f);
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < kFrames; ++i) {
                    ASSERT_LE(std::fabs(h->out[size_t(c)][size_t(i)]), 1e-30f)
                        << "block " << block << ", channel " << c << ", sample " << i;
                }
            }
        }
    }
}
