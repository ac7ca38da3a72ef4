/*
 * Drives a dynamics processor with synthetic signals and compares the audio, gains, levels and
 * meters it yields with values worked out by hand or taken from the curve. Most tests share one
 * fixture: a test changes its settings or the processor's public options, calls Apply to hand them
 * over and reserve storage, then calls Run, which feeds the buffers through ProcessDetector block
 * by block. Processing is in place, so a test that needs the input afterwards copies it first.
 * With gainsOnly set, the buffers come back holding gains instead of signal. Channel states
 * persist between Run calls, which the release and fade tests rely on.
 */
#include "dsp/dynamics/YDynamicsProcessor.h"

#include "plugin/parameters/YStoreContext.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr int32_t kBlock = 256;

// Inverse of Level for positive levels: Db(0.5) is about -6.02, and Level(-6.02) gives back about
// 0.5. Zero would give minus infinity.
double Db(double level) { return 20 * std::log10(level); }
double Level(double db) { return std::pow(10.0, db / 20); }

// A processor on `channels` channels with a ratio-4 curve at 0.5 (or 1:1)
// in the linear domain, and a detector that follows its input at once.
struct Fixture {
    // Only fills in starting values. Nothing has been prepared yet, so a test can still change
    // settings and processor options before it calls Apply.
    explicit Fixture(int32_t channelCount, bool compress = true, double rmsSeconds = 0) : channels(channelCount) {
        processor.InitSideChain(nullptr);
        processor.UpdateSideChain(kRate);
        settings.SampleRate = kRate;
        settings.Attack = 0;
        settings.Release = 0;
        settings.RMSLength = rmsSeconds;
        settings.TransferDomain = 0;
        YTransferBand band;
        band.threshold = 0.5;
        band.ratio = 4;
        // Passing a band count of 0 leaves the band unused and yields the 1:1 curve, so the same
        // path serves tests that want no compression.
        YDynamicsProcessor::BuildTransferCurve(&band, compress ? 1 : 0, nullptr, settings.TransferCurve, 0, true);
        states = std::vector<YDynamicsChannelState>(size_t(channels));
    }
    // Call once after the options are set and before the first Run. It resets the channel states,
    // so a test that changes settings in mid-stream calls UpdateSideChainFilters itself instead,
    // to keep what the detector has built up.
    void Apply() {
        processor.UpdateSideChainFilters(settings);
        for (YDynamicsChannelState& st : states) {
            processor.ResetChannelState(st);
            processor.ApplyToChannelState(st);
        }
        // 8192 is the longest block used by the tests here. A test with longer blocks has to raise
        // it, since the allocation checks count on storage being reserved at this point.
        processor.Prepare(8192, channels, states.data());
    }
    // Runs whole blocks in place.
    void Run(std::vector<std::vector<float>>& audio, bool gainsOnly = false, int32_t block = kBlock) {
        const size_t total = audio[0].size();
        for (size_t at = 0; at < total; at += size_t(block)) {
            // The last block may be shorter: 1000 samples in blocks of 256 run as 256, 256, 256
            // and 232.
            const int32_t n = int32_t(std::min<size_t>(size_t(block), total - at));
            std::vector<float*> ptr;
            for (auto& ch : audio) ptr.push_back(ch.data() + at);
            // The same pointers serve as input and output, so a second Run on the same buffers
            // hears the result of the first.
            processor.ProcessDetector(ptr.data(), ptr.data(), nullptr, n, channels, states.data(), gainsOnly);
        }
    }
    int32_t channels;
    YDynamicsProcessor processor;
    // Run does not pass these on. A change made after Apply needs another call to
    // UpdateSideChainFilters.
    YDynamicsSettings settings;
    std::vector<YDynamicsChannelState> states;
};

// The phase is computed from kRate, so the frequency holds only for a processor running at that
// rate. The default 1000 Hz has a period of exactly 48 samples.
std::vector<float> Sine(double amplitude, size_t n, double frequency = 1000) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * i / kRate));
    return v;
}

