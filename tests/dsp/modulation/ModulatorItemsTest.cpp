// The modulator's tempo-sync and envelope items, and what moving its
// switch and detector items sets off.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dsp/modulation/YModulation.h"
#include "dsp/modulation/YModulationMatrix.h"
#include "core/errors/YException.h"
#include "io/xml/YXmlNode.h"
#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/plugin/parameters/TestText.h"
#include "tests/support/AllocationCounter.h"

using lh::test::ModulationRig;
using lh::test::Narrow;

namespace {

constexpr double kRate = 48000.0;

// Name, range and default of an item, with the text of its default (null:
// not checked) and its short caption.
struct Row {
    const char* name;
    const char* shortName;
    double min;
    double max;
    double defaultValue;
    const char* text;
};

void ExpectRow(YParameterItem& item, const Row& row) {
    EXPECT_EQ(Narrow(item.GetName(false)), row.name);
    EXPECT_EQ(Narrow(item.GetName(true)), row.shortName) << row.name;
    double min = 0, max = 0, value = 0;
    lh::test::RangeOf(item, min, max, value);
    EXPECT_DOUBLE_EQ(min, row.min) << row.name;
    EXPECT_DOUBLE_EQ(max, row.max) << row.name;
    EXPECT_DOUBLE_EQ(value, row.defaultValue) << row.name;
    EXPECT_DOUBLE_EQ(item.GetNormalized(), item.GetDefaultNormalized()) << row.name;
    if (row.text != nullptr) {
        EXPECT_EQ(Narrow(item.GetValueText()), row.text) << row.name;
    }
}

}  // namespace

TEST(ModulatorItems, TheTempoSyncItemsStartAtTheirDefaults) {
    ModulationRig rig(1, 0);
    YLFO lfo(&rig);
    const Row rows[YLFOParameters::kSyncItemCount] = {
        {"Synchronization", "Sync", 0, 1, 0, "Off"}, {"Length", "Length", 0, 14, 9, "1 / 4"},
        {"Type", "Type", 0, 3, 0, "Straight"},       {"Phase", "Phase", 0, 1, 0.25, nullptr},
        {"Count", "Count", 1, 64, 1, "+1"},
    };
    YLFOParameters& items = lfo.Items();
    for (int32_t i = 0; i < YLFOParameters::kSyncItemCount; ++i) {
        ExpectRow(*items.SyncItem(i), rows[i]);
    }
    EXPECT_NEAR(items.syncPhase.Value().GetInc(), 0.00025, 1e-15);
    EXPECT_NEAR(items.syncPhase.Value().GetMaxInc(), 0.0025, 1e-15);
    EXPECT_TRUE(std::signbit(items.syncPhase.Value().GetCentre()));
    EXPECT_EQ(items.syncPhase.GetOptionBits(), 1);
    EXPECT_EQ(items.syncCount.GetIntFlags() & 0x0F, 1);
    // Every length and type has its text, from the longest note to the
    // shortest.
    const char* lengths[] = {"128",   "64",    "32",    "16",     "8",      "4",      "2",      "1",
                             "1 / 2", "1 / 4", "1 / 8", "1 / 16", "1 / 32", "1 / 64", "1 / 128"};
    for (int32_t i = 0; i < YLFOTempoSync::kLengthCount; ++i) {
        EXPECT_EQ(Narrow(items.syncLength.FormatNormalized(items.syncLength.Value().IndexToNormalized(i))), lengths[i]);
    }
    EXPECT_EQ(Narrow(items.syncType.FormatNormalized(1.0)), "Tuplets");
}

TEST(ModulatorItems, TempoSyncItemsSetTheRateTheNextBlockRunsAt) {
    ModulationRig rig(1, 0);
    YLFO lfo(&rig);
    YLFOParameters& items = lfo.Items();
    YLFOBlockContext context;
    context.sampleRate = kRate;
    context.tempo = 120.0;
    lfo.Setup(context);
    // length index, type index, count -> cycles per sample at 120 bpm
    struct Case {
        int32_t length;
        int32_t type;
        int32_t count;
        double increment;
    } cases[] = {
        {9, 0, 1, 1.0 / 24000.0},           // "1 / 4": two cycles a second
        {10, 0, 1, 2.0 / 24000.0},          // "1 / 8"
        {9, 1, 1, 1.5 / 24000.0},           // triplets
        {9, 2, 1, (4.0 / 3.0) / 24000.0},   // dotted
        {9, 3, 3, 1.25 / 3.0 / 24000.0},    // tuplets, three units
        {7, 0, 64, 0.25 / 64.0 / 24000.0},  // "1", 64 units
    };
    items.sync.SetNormalizedQuiet(1.0);
    for (const Case& c : cases) {
        items.syncLength.SetNormalizedQuiet(items.syncLength.Value().IndexToNormalized(c.length));
        items.syncType.SetNormalizedQuiet(items.syncType.Value().IndexToNormalized(c.type));
        items.syncCount.SetNormalizedQuiet((c.count - 1) / 63.0);
        lfo.ProcessBlock(context, nullptr, 480, 0);
        EXPECT_NEAR(lfo.GetLastPhaseIncrement(), c.increment, 1e-15) << c.length << " " << c.type << " " << c.count;
    }
    // Off: the modulator's own frequency again.
    items.sync.SetNormalizedQuiet(0.0);
    lfo.ProcessBlock(context, nullptr, 480, 0);
    EXPECT_NEAR(lfo.GetLastPhaseIncrement(), 1.0 / kRate, 1e-15);
    // The phase item places the shape on the song position: 10 quarter
    // notes at "1 / 4" and phase 0.5 give 10.5 cycles.
    items.sync.SetNormalizedQuiet(1.0);
    items.syncLength.SetNormalizedQuiet(items.syncLength.Value().IndexToNormalized(9));
    items.syncType.SetNormalizedQuiet(0.0);
    items.syncCount.SetNormalizedQuiet(0.0);
    items.syncPhase.SetNormalizedQuiet(0.5);
    context.songPosition = 10.0;
    context.playing = true;
    lfo.ProcessBlock(context, nullptr, 0, 0);
    EXPECT_NEAR(lfo.GetPhase(), 10.5, 1e-12);
}

