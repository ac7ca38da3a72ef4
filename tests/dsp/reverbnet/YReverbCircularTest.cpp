/*
 * Compares the three circular ring forms, run piece by piece through a harness, with a plain model
 * that advances one sample at a time. A ring takes its children first, then is bound to engine
 * states that carry the delay lengths, coefficients and decay. The model copies its gains from the
 * bound ring, so it checks the routing and the recursion, while a separate test checks the gains
 * against worked numbers. The remaining tests cover child counts that leave children unused,
 * silence while a ring is not fully bound, and allocation during processing.
 */
#include "dsp/reverbnet/YReverbCircular.h"

#include "tests/dsp/reverbnet/ReverbFamilyHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace reverb_test;

// Natural log of the gain per sample: the level falls to 0.001, or by 60 dB, in 0.25 s at 48 kHz,
// which is 12000 samples. A line of 1000 samples thus gets a feedback gain of exp(1000 kDecay),
// about 0.56.
const double kDecay = std::log(0.001) / (48000.0 * 0.25);
constexpr double kKernelTolerance = 1e-5;

// Picks the ring class in Make and the branch in the model. Comb and XComb share a branch because
// they differ in their output weights, which the model reads from the ring.
enum class Kind { Comb, XComb, Allpass };

// The ring sample by sample: stage i reads its line, the previous stage's
// transfer is written into it, the stage mixes (comb) or runs its all-pass
// node, and the last transfer goes into line 0 at the end of the sample.
// Children are scales: inner[i] inside stage i, transfer[i] after it.
class NaiveCircular {
public:
    // The ring must already be bound, since the stage gains are copied here. The lines start
    // silent and all positions start at 0.
    NaiveCircular(const YReverbCircularComb& bound, int32_t channel, const std::vector<int32_t>& lengths, Kind kind,
                  const std::vector<float>& inner, const std::vector<float>& transfer)
        : s_(bound.GetStageCount()), kind_(kind), inner_(inner), transfer_(transfer) {
        const YReverbLineBank& stages = bound.GetStages(channel);
        a_.assign(stages.InputGains.begin(), stages.InputGains.end());
        o_.assign(stages.OutputGains.begin(), stages.OutputGains.end());
        g_.assign(stages.FeedbackGains.begin(), stages.FeedbackGains.end());
        for (int32_t i = 0; i < s_; ++i) lines_.emplace_back(size_t(lengths[size_t(i)]), 0.0f);
        pos_.assign(size_t(s_), 0);
    }
    float Step(float x) {
        double sum = 0;
        float t = 0;
        for (int32_t i = 0; i < s_; ++i) {
            std::vector<float>& line = lines_[size_t(i)];
            // Read before the slot is overwritten, so the delay is exactly the line's length.
            const float d = line[pos_[size_t(i)]];
            // Stage 0 has to wait: what enters its line comes from the last stage, which has not
            // run yet in this sample.
            if (i > 0) line[pos_[size_t(i)]] = t;
            float stage;
            if (kind_ != Kind::Allpass) {
                stage = (d * g_[size_t(i)] + x * a_[size_t(i)]) * inner_[size_t(i)];
                sum += double(stage) * o_[size_t(i)];
            } else {
                // The inner child acts on the delayed signal alone here, whereas in the comb
                // branch it scales the whole mix of feedback and input.
                const float u = d * inner_[size_t(i)];
                stage = x * a_[size_t(i)] - u * g_[size_t(i)];
                sum += double((stage * g_[size_t(i)] + u) * o_[size_t(i)]);
            }
            t = stage * transfer_[size_t(i)];
        }
        lines_[0][pos_[0]] = t;
        // The positions move once all lines are written; each wraps at its own length.
        for (int32_t i = 0; i < s_; ++i) pos_[size_t(i)] = (pos_[size_t(i)] + 1) % lines_[size_t(i)].size();
        return float(sum);
    }

private:
    int32_t s_;
    Kind kind_;
    std::vector<float> inner_, transfer_, a_, o_, g_;
    std::vector<std::vector<float>> lines_;
    std::vector<size_t> pos_;
};

