// The rules of each family that the models take as given: how parameter
// texts read, what Bind derives, and the edge cases of lines and pieces.
#include "dsp/reverbnet/YReverbAllpass.h"
#include "dsp/reverbnet/YReverbBuilder.h"
#include "dsp/reverbnet/YReverbComb.h"
#include "dsp/reverbnet/YReverbContainers.h"
#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbDelayLine.h"
#include "dsp/reverbnet/YReverbLevel.h"
#include "dsp/reverbnet/YReverbMath.h"
#include "dsp/reverbnet/YReverbNetwork.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "dsp/reverbnet/YReverbSerialTapFB.h"
#include "dsp/reverbnet/YReverbVibrato.h"
#include "tests/dsp/reverbnet/ReverbModels.h"
#include "tests/dsp/reverbnet/ReverbRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

template <typename T>
T* RootAs(YReverbNetwork& network) {
    T* root = dynamic_cast<T*>(network.GetRoot());
    EXPECT_NE(root, nullptr);
    return root;
}

YReverbBuildRecord At(double rate, bool nominal = false) {
    YReverbBuildRecord r = ReverbTestRecord(1);
    r.SampleRate = rate;
    r.Nominal48k = nominal;
    return r;
}

TEST(ReverbDelayLine, StretchesHistoryOntoANewLengthAndKeepsItWhenUnchanged) {
    YReverbDelayLine line;
    ASSERT_TRUE(line.SetLength(4));
    const float values[4] = {1, 2, 3, 4};
    line.WriteBlock(values, 3);
    line.WriteBlock(values + 3, 1);  // oldest first: 1 2 3 4, write position back at 0
    float skip[2];
    line.ReadBlock(skip, 2);
    line.WriteBlock(values, 2);  // now 3 4 1 2 oldest first, positions at 2
    EXPECT_FALSE(line.SetLength(4));
    EXPECT_EQ(line.GetWritePosition(), 2);
    // Stretching starts from the oldest value: 3 first, 2 last.
    ASSERT_TRUE(line.SetLength(8));
    float read[8];
    line.ReadBlock(read, 8);
    EXPECT_EQ(read[0], 3.0f);
    EXPECT_EQ(read[7], 2.0f);
    // The documented case: 1 2 3 4 stretched to 8 at positions i x 3/7.
    YReverbDelayLine plain;
    plain.SetLength(4);
    plain.WriteBlock(values, 4);
    plain.SetLength(8);
    plain.ReadBlock(read, 8);
    const float stretched[8] = {1, 10.0f / 7, 13.0f / 7, 16.0f / 7, 19.0f / 7, 22.0f / 7, 25.0f / 7, 4};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(read[i], stretched[i], 1e-6) << i;
    EXPECT_EQ(plain.GetReadPosition(), 0);
    plain.Release();
    EXPECT_EQ(plain.GetLength(), 0);
}

TEST(ReverbDelayLine, ReadsInPlaceWhatACopyingReadGives) {
    // Two lines written alike, read in the same steps: one copying, one
    // handing out the ring's run where the values do not wrap. Every read
    // gives the same values, the ring's own where they lie in one run.
    constexpr int32_t kLength = 50;
    YReverbDelayLine copying, viewing;
    copying.SetLength(kLength);
    viewing.SetLength(kLength);
    std::vector<float> input(kLength);
    for (int32_t i = 0; i < kLength; ++i) input[size_t(i)] = float(i) + 0.5f;
    copying.WriteBlock(input.data(), kLength);
    viewing.WriteBlock(input.data(), kLength);
    int32_t position = 0;
    for (int32_t n : {1, 13, 36, 50, 7, 44, 49, 2, 50}) {
        float copy[kLength], scratch[kLength];
        copying.ReadBlock(copy, n);
        const float* run = viewing.ReadBlockView(scratch, n);
        EXPECT_EQ(run == scratch, position + n > kLength) << "a read of " << n << " from " << position;
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(run[i], copy[i]) << "a read of " << n << ", value " << i;
        position = (position + n) % kLength;
        EXPECT_EQ(viewing.GetReadPosition(), copying.GetReadPosition());
        // Writes after a read show in the next reads of both.
        copying.WriteBlock(copy, n);
        viewing.WriteBlock(copy, n);
    }
}