TEST(ModulatorItems, TheEnvelopeHasItsFourteenItemsAtTheGeneratorsSettings) {
    ModulationRig rig(1, 0);
    YLFO lfo(&rig);
    // A modulator's generator starts with a 20 ms attack, a 200 ms release
    // and full sustain; the items take what it holds.
    const Row rows[YADSRParameterSet::kModulatorItemCount] = {
        {"Delay", "Delay", 0, 10, 0, nullptr},
        {"Attack", "Attack", 0, 10, 0.02, nullptr},
        {"Hold", "Hold", 0, 10, 0, nullptr},
        {"Decay", "Decay", 0, 10, 0.01, nullptr},
        {"Release", "Release", 0, 10, 0.2, nullptr},
        {"Tremolo fade-in", "TremoloFadeIn", 0, 10, 0, nullptr},
        {"Sustain", "Sustain", 0, 1, 1, "0.00 dB"},
        {"Smoothing", "Smoothing", 0, 1, 0, "0.00%"},
        {"Hold level", "HoldLevel", 0, 1, 1, "0.00 dB"},
        {"Tremolo", "Tremolo", 0, 1, 0, "0.00%"},
        {"Attack shape", "AttackShape", -1, 1, 0, "0.00%"},
        {"Decay shape", "DecayShape", -1, 1, 0, "0.00%"},
        {"Release shape", "ReleaseShape", -1, 1, 0, "0.00%"},
        {"Tremolo rate", "TremoloRate", -2, 2, 0.7781512503836436, "6.000 Hz"},
    };
    YADSRParameterSet& set = lfo.Items().envelopeItems;
    ASSERT_EQ(set.GetItemCount(), YADSRParameterSet::kModulatorItemCount);
    for (int32_t i = 0; i < YADSRParameterSet::kModulatorItemCount; ++i) {
        ExpectRow(*set.Item(i), rows[i]);
        EXPECT_NE(set.Item(i)->GetFlags(0) & YParameterItem::kHostAutomation, 0) << rows[i].name;
    }
    EXPECT_EQ(set.Item(YADSRParameterSet::kModulatorItemCount), nullptr);
}

TEST(ModulatorItems, AFullSetKeepsItsNumberingWithPlaceholders) {
    struct Case {
        uint8_t options;
        bool automatable;
        int32_t count;
        const char* sixth;  // the item after "Release"
    } cases[] = {
        {YADSRParameterSet::kWithTremolo | YADSRParameterSet::kWithPlaceholders, true, 21, "Tremolo fade-in"},
        {YADSRParameterSet::kWithPlaceholders, true, 11, "Reserved"},
        {YADSRParameterSet::kWithTremolo, true, 14, "Tremolo fade-in"},
        // Without automation there are no placeholders.
        {YADSRParameterSet::kWithPlaceholders, false, 10, "Sustain"},
    };
    for (const Case& c : cases) {
        YADSR adsr;
        std::atomic<uint8_t> changed{0};
        YADSRParameterSet set;
        set.SetOptions(c.options);
        set.SetAutomatable(c.automatable);
        set.CreateParameters(adsr, changed);
        EXPECT_EQ(set.GetItemCount(), c.count) << int(c.options);
        EXPECT_EQ(Narrow(set.Item(5)->GetName(false)), c.sixth) << int(c.options);
        EXPECT_EQ(Narrow(set.Item(c.count - 1)->GetName(false)), c.count == 21   ? "Reserved 20"
                                                                 : c.count == 14 ? "Tremolo rate"
                                                                                 : "Release shape");
    }
}

