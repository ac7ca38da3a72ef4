#include "dsp/reverbnet/YReverbFdn.h"

#include "dsp/reverbnet/YReverbParser.h"
#include "tests/dsp/reverbnet/ReverbFamilyHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace reverb_test;

const double kDecay = std::log(0.001) / (48000.0 * 0.3);
// The output sum and the matrix rows run on vector kernels whose wide
// builds fuse multiply and add: the model agrees to rounding.
constexpr double kKernelTolerance = 1e-5;

// The network sample by sample: line k's output d_k, the output
// sum_k c_k d_k, and line k's new input b_k x + sum_j M[k][j] g_j d_j,
// through child k (a scale here) before it is written.
class NaiveFdn {
public:
    NaiveFdn(const YReverbFdn& bound, int32_t channel, const std::vector<int32_t>& lengths,
             const std::vector<float>& childGains)
        : n_(bound.GetLineCount()), childGains_(childGains) {
        m_.assign(bound.GetFeedbackMatrix(), bound.GetFeedbackMatrix() + n_ * n_);
        const YReverbLineBank& lines = bound.GetLines(channel);
        b_.assign(lines.InputGains.begin(), lines.InputGains.end());
        c_.assign(lines.OutputGains.begin(), lines.OutputGains.end());
        g_.assign(lines.FeedbackGains.begin(), lines.FeedbackGains.end());
        for (int32_t k = 0; k < n_; ++k) lines_.emplace_back(size_t(lengths[size_t(k)]), 0.0f);
        pos_.assign(size_t(n_), 0);
    }
    float Step(float x) {
        std::vector<float> d(static_cast<size_t>(n_));
        double y = 0;
        for (int32_t k = 0; k < n_; ++k) {
            d[size_t(k)] = lines_[size_t(k)][pos_[size_t(k)]];
            y += double(c_[size_t(k)]) * d[size_t(k)];
        }
        for (int32_t k = 0; k < n_; ++k) {
            double v = double(b_[size_t(k)]) * x;
            for (int32_t j = 0; j < n_; ++j) v += double(m_[size_t(k * n_ + j)]) * (g_[size_t(j)] * d[size_t(j)]);
            if (k < int32_t(childGains_.size())) v *= childGains_[size_t(k)];
            lines_[size_t(k)][pos_[size_t(k)]] = float(v);
        }
        for (int32_t k = 0; k < n_; ++k) pos_[size_t(k)] = (pos_[size_t(k)] + 1) % lines_[size_t(k)].size();
        return float(y);
    }

private:
    int32_t n_;
    std::vector<float> childGains_, m_, b_, c_, g_;
    std::vector<std::vector<float>> lines_;
    std::vector<size_t> pos_;
};

std::vector<int32_t> Lengths(int32_t n, int32_t base) {
    std::vector<int32_t> d;
    for (int32_t k = 0; k < n; ++k) d.push_back(base + 29 * k + (k % 4) * 67);
    return d;
}

std::vector<float> Coefficients(int32_t count, float phase) {
    std::vector<float> v;
    for (int32_t i = 0; i < count; ++i) v.push_back(std::sin(2.3f * float(i) + phase));
    return v;
}

struct FdnCase {
    const char* name;
    bool linear;
    int32_t lines;
    int32_t base;  // shortest line of channel 0
    std::vector<float> childGains;
    bool joint;
};

