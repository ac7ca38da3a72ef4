// The frequency shifter: where a tone lands and how little of it stays
// behind, the shift a text or a draw gives, the guard filter, and the
// cosine chain alone without a shift.
#include "dsp/filters/YBiquadDesign.h"
#include "dsp/filters/YHilbertPair.h"
#include "dsp/reverbnet/YReverbFreqShift.h"
#include "dsp/reverbnet/YReverbNetwork.h"
#include "simd/kernels/KernelTable.h"
#include "tests/dsp/reverbnet/ReverbRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Measures the frequency shifter by ear and by its parts. Sine makes a test tone and LevelDb reads
// how strong one frequency is in the output, which tells where the tone landed and what stayed
// behind. The other tests cast the network's root to the shifter and check its oscillator steps
// and guard filters, or rebuild its output from the filter chain for the case without a shift.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

Channels Sine(double hz, int32_t n, double rate = 48000.0) {
    Channels x(1, std::vector<float>(n));
    for (int32_t i = 0; i < n; ++i) x[0][i] = static_cast<float>(0.5 * std::sin(kTwoPi * hz * i / rate));
    return x;
}

// The Hann-windowed level of one frequency over samples [from, to), in dB
// relative to a full-scale sine of amplitude 0.5.
double LevelDb(const std::vector<float>& y, int32_t from, int32_t to, double hz, double rate = 48000.0) {
    // Correlates the span with a cosine and a sine of the wanted frequency. The window fades both
    // ends out, so a strong tone nearby leaks little into the reading. The span must not be empty,
    // as the result is divided by the window's sum.
    double re = 0, im = 0, windowSum = 0;
    const int32_t n = to - from;
    for (int32_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(kTwoPi * i / n);
        re += w * y[from + i] * std::cos(kTwoPi * hz * i / rate);
        im -= w * y[from + i] * std::sin(kTwoPi * hz * i / rate);
        windowSum += w;
    }
    // The factor 2 restores the amplitude, since a real sine puts only half of it at the positive
    // frequency: a tone of 0.5 reads 0.5, or 0 dB.
    const double amplitude = 2.0 * std::hypot(re, im) / windowSum;
    // The tiny addend keeps the logarithm finite: pure silence reads -600 dB.
    return 20.0 * std::log10(amplitude / 0.5 + 1e-30);
}

TEST(ReverbFreqShift, MovesAToneByTheShiftAndLeavesLittleBehind) {
    struct Case {
        const char* text;
        double to;
    } const cases[] = {{"freqshift(200;0;0.5)", 1100}, {"freqshift(1000;-100)", 900}, {"freqshift(0;250)", 1250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, ReverbTestRecord(1));
        // Two seconds are rendered and only the second one is measured, after the filters have
        // settled.
        const Channels y = RenderReverb(network, Sine(1000, 96000), {512}, false);
        EXPECT_NEAR(LevelDb(y[0], 48000, 96000, c.to), 0.0, 0.5);
        // The tone itself and the mirror sideband stay 30 dB down.
        EXPECT_LT(LevelDb(y[0], 48000, 96000, 1000), -30.0);
        // The mirror lies as far on the other side of 1000 Hz: for a tone moved to 1100 it is at
        // 900.
        EXPECT_LT(LevelDb(y[0], 48000, 96000, 2000 - c.to), -30.0);
    }
}

TEST(ReverbFreqShift, StepsAndGuardsFollowTheShift) {
    struct Case {
        const char* text;
        double shift;  // Hz
        bool guard;
        int32_t guardType;
        double guardFrequency;
    } const cases[] = {
        {"freqshift(200;0;0.5)", 100, true, lh::dsp::kLowPass, 23900},
        {"freqshift(200;50;0.5)", 100, true, lh::dsp::kLowPass, 23900},  // the factor wins
        {"freqshift(0;15)", 15, false, 0, 0},
        {"freqshift(0;25)", 25, true, lh::dsp::kLowPass, 23952},
        {"freqshift(0;-25)", -25, true, lh::dsp::kHighPass, 25},
        {"freqshift(0;-100)", -100, true, lh::dsp::kHighPass, 100},
        {"freqshift(20000;0;0.99)", 9900, true, lh::dsp::kLowPass, 14100},
        {"freqshift(-20000;0;0.5)", -5000, true, lh::dsp::kHighPass, 5000},
        {"freqshift(0;0)", 0, false, 0, 0},
    };
    // An upward shift is guarded by a low-pass at half the rate less the shift, 24000 - 100 =
    // 23900, held to 23952 at most. A downward one gets a high-pass at the shift's size. The range
    // is held to 10000 Hz before the factor: 10000 x 0.99 = 9900.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, ReverbTestRecord(2));
        auto* f = dynamic_cast<YReverbFreqShift*>(network.GetRoot());
        ASSERT_NE(f, nullptr);
        double step = kTwoPi * c.shift / 48000.0;
        // Steps are kept from 0 to 2 pi, so a shift of -100 Hz appears as 2 pi - 0.0131.
        if (step < 0) step += kTwoPi;
        for (int32_t ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(f->Oscillators[ch].Step, step, 1e-12);
            EXPECT_EQ(f->GuardOn[ch], c.guard);
            if (!c.guard) continue;
            EXPECT_EQ(f->GuardFilters[ch].type, c.guardType);
            EXPECT_NEAR(f->GuardFilters[ch].frequency, c.guardFrequency, 1e-9);
        }
    }
    // Drawn: each channel its own shift within the range.
    YReverbNetwork drawn;
    BuildReverbNetwork(drawn, "freqshift", ReverbTestRecord(3));
    auto* f = dynamic_cast<YReverbFreqShift*>(drawn.GetRoot());
    for (int32_t ch = 0; ch < 3; ++ch) {
        const double step = f->Oscillators[ch].Step;
        // Undoes that wrap: a step above pi stands for a negative shift.
        const double hz = (step > std::numbers::pi ? step - kTwoPi : step) * 48000.0 / kTwoPi;
        EXPECT_LE(std::fabs(hz), 1000.0 + 1e-9);
    }
    EXPECT_NE(f->Oscillators[0].Step, f->Oscillators[1].Step);
}

TEST(ReverbFreqShift, NoShiftFromPhaseZeroIsTheCosineChainAlone) {
    YReverbNetwork network;
    BuildReverbNetwork(network, "freqshift(0;0)", ReverbTestRecord(1));
    const Channels x = ReverbTestSignal(1, 3000, 2);
    const Channels y = RenderReverb(network, x, {1000}, false);
    YBiquad sections[kHilbertPairSections];
    DesignHilbertPair(sections, 0);
    BiquadState memories[kHilbertPairSections];
    std::vector<float> expected = x[0];
    // The even sections in series form the cosine chain. No guard is on at shift 0, so nothing
    // else touches the signal.
    for (int32_t k : {0, 2, 4, 6}) {
        // One call over all 3000 samples must equal the network's three blocks of 1000 exactly, so
        // the chain's memory has to carry over between blocks.
        lh::simd::baseline::BiquadRunFloat(&sections[k], &memories[k], expected.data(), expected.data(), 3000);
    }
    EXPECT_EQ(y[0], expected);
}

}  // namespace
