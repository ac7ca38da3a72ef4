// Saturation and the multiplier: the trim, the wet amount and shape read
// from the text or drawn, and the multiplier's gain law on every path.
#include "dsp/reverbnet/YReverbNetwork.h"
#include "dsp/reverbnet/YReverbSaturation.h"
#include "tests/dsp/reverbnet/ReverbRender.h"

#include <gtest/gtest.h>

namespace {

// A text with a single item makes that item the root. The cast gives null for any other type, and
// the network keeps ownership.
YReverbSaturation* SaturationOf(YReverbNetwork& network) { return dynamic_cast<YReverbSaturation*>(network.GetRoot()); }

TEST(ReverbSaturation, ReadsMixAndShapeAndTrimsByOneAndAHalfDecibels) {
    // The shape is limited to 0 to 8, so 12 becomes 8 and -3 becomes 0, and it falls back to 0
    // when absent or unreadable. The mix is taken as written, even 2.
    struct Case {
        const char* text;
        float mix;
        int32_t shape;
    } const cases[] = {
        {"sat(0)", 0, 0},        {"sat(2)", 2, 0},   {"sat(0.5;12)", 0.5f, 8},         {"sat(0.5;-3)", 0.5f, 0},
        {"sat(0.5;x)", 0.5f, 0}, {"sat(1;5)", 1, 5}, {"saturation(0.25;3)", 0.25f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, ReverbTestRecord(2));
        YReverbSaturation* s = SaturationOf(network);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Shaper.mix, c.mix);
        EXPECT_EQ(s->Shape, c.shape);
        // The value is held both in the processor and in its shaper, and the two must agree.
        EXPECT_EQ(s->Shaper.type, c.shape);
    }
    // Dry (mix 0): the input at -1.5 dB.
    YReverbNetwork dry;
    BuildReverbNetwork(dry, "sat(0)", ReverbTestRecord(2));
    const Channels x = ReverbTestSignal(2, 400, 3);
    // The trim applies even with no wet signal. The factor 0.8413951 in the check is 10^(-1.5 /
    // 20).
    const Channels y = RenderReverb(dry, x, {}, false);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 400; ++i) EXPECT_EQ(y[c][i], x[c][i] * 0.8413951f);
}

TEST(ReverbSaturation, WithoutTextChannelZeroDrawsTheMixAtEveryBuild) {
    YReverbBuildRecord record = ReverbTestRecord(2);
    YReverbNetwork a, b;
    BuildReverbNetwork(a, "sat", record);
    // The seed is the only difference between the two builds, so different mixes show that the
    // value is drawn and not a constant.
    record.Seed += 3;
    BuildReverbNetwork(b, "sat", record);
    const float first = SaturationOf(a)->Shaper.mix, second = SaturationOf(b)->Shaper.mix;
    EXPECT_NE(first, second);
    EXPECT_GE(std::min(first, second), 0.0f);
    EXPECT_LE(std::max(first, second), 1.0f);
}

TEST(ReverbMul, MultipliesByItsChildrensOutputMixedWithAConstant) {
    // With amount a and child output w, the result is x * (a * w + 1 - a), and a is 1 when not
    // given. In the last row the children turn 0.5 and -2 into 0.25 and -1, then into their mean
    // -0.375; the gain is 0.5 * -0.375 + 0.5 = 0.3125.
    struct Case {
        const char* text;
        float in[2];
        float out[2];
    } const cases[] = {
        {"mul", {0.5f, -2}, {0.25f, 4}},               // no children: the square
        {"mul(0)", {0.5f, -2}, {0.5f, -2}},            // amount 0: unchanged
        {"mul(0.5)[lc(0)]", {0.5f, -2}, {0.25f, -1}},  // silent child: halved
        {"mul(0.5)", {0.5f, -2}, {0.375f, 1}},         // (x / 2 + 1 / 2) x
        {"mul[swap]", {0.5f, -2}, {-1, -1}},           // joint: each times the other
        {"mul(0.5)[l(-6,0206);mono]", {0.5f, -2}, {0.15625f, -0.625f}},
    };
    for (const Case& c : cases) {
        // The multiplier still needs the original input after its children have run, so the in
        // place pass would fail if their output had overwritten it.
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(c.text) + (inPlace ? " in place" : ""));
            YReverbNetwork network;
            BuildReverbNetwork(network, c.text, ReverbTestRecord(2));
            // Constant signals make every sample have the same expected value, so checking the
            // first and the last is enough to cover both ends of the pieces.
            Channels x = {std::vector<float>(300, c.in[0]), std::vector<float>(300, c.in[1])};
            const Channels y = RenderReverb(network, x, {100, 37}, inPlace);
            for (int32_t ch = 0; ch < 2; ++ch) {
                // The tolerance is needed because -6.0206 dB is only very nearly one half.
                EXPECT_NEAR(y[ch][0], c.out[ch], 1e-5) << ch;
                EXPECT_NEAR(y[ch][299], c.out[ch], 1e-5) << ch;
            }
        }
    }
}

}  // namespace
