// The filter family: parameter texts, designs against their formulas, the
// damping shelves' activity and draws, and the modulated all-pass's sweep.
#include "dsp/filters/YBiquadDesign.h"
#include "dsp/reverbnet/YReverbFilter.h"
#include "dsp/reverbnet/YReverbLimits.h"
#include "dsp/reverbnet/YReverbNetwork.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "tests/dsp/reverbnet/ReverbRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// Checks the filters at three depths: the fields a text gives, the sections designed from them,
// and the sound they make. Parse hands back a single filter as its own type, without a network,
// for tests that read fields or bind by hand; it gives null after a recorded failure when the text
// yields another type. The other tests build a whole network and reach the filter by casting its
// root, which works because the text holds just that filter. The last test casts the root to a
// chain instead and compares filters run together with twins run alone.
template <class T>
std::unique_ptr<T> Parse(const char* text) {
    std::unique_ptr<YReverbProcessor> root(ParseReverbAlgorithm(YString::FromCString(text), 1));
    T* typed = dynamic_cast<T*>(root.get());
    EXPECT_NE(typed, nullptr) << text;
    // The root still owns the processor here and frees it on return.
    if (typed == nullptr) return nullptr;
    // Ownership moves only after the cast has succeeded, so there is one owner at any time.
    root.release();
    return std::unique_ptr<T>(typed);
}

TEST(ReverbFilter, ReadsFrequencyTypeQAndGain) {
    // Expected fields after reading. Type names ignore case and a decimal comma is accepted. An
    // unknown type name gives 0, Q is held to 0.01 to 100 and gain to at least -100. A frequency
    // that is below 1 or not a number becomes 1, whereas a missing one becomes 8000.
    struct Case {
        const char* text;
        double frequency;
        int32_t type;
        double q;
        double gain;
    } const cases[] = {
        {"f", 8000, 6, 0.7071067811865476, -6},
        {"f(3000;HighPass;0,7)", 3000, 5, 0.7, -6},
        {"f(3000)", 3000, 6, 0.7071067811865476, -6},
        {"f(3000;)", 3000, 6, 0.7071067811865476, -6},
        {"f(3000;;2)", 3000, 0, 2, -6},  // an empty type field is "Peak"
        {"f(100;lowpass)", 100, 4, 0.7071067811865476, -6},
        {"f(100;NOTCH;500;-300)", 100, 9, 100, -100},
        {"f(100;Bandpas;0;3)", 100, 0, 0.01, 3},
        {"filter(0)", 1, 6, 0.7071067811865476, -6},
        {"f(-40)", 1, 6, 0.7071067811865476, -6},
        {"f(x)", 1, 6, 0.7071067811865476, -6},
    };
    for (const Case& c : cases) {
        auto f = Parse<YReverbFilter>(c.text);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Frequency, c.frequency) << c.text;
        EXPECT_EQ(f->FilterType, c.type) << c.text;
        EXPECT_NEAR(f->Q, c.q, 1e-12) << c.text;
        EXPECT_EQ(f->Gain, c.gain) << c.text;
    }
    // The position of a name is its type number, the one the cases above expect: "LowPass6" at 6
    // is the default type.
    const char* const names[] = {"Peak",     "PeakAnalog", "LowShelf",  "HighShelf", "LowPass",
                                 "HighPass", "LowPass6",   "HighPass6", "BandPass",  "Notch"};
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(ReverbFilterTypeOf(YString::FromCString(names[i])), i);
}

