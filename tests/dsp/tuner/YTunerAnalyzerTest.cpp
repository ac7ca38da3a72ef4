/*
 * Tests two tuner engines: one tracks a single pitch and names its note, the other checks eight
 * strings against their set notes. Synthetic tones are fed in blocks; the engines cut them into
 * overlapping frames, analyse the spectra and keep results that the display reads through GetNote,
 * IsDetected and GetDeviation. Settings act only once handed over: ApplySettings passes them to
 * the single-pitch detector, UpdateNoteFrequencies works out the string frequencies. Some tests
 * skip the audio and write the detector's pitch or a spectrum directly. Deviations are in
 * semitones, so 10 cents read as 0.1.
 */
#include "dsp/tuner/YTunerAnalyzer.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr double kE2 = 82.40688922821749;  // note 40 with A4 at 440 Hz

// A tone of `harmonics` equal partials on f0, continuing its phase across
// calls.
class Tone {
public:
    Tone(double f0, double rate, int32_t harmonics, double amplitude)
        : f0_(f0), rate_(rate), harmonics_(harmonics), amplitude_(amplitude) {}
    // Phase comes from the running sample index t_, so blocks taken one after another join without
    // a jump, whatever their sizes. The partials are added without scaling: four at amplitude 0.2
    // can reach at most 0.8.
    std::vector<float> Next(int32_t count) {
        std::vector<float> out(static_cast<size_t>(count));
        for (float& v : out) {
            double s = 0;
            for (int32_t h = 1; h <= harmonics_; ++h) s += std::sin(2 * std::numbers::pi * h * f0_ * t_ / rate_);
            v = static_cast<float>(amplitude_ * s);
            ++t_;
        }
        return out;
    }

private:
    double f0_, rate_;
    int32_t harmonics_;
    double amplitude_;
    int64_t t_ = 0;
};

TEST(YTunerNotes, PitchesNameTheNearestNote) {
    struct Case {
        double pitch, base;
        const char* text;
        double deviation;
    };
    const Case cases[] = {
        {440, 440, "A4", 0},
        {446, 440, "A4", 12 * std::log2(446.0 / 440)},
        {82.41, 440, "E2", 12 * std::log2(82.41 / kE2)},
        {8, 440, "C-1", 12 * std::log2(8 / 8.175798915643707)},
        {466.16, 440, "A#4", 12 * std::log2(466.16 / 466.1637615180899)},
        {261.6255653005986, 440, "C4", 0},
        {432, 432, "A4", 0},
    };
    for (const Case& c : cases) {
        YTunerPitchAnalyzer mono;
        mono.EmbeddedSettings.BaseFrequency = c.base;
        // Setting the pitch directly tests the naming alone, without the detector's own error.
        mono.Detector.Pitch = c.pitch;
        // Starting from 9 exposes a deviation that GetNote leaves unwritten, which a start of 0
        // would hide in the cases that expect 0.
        double pitch = 0, deviation = 9;
        YString text;
        ASSERT_TRUE(mono.GetNote(pitch, deviation, text)) << c.pitch;
        EXPECT_EQ(pitch, c.pitch);
        EXPECT_EQ(text, YString::Literal(c.text)) << c.pitch;
        EXPECT_NEAR(deviation, c.deviation, 1e-9) << c.pitch;
    }
    EXPECT_NEAR(12 * std::log2(446.0 / 440), 0.234, 0.001);
}

TEST(YTunerNotes, NoPitchGivesNoNote) {
    // NaN is listed beside the others because a test such as pitch <= 0 is false for it and would
    // let it through.
    for (double p : {-1.0, 0.0, std::nan("")}) {
        YTunerPitchAnalyzer mono;
        mono.Detector.Pitch = p;
        double pitch = 0, deviation = 7;
        YString text = "kept"_ys;
        EXPECT_FALSE(mono.GetNote(pitch, deviation, text));
        // When GetNote returns false the deviation and text keep what the caller had, so a display
        // can go on showing its last reading.
        EXPECT_EQ(deviation, 7);
        EXPECT_EQ(text, "kept"_ys);
    }
    // A reference the owner wrote out of range is limited where it is used:
    // no logarithm of 0, no negative note index.
    YTunerPitchAnalyzer mono;
    mono.EmbeddedSettings.BaseFrequency = 0;
    mono.Detector.Pitch = 400;
    double pitch, deviation;
    YString text;
    ASSERT_TRUE(mono.GetNote(pitch, deviation, text));
    EXPECT_EQ(text, "A4"_ys) << "the reference is limited to 400 Hz";
    EXPECT_NEAR(deviation, 0, 1e-9);
}