// Applying one envelope item (the store walk, the editor) makes every stored
// setting live together; a set without the tremolo items does the same when
// the envelope announces a new tremolo rate, which it has no item to carry.
TEST(ModulatorItems, ApplyingAnEnvelopeItemMakesEveryStoredSettingLive) {
    const struct {
        uint8_t options;
        bool applyItem;  // else the envelope's rate event
        bool committed;
    } cases[] = {
        {YADSRParameterSet::kWithTremolo, true, true},
        {0, true, true},
        {0, false, true},
        // With its own rate item the set leaves the event alone.
        {YADSRParameterSet::kWithTremolo, false, false},
    };
    for (const auto& c : cases) {
        YADSR adsr;
        std::atomic<uint8_t> changed{0};
        YADSRParameterSet set;
        set.SetOptions(c.options);
        set.SetAutomatable(true);
        set.CreateParameters(adsr, changed);
        changed = 0;
        adsr.Staged.Attack = 0.5;
        adsr.Staged.Release = 1.25;
        adsr.Staged.TremoloRate = 1.0;
        if (c.applyItem) {
            set.decay.SyncTarget();
        } else {
            YValueEventPayload payload;
            adsr.Events[YADSRParameterSet::kTremoloRateEvent].ExecuteImmediately(&payload);
        }
        EXPECT_EQ(adsr.Active.Attack == 0.5, c.committed) << int(c.options) << c.applyItem;
        EXPECT_EQ(adsr.Active.Release == 1.25, c.committed) << int(c.options) << c.applyItem;
        EXPECT_EQ(adsr.Active.TremoloRate == 1.0, c.committed) << int(c.options) << c.applyItem;
        EXPECT_EQ(changed.load() == 1, c.committed) << int(c.options) << c.applyItem;
    }
}

namespace {

// A host with no sources: the items of a per-parameter modulator only.
class NoSources : public YModulationHost {
public:
    int32_t GetSourceCount() const override { return 0; }
    YModulationSource* GetSource(int32_t) const override { return nullptr; }
    bool IsRunning() const override { return false; }
    double GetAnalogDrift() const override { return 0.0; }
    YModulationVoice* GetVoice(const YProcessingContext*) override { return &voice; }
    YModulationVoice voice{1};
};

// A plug-in stand-in listing one envelope set under "Env".
class EnvelopeListRig : public ModulationRig {
public:
    EnvelopeListRig(YADSRParameterSet& set, int32_t floor) : ModulationRig(0, 0), set_(set), floor_(floor) {}
    void Relist() {
        ClearParameters();
        UpdateParameterList();
    }
    ~EnvelopeListRig() override { ClearParameters(); }

protected:
    void BuildParameterList() override { set_.AddParameters(*this, lh::test::Text("Env"), floor_); }

private:
    YADSRParameterSet& set_;
    int32_t floor_;
};

}  // namespace

// An envelope item that carries a per-parameter modulator is followed in the
// list by that modulator's depth, drift and sixteen amounts, under the same
// group and tag floor; an item without one is followed by the next item.
TEST(ModulatorItems, AnEnvelopeItemsModulatorItemsFollowIt) {
    YADSR adsr;
    std::atomic<uint8_t> changed{0};
    YADSRParameterSet set;
    set.SetAutomatable(true);
    set.CreateParameters(adsr, changed);
    NoSources host;
    auto* matrix = new YModulationMatrix(&host, &set.attack);
    set.attack.SetModulator(matrix);
    EnvelopeListRig rig(set, 500);
    rig.Relist();
    const int32_t attack = rig.FindParameterOfItem(&set.attack);
    ASSERT_GE(attack, 0);
    std::vector<YParameterItem*> expected = {&matrix->Depth(), &matrix->AnalogDrift()};
    for (int32_t c = 0; c < YModulationMatrix::kChains; ++c) {
        for (int32_t e = 0; e < YModulationMatrix::kEntries; ++e) {
            expected.push_back(&matrix->Entry(c, e).amount);
        }
    }
    ASSERT_EQ(expected.size(), 18u);
    // The list puts host parameters first and keeps the order within each
    // kind: the modulator's items reaching hosts sit between Attack and
    // Hold, in their order, and the others after the envelope's.
    const int32_t hold = rig.FindParameterOfItem(&set.hold);
    int32_t last = attack;
    int32_t hostItems = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const int32_t index = rig.FindParameterOfItem(expected[i]);
        ASSERT_GE(index, 0) << i;
        EXPECT_EQ(Narrow(rig.GetParameterID(index)).rfind("Env - ", 0), 0u) << i;
        EXPECT_GE(expected[i]->GetOptionValue(), 500) << i;
        if ((expected[i]->GetFlags(0) & YParameterItem::kHostAutomation) != 0) {
            EXPECT_GT(index, last) << i;
            EXPECT_LT(index, hold) << i;
            last = index;
            ++hostItems;
        } else {
            EXPECT_GT(index, rig.FindParameterOfItem(&set.tremoloRate)) << i;
        }
    }
    EXPECT_GT(hostItems, 0);
    EXPECT_EQ(hold, attack + 1 + hostItems);
    EXPECT_EQ(rig.GetParameterCount(), YADSRParameterSet::kModulatorItemCount + 18);
}

