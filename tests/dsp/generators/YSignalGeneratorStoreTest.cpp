/*
 * Checks that generator settings survive being written to an XML element and read back. Written
 * turns a generator into a tree, Read applies a tree to one, and TreeText makes whole states
 * comparable as text. The cases go from the reset state and full round trips through limits,
 * defaults and older layouts to reads that fail. A failed read, whether from bad data or a failed
 * allocation, must leave settings, curves and table as they were, so those tests take a snapshot
 * first and compare after the exception.
 */
#include "core/errors/YException.h"
#include "tests/dsp/generators/GeneratorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace gentest;

namespace {

constexpr int32_t kN = kGeneratorTableSize;

YHashedString Key(const char* name) { return YHashedString(YString::FromCString(name)); }

bool HasChild(YXmlNode& node, const char* name) { return node.FindSubItem(YString::FromCString(name)) != nullptr; }

// A generator with something changed in every part of the Normal mode.
void MakeBusy(YSignalGenerator& g) {
    YGeneratorShape& s = g.StagedShape;
    s.value = 7.25;
    s.Smoothness = 0.1;
    s.EnvelopeDepth = 0.3;
    s.StepDepth = 0.2;
    s.Item[3] = 0.5;
    s.Phase = 0.1;
    s.Skew = -0.4;
    s.Harmonic[2] = 0.25;
    s.HarmonicPhase[2] = 0.5;
    s.PostEnable = true;
    s.PostScale = 0.8;
    g.Types[2] = 7;
    g.StepItemCount = 12;
    g.Fundamental = 0.5;
    g.TransformEnable = true;
    g.Transform.SetLine(0.2, 0.9);
    g.Envelope.Point(1).y = 0.6;
    // The point above was written directly, so the change counter is moved on by hand to mark the
    // curve as edited.
    g.Envelope.AdvanceChangeCounter();
    g.CustomSample = true;
    // This depth survives the rebuild only because CustomSample was switched on above; with no
    // custom sample on, rendering sets the active Depth back to 0.
    s.Depth = 0.4;
    for (int32_t i = 0; i < kN; ++i) g.CustomTable[i] = static_cast<float>(std::sin(i * 0.01) * 0.9);
    g.Invert = true;
    // The edits above went to the staged record. Committing comes first because the rebuild
    // renders the active one, and the table would otherwise still show the old shape.
    g.CommitSettings();
    g.Regenerate();
}

TEST(YSignalGeneratorStore, ResetStateWritesOnlyTheStepPreset) {
    YSignalGenerator g;
    const auto tree = Written(g);
    // Settings at their defaults are left out of the tree. The step pattern of a reset generator
    // is stored as preset 0 instead of as single values, which leaves one attribute and no
    // children.
    EXPECT_EQ(tree->GetAttributeCount(), 1) << TreeText(*tree);
    EXPECT_TRUE(tree->HasAttribute(Key("STEPPRESET")));
    EXPECT_EQ(tree->GetAttribute().ToInt(), 0);
    EXPECT_EQ(tree->GetChildCount(), 0) << TreeText(*tree);
}

TEST(YSignalGeneratorStore, BusyGeneratorsRoundTrip) {
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        YSignalGenerator a;
        MakeBusy(a);
        if (mode == 1) {
            // The conversion also has to leave the generator in mode 1, which the check of b.Mode
            // further down depends on. The edits after it are staged again and need their own
            // commit and rebuild.
            a.ConvertToHarmonics();
            a.StagedHarmonics.Slope = 0.3;
            a.StagedHarmonics.PostProcess.Clean = 0.2;
            a.SampleAvailable = true;
            a.SampleMagnitudes[5] = 0.5f;
            a.DetectionMode = 1;
            a.SampleFilePath = "/audio/a.wav"_ys;
            a.CommitSettings();
            a.Regenerate();
        }
        const auto tree = Written(a);
        YSignalGenerator b;
        Read(b, *tree);
        // The custom sample goes through 24-bit FLAC: its values come back
        // within a few steps of 24 bits, not its bytes. The Harmonics mode
        // stores nothing of it.
        for (int32_t i = 0; i < kN; ++i) {
            // One step of 24 bits is 1/2^23, about 1.2e-7, so 1e-6 allows roughly eight steps of
            // difference.
            ASSERT_NEAR(b.CustomTable[i], mode == 0 ? a.CustomTable[i] : 0.0f, 1e-6) << i;
        }
        const auto again = Written(b);
        // The encoded samples may differ in their bytes after a second pass through the codec, so
        // they are taken out of both trees. What remains must match as text, attribute for
        // attribute.
        tree->RemoveSubItems("CustomSample"_ys);
        again->RemoveSubItems("CustomSample"_ys);
        EXPECT_EQ(TreeText(*again), TreeText(*tree));
        EXPECT_TRUE(TablesNear(b.GetTable(), a.GetTable(), 1e-5));
        EXPECT_EQ(b.Mode, mode);
        EXPECT_TRUE(b.SampleFilePath == a.SampleFilePath);
        EXPECT_FALSE(b.RegenerationPending.load());
    }
}

