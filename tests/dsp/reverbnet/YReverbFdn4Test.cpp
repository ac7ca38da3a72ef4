/*
 * Checks the four-line feedback delay networks against a slow model and against closed formulas
 * for their gains. A network is wrapped in a harness, bound to one engine state per channel and
 * then run in pieces. Binding comes first because it sets the gains, which the model copies
 * instead of deriving. The model therefore tests routing and delay, while a separate test works
 * out the gains from coefficients, lengths and decay. The other tests cover silence, first
 * arrival, restart after a reset, and allocation.
 */
#include "dsp/reverbnet/YReverbFdn4.h"

#include "dsp/reverbnet/YReverbMath.h"
#include "tests/dsp/reverbnet/ReverbFamilyHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace reverb_test;

// The four-line network written sample by sample: each line a plain ring
// read and then written at one position, so it delays by exactly its length.
class NaiveFdn4 {
public:
    // The network must already be bound for this channel, and lengths must hold the four values it
    // was bound with, none of them zero because Step takes the position modulo the length.
    NaiveFdn4(const YReverbFdn4& bound, int32_t channel, const std::vector<int32_t>& lengths, bool householder)
        : householder_(householder) {
        for (int k = 0; k < 4; ++k) {
            p_[k] = bound.GetInputGains(channel).v[k];
            o_[k] = bound.GetOutputGains(channel).v[k];
            f_[k] = bound.GetFeedbackGains(channel).v[k];
            lines_[k].assign(size_t(lengths[k]), 0.0f);
        }
    }
    float Step(float x) {
        float b[4];
        for (int k = 0; k < 4; ++k) b[k] = lines_[k][pos_[k]];
        const float out = o_[0] * b[0] + o_[1] * b[1] + o_[2] * b[2] + o_[3] * b[3];
        const float y0 = f_[0] * b[0], y1 = f_[1] * b[1], y2 = f_[2] * b[2], y3 = f_[3] * b[3];
        float s[4];
        // Rows hold two entries of size 1, so their length is sqrt(2). The matching factor 0.7071
        // is already inside the feedback gains, which makes the mix orthogonal without a multiply
        // here.
        if (!householder_) {
            s[0] = y1 + y2 + p_[0] * x;
            s[1] = -y0 - y3 + p_[1] * x;
            s[2] = y0 - y3 + p_[2] * x;
            s[3] = y1 - y2 + p_[3] * x;
        } else {
            // Rows hold four entries of size 1 with a single plus, in a different column per row.
            // Their length is 2, so the feedback gains carry a factor of 0.5.
            s[0] = y1 - y0 - y2 - y3 + p_[0] * x;
            s[1] = y2 - y0 - y1 - y3 + p_[1] * x;
            s[2] = y3 - y0 - y1 - y2 + p_[2] * x;
            s[3] = y0 - y1 - y2 - y3 + p_[3] * x;
        }
        // Writing waits until the four sums are formed from the old outputs. With length 2, a
        // value stored at step 0 in slot 0 is read again at step 2.
        for (int k = 0; k < 4; ++k) {
            lines_[k][pos_[k]] = s[k];
            pos_[k] = (pos_[k] + 1) % lines_[k].size();
        }
        return out;
    }

private:
    bool householder_;
    float p_[4], o_[4], f_[4];
    std::vector<float> lines_[4];
    size_t pos_[4] = {};
};

// householder selects the model's matrix and the expected feedback scale; linear selects the
// output weight 1 - g instead of sqrt(1 - g^2).
struct Form {
    const char* name;
    std::unique_ptr<YReverbFdn4> (*make)();
    bool householder, linear;
};

template <class T>
std::unique_ptr<YReverbFdn4> Make() {
    return std::make_unique<T>();
}

const Form kForms[] = {
    {"fdn4", &Make<YReverbFdn4>, false, false},
    {"fdn4d", &Make<YReverbFdn4D>, true, false},
    {"xfdn4", &Make<YReverbXFdn4>, false, true},
    {"xfdn4d", &Make<YReverbXFdn4D>, true, true},
};

// Natural log of the gain per sample: exp(L * kDecay) reaches 0.001 at L = 14400, which is 0.3 s
// at 48 kHz.
const double kDecay = std::log(0.001) / (48000.0 * 0.3);

