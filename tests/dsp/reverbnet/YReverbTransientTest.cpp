// The transient shaper: its text, the gain at rest and at the ceiling, and
// linked channels that take channel 0's gains of the same samples however
// the block is cut.
#include "dsp/reverbnet/YReverbLimits.h"
#include "dsp/reverbnet/YReverbNetwork.h"
#include "dsp/reverbnet/YReverbTransient.h"
#include "tests/dsp/reverbnet/ReverbRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(ReverbTransient, ReadsGainReleaseWindowAndLink) {
    struct Case {
        const char* text;
        double gain;
        double release;
        double window;
        bool linked;
    } const cases[] = {
        {"transient", -6, 0, 0.05, true},
        {"transient(-0.3)", -6, 0, 0.05, true},
        {"transient(0.5;-1;0)", 10, 0, 0.001, true},
        {"transient(-1;0.2;0.03;0)", -20, 0.2, 0.03, false},
        {"transient(-1;0.2;0.03;1)", -20, 0.2, 0.03, true},
        {"transient(-1;0;9;07)", -20, 0, kReverbMaxTransientWindow, false},
        {"transient(-50)", -100, 0, 0.05, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, ReverbTestRecord(2));
        auto* t = dynamic_cast<YReverbTransient*>(network.GetRoot());
        ASSERT_NE(t, nullptr);
        EXPECT_NEAR(t->TransientGain, c.gain, 1e-12);
        EXPECT_EQ(t->Release, c.release);
        EXPECT_EQ(t->Window, c.window);
        EXPECT_EQ(t->Linked, c.linked);
        EXPECT_EQ(t->JointChannels, c.linked);
        // Release 0 holds nothing; the fast mean averages at least 10 ms.
        EXPECT_EQ(t->Detectors[0].ReleaseCoefficient == 0.0, c.release == 0.0);
        EXPECT_EQ(t->Detectors[0].Fast.Values.GetCount(),
                  static_cast<int32_t>(std::nearbyint(std::max(c.window, 0.01) * 48000)));
    }
}

// A quiet stretch, then a step to full level that stays.
std::vector<float> Step(int32_t n, int32_t at) {
    std::vector<float> x(n);
    for (int32_t i = 0; i < n; ++i) x[i] = (i % 2 ? 1.0f : -1.0f) * (i < at ? 0.001f : 1.0f);
    return x;
}

TEST(ReverbTransient, RestsAtUnityAndReachesItsGainAtTheCeiling) {
    struct Case {
        const char* text;
        float lowest;  // the deepest gain after the step
        // Held values fall by the release coefficient and never quite reach
        // 0: a trace of the rings' start-up stays in the gain.
        float restTolerance;
    } const cases[] = {
        {"transient(0)", 1.0f, 1e-6f},           // no gain: unity everywhere
        {"transient(-0.3)", 0.5011872f, 1e-6f},  // -6 dB at the ceiling
        {"transient(-1;0.05)", 0.1f, 2e-4f},     // -20 dB, held by the release
        {"transient(0.3;0;0.02)", 1.0f, 1e-6f},  // a boost never dips
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, ReverbTestRecord(1));
        const int32_t n = 48000, at = 24000;
        const Channels x = {Step(n, at)};
        const Channels y = RenderReverb(network, x, {333}, false);
        float lowest = 10, highest = 0;
        for (int32_t i = at; i < n; ++i) {
            lowest = std::min(lowest, std::fabs(y[0][i] / x[0][i]));
            highest = std::max(highest, std::fabs(y[0][i] / x[0][i]));
        }
        EXPECT_NEAR(lowest, c.lowest, 1e-4);
        // Steady before the step and long after it: unity.
        EXPECT_NEAR(y[0][at - 10] / x[0][at - 10], 1.0f, c.restTolerance);
        EXPECT_NEAR(y[0][n - 1] / x[0][n - 1], 1.0f, c.restTolerance);
        if (c.text == std::string("transient(0.3;0;0.02)")) {
            EXPECT_NEAR(highest, 1.99526f, 1e-3);
        }
    }
}

TEST(ReverbTransient, LinkedChannelsTakeChannelZerosGainsOfTheSameSamples) {
    // Channel 0 steps up, channel 1 stays steady: linked, channel 1 is
    // shaped by channel 0's gains sample by sample, whatever the pieces.
    const int32_t n = 20000, at = 9000;
    Channels x = {Step(n, at), std::vector<float>(n, 0.25f)};
    YReverbNetwork single;
    BuildReverbNetwork(single, "transient(-1)", ReverbTestRecord(1));
    const std::vector<float> reference = RenderReverb(single, {x[0]}, {}, false)[0];
    for (const char* text : {"transient(-1)", "s[transient(-1)]", "p[transient(-1)]"}) {
        for (int32_t seed : {1, 2}) {
            SCOPED_TRACE(std::string(text) + " split " + std::to_string(seed));
            YReverbNetwork network;
            BuildReverbNetwork(network, text, ReverbTestRecord(2));
            const Channels y = RenderReverb(network, x, RandomSplits(seed, 50, 3000), seed == 2);
            int32_t wrong = 0;
            for (int32_t i = 0; i < n; ++i) {
                const float gain = reference[i] / x[0][i];
                wrong += std::fabs(y[1][i] - 0.25f * gain) > 1e-6f;
                wrong += y[0][i] != reference[i];
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace
