// The spectral families: frame sizes at every rate, the pitch shifter's
// shift and texts, and the spectral tail's per-bin decay and generators.
#include "dsp/reverbnet/YReverbNetwork.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "dsp/reverbnet/YReverbSpectral.h"
#include "dsp/reverbnet/YSpectralPitchShifter.h"
#include "tests/dsp/reverbnet/ReverbRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

// The factor that turns cycles into radians, used both for the generated tones and for the DFT
// search.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

TEST(ReverbSpectral, FrameSizesFromTheTextAndTheRate) {
    // The results are powers of two held within 64 to 16384: 1000 becomes 1024, while 3, -5 and
    // the non-numeric x end at the lower limit and 100000 at the upper one.
    struct Field {
        const char* text;
        int32_t size;
    } const fields[] = {{"1000", 1024}, {"20", 64}, {"3", 64}, {"100000", 16384}, {"x", 64}, {"-5", 64}, {"64", 64}};
    for (const Field& f : fields) EXPECT_EQ(ReadReverbFrameSize(YString::FromCString(f.text)), f.size) << f.text;
    // Sizes are given for 48 kHz and scale with the rate, so a frame keeps roughly its duration:
    // 1024 at 22050 comes to 470.4 samples and becomes 512. A size midway between two powers goes
    // to the lower one, as 1536 to 1024. Scaling may leave the text's range of 64 to 16384, as 32
    // and 131072 show.
    struct Rate {
        int32_t size;
        double rate;
        int32_t frame;
    } const rates[] = {{1024, 48000, 1024}, {1024, 44100, 1024},     {1024, 96000, 2048}, {1024, 22050, 512},
                       {64, 22050, 32},     {16384, 384000, 131072}, {1536, 48000, 1024}, {3072, 48000, 2048}};
    for (const Rate& r : rates) EXPECT_EQ(ReverbFrameSizeAt(r.size, r.rate), r.frame) << r.size << " " << r.rate;
}

// The frequency of the loudest bin of the last second, by a plain DFT
// search around the expected one.
double LoudestFrequency(const std::vector<float>& y, double from, double to) {
    // One second at 48 kHz puts whole-hertz steps on exact DFT frequencies. The signal must hold
    // at least 48000 samples, or start turns negative and the reads leave the vector.
    const int32_t n = 48000, start = static_cast<int32_t>(y.size()) - n;
    double best = 0, bestLevel = -1;
    for (double hz = from; hz <= to; hz += 1.0) {
        double re = 0, im = 0;
        for (int32_t i = 0; i < n; ++i) {
            // A Hann window, so that a tone between two whole hertz leaks little into distant
            // ones.
            const double w = 0.5 - 0.5 * std::cos(kTwoPi * i / n);
            re += w * y[start + i] * std::cos(kTwoPi * hz * i / 48000.0);
            im += w * y[start + i] * std::sin(kTwoPi * hz * i / 48000.0);
        }
        // bestLevel starts below zero, so the first candidate is taken even for silence; among
        // equal levels the lowest frequency stays.
        if (re * re + im * im > bestLevel) bestLevel = re * re + im * im, best = hz;
    }
    return best;
}

TEST(ReverbPitch, RatioTwoMovesAToneAnOctaveUpWithinOneBin) {
    struct Case {
        const char* text;
        double from;
        double to;
    } const cases[] = {
        {"pitch(4096;12;0;0)", 440, 880}, {"pitch(4096;-12;0;0)", 880, 440}, {"pitch(4096;0;0;0)", 440, 440}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, ReverbTestRecord(1));
        // Only the last of these three seconds is measured, which keeps the start-up and the
        // frame's delay out of the result.
        Channels x(1, std::vector<float>(3 * 48000));
        for (size_t i = 0; i < x[0].size(); ++i)
            x[0][i] = static_cast<float>(0.5 * std::sin(kTwoPi * c.from * i / 48000));
        const Channels y = RenderReverb(network, x, {512}, false);
        // A bin is 11.72 Hz wide here. 440 Hz sits near bin 37.5, between two centres, hence the
        // tolerance of one bin.
        const double bin = 48000.0 / 4096;
        EXPECT_NEAR(LoudestFrequency(y[0], c.to - 3 * bin, c.to + 3 * bin), c.to, bin);
    }
}

TEST(ReverbPitch, ReadsItsTextAndDrawsASpreadOnlyWhenNoneIsGiven) {
    // A c in place of the semitones leaves HasSemitones false, so the slot's own shift applies.
    // The text 30;-30;2 reads as 24, -24 and 1: both intervals stop at 24 either way and the shape
    // at 1, which is also its value when left out.
    struct Case {
        const char* text;
        int32_t size;
        bool hasSemitones;
        double semitones;
        bool hasSpread;
        double spread;
        double shape;
    } const cases[] = {
        {"pitch", 1024, false, 0, false, 0, 1},
        {"pitch(1000;c;3;0.5)", 1024, false, 0, true, 3, 0.5},
        {"pitch(512;30;-30;2)", 512, true, 24, true, -24, 1},
        {"pitch(100;-7)", 128, true, -7, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        YReverbBuildRecord record = ReverbTestRecord(2);
        record.PitchShift = 5;
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, record);
        auto* p = dynamic_cast<YReverbPitch*>(network.GetRoot());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->FrameSize, c.size);
        EXPECT_EQ(p->HasSemitones, c.hasSemitones);
        EXPECT_EQ(p->Semitones, c.semitones);
        EXPECT_EQ(p->HasSpread, c.hasSpread);
        EXPECT_EQ(p->Spread, c.spread);
        EXPECT_EQ(p->ShapeAmount, c.shape);
        for (int32_t ch = 0; ch < 2; ++ch) {
            const YSpectralPitchShifter& s = *p->Shifters[ch];
            // Without semitones in the text the ratio comes from record.PitchShift: 5 gives
            // 2^(5/12), about 1.335. The text's -7 gives about 0.667.
            EXPECT_NEAR(s.PitchRatio, std::exp2((c.hasSemitones ? c.semitones : 5.0) / 12), 1e-12);
            if (c.hasSpread) {
                // The ratio runs against the sign of the spread: 3 gives 2^(-3/12), about 0.841,
                // and -24 gives 4.
                EXPECT_NEAR(s.SpreadRatio, std::exp2(-c.spread / 12), 1e-12);
            }
            if (!c.hasSpread) {
                // A drawn spread is at most an octave either way.
                EXPECT_GE(s.SpreadRatio, 0.5);
                EXPECT_LE(s.SpreadRatio, 2.0);
            }
            EXPECT_EQ(s.PhaseCount(), c.size / 2);
        }
        if (!c.hasSpread) {
            EXPECT_NE(p->Shifters[0]->SpreadRatio, p->Shifters[1]->SpreadRatio);
        }
    }
}

TEST(SpectralPitchShifter, MovesARegionWholeAndKeepsTheEnvelopeWithoutDividingByZero) {
    // One loud peak in an otherwise empty spectrum, shifted down by a
    // quarter: plain, the peak lands at bin 15 with its magnitude; keeping
    // the envelope, it takes the (near silent) envelope found there, and the
    // silent far bins must not turn into infinities.
    for (double shape : {0.0, 1.0}) {
        SCOPED_TRACE(shape);
        YSpectralPitchShifter s;
        s.FrameSize = 256;
        s.SetSampleRate(48000);
        s.PitchRatio = 0.75;
        s.ShapeAmount = shape;
        std::vector<float> spectrum(256, 0.0f);
        // OnSpectrum rewrites the buffer in place, so each frame is filled anew. The later frames
        // run on whatever state the earlier ones left in the shifter.
        for (int32_t frame = 0; frame < 3; ++frame) {
            std::fill(spectrum.begin(), spectrum.end(), 0.0f);
            // Bin k keeps its real part at 2k and its imaginary part at 2k + 1. The ratio sends
            // this peak from bin 20 to 20 * 0.75 = 15.
            spectrum[2 * 20] = 1000.0f;
            spectrum[2 * 19] = spectrum[2 * 21] = 300.0f;
            s.OnSpectrum(256, spectrum.data());
            for (float v : spectrum) ASSERT_TRUE(std::isfinite(v));
        }
        const auto magnitude = [&](int32_t k) { return std::hypot(spectrum[2 * k], spectrum[2 * k + 1]); };
        EXPECT_EQ(magnitude(20), 0.0f) << "nothing stays at the old bin";
        for (int32_t k = 1; k < 128; ++k) EXPECT_LE(magnitude(k), 1000.0f * 1.0001f) << k;
        if (shape == 0.0) {
            EXPECT_NEAR(magnitude(15), 1000.0f, 0.01f);
            // Bin 19 moves by the peak's five bins to 14. Scaled by itself it would aim at 14.25,
            // between two bins.
            EXPECT_NEAR(magnitude(14), 300.0f, 0.01f);
        } else {
            EXPECT_LT(magnitude(15), 1.0f);
        }
    }
}

TEST(ReverbSpectral, BinsDecayWithTheSlotsLengthShapedByTheShelves) {
    // The texts use a decimal comma, and the times come out at ten times the written number: 0,05
    // is a hold of 0.5 s and 0,01 an attack of 0.1 s.
    struct Case {
        const char* text;
        bool highShelf;
        double highBinScale;  // decay time of the top bins over the slot's Length
        double attack;        // s; 0 gives coefficient 0
        double hold;
    } const cases[] = {
        {"spectral", false, 1.0, 0.1, 0},
        {"spectral(1024;0;0,05)", false, 1.0, 0, 0.5},
        {"spectral(1024;0,01)", true, 0.12589, 0.1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        YReverbBuildRecord record = ReverbTestRecord(2);
        record.Length = 2.0;
        record.DampHighEnabled = c.highShelf;
        record.DampHighFrequency = 2000, record.DampHighQ = 0.7, record.DampHighGain = -6;
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, record);
        auto* s = dynamic_cast<YReverbSpectral*>(network.GetRoot());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->BinCoefficients.GetCount(), 512);
        const double framesPerSecond = 48000.0 / 256;  // hop of a quarter frame
        const auto timeOf = [&](double coefficient) {
            // Solves coefficient^(frames) = 0.001 for the time, as 6.9078 is ln(1000): the time to
            // fall by 60 dB. A decay of 2 s at 187.5 frames per second is a coefficient of about
            // 0.98175.
            return -6.907755278982137 / (std::log(coefficient) * framesPerSecond);
        };
        // Bin 1 lies at 46.9 Hz, far below the 2000 Hz shelf, so it keeps the slot's full length
        // in every case. Bin 511 lies near 23953 Hz, well above it, and with the shelf on falls in
        // about 0.25 s.
        EXPECT_NEAR(timeOf(s->BinCoefficients[1].Decay), 2.0, 1e-3);
        EXPECT_NEAR(timeOf(s->BinCoefficients[511].Decay) / 2.0, c.highBinScale, 2e-3);
        if (c.attack > 0) {
            EXPECT_NEAR(timeOf(s->BinCoefficients[7].Attack), c.attack, 1e-9);
        } else {
            EXPECT_EQ(s->BinCoefficients[7].Attack, 0.0);
        }
        if (c.hold > 0) {
            EXPECT_NEAR(timeOf(s->BinCoefficients[7].Hold), c.hold, 1e-9);
        } else {
            EXPECT_EQ(s->BinCoefficients[7].Hold, 0.0);
        }
    }
}

TEST(ReverbSpectral, PhasesComeFromItsOwnSeededGenerators) {
    const Channels x = ReverbTestSignal(2, 20000, 6);
    const auto render = [&](uint64_t seed) {
        YReverbNetwork network;
        BuildReverbNetwork(network, "spectral(512)", ReverbTestRecord(2));
        // Seeding has to follow the build, which creates the processor, and precede the first
        // block. A fresh network per call keeps one render's state out of the next.
        dynamic_cast<YReverbSpectral*>(network.GetRoot())->SeedPhases(seed);
        return RenderReverb(network, x, {700}, false);
    };
    const Channels a = render(11);
    EXPECT_EQ(render(11), a);
    EXPECT_NE(render(12), a);
    EXPECT_NE(a[0], a[1]) << "each channel draws its own phases";
}

}  // namespace