// The all-pass case breaks out to the final return, so every path yields a ring.
std::unique_ptr<YReverbCircularComb> Make(Kind kind) {
    switch (kind) {
        case Kind::Comb: return std::make_unique<YReverbCircularComb>();
        case Kind::XComb: return std::make_unique<YReverbXCircularComb>();
        case Kind::Allpass: break;
    }
    return std::make_unique<YReverbCircularAllpass>();
}

// Repeatable values of mixed sign within [-1, 1]; another phase gives another set.
std::vector<float> Coefficients(int32_t count, float phase) {
    std::vector<float> v;
    for (int32_t i = 0; i < count; ++i) v.push_back(std::sin(1.3f * float(i) + phase));
    return v;
}

struct CircularCase {
    const char* name;
    Kind kind;
    // Both lists hold one scale per stage, so a ring of S stages gets 2 S children.
    std::vector<float> inner, transfer;
    std::vector<int32_t> lengths;  // channel 0; channel 1 adds 40 to each
    bool joint;
};

TEST(ReverbCircular, EveryFormEqualsItsSampleBySampleModel) {
    // With lines of 3 and 5 samples the feedback returns inside a longer piece, so a kernel that
    // read a whole piece of the line in advance would fail here.
    const CircularCase cases[] = {
        {"cc two stages", Kind::Comb, {1, 1}, {1, 1}, {1000, 1501}, false},
        {"xc three stages with scaling children", Kind::XComb, {0.9f, -0.5f, 1}, {0.7f, 1, -1}, {211, 307, 401}, false},
        {"ca two stages", Kind::Allpass, {1, 0.8f}, {0.6f, 1}, {149, 97}, false},
        {"cc lines shorter than a piece", Kind::Comb, {1, 1}, {0.9f, 0.9f}, {3, 5}, false},
        {"ca joint", Kind::Allpass, {0.5f, 1}, {1, 0.9f}, {307, 211}, true},
        {"cc joint", Kind::Comb, {1, -1}, {0.8f, 1}, {1021, 1031}, true},
    };
    for (const CircularCase& cc : cases) {
        auto ring = Make(cc.kind);
        std::vector<ScaleSpy*> spies;
        // The order matters: the first half of the children run inside the stages and the second
        // half are the transfers between them.
        for (float g : cc.inner) spies.push_back(new ScaleSpy(g));
        for (float g : cc.transfer) spies.push_back(new ScaleSpy(g));
        for (ScaleSpy* spy : spies) ASSERT_TRUE(ring->AddChild(spy));
        const int32_t stages = int32_t(cc.inner.size());
        YReverbBuildRecord record;
        record.ChannelCount = 2;
        YReverbDrawCounts counts;
        ring->Setup(record, counts);
        ASSERT_EQ(counts.DelayCount, stages);
        ASSERT_EQ(counts.OutputCoefficientCount, stages);
        if (cc.joint) ring->JointChannels = true;
        Harness harness(*ring, 2);
        std::vector<std::vector<int32_t>> lengths = {cc.lengths, cc.lengths};
        for (int32_t& l : lengths[1]) l += 40;
        std::vector<YReverbEngineState> states;
        // Each channel gets its own phases, 0 and 2 or 1 and 3, so gains taken from the wrong
        // channel or the wrong list would show.
        for (int c = 0; c < 2; ++c)
            states.push_back(MakeState(lengths[size_t(c)], Coefficients(stages, float(c)),
                                       Coefficients(stages, 2.0f + float(c)), kDecay, record));
        harness.BindAll(states);
        const size_t n = 5000;
        const std::vector<std::vector<float>> input = {ImpulseAndNoise(n, 5), ImpulseAndNoise(n, 6)};
        std::vector<std::vector<float>> actual;
        if (cc.joint) {
            actual = harness.RunJoint(input, RandomPieces(int32_t(n), 41, kReverbPieceMax), true);
        } else {
            // The channels run with different splits, one out of place and one in place, so
            // neither the piece sizes nor the buffer sharing may affect the result.
            actual.push_back(harness.Run(0, input[0], RandomPieces(int32_t(n), 42, kReverbPieceMax), false));
            actual.push_back(harness.Run(1, input[1], RandomPieces(int32_t(n), 43, kReverbPieceMax), true));
        }
        for (int c = 0; c < 2; ++c) {
            NaiveCircular naive(*ring, c, lengths[size_t(c)], cc.kind, cc.inner, cc.transfer);
            std::vector<float> expected;
            for (float x : input[size_t(c)]) expected.push_back(naive.Step(x));
            ExpectSameSignal(actual[size_t(c)], expected, kKernelTolerance,
                             std::string(cc.name) + " channel " + std::to_string(c));
        }
    }
}

