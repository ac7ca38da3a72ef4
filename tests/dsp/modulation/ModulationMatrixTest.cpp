/*
 * Checks YModulationMatrix against sums worked out by hand, and its block form against its
 * per-sample form. The fixture builds a matrix on a small host whose four sources sit at fixed
 * indices; a test fills chains through Use and reads the result through Sum or SumBlock. Further
 * tests send the settings through an XML node and back, feed in values out of range, and make a
 * load throw. The last two rebuild curves on one thread while another evaluates them, with atomics
 * to stop the loop and count its rounds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "core/variant/YRandom.h"
#include "dsp/modulation/YModulationMatrix.h"
#include "io/xml/YXmlNode.h"
#include "tests/plugin/parameters/TestText.h"
#include "tests/support/AllocationCounter.h"

using lh::test::Narrow;
using lh::test::Text;

namespace {

// A source with one constant value per voice-independent sample.
class ConstantSource : public YModulationSource {
public:
    // Keeps the name as a bare pointer, so the text must outlive the source; the host passes
    // string literals.
    ConstantSource(const char* name, double value) : name_(name), value(value) {}
    double GetValue(const YModulationVoice&, void*, int32_t) override { return value; }
    const YParameterItem* GetEnableItem() const override { return enable; }
    bool SkipsWhenIdle() const override { return skips; }
    YString GetName() const override { return Text(name_); }

    const char* name_;
    double value;
    // Null means the source has no switch. A test points this at an item of value 0 to switch the
    // source off, and that item must live as long as the matrix may ask for it.
    const YParameterItem* enable = nullptr;
    bool skips = false;
};

// A source that ramps with the sample index, to compare block and sample
// forms; it may keep its rendered block for the modulator to read in place.
class RampSource : public YModulationSource {
public:
    // Fills the kept block with the same formula as GetValue, so a sum reads identical numbers
    // whether the modulator peeks at the block or asks for each sample.
    RampSource() {
        for (int32_t i = 0; i < int32_t(rendered.size()); ++i) {
            rendered[size_t(i)] = (i % 100) / 99.0;
        }
    }
    // Climbs from 0 at index 0 to exactly 1 at index 99 and restarts at index 100. Sample 49 gives
    // 0.4949 and sample 50 gives 0.5051, so no sample falls on 0.5 itself.
    double GetValue(const YModulationVoice&, void*, int32_t sampleIndex) override { return (sampleIndex % 100) / 99.0; }
    // Offers the block only when the whole request fits into the 400 kept samples; otherwise null
    // tells the caller to get the values another way. The pointer leads into the source's own
    // storage.
    const double* PeekBlock(const YModulationVoice&, void*, int32_t sampleIndex, int32_t count) override {
        return keepsBlock && sampleIndex + count <= int32_t(rendered.size()) ? rendered.data() + sampleIndex : nullptr;
    }
    YString GetName() const override { return Text("Ramp"); }

    std::vector<double> rendered = std::vector<double>(400);
    bool keepsBlock = false;
};

class Host : public YModulationHost {
public:
    // The order fixes the indices that the tests pass as bare numbers: 0 is the constant 0.5, 1
    // the constant 0, 2 the constant 1 and 3 the ramp. New sources belong at the end.
    Host() {
        sources.push_back(&half);
        sources.push_back(&zero);
        sources.push_back(&one);
        sources.push_back(&ramp);
    }
    int32_t GetSourceCount() const override { return int32_t(sources.size()); }
    YModulationSource* GetSource(int32_t index) const override { return sources[index]; }
    bool IsRunning() const override { return running; }
    double GetAnalogDrift() const override { return drift; }
    YModulationVoice* GetVoice(const YProcessingContext*) override { return &voice; }

    ConstantSource half{"Env 1", 0.5};
    ConstantSource zero{"Env 2", 0.0};
    ConstantSource one{"LFO 1", 1.0};
    RampSource ramp;
    // Points at the members above without owning them, so a copied Host would still refer to the
    // sources of the first one.
    std::vector<YModulationSource*> sources;
    bool running = true;
    double drift = 1.0;
    YModulationVoice voice{12345};
};

YHashedString Key(const char* name) { return YHashedString(YString::Literal(name)); }

class ModulationMatrixTest : public ::testing::Test {
protected:
    YDoubleParameterItem cutoff{YRange{0.5, 0.0, 1.0}};
    Host host;
    // Declared after cutoff and host because it is built on their addresses: members are destroyed
    // in reverse order, so the matrix goes first.
    std::unique_ptr<YModulationMatrix> matrix;

    // Also called by hand in the middle of a test to get a fresh matrix. That replaces the matrix
    // only; changes made to the host, such as a kept ramp block, stay.
    void SetUp() override {
        cutoff.Define(nullptr, Text("Cutoff"), YString(), YString());
        matrix = std::make_unique<YModulationMatrix>(&host, &cutoff);
    }
    // Chain c's entry e reads source s with amount w and combine type op.
    void Use(int32_t c, int32_t e, int32_t s, double w = 1.0, int32_t op = YModulationEntry::kMul) {
        // The counts only grow here, so a later call for chain 0 does not drop chain 1. Repeating
        // a call for the same entry overwrites source, type and amount but leaves its inversion
        // and curve alone.
        matrix->SetChainCount(std::max(matrix->GetChainCount(), c + 1));
        matrix->SetEntryCount(c, std::max(matrix->GetEntryCount(c), e + 1));
        YModulationEntry& entry = matrix->Entry(c, e);
        entry.source = s;
        entry.combine = op;
        entry.amount.Value().SetValue(w);
    }
    double Sum() { return matrix->SumContributions(host.voice, 0); }
};

}  // namespace

TEST_F(ModulationMatrixTest, AFreshModulatorIsIdleAndPassesValuesThrough) {
    // With the host stopped, analog drift adds nothing, which leaves the chains as the only input.
    host.running = false;
    EXPECT_FALSE(matrix->IsActive());
    EXPECT_TRUE(matrix->IsIdle());
    for (double x : {0.0, 0.3, 1.0}) {
        EXPECT_DOUBLE_EQ(matrix->ApplyModulation(x, host.voice, 0), x);
    }
    // Names count from one: the letter is the chain and the digit the entry, so chain 3, entry 3
    // reads D4.
    EXPECT_EQ(Narrow(matrix->Entry(0, 0).amount.GetName(false)), "Cutoff mod  - A1");
    EXPECT_EQ(Narrow(matrix->Entry(3, 3).amount.GetName(false)), "Cutoff mod  - D4");
    EXPECT_EQ(Narrow(matrix->Depth().GetName(false)), "Cutoff mod  - Depth");
    EXPECT_EQ(Narrow(matrix->AnalogDrift().GetName(false)), "Cutoff mod  - Analog drift");
    // A chain's first entry may have a negative amount, while later entries start at 0.
    EXPECT_DOUBLE_EQ(matrix->Entry(0, 0).amount.Value().GetMin(), -1.0);
    EXPECT_DOUBLE_EQ(matrix->Entry(0, 1).amount.Value().GetMin(), 0.0);
}

// For the multiply, maximum and minimum types the amount w blends the running value v towards the
// combined one, v + w (f(v, b) - v). For add and subtract it scales the source instead, v + w b or
// v - w b. Source 1 supplies b = 0 and source 2 supplies b = 1.
TEST_F(ModulationMatrixTest, ChainsCombineTheirEntriesByType) {
    // A1 = 0.5 at amount 1, then the second entry at amount 0.5 on a source b.
    struct Case {
        int32_t op;
        int32_t source;
        double expected;
    } cases[] = {
        {YModulationEntry::kMul, 1, 0.25},  // 0.5 + 0.5 (0 x 0.5 - 0.5)
        {YModulationEntry::kAdd, 2, 1.0},   // 0.5 + 0.5 x 1
        {YModulationEntry::kSub, 2, 0.0},   // 0.5 - 0.5 x 1
        {YModulationEntry::kMax, 2, 0.75},  // 0.5 + 0.5 (1 - 0.5)
        {YModulationEntry::kMin, 1, 0.25},  // 0.5 + 0.5 (0 - 0.5)
    };
    // Full depth leaves the chain's value unscaled, so the expected numbers are those of the chain
    // itself.
    matrix->Depth().Value().SetValue(1.0);
    host.running = false;
    for (const Case& c : cases) {
        Use(0, 0, 0);
        Use(0, 1, c.source, 0.5, c.op);
        EXPECT_DOUBLE_EQ(Sum(), c.expected) << "type " << c.op;
        double block[8];
        matrix->SumBlock(host.voice, 0, 8, block);
        // The sources are constant, so the last of the eight samples must equal the single-sample
        // result.
        EXPECT_DOUBLE_EQ(block[7], c.expected) << "block form, type " << c.op;
    }
}

TEST_F(ModulationMatrixTest, InversionBipolarAndDepthShapeTheSum) {
    host.running = false;
    matrix->Depth().Value().SetValue(0.5);
    Use(0, 0, 2, -1.0);  // source 1
    // Inversion turns the source value x into 1 - x before the amount applies, so a source at 1
    // contributes nothing.
    matrix->Entry(0, 0).invert = 1;
    EXPECT_DOUBLE_EQ(Sum(), 0.0);  // (1 - 1) x -1 x 0.5
    matrix->Entry(0, 0).invert = 0;
    matrix->SetBipolar(0, true);
    // Shows that the bipolar switch belongs to one chain: if chain 1 were stretched too, its
    // source at 0 would become -1 and add -0.5, giving -1 in total.
    Use(1, 0, 1);                   // source 0, bipolar off: + 0
    EXPECT_DOUBLE_EQ(Sum(), -0.5);  // (2 x 1 - 1) x -1 x 0.5
}

TEST_F(ModulationMatrixTest, MissingSourcesSilenceTheSumAndSwitchedOffSourcesDropOut) {
    host.running = false;
    matrix->Depth().Value().SetValue(1.0);
    Use(0, 0, 0);
    Use(1, 0, 2);
    // Chains are added together: 0.5 from the first and 1 from the second.
    EXPECT_DOUBLE_EQ(Sum(), 1.5);
    // An index beyond the host's list counts as no source.
    Use(1, 1, 99, 1.0, YModulationEntry::kAdd);
    // One missing source zeroes the whole sum, including the 0.5 of chain A, which has no missing
    // source itself.
    EXPECT_DOUBLE_EQ(Sum(), 0.0);
    EXPECT_FALSE(matrix->IsIdle());
    // Cuts the entry with the missing source off again, so that the next checks see only the
    // switched-off one.
    matrix->SetEntryCount(1, 1);

    YDoubleParameterItem off{YRange{0.0, 0.0, 1.0}};
    // Unlike a missing source, a switched-off one takes only its own contribution out of the sum.
    host.one.enable = &off;
    EXPECT_DOUBLE_EQ(Sum(), 0.5);    // chain B is off
    EXPECT_FALSE(matrix->IsIdle());  // Env 1 still keeps it busy
    // The matrix is idle once each source in use is either switched off, as LFO 1 is here, or says
    // that it may be skipped.
    host.half.skips = true;
    EXPECT_TRUE(matrix->IsIdle());
}

TEST_F(ModulationMatrixTest, OffsetsMapByDomainAndWrapWhenCircular) {
    matrix->SetDomain(YModulationMatrix::kDomainLinearFrequency);
    // In this domain position x stands for 20 x 1000^x Hz and an offset of 1 for 10 kHz. An offset
    // of 0.001 therefore moves 20 Hz to 30 Hz, a ratio of 1.5, which the logarithm turns back into
    // a position.
    EXPECT_NEAR(matrix->ApplyOffset(0.0, 0.001), std::log(1.5) / std::log(1000.0), 1e-12);
    EXPECT_DOUBLE_EQ(matrix->ApplyOffset(1.0, 0.5), 1.0);
    EXPECT_NEAR(matrix->ApplyOffset(1.0, -1.0), std::log(500.0) / std::log(1000.0), 1e-12);  // 10 kHz
    matrix->SetDomain(YModulationMatrix::kDomainOff);
    struct Case {
        double y;
        double circular;
        double clamped;
    } cases[] = {{1.25, 0.25, 1.0}, {-0.25, 0.75, 0.0}, {1.0, 0.0, 1.0}, {0.5, 0.5, 0.5}};
    // Circular mode keeps the fractional part, so 1.25 becomes 0.25, -0.25 becomes 0.75 and the
    // upper end 1 falls together with 0. Without it the result stops at 0 or 1.
    for (const Case& c : cases) {
        matrix->SetCircular(true);
        EXPECT_DOUBLE_EQ(matrix->ApplyOffset(0.0, c.y), c.circular) << c.y;
        matrix->SetCircular(false);
        EXPECT_DOUBLE_EQ(matrix->ApplyOffset(0.0, c.y), c.clamped) << c.y;
    }
    // An offset that is not a number leaves the value where it was.
    EXPECT_DOUBLE_EQ(matrix->ApplyOffset(0.5, std::nan("")), 0.5);
}

TEST_F(ModulationMatrixTest, DriftMovesEachVoiceApartAndIgnoresDepth) {
    // Drift alone makes the modulator active; no chain or depth is set in this test.
    matrix->AnalogDrift().Value().SetValue(1.0);
    EXPECT_TRUE(matrix->IsActive());
    // The voices differ only in their seed, so any difference between the sums comes from their
    // own random generators.
    YModulationVoice a{1};
    YModulationVoice b{2};
    const double da = matrix->SumContributions(a, 0);
    const double db = matrix->SumContributions(b, 0);
    EXPECT_NE(da, 0.0);
    EXPECT_NE(da, db);
    // One step of the voice's own generator: 2 k (u - 0.5) with k = 1.
    const uint64_t next = AdvanceRandomState(1);
    // The factor 2^-32 + 2^-64 scales the drawn value to u. The amount and the host's drift are
    // both 1, so k is 1 as well.
    EXPECT_DOUBLE_EQ(da, 2.0 * (RandomValueOf(next) * (1.0 / 4294967296.0 + 1.0 / 18446744073709551616.0) - 0.5));
    host.running = false;
    EXPECT_DOUBLE_EQ(matrix->SumContributions(a, 0), 0.0);
}

TEST_F(ModulationMatrixTest, TheBlockFormEqualsPerSampleCalls) {
    matrix->Depth().Value().SetValue(0.8);
    matrix->AnalogDrift().Value().SetValue(0.3);
    Use(0, 0, 3);
    Use(0, 1, 0, 0.5, YModulationEntry::kMax);
    Use(1, 0, 3, -0.5);
    Use(1, 1, 2, 0.25, YModulationEntry::kSub);
    matrix->Entry(1, 1).invert = 1;
    matrix->Entry(0, 0).CreateCurve();
    matrix->Entry(0, 0).curve->Envelope().SetLine(1.0, 0.0);
    matrix->Entry(0, 0).curve->Rebuild();
    matrix->Entry(0, 0).curveOn = true;
    constexpr int32_t kCount = 300;
    std::vector<double> block(kCount);
    // Drift draws from the voice's generator, so each form needs its own voice with the same seed.
    // With one shared voice the second pass would go on from where the first had left the
    // generator.
    YModulationVoice first{77};
    YModulationVoice second{77};
    {
        // The counter lives only around SumBlock; the result vector is allocated before it, so any
        // allocation counted belongs to the block pass.
        lh::test::AllocationCounter counter;
        matrix->SumBlock(first, 0, kCount, block.data());
        EXPECT_EQ(counter.Count(), 0);
    }
    // Must run in rising order from sample 0, since each call moves the second voice's generator
    // on.
    for (int32_t i = 0; i < kCount; ++i) {
        ASSERT_NEAR(block[i], matrix->SumContributions(second, i), 1e-12) << "sample " << i;
    }
}

TEST_F(ModulationMatrixTest, TheBlockFormFoldsOnlyStraightRunsOfACurve) {
    // The block form folds a curve into its pass where a whole piece lies on
    // one straight segment; a ramp across a kink, a bent segment, inverted
    // values and values at a segment's end must all come out as per sample.
    struct Case {
        const char* name;
        int32_t source;  // 0 half, 2 one, 3 ramp
        bool invert;
        double bend;  // curvature of the second point's segment
        bool kink;
    };
    const Case cases[] = {
        {"line, ramp", 3, false, 0.0, false}, {"line, inverted ramp", 3, true, 0.0, false},
        {"kink, ramp", 3, false, 0.0, true},  {"kink, inverted ramp", 3, true, 0.0, true},
        {"kink, half", 0, false, 0.0, true},  {"kink, one", 2, false, 0.0, true},
        {"bent, ramp", 3, false, 0.7, true},  {"bent, inverted half", 0, true, 0.7, true},
    };
    for (const Case& c : cases) {
        for (const bool inPlace : {false, true}) {
            // Starts each case with a fresh matrix, so no curve or inversion carries over. The
            // host is not rebuilt, which is why keepsBlock is set again below.
            SetUp();
            host.ramp.keepsBlock = inPlace;
            const std::vector<double> rendered = host.ramp.rendered;
            matrix->Depth().Value().SetValue(0.8);
            Use(0, 0, c.source, 0.9);
            // Reads the ramp a second time in the same chain: had the first entry scaled or bent
            // the kept block in place, this entry would read the altered values.
            Use(0, 1, 3, 0.5, YModulationEntry::kAdd);
            YModulationEntry& entry = matrix->Entry(0, 0);
            entry.invert = c.invert ? 1 : 0;
            entry.CreateCurve();
            YEnvelope& curve = entry.curve->Envelope();
            curve.SetLine(0.0, 1.0);
            if (c.kink) {
                // Lifts the middle of the line from 0.5 to 0.8, which gives slopes of 1.6 before
                // the kink and 0.4 after it when the bend is 0. The constant 0.5, inverted or not,
                // falls exactly on the kink.
                curve.AddPoint(YEnvelopePoint(0.5, 0.8, c.bend));
                // The new point lies between the line's two ends, so the points are put in order
                // before Rebuild compiles them.
                curve.SortPoints();
            }
            entry.curve->Rebuild();
            entry.curveOn = true;
            constexpr int32_t kCount = 300;
            std::vector<double> block(kCount);
            YModulationVoice first{5};
            YModulationVoice second{5};
            matrix->SumBlock(first, 0, kCount, block.data());
            for (int32_t i = 0; i < kCount; ++i) {
                ASSERT_NEAR(block[i], matrix->SumContributions(second, i), 1e-12)
                    << c.name << (inPlace ? ", read in place" : "") << ", sample " << i;
            }
            // A block read in place is the source's own: never written.
            EXPECT_EQ(host.ramp.rendered, rendered) << c.name;
        }
    }
}

TEST_F(ModulationMatrixTest, AValuePastTheKinkAtAnyPositionOfAPieceUnfoldsIt) {
    // The ramp first reaches the kink at sample 50: pieces of every length
    // ending there have a single value past it, at each position the range
    // test reads in its own way (full groups, pairs, the odd last one).
    Use(0, 0, 3);
    YModulationEntry& entry = matrix->Entry(0, 0);
    entry.CreateCurve();
    entry.curve->Envelope().SetLine(0.0, 1.0);
    entry.curve->Envelope().AddPoint(YEnvelopePoint(0.5, 0.9, 0.0));
    entry.curve->Envelope().SortPoints();
    entry.curve->Rebuild();
    entry.curveOn = true;
    for (int32_t count = 1; count <= 40; ++count) {
        // Makes each piece end at sample 50: a count of 1 starts at 50 and a count of 40 at 11.
        // Folded with the first slope of 1.8, sample 50 would give 0.909 instead of 0.901, far
        // beyond the tolerance.
        const int32_t start = 51 - count;
        double block[40];
        YModulationVoice voice{3};
        matrix->SumBlock(voice, start, count, block);
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_NEAR(block[i], matrix->SumContributions(voice, start + i), 1e-12) << count << ", sample " << i;
        }
    }
}

TEST_F(ModulationMatrixTest, SettingsRoundTripAndDefaultsLeaveNoTrace) {
    YXmlNode empty(Text("MOD#Cutoff"));
    // StoreSettings serves both directions: this flag makes it write into the node, and a context
    // with flags 0 makes it read.
    YStoreContext save{YStoreContext::kStoring, &empty};
    matrix->StoreSettings(save);
    // Settings at their defaults are left out entirely, so an untouched modulator adds neither
    // attributes nor child nodes.
    EXPECT_EQ(empty.GetAttributeCount(), 0);
    EXPECT_EQ(empty.GetChildCount(), 0);

    matrix->SetCircular(true);
    matrix->SetDomain(YModulationMatrix::kDomainLinearFrequency);
    matrix->Depth().Value().SetValue(-0.25);
    Use(0, 0, 2, 0.5);
    Use(0, 1, 1, 0.75, YModulationEntry::kMin);
    matrix->Entry(0, 1).invert = 1;
    matrix->SetBipolar(0, true);
    matrix->Entry(0, 1).CreateCurve();
    matrix->Entry(0, 1).curveOn = true;
    YXmlNode node(Text("MOD#Cutoff"));
    YStoreContext write{YStoreContext::kStoring, &node};
    matrix->StoreSettings(write);
    EXPECT_EQ(Narrow(node.GetAttributeText(Key("Domain"), YString())), "Linear frequency");
    ASSERT_TRUE(node.HasSubItem(Text("R0")));
    YXmlNode& row = *node.GetSubItem();
    // Sources and combine types are stored by name, not by number, so loading has to look them up
    // again.
    EXPECT_EQ(Narrow(row.GetAttributeText(Key("src0"), YString())), "LFO 1");
    EXPECT_EQ(Narrow(row.GetAttributeText(Key("op1"), YString())), "Min");

    // Built on the same host, so the stored source names lead to the same indices.
    YModulationMatrix copy(&host, &cutoff);
    YStoreContext read{0, &node};
    copy.StoreSettings(read);
    EXPECT_TRUE(copy.Wraps());
    EXPECT_EQ(copy.GetKind(), YParameterModulator::kKindFrequency);
    EXPECT_DOUBLE_EQ(copy.Depth().Value().Get(), -0.25);
    EXPECT_EQ(copy.GetChainCount(), 1);
    EXPECT_EQ(copy.GetEntryCount(0), 2);
    EXPECT_TRUE(copy.IsBipolar(0));
    EXPECT_EQ(copy.Entry(0, 0).source, 2);
    EXPECT_EQ(copy.Entry(0, 1).combine, YModulationEntry::kMin);
    EXPECT_EQ(copy.Entry(0, 1).invert, 1);
    EXPECT_TRUE(copy.Entry(0, 1).HasCurve());
    EXPECT_TRUE(copy.Entry(0, 1).curveOn);
    EXPECT_DOUBLE_EQ(copy.Entry(0, 1).amount.Value().Get(), 0.75);
    host.running = false;
    EXPECT_DOUBLE_EQ(copy.SumContributions(host.voice, 0), matrix->SumContributions(host.voice, 0));
}

TEST_F(ModulationMatrixTest, OutsideSettingsAreReadIntoRange) {
    YXmlNode node(Text("MOD#Cutoff"));
    // Counts are limited to 0 to 4, so 99 chains become 4, -3 entries become 0 and 1000 become 4.
    // The depth of 7 stops at 1, and a drift that is not a number reads as 0.
    node.SetAttribute(Key("Count"), YVariant::FromInt(99));
    node.SetAttribute(Key("Depth"), YVariant::FromDouble(7.0));
    node.SetAttribute(Key("Analog"), YVariant::FromDouble(std::nan("")));
    node.SetAttribute(Key("Domain"), YVariant::FromString(Text("LINEAR FREQUENCY")));
    YXmlNode* row = node.AddSubItem(Text("R0"));
    row->SetAttribute(Key("Count"), YVariant::FromInt(-3));
    row = node.AddSubItem(Text("R1"));
    row->SetAttribute(Key("Count"), YVariant::FromInt(1000));
    row->SetAttribute(Key("src0"), YVariant::FromString(Text("No such source")));
    // The same -5 ends differently: -1 for the first entry of a chain and 0 for the second,
    // because their amounts have different ranges.
    row->SetAttribute(Key("x0"), YVariant::FromDouble(-5.0));
    row->SetAttribute(Key("x1"), YVariant::FromDouble(-5.0));
    // Names are matched without regard to case, as for the domain above.
    row->SetAttribute(Key("op2"), YVariant::FromString(Text("mAx")));
    YStoreContext read{0, &node};
    matrix->StoreSettings(read);
    EXPECT_EQ(matrix->GetChainCount(), 4);
    EXPECT_DOUBLE_EQ(matrix->Depth().Value().Get(), 1.0);
    EXPECT_DOUBLE_EQ(matrix->AnalogDrift().Value().Get(), 0.0);
    EXPECT_EQ(matrix->GetDomain(), YModulationMatrix::kDomainLinearFrequency);
    EXPECT_EQ(matrix->GetEntryCount(0), 0);
    EXPECT_EQ(matrix->GetEntryCount(1), 4);
    EXPECT_EQ(matrix->Entry(1, 0).source, 0);  // an unknown name reads as the first source
    EXPECT_EQ(matrix->Entry(1, 1).source, 0);  // an absent one as "Env 1"
    EXPECT_DOUBLE_EQ(matrix->Entry(1, 0).amount.Value().Get(), -1.0);
    EXPECT_DOUBLE_EQ(matrix->Entry(1, 1).amount.Value().Get(), 0.0);
    EXPECT_EQ(matrix->Entry(1, 2).combine, YModulationEntry::kMax);
}

TEST_F(ModulationMatrixTest, AFailedLoadLeavesTheModulatorAsItWas) {
    Use(0, 0, 2, 0.5);
    YXmlNode node(Text("MOD#Cutoff"));
    node.SetAttribute(Key("Count"), YVariant::FromInt(1));
    YXmlNode* row = node.AddSubItem(Text("R0"));
    row->SetAttribute(Key("Count"), YVariant::FromInt(1));
    YXmlNode* curve = row->AddSubItem(Text("Transformation0"));
    // Runs one past the limit on purpose: kMaxPoints + 1 points make the curve invalid, so the
    // load throws.
    for (int32_t i = 0; i <= YEnvelope::kMaxPoints; ++i) {
        curve->AddSubItem(Text("Point"));
    }
    YStoreContext read{0, &node};
    EXPECT_ANY_THROW(matrix->StoreSettings(read));
    EXPECT_EQ(matrix->GetChainCount(), 1);
    // The row names no source, and an absent one reads as index 0. Finding 2 here shows that
    // nothing of the failed load was kept.
    EXPECT_EQ(matrix->Entry(0, 0).source, 2);
    EXPECT_DOUBLE_EQ(matrix->Entry(0, 0).amount.Value().Get(), 0.5);
}

TEST(ModulationCurve, TheEditorSwapsCurvesWhileTheAudioThreadEvaluates) {
    YModulationCurve curve;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> evaluations{0};
    std::thread audio([&] {
        double x[16];
        while (!stop.load()) {
            // Refilled in every round because EvaluateBlock overwrites its input with the results.
            for (int32_t i = 0; i < 16; ++i) x[i] = i / 15.0;
            curve.EvaluateBlock(x, 16);
            const double y = curve.Evaluate(0.5);
            // Every compiled form is a line through 0.5 at x = 0.5 or the
            // first one: the value stays a number in -1 .. 1.
            if (!(y >= -1.0 && y <= 1.0)) std::abort();
            evaluations.fetch_add(1);
        }
    });
    // At least 200 swaps, and on until the audio thread has evaluated
    // through a good number of them.
    for (int32_t round = 0; round < 200 || (evaluations.load() < 1000 && round < 2000000); ++round) {
        curve.Envelope().SetLine(round % 2 == 0 ? 1.0 : 0.0, round % 2 == 0 ? 0.0 : 1.0);
        curve.Rebuild();
    }
    // The flag must be set before the join, or the audio loop would never end; the thread also
    // refers to locals of this function.
    stop = true;
    audio.join();
    EXPECT_GT(evaluations.load(), 0);
    // With one thread left, a last rebuild must take effect at once and not leave an earlier form
    // in use.
    curve.Envelope().SetLine(0.0, 1.0);
    curve.Rebuild();
    EXPECT_NEAR(curve.Evaluate(0.25), 0.25, 1e-12);
}

TEST_F(ModulationMatrixTest, BlocksClaimEveryCurveWhileTheEditorSwapsThem) {
    // Chain A reads the ramp through an entry curve and the output curve;
    // the editor swaps both forms while blocks claim them under one fence.
    Use(0, 0, 3);
    Use(0, 1, 3, 0.5, YModulationEntry::kAdd);
    YModulationEntry& entry = matrix->Entry(0, 0);
    entry.CreateCurve();
    entry.curveOn = true;
    // Compiles the output curve before it is switched on and before the audio thread starts.
    matrix->OutputCurve().Rebuild();
    matrix->SetOutputCurveOn(true);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        YModulationVoice voice{3};
        double out[64];
        while (!stop.load()) {
            matrix->SumBlock(voice, 0, 64, out);
            // Every form is a line between 0 and 1: offsets stay in -1 .. 1.5.
            for (double x : out) {
                if (!(x >= -1.0 && x <= 1.5)) std::abort();
            }
            blocks.fetch_add(1);
        }
    });
    for (int32_t round = 0; round < 200 || (blocks.load() < 1000 && round < 2000000); ++round) {
        // The two curves run in opposite directions in each round, so both forms change every
        // time.
        const bool up = round % 2 == 0;
        entry.curve->Envelope().SetLine(up ? 1.0 : 0.0, up ? 0.0 : 1.0);
        entry.curve->Rebuild();
        matrix->OutputCurve().Envelope().SetLine(up ? 0.0 : 1.0, up ? 1.0 : 0.0);
        matrix->OutputCurve().Rebuild();
    }
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 0);
}