TEST(YTunerFrames, FrameSizesFollowTheRate) {
    EXPECT_EQ(NearestFrameSize(0), 0);
    EXPECT_EQ(NearestFrameSize(2), 2);
    EXPECT_EQ(NearestFrameSize(3), 2) << "a tie gives the smaller";
    EXPECT_EQ(NearestFrameSize(6), 4);
    EXPECT_EQ(NearestFrameSize(7), 8);
    // 15053 is 1331 below 16384 but 6861 above 8192, so nearness decides, not rounding down.
    EXPECT_EQ(NearestFrameSize(15053), 16384);
    // Oversized requests end at the largest FFT frame instead of overflowing the 32-bit result.
    EXPECT_EQ(NearestFrameSize(1e12), kMaxFFTFrameSize);

    struct Case {
        double rate;
        int32_t mono, monoHighAccuracy, poly;
    };
    const Case cases[] = {
        {22050, 8192, 2048, 8192},   {44100, 16384, 4096, 16384},   {48000, 16384, 4096, 16384},
        {96000, 32768, 8192, 32768}, {192000, 65536, 16384, 65536}, {384000, 131072, 32768, 131072},
    };
    for (const Case& c : cases) {
        YTunerPitchAnalyzer mono, accurate;
        // Set before SetSampleRate, which chooses the frame size. High accuracy uses a quarter of
        // the normal frame: 4096 instead of 16384 at 48000.
        accurate.EmbeddedSettings.HighAccuracy = true;
        YTunerAnalyzer poly;
        mono.SetSampleRate(c.rate);
        accurate.SetSampleRate(c.rate);
        poly.SetSampleRate(c.rate);
        EXPECT_EQ(mono.FrameSize, c.mono) << c.rate;
        // The detector keeps its own copy of the frame size, and the two have to agree after a
        // rate change.
        EXPECT_EQ(mono.Detector.FrameSize, c.mono) << c.rate;
        EXPECT_EQ(accurate.FrameSize, c.monoHighAccuracy) << c.rate;
        EXPECT_EQ(poly.FrameSize, c.poly) << c.rate;
        // The peak list has room for one entry per bin, half as many as the frame has samples.
        EXPECT_EQ(poly.Detector.PeakBins.GetCount(), c.poly / 2) << c.rate;
        EXPECT_EQ(poly.Detector.FrameSize, c.poly) << c.rate;
    }
    YTunerPitchAnalyzer mono;
    mono.SetSampleRate(48000);
    mono.SetSampleRate(0.5);
    EXPECT_EQ(mono.FrameSize, 16384) << "a rate below 1 changes nothing";
    EXPECT_EQ(mono.Detector.SampleRate, 48000);
}

TEST(YTunerFrames, NoteFrequenciesFollowTheSettings) {
    YTunerAnalyzer poly;
    // A frequency of -1 marks a string without a note; string 0 has none until one is set below.
    EXPECT_EQ(poly.NoteFrequency[0], -1);
    EXPECT_NEAR(poly.NoteFrequency[1], kE2, 1e-9);
    // Note 69 is A4, so its frequency equals the reference, here 442.
    poly.EmbeddedSettings.Notes[0] = 69;
    poly.EmbeddedSettings.BaseFrequency = 442;
    poly.UpdateNoteFrequencies();
    EXPECT_NEAR(poly.NoteFrequency[0], 442, 1e-9);
    YTunerSettings shared;
    shared.Notes[7] = 81;
    // Once Settings points to another object, that object's values replace the embedded ones. Note
    // 81 is an octave above A4 and gives 2 * 440 = 880; the embedded 442 would have given 884.
    poly.Settings = &shared;
    poly.UpdateNoteFrequencies();
    EXPECT_NEAR(poly.NoteFrequency[7], 880, 1e-9);
}