// Stages are counted as children / 2, so 0 or 1 child makes none and no delay is drawn. The single
// child has a gain of 2, which would double the output if it ran.
TEST(ReverbCircular, FewerThanTwoChildrenPassTheInputThrough) {
    for (const int children : {0, 1}) {
        YReverbCircularComb ring;
        ScaleSpy* spy = children ? new ScaleSpy(2) : nullptr;
        if (spy) ring.AddChild(spy);
        YReverbDrawCounts counts;
        ring.Setup({}, counts);
        EXPECT_EQ(counts.DelayCount, 0);
        Harness harness(ring, 1);
        std::vector<YReverbEngineState> states{MakeState({}, {}, {}, kDecay)};
        harness.BindAll(states);
        const std::vector<float> input = ImpulseAndNoise(300, 1);
        EXPECT_EQ(harness.Run(0, input, {300}), input);
        EXPECT_EQ(ring.GetDelayLength(0), 0);
        if (spy) {
            EXPECT_EQ(spy->seen[0], 0) << "the single child is bound but never runs";
        }
    }
}

// 3 / 2 rounds down to one stage: child 0 runs inside it, child 1 is its transfer and child 2 is
// left over. The bind takes one delay from the state, hence the cursor at 1.
TEST(ReverbCircular, ThreeChildrenMakeOneStageAndTheLastNeverRuns) {
    YReverbCircularComb ring;
    ScaleSpy* spies[3] = {new ScaleSpy(1), new ScaleSpy(1), new ScaleSpy(1)};
    for (ScaleSpy* spy : spies) ring.AddChild(spy);
    EXPECT_EQ(ring.GetStageCount(), 1);
    Harness harness(ring, 1);
    std::vector<YReverbEngineState> states{MakeState({100}, {0.5f}, {0.5f}, kDecay)};
    harness.BindAll(states);
    harness.Run(0, ImpulseAndNoise(500, 1), {500});
    EXPECT_EQ(spies[0]->seen[0], 500);
    EXPECT_EQ(spies[1]->seen[0], 500);
    EXPECT_EQ(spies[2]->seen[0], 0);
    EXPECT_EQ(states[0].DelayCursor, 1);
}