TEST(ReverbFdn4, EveryFormEqualsItsSampleBySampleModelInPiecesAndInPlace) {
    // The last set is far shorter than the pieces can be, so feedback has to return many times
    // within one piece.
    const std::vector<int32_t> lengthSets[] = {{307, 311, 313, 317}, {1201, 1499, 1777, 2003}, {2, 3, 5, 7}};
    for (const Form& form : kForms) {
        for (const auto& lengths : lengthSets) {
            auto fdn = form.make();
            Harness harness(*fdn, 2);
            std::vector<int32_t> delays = lengths;
            delays.insert(delays.end(), lengths.rbegin(), lengths.rend());  // channel 1 reversed
            std::vector<YReverbEngineState> states;
            states.push_back(MakeState(lengths, {0.3f, -0.9f, 0.5f, 0.1f}, {0.7f, 0.2f, -0.4f, 0.9f}, kDecay));
            states.push_back(MakeState({lengths.rbegin(), lengths.rend()}, {-0.2f, 0.4f, 0.8f, -0.6f},
                                       {0.1f, -0.3f, 0.5f, 0.25f}, kDecay));
            harness.BindAll(states);
            const std::vector<float> input = ImpulseAndNoise(9000, 3);
            for (int32_t c = 0; c < 2; ++c) {
                // The conditional yields a temporary vector in both cases; binding it to a const
                // reference keeps it alive for the loop body.
                const std::vector<int32_t>& l =
                    c == 0 ? lengths : std::vector<int32_t>(lengths.rbegin(), lengths.rend());
                NaiveFdn4 naive(*fdn, c, l, form.householder);
                std::vector<float> expected;
                for (float x : input) expected.push_back(naive.Step(x));
                const bool inPlace = c == 1;
                const std::string what =
                    std::string(form.name) + " lengths " + std::to_string(lengths[0]) + " channel " + std::to_string(c);
                ExpectSameSignal(harness.Run(c, input, RandomPieces(9000, 17 + c, kReverbPieceMax), inPlace), expected,
                                 0, what);
            }
        }
    }
}

TEST(ReverbFdn4, BindWeighsNormalisesAndLimitsChunks) {
    // g = exp(L x decay); inputs to unit length; outputs by w(g) and 2 / sqrt(sum v^2).
    const std::vector<int32_t> lengths = {1201, 1499, 1777, 2003};
    const std::vector<float> in = {0.3f, -0.9f, 0.5f, 0.1f}, out = {0.7f, 0.2f, -0.4f, 0.9f};
    for (const Form& form : kForms) {
        auto fdn = form.make();
        Harness harness(*fdn, 1);
        std::vector<YReverbEngineState> states{MakeState(lengths, in, out, kDecay)};
        harness.BindAll(states);
        const float scale = form.householder ? 0.5f : 0.70710677f;
        double inputNorm = 0, outputSum = 0;
        for (float v : out) outputSum += double(v) * v;
        for (int k = 0; k < 4; ++k) {
            // For L = 1201, g is about 0.562, so the feedback gain is about 0.397 with the 0.7071
            // scale.
            const double g = std::exp(lengths[k] * kDecay);
            EXPECT_NEAR(fdn->GetFeedbackGains(0).v[k], g * scale, 1e-6) << form.name;
            const double w = form.linear ? 1 - g : std::sqrt(1 - g * g);
            EXPECT_NEAR(fdn->GetOutputGains(0).v[k], out[k] * w * 2 / std::sqrt(outputSum), 2e-6) << form.name;
            inputNorm += double(fdn->GetInputGains(0).v[k]) * fdn->GetInputGains(0).v[k];
        }
        EXPECT_NEAR(inputNorm, 1.0, 1e-6) << form.name;
        // The shortest line, 1201, exceeds the cap of 1024; further down, a shortest line of 307
        // becomes the limit itself.
        EXPECT_EQ(fdn->GetChunkLimit(0), 1024);
        EXPECT_EQ(fdn->GetDelayLength(0), (1201 + 1499 + 1777 + 2003) / 4);
        // Binding takes four delays, four input and four output coefficients, leaving the cursors
        // ready for whatever binds next.
        EXPECT_EQ(states[0].DelayCursor, 4);
        EXPECT_EQ(states[0].InputCursor, 4);
        EXPECT_EQ(states[0].OutputCursor, 4);
        EXPECT_EQ(states[0].Random, 1u) << "the four-line forms draw nothing";
    }
    YReverbFdn4 fdn;
    Harness harness(fdn, 1);
    std::vector<YReverbEngineState> states{MakeState({101, 103, 107, 109}, in, out, kDecay)};
    harness.BindAll(states);
    EXPECT_EQ(fdn.GetDelayLength(0), 105);
    states = {MakeState({307, 311, 313, 317}, in, out, kDecay)};
    harness.BindAll(states);
    EXPECT_EQ(fdn.GetChunkLimit(0), 307);
}

