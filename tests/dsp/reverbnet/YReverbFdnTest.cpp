#include "dsp/reverbnet/YReverbFdn.h"

#include "dsp/reverbnet/YReverbParser.h"
#include "tests/dsp/reverbnet/ReverbFamilyHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace reverb_test;

const double kDecay = std::log(0.001) / (48000.0 * 0.3);
// The output sum and the matrix rows run on vector kernels whose wide
// builds fuse multiply and add: the model agrees to rounding.
constexpr double kKernelTolerance = 1e-5;

// A bound network's matrix, gains and line memories, as the models below
// step them.
struct FdnModelState {
    FdnModelState(const YReverbFdn& bound, int32_t channel, const std::vector<int32_t>& lengths)
        : n(bound.GetLineCount()) {
        m.assign(bound.GetFeedbackMatrix(), bound.GetFeedbackMatrix() + n * n);
        const YReverbLineBank& bank = bound.GetLines(channel);
        b.assign(bank.InputGains.begin(), bank.InputGains.end());
        c.assign(bank.OutputGains.begin(), bank.OutputGains.end());
        g.assign(bank.FeedbackGains.begin(), bank.FeedbackGains.end());
        for (int32_t k = 0; k < n; ++k) lines.emplace_back(size_t(lengths[size_t(k)]), 0.0f);
        pos.assign(size_t(n), 0);
    }
    std::vector<float> Outputs() const {
        std::vector<float> d(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k) d[size_t(k)] = lines[size_t(k)][pos[size_t(k)]];
        return d;
    }
    void Write(int32_t k, float v) { lines[size_t(k)][pos[size_t(k)]] = v; }
    void Advance() {
        for (int32_t k = 0; k < n; ++k) pos[size_t(k)] = (pos[size_t(k)] + 1) % lines[size_t(k)].size();
    }

    int32_t n;
    std::vector<float> m, b, c, g;
    std::vector<std::vector<float>> lines;
    std::vector<size_t> pos;
};

// The network sample by sample: line k's output d_k, the output
// sum_k c_k d_k, and line k's new input b_k x + sum_j M[k][j] g_j d_j,
// through child k (a scale here) before it is written.
class NaiveFdn {
public:
    NaiveFdn(const YReverbFdn& bound, int32_t channel, const std::vector<int32_t>& lengths,
             const std::vector<float>& childGains)
        : s_(bound, channel, lengths), childGains_(childGains) {}
    float Step(float x) {
        const int32_t n = s_.n;
        const std::vector<float> d = s_.Outputs();
        double y = 0;
        for (int32_t k = 0; k < n; ++k) y += double(s_.c[size_t(k)]) * d[size_t(k)];
        for (int32_t k = 0; k < n; ++k) {
            double v = double(s_.b[size_t(k)]) * x;
            for (int32_t j = 0; j < n; ++j) v += double(s_.m[size_t(k * n + j)]) * (s_.g[size_t(j)] * d[size_t(j)]);
            if (k < int32_t(childGains_.size())) v *= childGains_[size_t(k)];
            s_.Write(k, float(v));
        }
        s_.Advance();
        return float(y);
    }

private:
    FdnModelState s_;
    std::vector<float> childGains_;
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

// The network without children in the float steps it takes, in their
// order: the output is line 0 times its gain, then each later line's
// product added; each line output is scaled by its feedback gain; a row's
// input is the input times its gain, then each column its group of four
// rows uses (a weight other than 0 in any of them) added in column order.
// A gain of exactly 1 keeps a value as it is and a gain of 0 gives +0.
class ExactFdn {
public:
    ExactFdn(const YReverbFdn& bound, int32_t channel, const std::vector<int32_t>& lengths)
        : s_(bound, channel, lengths) {}
    float Step(float x) {
        const int32_t n = s_.n;
        std::vector<float> d = s_.Outputs();
        float y = Scaled(d[0], s_.c[0]);
        for (int32_t k = 1; k < n; ++k) y = d[size_t(k)] * s_.c[size_t(k)] + y;
        for (int32_t k = 0; k < n; ++k) d[size_t(k)] = Scaled(d[size_t(k)], s_.g[size_t(k)]);
        for (int32_t k = 0; k < n; ++k) {
            const int32_t group = k / 4 * 4, end = std::min(n, group + 4);
            float v = x * s_.b[size_t(k)];
            for (int32_t j = 0; j < n; ++j) {
                bool used = false;
                for (int32_t r = group; r < end; ++r) used = used || s_.m[size_t(r * n + j)] != 0.0f;
                if (used) v = d[size_t(j)] * s_.m[size_t(k * n + j)] + v;
            }
            s_.Write(k, v);
        }
        s_.Advance();
        return y;
    }

private:
    static float Scaled(float v, float gain) { return gain == 1.0f ? v : gain == 0.0f ? 0.0f : v * gain; }
    FdnModelState s_;
};

TEST(ReverbFdn, GivesTheBitsOfItsFloatStepsInTheirOrder) {
    // Whatever passes the lines' outputs take (one fused pass, or a pass
    // per gain where a gain is 0 or 1), every output and every line keeps
    // the bits of the steps above, signs of zeros included: a line whose
    // output gain is 0 gives +0 however negative its output.
    struct Case {
        const char* name;
        int32_t lines;
        double decay;
        float firstOutput;  // the first line's output coefficient; NaN: drawn
    } const cases[] = {
        {"8 lines", 8, kDecay, NAN},
        {"13 lines", 13, kDecay, NAN},
        {"feedback gains of 1", 8, 0.0, NAN},
        {"one line whose output gain is 0", 1, kDecay, 0.0f},
        {"first output gain 0 of 5", 5, kDecay, 0.0f},
    };
    for (const Case& c : cases) {
        YReverbFdn fdn;
        YReverbBuildRecord record;
        record.Complexity = c.lines;
        YReverbDrawCounts counts;
        fdn.Setup(record, counts);
        Harness harness(fdn, 1);
        const std::vector<int32_t> lengths = Lengths(c.lines, 37);
        std::vector<float> outputs = Coefficients(c.lines, 1.5f);
        if (!std::isnan(c.firstOutput)) outputs[0] = c.firstOutput;
        std::vector<YReverbEngineState> states{
            MakeState(lengths, Coefficients(c.lines, 0.0f), outputs, c.decay, record, 5)};
        harness.BindAll(states);
        const size_t n = 3000;
        const std::vector<float> input = ImpulseAndNoise(n, 4);
        const std::vector<float> actual = harness.Run(0, input, RandomPieces(int32_t(n), 41, 300), false);
        ExactFdn exact(fdn, 0, lengths);
        for (size_t i = 0; i < n; ++i) {
            const float expected = exact.Step(input[i]);
            ASSERT_EQ(std::bit_cast<uint32_t>(actual[i]), std::bit_cast<uint32_t>(expected))
                << c.name << ", sample " << i << ": " << actual[i] << " against " << expected;
        }
    }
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
