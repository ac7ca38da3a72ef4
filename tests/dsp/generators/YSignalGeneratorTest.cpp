/*
 * Checks how the generator turns its settings into a table of one period with guard samples around
 * it. Edits go to staged records, CommitSettings makes them active, and Regenerate renders the
 * active ones; RequestRegeneration only sets flags and posts an event. Most tests compare the
 * table with the reference curves from Shape or with a formula. The last ones cover the split
 * between threads: rebuilds on an audio thread must not allocate, and commits may arrive while a
 * rebuild runs.
 */
#include "core/variant/YRandom.h"
#include "tests/dsp/generators/GeneratorTestSupport.h"
#include "tests/dsp/generators/RebuildConfigurations.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

using namespace gentest;

namespace {

constexpr int32_t kN = kGeneratorTableSize;

TEST(YSignalGenerator, NewGeneratorHasItsDefaultsAndASineTable) {
    YSignalGenerator g;
    EXPECT_EQ(g.Mode, 0);
    EXPECT_EQ(g.ActiveShape.value, 5.0);
    EXPECT_EQ(g.StepItemCount, 8);
    EXPECT_EQ(g.StagedShape.Item[0], 1.0);
    EXPECT_EQ(g.StagedShape.Item[1], -1.0);
    EXPECT_EQ(g.StagedShape.Item[31], -1.0);
    EXPECT_EQ(g.StagedHarmonics.Magnitudes[0], 1.0f);
    EXPECT_EQ(g.StagedHarmonics.Magnitudes[1], 0.0f);
    EXPECT_EQ(g.Count, 32);
    EXPECT_EQ(g.DetectionMode, 2);
    EXPECT_EQ(g.DisplayPosition, -1.0);
    EXPECT_EQ(g.GetLock(), &g.OwnLock);
    EXPECT_EQ(g.Envelope.Lock, &g.OwnLock);
    EXPECT_EQ(g.Envelope.GetPointCount(), 4);
    EXPECT_TRUE(IsDefaultCustomShape(g.Envelope));
    EXPECT_EQ(g.ReadScale[0], 1.0);
    EXPECT_EQ(g.ReadScale[1], 8192.0);
    // Position 5 is a whole number, so no morphing takes part and the table equals shape 5
    // exactly, hence the tolerance of 0.
    EXPECT_TRUE(TablesNear(g.GetTable(), Shape(5), 0));
    // Guards wrap the period.
    EXPECT_EQ(g.TableAt(-1), g.TableAt(kN - 1));
    EXPECT_EQ(g.TableAt(kN), g.TableAt(0));
    EXPECT_EQ(g.TableAt(kN + 1), g.TableAt(1));
}

TEST(YSignalGenerator, EveryResetDrawsANewSeedAndKeepsTheSwitches) {
    YSignalGenerator a, b;
    EXPECT_NE(a.Seed, b.Seed);
    a.Normalize = false;
    a.Invert = true;
    a.Interpolate10 = false;
    a.Assignable = false;
    a.SampleFilePath = "/tmp/x.wav"_ys;
    a.StagedShape.value = 2;
    a.StepItemCount = 3;
    // The empty edit commits and rebuilds what was set above, so the table captured next differs
    // from the default one.
    Edit(a, [](YSignalGenerator&) {});
    const int64_t seed = a.Seed;
    const std::vector<float> before = TableOf(a);
    // Without commit the settings go back at once while the table keeps the old sound until the
    // next rebuild.
    a.Reset(false);
    EXPECT_NE(a.Seed, seed);
    EXPECT_EQ(a.StagedShape.value, 5.0);
    EXPECT_EQ(a.ActiveShape.value, 5.0);  // both records go back
    EXPECT_EQ(a.StepItemCount, 8);
    EXPECT_EQ(TableOf(a), before);  // no rebuild without commit
    EXPECT_FALSE(a.Normalize);
    EXPECT_TRUE(a.Invert);
    EXPECT_FALSE(a.Interpolate10);
    EXPECT_FALSE(a.Assignable);
    EXPECT_TRUE(a.SampleFilePath == "/tmp/x.wav"_ys);
    a.Reset(true);
    std::vector<float> inverted(Shape(5), Shape(5) + kN);
    for (float& v : inverted) v = -v;  // Invert stays on
    EXPECT_TRUE(TablesNear(a.GetTable(), inverted.data(), 0));
}

class Listener : public YTrackedObject {
public:
    void Heard(YValueEventPayload* p) {
        ++count;
        sender = p->sender;
    }
    int count = 0;
    void* sender = nullptr;
};

TEST(YSignalGenerator, RegenerationRequestsPostOncePerPendingPayload) {
    YSignalGenerator g;
    g.RequestRegeneration(true);  // no listener: only the flags
    EXPECT_TRUE(g.RegenerationPending.load());
    EXPECT_TRUE(g.HarmonicsStale.load());
    EXPECT_EQ(g.Events[YSignalGenerator::kRegenerationRequested].PendingCount(), 0);
    Listener listener;
    g.Events[YSignalGenerator::kRegenerationRequested].Connect(&listener, &Listener::Heard);
    g.RequestRegeneration(false);
    g.RequestRegeneration(false);
    // The first request had set this flag. A request stores its argument instead of adding to what
    // is there, so a later one with false takes back the recomputation asked for before.
    EXPECT_FALSE(g.HarmonicsStale.load());
    // The second request finds the first payload still waiting and posts nothing new. Once the
    // queue has run, a request can post again, as the count of 2 at the end shows.
    EXPECT_EQ(g.Events[YSignalGenerator::kRegenerationRequested].PendingCount(), 1);
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(listener.sender, &g);
    // A preset applied asks for a rebuild with the harmonics recomputed.
    YXmlNode preset("Preset"_ys);
    g.PresetManager.ApplyPreset(preset);
    EXPECT_TRUE(g.HarmonicsStale.load());
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(listener.count, 2);
}

TEST(YSignalGenerator, RandomizedPresetsChangeOnlyTheHarmonicsMode) {
    YSignalGenerator g;
    const YGeneratorHarmonics before = g.StagedHarmonics;
    // In mode 0 the randomized preset must not touch the harmonics, which is checked byte for
    // byte. In mode 1 the staged record changes and is committed in the same call, so both records
    // match afterwards.
    g.PresetManager.FinishRandomize();
    EXPECT_EQ(0, std::memcmp(&before, &g.StagedHarmonics, sizeof before));
    g.Mode = 1;
    g.PresetManager.FinishRandomize();
    EXPECT_NE(0, std::memcmp(&before, &g.StagedHarmonics, sizeof before));
    EXPECT_EQ(0, std::memcmp(&g.ActiveHarmonics, &g.StagedHarmonics, sizeof before));
}

// One rendering case: settings made on a fresh generator (staged, then
// committed) and the table they must give.
struct RenderCase {
    const char* name;
    std::function<void(YSignalGenerator&)> set;
    // May return NAN for a sample whose value the case does not fix; the comparison loop skips it.
    std::function<float(int32_t i)> expected;
    double tolerance;
};

// The mask wraps the index in both directions because kN is a power of two: -2048 becomes 6144.
// The delayed cases rely on this for their negative positions.
float Sine(int32_t i) { return Shape(5)[i & (kN - 1)]; }

TEST(YSignalGenerator, ShapeRenderingCases) {
    const std::vector<RenderCase> cases{
        {"shape 15 at the top position",
         [](YSignalGenerator& g) {
             g.Normalize = false;
             g.StagedShape.value = 15;
         },
         [](int32_t i) { return Shape(15)[i]; }, 0},
        {"positions above 15 read as 15",
         [](YSignalGenerator& g) {
             g.Normalize = false;
             g.StagedShape.value = 20;
         },
         [](int32_t i) { return Shape(15)[i]; }, 0},
        {"morph halfway", [](YSignalGenerator& g) { g.StagedShape.value = 1.5; },
         [](int32_t i) { return 0.5f * Shape(1)[i] + 0.5f * Shape(2)[i]; }, 1e-6},
        {"phase 0.25 delays by 2048", [](YSignalGenerator& g) { g.StagedShape.Phase = 0.25; },
         [](int32_t i) { return Sine(i - 2048); }, 0},
        {"phase -0.25 delays by 6144", [](YSignalGenerator& g) { g.StagedShape.Phase = -0.25; },
         [](int32_t i) { return Sine(i - 6144); }, 0},
        {"phase 1 changes nothing", [](YSignalGenerator& g) { g.StagedShape.Phase = 1; }, Sine, 0},
        {"custom curve alone", [](YSignalGenerator& g) { g.StagedShape.EnvelopeDepth = 1; },
         [](int32_t i) {
             const double x = i / 8192.0;
             // The default curve is a triangle: up to 1 at sample 2048, down to -1 at 6144 and
             // back to 0. At full depth nothing of the sine is left.
             return static_cast<float>(x < 0.25 ? 4 * x : x < 0.75 ? 1 - 4 * (x - 0.25) : -1 + 4 * (x - 0.75));
         },
         1e-5},
        {"half a step layer, no normalization",
         [](YSignalGenerator& g) {
             g.Normalize = false;
             // Eight steps over 8192 samples last 1024 each. A step value of 1 enters the mix as
             // 0.5 and the depth halves it again, so the first step adds 0.25 to half of the sine.
             g.StagedShape.StepDepth = 0.5;
         },
         [](int32_t i) { return 0.5f * Sine(i) + 0.5f * (((i / 1024) & 1) == 0 ? 0.5f : -0.5f); }, 1e-6},
        {"halve 0.5 without normalization",
         [](YSignalGenerator& g) {
             g.Normalize = false;
             g.StagedShape.Halve = 0.5;
         },
         [](int32_t i) {
             // The middle of the source moves to three quarters of the table: source sample 4095
             // lands on 6142 and 4096 on 6143, where the shorter second part begins.
             if (i == 6142) return Sine(4095);
             if (i == 6143) return Sine(4096);
             if (i == 0) return Sine(0);
             return NAN;  // only the joints are fixed
         },
         0},
        {"second harmonic copy",
         [](YSignalGenerator& g) {
             g.Normalize = false;
             // The copy runs through the shape twice per period at full level. The sum of both
             // exceeds 1 in places and is clamped, since normalization is off.
             g.StagedShape.Harmonic[0] = 1;
         },
         [](int32_t i) { return std::clamp(Sine(i) + Sine(2 * i), -1.0f, 1.0f); }, 0},
        {"second harmonic copy half a period in",
         [](YSignalGenerator& g) {
             g.Normalize = false;
             g.StagedShape.Harmonic[0] = 1;
             g.StagedShape.HarmonicPhase[0] = 0.5;
         },
         [](int32_t i) { return std::clamp(Sine(i) + Sine(4096 + 2 * i), -1.0f, 1.0f); }, 0},
        {"post stage wraps 1.5 to -0.5",
         [](YSignalGenerator& g) {
             g.StagedShape.PostEnable = true;
             g.StagedShape.PostWrap = true;
             // The sine peaks at sample 2048: 1 becomes 1.5 and wraps by 2 to -0.5. The trough at
             // 6144 gives 0.5 in the same way.
             g.StagedShape.PostScale = 1.5;
         },
         [](int32_t i) { return i == 2048   ? -0.5f
                                : i == 6144 ? 0.5f
                                            : NAN; }, 1e-6},
        {"post stage clamps 1.5 to 1",
         [](YSignalGenerator& g) {
             g.StagedShape.PostEnable = true;
             g.StagedShape.PostScale = 1.5;
         },
         [](int32_t i) { return std::clamp(1.5f * Sine(i), -1.0f, 1.0f); }, 1e-6},
        {"identity transform reads 8192 i / 8191",
         [](YSignalGenerator& g) {
             g.Normalize = false;
             g.TransformEnable = true;
         },
         [](int32_t i) {
             // The curve spans 0 to 1 over 8191 intervals, so the last sample reads position 8192,
             // which is the start of the next period. In between the positions are fractional,
             // about 4096.5 at sample 4096, and are interpolated linearly.
             if (i == kN - 1) return Sine(0);
             const double pos = 8192.0 * i / 8191;
             const int32_t j = static_cast<int32_t>(pos);
             return static_cast<float>(Sine(j) + (pos - j) * (Sine(j + 1) - Sine(j)));
         },
         1e-4},
        {"inversion", [](YSignalGenerator& g) { g.Invert = true; }, [](int32_t i) { return -Sine(i); }, 0},
        {"a silent source stays silent",
         [](YSignalGenerator& g) {
             // The custom table of a fresh generator is all zeros, so normalization meets a peak
             // of 0 and must not divide by it.
             g.CustomSample = true;
             g.StagedShape.Depth = 1;
         },
         [](int32_t) { return 0.0f; }, 0},
        {"a quiet source is scaled by 10 at the most",
         [](YSignalGenerator& g) {
             g.CustomSample = true;
             // Reaching full level would take a factor of 20. The limit of 10 turns 0.05 into 0.5.
             std::fill(std::begin(g.CustomTable), std::end(g.CustomTable), 0.05f);
             g.StagedShape.Depth = 1;
         },
         [](int32_t) { return 0.5f; }, 1e-6},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        YSignalGenerator g;
        Edit(g, c.set);
        for (int32_t i = 0; i < kN; ++i) {
            const float want = c.expected(i);
            if (std::isnan(want)) continue;
            ASSERT_NEAR(g.TableAt(i), want, c.tolerance) << "sample " << i;
        }
        EXPECT_TRUE(AllFiniteWithin(g.GetTable(), -1, kN + 2, 1.0f));
    }
}

TEST(YSignalGenerator, RenderingWritesBackWhatItLimited) {
    YSignalGenerator g;
    Edit(g, [](YSignalGenerator& s) {
        s.StagedShape.value = 20;
        s.StagedShape.Depth = 1;  // no custom sample is on
    });
    // Limits are written to the active record: 20 becomes 15, and the depth goes to 0 because
    // there is no custom sample to mix in. The top position counts as a completed morph, so the
    // fraction is 1, not 0.
    EXPECT_EQ(g.ActiveShape.value, 15.0);
    EXPECT_EQ(g.ActiveShape.Depth, 0.0);
    EXPECT_EQ(g.CurrentShapeFraction, 1.0);
}

TEST(YSignalGenerator, PreviewsRenderTheStagedSettingsOnly) {
    YSignalGenerator g;
    g.StagedShape.value = 1;
    g.StagedShape.Smoothness = 0.5;
    std::vector<float> preview(kN);
    // Nothing has been committed, so the preview can only come from the staged record. It must
    // match a committed generator bit for bit.
    g.RenderPreview(preview.data());
    YSignalGenerator committed;
    Edit(committed, [](YSignalGenerator& s) {
        s.StagedShape.value = 1;
        s.StagedShape.Smoothness = 0.5;
    });
    EXPECT_TRUE(TablesNear(preview.data(), committed.GetTable(), 0));
    EXPECT_TRUE(TablesNear(g.GetTable(), Shape(5), 0));  // the table is untouched
    EXPECT_EQ(g.ActiveShape.value, 5.0);
    // In the Harmonics mode a stale spectrum is recomputed on the staged record.
    g.Mode = 1;
    g.HarmonicsStale.store(true);
    g.RenderPreview(preview.data());
    EXPECT_FALSE(g.HarmonicsStale.load());
    EXPECT_TRUE(AllFiniteWithin(preview.data(), 0, kN, 1.0f));
}

TEST(YSignalGenerator, GuardsHoldTheEndsWithoutWrapping) {
    YSignalGenerator g;
    Edit(g, [](YSignalGenerator& s) {
        s.Interpolate10 = false;
        s.StagedShape.value = 13;  // the saw: its ends differ
    });
    EXPECT_EQ(g.TableAt(-1), g.TableAt(0));
    EXPECT_EQ(g.TableAt(kN), g.TableAt(kN - 1));
    EXPECT_EQ(g.TableAt(kN + 1), g.TableAt(kN - 1));
    // An unknown mode leaves the table but still writes the guards.
    const std::vector<float> before = TableOf(g);
    // No renderer runs for mode 7, so the period keeps its samples. The guard after it still
    // changes from the last sample to the first, because the interpolation switch was turned on
    // again.
    g.Mode = 7;
    g.Interpolate10 = true;
    g.Regenerate();
    EXPECT_EQ(TableOf(g), before);
    EXPECT_EQ(g.TableAt(kN), g.TableAt(0));
}

TEST(YSignalGenerator, SmoothingIsTheCyclicFilterOfItsWidth) {
    YSignalGenerator g;
    Edit(g, [](YSignalGenerator& s) {
        s.Normalize = false;
        s.StagedShape.value = 11;
        s.StagedShape.Smoothness = 0.25;
    });
    // A smoothness of 0.25 corresponds to a filter of 64. It runs cyclically, so the jumps at the
    // ends of the period are smoothed across the seam as well.
    YSmoothingFilter reference(64);
    std::vector<float> expected(Shape(11), Shape(11) + kN);
    reference.ProcessCircular(expected.data(), expected.data(), kN, true);
    EXPECT_TRUE(TablesNear(g.GetTable(), expected.data(), 1e-6));
}

TEST(YSignalGenerator, OutOfRangeSettingsAreLimitedBeforeUse) {
    // Stored or modulated values beyond what the arrays and positions hold:
    // the rebuild limits them where it uses them (the record's own fields in
    // the record) and the table stays finite and in range.
    YSignalGenerator g;
    g.StepItemCount = 1000;
    std::fill(std::begin(g.Types), std::end(g.Types), 99);
    g.Count = 100000;
    g.Fundamental = 1e300;
    g.StagedShape.StepDepth = 0.5;
    g.StagedShape.Skew = 5;
    g.StagedShape.Halve = -3;
    g.StagedShape.FullSkew = 1e9;
    g.StagedShape.Phase = 1e300;
    g.StagedShape.Harmonic[3] = INFINITY;
    g.StagedShape.PostEnable = true;
    g.StagedShape.PostScale = 1e308;
    g.StagedShape.PostAdd = -1e308;
    // NaN compares false with everything, so a plain range check can let it through; the output
    // still has to be finite.
    g.StagedShape.Smoothness = NAN;
    g.CommitSettings();
    g.Regenerate();
    EXPECT_EQ(g.ActiveShape.Skew, 2.0);
    EXPECT_EQ(g.ActiveShape.Halve, -1.0);
    EXPECT_TRUE(AllFiniteWithin(g.GetTable(), -1, kN + 2, 1.0f));
    // The count and the fundamental set above matter to the harmonics mode, so a second rebuild
    // runs with the same values.
    g.Mode = 1;
    g.Regenerate();
    EXPECT_TRUE(AllFiniteWithin(g.GetTable(), -1, kN + 2, 1.0f));
}

TEST(YSignalGenerator, RebuildsServedOnTheAudioThreadAllocateNothing) {
    for (const RebuildConfiguration& c : RebuildConfigurations()) {
        SCOPED_TRACE(c.name);
        YSignalGenerator g;
        // This first rebuild, like the configuration step on the audio thread, happens before
        // counting starts. Only the repeated rebuilds have to do without allocations.
        g.Regenerate();
        // The owner serves a request on its processing thread.
        std::thread audio([&] {
            c.configure(g);
            if (c.recomputesHarmonics) g.HarmonicsStale.store(true);
            lh::test::AllocationCounter counter;
            for (double smoothness : {1.0, 0.2, 0.9}) {
                // Changes the active record directly, without a commit. Configurations that do not
                // smooth stay that way; the others get different filter widths, going down and up
                // again, without new memory.
                if (g.ActiveShape.Smoothness > 0) g.ActiveShape.Smoothness = smoothness;
                g.Regenerate();
            }
            EXPECT_EQ(counter.Count(), 0);
        });
        audio.join();
        EXPECT_TRUE(AllFiniteWithin(g.GetTable(), -1, kN + 2, 1.0f));
    }
}

TEST(YSignalGenerator, CommitsNeverTearARebuild) {
    // The GUI thread commits whole records while the audio thread rebuilds:
    // every table must be one of the two shapes, never a mix of records.
    YSignalGenerator g;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) {
            // The flag is cleared before the rebuild, not after it, so a request that arrives
            // while the table is being built stays visible.
            g.RegenerationPending.store(false);
            g.Regenerate();
        }
    });
    for (int32_t i = 0; i < 200; ++i) {
        g.StagedShape.value = (i & 1) != 0 ? 1.0 : 5.0;
        // Value and phase change together, as 1 with 0.5 or 5 with 0. A mixed pair would mean that
        // a rebuild saw half a commit.
        g.StagedShape.Phase = (i & 1) != 0 ? 0.5 : 0.0;
        g.CommitSettings();
        g.RequestRegeneration(false);
    }
    stop.store(true);
    // After the join only this thread uses the generator, so the last commit and rebuild give a
    // known table.
    audio.join();
    g.StagedShape.value = 5;
    g.StagedShape.Phase = 0;
    g.CommitSettings();
    g.Regenerate();
    EXPECT_TRUE(TablesNear(g.GetTable(), Shape(5), 0));
}

}  // namespace