TEST(ReverbDelay, TimesBecomeSamplesByTheRateOrNominally) {
    struct Case {
        const char* text;
        double rate;
        bool nominal;
        int32_t samples;
    } const cases[] = {
        {"d(250)", 48000, false, 12000},   {"d(250)", 96000, true, 12000}, {"d(250)", 96000, false, 24000},
        {"d(100000)", 1000, false, 60000}, {"d(0,5)", 48000, false, 24},   {"d(0.001)", 48000, false, 1},
    };
    for (const Case& c : cases) {
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, At(c.rate, c.nominal));
        EXPECT_EQ(network.GetRoot()->GetDelayLength(0), c.samples) << c.text;
    }
    // A time whose samples round to 0 passes the input through; a time of 0
    // draws the length instead.
    YReverbNetwork passing;
    BuildReverbNetwork(passing, "d(0.001)", At(48000));
    const Channels x = ReverbTestSignal(1, 100, 1);
    EXPECT_EQ(RenderReverb(passing, x, {}, false), x);
    YReverbNetwork drawn;
    BuildReverbNetwork(drawn, "d(0)", At(48000));
    EXPECT_EQ(drawn.GetState(0).Counts.DelayCount, 1);
    EXPECT_EQ(drawn.GetRoot()->GetDelayLength(0), drawn.GetState(0).DelayLengths[0]);
}

TEST(ReverbComb, GainsFollowTheDecayTheFieldsAndTheSigns) {
    YReverbBuildRecord record = At(48000);
    record.Length = 2.0;
    struct Case {
        const char* text;
        float gainField;  // 0: none or drawn
        bool linear;
    } const cases[] = {{"c", 0, false}, {"c(3;10)", 1, false}, {"x(-3;10)", -1, true}, {"cb(0.5;10)", 0.5f, false}};
    for (const Case& c : cases) {
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, record);
        auto* comb = RootAs<YReverbNestedComb>(network);
        const int32_t length = comb->GetDelayLength(0);
        uint64_t random = static_cast<uint32_t>(record.Seed) ^ 0xaaaaaaau;
        const auto step = [&random] {
            random = (random * 25214903917ull + 11) & ((1ull << 48) - 1);
            return static_cast<uint32_t>(random >> 16);
        };
        float g = std::min(1.0f, static_cast<float>(std::exp(length * -6.907755278982137 / 96000.0)));
        if (step() & 1) g = -g;
        if (c.gainField != 0) g *= c.gainField;
        float m = c.linear ? 1.0f - std::fabs(g)
                           : static_cast<float>(1.0 / std::sqrt(std::max(1.0 / double(1.0f - g * g), 1e-10)));
        if (step() & 1) m = -m;
        EXPECT_EQ(comb->Comb.Feedback[0], g) << c.text;
        EXPECT_EQ(comb->Comb.OutputGain[0], m) << c.text;
    }
    // A gain of 0 takes a drawn input coefficient; |g| = 1 gives output 0.
    YReverbNetwork drawn;
    BuildReverbNetwork(drawn, "c(0)", record);
    EXPECT_EQ(drawn.GetState(0).Counts.InputCoefficientCount, 1);
    YReverbNetwork lossless;
    record.Length = 1e9;
    BuildReverbNetwork(lossless, "c(1;1);x(1;1)", record);
    auto* serial = RootAs<YReverbSerial>(lossless);
    for (int i = 0; i < 2; ++i) {
        auto* comb = dynamic_cast<YReverbNestedComb*>(serial->GetChild(i));
        EXPECT_EQ(std::fabs(comb->Comb.Feedback[0]), 1.0f);
        EXPECT_EQ(comb->Comb.OutputGain[0], 0.0f);
    }
}

TEST(ReverbComb, NestedLoopsCountTheirChildrensDelaysAndAllpassesCountNothing) {
    YReverbNetwork network;
    BuildReverbNetwork(network, "cnb(0.5;1)[d(0.2);a;l(-3)]", At(48000));
    auto* comb = RootAs<YReverbNestedComb>(network);
    EXPECT_EQ(comb->GetDelayLength(0), 48 + 10);
    const float expected = std::min(1.0f, static_cast<float>(std::exp(58 * network.GetState(0).DecayPerSample)));
    EXPECT_EQ(std::fabs(comb->Comb.Feedback[0]), expected * 0.5f);
}