void CheckAgainstModel(const FdnCase& fc) {
    std::unique_ptr<YReverbFdn> fdn = fc.linear ? std::make_unique<YReverbXFdn>() : std::make_unique<YReverbFdn>();
    std::vector<ScaleSpy*> spies;
    for (float g : fc.childGains) {
        spies.push_back(new ScaleSpy(g));
        fdn->AddChild(spies.back());
    }
    YReverbBuildRecord record;
    record.Complexity = fc.lines;
    record.ChannelCount = 2;
    YReverbDrawCounts counts;
    fdn->Setup(record, counts);
    ASSERT_EQ(counts.DelayCount, fc.lines);
    if (fc.joint) fdn->JointChannels = true;
    Harness harness(*fdn, 2);
    const std::vector<std::vector<int32_t>> lengths = {Lengths(fc.lines, fc.base), Lengths(fc.lines, fc.base + 50)};
    std::vector<YReverbEngineState> states;
    for (int c = 0; c < 2; ++c)
        states.push_back(MakeState(lengths[size_t(c)], Coefficients(fc.lines, float(c)),
                                   Coefficients(fc.lines, 1.5f + float(c)), kDecay, record, 99));
    harness.BindAll(states);
    const size_t n = 5000;
    const std::vector<std::vector<float>> input = {ImpulseAndNoise(n, 1), ImpulseAndNoise(n, 2)};
    std::vector<std::vector<float>> actual;
    if (fc.joint) {
        actual = harness.RunJoint(input, RandomPieces(int32_t(n), 31, kReverbPieceMax), true);
    } else {
        actual.push_back(harness.Run(0, input[0], RandomPieces(int32_t(n), 32, kReverbPieceMax), false));
        actual.push_back(harness.Run(1, input[1], RandomPieces(int32_t(n), 33, kReverbPieceMax), true));
    }
    for (int c = 0; c < 2; ++c) {
        NaiveFdn naive(*fdn, c, lengths[size_t(c)], fc.childGains);
        std::vector<float> expected;
        for (float x : input[size_t(c)]) expected.push_back(naive.Step(x));
        ExpectSameSignal(actual[size_t(c)], expected, kKernelTolerance,
                         std::string(fc.name) + " channel " + std::to_string(c));
    }
    // Only the first N children sit in a line's path.
    for (size_t k = 0; k < spies.size(); ++k)
        EXPECT_EQ(spies[k]->seen[0], int32_t(k) < fc.lines ? int64_t(n) : 0) << fc.name << " child " << k;
}

TEST(ReverbFdn, EqualsItsSampleBySampleModelWithChildrenInTheLinePaths) {
    const FdnCase cases[] = {
        {"fdn one line", false, 1, 101, {}, false},
        {"fdn lines of 1, 30 and 59 samples", false, 3, 1, {}, false},
        {"fdn 8 lines, 2 children", false, 8, 307, {0.5f, -0.7f}, false},
        {"xfdn 5 lines, 7 children", true, 5, 211, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f}, false},
        // Children run eight rows at a time: a whole group and a part.
        {"fdn 12 lines, 12 children",
         false,
         12,
         257,
         {0.9f, -0.8f, 0.7f, -0.6f, 0.5f, -0.4f, 0.3f, -0.2f, 0.95f, -0.85f, 0.75f, -0.65f},
         false},
        {"fdn 16 lines joint", false, 16, 401, {0.5f}, true},
        {"fdn 64 lines", false, 64, 1100, {}, false},
    };
    for (const FdnCase& fc : cases) CheckAgainstModel(fc);
}

TEST(ReverbFdn, LineCountComesFromTheTextOrFollowsComplexity) {
    struct Case {
        const char* text;
        int32_t complexity, lines;
    } const cases[] = {
        {"fdn(0)", 8, 1},      {"fdn(1)", 8, 1}, {"fdn(-5)", 8, 1}, {"fdn(1000)", 8, 256},
        {"fdn(12abc)", 8, 12}, {"fdn", 8, 8},    {"fdn", 0, 1},     {"xfdn(99999999999)", 8, 256},
        {"fdn(abc)", 8, 1},    {"fdn", 3, 3},
    };
    for (const Case& c : cases) {
        std::unique_ptr<YReverbProcessor> root(ParseReverbAlgorithm(YString::FromCString(c.text), 4));
        auto* fdn = dynamic_cast<YReverbFdn*>(root.get());
        ASSERT_NE(fdn, nullptr) << c.text;
        YReverbBuildRecord record;
        record.Complexity = c.complexity;
        YReverbDrawCounts counts;
        fdn->Setup(record, counts);
        EXPECT_EQ(fdn->GetLineCount(), c.lines) << c.text;
        EXPECT_EQ(counts.DelayCount, c.lines) << c.text;
        EXPECT_EQ(counts.InputCoefficientCount, c.lines) << c.text;
    }
}

TEST(ReverbFdn, OnlyChannelZeroDrawsTheMatrixFromItsGenerator) {
    for (const int32_t n : {1, 2, 7, 16}) {
        for (uint64_t seed = 1; seed < 40; ++seed) {
            YReverbFdn fdn;
            YReverbBuildRecord record;
            record.Complexity = n;
            record.ChannelCount = 2;
            Harness harness(fdn, 2);
            std::vector<YReverbEngineState> states{
                MakeState(Lengths(n, 100), Coefficients(n, 0), Coefficients(n, 1), kDecay, record, seed),
                MakeState(Lengths(n, 150), Coefficients(n, 2), Coefficients(n, 3), kDecay, record, seed)};
            harness.BindAll(states);
            // An independent count: one draw picks 1 to 3 matrices, each takes its own.
            ASSERT_EQ(states[0].Random, AfterNetworkMatrices(seed, n)) << "n " << n << " seed " << seed;
            ASSERT_EQ(states[1].Random, seed) << "channel 1 draws nothing";
            ASSERT_EQ(states[0].DelayCursor, n);
            ASSERT_EQ(states[1].OutputCursor, n);
            if (n == 1) {
                ASSERT_NEAR(std::fabs(fdn.GetFeedbackMatrix()[0]), 1.0f, 1e-6);
            }
        }
    }
}