// The gain of the ratio-4 curve at full scale: its top point lies 3/4 of
// the knee's 6.02 dB below 0 dB.
double FullScaleGain() { return Level(Db(0.5) * 3 / 4); }

// Eleven amplitudes from -30 to 0 dB. The RMS lies 3.01 dB below the amplitude, so at -3 dB it is
// about 0.5006, just over the knee at 0.5, and the steps below that stay under the knee.
TEST(YDynamicsProcessor, SteadySinesFollowTheStaticCurve) {
    for (double db = -30; db <= 0; db += 3) {
        // A 10 ms RMS window holds whole periods of a 1 kHz sine: the level is
        // its RMS value at every sample once the window is full.
        Fixture f(1, true, 0.010);
        f.Apply();
        const double amplitude = Level(db);
        std::vector<std::vector<float>> audio = {Sine(amplitude, 4800)};
        const std::vector<float> input = audio[0];
        f.Run(audio);
        const double rms = amplitude / std::sqrt(2.0);
        // The expected gain is read from the curve that the processor was given, so this checks
        // the detector and the gain stage, not the shape of the curve.
        const double expected = f.settings.TransferCurve.ValueAt(rms) / rms;
        // The window is 480 samples long. Starting at 2400 leaves five windows for the level to
        // become steady.
        for (size_t i = 2400; i < input.size(); ++i) {
            // Near a zero crossing the quotient of output and input magnifies rounding errors, so
            // those samples are skipped.
            if (std::fabs(input[i]) < 0.2 * amplitude) continue;
            ASSERT_NEAR(audio[0][i] / input[i], expected, 2e-4 * expected) << db << " dB, sample " << i;
        }
    }
}

TEST(YDynamicsProcessor, FullLinkGivesEqualGainsFromOneState) {
    Fixture f(2);
    f.Apply();
    std::vector<std::vector<float>> audio = {Sine(0.9, 2048), Sine(0.1, 2048, 700)};
    const std::vector<std::vector<float>> input = audio;
    f.Run(audio);
    EXPECT_EQ(f.processor.GetStatesInUse(), 1);
    // The second state must stay untouched when one state serves both channels. A level other than
    // 0 would mean that a second detector had run.
    EXPECT_EQ(f.states[1].detector.level, 0);
    for (size_t i = 100; i < 2048; ++i) {
        // The limits scale with the two amplitudes, 0.9 and 0.1, and keep both quotients away from
        // division by almost nothing.
        if (std::fabs(input[0][i]) < 0.05 || std::fabs(input[1][i]) < 0.01) continue;
        ASSERT_NEAR(audio[0][i] / input[0][i], audio[1][i] / input[1][i], 1e-4) << i;
    }
}

// At a link of 0.5 a channel's power is three quarters its own and one quarter the other's.
// Channel 0 reads sqrt(4 * (0.0675 + 0.0025)), about 0.529, and channel 1 reads sqrt(4 * (0.0075 +
// 0.0225)), about 0.346.
TEST(YDynamicsProcessor, PartialLinkMixesTheChannelsPowers) {
    Fixture f(2);
    f.processor.LinkChannels = 0.5;
    f.processor.LevelMeterOn = true;
    f.settings.InputGain = 2;
    f.Apply();
    std::vector<std::vector<float>> audio = {std::vector<float>(64, 0.3f), std::vector<float>(64, 0.1f)};
    f.Run(audio, true);
    EXPECT_EQ(f.processor.GetStatesInUse(), 2);
    // The mixing is done on powers, so an input gain of 2 counts as 4 under the root.
    const double g = 4;  // InputGain squared
    EXPECT_NEAR(f.states[0].detector.levelMeter[10], std::sqrt(g * (0.75 * 0.09 + 0.25 * 0.01)), 1e-6);
    EXPECT_NEAR(f.states[1].detector.levelMeter[10], std::sqrt(g * (0.75 * 0.01 + 0.25 * 0.09)), 1e-6);
}