namespace {

// A modulator in the "MIDI Envelope" mode at 48 kHz, one link to P1,
// started by its Trigger switch.
struct EnvelopeModulator {
    EnvelopeModulator() : lfo(&rig) {
        lfo.SetMode(kLFOMIDIEnvelope);
        context.sampleRate = kRate;
        context.maxBlock = 480;
        lfo.Setup(context);
        lfo.SetModulatorEnabled(true);
        lh::test::LinkTo(lfo, "P1");
    }
    // The value after each block of 48 samples since the trigger, one per
    // element of values.
    void Run(std::vector<double>& values) {
        lfo.Items().trigger.SetNormalizedQuiet(1.0);
        for (double& value : values) {
            lfo.ProcessBlock(context, nullptr, 48, 0);
            value = lfo.GetLastValue();
        }
    }
    ModulationRig rig{1, 0};
    YLFO lfo;
    YLFOBlockContext context;
};

}  // namespace

TEST(ModulatorItems, AnEnvelopeItemMovedByTheHostShapesTheNextStartWithoutAllocating) {
    // slot item, its new value, and the generator setting set directly on
    // the reference before its set-up
    struct Case {
        int32_t index;
        double value;
        double YADSRSettings::*setting;
    } cases[] = {
        {0, 0.004, &YADSRSettings::Delay},       // a delay adds a point to the curve
        {1, 0.1, &YADSRSettings::Attack},        // a slower attack
        {7, 0.5, &YADSRSettings::Smoothing},     // rounded corners
        {6, 0.25, &YADSRSettings::Sustain},      // a sustain below 1 adds the decay's end
        {10, 0.6, &YADSRSettings::AttackShape},  // a bent attack
    };
    for (const Case& c : cases) {
        EnvelopeModulator moved;
        YTypedParameterItem& item = *dynamic_cast<YTypedParameterItem*>(moved.lfo.Items().envelopeItems.Item(c.index));
        const double position = item.Value().ValueToNormalized(c.value);
        std::vector<double> values(60), expected(60), before(60);
        {
            lh::test::AllocationCounter counter;
            item.SetNormalized(position);  // as host automation does, on the audio thread
            moved.Run(values);
            EXPECT_EQ(counter.Count(), 0) << c.index;
        }
        // The same generator with the setting made before its set-up.
        EnvelopeModulator reference;
        reference.lfo.Envelope().adsr.Active.*c.setting = item.Value().NormalizedToValue(position);
        reference.lfo.Envelope().adsr.Staged.*c.setting = item.Value().NormalizedToValue(position);
        reference.lfo.Setup(reference.context);
        reference.Run(expected);
        EnvelopeModulator untouched;
        untouched.Run(before);
        EXPECT_EQ(values, expected) << c.index;
        EXPECT_NE(values, before) << c.index;
        // The item's value is the generator's stored setting.
        EXPECT_DOUBLE_EQ(moved.lfo.Envelope().adsr.Active.*c.setting, item.Value().NormalizedToValue(position));
    }
}

namespace {

// A modulator that remembers its targets while on and gives them back when
// switched off, one link to P1.
struct RestoringModulator {
    RestoringModulator() : lfo(&rig) {
        rig.items[0]->SetNormalizedQuiet(0.3);
        lh::test::LinkTo(lfo, "P1");
        lfo.SetRestoreWhenDisabled(true);
        context.sampleRate = kRate;
        lfo.Setup(context);
    }
    ModulationRig rig{1, 0};
    YLFO lfo;
    YLFOBlockContext context;
};

}  // namespace

