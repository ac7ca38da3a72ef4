/*
 * Compares the ring reverbs, which write to their delay lines in blocks, with a plain model that
 * writes every sample at once. A check sets up and binds a ring, builds the model from the gains
 * of the bound ring, and sends the same input through both; the ring gets it cut into pieces, so
 * that block ends and piece ends do not coincide. The draws come from fixed formulas and make
 * every run repeatable. Further tests cover binding again in the middle of a block, reset, the
 * reported delay, small complexities, parsing and allocations.
 */
#include "dsp/reverbnet/YReverbRing.h"

#include "core/errors/YException.h"
#include "dsp/filters/YBiquadDesign.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "tests/dsp/reverbnet/ReverbFamilyHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace reverb_test;

// Natural logarithm of the decay per sample: exp(kDecay * n) reaches 0.001, which is -60 dB, after
// 0.4 s or 19200 samples at 48 kHz.
const double kDecay = std::log(0.001) / (48000.0 * 0.4);

// A second-order section run sample by sample in double, from the same
// design as the ring's shelf.
struct NaiveShelf {
    // Ordered as Run uses them: x, y1, x1, y2, x2. All terms are added, so the signs of the
    // feedback terms are already part of the coefficients.
    double c[5] = {};
    double y1 = 0, x1 = 0, y2 = 0, x2 = 0;
    float Run(float xf) {
        const double x = xf;
        const double y = c[0] * x + c[1] * y1 + c[2] * x1 + c[3] * y2 + c[4] * x2;
        // The older values must be moved first; assigning x1 before x2 would put the new sample in
        // both. The history stays in double, and only the returned value is rounded to float.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return static_cast<float>(y);
    }
};

// The ring sample by sample with every path written into its line at once
// (no blocks): the model the block-deferred writes must equal.
class NaiveRing {
public:
    // The ring must already be bound for this channel, because the gains are copied from its
    // units. Unit i uses the four entries of delays from index 4 * i on.
    NaiveRing(const YReverbRing& ring, int32_t channel, const std::vector<int32_t>& delays,
              const YReverbBuildRecord& record, bool householder, const std::vector<float>& childGains)
        : units_(ring.GetUnitCount()), householder_(householder), childGains_(childGains), record_(record) {
        for (int32_t i = 0; i < units_; ++i) {
            Unit u;
            const YReverbFdn4& bound = ring.GetUnit(i);
            for (int k = 0; k < 4; ++k) {
                u.p[k] = bound.GetInputGains(channel).v[k];
                u.o[k] = bound.GetOutputGains(channel).v[k];
                u.f[k] = bound.GetFeedbackGains(channel).v[k];
                // Each line is exactly as long as its delay and starts silent. Reading a slot just
                // before it is overwritten then gives the delay without a separate read position.
                u.lines[k].assign(size_t(delays[4 * i + k]), 0.0f);
            }
            unitsData_.push_back(u);
        }
        // Every path gets its own two shelves, including paths that the sparse setting skips, so
        // the path number can serve directly as the index.
        for (int32_t path = 0; path < 4 * units_; ++path) {
            low_.push_back(Shelf(lh::dsp::kLowShelf, record.DampLowGain, record.DampLowFrequency, record.DampLowQ));
            high_.push_back(
                Shelf(lh::dsp::kHighShelf, record.DampHighGain, record.DampHighFrequency, record.DampHighQ));
        }
    }