TEST(YSignalGeneratorStore, ReadingAnEmptyElementResets) {
    YSignalGenerator g;
    MakeBusy(g);
    g.SampleFilePath = "/keep/me.wav"_ys;
    const int64_t seed = g.Seed;
    YXmlNode empty("Generator"_ys);
    Read(g, empty);
    // Reading starts from a reset, which draws a new seed. The file path checked next is not part
    // of that reset and stays when the element has none.
    EXPECT_NE(g.Seed, seed);
    EXPECT_TRUE(g.SampleFilePath == "/keep/me.wav"_ys);
    EXPECT_FALSE(g.Invert);
    EXPECT_FALSE(g.CustomSample);
    EXPECT_TRUE(IsDefaultCustomShape(g.Envelope));
    EXPECT_TRUE(TablesNear(g.GetTable(), Shape(5), 0));
}

// Reads one element with the given attributes (and children) into a fresh
// generator.
struct Tree {
    Tree() : node("Generator"_ys) {}
    Tree& Attr(const char* name, const YVariant& v) {
        node.SetAttribute(Key(name), v);
        return *this;
    }
    YXmlNode& Child(const char* name) { return *node.GetOrAddSubItem(YString::FromCString(name)); }
    YXmlNode node;
};

YVariant Text(const char* text) { return YVariant::FromString(YString::FromCString(text)); }