TEST(ReverbCircular, GainsFollowTheFormsWeightAndUnitNorms) {
    // A stage with g = 0.6 and drawn b: 0.8 b, 0.4 b and b before the common
    // normalisation sqrt(S / sum b^2), which uses the drawn b alone.
    const int32_t length = 1000;
    const double decay = std::log(0.6) / length;
    const float b[2] = {0.5f, -0.25f};
    // The sum of b^2 is 0.3125, so the norm is sqrt(6.4) = 2.53. The comb's first output gain is
    // then 0.5 * 0.8 * 2.53 = 1.01.
    const double norm = std::sqrt(2 / (0.25 + 0.0625));
    struct Case {
        Kind kind;
        // 0.8 equals sqrt(1 - 0.6^2) and 0.4 equals 1 - 0.6.
        double weight;
    } const cases[] = {{Kind::Comb, 0.8}, {Kind::XComb, 0.4}, {Kind::Allpass, 1}};
    for (const Case& c : cases) {
        auto ring = Make(c.kind);
        for (int i = 0; i < 4; ++i) ring->AddChild(new YReverbSerial);
        Harness harness(*ring, 1);
        std::vector<YReverbEngineState> states{MakeState({length, 1500}, {0.3f, 0.4f}, {b[0], b[1]}, decay)};
        harness.BindAll(states);
        EXPECT_NEAR(ring->GetStages(0).FeedbackGains[0], 0.6, 1e-6);
        EXPECT_NEAR(ring->GetStages(0).OutputGains[0], b[0] * c.weight * norm, 1e-5);
        // The drawn pair (0.3, 0.4) has length 0.5 and is scaled to length 1, giving 0.6 and 0.8.
        EXPECT_NEAR(ring->GetStages(0).InputGains[0], 0.6, 1e-6);  // 0.3 / 0.5
        EXPECT_NEAR(ring->GetStages(0).InputGains[1], 0.8, 1e-6);
        // The reported delay is the mean of the lines, (1000 + 1500) / 2.
        EXPECT_EQ(ring->GetDelayLength(0), 1250);
    }
}

TEST(ReverbCircular, NoChunksOfLengthZeroBeforeTheLastBindOrAfterAReset) {
    YReverbCircularAllpass ring;
    for (int i = 0; i < 4; ++i) ring.AddChild(new YReverbSerial);
    YReverbBuildRecord record;
    record.ChannelCount = 2;
    ring.JointChannels = true;
    Harness harness(ring, 2);
    std::vector<YReverbEngineState> states{MakeState({100, 150}, {0.3f, 0.4f}, {0.5f, 0.5f}, kDecay, record),
                                           MakeState({110, 160}, {0.3f, 0.4f}, {0.5f, 0.5f}, kDecay, record)};
    states[0].RewindCursors();
    // Channel 1 stays unbound and has no line lengths yet. Chunks sized by a length of 0 would
    // never advance, so the joint call has to answer with silence instead.
    ring.Bind(0, states[0]);
    const std::vector<std::vector<float>> input = {ImpulseAndNoise(400, 1), ImpulseAndNoise(400, 2)};
    for (const auto& channel : harness.RunJoint(input, {400}))
        for (float v : channel) ASSERT_EQ(v, 0.0f);
    harness.BindAll(states);
    // Reset undoes the bind as far as output goes. An all-pass stage passes part of its input at
    // once, so zeros here mean that the ring does not run at all, not just that its lines are
    // empty.
    ring.Reset();
    for (const auto& channel : harness.RunJoint(input, {400}))
        for (float v : channel) ASSERT_EQ(v, 0.0f);
    for (float v : harness.Run(1, input[1], {400})) ASSERT_EQ(v, 0.0f);
}

TEST(ReverbCircular, ProcessingAllocatesNothing) {
    YReverbCircularComb ring;
    for (int i = 0; i < 8; ++i) ring.AddChild(new ScaleSpy(0.9f));
    Harness harness(ring, 2);
    std::vector<YReverbEngineState> states{
        MakeState({307, 311, 313, 317}, Coefficients(4, 0), Coefficients(4, 1), kDecay),
        MakeState({401, 409, 419, 421}, Coefficients(4, 2), Coefficients(4, 3), kDecay)};
    harness.BindAll(states);
    // Counted after the bind, so all working memory, including that of the four stages' lines, has
    // to be in place by then.
    EXPECT_EQ(AllocationsWhileProcessing(ring, 2, 20), 0);
}

}  // namespace