    // Computes one output sample in fixed stages: read all lines, mix, filter the paths, write
    // them back, advance. The output is taken from the lines before this input enters them, so an
    // input is first heard after a full line length.
    float Step(float x) {
        float out = 0;
        // Holds the paths of all units until every line has been read. Unit 0 feeds the last unit,
        // so writing at once would overwrite a sample that the last unit has yet to read.
        std::vector<float> paths(size_t(4 * units_));
        for (int32_t j = 0; j < units_; ++j) {
            Unit& u = unitsData_[j];
            float b[4];
            for (int k = 0; k < 4; ++k) b[k] = u.lines[k][u.pos[k]];
            const float s = u.o[0] * b[0] + u.o[1] * b[1] + u.o[2] * b[2] + u.o[3] * b[3];
            out = j == 0 ? s : out + s;
            const float y0 = u.f[0] * b[0], y1 = u.f[1] * b[1], y2 = u.f[2] * b[2], y3 = u.f[3] * b[3];
            float* m = &paths[size_t(4 * j)];
            // Each path mixes two of the four line outputs. The rows are orthogonal and of length
            // sqrt(2): y = (1, 0, 0, 0) gives m = (0, -1, 1, 0) before the input is added.
            if (!householder_) {
                m[0] = y1 + y2 + u.p[0] * x;
                m[1] = -y0 - y3 + u.p[1] * x;
                m[2] = y0 - y3 + u.p[2] * x;
                m[3] = y1 - y2 + u.p[3] * x;
            } else {
                // Each path is twice one line output minus the sum of all four, with the doubled
                // one shifted by a place: y = (1, 0, 0, 0) gives (-1, -1, -1, 1). Keep the order
                // of the additions, since float sums depend on it and the undamped tests allow no
                // difference.
                m[0] = y1 - y0 - y2 - y3 + u.p[0] * x;
                m[1] = y2 - y0 - y1 - y3 + u.p[1] * x;
                m[2] = y3 - y0 - y1 - y2 + u.p[2] * x;
                m[3] = y0 - y1 - y2 - y3 + u.p[3] * x;
            }
        }
        for (int32_t path = 0; path < 4 * units_; ++path) {
            float& v = paths[size_t(path)];
            // The order is low shelf, high shelf, then child gain. A shelf on a skipped path is
            // not run, so its history stays at zero.
            if (record_.DampLowEnabled && path % record_.DampLowSparse == 0) v = low_[size_t(path)].Run(v);
            if (record_.DampHighEnabled && path % record_.DampHighSparse == 0) v = high_[size_t(path)].Run(v);
            // Child k scales path k; paths beyond the number of children pass unchanged.
            if (path < int32_t(childGains_.size())) v *= childGains_[size_t(path)];
        }
        // Unit j's paths feed the lines of unit j - 1 (mod U).
        for (int32_t j = 0; j < units_; ++j) {
            // Adding units_ - 1 avoids a negative index at j = 0. With three units, 0 feeds 2, 1
            // feeds 0 and 2 feeds 1; a single unit feeds itself.
            Unit& target = unitsData_[size_t((j + units_ - 1) % units_)];
            for (int k = 0; k < 4; ++k) target.lines[k][target.pos[k]] = paths[size_t(4 * j + k)];
        }
        // Positions move only after all writes, and each wraps at the length of its own line,
        // because the four lengths differ.
        for (Unit& u : unitsData_)
            for (int k = 0; k < 4; ++k) u.pos[k] = (u.pos[k] + 1) % u.lines[k].size();
        return out;
    }

private:
    // The state of one unit: input, output and feedback gains for its four lines, the lines
    // themselves, and the slot in each that is read and then overwritten.
    struct Unit {
        float p[4], o[4], f[4];
        std::vector<float> lines[4];
        size_t pos[4] = {};
    };
    // Uses the copied record for the sample rate, so record_ has to be set before the constructor
    // body calls this.
    NaiveShelf Shelf(int32_t type, double gain, double frequency, double q) const {
        NaiveShelf shelf;
        YBiquad design{};
        design.Design(type, gain, frequency, record_.SampleRate, q);
        for (int i = 0; i < 5; ++i) shelf.c[i] = design.coefficients[i];
        return shelf;
    }

    int32_t units_;
    bool householder_;
    std::vector<float> childGains_;
    YReverbBuildRecord record_;
    std::vector<Unit> unitsData_;
    std::vector<NaiveShelf> low_, high_;
};

// Draws for U units on one channel: 4U lengths around the given base.
std::vector<int32_t> Lengths(int32_t units, int32_t base) {
    std::vector<int32_t> d;
    // The smallest length is the base itself, at i = 0. Base 211 gives 211, 349, 487, 322 and so
    // on; the check on pending samples relies on that minimum.
    for (int32_t i = 0; i < 4 * units; ++i) d.push_back(base + 37 * i + (i % 3) * 101);
    return d;
}

// Repeatable values between -1 and 1. A different phase gives the inputs, outputs and channels
// different sets, so mixed up gains would show.
std::vector<float> Coefficients(int32_t count, float phase) {
    std::vector<float> v;
    for (int32_t i = 0; i < count; ++i) v.push_back(std::sin(1.7f * float(i) + phase));
    return v;
}