// Inversion touches the processed part only: with mix 0 the output is the plain input even when
// Invert is set. FullScaleGain is about 0.595, so an even mix gives about 0.797.
TEST(YDynamicsProcessor, BypassInvertAndMix) {
    const struct {
        bool bypass, invert;
        double mix;
        double gain;  // for a full-scale constant through the ratio-4 curve
    } cases[] = {
        {true, false, 1, 1},
        {false, false, 1, FullScaleGain()},
        {false, true, 1, -FullScaleGain()},
        {false, true, 0, 1},
        {false, false, 0.5, 0.5 + 0.5 * FullScaleGain()},
    };
    for (const auto& c : cases) {
        Fixture f(1);
        f.processor.Bypass = c.bypass;
        f.settings.Invert = c.invert;
        f.settings.Mix = c.mix;
        f.Apply();
        std::vector<std::vector<float>> audio = {std::vector<float>(512, 1.0f)};
        f.Run(audio);
        EXPECT_NEAR(audio[0][500], c.gain, 1e-5) << c.bypass << c.invert << c.mix;
    }
}

// Passing the signal in place, the detector reads the block before the
// constant gain overwrites it: it stands where a working detector stands,
// whatever gain the signal passes at.
TEST(YDynamicsProcessor, PassingInPlaceTheDetectorHearsTheInput) {
    // The constant gain is 1 - mix + mix * outputGain, which makes 0.25, 2.5 and 1 for these
    // cases. A detector that read the block after the gain would show a different level in the
    // first two.
    const struct { double mix, outputGain; } cases[] = {{1, 0.25}, {0.5, 4}, {1, 1}};
    for (const auto& c : cases) {
        double level[2] = {};
        for (const bool bypass : {true, false}) {
            Fixture f(1);
            f.settings.Mix = c.mix;
            f.settings.OutputGain = c.outputGain;
            f.processor.Bypass = bypass;
            f.Apply();
            std::vector<std::vector<float>> audio = {Sine(0.5, 1000)};
            const std::vector<float> input = audio[0];
            f.Run(audio);
            level[bypass ? 0 : 1] = f.states[0].detector.level;
            if (bypass) {
                const float gain = float(1 - c.mix + c.mix * c.outputGain);
                // Exact equality is intended: bypass is one float multiplication per sample, with
                // the gain rounded to float beforehand.
                for (size_t i = 0; i < input.size(); ++i) ASSERT_EQ(audio[0][i], input[i] * gain) << i;
            }
        }
        // Guards the comparison that follows, which two idle detectors at 0 would also pass. The
        // sine ends 0.8125 of the way through a period, at about -0.46, well away from a zero
        // crossing.
        EXPECT_GT(level[1], 0.1);
        EXPECT_EQ(level[0], level[1]) << "mix " << c.mix << ", output gain " << c.outputGain;
    }
}

TEST(YDynamicsProcessor, LookAheadDelaysTheAudioExactly) {
    // A block of 1 is shorter than the delay of 37, so delayed samples have to survive many calls.
    // Blocks of 100 and 256 are longer than the delay.
    for (int32_t block : {1, 100, 256}) {
        Fixture f(1, false);
        f.processor.LookAheadDelay = 37;
        f.Apply();
        std::mt19937 random(7);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        std::vector<float> input(1000);
        for (float& x : input) x = u(random);
        std::vector<std::vector<float>> audio = {input};
        f.Run(audio, false, block);
        for (size_t i = 0; i < input.size(); ++i) {
            // The first 37 outputs come from an empty delay line and are silent; from then on
            // sample i carries input i - 37. The 1:1 curve leaves the delay as the only change.
            const float want = i < 37 ? 0.0f : input[i - 37];
            ASSERT_NEAR(audio[0][i], want, 2e-6) << "block " << block << " sample " << i;
        }
        // Gains only: no delay, and 1:1 gains of 1.
        std::vector<std::vector<float>> gains = {input};
        f.Run(gains, true, block);
        EXPECT_NEAR(gains[0][5], 1.0f, 1e-4);
    }
}

