#include <gtest/gtest.h>

#include <cmath>

#include "tests/plugin/modular/ModularHost.h"

namespace {

using lh::test::Buffers;
using lh::test::TestModularHost;

struct Placement {
    const char* name;
    int32_t column;
    int32_t row;
};

// The index of the only non-zero sample of a channel and its value; -1 when
// there is none or more than one.
std::pair<int32_t, float> Impulse(const float* channel, int32_t frames) {
    int32_t at = -1;
    for (int32_t i = 0; i < frames; ++i) {
        if (channel[i] != 0.0f) {
            if (at >= 0) {
                return {-1, 0.0f};
            }
            at = i;
        }
    }
    return {at, at >= 0 ? channel[at] : 0.0f};
}

// An impulse at sample 3 of both channels reaches the outputs delayed by the
// graph latency, on both channels; where two rows of a column meet
// latencies, the aligners keep the buses together, so a slot beside a late
// one arrives at the same sample (and the two sum).
TEST(ModularRoad, ImpulsesLeavePassThroughChainsDelayedByTheGraphLatency) {
    struct Case {
        const char* what;
        std::vector<Placement> slots;
        int32_t latency;
        float height;
    };
    const Case cases[] = {
        {"one slot", {{"Pass", 0, 0}}, 0, 1.0f},
        {"four in a column", {{"Pass", 0, 0}, {"Pass", 0, 1}, {"Pass", 0, 2}, {"Pass", 0, 3}}, 0, 1.0f},
        {"one late slot", {{"Late", 0, 0}}, 64, 1.0f},
        {"two late rows", {{"Late", 0, 0}, {"Pass", 0, 1}, {"Late", 0, 2}}, 128, 1.0f},
        // Bus 1 only passes; the aligner of row 0 delays it by 64 - 0.
        {"late beside plain", {{"Late", 0, 0}, {"Pass", 1, 0}}, 64, 2.0f},
        {"late beside an empty column", {{"Late", 0, 0}}, 64, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModularHost host;
        host.Initialize();
        host.Configure(48000.0, 2, 512);
        for (const Placement& p : c.slots) {
            host.Add(p.name, p.column, p.row);
        }
        host.RebuildRouting(true);
        EXPECT_EQ(host.GetGraphLatency(), c.latency);
        Buffers buffers(1, 1, host.GetBusStride(), 512);
        buffers.In(0, 0)[3] = 1.0f;
        buffers.In(0, 1)[3] = 1.0f;
        buffers.Run(host);
        for (int32_t ch = 0; ch < 2; ++ch) {
            const auto [at, value] = Impulse(buffers.Out(0, ch), 512);
            EXPECT_EQ(at, 3 + c.latency) << "channel " << ch;
            EXPECT_FLOAT_EQ(value, c.height) << "channel " << ch;
        }
        host.Shutdown();
    }
}

TEST(ModularRoad, WithoutSlotsTheInputPassesAndSurplusOutputsAreSilent) {
    TestModularHost host;
    host.Initialize();
    host.Configure(48000.0, 2, 256, 1, 2);
    Buffers buffers(1, 2, host.GetBusStride(), 256);
    for (auto& channel : buffers.out) {
        std::fill(channel.begin(), channel.end(), 7.0f);
    }
    buffers.In(0, 0)[0] = 0.5f;
    buffers.Run(host);
    EXPECT_EQ(buffers.Out(0, 0)[0], 0.5f);
    EXPECT_EQ(Impulse(buffers.Out(1, 0), 256).first, -1);
    EXPECT_EQ(buffers.Out(1, 1)[100], 0.0f);
    host.Shutdown();
}

}  // namespace