// With damped false, the damping fields keep the defaults of the record.
YReverbBuildRecord Record(int32_t units, bool damped) {
    YReverbBuildRecord r;
    r.Complexity = units;
    r.ChannelCount = 2;
    r.SampleRate = 48000;
    if (damped) {
        r.DampLowEnabled = r.DampHighEnabled = true;
        r.DampLowFrequency = 300, r.DampLowQ = 0.7, r.DampLowGain = -3;
        r.DampHighFrequency = 5000, r.DampHighQ = 0.7, r.DampHighGain = -6;
    }
    return r;
}

struct RingCase {
    const char* name;
    // A function rather than an object, so that every check starts from a newly built ring.
    std::unique_ptr<YReverbRing> (*make)();
    // Picks the mixing formula of the model and has to match the class that make builds: true for
    // YReverbRD and YReverbRPD, false for YReverbR and YReverbRP.
    bool householder;
    int32_t units;
    bool damped;
    int32_t lowSparse;
    // One child is added per entry, and the model applies entry k to path k.
    std::vector<float> childGains;
};

template <class T>
std::unique_ptr<YReverbRing> Make() {
    return std::make_unique<T>();
}

// Builds the case's ring for two channels (channel 1 on other lengths and
// coefficients) and compares each channel with its naive model.
void CheckAgainstModel(const RingCase& rc, bool joint, double tolerance) {
    auto ring = rc.make();
    std::vector<ScaleSpy*> spies;
    for (float g : rc.childGains) {
        // The ring owns the spy after AddChild. The pointers in spies stay usable because the ring
        // lives to the end of the function.
        spies.push_back(new ScaleSpy(g));
        ASSERT_TRUE(ring->AddChild(spies.back()));
    }
    YReverbBuildRecord record = Record(rc.units, rc.damped);
    record.DampLowSparse = rc.lowSparse;
    YReverbDrawCounts counts;
    ring->Setup(record, counts);
    if (joint) ring->JointChannels = true;
    // Four delays per unit must be asked for, the same number that Lengths supplies below; with
    // another count the model and the ring would not share their lines.
    ASSERT_EQ(counts.DelayCount, 4 * rc.units);
    Harness harness(*ring, 2);
    std::vector<std::vector<int32_t>> lengths = {Lengths(rc.units, 211), Lengths(rc.units, 149)};
    std::vector<YReverbEngineState> states;
    for (int c = 0; c < 2; ++c)
        states.push_back(MakeState(lengths[size_t(c)], Coefficients(4 * rc.units, float(c)),
                                   Coefficients(4 * rc.units, 0.5f + float(c)), kDecay, record));
    // Binding has to come before the model is built, since the NaiveRing constructor reads the
    // gains of the bound units.
    harness.BindAll(states);
    // Many times the shortest line length, so the signal passes through the feedback repeatedly
    // and a small error in a write has time to show.
    const size_t n = 6000;
    const std::vector<std::vector<float>> input = {ImpulseAndNoise(n, 8), ImpulseAndNoise(n, 9)};
    std::vector<std::vector<float>> expected(2);
    for (int c = 0; c < 2; ++c) {
        NaiveRing naive(*ring, c, lengths[size_t(c)], record, rc.householder, rc.childGains);
        for (float x : input[size_t(c)]) expected[size_t(c)].push_back(naive.Step(x));
    }
    std::vector<std::vector<float>> actual;
    if (joint) {
        actual = harness.RunJoint(input, RandomPieces(int32_t(n), 23, kReverbPieceMax), true);
    } else {
        actual.push_back(harness.Run(0, input[0], RandomPieces(int32_t(n), 21, kReverbPieceMax), false));
        actual.push_back(harness.Run(1, input[1], RandomPieces(int32_t(n), 22, kReverbPieceMax), true));
    }
    for (int c = 0; c < 2; ++c)
        ExpectSameSignal(actual[size_t(c)], expected[size_t(c)], tolerance,
                         std::string(rc.name) + (joint ? " joint" : "") + " channel " + std::to_string(c));
    // Children see every completed block; at most one block (the shortest
    // line, 211 samples here) is still pending at the end.
    for (const ScaleSpy* spy : spies) {
        EXPECT_LE(spy->seen[0], int64_t(n)) << rc.name;
        // Samples of an unfinished block have not reached the children yet, so the count may fall
        // short of n, but by fewer than 211.
        EXPECT_GT(spy->seen[0], int64_t(n) - 211) << rc.name;
    }
}