TEST(ReverbSerialTapFB, ReadsItsPrefixGainTimeAndTaps) {
    struct Case {
        const char* text;
        bool fromState;
        bool hasGain;
        std::vector<float> taps;
    } const cases[] = {
        {"c", true, false, {}},
        {"c;0.5;20", true, true, {0.5f, 20.0f}},
        {"c5", false, true, {0.0f}},
        {"0.5;20;0.7", false, true, {0.5f, 20.0f, 0.7f}},
        {"0.5;20;500", false, true, {0.5f, 20.0f, 100.0f}},
    };
    for (const Case& c : cases) {
        YReverbSerialTapFB stfb;
        stfb.ParseParameters(YString::FromCString(c.text));
        EXPECT_EQ(stfb.TapsFromState, c.fromState) << c.text;
        EXPECT_EQ(stfb.Comb.HasGain, c.hasGain) << c.text;
        EXPECT_EQ(std::vector<float>(stfb.Taps.begin(), stfb.Taps.end()), c.taps) << c.text;
    }
    // Three children with taps 0.5, 20 and 0.7: all three enter the norm.
    YReverbNetwork network;
    BuildReverbNetwork(network, "stfb(0.5;20;0.7)[a;a;a]", At(48000));
    auto* stfb = RootAs<YReverbSerialTapFB>(network);
    EXPECT_EQ(stfb->TapNorm[0], static_cast<float>(1.0 / std::sqrt(0.25 + 400.0 + double(0.7f) * 0.7f)));
    // All taps 0: the norm is 10000 and the output silent; no children: silent.
    YReverbNetwork zero;
    BuildReverbNetwork(zero, "stfb(0;0;0)[a;a]", At(48000));
    EXPECT_EQ(RootAs<YReverbSerialTapFB>(zero)->TapNorm[0], 10000.0f);
    YReverbNetwork empty;
    BuildReverbNetwork(empty, "stfb", At(48000));
    const Channels x = ReverbTestSignal(1, 300, 2);
    EXPECT_EQ(RenderReverb(empty, x, {}, false), Channels(1, std::vector<float>(300, 0.0f)));
}

TEST(ReverbAllpass, CoefficientsFromGainOrDrawnCoefficientAndNoReportedDelay) {
    YReverbBuildRecord record = At(48000);
    record.Length = 1e6;
    YReverbNetwork given;
    BuildReverbNetwork(given, "a(-0.7;2)", record);
    auto* allpass = RootAs<YReverbAllpassBase>(given);
    EXPECT_NEAR(allpass->Coefficient[0], -0.7f, 1e-5);
    EXPECT_EQ(allpass->GetDelayLength(0), 0);
    YReverbNetwork drawn;
    BuildReverbNetwork(drawn, "a(0)", record);
    const YReverbEngineState& state = drawn.GetState(0);
    EXPECT_EQ(state.Counts.InputCoefficientCount, 1);
    const float c = std::min(1.0f, static_cast<float>(std::exp(state.DelayLengths[0] * state.DecayPerSample)));
    EXPECT_EQ(RootAs<YReverbAllpassBase>(drawn)->Coefficient[0], c * (0.6666667f * state.InputCoefficients[0]));
    // The magnitude response of an allpass without children is flat: the
    // energy of its impulse response is 1.
    const Channels impulse = {std::vector<float>(200000, 0.0f)};
    Channels in = impulse;
    in[0][0] = 1.0f;
    const Channels y = RenderReverb(given, in, {}, false);
    double energy = 0;
    for (float v : y[0]) energy += double(v) * v;
    EXPECT_NEAR(energy, 1.0, 1e-3);
}

TEST(ReverbLevel, ReadsDecibelsFactorsAndCoefficientModes) {
    struct Case {
        const char* text;
        float gain;
    } const cases[] = {
        {"l(-6)", 0.50118723f}, {"l(200)", 100000.0f}, {"lc(-0.5)", -0.5f}, {"lc(2)", 1.0f}, {"lc(in)", 0.0f}};
    for (const Case& c : cases) {
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, At(48000));
        EXPECT_NEAR(RootAs<YReverbLevel>(network)->Gain, c.gain, std::fabs(c.gain) * 1e-6) << c.text;
    }
    // "IN" on two channels: one coefficient per channel, the last bound wins.
    YReverbNetwork shared;
    BuildReverbNetwork(shared, "l(IN)", ReverbTestRecord(2));
    EXPECT_EQ(RootAs<YReverbLevel>(shared)->Gain, shared.GetState(1).InputCoefficients[0]);
}