// Feeds one hop at a time and records what the display would read.
struct PolyRun {
    struct Frame {
        bool detected[8];
        double deviation[8], median[8];
    };
    std::vector<Frame> frames;

    // The engine must already have its sample rate, since the hop is read from its frame size. The
    // tone is taken by reference, so it continues after the run.
    PolyRun(YTunerAnalyzer& poly, Tone& tone, int32_t count) {
        const int32_t hop = poly.FrameSize - poly.OverlapSamples;
        // Feeds all but one hop of the first frame, so that each later hop completes exactly one
        // frame. With a frame of 8192 and a hop of 1024 this is 7168 samples.
        poly.Feed(tone.Next(poly.FrameSize - hop).data(), poly.FrameSize - hop);
        for (int32_t f = 0; f < count; ++f) {
            // The temporary vector lives until the end of this statement, so its data stays valid
            // during Feed.
            poly.Feed(tone.Next(hop).data(), hop);
            Frame fr;
            for (int32_t i = 0; i < 8; ++i) {
                fr.detected[i] = poly.IsDetected(i);
                fr.deviation[i] = poly.GetDeviation(i);
                fr.median[i] = poly.GetLastMedian(i);
            }
            frames.push_back(fr);
        }
    }
};

TEST(YTunerPoly, AHarmonicToneOnE2FindsStringOne) {
    for (double rate : {48000.0, 192000.0}) {
        for (int32_t harmonics : {1, 3, 4}) {
            YTunerAnalyzer poly;
            poly.EmbeddedSettings.HarmonicCount = harmonics;
            // Needed after the change of HarmonicCount and before feeding, so that the strings are
            // searched at the chosen harmonic.
            poly.UpdateNoteFrequencies();
            poly.SetSampleRate(rate);
            Tone tone(82.41, rate, 4, 0.2);
            PolyRun run(poly, tone, 6);
            const PolyRun::Frame& last = run.frames.back();
            // With one harmonic, strings 5 (B3) and 6 (E4) are searched around
            // their fundamentals, where the tone's third and fourth
            // harmonics lie; from three on, around their n-th harmonic,
            // above the tone.
            for (int32_t i = 0; i < 8; ++i) {
                const bool expected = i == 1 || (harmonics == 1 && (i == 5 || i == 6));
                EXPECT_EQ(last.detected[i], expected) << rate << " n " << harmonics << " string " << i;
            }
            // 82.41 Hz is only about 0.0007 semitone above E2, so the tolerance of 0.005 is what
            // really bounds the reading.
            EXPECT_NEAR(last.deviation[1], 12 * std::log2(82.41 / kE2), 0.005) << rate << " n " << harmonics;
        }
    }
}

// A new deviation is shown only once two successive frames agree within
// 0.1 semitone: never at the first frame (the last median starts at 0),
// and at every change the frame before measured nearly the same.
TEST(YTunerPoly, ADetuneShowsFromTheSecondAgreeingFrame) {
    YTunerAnalyzer poly;
    poly.SetSampleRate(48000);
    // 10 / 1200 of an octave is 10 cents, the 0.1 semitone expected at the end.
    Tone tone(kE2 * std::pow(2.0, 10.0 / 1200), 48000, 4, 0.2);
    PolyRun run(poly, tone, 8);
    // Index of the first frame that shows the detune; -1 means none did, which also fails the
    // check for at least 1 below.
    int32_t shown = -1;
    for (size_t f = 0; f < run.frames.size(); ++f) {
        const double d = run.frames[f].deviation[1];
        // Frame 0 has no predecessor, so it is compared with the engine's starting values of 0.
        const double before = f == 0 ? 0.0 : run.frames[f - 1].deviation[1];
        if (d != before) {
            const double previousMedian = f == 0 ? 0.0 : run.frames[f - 1].median[1];
            EXPECT_LT(std::fabs(d - previousMedian), 0.1) << "frame " << f;
            // A changed deviation is the new median itself, not a blend with the value shown
            // before.
            EXPECT_EQ(d, run.frames[f].median[1]);
        }
        if (shown < 0 && std::fabs(d - 0.1) < 0.005) shown = static_cast<int32_t>(f);
    }
    EXPECT_EQ(run.frames[0].deviation[1], 0.0);
    EXPECT_GE(shown, 1) << "shown before two frames agreed";
    // Allows frames 1 to 3, since the first measurements need not agree with each other yet.
    EXPECT_LE(shown, 3);
    EXPECT_NEAR(run.frames.back().deviation[1], 0.1, 0.005);
}