TEST(ReverbFilter, DefaultIsTheOnePoleLowPassAndFrequenciesStayBelowNyquist) {
    // y[n] = (1 - p) x[n] + p y[n - 1] with p = exp(-2 pi 8000 / 48000).
    YReverbNetwork network;
    BuildReverbNetwork(network, "f", ReverbTestRecord(1));
    Channels x(1, std::vector<float>(64, 0.0f));
    x[0][0] = 1.0f;
    // Uneven splits make the filter carry its memory across calls; a restart at a block's start
    // would break the curve.
    const Channels y = RenderReverb(network, x, {7, 13}, false);
    // p is about 0.351, so the response starts 0.649, 0.228 and shrinks by p with each sample.
    const double p = std::exp(-2.0 * std::numbers::pi * 8000.0 / 48000.0);
    for (int32_t i = 0; i < 64; ++i) EXPECT_NEAR(y[0][i], (1 - p) * std::pow(p, i), 1e-7) << i;

    struct Case {
        const char* text;
        double rate;
        double designed;
    } const cases[] = {{"f(30000)", 48000, 23952}, {"f(8000)", 44100, 8000}, {"fa(30000)", 48000, 23952}};
    // 30000 Hz lies above half the rate and is designed at 0.499 x 48000 = 23952 Hz. 8000 Hz at a
    // rate of 44100 is below the limit and stays.
    for (const Case& c : cases) {
        YReverbNetwork n;
        YReverbBuildRecord record = ReverbTestRecord(2);
        record.SampleRate = c.rate;
        BuildReverbNetwork(n, c.text, record);
        auto* f = dynamic_cast<YReverbFilterBase*>(n.GetRoot());
        ASSERT_NE(f, nullptr);
        for (int32_t ch = 0; ch < 2; ++ch) EXPECT_NEAR(f->Sections[ch].frequency, c.designed, 1e-9) << c.text;
    }
}

TEST(ReverbFilter, ShelvesFollowTheDampingAndDrawWhetherOnOrOff) {
    struct Case {
        const char* text;
        bool lowOn;
        bool highOn;
        bool active;
        double frequency;  // the slot's, before the spread
        int32_t type;
    } const cases[] = {
        {"fl", false, true, false, 0, 0},      {"fl(0.5)", false, false, false, 0, 0},
        {"fl", true, false, true, 300, 2},     {"fl(0.5;0.5)", true, false, true, 300, 2},
        {"fh(1)", false, true, true, 7000, 3}, {"fh", true, false, false, 0, 0},
    };
    // Each shelf listens to its own switch: "fl" is active only with the low damping on, "fh" only
    // with the high one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        YReverbBuildRecord record = ReverbTestRecord(2);
        record.DampLowEnabled = c.lowOn;
        record.DampHighEnabled = c.highOn;
        record.DampLowFrequency = 300, record.DampLowQ = 0.8, record.DampLowGain = -4;
        record.DampHighFrequency = 7000, record.DampHighQ = 0.6, record.DampHighGain = -5;
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, record);
        auto* f = dynamic_cast<YReverbFilterShelf*>(network.GetRoot());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Active, c.active);
        const Channels x = ReverbTestSignal(2, 500, 4);
        const Channels y = RenderReverb(network, x, {}, false);
        // The output has to equal the input exactly. The sections are not looked at, so the zero
        // frequency and type in the inactive cases are never compared.
        if (!c.active) {
            EXPECT_EQ(y, x) << "an inactive shelf passes the signal";
            continue;
        }
        EXPECT_NE(y, x);
        for (int32_t ch = 0; ch < 2; ++ch) {
            const YBiquad& s = f->Sections[ch];
            EXPECT_EQ(s.type, c.type);
            // A spread field below 1 octave still spreads by 1.
            const double spread = f->FrequencySpread > 0 ? f->FrequencySpread : 0;
            // The drawn frequency lies within the spread on either side: one octave around 300 Hz
            // allows 150 to 600 Hz. The small slack absorbs rounding at the ends.
            EXPECT_GE(s.frequency, c.frequency * std::exp2(-spread) - 1e-9);
            EXPECT_LE(s.frequency, c.frequency * std::exp2(spread) + 1e-9);
            // The gain comes from the record unchanged; only the frequency is spread.
            EXPECT_EQ(s.gain, c.type == 2 ? -4 : -5);
        }
    }
    EXPECT_EQ(Parse<YReverbFilterL>("fl(0.5)")->FrequencySpread, 1.0);
}