TEST(ReverbVibrato, DepthAndRateLimitsAndRingSizes) {
    struct Case {
        const char* text;
        int32_t depth;
        int32_t ring;
        double rate;  // 0: drawn
    } const cases[] = {
        {"v", 48, 128, 0},
        {"v(50)", 480, 1024, 0},
        {"v(0;0)", 1, 8, 0.00001},
        {"v(1;30000)", 48, 128, 20000},
    };
    for (const Case& c : cases) {
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, At(48000));
        auto* v = RootAs<YReverbVibrato>(network);
        EXPECT_EQ(v->DepthSamples[0], c.depth) << c.text;
        EXPECT_EQ(v->Rings[0].Size, c.ring) << c.text;
        // The buffer holding the ring: a power of two with room for the
        // ring and a whole chunk of inputs ahead of its oldest read.
        const int32_t buffer = v->Rings[0].Buffer.GetLength();
        EXPECT_GE(buffer, c.ring) << c.text;
        EXPECT_GE(buffer, 2 * c.depth + 4 + 64) << c.text;
        EXPECT_EQ(buffer & (buffer - 1), 0) << c.text;
        const double hz = v->PhaseStep[0] * 48000.0 / (2.0 * 3.14159265358979323846);
        if (c.rate > 0) {
            EXPECT_NEAR(hz, c.rate, c.rate * 1e-9) << c.text;
        } else {
            EXPECT_TRUE(hz >= 0.1 && hz <= 1.1) << hz;
        }
    }
}

// What a vibrato plays after a rebind or a take-over at another rate that
// keeps its ring size S (the buffer holding the ring may change size): the
// sweep goes on from the phase it had, reading the last S inputs it heard.
// The expected outputs are worked out from the whole input history.
std::vector<float> VibratoFromHistory(const YReverbVibrato& v, const std::vector<float>& history, size_t from) {
    const int32_t size = v.Rings[0].Size, depth = v.DepthSamples[0];
    const double delta = v.PhaseStep[0];
    double phi = v.Phase[0];
    int32_t offset = v.GridOffset[0];
    std::vector<float> y;
    for (size_t n = from; n < history.size(); ++n) {
        const float s = ReverbSweepSine(static_cast<float>(phi + offset * delta));
        const double l = (static_cast<double>(s) - 1.0) * depth + (size - 3.0);
        const int32_t i = static_cast<int32_t>(l);
        const float f = static_cast<float>(l - i);
        // The value d samples back, silence before the history.
        auto back = [&](int32_t d) { return n >= size_t(d) ? history[n - size_t(d)] : 0.0f; };
        const float u = back(size + 1 - i), t = back(size - i), r = back(size - 1 - i), o = back(size - 2 - i);
        y.push_back(t +
                    f * ((r - u) * 0.5f + f * (2.0f * r + u + 0.5f * (-5.0f * t - o + f * (o - u + 3.0f * (t - r))))));
        if (++offset == YReverbVibrato::kPhaseGrid) {
            phi = std::fmod(phi + YReverbVibrato::kPhaseGrid * delta, 2.0 * 3.14159265358979323846);
            offset = 0;
        }
    }
    return y;
}

TEST(ReverbVibrato, KeepsItsRingAcrossARateChangeThatKeepsItsSize) {
    struct Case {
        const char* text;
        double before, after;
        const char* what;
    } const cases[] = {
        {"v(1;0.5)", 44100, 48000, "same buffer"},    // D 44 -> 48, S 128
        {"v(2;0.5)", 44100, 48000, "larger buffer"},  // D 88 -> 96, S 256, buffer 256 -> 512
        {"v(2;0.5)", 48000, 44100, "smaller buffer"},
    };
    for (const Case& c : cases) {
        for (bool takeOver : {false, true}) {
            SCOPED_TRACE(std::string(c.text) + ", " + c.what + (takeOver ? ", taken over" : ", rebound in place"));
            YReverbNetwork old, fresh;
            BuildReverbNetwork(old, c.text, At(c.before));
            const Channels lead = ReverbTestSignal(1, 1500, 4);
            RenderReverb(old, lead, {333}, false);
            YReverbNetwork* played = &old;
            if (takeOver) {
                BuildReverbNetwork(fresh, c.text, At(c.after));
                fresh.TakeStateFrom(old);
                played = &fresh;
            } else {
                old.Build(At(c.after));
            }
            auto* v = RootAs<YReverbVibrato>(*played);
            auto* before = RootAs<YReverbVibrato>(old);
            ASSERT_EQ(v->Rings[0].Size, before->Rings[0].Size);
            const Channels x = ReverbTestSignal(1, 3000, 8);
            std::vector<float> history = lead[0];
            history.insert(history.end(), x[0].begin(), x[0].end());
            const std::vector<float> expected = VibratoFromHistory(*v, history, lead[0].size());
            const Channels y = RenderReverb(*played, x, {100, 700}, false);
            ASSERT_EQ(y[0].size(), expected.size());
            EXPECT_EQ(0, std::memcmp(y[0].data(), expected.data(), expected.size() * sizeof(float)));
        }
    }
}