TEST(ReverbRing, BlockDeferredWritesEqualImmediateWritesSampleBySample) {
    const RingCase cases[] = {
        {"reverb one unit feeds itself", &Make<YReverbR>, false, 1, false, 1, {}},
        {"reverb two units", &Make<YReverbR>, false, 2, false, 1, {}},
        {"reverbd three units", &Make<YReverbRD>, true, 3, false, 1, {}},
        {"reverbp children on paths 0 and 1", &Make<YReverbRP>, false, 2, false, 1, {0.5f, -0.8f}},
        {"reverbpd one child", &Make<YReverbRPD>, true, 1, false, 1, {0.9f}},
    };
    // Without shelves the tolerance is 0: deferring the writes must not change a single sample.
    for (const RingCase& rc : cases) CheckAgainstModel(rc, false, 0);
}

TEST(ReverbRing, DampingShelvesRunOnTheSparsePathsOnly) {
    // Sparse 4 with two units: only paths 0 and 4 get the low shelf.
    const RingCase cases[] = {
        {"reverb damped", &Make<YReverbR>, false, 2, true, 1, {}},
        {"reverbd low shelf sparse 4", &Make<YReverbRD>, true, 2, true, 4, {}},
        {"reverbp damped with a child", &Make<YReverbRP>, false, 2, true, 3, {0.7f}},
    };
    // With the shelves running, small rounding differences are allowed. In the third case, sparse
    // 3 over eight paths puts the low shelf on paths 0, 3 and 6, and the child then scales path 0.
    for (const RingCase& rc : cases) CheckAgainstModel(rc, false, 1e-5);
}

TEST(ReverbRing, JointPathEqualsTheModelToo) {
    CheckAgainstModel({"reverbp joint", &Make<YReverbRP>, false, 2, false, 1, {0.5f, -0.8f}}, true, 0);
}

TEST(ReverbRing, ARebindOfChannelZeroWritesPendingBlocksAndLosesNothing) {
    YReverbR ring;
    const YReverbBuildRecord record = Record(2, false);
    YReverbDrawCounts counts;
    ring.Setup(record, counts);
    Harness harness(ring, 1);
    const std::vector<int32_t> lengths = Lengths(2, 211);
    std::vector<YReverbEngineState> states{MakeState(lengths, Coefficients(8, 0), Coefficients(8, 1), kDecay, record)};
    harness.BindAll(states);
    const std::vector<float> input = ImpulseAndNoise(3000, 4);
    // Built once, after the first bind, and run without interruption; the ring must match it in
    // spite of being bound again and again.
    NaiveRing naive(ring, 0, lengths, record, false, {});
    std::vector<float> expected;
    for (float x : input) expected.push_back(naive.Step(x));
    // Half-read blocks at every rebind; the same lengths keep the lines.
    std::vector<float> actual;
    // Pieces of 100 samples are shorter than the shortest line of 211, so a rebind can fall inside
    // a block whose writes are still pending. Dropping them would leave a gap in the echo.
    for (int32_t start = 0; start < 3000; start += 100) {
        const std::vector<float> piece(input.begin() + start, input.begin() + start + 100);
        const std::vector<float> out = harness.Run(0, piece, {100});
        actual.insert(actual.end(), out.begin(), out.end());
        harness.BindAll(states);
    }
    ExpectSameSignal(actual, expected, 0, "reverb rebound every 100 samples");
}

TEST(ReverbRing, ResetAloneGivesSilenceAndResetWithBindStartsAfresh) {
    YReverbRD ring, fresh;
    const YReverbBuildRecord record = Record(2, true);
    YReverbDrawCounts counts;
    ring.Setup(record, counts);
    fresh.Setup(record, counts);
    Harness harness(ring, 1), freshHarness(fresh, 1);
    std::vector<YReverbEngineState> states{
        MakeState(Lengths(2, 211), Coefficients(8, 0), Coefficients(8, 1), kDecay, record)};
    harness.BindAll(states);
    const std::vector<float> input = ImpulseAndNoise(3000, 4);
    harness.Run(0, input, {1000, 1000, 1000});
    // After Reset alone the ring must give exact zeros even though input arrives; it sounds again
    // only after the next bind.
    ring.Reset();
    const std::vector<float> silent = harness.Run(0, input, {1000});
    for (size_t t = 0; t < 1000; ++t) ASSERT_EQ(silent[t], 0.0f) << t;
    harness.BindAll(states);
    freshHarness.BindAll(states);
    // The ring that has already run is compared with one that has not, so samples left in a line
    // or a shelf would show. The pieces differ on purpose, 952 + 1024 + 1024 against three times
    // 1000, as the cut must not matter.
    ExpectSameSignal(harness.Run(0, input, {3000 - 2048, 1024, 1024}), freshHarness.Run(0, input, {1000, 1000, 1000}),
                     0, "reverbd after reset");
}