// Right after a reset the processor must not report a running release as
// settled; once the release has run out it does.
TEST(YDynamicsProcessor, IsSettledAfterAReset) {
    Fixture f(1);
    f.settings.Release = 0.5;
    f.settings.ReleaseMode = 1;  // linear release: reaches 0
    f.Apply();
    std::vector<std::vector<float>> loud = {std::vector<float>(256, 0.8f)};
    f.Run(loud);
    f.processor.ResetChannelState(f.states[0]);
    f.processor.ApplyToChannelState(f.states[0]);
    // The buffer now holds the output of the first pass, not 0.8. It is still loud enough to start
    // a new release from the freshly reset state.
    f.Run(loud);
    EXPECT_FALSE(f.processor.IsSettled(1, f.states.data()));
    std::vector<std::vector<float>> silence = {std::vector<float>(256, 0.0f)};
    f.Run(silence);
    EXPECT_FALSE(f.processor.IsSettled(1, f.states.data())) << "the release is still falling";
    bool settled = false;
    // The bound is generous: 2000 blocks of 256 samples are about 10.7 seconds, against a release
    // of 0.5 seconds. It only stops the test from hanging if the level never settles.
    for (int i = 0; i < 2000 && !settled; ++i) {
        f.Run(silence);
        settled = f.processor.IsSettled(1, f.states.data());
    }
    EXPECT_TRUE(settled);
    EXPECT_LT(f.states[0].detector.level, 1e-5);
}

// With the side chain playing, the outputs are the filtered side chain
// (without its three-phase stage), not the processed audio.
TEST(YDynamicsProcessor, SideChainPlayOutputsTheFilteredSideChain) {
    Fixture f(1);
    lh::dsp::YSideChainSettings& sc = f.processor.GetSideChain();
    sc.EnabledSideChain = 1;
    sc.SideChainMinF = 1000;
    // Switched on so that there is a stage to leave out; with it off, the comparison could not
    // tell whether playback skips it.
    sc.ThreePhaseFiltering = 1;
    f.processor.SideChainPlay = true;
    f.Apply();
    std::vector<std::vector<float>> audio = {Sine(0.5, 1024, 300)};
    std::vector<float> expected(1024);
    lh::dsp::YSideChainChannelState reference;
    sc.PrepareChannelState(reference);
    sc.ClearChannelState(reference);
    // Has to run before f.Run, which overwrites the input in place. The separate reference state
    // starts cleared, so its filter history matches that of the freshly applied processor.
    sc.ProcessChannel(reference, audio[0].data(), expected.data(), 1024, false);
    f.Run(audio);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(audio[0][i], expected[i]) << i;
    // Unfiltered, sample 900 would be about -0.35, because 300 Hz has a period of 160 samples and
    // 900 is 5.625 periods. Passing the signal through unchanged would therefore fail here.
    EXPECT_LT(std::fabs(audio[0][900]), 0.2f) << "300 Hz is mostly gone through the 1 kHz high-pass";
}