TEST(ModulatorItems, SwitchingThroughTheEnabledItemRestoresTheTargetsOffTheAudioThread) {
    RestoringModulator m;
    YSwitchParameterItem& enabled = m.lfo.Items().enabled;
    {
        // The host's automation reaches the switch on the audio thread: the
        // item only leaves the change pending there.
        lh::test::AllocationCounter counter;
        enabled.SetNormalizedQuiet(1.0);
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_TRUE(m.lfo.IsModulatorEnabled());
    EXPECT_EQ(m.lfo.GetPendingChanges(), YLFO::kPendingEnabled);
    EXPECT_EQ(m.lfo.ApplyPendingChanges(), YLFO::kPendingEnabled);
    for (int32_t block = 0; block < 3; ++block) {
        m.lfo.ProcessBlock(m.context, nullptr, 4800, 0);
    }
    EXPECT_NE(m.rig.Target(0), 0.3);
    enabled.SetNormalizedQuiet(0.0);
    EXPECT_NE(m.rig.Target(0), 0.3);  // not yet: left for the tick
    EXPECT_EQ(m.lfo.ApplyPendingChanges(), YLFO::kPendingEnabled);
    EXPECT_DOUBLE_EQ(m.rig.Target(0), 0.3);
    EXPECT_EQ(m.lfo.GetPendingChanges(), 0);
    // A switch set back and forth before the tick changes nothing.
    enabled.SetNormalizedQuiet(1.0);
    enabled.SetNormalizedQuiet(0.0);
    m.rig.items[0]->SetNormalizedQuiet(0.7);
    m.lfo.ApplyPendingChanges();
    EXPECT_DOUBLE_EQ(m.rig.Target(0), 0.7);
}

TEST(ModulatorItems, DetectorTimesMovedThroughTheirItemsReachTheAnalysisStage) {
    // the mode, and whether its times are the envelope gate's
    struct Case {
        int32_t mode;
        bool envelope;
    } cases[] = {{kLFOEnvelope, false}, {kLFOMIDIEnvelope, true}};
    for (const Case& c : cases) {
        ModulationRig rig(1, 0);
        YLFO lfo(&rig);
        YLFOBlockContext context;
        context.sampleRate = kRate;
        context.hasAudioInput = true;
        context.maxBlock = 480;
        context.mainChannels = 1;
        lfo.Setup(context);
        lfo.SetMode(c.mode);
        lfo.SetModulatorEnabled(true);
        YLFOParameters& items = lfo.Items();
        YTypedParameterItem& rms = c.envelope ? static_cast<YTypedParameterItem&>(items.gateRMSLength)
                                              : static_cast<YTypedParameterItem&>(items.rmsLength);
        YTypedParameterItem& attack = c.envelope ? static_cast<YTypedParameterItem&>(items.detectorAttack)
                                                 : static_cast<YTypedParameterItem&>(items.attack);
        {
            lh::test::AllocationCounter counter;
            rms.SetNormalized(rms.Value().ValueToNormalized(0.2));
            attack.SetNormalized(attack.Value().ValueToNormalized(0.3));
            EXPECT_EQ(counter.Count(), 0);
        }
        const uint8_t bit = c.envelope ? YLFO::kPendingEnvelopeDetector : YLFO::kPendingFollowerDetector;
        EXPECT_EQ(lfo.GetPendingChanges(), bit);
        const YDetectorSettings& applied = lfo.GetAnalysisStage()->GetDetectorSettings();
        EXPECT_NE(applied.RMSLength, 0.2);
        EXPECT_EQ(lfo.ApplyPendingChanges(), bit);
        EXPECT_NEAR(applied.RMSLength, 0.2, 1e-12);
        EXPECT_NEAR(applied.Attack, 0.3, 1e-12);
        EXPECT_EQ(lfo.GetPendingChanges(), 0);
    }
}

TEST(ModulatorItems, TheShapeItemsStartAtTheGeneratorsShape) {
    ModulationRig rig(1, 0);
    YLFO lfo(&rig);
    const Row rows[YLFOShapeParameters::kItemCount] = {
        {"Shape", "Shape", 0, 15, 5, "Sine"},
        {"Custom morph", "Custom morph", 0, 1, 0, "0.00%"},
        {"Step sequencer", "Step sequencer", 0, 1, 0, "0.00%"},
        {"Smoothness", "Smoothness", 0, 1, 0, "0.00%"},
    };
    YLFOShapeParameters& items = lfo.Items().shapeItems;
    for (int32_t i = 0; i < YLFOShapeParameters::kItemCount; ++i) {
        ExpectRow(*items.Item(i), rows[i]);
    }
    EXPECT_DOUBLE_EQ(items.shape.Value().GetInc(), 0.01);
    EXPECT_DOUBLE_EQ(items.shape.Value().GetMaxInc(), 0.1);
    // Between two shapes the text gives each one's share.
    const struct {
        double position;
        const char* text;
    } texts[] = {{7.5, "50% More harmonics, 50% Disharmonics"},
                 {0.25, "75% Exponential, 25% Triangle"},
                 {13.0, "Saw"},
                 {15.0, "Mess"}};
    for (const auto& t : texts) {
        EXPECT_EQ(Narrow(items.shape.FormatNormalized(items.shape.Value().ValueToNormalized(t.position))), t.text)
            << t.position;
    }
    // The modulator's shape is the generator's table: a sine by default.
    const float* table = lfo.GetShapeTable();
    EXPECT_NEAR(table[kLFOTableSize / 4], 1.0f, 1e-3f);
    EXPECT_NEAR(table[3 * kLFOTableSize / 4], -1.0f, 1e-3f);
    EXPECT_EQ(table[kLFOTableSize], table[0]);
}

namespace {

// The table a generator with the shape at position renders.
std::vector<float> ShapeTable(double position) {
    YSignalGenerator generator;
    generator.StagedShape.value = position;
    generator.CommitSettings();
    generator.Regenerate();
    return std::vector<float>(generator.GetTable(), generator.GetTable() + kLFOTableSize + 1);
}

// The modulator's shape table as it stands.
std::vector<float> ShapeOf(const YLFO& lfo) {
    return std::vector<float>(lfo.GetShapeTable(), lfo.GetShapeTable() + kLFOTableSize + 1);
}

// A modulator set up at 48 kHz.
struct RunningModulator {
    RunningModulator() {
        context.sampleRate = kRate;
        lfo.Setup(context);
    }
    ModulationRig rig{1, 0};
    YLFO lfo{&rig};
    YLFOBlockContext context;
};

}  // namespace

TEST(ModulatorItems, AShapeMovedByTheHostIsRenderedOffTheAudioThreadAndStored) {
    RunningModulator m;
    YLFO& lfo = m.lfo;
    YLFOBlockContext& context = m.context;
    YLFOShapeItem& shape = lfo.Items().shapeItems.shape;
    const std::vector<float> sine = ShapeOf(lfo);
    const double position = shape.Value().ValueToNormalized(13.0);  // "Saw"
    {
        // As a host does, the value then its automation on the audio thread.
        lh::test::AllocationCounter counter;
        shape.SetNormalizedQuiet(position);
        shape.SetNormalized(position);
        lfo.ProcessBlock(context, nullptr, 480, 0);
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_EQ(lfo.GetPendingChanges(), YLFO::kPendingShape);
    // The blocks keep the old table until the tick renders the new one.
    EXPECT_EQ(ShapeOf(lfo), sine);
    EXPECT_EQ(lfo.ApplyPendingChanges(), YLFO::kPendingShape);
    const std::vector<float> saw = ShapeTable(13.0);
    EXPECT_EQ(ShapeOf(lfo), saw);
    EXPECT_NE(saw, sine);
    // The shape travels in the modulator's element; a default one leaves
    // no "Signal" in it.
    YXmlNode stored;
    YStoreContext save{YStoreContext::kStoring, &stored};
    lfo.StoreSettings(save);
    ASSERT_TRUE(stored.HasSubItem(YString::Literal("Signal")));
    ModulationRig other(1, 0);
    YLFO loaded(&other);
    YStoreContext load{0, &stored};
    loaded.StoreSettings(load);
    EXPECT_DOUBLE_EQ(loaded.Items().shapeItems.shape.Value().Get(), 13.0);
    EXPECT_EQ(ShapeOf(loaded), saw);
    YXmlNode fresh;
    YStoreContext saveFresh{YStoreContext::kStoring, &fresh};
    ModulationRig third(1, 0);
    YLFO untouched(&third);
    untouched.StoreSettings(saveFresh);
    EXPECT_FALSE(fresh.HasSubItem(YString::Literal("Signal")));
    // An element without one brings the default shape back.
    YStoreContext loadFresh{0, &fresh};
    lfo.StoreSettings(loadFresh);
    EXPECT_DOUBLE_EQ(shape.Value().Get(), 5.0);
    EXPECT_EQ(ShapeOf(lfo), sine);
}

TEST(ModulatorItems, BlocksNeverReadATableWhileTheTickRendersIt) {
    RunningModulator m;
    YLFO& lfo = m.lfo;
    YLFOBlockContext& context = m.context;
    lfo.SetModulatorEnabled(true);
    lh::test::LinkTo(lfo, "P1");
    std::atomic<bool> stop{false};
    std::thread tick([&] {
        for (int32_t i = 0; i < 200; ++i) {
            // Between the saw and the sine: every table is one or the other.
            lfo.Items().shapeItems.shape.SetNormalizedQuiet(i % 2 == 0 ? 13.0 / 15.0 : 5.0 / 15.0);
            lfo.ApplyPendingChanges();
        }
        stop = true;
    });
    int32_t blocks = 0;
    while (!stop || blocks < 10) {
        lfo.ProcessBlock(context, nullptr, 64, 0);
        ASSERT_TRUE(std::isfinite(lfo.GetLastValue()));
        ASSERT_LE(std::fabs(lfo.GetLastValue()), 1.0 + 1e-6);
        ++blocks;
    }
    tick.join();
    lfo.ApplyPendingChanges();
    EXPECT_EQ(lfo.GetPendingChanges(), 0);
}

TEST(ModulatorItems, TheShapeBlockComesAndGoesWithTheGeneratorsAssignableSwitch) {
    RunningModulator m;
    YLFO& lfo = m.lfo;
    YLFOShapeParameters& set = lfo.Items().shapeItems;
    YSignalGenerator& g = lfo.Signal();
    // A modulator's generator starts not assignable: no block.
    EXPECT_FALSE(g.Assignable);
    EXPECT_EQ(set.GetBlock(), nullptr);
    EXPECT_FALSE(lfo.UpdateLinkParameters(false));
    g.StagedShape.Phase = 0.25;
    g.Assignable = true;
    EXPECT_TRUE(lfo.UpdateLinkParameters(false));
    ASSERT_NE(set.GetBlock(), nullptr);
    YLFOShapeBlock& block = *set.GetBlock();
    // A new block starts from the generator's settings.
    const Row rows[YLFOShapeBlock::kItemCount] = {
        {"Phase", "Phase", -1, 1, 0.25, "25.0%"},      {"Skew", "Skew", -1, 1, 0, "0.00%"},
        {"Full skew", "Full skew", -1, 1, 0, "0.00%"}, {"Halve", "Halve", -1, 1, 0, "0.00%"},
        {"Invert", "Invert", 0, 1, 0, "Off"},          {"Custom sample", "Custom sample", 0, 1, 0, "0.00%"},
        {"Scale", "Scale", 0, 10, 1, "100.0%"},        {"Offset", "Offset", -1, 1, 0, "0.00%"},
    };
    for (int32_t i = 0; i < YLFOShapeBlock::kItemCount; ++i) {
        ExpectRow(*block.Item(i), rows[i]);
    }
    // A block item moves the shape the next tick renders.
    const std::vector<float> before = ShapeOf(lfo);
    block.skew.SetNormalizedQuiet(block.skew.Value().ValueToNormalized(0.5));
    block.invert.SetNormalizedQuiet(1.0);
    EXPECT_EQ(lfo.ApplyPendingChanges(), YLFO::kPendingShape);
    EXPECT_TRUE(g.Invert);
    EXPECT_DOUBLE_EQ(g.ActiveShape.Skew, 0.5);
    EXPECT_NE(ShapeOf(lfo), before);
    // Links that reach none of the block's items: no longer assignable, and
    // the next update drops the block; one linked item keeps it.
    YParameterItem* linked = &block.halve;
    EXPECT_TRUE(set.CheckAssignable([&](const YParameterItem* item) { return item == linked; }));
    EXPECT_TRUE(g.Assignable);
    EXPECT_FALSE(set.CheckAssignable([](const YParameterItem*) { return false; }));
    EXPECT_FALSE(g.Assignable);
    EXPECT_TRUE(lfo.UpdateLinkParameters(false));
    EXPECT_EQ(set.GetBlock(), nullptr);
    // The configuration's switch brings it back whatever the generator says.
    EXPECT_TRUE(lfo.UpdateLinkParameters(true));
    EXPECT_NE(set.GetBlock(), nullptr);
}

// With the product's switches on, the block brings the generator's 32 steps
// (value and shape) and its seven shape harmonics (level and phase), each
// writing the generator's own setting.
TEST(ModulatorItems, TheStepAndHarmonicItemsWriteTheGeneratorsSteps) {
    RunningModulator m;
    YLFO& lfo = m.lfo;
    YLFOShapeParameters& set = lfo.Items().shapeItems;
    YSignalGenerator& g = lfo.Signal();
    g.Assignable = true;
    // Without the switches none of them is made.
    EXPECT_TRUE(lfo.UpdateLinkParameters(false));
    EXPECT_TRUE(set.GetBlock()->stepValues.empty());
    EXPECT_TRUE(set.GetBlock()->harmonicLevels.empty());
    g.Assignable = false;
    lfo.UpdateLinkParameters(false);
    g.Assignable = true;
    g.StagedShape.Harmonic[2] = 0.5;
    set.SetFeatures(YLFOShapeFeatures{1, 0, 0, 1});
    lfo.UpdateLinkParameters(false);
    YLFOShapeBlock& block = *set.GetBlock();
    ASSERT_EQ(block.stepValues.size(), 32u);
    ASSERT_EQ(block.stepShapes.size(), 32u);
    ASSERT_EQ(block.harmonicLevels.size(), 7u);
    ASSERT_EQ(block.harmonicPhases.size(), 7u);
    // The steps keep the generator's 1, -1, 1 ... though their own default
    // is 0; a harmonic level's default is the generator's.
    const struct {
        YParameterItem* item;
        const char* name;
        double min, max, defaultValue, value;
        const char* text;
    } rows[] = {
        {block.stepValues[0].get(), "Value 1", -1, 1, 0, 1, "100.0%"},
        {block.stepValues[1].get(), "Value 2", -1, 1, 0, -1, nullptr},
        {block.stepValues[31].get(), "Value 32", -1, 1, 0, -1, nullptr},
        {block.harmonicLevels[2].get(), "Level 3", -1, 1, 0.5, 0.5, "50.0%"},
        {block.harmonicPhases[6].get(), "Phase 7", 0, 1, 0, 0, "0.00%"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Narrow(row.item->GetName(false)), row.name);
        double min = 0, max = 0, def = 0;
        lh::test::RangeOf(*row.item, min, max, def);
        EXPECT_DOUBLE_EQ(min, row.min) << row.name;
        EXPECT_DOUBLE_EQ(max, row.max) << row.name;
        EXPECT_DOUBLE_EQ(def, row.defaultValue) << row.name;
        auto& percent = static_cast<YLFOShapeBlock::PercentItem&>(*row.item);
        EXPECT_DOUBLE_EQ(percent.Value().NormalizedToValue(percent.GetNormalized()), row.value) << row.name;
        if (row.text != nullptr) {
            EXPECT_EQ(Narrow(row.item->GetValueText()), row.text) << row.name;
        }
    }
    EXPECT_DOUBLE_EQ(g.StagedShape.Item[1], -1.0);
    YLFOShapeBlock::StepShapeItem& shape4 = *block.stepShapes[3];
    EXPECT_EQ(Narrow(shape4.GetName(false)), "Shape 4");
    EXPECT_EQ(shape4.GetStepCount(), 37);
    EXPECT_EQ(Narrow(shape4.GetValueText()), "Default");
    EXPECT_EQ(shape4.GetDefaultNormalized(), 0.0);
    // Moving them writes the generator and leaves the table to the tick.
    block.stepValues[2]->SetNormalizedQuiet(block.stepValues[2]->Value().ValueToNormalized(0.25));
    shape4.SetNormalizedQuiet(shape4.Value().IndexToNormalized(5));
    EXPECT_DOUBLE_EQ(g.StagedShape.Item[2], 0.25);
    EXPECT_EQ(g.Types[3], 5);
    EXPECT_EQ(Narrow(shape4.GetValueText()), "4th up");
    EXPECT_EQ(lfo.ApplyPendingChanges(), YLFO::kPendingShape);
    EXPECT_DOUBLE_EQ(g.ActiveShape.Item[2], 0.25);
    // A link to a step shape or a harmonic level keeps the block; one to a
    // harmonic phase does not.
    const YParameterItem* linked = block.stepShapes[31].get();
    const auto isLinked = [&](const YParameterItem* item) { return item == linked; };
    EXPECT_TRUE(set.CheckAssignable(isLinked));
    linked = block.harmonicLevels[6].get();
    EXPECT_TRUE(set.CheckAssignable(isLinked));
    linked = block.harmonicPhases[0].get();
    EXPECT_FALSE(set.CheckAssignable(isLinked));
    EXPECT_FALSE(g.Assignable);
}

// A modulator whose making fails at any allocation, in its constructor or
// in the definition of its items, leaves nothing behind (the sanitizer
// builds check for leaks and freed memory touched), and the next one is
// made whole.
TEST(ModulatorItems, AFailedAllocationWhileMakingAModulatorLeavesNothingBehind) {
    ModulationRig rig(1, 0);
    int64_t made = 0;
    const int64_t failures = lh::test::ForEachAllocationFailure([&](int64_t) {
        try {
            YLFO lfo(&rig);
            lfo.Prepare();
            lfo.Items().shapeItems.SetFeatures(YLFOShapeFeatures{1, 0, 0, 1});
            lfo.UpdateLinkParameters(true);
            ++made;
        } catch (const std::bad_alloc&) {
        } catch (const YException&) {
        }
    });
    EXPECT_GT(failures, 100);
    EXPECT_GE(made, 1);
    YLFO lfo(&rig);
    lfo.Prepare();
    EXPECT_EQ(lfo.Items().envelopeItems.GetItemCount(), YADSRParameterSet::kModulatorItemCount);
}

namespace {

// Counts the redraws the shape editor would make.
struct ShapeEditor : YTrackedObject {
    void OnPosition(YValueEventPayload* payload) {
        ++redraws;
        sender = payload->sender;
    }
    int redraws = 0;
    const void* sender = nullptr;
};

}  // namespace

// The editor's tick asks the shape editor to redraw the running position:
// one request waits at a time, none without a listener or with highlights
// off.
TEST(ModulatorItems, TheEditorTickPostsOneHighlightRedrawAtATime) {
    ModulationRig rig(1, 0);
    YLFO lfo(&rig);
    YValueEvent& position = lfo.Signal().Events[YSignalGenerator::kPositionChanged];
    lfo.ProcessUpdate();
    EXPECT_EQ(position.PendingCount(), 0);
    ShapeEditor editor;
    position.Connect(&editor, &ShapeEditor::OnPosition);
    lfo.ProcessUpdate();
    lfo.ProcessUpdate();
    EXPECT_EQ(position.PendingCount(), 1);
    position.ExecutePendingEvent();
    EXPECT_EQ(editor.redraws, 1);
    EXPECT_EQ(editor.sender, &lfo.Signal());
    YSignalGenerator::ShowHighlightPosition.store(false);
    lfo.ProcessUpdate();
    YSignalGenerator::ShowHighlightPosition.store(true);
    EXPECT_EQ(position.PendingCount(), 0);
    lfo.ProcessUpdate();
    EXPECT_EQ(position.PendingCount(), 1);
    position.CancelPending();
}