TEST(ReverbContainers, NormsWeightsDelaysAndBypass) {
    YReverbNetwork parallel;
    BuildReverbNetwork(parallel, "p[d(1);d(2);d(3)]", At(48000));
    EXPECT_EQ(RootAs<YReverbMix>(parallel)->ChannelNorms[0], static_cast<float>(1.0 / std::sqrt(3.0)));
    EXPECT_EQ(parallel.GetRoot()->GetDelayLength(0), (48 + 96 + 144) / 3);
    YReverbNetwork weighted;
    BuildReverbNetwork(weighted, "pw(2;1)[a;a;a]", At(48000));
    auto* pw = RootAs<YReverbMix>(weighted);
    EXPECT_EQ(pw->ChannelWeights[0][0], 2.0f);
    EXPECT_EQ(pw->ChannelWeights[0][1], 1.0f);
    EXPECT_LE(std::fabs(pw->ChannelWeights[0][2]), 1.0f);
    YReverbMix clamped(true, true);
    clamped.ParseParameters("500"_ys);
    EXPECT_EQ(clamped.GivenWeights[0], 100.0f);
    YReverbNetwork empty;
    BuildReverbNetwork(empty, "p", At(48000));
    const Channels x = ReverbTestSignal(1, 50, 3);
    EXPECT_EQ(RenderReverb(empty, x, {}, false), x);
    // Always bypassed: the input passes and the children were reset.
    YReverbNetwork bypassed;
    BuildReverbNetwork(bypassed, "b(1.5)[c;d(1)]", At(48000));
    EXPECT_TRUE(RootAs<YReverbBypass>(bypassed)->Bypassed);
    EXPECT_EQ(RenderReverb(bypassed, x, {}, false), x);
}

// A channel-mixing leaf that must see every channel: each output is the
// average of its channel and the next.
class MixingLeaf : public YReverbProcessor {
public:
    void Setup(const YReverbBuildRecord&, YReverbDrawCounts&) override { JointChannels = true; }
    void ProcessChannels(const float* const* in, float* const* out, int32_t n, int32_t channels) override {
        ++calls;
        largest = std::max(largest, n);
        for (int32_t i = 0; i < n; ++i) {
            const float first = in[0][i];
            for (int32_t c = 0; c < channels; ++c) {
                const float next = c + 1 < channels ? in[c + 1][i] : first;
                out[c][i] = (in[c][i] + next) * 0.5f;
            }
        }
    }
    int32_t calls = 0;
    int32_t largest = 0;
};