TEST(ReverbFilter, AllPassesTakeTheGivenFrequencyOrDrawOnePerChannel) {
    YReverbNetwork given, drawn;
    // The second field is an upper bound: the Q values below may lie anywhere from 0.05 to 2.
    BuildReverbNetwork(given, "fa(1000;2)", ReverbTestRecord(3));
    BuildReverbNetwork(drawn, "fa", ReverbTestRecord(3));
    auto* g = dynamic_cast<YReverbFilterA*>(given.GetRoot());
    auto* d = dynamic_cast<YReverbFilterA*>(drawn.GetRoot());
    ASSERT_TRUE(g != nullptr && d != nullptr);
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(g->Sections[c].type, lh::dsp::kAllPass);
        EXPECT_EQ(g->Sections[c].frequency, 1000.0);
        EXPECT_GE(g->Sections[c].q, 0.05);
        EXPECT_LE(g->Sections[c].q, 2.0);
        EXPECT_GE(d->Sections[c].frequency, 20.0);
        EXPECT_LE(d->Sections[c].frequency, 20000.0);
    }
    EXPECT_NE(d->Sections[0].frequency, d->Sections[1].frequency);
    EXPECT_NE(d->Sections[1].frequency, d->Sections[2].frequency);
}

TEST(ReverbFilter, ModulatedAllPassSweepsAnOctaveEachWayOnAFixedGrid) {
    // Depth 1, rate 0.5 Hz, 1000 Hz: between 500 and 2000 Hz every 2 s,
    // redesigned every 32 samples whatever the call sizes.
    auto f = Parse<YReverbFilterAMod>("fam(1;0;0.5;1000)");
    ASSERT_NE(f, nullptr);
    // No network is involved, so the test supplies what binding needs: a state with a record,
    // scratch memory, then Bind for channel 0.
    YReverbEngineState state;
    state.Record = ReverbTestRecord(1);
    YReverbScratch scratch;
    // AttachScratch is an argument of Reserve and so runs first; its result sets the size
    // reserved.
    scratch.Reserve(1, f->AttachScratch(&scratch, 0) + 1);
    f->Bind(0, state);
    // The phase advance over one grid step, about 0.0021 rad; 3000 such steps make the full cycle
    // of 2 s.
    EXPECT_NEAR(f->PhaseSteps[0] * YReverbFilterAMod::kDesignGrid, 2 * std::numbers::pi * 0.5 * 32 / 48000, 1e-15);
    std::vector<float> block(1024, 0.0f);
    double lowest = 1e9, highest = 0;
    int32_t redesigns = 0;
    double last = -1;
    // Runs for 96000 samples, one full cycle at 0.5 Hz, so both ends of the sweep are met. The
    // call sizes start 1, 15, and the product that picks them stays below 2^31 for every value of
    // done.
    for (int32_t done = 0; done < 2 * 48000;) {
        // Calls of 1 to 31 samples: each crosses at most one grid point.
        const int32_t n = 1 + (done * 7919) % 31;
        f->ProcessChannel(0, block.data(), block.data(), n);
        done += n;
        const double fr = f->Sections[0].frequency;
        // Comparing after each call misses no redesign, because a call is shorter than the grid.
        // The start value -1 makes the first design count.
        if (fr != last) ++redesigns, last = fr;
        lowest = std::min(lowest, fr);
        highest = std::max(highest, fr);
    }
    EXPECT_NEAR(lowest, 500.0, 0.5);
    EXPECT_NEAR(highest, 2000.0, 2.0);
    // 96000 / 32 = 3000 redesigns; the slack of 2 covers the ends of the run and neighbours of
    // equal frequency.
    EXPECT_NEAR(redesigns, 2 * 48000 / 32, 2);

    auto fast = Parse<YReverbFilterAMod>("fam(1;0;1e9)");
    EXPECT_EQ(fast->Rate, kReverbMaxModulationRate);
    EXPECT_TRUE(fast->HasRate);
    // Every field but the rate is out of range and comes back at its limit: depths at -10 and 10,
    // frequency at 1, Q at 0.01.
    auto texts = Parse<YReverbFilterAMod>("fam(-20;20;0.3;0;0)");
    EXPECT_EQ(texts->Depth, -10.0);
    EXPECT_EQ(texts->QDepth, 10.0);
    EXPECT_EQ(texts->Frequency, 1.0);
    EXPECT_EQ(texts->MaxQ, 0.01);
}

}  // namespace