TEST(ReverbFdn4, AGainOfOneWeighsTheOutputToZeroAndZeroCoefficientsStaySilent) {
    // Decay 0: every g is 1, so both weights are 0; the lines still circulate.
    for (const Form& form : kForms) {
        auto fdn = form.make();
        Harness harness(*fdn, 1);
        std::vector<YReverbEngineState> states{MakeState({11, 13, 17, 19}, {1, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, 0)};
        harness.BindAll(states);
        for (float g : fdn->GetOutputGains(0).v) EXPECT_EQ(g, 0.0f) << form.name;
    }
    YReverbFdn4 fdn;
    Harness harness(fdn, 1);
    // The decay is non-zero here, so the weights are too and silence must come from the
    // coefficients. Normalising divides by the root of their square sum, which is 0; a NaN from
    // that would fail the comparison.
    std::vector<YReverbEngineState> states{MakeState({11, 13, 17, 19}, {1, 0, 0, 0}, {0, 0, 0, 0}, kDecay)};
    harness.BindAll(states);
    const std::vector<float> out = harness.Run(0, ImpulseAndNoise(500, 1), {500});
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(ReverbFdn4, NothingComesOutBeforeTheShortestLine) {
    YReverbFdn4 fdn;
    Harness harness(fdn, 1);
    std::vector<YReverbEngineState> states{
        MakeState({311, 307, 313, 317}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, kDecay)};
    harness.BindAll(states);
    std::vector<float> impulse(700, 0.0f);
    impulse[0] = 1;
    // The first piece runs past sample 307, so the arrival falls inside a piece and not at its
    // edge.
    const std::vector<float> out = harness.Run(0, impulse, {512, 188});
    for (int t = 0; t < 307; ++t) ASSERT_EQ(out[t], 0.0f) << t;
    EXPECT_NE(out[307], 0.0f);
}

TEST(ReverbFdn4, ResetThenBindRestartsFromSilenceAndResetAloneGivesSilence) {
    const std::vector<int32_t> lengths = {307, 311, 313, 317};
    YReverbFdn4 fdn, fresh;
    Harness harness(fdn, 1), freshHarness(fresh, 1);
    std::vector<YReverbEngineState> states{
        MakeState(lengths, {0.3f, -0.9f, 0.5f, 0.1f}, {0.7f, 0.2f, -0.4f, 0.9f}, kDecay)};
    harness.BindAll(states);
    const std::vector<float> input = ImpulseAndNoise(2000, 5);
    harness.Run(0, input, {1000, 1000});
    fdn.Reset();
    // Processing after a Reset without its Bind: silence, and the call returns.
    std::vector<float> out = harness.Run(0, input, {700});
    for (int t = 0; t < 700; ++t) ASSERT_EQ(out[t], 0.0f);
    harness.BindAll(states);
    freshHarness.BindAll(states);
    // The two runs are split differently, 1000 + 1000 against 976 + 1024, so equality also shows
    // that piece boundaries leave no trace.
    ExpectSameSignal(harness.Run(0, input, {1000, 1000}), freshHarness.Run(0, input, {2000 - 1024, 1024}), 0,
                     "fdn4 after reset");
}

TEST(ReverbFdn4, ProcessingAllocatesNothing) {
    YReverbFdn4D fdn;
    Harness harness(fdn, 2);
    std::vector<YReverbEngineState> states{
        MakeState({307, 311, 313, 317}, {0.3f, -0.9f, 0.5f, 0.1f}, {0.7f, 0.2f, -0.4f, 0.9f}, kDecay),
        MakeState({401, 409, 419, 421}, {0.3f, -0.9f, 0.5f, 0.1f}, {0.7f, 0.2f, -0.4f, 0.9f}, kDecay)};
    // Binding happens before the count starts, so memory it may take is not counted.
    harness.BindAll(states);
    EXPECT_EQ(AllocationsWhileProcessing(fdn, 2, 20), 0);
}

}  // namespace