TEST(ReverbFamilies, JointChildrenRunEveryChannelPieceByPiece) {
    // cn, an, stfb and a parallel mix around a mixing child, against a
    // two-channel per-sample model written here.
    for (const char* keyword : {"cn(0.7;7)", "an(0.5;7)", "stfb(0.9;7;0.8)", "p"}) {
        SCOPED_TRACE(keyword);
        YReverbNetwork network;
        auto* root = dynamic_cast<YReverbSerial*>(ParseReverbAlgorithm(YString::FromCString(keyword), 1));
        ASSERT_NE(root, nullptr);
        auto* leaf = new MixingLeaf;
        root->AddChild(leaf);
        network.SetRoot(root);
        network.Build(ReverbTestRecord(2));
        ASSERT_TRUE(root->JointChannels);
        const Channels x = ReverbTestSignal(2, 5000, 4);
        const Channels y = RenderReverb(network, x, RandomSplits(5, 16, 3000), false);
        // 7 ms at 48 kHz: pieces never pass the shortest line (or 1024).
        EXPECT_LE(leaf->largest, dynamic_cast<YReverbMix*>(root) ? 1024 : 336);
        // The model: the loop of each channel with the mixing child applied
        // across channels sample by sample.
        const int32_t length = 336;
        std::vector<std::vector<float>> ring(2, std::vector<float>(length, 0.0f));
        Channels expected(2, std::vector<float>(5000));
        auto* comb = dynamic_cast<YReverbNestedComb*>(root);
        auto* allpass = dynamic_cast<YReverbAllpassBase*>(root);
        auto* stfb = dynamic_cast<YReverbSerialTapFB*>(root);
        auto* mix = dynamic_cast<YReverbMix*>(root);
        for (int32_t i = 0; i < 5000; ++i) {
            const int32_t p = i % length;
            const float d[2] = {ring[0][p], ring[1][p]};
            const float mixed[2] = {(d[0] + d[1]) * 0.5f, (d[1] + d[0]) * 0.5f};
            for (int32_t c = 0; c < 2; ++c) {
                const float in = x[c][i];
                if (stfb) {
                    const float q = stfb->TapNorm[c] * stfb->Comb.OutputGain[c];
                    ring[c][p] = mixed[c] * stfb->Comb.Feedback[c] + in;
                    expected[c][i] = (mixed[c] * stfb->TapGains[c][0]) * q;
                } else if (comb) {
                    ring[c][p] = mixed[c] * comb->Comb.Feedback[c] + in;
                    expected[c][i] = d[c] * comb->Comb.OutputGain[c];
                } else if (allpass) {
                    const float v = in - allpass->Coefficient[c] * mixed[c];
                    ring[c][p] = v;
                    expected[c][i] = allpass->Coefficient[c] * v + mixed[c];
                } else {
                    const float both[2] = {(x[0][i] + x[1][i]) * 0.5f, (x[1][i] + x[0][i]) * 0.5f};
                    expected[c][i] = both[c] * mix->ChannelNorms[c];
                }
            }
        }
        EXPECT_EQ(y, expected);
    }
}

TEST(ReverbFamilies, AJointPathBeforeTheLastChannelIsBoundReturnsSilence) {
    // Only channel 0 bound: the joint piece limit would be 0 for channel 1,
    // so the loop outputs silence and returns instead of spinning.
    for (const char* keyword : {"cn(0.7;7)", "an(0.5;7)", "stfb(0.9;7;0.8)"}) {
        SCOPED_TRACE(keyword);
        std::unique_ptr<YReverbProcessor> root(ParseReverbAlgorithm(YString::FromCString(keyword), 1));
        root->AddChild(new MixingLeaf);
        YReverbScratch scratch;
        scratch.Reserve(2, root->AttachScratch(&scratch, 0) + 1);
        YReverbBuildRecord record = ReverbTestRecord(2);
        YReverbEngineState state;
        BuildReverbEngine(state, *root, record, 0, nullptr);
        root->Bind(0, state);
        ASSERT_TRUE(root->JointChannels);
        std::vector<float> l(500, 1.0f), r(500, 1.0f);
        float* io[2] = {l.data(), r.data()};
        root->ProcessChannels(io, io, 500, 2);
        EXPECT_EQ(l, std::vector<float>(500, 0.0f));
        EXPECT_EQ(r, std::vector<float>(500, 0.0f));
    }
}

TEST(ReverbFamilies, LinesWithoutLengthFallSilentInsteadOfLooping) {
    // Reset releases every line; processing before the next Bind must
    // return (silence for loops, a copy for plain delays), never spin on
    // pieces of 0 samples.
    for (const char* algorithm : {"c", "cn[a]", "stfb[a;a]", "a", "an[a]", "v", "d(1)"}) {
        SCOPED_TRACE(algorithm);
        YReverbNetwork network;
        BuildReverbNetwork(network, algorithm, ReverbTestRecord(2));
        network.GetRoot()->Reset();
        std::vector<float> l(300, 1.0f), r(300, 1.0f);
        float* io[2] = {l.data(), r.data()};
        network.Process(io, io, 300);
        for (float v : l) ASSERT_TRUE(v == 0.0f || v == 1.0f);
    }
}

}  // namespace