// Lines of a network run their filter chains side by side in vector lanes;
// each must give exactly the bits it gives alone, whatever the number of
// peers (groups of four or eight and a remainder), the call lengths (odd
// last samples) and with peers whose shelves are off.
TEST(ReverbFilter, PeersSideBySideGiveTheBitsEachGivesAlone) {
    constexpr int32_t kMaxPeers = 8;
    // Run in this order without a reset, so each length starts on the filter memories that the one
    // before left.
    const int32_t lengths[] = {7, 1, 512, 2, 1023, 64, 3};
    for (int32_t count = 1; count <= kMaxPeers; ++count) {
        SCOPED_TRACE(count);
        YReverbBuildRecord record = ReverbTestRecord(2);
        record.DampLowEnabled = record.DampHighEnabled = true;
        record.DampLowFrequency = 400, record.DampLowQ = 0.7, record.DampLowGain = -3;
        record.DampHighFrequency = 6000, record.DampHighQ = 0.7, record.DampHighGain = -6;
        // Two alike sets of peers, each peer drawn from its own seed.
        YReverbNetwork alone[kMaxPeers], together[kMaxPeers];
        YReverbProcessor* peers[kMaxPeers];
        for (int32_t i = 0; i < count; ++i) {
            // The seed changes per peer but is shared by its two copies: different filters across
            // the lanes, equal twins between the sets.
            record.Seed = 100 + i;
            BuildReverbNetwork(alone[i], "[fh(1);fl(1;1);fa]", record);
            BuildReverbNetwork(together[i], "[fh(1);fl(1;1);fa]", record);
            peers[i] = together[i].GetRoot();
        }
        // Shelves switched off: the two shelves of a chain run in one pass
        // where both are on, and one alone where the other is off.
        struct Off {
            int32_t peer, shelf;
        } const offs[] = {{2, 1}, {3, 0}, {4, 0}, {4, 1}, {6, 1}};
        for (const Off& off : offs) {
            // Peers from count upwards were never built and have no chain to switch off.
            if (off.peer >= count) continue;
            for (YReverbNetwork* set : {&alone[off.peer], &together[off.peer]}) {
                auto* chain = dynamic_cast<YReverbSerial*>(set->GetRoot());
                // Children 0 and 1 are the shelves fh and fl, child 2 is the all-pass, so shelf 0
                // in the list switches off fh.
                ASSERT_TRUE(chain != nullptr && chain->GetChildCount() == 3);
                auto* shelf = dynamic_cast<YReverbFilterBase*>(chain->GetChild(off.shelf));
                ASSERT_NE(shelf, nullptr);
                // Set on both twins after the build, so that their coefficients and draws stay
                // equal.
                shelf->Active = false;
            }
        }
        const Channels x = ReverbTestSignal(kMaxPeers, kReverbPieceMax, 5);
        for (int32_t channel = 0; channel < 2; ++channel) {
            for (int32_t n : lengths) {
                Channels a(static_cast<size_t>(count)), b(static_cast<size_t>(count));
                float* buffers[kMaxPeers];
                for (int32_t i = 0; i < count; ++i) {
                    // Both copies are taken before the lone filter runs, because it overwrites its
                    // buffer in place.
                    a[size_t(i)].assign(x[size_t(i)].begin(), x[size_t(i)].begin() + n);
                    b[size_t(i)] = a[size_t(i)];
                    alone[i].GetRoot()->ProcessChannel(channel, a[size_t(i)].data(), a[size_t(i)].data(), n);
                    buffers[i] = b[size_t(i)].data();
                }
                // Takes all peers in one call, each with its own buffer, and also works in place.
                ProcessReverbPeers(peers, count, channel, buffers, n);
                for (int32_t i = 0; i < count; ++i)
                    ASSERT_EQ(a[size_t(i)], b[size_t(i)]) << "peer " << i << " channel " << channel << " n " << n;
            }
        }
    }
}