TEST(YSignalGeneratorStore, ReadValuesAreLookedUpAndLimited) {
    const struct {
        const char* name;
        std::function<void(Tree&)> build;
        std::function<void(YSignalGenerator&)> check;
    } cases[] = {
        {"mode name in any case", [](Tree& t) { t.Attr("Mode", Text("harmonics")); },
         [](YSignalGenerator& g) { EXPECT_EQ(g.Mode, 1); }},
        {"unknown mode name", [](Tree& t) { t.Attr("Mode", Text("Sine")); },
         [](YSignalGenerator& g) { EXPECT_EQ(g.Mode, 0); }},
        {"smoothness above 1", [](Tree& t) { t.Attr("Smoothness", YVariant::FromDouble(3)); },
         [](YSignalGenerator& g) { EXPECT_EQ(g.ActiveShape.Smoothness, 1.0); }},
        {"smoothness below 0", [](Tree& t) { t.Attr("Smoothness", YVariant::FromDouble(-1)); },
         [](YSignalGenerator& g) { EXPECT_EQ(g.ActiveShape.Smoothness, 0.0); }},
        {"step counts beyond the arrays",
         [](Tree& t) {
             YXmlNode& step = t.Child("Step");
             // The step arrays hold 32 entries, so the count of 1000 becomes 32 and Types31 is the
             // last valid name. Its value 99 is limited to 36, while Types32 lies past the end and
             // must not be stored.
             step.SetAttribute(Key("StepItemCount"), YVariant::FromInt(1000));
             step.SetAttribute(Key("Types31"), YVariant::FromInt(99));
             step.SetAttribute(Key("Types32"), YVariant::FromInt(5));
         },
         [](YSignalGenerator& g) {
             EXPECT_EQ(g.StepItemCount, 32);
             EXPECT_EQ(g.Types[31], 36);
         }},
        {"harmonic count beyond the records",
         [](Tree& t) {
             t.Attr("Mode", Text("Harmonics"));
             t.Child("Harmonics").SetAttribute(Key("Count"), YVariant::FromInt(5000));
         },
         [](YSignalGenerator& g) { EXPECT_EQ(g.Count, 256); }},
        {"detection mode by name",
         [](Tree& t) {
             t.Attr("Mode", Text("Harmonics"));
             // A fresh generator has detection mode 2, so reading 0 shows that the name was
             // matched, and without regard to case.
             t.Child("Harmonics").SetAttribute(Key("DetectionMode"), Text("QUICK"));
         },
         [](YSignalGenerator& g) { EXPECT_EQ(g.DetectionMode, 0); }},
        {"skew and halve beyond their ranges",
         [](Tree& t) {
             YXmlNode& ops = t.Child("Operations");
             ops.SetAttribute(Key("Skew"), YVariant::FromDouble(9));
             ops.SetAttribute(Key("Halve"), YVariant::FromDouble(-4));
         },
         [](YSignalGenerator& g) {
             EXPECT_EQ(g.ActiveShape.Skew, 2.0);
             EXPECT_EQ(g.ActiveShape.Halve, -1.0);
         }},
        {"step preset wins over stored step values",
         [](Tree& t) {
             // Preset 0 brings back the reset pattern, in which the first step is 1. The stored
             // 0.3 would be visible in Item[0] if the Step child were applied as well.
             t.Attr("STEPPRESET", YVariant::FromInt(0));
             t.Child("Step").SetAttribute(Key("Item0"), YVariant::FromDouble(0.3));
         },
         [](YSignalGenerator& g) { EXPECT_EQ(g.ActiveShape.Item[0], 1.0); }},
        {"older step elements",
         [](Tree& t) {
             YXmlNode& step = t.Child("Step");
             // In the older layout each step is a child element with its number in a value
             // attribute, and a decimal comma has to be understood: "0,5" reads as 0.5.
             step.AddSubItem("Item0"_ys)->SetAttribute(Key("value"), Text("0,5"));
             step.AddSubItem("Types2"_ys)->SetAttribute(Key("value"), Text("3"));
         },
         [](YSignalGenerator& g) {
             // No count is stored, so the default of 8 applies. Step 1 lies within it and reads 1
             // although the reset pattern has -1 there; step 9 lies outside and keeps its -1.
             EXPECT_EQ(g.ActiveShape.Item[0], 0.5);
             EXPECT_EQ(g.ActiveShape.Item[1], 1.0);   // absent steps read 1
             EXPECT_EQ(g.ActiveShape.Item[9], -1.0);  // beyond the count: the reset pattern
             EXPECT_EQ(g.Types[2], 3);
         }},
        {"older harmonic attributes",
         [](Tree& t) {
             t.Attr("Mode", Text("Harmonics"));
             YXmlNode& h = t.Child("Harmonics");
             h.SetAttribute(Key("Count"), YVariant::FromInt(4));
             // X holds magnitudes and Y holds phases. X3 is 0.1 * 4 = 0.4 and Y2 is 0.05 * 2 =
             // 0.1; with a count of 4, the magnitude at index 4 has no attribute and must read 0.
             for (int i = 0; i < 4; ++i) {
                 h.SetAttribute(Key(("X" + std::to_string(i)).c_str()), YVariant::FromDouble(0.1 * (i + 1)));
                 h.SetAttribute(Key(("Y" + std::to_string(i)).c_str()), YVariant::FromDouble(0.05 * i));
             }
         },
         [](YSignalGenerator& g) {
             EXPECT_FLOAT_EQ(g.ActiveHarmonics.Magnitudes[3], 0.4f);
             EXPECT_FLOAT_EQ(g.ActiveHarmonics.Phases[2], 0.1f);
             EXPECT_EQ(g.ActiveHarmonics.Magnitudes[0], 0.1f);
             EXPECT_EQ(g.ActiveHarmonics.Magnitudes[4], 0.0f);
         }},
        {"short magnitude tables end in zeros",
         [](Tree& t) {
             t.Attr("Mode", Text("Harmonics"));
             YXmlNode& h = t.Child("Harmonics");
             h.SetAttribute(Key("Count"), YVariant::FromInt(8));
             // Two floats are stored where the count of 8 asks for eight. The missing ones become
             // 0, and so do the phases, which have no child at all.
             const float two[2] = {0.5f, 0.25f};
             h.AddSubItem("Magnitudes"_ys)->SetBinaryValue(two, sizeof two, true);
         },
         [](YSignalGenerator& g) {
             EXPECT_EQ(g.ActiveHarmonics.Magnitudes[1], 0.25f);
             EXPECT_EQ(g.ActiveHarmonics.Magnitudes[2], 0.0f);
             EXPECT_EQ(g.ActiveHarmonics.Phases[0], 0.0f);
         }},
        {"a transform child is read only when enabled",
         [](Tree& t) {
             YXmlNode& ops = t.Child("Operations");
             // The child carries a point, but nothing in Operations switches the transform on, so
             // the curve keeps the two points it starts with.
             ops.AddSubItem("Transform"_ys)->SetAttribute(Key("x0"), YVariant::FromDouble(0.5));
         },
         [](YSignalGenerator& g) { EXPECT_EQ(g.Transform.GetPointCount(), 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        c.build(t);
        YSignalGenerator g;
        Read(g, t.node);
        c.check(g);
        EXPECT_TRUE(AllFiniteWithin(g.GetTable(), -1, kN + 2, 1.0f));
    }
}

TEST(YSignalGeneratorStore, StepValuesWriteOnlyWhatDiffersFromOne) {
    YSignalGenerator g;
    g.StagedShape.Item[3] = 0.5;
    const auto tree = Written(g);
    EXPECT_FALSE(tree->HasAttribute(Key("STEPPRESET")));
    YXmlNode* step = tree->FindSubItem("Step"_ys);
    ASSERT_NE(step, nullptr);
    // With step 3 changed, the first eight steps read 1, -1, 1, 0.5, 1, -1, 1, -1. Only the four
    // odd ones differ from 1 and are written; the default step count is not.
    EXPECT_EQ(step->GetAttributeCount(), 4) << TreeText(*tree);
    for (int32_t i : {1, 3, 5, 7}) EXPECT_TRUE(step->HasAttribute(Key(("Item" + std::to_string(i)).c_str()))) << i;
    YSignalGenerator back;
    Read(back, *tree);
    // The loop goes past the eight active steps: those beyond were not written and come back from
    // the reset pattern.
    for (int32_t i = 0; i < kGeneratorSteps; ++i) EXPECT_EQ(back.ActiveShape.Item[i], g.StagedShape.Item[i]) << i;
}

TEST(YSignalGeneratorStore, HighlightSwitchIsOneForTheProcess) {
    YSignalGenerator a, b;
    Tree off;
    off.Attr("ShowHighlightPosition", YVariant::FromInt(0));
    Read(a, off.node);
    EXPECT_FALSE(YSignalGenerator::ShowHighlightPosition.load());
    Tree absent;
    Read(b, absent.node);
    // The first read switched the static flag off. A read without the attribute sets it back to
    // on, even through another generator, which also leaves it on for later tests in this process.
    EXPECT_TRUE(YSignalGenerator::ShowHighlightPosition.load());
}

std::vector<uint8_t> FlacOf(int32_t frames, float value) {
    std::vector<float> samples(frames, value);
    float* channel = samples.data();
    YSampleBuffer buffer;
    // The buffer is handed a pointer into samples, so the vector has to live until WriteFLAC has
    // run.
    buffer.AttachChannels(&channel, 1, frames, 0);
    YMemoryStream stream;
    buffer.WriteFLAC(stream);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

TEST(YSignalGeneratorStore, CustomSamplesOfOtherLengthsAreSilent) {
    Tree t;
    YXmlNode& sample = t.Child("CustomSample");
    sample.SetAttribute(Key("flac"), YVariant::FromInt(1));
    sample.SetAttribute(Key("Depth"), YVariant::FromDouble(1));
    // The data decodes without error but covers 4096 samples, half a period. The sample stays
    // switched on with its depth of 1, and the table is silent instead of partly filled.
    const std::vector<uint8_t> bytes = FlacOf(4096, 0.5f);
    sample.SetBinaryValue(bytes.data(), static_cast<int64_t>(bytes.size()), false);
    YSignalGenerator g;
    Read(g, t.node);
    EXPECT_TRUE(g.CustomSample);
    EXPECT_EQ(g.ActiveShape.Depth, 1.0);
    for (float v : g.CustomTable) ASSERT_EQ(v, 0.0f);
    // Depth 0 still writes the sample.
    g.StagedShape.Depth = 0;
    EXPECT_TRUE(HasChild(*Written(g), "CustomSample"));
}

TEST(YSignalGeneratorStore, FailedReadsLeaveTheGeneratorAsItWas) {
    YSignalGenerator g;
    MakeBusy(g);
    const std::string before = TreeText(*Written(g));
    const std::vector<float> table = TableOf(g);
    const struct {
        const char* name;
        std::function<void(Tree&)> build;
        const char* message;
    } cases[] = {
        {"raw custom sample too short",
         [](Tree& t) {
             // Without the flac attribute the bytes are taken as raw floats, and three of them
             // cannot fill one period. Unlike a short FLAC sample, this is refused.
             const float few[3] = {1, 2, 3};
             t.Child("CustomSample").SetBinaryValue(few, sizeof few, false);
         },
         "Value doesn't have correct format."},
        {"FLAC sample longer than one period",
         [](Tree& t) {
             YXmlNode& s = t.Child("CustomSample");
             s.SetAttribute(Key("flac"), YVariant::FromInt(1));
             const std::vector<uint8_t> bytes = FlacOf(20000, 0.1f);
             s.SetBinaryValue(bytes.data(), static_cast<int64_t>(bytes.size()), false);
         },
         "Could not load FLAC file."},
        {"FLAC sample that is not FLAC",
         [](Tree& t) {
             YXmlNode& s = t.Child("CustomSample");
             s.SetAttribute(Key("flac"), YVariant::FromInt(1));
             s.SetBinaryValue("garbage", 7, false);
         },
         "Could not load FLAC file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        // Both values are valid and differ from the busy state, where Invert is on and value is
        // 7.25. If a read applied them before it failed on the sample, the comparison below would
        // show it.
        t.Attr("Invert", YVariant::FromInt(0));
        t.Attr("value", YVariant::FromDouble(2));
        c.build(t);
        try {
            Read(g, t.node);
            ADD_FAILURE() << "no exception";
        } catch (const YException& e) {
            EXPECT_TRUE(e.Message() == YString::FromCString(c.message));
        }
        EXPECT_EQ(TreeText(*Written(g)), before);
        EXPECT_EQ(TableOf(g), table);
    }
}

// A refused read puts the curves back as they were, still published as
// parameters where they were: their automated point copies stay the points
// the render draws.
TEST(YSignalGeneratorStore, RefusedReadsKeepTheCurvesPublished) {
    YSignalGenerator g;
    YEnvelope* curves[] = {&g.Envelope, &g.Transform, &g.AmplitudeTransform};
    for (YEnvelope* e : curves) e->OwnerFlags |= YEnvelope::kPointParameters;
    // The automated copy is set apart from the stored point. If the restored curve rebuilt its
    // copies from the stored points, this 0.5 would be lost.
    g.Envelope.ModulatedPoints[1].y = 0.5;  // an automated position
    g.Envelope.AdvanceChangeCounter();
    Tree broken;
    YXmlNode& point = *broken.Child("Envelope").AddSubItem("Point"_ys);
    point.SetAttribute(Key("x"), YVariant::FromDouble(NAN));
    EXPECT_THROW(Read(g, broken.node), YException);
    for (YEnvelope* e : curves) EXPECT_NE(e->OwnerFlags & YEnvelope::kPointParameters, 0) << e->MinY;
    EXPECT_EQ(g.Envelope.ModulatedPoints[1].y, 0.5);
}

TEST(YSignalGeneratorStore, ReadsThatRunOutOfMemoryLeaveTheGeneratorAsItWas) {
    YSignalGenerator source;
    MakeBusy(source);
    const auto tree = Written(source);
    YSignalGenerator g;
    // Puts the generator into the same state before each attempt, since an attempt that succeeds
    // leaves the busy settings behind. The reset draws a new seed each time, but the tree of this
    // state does not contain it, so the texts stay comparable.
    const auto prepare = [&] {
        Tree reset;
        Read(g, reset.node);
        Edit(g, [](YSignalGenerator& s) { s.StagedShape.value = 3; });
    };
    prepare();
    const std::string before = TreeText(*Written(g));
    int64_t reads = 0;
    {
        // The counter lives only around this one read; its total is the number of allocations to
        // fail one after the other below.
        lh::test::AllocationCounter counter;
        Read(g, *tree);
        reads = counter.Count();
    }
    ASSERT_GT(reads, 0);
    for (int64_t n = 1; n <= reads; ++n) {
        prepare();
        bool failed = false;
        {
            // The failure ends with this block. Writing the tree for the comparison allocates too
            // and must not be hit by it.
            lh::test::AllocationFailure failure(n);
            try {
                Read(g, *tree);
            } catch (const std::bad_alloc&) {
                failed = true;
            } catch (const YException&) {
                failed = true;  // an allocation inside a codec surfaces as its own error
            }
        }
        // A read may get through even though an allocation failed, and then it has rightly changed
        // the generator. Only reads that threw are held to the old state.
        if (failed) {
            ASSERT_EQ(TreeText(*Written(g)), before) << "allocation " << n;
        }
    }
}

}  // namespace