TEST(YDynamicsProcessor, StoreWalk) {
    YDynamicsProcessor p;
    p.InitSideChain(nullptr);
    YXmlNode node("Dynamics"_ys);
    YStoreContext storing{YStoreContext::kStoring, &node};
    p.Store(storing, false);
    for (const char* key : {"LinkChannels", "SideChainPlay", "SideChainSecondaryChannel", "LookAheadDelay"}) {
        EXPECT_TRUE(node.HasAttribute(YHashedString(YString::FromCString(key)))) << key;
    }
    // TrueRMS is read when present but not written here, so stored nodes do not carry it.
    EXPECT_FALSE(node.HasAttribute(YHashedString("TrueRMS"_ys)));

    YXmlNode wild("Dynamics"_ys);
    // Out-of-range numbers are clamped on loading, not rejected: 7 becomes 1, and the huge delay
    // becomes the maximum.
    wild.SetAttribute(YHashedString("LinkChannels"_ys), YVariant::FromDouble(7));
    wild.SetAttribute(YHashedString("LookAheadDelay"_ys), YVariant::FromInt(2000000000));
    wild.SetAttribute(YHashedString("TrueRMS"_ys), YVariant::FromInt(0));
    YStoreContext loading{0, &wild};
    p.LookAheadDelay = 12;
    p.Store(loading, false);
    EXPECT_EQ(p.LinkChannels, 1);
    EXPECT_EQ(p.LookAheadDelay, YDynamicsProcessor::kMaxLookAheadDelay);
    EXPECT_FALSE(p.TrueRMS);

    YXmlNode empty("Dynamics"_ys);
    YStoreContext loadingEmpty{0, &empty};
    p.LookAheadDelay = 12;
    p.Store(loadingEmpty, false);
    EXPECT_EQ(p.LookAheadDelay, 12) << "absent keys leave the values";
    // TrueRMS is the exception to the rule above: the previous load set it to false, and a node
    // without the key turns it back to true.
    EXPECT_TRUE(p.TrueRMS);
}

// Every rate and block length, stereo with a partial link and look-ahead:
// the steady blocks allocate nothing and give finite, non-denormal output.
TEST(YDynamicsProcessor, SteadyProcessingIsRealTimeSafe) {
    for (double rate : {22050.0, 48000.0, 384000.0}) {
        for (int32_t block : {1, 31, 1024, 8192}) {
            Fixture f(2);
            f.settings.SampleRate = rate;
            f.settings.Attack = 0.002;
            f.settings.Release = 0.05;
            f.settings.RMSLength = 0.001;
            f.processor.LinkChannels = 0.3;
            f.processor.LookAheadDelay = 64;
            f.processor.LevelMeterOn = f.processor.GainMeterOn = true;
            lh::dsp::YSideChainSettings& sc = f.processor.GetSideChain();
            sc.EnabledSideChain = 1;
            sc.SideChainMinF = 80;
            sc.DynamicsPsychoAcousticPrefiltering = 1;
            sc.ThreePhaseFiltering = 1;
            sc.SideChainEqEnabled = 1;
            // The fixture's constructor set the side chain up for kRate, so it has to be updated
            // again for the rate under test, after its options are changed and before Apply.
            f.processor.UpdateSideChain(rate);
            f.Apply();
            std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
            float* out[2] = {left.data(), right.data()};
            // At least four rounds, so that both the loud and the silent half span several blocks:
            // 8192 would give only 2, while 31 gives 528.
            const int32_t rounds = std::max(4, 16384 / block);
            // Created after the buffers and after Apply, so that set-up allocations are not
            // counted.
            lh::test::AllocationCounter counter;
            for (int32_t r = 0; r < rounds; ++r) {
                for (int32_t i = 0; i < block; ++i) {
                    // The second half is silent because decaying filter and detector tails are
                    // where denormal numbers would appear.
                    left[size_t(i)] = r < rounds / 2 ? float(std::sin(i * 0.01)) : 0.0f;
                    right[size_t(i)] = 0.5f * left[size_t(i)];
                }
                f.processor.ProcessDetector(out, out, nullptr, block, 2, f.states.data(), false);
                for (const std::vector<float>* ch : {&left, &right}) {
                    for (float v : *ch) {
                        ASSERT_TRUE(std::isfinite(v));
                        // The limit lies far above the smallest normal float, about 1.2e-38, so
                        // values are caught well before they become denormal.
                        ASSERT_TRUE(v == 0 || std::fabs(v) >= 1e-30f) << v;
                    }
                }
            }
            EXPECT_EQ(counter.Count(), 0) << rate << " " << block;
        }
    }
}

}  // namespace