TEST(YTunerPoly, QuietFramesClearTheFlagsAndKeepTheDeviations) {
    YTunerAnalyzer poly;
    poly.SetSampleRate(48000);
    Tone tone(kE2 * std::pow(2.0, 20.0 / 1200), 48000, 4, 0.2);
    PolyRun run(poly, tone, 5);
    ASSERT_TRUE(poly.IsDetected(1));
    // Read before the quiet spectrum goes in, to prove below that only the flags change.
    const double deviation = poly.GetDeviation(1), median = poly.GetLastMedian(1);
    ASSERT_NEAR(deviation, 0.2, 0.005);

    // Four clean peaks whose loudest reads 9.9: below the floor of 10.
    std::vector<float> spectrum(static_cast<size_t>(poly.FrameSize), 0.0f);
    // Each bin takes two floats, so bin 100 sits at index 200. Its second float stays 0, which
    // makes the magnitude exactly 9.9.
    for (int32_t bin : {100, 200, 300, 400}) spectrum[static_cast<size_t>(2 * bin)] = 9.9f;
    // Handing over a spectrum directly sets the peak height exactly, free of windowing and of
    // audio left from earlier feeding.
    poly.AnalyzeSpectrum(spectrum.data());
    for (int32_t i = 0; i < 8; ++i) EXPECT_FALSE(poly.IsDetected(i)) << i;
    EXPECT_EQ(poly.GetDeviation(1), deviation);
    EXPECT_EQ(poly.GetLastMedian(1), median);

    // The floor sits at a fixed input level: harmonics of amplitude 0.01
    // (peaks near 0.01 N / 4 = 41) are analysed, 0.001 (near 4) are not.
    for (const auto& [amplitude, found] : {std::pair{0.01, true}, std::pair{0.001, false}}) {
        YTunerAnalyzer p;
        p.SetSampleRate(48000);
        Tone t(82.41, 48000, 4, amplitude);
        PolyRun r(p, t, 4);
        EXPECT_EQ(p.IsDetected(1), found) << amplitude;
    }
}

// A poly engine that counts the frames it analyses.
class CountingPoly : public YTunerAnalyzer {
public:
    // Called once per analysed frame. The call must be passed on to the base class, or frames
    // would be counted without updating flags and deviations.
    void OnSpectrum(int32_t n, float* spectrum) override {
        ++frames;
        YTunerAnalyzer::OnSpectrum(n, spectrum);
    }
    int32_t frames = 0;
};

// A host block that holds several hops analyses every frame due in it, in
// order, as hop-sized blocks would: at 22.05 kHz the poly frame is 8192
// samples with a hop of 1024, so one block of 8192 brings eight frames,
// and the detune is shown at its end because two of them agree.
TEST(YTunerPoly, AFrameBurstInsideOneBlockAnalysesEveryFrame) {
    constexpr double kRate = 22050;
    CountingPoly burst, steady;
    for (CountingPoly* p : {&burst, &steady}) p->SetSampleRate(kRate);
    ASSERT_EQ(burst.FrameSize, 8192);
    const int32_t hop = burst.FrameSize - burst.OverlapSamples;
    ASSERT_EQ(hop, 1024);
    Tone tone(kE2 * std::pow(2.0, 10.0 / 1200), kRate, 4, 0.2);
    // The two initialisers run from left to right, so lead takes the first 7168 samples and block
    // continues the tone from there.
    const std::vector<float> lead = tone.Next(burst.FrameSize - hop), block = tone.Next(8192);
    // The lead is one hop short of a frame and triggers no analysis, so the counts below come from
    // the block alone.
    for (CountingPoly* p : {&burst, &steady}) p->Feed(lead.data(), static_cast<int32_t>(lead.size()));
    burst.Feed(block.data(), 8192);
    for (int32_t at = 0; at < 8192; at += hop) steady.Feed(block.data() + at, hop);
    EXPECT_EQ(burst.frames, 8);
    EXPECT_EQ(steady.frames, 8);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(burst.IsDetected(i), steady.IsDetected(i)) << i;
        // Exact equality is right here: both engines analyse the same samples at the same frame
        // positions, so even the rounding matches.
        EXPECT_EQ(burst.GetDeviation(i), steady.GetDeviation(i)) << i;
        EXPECT_EQ(burst.GetLastMedian(i), steady.GetLastMedian(i)) << i;
    }
    EXPECT_TRUE(burst.IsDetected(1));
    EXPECT_NEAR(burst.GetDeviation(1), 0.1, 0.005);
}

