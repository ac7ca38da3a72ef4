/*
 * Compiles ADSR settings into a curve measured in samples, then runs voices along that curve and
 * compares both with numbers worked out by hand. The curve tests read stage ends, envelope points
 * and tremolo increments from the compiled Curve. The voice tests trigger with ProcessStep, often
 * move Position by hand to reach a stage, and read levels through StepValue. Settings take effect
 * only once compiled, so a test that changes a field afterwards calls UpdateTempoAndTremolo before
 * it looks at the curve again. Two tests count allocations, because tempo changes, triggers and
 * steps must make none once the lists have their size.
 */
#include "core/variant/YRandom.h"
#include "dsp/generators/YADSR.h"
#include "tests/dsp/generators/GeneratorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace gentest;

namespace {

// At this rate 10 ms are 480 samples, so the stage ends expected below are mostly whole numbers.
constexpr double kRate = 48000;

// An ADSR set up as its owner does: rate, settings, compiled.
std::unique_ptr<YADSR> MakeADSR(const std::function<void(YADSR&)>& set = {}) {
    // The settings go into Active and are then copied to Staged, so both sets agree when Update
    // compiles the curve. The rate must be set before that, since stage ends are counted in
    // samples.
    auto a = std::make_unique<YADSR>();
    a->SampleRate = kRate;
    if (set) set(*a);
    a->Staged = a->Active;
    a->Update();
    return a;
}

// Copies the envelope's points as (sample position, level) pairs, so that two curves can be
// compared with ==. The vector allocates, so call this outside the span of an AllocationCounter.
std::vector<std::pair<double, double>> Points(const YEnvelope& e) {
    std::vector<std::pair<double, double>> p;
    for (int32_t i = 0; i < e.GetPointCount(); ++i) p.emplace_back(e.Point(i).x, e.Point(i).y);
    return p;
}

TEST(YADSR, DefaultCurveAt48kHz) {
    const auto a = MakeADSR();
    const YADSRCurve& c = a->Curve;
    EXPECT_EQ(c.DelayEnd, 0);
    EXPECT_EQ(c.AttackEnd, 480);
    EXPECT_EQ(c.HoldEnd, 480);
    EXPECT_EQ(c.DecayEnd, 960);
    EXPECT_EQ(c.SustainEnd, 3360);
    EXPECT_EQ(c.ReleaseEnd, 5760);
    const auto p = Points(a->CurveEnvelope);
    ASSERT_EQ(p.size(), 5u);
    // The fourth point lies 1e-10 samples before SustainEnd at 3360. The tolerance of 1e-9 on
    // positions covers that gap, while levels must match exactly.
    const double want[5][2] = {{0, 0}, {480, 1}, {960, 0.5}, {3359.9999999999, 0.5}, {5760, 0}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(p[i].first, want[i][0], 1e-9) << i;
        EXPECT_EQ(p[i].second, want[i][1]) << i;
    }
    EXPECT_FALSE(c.TremoloActive);
    EXPECT_EQ(c.FadeOutDecrement, 1.0);  // no tremolo to fade
    const auto tremolo = MakeADSR([](YADSR& s) { s.Active.Tremolo = 0.5; });
    // The fade-out lasts as long as the release: 5760 - 3360 = 2400 samples, so each sample takes
    // off 1/2400.
    EXPECT_NEAR(tremolo->Curve.FadeOutDecrement, 1.0 / 2400, 1e-15);
}

TEST(YADSR, TimesSnapToTheTempo) {
    const struct {
        int32_t mode;
        double time, snapped;
    } cases[] = {
        {1, 0.3, 0.5}, {1, 0.2, 0.25}, {5, 0.2, 0.25}, {5, 0.3, 0.375}, {2, 0.5, 2.0 / 3}, {2, 0.3, 1.0 / 3},
        {2, 0.7, 1.0}, {7, 0.7, 1.0},  {0, 0.3, 0.3},  {1, -2, 0},      {1, 0, 0},
    };
    // The tempo is left at its default, where a beat lasts 0.5 s. Synced times round up, never to
    // the nearest step: in mode 1 the beat is halved while it still covers the time, so 0.3 gives
    // 0.5 although 0.25 is closer, and 0.2 gives 0.25. Mode 0 leaves the time alone, and a
    // negative time becomes 0.
    YADSR a;
    for (const auto& c : cases) {
        a.ADSRTempoSync = c.mode;
        EXPECT_NEAR(a.SnapTime(c.time), c.snapped, 1e-12) << GetADSRSyncName(c.mode) << " " << c.time;
    }
    const struct {
        int32_t mode;
        double stretch;
    } stretches[] = {{0, 0.05}, {1, 0.0625}, {5, 0.125}, {2, 1.0 / 12}, {7, 0.5}};
    // The default sustain stretch of 0.05 s is snapped by the same rule. In mode 1 the halvings
    // run 0.5, 0.25, 0.125, 0.0625, and the next, 0.03125, would be too short.
    for (const auto& s : stretches) {
        a.ADSRTempoSync = s.mode;
        EXPECT_NEAR(a.SnapSustainStretch(), s.stretch, 1e-12) << GetADSRSyncName(s.mode);
    }
}

TEST(YADSR, CurveShapesFromTheSettings) {
    const auto hold = MakeADSR([](YADSR& a) {
        a.Active.Attack = 1;
        a.Active.Hold = 0.0000001;
    });
    // The hold asked for is 0.0048 samples long, yet the stage gets 48 samples, which is 1 ms.
    // With the default settings HoldEnd equals AttackEnd, so this minimum applies to a hold above
    // zero.
    EXPECT_EQ(hold->Curve.HoldEnd - hold->Curve.AttackEnd, 48);
    const auto silentSustain = MakeADSR([](YADSR& a) { a.Active.Sustain = 0; });
    const auto p = Points(silentSustain->CurveEnvelope);
    ASSERT_EQ(p.size(), 6u);
    // With a sustain of 0 the release would have no height to fall from, so a sixth point puts the
    // curve at 0.5 at SustainEnd. A voice then scales the release curve to its own level.
    EXPECT_EQ(p[4], std::make_pair(silentSustain->Curve.SustainEnd, 0.5));
    const auto full = MakeADSR([](YADSR& a) { a.Active.Sustain = 1; });
    EXPECT_EQ(Points(full->CurveEnvelope).size(), 4u);  // no decay-end point
    const auto delayed = MakeADSR([](YADSR& a) {
        a.Active.Delay = 0.01;
        a.Active.Attack = -3;  // counts as 0
    });
    EXPECT_EQ(delayed->Curve.DelayEnd, 480);
    EXPECT_EQ(delayed->Curve.AttackEnd, 480);
    const auto drawn = MakeADSR([](YADSR& a) { a.CustomShape = true; });
    EXPECT_EQ(drawn->Curve.AttackEnd, 480);
    // A drawn curve goes straight from attack to sustain: 480 + 2400 leaves out the 480 samples of
    // the default decay.
    EXPECT_EQ(drawn->Curve.SustainEnd, 480 + 2400);
    EXPECT_EQ(drawn->Curve.ReleaseEnd, 480 + 2400 + 2400);
    // The drawn attack ends at 0.5; the release starts there and falls to 0.
    EXPECT_NEAR(drawn->Curve.Segments.ValueAt(480), 0.5, 1e-9);
    EXPECT_NEAR(drawn->Curve.Segments.ValueAt(2880), 0.5, 1e-9);
    EXPECT_NEAR(drawn->Curve.Segments.ValueAt(5280), 0.0, 1e-9);
}

TEST(YADSR, TempoThatIsNotAboveZeroKeepsTheLastValidOne) {
    const auto a = MakeADSR([](YADSR& s) {
        s.ADSRTempoSync = 1;
        s.Active.Attack = 0.3;
    });
    // NaN fails every ordered comparison and +infinity is above zero, so a plain test for tempo <=
    // 0 would let both through. They must leave the tempo as it was too.
    for (double tempo : {-1.0, 0.0, double(NAN), double(INFINITY), -double(INFINITY)}) {
        a->UpdateTempoAndTremolo(a->Curve, tempo);
        EXPECT_EQ(a->Tempo, 120) << tempo;
    }
    // At 120 bpm a beat is 0.5 s, and half of it would not cover 0.3 s, so the attack takes the
    // whole beat.
    EXPECT_EQ(a->Curve.AttackEnd, 0.5 * kRate);
    a->UpdateTempoAndTremolo(a->Curve, 90);
    EXPECT_EQ(a->Tempo, 90);
    EXPECT_NEAR(a->Curve.AttackEnd, kRate / 3, 1e-6);  // a beat of 2/3 s halved once
}

TEST(YADSR, TremoloIncrements) {
    const auto a = MakeADSR([](YADSR& s) {
        s.Active.Tremolo = 0.5;
        s.Active.Sustain = 0.4;
        s.TremoloBySustain = true;
    });
    EXPECT_TRUE(a->Curve.TremoloActive);
    EXPECT_NEAR(a->Curve.PhaseIncrement, 6.0 / kRate, 1e-12);
    // TremoloBySustain multiplies the depth by the sustain level: 0.5 * 0.4 = 0.2.
    EXPECT_NEAR(a->Curve.Depth, 0.2, 1e-12);
    EXPECT_EQ(a->Curve.FadeInIncrement, 1.0);
    a->TremoloTempoSync = 2;  // "32 T": 1/32 cycle per whole note, times 1.5
    a->UpdateTempoAndTremolo(a->Curve, 120);
    // At 120 bpm a whole note lasts 240 / 120 = 2 s, so 1.5 / 32 cycles per note make about 0.0234
    // Hz. Dividing by the rate gives the phase step per sample.
    EXPECT_NEAR(a->Curve.PhaseIncrement, 1.0 / 32 * 1.5 * 120 / (240 * kRate), 1e-15);
    a->TremoloRandomPhase = true;
    a->UpdateTempoAndTremolo(a->Curve, 120);
    // A random start phase can fall anywhere on the wave, so the depth fades in over 20 ms, 960
    // samples, instead of being full at once.
    EXPECT_NEAR(a->Curve.FadeInIncrement, 1 / (0.02 * kRate), 1e-15);
}

TEST(YADSR, SettingsWalk) {
    const auto defaults = MakeADSR();
    YXmlNode tree("ADSR"_ys);
    YStoreContext store{YStoreContext::kStoring, &tree};
    defaults->Store(store);
    // Settings at their defaults are not written, so a default ADSR leaves the node without
    // attributes.
    EXPECT_EQ(tree.GetAttributeCount(), 0) << TreeText(tree);

    const auto busy = MakeADSR([](YADSR& a) {
        a.Active.Attack = 0.2;
        a.Active.Sustain = 0.3;
        a.Active.Tremolo = 0.1;
        a.TremoloTempoSync = 20;
        a.ADSRTempoSync = 3;
        a.ImmediateRelease = false;
        a.TremoloInReleaseStage = true;
    });
    // Only the tremolo's staged shape is changed here. The reader must end with 13 in its active
    // shape, so the stored tree has to carry the staged value.
    busy->TremoloShape().StagedShape.value = 13;
    YXmlNode written("ADSR"_ys);
    YStoreContext write{YStoreContext::kStoring, &written};
    busy->Store(write);
    YADSR back;
    // Reading also compiles the curve, so the rate has to be in place first for AttackEnd to match
    // below.
    back.SampleRate = kRate;
    YStoreContext read{0, &written};
    back.Store(read);
    EXPECT_TRUE(back.ReloadFlag.load());
    EXPECT_EQ(back.Active.Attack, 0.2);
    EXPECT_EQ(back.Active.Sustain, 0.3);
    EXPECT_EQ(back.TremoloTempoSync, 20);
    EXPECT_EQ(back.ADSRTempoSync, 3);
    EXPECT_FALSE(back.ImmediateRelease);
    EXPECT_EQ(back.TremoloShape().ActiveShape.value, 13);
    EXPECT_EQ(back.Curve.AttackEnd, busy->Curve.AttackEnd);
    YXmlNode again("ADSR"_ys);
    YStoreContext rewrite{YStoreContext::kStoring, &again};
    back.Store(rewrite);
    // Writing the loaded settings again must give the same text. This catches a written field that
    // gets lost in reading even if it has no check of its own above.
    EXPECT_EQ(TreeText(again), TreeText(written));

    // The match ignores case, as "32 t" finds the entry "32 T". Both "Quarter" and "Off" load as
    // 0.
    const struct {
        const char* text;
        int32_t index;
    } names[] = {{"32 t", 2}, {"Quarter", 0}, {"Off", 0}, {"1/64 T", 24}};
    for (const auto& n : names) {
        YXmlNode node("ADSR"_ys);
        node.SetAttribute("TempoSync"_yh, YVariant::FromString(YString::FromCString(n.text)));
        YADSR a;
        YStoreContext load{0, &node};
        a.Store(load);
        EXPECT_EQ(a.TremoloTempoSync, n.index) << n.text;
    }
}

TEST(YADSR, AfterRandomizeKeepsTheTremoloOneTimeInThree) {
    for (uint64_t seed : {1ull, 2ull, 3ull, 77ull, 1234567ull}) {
        const auto a = MakeADSR([](YADSR& s) { s.Active.Tremolo = 0.5; });
        // The state is set after MakeADSR, so that nothing drawn during the setup can shift the
        // sequence. The next line works out the first draw from the seed alone, without touching
        // the shared state.
        SetRandomState(seed);
        const uint32_t drawn = RandomValueOf(AdvanceRandomState(seed));
        a->PresetManager.FinishRandomize();
        const bool kept = drawn % 3 == 0;
        EXPECT_EQ(a->Active.Tremolo, kept ? 0.5 : 0.0) << seed;
        // The curve has to be compiled again after the tremolo is cleared, or voices would go on
        // with the old depth.
        EXPECT_EQ(a->Curve.TremoloActive, kept) << seed;
    }
}

TEST(YADSRVoice, TriggerWaitsForItsOffset) {
    const auto a = MakeADSR();
    YADSRVoice v;
    v.Reset();
    a->ProcessStep(v, 100);
    // StepValue returns the level at the start of the step and then advances. The first block
    // starts before the trigger at sample 100 and gives 0; the second starts 128 - 100 = 28
    // samples into the 480 of the attack.
    EXPECT_EQ(a->StepValue(v, 128), 0.0);
    EXPECT_NEAR(a->StepValue(v, 128), 28.0 / 480, 1e-9);
}

TEST(YADSRVoice, RetriggersGoOnFromTheLevel) {
    // A straight attack is entered where it has the voice's level: 0.5 in sustain lies at 0.5 *
    // 480 = 240. Where the curve starts afresh the position is -16, minus the trigger offset, so
    // that it reaches 0 after 16 samples. NAN marks the curved attack, whose position has no
    // simple number to expect.
    const struct {
        const char* name;
        std::function<void(YADSR&)> set;
        double position;  // where the voice is when triggered again
        double start;     // where it restarts
    } cases[] = {
        {"in sustain, straight attack", {}, 2000, 240},
        {"during the attack", {}, 200, 200},
        {"with a delay", [](YADSR& a) { a.Active.Delay = 0.01; }, 2000, -16},
        {"after the release end", {}, 6000, -16},
        {"curved attack", [](YADSR& a) { a.Active.AttackShape = 0.5; }, 2000, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = MakeADSR(c.set);
        YADSRVoice v;
        v.Reset();
        a->ProcessStep(v, 0);
        v.Position = c.position;
        // A step of 0 samples reads the level without moving the voice.
        const double level = a->StepValue(v, 0);
        a->ProcessStep(v, 16);
        if (std::isnan(c.start)) {
            // Found by bisection: the curve there has the level the voice had.
            EXPECT_NEAR(v.Curve.Segments.ValueAt(v.Position), level, 1e-5);
        } else {
            EXPECT_NEAR(v.Position, c.start, 1e-9);
        }
    }
}

TEST(YADSRVoice, ReleaseScalesFromTheCurrentLevel) {
    // Sustain 0: the curve holds 0.5 at the sustain end, so a release from
    // 0.2 plays the release curve at 0.4.
    const auto a = MakeADSR([](YADSR& s) { s.Active.Sustain = 0; });
    YADSRVoice v;
    v.Reset();
    a->ProcessStep(v, 0);
    v.Position = 480 + 0.8 * 480;  // in the decay, at level 0.2
    a->Release(v, 0, true);
    const double level = a->StepValue(v, 1);
    EXPECT_NEAR(level, 0.2, 1e-9);
    EXPECT_TRUE(v.InRelease);
    // The release curve starts at 0.5 and the voice stands at 0.2, so the scale is 0.2 / 0.5 =
    // 0.4.
    EXPECT_NEAR(v.ReleaseScale, 0.4, 1e-9);
    const double countdown = v.Countdown;
    a->Release(v, 0, true);  // a second release changes nothing
    EXPECT_EQ(v.Countdown, countdown);
    // The next step reads the start of the scaled release, 0.5 * 0.4 = 0.2, so the level goes on
    // without a jump.
    EXPECT_NEAR(a->StepValue(v, 1), 0.2, 1e-9);

    // Without ImmediateRelease the attack, hold and decay complete first.
    const auto late = MakeADSR([](YADSR& s) { s.ImmediateRelease = false; });
    YADSRVoice w;
    w.Reset();
    late->ProcessStep(w, 0);
    w.Position = 100;
    late->Release(w, 10, true);
    // From position 100 there are 860 samples left to DecayEnd at 960, and the release offset of
    // 10 is added to them.
    EXPECT_EQ(w.Countdown, 10 + 960 - 100);
    // A voice that has ended is marked finished by a release.
    YADSRVoice idle;
    // A voice that was reset but never triggered stands for one that has ended.
    idle.Reset();
    late->Release(idle, 0, true);
    EXPECT_TRUE(idle.Finished);
}

TEST(YADSRVoice, TremoloWithoutFadeInStartsAtFullDepth) {
    const auto a = MakeADSR([](YADSR& s) {
        s.Active.Tremolo = 0.3;
        s.Active.Sustain = 1;
    });
    YADSRVoice v;
    v.Reset();
    a->ProcessStep(v, 0);
    EXPECT_EQ(v.FadeLevel, 1.0);
    v.Position = 2000;      // sustain
    v.TremoloPhase = 0.25;  // the sine's peak
    // The tremolo lowers the level where its wave is positive, so the sine's peak gives 1 minus
    // the depth.
    EXPECT_NEAR(a->StepValue(v, 64), 1 - 0.3, 1e-6);
}

// A stored tremolo rate far past the parameter's range (10^113 Hz, or one
// whose power overflows to infinity) makes phases no integer holds: the
// tremolo still reads its table (the phase's fraction), every step stays
// finite, and phases with the same fraction read the same value.
TEST(YADSRVoice, TremoloPhasesBeyondAnyIntegerStayFinite) {
    const auto a = MakeADSR([](YADSR& s) {
        s.Active.Tremolo = 0.3;
        s.Active.Sustain = 1;
    });
    // The fraction is taken downwards, so -0.75 reads the same place as 0.25. For the huge and
    // non-finite phases no exact value is expected, just a finite one within the depth.
    const struct {
        double phase;
        bool peak;  // the phase's fraction is the sine's peak
    } phases[] = {{0.25, true},   {1.25, true},    {-0.75, true},     {1e6 + 0.25, true},
                  {1e300, false}, {-1e300, false}, {INFINITY, false}, {NAN, false}};
    for (const auto& p : phases) {
        SCOPED_TRACE(p.phase);
        YADSRVoice v;
        v.Reset();
        a->ProcessStep(v, 0);
        v.Position = 2000;  // sustain
        v.TremoloPhase = p.phase;
        const double value = a->StepValue(v, 64);
        ASSERT_TRUE(std::isfinite(value));
        EXPECT_GE(value, 1 - 0.3 - 1e-6);
        EXPECT_LE(value, 1 + 0.3 + 1e-6);
        if (p.peak) {
            EXPECT_NEAR(value, 1 - 0.3, 1e-6);
        }
    }
    // The rate is an exponent of ten. 10^113 still fits a double, while 10^400 overflows to
    // infinity, so the phase step itself is infinite there.
    for (const double rate : {113.0, 400.0, 1e308}) {
        SCOPED_TRACE(rate);
        const auto b = MakeADSR([&](YADSR& s) {
            s.Active.Tremolo = 0.3;
            s.Active.TremoloRate = rate;
        });
        YADSRVoice v;
        v.Reset();
        b->ProcessStep(v, 0);
        for (int32_t block = 0; block < 80; ++block) ASSERT_TRUE(std::isfinite(b->StepValue(v, 64))) << block;
    }
}

TEST(YADSR, NewTemposRecompileSyncedStagesWithoutAllocating) {
    const auto a = MakeADSR([](YADSR& s) {
        s.ADSRTempoSync = 1;
        s.Active.Attack = 0.3;
        s.Active.Hold = 0.1;
    });
    const auto points = Points(a->CurveEnvelope);
    // The counter starts after Points has built its vector, and it is read before Points runs
    // again, so only the tempo updates are counted. Each tempo moves the attack: 0.3 s becomes
    // about 0.309 s at 97 bpm and 0.451 s at 133 bpm.
    lh::test::AllocationCounter counter;
    for (double tempo : {97.0, 133.0, 120.0}) a->UpdateTempoAndTremolo(a->Curve, tempo);
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(Points(a->CurveEnvelope), points);  // back at 120 bpm
}

TEST(YADSRVoice, TriggerReleaseAndSteppingAllocateNothing) {
    const auto a = MakeADSR([](YADSR& s) {
        s.Active.Tremolo = 0.2;
        s.Active.Smoothing = 0.5;  // more segments than fit inline
        s.TremoloRandomPhase = true;
    });
    YADSRVoice v;
    v.Reset();
    a->ProcessStep(v, 0);  // the voice's list takes the curve's size once
    lh::test::AllocationCounter counter;
    for (int32_t round = 0; round < 3; ++round) {
        a->ProcessStep(v, 17);
        for (int32_t block = 0; block < 40; ++block) a->StepValue(v, 64);
        a->Release(v, 5, true);
        // 100 blocks of 64 are 6400 samples, well over the 2400 of the default release, so the
        // round covers the release and the time after it before the next trigger.
        for (int32_t block = 0; block < 100; ++block) a->StepValue(v, 64);
        a->UpdateTempoAndTremolo(a->Curve, 120);
    }
    EXPECT_EQ(counter.Count(), 0);
}

}  // namespace