// Hosts change the block length from call to call; the meters follow each
// block's length within the storage reserved at set-up, through every road
// that writes them (detector, silence, bypass), linked or not.
TEST(YDynamicsProcessor, MetersFollowChangingBlockLengthsWithoutAllocating) {
    // Long and short blocks alternate so that the meters have to shrink and grow again, up to the
    // full 8192 samples reserved by Apply.
    constexpr int32_t kLengths[] = {1024, 31, 512, 1, 8192, 64, 7, 1000, 2, 4096};
    for (double link : {1.0, 0.3, 0.0}) {
        Fixture f(2);
        f.processor.LinkChannels = link;
        f.processor.LevelMeterOn = f.processor.GainMeterOn = true;
        f.Apply();
        std::vector<float> left(8192), right(8192);
        float* out[2] = {left.data(), right.data()};
        lh::test::AllocationCounter counter;
        for (int32_t round = 0; round < 3; ++round) {
            for (int32_t n : kLengths) {
                for (int32_t i = 0; i < n; ++i) {
                    left[size_t(i)] = float(std::sin(i * 0.01));
                    right[size_t(i)] = 0.5f * left[size_t(i)];
                }
                switch (round) {
                    case 0: f.processor.ProcessDetector(out, out, nullptr, n, 2, f.states.data(), false); break;
                    case 1: f.processor.ProcessSilence(n, 2, f.states.data()); break;
                    default: f.processor.SetBypassMeters(f.states[0].detector, n); break;
                }
                // SetBypassMeters is called for the first state only, and a full link keeps a
                // single state in use. In those cases the second state's meters are not expected
                // to follow.
                const int32_t inUse = round == 2 || link == 1.0 ? 1 : 2;
                for (int32_t c = 0; c < inUse; ++c) {
                    EXPECT_EQ(f.states[size_t(c)].detector.levelMeter.GetCount(), n) << link << " " << round;
                    EXPECT_EQ(f.states[size_t(c)].detector.gainMeter.GetCount(), n) << link << " " << round;
                }
            }
        }
        EXPECT_EQ(counter.Count(), 0) << "link " << link;
    }
}