// The mono engine likewise: five frames inside one block of 8192 at
// 22.05 kHz leave the pitch that feeding them in small blocks leaves.
TEST(YTunerMono, AFrameBurstInsideOneBlockLeavesThePitchOfSmallBlocks) {
    constexpr double kRate = 22050;
    YTunerPitchAnalyzer burst, steady;
    for (YTunerPitchAnalyzer* m : {&burst, &steady}) {
        m->SetSampleRate(kRate);
        m->ApplySettings();
    }
    ASSERT_EQ(burst.FrameSize, 8192);
    Tone tone(440 * std::pow(2.0, 5.0 / 1200), kRate, 1, 0.5);
    const std::vector<float> signal = tone.Next(4 * 8192);
    // Both loops feed the same 32768 samples, in 4 calls here and in 512 calls of 64 below; only
    // the block size differs.
    for (int32_t at = 0; at < 4 * 8192; at += 8192) burst.FeedLocked(signal.data() + at, 8192);
    for (int32_t at = 0; at < 4 * 8192; at += 64) steady.FeedLocked(signal.data() + at, 64);
    double pitch = 0, deviation = 0, expectedPitch = 0, expectedDeviation = 0;
    YString text, expectedText;
    ASSERT_TRUE(steady.GetNote(expectedPitch, expectedDeviation, expectedText));
    ASSERT_TRUE(burst.GetNote(pitch, deviation, text));
    // Compared exactly with the engine fed in small blocks; the deviation below is checked against
    // the tone's 5 cents instead.
    EXPECT_EQ(pitch, expectedPitch);
    EXPECT_EQ(text, "A4"_ys);
    EXPECT_NEAR(deviation, 0.05, 0.01);
}

TEST(YTunerMono, FindsTheNoteOfASineWithinItsSettings) {
    YTunerPitchAnalyzer mono;
    mono.SetSampleRate(48000);
    mono.ApplySettings();
    Tone tone(440 * std::pow(2.0, 5.0 / 1200), 48000, 1, 0.5);
    // 60 blocks of 1024 are 61440 samples, or 1.28 seconds, several times the frame of 16384.
    for (int32_t i = 0; i < 60; ++i) mono.FeedLocked(tone.Next(1024).data(), 1024);
    double pitch, deviation;
    YString text;
    ASSERT_TRUE(mono.GetNote(pitch, deviation, text));
    EXPECT_EQ(text, "A4"_ys);
    EXPECT_NEAR(deviation, 0.05, 0.01);

    // A range that excludes the tone reaches the detector: no pitch outside
    // it is reported.
    YTunerPitchAnalyzer limited;
    // Written before ApplySettings, which is what carries the limit to the detector.
    limited.EmbeddedSettings.MaxFrequency = 300;
    limited.SetSampleRate(48000);
    limited.ApplySettings();
    EXPECT_EQ(limited.Detector.MaxFrequency, 300);
    for (int32_t i = 0; i < 60; ++i) limited.FeedLocked(tone.Next(1024).data(), 1024);
    // Finding no note is accepted too; what must not happen is a pitch above the limit, such as
    // the tone's own 441 Hz.
    if (limited.GetNote(pitch, deviation, text)) {
        EXPECT_LE(pitch, 300);
    }
}