TEST(ReverbRing, DelayLengthIsTheUnitsAverage) {
    YReverbR ring;
    const YReverbBuildRecord record = Record(2, false);
    Harness harness(ring, 1);
    // The first unit averages 1000. The second averages 1501.5, which integer division cuts to
    // 1501, and the mean of both is cut to 1250.
    std::vector<YReverbEngineState> states{MakeState({1000, 1000, 1000, 1000, 1500, 1501, 1502, 1503},
                                                     Coefficients(8, 0), Coefficients(8, 1), kDecay, record)};
    harness.BindAll(states);
    EXPECT_EQ(ring.GetDelayLength(0), (1000 + 1501) / 2);
}

TEST(ReverbRing, ComplexityBelowOneCountsAsOneUnitInSetupAndBind) {
    // Setup and Bind must raise the value to 1 in the same way; otherwise the number of draws
    // prepared would not match the number taken.
    for (const int32_t complexity : {0, -3}) {
        YReverbR ring;
        YReverbBuildRecord record = Record(1, false);
        record.Complexity = complexity;
        YReverbDrawCounts counts;
        ring.Setup(record, counts);
        EXPECT_EQ(counts.DelayCount, 4);
        EXPECT_EQ(counts.InputCoefficientCount, 4);
        Harness harness(ring, 1);
        std::vector<YReverbEngineState> states{
            MakeState(Lengths(1, 101), Coefficients(4, 0), Coefficients(4, 1), kDecay, record)};
        harness.BindAll(states);
        EXPECT_EQ(ring.GetUnitCount(), 1);
        // Cursors at 4 show that binding took exactly the draws of one unit, as many as Setup had
        // asked for.
        EXPECT_EQ(states[0].DelayCursor, 4);
        EXPECT_EQ(states[0].OutputCursor, 4);
        EXPECT_EQ(states[0].Random, 1u) << "rings draw nothing of their own";
    }
}

TEST(ReverbRing, ParserRefusesChildrenOfThePlainFormsAndIgnoresParameters) {
    try {
        // The delete frees the tree in case the parse succeeds by mistake; normally the exception
        // comes first.
        delete ParseReverbAlgorithm("reverb[reverb]"_ys, 4);
        ADD_FAILURE() << "reverb took a child";
    } catch (const YException& e) {
        EXPECT_EQ(e.Message(), "Could not add 'reverb', parent doesn't accept subprocessors."_ys);
    }
    // The parameter text neither fails nor changes the type: the result is still a plain YReverbR.
    std::unique_ptr<YReverbProcessor> withText(ParseReverbAlgorithm("reverb(0.5)"_ys, 4));
    EXPECT_NE(dynamic_cast<YReverbR*>(withText.get()), nullptr);
    std::unique_ptr<YReverbProcessor> host(ParseReverbAlgorithm("reverbp[reverb]"_ys, 4));
    ASSERT_NE(dynamic_cast<YReverbRP*>(host.get()), nullptr);
    EXPECT_EQ(static_cast<YReverbRP*>(host.get())->GetChildCount(), 1);
}

TEST(ReverbRing, ProcessingAllocatesNothing) {
    YReverbRP ring;
    // Three units, damping and a child together take the processing through the mixing, the
    // shelves and the child call in one run.
    ring.AddChild(new ScaleSpy(0.5f));
    YReverbBuildRecord record = Record(3, true);
    YReverbDrawCounts counts;
    ring.Setup(record, counts);
    Harness harness(ring, 2);
    std::vector<YReverbEngineState> states{
        MakeState(Lengths(3, 211), Coefficients(12, 0), Coefficients(12, 1), kDecay, record),
        MakeState(Lengths(3, 149), Coefficients(12, 2), Coefficients(12, 3), kDecay, record)};
    harness.BindAll(states);
    // All memory has to be in place once BindAll returns, because the count covers only the
    // processing after it.
    EXPECT_EQ(AllocationsWhileProcessing(ring, 2, 20), 0);
}

}  // namespace