// New settings change the gain a level gets at once (a new curve, mix or
// output gain); a gain that steps is heard as a click, so the step fades
// out over the settings fade, also where the fade runs over several blocks
// and for every channel whether the channels share one gain, mix their
// levels or keep their own.
TEST(YDynamicsProcessor, NewSettingsFadeTheGainInsteadOfSteppingIt) {
    struct Settings {
        double mix, threshold, outputGain;
    };
    const struct {
        const char* what;
        Settings from, to;
    } cases[] = {
        {"mix up", {0.25, 0.5, 1}, {0.75, 0.5, 1}},
        {"mix to dry", {1, 0.5, 1}, {0, 0.5, 1}},
        {"threshold down", {1, 0.5, 1}, {1, 0.2, 1}},
        {"output gain", {1, 0.5, 1}, {1, 0.5, 0.5}},
    };
    const struct {
        int32_t channels;
        double link;
    } layouts[] = {{1, 1}, {2, 1}, {2, 0.5}, {2, 0}};
    const auto set = [](Fixture& f, const Settings& s) {
        f.settings.ResetKeepingCurves();
        f.settings.Attack = f.settings.Release = 0;
        f.settings.TransferDomain = 0;
        f.settings.Mix = s.mix;
        f.settings.OutputGain = s.outputGain;
        YTransferBand band;
        band.threshold = s.threshold;
        band.ratio = 4;
        YDynamicsProcessor::BuildTransferCurve(&band, 1, nullptr, f.settings.TransferCurve, 0, true);
        f.processor.UpdateSideChainFilters(f.settings);
        // Without ResetChannelState, unlike Apply: the settings change while the processor runs,
        // and the fade has to start from the gain in force.
        for (YDynamicsChannelState& st : f.states) f.processor.ApplyToChannelState(st);
    };
    // Channel c at its own level, so that unlinked channels gain apart.
    const auto levels = [](int32_t channels, size_t n) {
        std::vector<std::vector<float>> x;
        for (int32_t c = 0; c < channels; ++c) x.emplace_back(n, c == 0 ? 1.0f : 0.8f);
        return x;
    };
    const int32_t fade = int32_t(YDynamicsProcessor::kSettingsFadeSeconds * kRate);
    for (const auto& layout : layouts) {
        for (const int32_t block : {32, 4096}) {
            for (const auto& c : cases) {
                const auto start = [&](Fixture& f) {
                    f.processor.LinkChannels = layout.link;
                    f.Apply();
                };
                // The gain each level settles to under the new settings.
                Fixture fresh(layout.channels);
                // This fixture never plays the old settings, so its last gain serves as the target
                // that the fade must end on.
                start(fresh);
                set(fresh, c.to);
                std::vector<std::vector<float>> steady = levels(layout.channels, 256);
                fresh.Run(steady, true, block);

                Fixture f(layout.channels);
                start(f);
                set(f, c.from);
                std::vector<std::vector<float>> before = levels(layout.channels, 1024);
                f.Run(before, true, block);
                set(f, c.to);
                // Four fade lengths leave time for the fade to finish, so the last gain can be
                // compared closely with the steady one.
                std::vector<std::vector<float>> after = levels(layout.channels, size_t(4 * fade));
                f.Run(after, true, block);
                for (int32_t ch = 0; ch < layout.channels; ++ch) {
                    SCOPED_TRACE(testing::Message() << c.what << " at block " << block << ", channel " << ch << " of "
                                                    << layout.channels << " linked " << layout.link);
                    const std::vector<float>& g = after[size_t(ch)];
                    const double total =
                        std::fabs(double(steady[size_t(ch)].back()) - double(before[size_t(ch)].back()));
                    // Without a real difference between the old and new gain, the slope check
                    // would prove nothing. For "mix up" on channel 0 the gain goes from about
                    // 0.899 to 0.696, a change of about 0.203.
                    ASSERT_GT(total, 0.05);
                    // Starts with the step across the boundary between the two runs, the place
                    // where an unfaded change would jump by the whole amount.
                    double steepest = std::fabs(double(g[0]) - double(before[size_t(ch)].back()));
                    for (size_t i = 1; i < g.size(); ++i)
                        steepest = std::max(steepest, std::fabs(double(g[i]) - double(g[i - 1])));
                    // A straight ramp moves total / fade per sample. The factor 1.5 leaves room
                    // for a curved one, but not for a step.
                    EXPECT_LE(steepest, 1.5 * total / fade);
                    EXPECT_NEAR(g.back(), steady[size_t(ch)].back(), 1e-6);
                }
            }
        }
    }
}

// Settings that gave no number (a mix or gain of NaN or infinity) leave
// nothing behind: the block after good settings return is a number, as it
// was before any fade joined the gains.
TEST(YDynamicsProcessor, GainsComeBackWholeAfterSettingsThatGaveNoNumber) {
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (const bool mix : {true, false}) {
        for (const double value : bad) {
            SCOPED_TRACE(testing::Message() << (mix ? "mix " : "output gain ") << value);
            Fixture f(1);
            f.Apply();
            std::vector<std::vector<float>> audio = {std::vector<float>(256, 1.0f)};
            f.Run(audio, true);
            (mix ? f.settings.Mix : f.settings.OutputGain) = value;
            f.processor.UpdateSideChainFilters(f.settings);
            // The buffer holds the gains of the first run and may come back full of values that
            // are not numbers.
            f.Run(audio, true);
            (mix ? f.settings.Mix : f.settings.OutputGain) = mix ? 1.0 : 0.5;
            f.processor.UpdateSideChainFilters(f.settings);
            // Refilled so that the detector gets good input again. Otherwise a bad result could
            // come from the buffer instead of from a gain remembered by the processor.
            audio = {std::vector<float>(256, 1.0f)};
            f.Run(audio, true);
            // Checked from the first sample on, because a fade that started from a remembered NaN
            // or infinity would spoil the beginning of the block.
            for (float g : audio[0]) ASSERT_TRUE(std::isfinite(g));
        }
    }
}