TEST(YTunerMono, SettingsOutOfRangeAreLimitedOnTheirWayToTheDetector) {
    YTunerPitchAnalyzer mono;
    mono.EmbeddedSettings.MinFrequency = -50;
    mono.EmbeddedSettings.MaxFrequency = 1e9;
    mono.EmbeddedSettings.Stabilization = 1e300;
    mono.EmbeddedSettings.PitchDetectionMode = 9;
    mono.SetSampleRate(48000);
    mono.ApplySettings();
    // Each value goes to the nearest end of its range: -50 Hz becomes 20, 1e9 Hz becomes 20000 and
    // mode 9 becomes 2.
    EXPECT_EQ(mono.Detector.MinFrequency, 20);
    EXPECT_EQ(mono.Detector.MaxFrequency, 20000);
    EXPECT_EQ(mono.Detector.DetectionMode, 2);
    EXPECT_EQ(mono.Detector.StabilizationTime, YTunerPitchAnalyzer::kMaxStabilization);
    // A negative minimum frequency that got through could turn into a negative bin index.
    EXPECT_GE(mono.Detector.MinBin, 0);
}

TEST(YTunerEngines, FeedingAllocatesNothingFromTheFirstBlock) {
    for (double rate : {22050.0, 48000.0, 384000.0}) {
        for (int32_t block : {1, 64, 8192}) {
            YTunerPitchAnalyzer mono;
            YTunerAnalyzer poly;
            poly.UpdateNoteFrequencies();
            mono.SetSampleRate(rate);
            poly.SetSampleRate(rate);
            mono.ApplySettings();
            Tone tone(110, rate, 4, 0.2);
            const std::vector<float> signal = tone.Next(block);
            // Covers at least 0.6 seconds, longer than the longest frame at these rates, so
            // analysis runs inside the count. At 48000 with blocks of 64 this is 28800 / 64 + 2 =
            // 452 blocks.
            const int32_t blocks = static_cast<int32_t>(rate * 0.6) / block + 2;
            // Built last, after the engines, their settings and the signal, so that only the
            // feeding is counted.
            lh::test::AllocationCounter counter;
            // The same block is fed again and again; only allocations are checked, so the tone
            // need not continue its phase.
            for (int32_t i = 0; i < blocks; ++i) {
                mono.FeedLocked(signal.data(), block);
                poly.Feed(signal.data(), block);
            }
            EXPECT_EQ(counter.Count(), 0) << rate << " " << block;
        }
    }
}

// The audio thread feeds both engines while the GUI thread reads the notes,
// applies settings and reads the strings: a data race shows under the
// thread sanitizer, a torn reading as a note text without a pitch.
TEST(YTunerEngines, DisplayReadsWhileFeeding) {
    YTunerPitchAnalyzer mono;
    YTunerAnalyzer poly;
    mono.SetSampleRate(48000);
    poly.SetSampleRate(48000);
    mono.ApplySettings();
    Tone tone(82.41, 48000, 4, 0.2);
    const std::vector<float> signal = tone.Next(48000);
    std::atomic<bool> done{false};
    // The lambda captures by reference, so the engines, signal and flag must outlive the thread;
    // the join below ensures this.
    std::thread audio([&] {
        // The condition admits only whole blocks: 187 of them, leaving the last 128 samples
        // unused.
        for (size_t at = 0; at + 256 <= signal.size(); at += 256) {
            mono.FeedLocked(signal.data() + at, 256);
            poly.Feed(signal.data() + at, 256);
        }
        done = true;
    });
    int32_t reads = 0;
    // The lower bound of 10 reads keeps the checks running even if the audio thread finishes
    // before this loop gets going.
    while (!done || reads < 10) {
        double pitch, deviation;
        YString text;
        if (mono.GetNote(pitch, deviation, text)) {
            // Keep to EXPECT inside this loop: a failing ASSERT would return before the join, and
            // destroying a joinable std::thread ends the program.
            EXPECT_GT(pitch, 0);
            EXPECT_FALSE(text.IsEmpty());
        }
        // Alternating the value makes each ApplySettings carry a real change while frames are
        // being analysed. The embedded settings are written by this thread alone.
        mono.EmbeddedSettings.Stabilization = reads % 2 ? 0.1 : 0.2;
        mono.ApplySettings();
        for (int32_t i = 0; i < YTunerAnalyzer::kStrings; ++i) {
            EXPECT_TRUE(std::isfinite(poly.GetDeviation(i)));
            (void)poly.IsDetected(i);
        }
        ++reads;
    }
    audio.join();
    // Read after the join, when all 47872 samples are in and the result no longer depends on
    // timing.
    EXPECT_TRUE(poly.IsDetected(1));
}

}  // namespace