TEST(ReverbFdn, OutputWeightsDifferOnlyByTheFormsRule) {
    YReverbFdn fdn;
    YReverbXFdn xfdn;
    YReverbBuildRecord record;
    record.Complexity = 3;
    Harness a(fdn, 1), b(xfdn, 1);
    // Each network draws its matrix from its own copy of the same state.
    std::vector<YReverbEngineState> states{
        MakeState({1000, 1500, 2001}, {0.5f, -0.25f, 0.1f}, {0.3f, 0.6f, -0.9f}, kDecay, record, 7)};
    std::vector<YReverbEngineState> copy = states;
    a.BindAll(states);
    b.BindAll(copy);
    EXPECT_EQ(fdn.GetDelayLength(0), 1500);
    double inputNorm = 0;
    for (int k = 0; k < 3; ++k) {
        const double g = fdn.GetLines(0).FeedbackGains[k];
        EXPECT_EQ(fdn.GetLines(0).InputGains[k], xfdn.GetLines(0).InputGains[k]);
        EXPECT_NEAR(xfdn.GetLines(0).OutputGains[k] / fdn.GetLines(0).OutputGains[k], (1 - g) / std::sqrt(1 - g * g),
                    1e-5);
        inputNorm += double(fdn.GetLines(0).InputGains[k]) * fdn.GetLines(0).InputGains[k];
    }
    EXPECT_NEAR(inputNorm, 1, 1e-6);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(fdn.GetFeedbackMatrix()[i], xfdn.GetFeedbackMatrix()[i]);
    // All output coefficients 0: the gains stay 0 and the network is silent.
    states = {MakeState({1000, 1500, 2001}, {0.5f, -0.25f, 0.1f}, {0, 0, 0}, kDecay, record, 7)};
    a.BindAll(states);
    for (float v : a.Run(0, ImpulseAndNoise(3000, 3), {1024, 1024, 952})) ASSERT_EQ(v, 0.0f);
}

TEST(ReverbFdn, UnboundLinesGiveSilenceInsteadOfPassesOfLengthZero) {
    YReverbFdn fdn;
    fdn.AddChild(new ScaleSpy(1));
    YReverbBuildRecord record;
    record.Complexity = 4;
    record.ChannelCount = 2;
    YReverbDrawCounts counts;
    fdn.Setup(record, counts);
    fdn.JointChannels = true;
    Harness harness(fdn, 2);
    std::vector<YReverbEngineState> states{
        MakeState(Lengths(4, 100), Coefficients(4, 0), Coefficients(4, 1), kDecay, record),
        MakeState(Lengths(4, 150), Coefficients(4, 2), Coefficients(4, 3), kDecay, record)};
    // The joint path between the binds of one rebuild: only channel 0 bound.
    states[0].RewindCursors();
    fdn.Bind(0, states[0]);
    const std::vector<std::vector<float>> input = {ImpulseAndNoise(600, 1), ImpulseAndNoise(600, 2)};
    for (const auto& channel : harness.RunJoint(input, {600}))
        for (float v : channel) ASSERT_EQ(v, 0.0f);
    harness.BindAll(states);
    fdn.Reset();
    for (const auto& channel : harness.RunJoint(input, {600}))
        for (float v : channel) ASSERT_EQ(v, 0.0f);
    for (float v : harness.Run(0, input[0], {600})) ASSERT_EQ(v, 0.0f);
}

TEST(ReverbFdn, ProcessingAllocatesNothing) {
    YReverbFdn fdn;
    fdn.AddChild(new ScaleSpy(0.5f));
    YReverbBuildRecord record;
    record.Complexity = 16;
    record.ChannelCount = 2;
    YReverbDrawCounts counts;
    fdn.Setup(record, counts);
    Harness harness(fdn, 2);
    std::vector<YReverbEngineState> states{
        MakeState(Lengths(16, 300), Coefficients(16, 0), Coefficients(16, 1), kDecay, record),
        MakeState(Lengths(16, 350), Coefficients(16, 2), Coefficients(16, 3), kDecay, record)};
    harness.BindAll(states);
    EXPECT_EQ(AllocationsWhileProcessing(fdn, 2, 10), 0);
}

}  // namespace
