/*
 * Checks the parameter items of one modulator from three sides: their defaults and ranges, their
 * link to the settings the signal blocks read, and the host-visible list with its ids and tags.
 * The first tests talk to a bare YLFO and compare it with a table of expected rows. The list tests
 * go through ListRig, which configures a modulator, registers its items and returns an id-to-tag
 * map. Shape features are set after construction, so those tests must update the link parameters
 * and then rebuild the list before reading it. The last test follows a point's value from its item
 * to the rendered shape table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "dsp/modulation/YModulation.h"
#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/plugin/parameters/TestText.h"
#include "tests/support/AllocationCounter.h"

using lh::test::Narrow;
using lh::test::RangeOf;
using lh::test::Text;

namespace {

// Every item of a fresh modulator: name, range, default and the text of the
// default, in the order the items are defined.
struct Row {
    // Names repeat between groups ("LFO modulation", "Phase", "Bandpass min"), so a row is matched
    // to its item by position and never looked up by name.
    const char* name;
    double min;
    // Bounds are in the item's own stored unit, which is not always the displayed one. FFT size
    // runs from 8 to 14 as an exponent of two, so its default 12 shows as "4096". The four pitch
    // frequency rows are base-10 logarithms: 1.30103 is log10(20) and 3.0 is log10(1000).
    double max;
    double defaultValue;
    // Null where the text is not compared; the range and default of such a row still are.
    const char* text;
};

// clang-format off
const Row kRows[YLFOParameters::kItemCount] = {
    {"Enabled", 0, 1, 0, "Off"},
    {"Frequency", 0.001, 100, 1, "1.000 Hz"},
    {"Side-chain", 0, 1, 0, "Off"},
    {"MIDI reset parameter", 0, 1, 0, "Off"},
    {"LFO modulation", 0, 1, 0, "0.00%"},
    {"Level min", -120, 0, -50, "-50.00 dB"},
    {"Level max", -120, 0, 0, "0.00 dB"},
    {"Attack", 0, 1, 0.01, nullptr},
    {"Release", 0, 10, 0.1, nullptr},
    {"Hold", 0, 10, 0, nullptr},
    {"RMS length", 0, 1, 0.01, nullptr},
    {"Delay", 0, 10, 0, nullptr},
    {"Phase", 0, 1, 0.75, nullptr},
    {"Interval size", 0, 2, 0.5, nullptr},
    {"Threshold", 0, 1, 0.025, nullptr},
    {"Bandpass min", 20, 20000, 20, "Off"},
    {"Bandpass max", 20, 20000, 20000, "Off"},
    {"Bandpass Q", 0.05, 10, 0.7071067811865476, "0.7071"},
    {"Pitch modulation", 0, 1, 0, "0.00%"},
    {"Transient modulation", 0, 1, 0, "0.00%"},
    {"LFO modulation", 0, 1, 0, "0.00%"},
    {"Trigger", 0, 1, 0, "Off"},
    {"Threshold on", -80, 0, -40, "-40.00 dB"},
    {"Threshold off", -80, 0, -60, "-60.00 dB"},
    {"Detector Attack", 0, 1, 0.01, nullptr},
    {"Detector Release", 0, 10, 0.01, nullptr},
    {"Detector Hold", 0, 10, 0.02, nullptr},
    {"RMS length", 0, 1, 0.02, nullptr},
    {"Bandpass min", 20, 20000, 20, "Off"},
    {"Bandpass max", 20, 20000, 20000, "Off"},
    {"Bandpass Q", 0.05, 10, 0.7071067811865476, "0.7071"},
    {"Phase", 0, 1, 0.75, nullptr},
    {"Interval size", 0, 2, 0.5, nullptr},
    {"LFO modulation", 0, 1, 0, "0.00%"},
    {"Speed", -10, 10, 0, "0.00%"},
    {"Smoothness", 0, 1, 1, "100.0%"},
    {"Phase", 0, 1, 0.75, nullptr},
    {"Interval size", 0, 2, 0.5, nullptr},
    {"LFO modulation", 0, 1, 0, "0.00%"},
    {"Shift octaves", -10, 10, 0, "0"},
    {"Shift semitones", -24, 24, 0, "0"},
    {"Shift cents", -100, 100, 0, "0.0"},
    {"Min frequency", 1.3010299956639813, 4.301029995663981, 1.3010299956639813, nullptr},
    {"Max frequency", 1.3010299956639813, 4.301029995663981, 4.301029995663981, nullptr},
    {"Min recognized frequency", 1.3010299956639813, 4.301029995663981, 1.6989700043360187, nullptr},
    {"Max recognized frequency", 1.3010299956639813, 4.301029995663981, 3.0, nullptr},
    {"Pitch detection mode", 0, 2, 0, "Robust"},
    {"Stabilization", 0, 1, 0.01, nullptr},
    {"Speed", 0, 1, 0.75, "75.0%"},
    {"Threshold", 0, 1, 0.1, nullptr},
    {"Detection accuracy", 0, 1, 0.8, "80.0%"},
    {"FFT size", 8, 14, 12, "4096"},
    {"Auto-tune speed", 0, 1, 0.5, "50.0%"},
    {"Auto-tune depth", 0, 1, 0.5, "50.0%"},
};
// clang-format on

TEST(ModulatorParameters, AFreshModulatorHasEveryItemAtItsDefault) {
    lh::test::ModulationRig rig(1, 0);
    // The modulator takes the rig's address, so it is declared second and destroyed first.
    YLFO lfo(&rig);
    // The table has kItemCount slots, so a new item needs a row at the same index here. A missing
    // row shifts those after it, and the trailing slot is left with a null name.
    for (int32_t i = 0; i < YLFOParameters::kItemCount; ++i) {
        const Row& row = kRows[i];
        YParameterItem& item = *lfo.Items().Item(i);
        // This is the one check labelled with the index, since a wrong name would make the row's
        // own name a misleading label.
        EXPECT_EQ(Narrow(item.GetName(false)), row.name) << i;
        double min = 0, max = 0, defaultValue = 0;
        RangeOf(item, min, max, defaultValue);
        EXPECT_DOUBLE_EQ(min, row.min) << row.name;
        EXPECT_DOUBLE_EQ(max, row.max) << row.name;
        EXPECT_DOUBLE_EQ(defaultValue, row.defaultValue) << row.name;
        // The stored value is compared as well as the default, since an item could report the
        // right default and still start elsewhere.
        EXPECT_DOUBLE_EQ(item.GetNormalized(), item.GetDefaultNormalized()) << row.name;
        if (row.text != nullptr) {
            EXPECT_EQ(Narrow(item.GetValueText()), row.text) << row.name;
        }
    }
}

TEST(ModulatorParameters, ItemsReadAndWriteTheSettingsTheBlocksUse) {
    lh::test::ModulationRig rig(1, 0);
    YLFO lfo(&rig);
    YLFOParameters& items = lfo.Items();
    // SetValue takes the value in its own unit, here 4 Hz, while SetNormalizedQuiet below takes a
    // position from 0 to 1.
    items.frequency.Value().SetValue(4.0);
    EXPECT_DOUBLE_EQ(lfo.GetFrequency(), 4.0);
    items.enabled.SetNormalizedQuiet(1.0);
    EXPECT_TRUE(lfo.IsModulatorEnabled());
    // The opposite direction: the modulator's setter writes and the item must report it, so both
    // sides have to share one setting.
    lfo.SetSideChain(true);
    EXPECT_TRUE(items.sideChain.IsOn());
    items.levelMin.Value().SetValue(-60.0);
    EXPECT_DOUBLE_EQ(lfo.Follower().levelMinDb, -60.0);
    items.thresholdOn.Value().SetValue(-30.0);
    EXPECT_DOUBLE_EQ(lfo.Envelope().gate.thresholdOnDb, -30.0);
    items.randomSmoothness.Value().SetValue(0.25);
    EXPECT_DOUBLE_EQ(lfo.Randomizer().smoothness, 0.25);
    // Parsing rounds to a whole exponent: log2(5000) is about 12.29, which becomes 12. The setting
    // therefore holds 12, and the text reads 4096 instead of the 5000 typed in.
    items.fftSize.SetNormalized(items.fftSize.ParseToNormalized(Text("5000")));
    EXPECT_EQ(lfo.Pitch().fftSize, 12);
    EXPECT_EQ(Narrow(items.fftSize.GetValueText()), "4096");
    // The setting is written directly, without telling the item. The text changes from the default
    // "Robust" only if the item reads the setting each time and keeps no copy.
    lfo.Pitch().detectionMode = 2;
    EXPECT_EQ(Narrow(items.detectionMode.GetValueText()), "Loudest frequency");
    // Values from a host are held in the items' ranges.
    items.frequency.Value().SetValue(1e9);
    EXPECT_DOUBLE_EQ(lfo.GetFrequency(), 100.0);
}

TEST(ModulatorParameters, PhaseCentresAreNegativeZeroAndUpperEdgesCentreAtTheTop) {
    lh::test::ModulationRig rig(1, 0);
    YLFO lfo(&rig);
    YLFOParameters& items = lfo.Items();
    for (YValue* value : {&items.followerProjection.phase.Value(), &items.envelopeProjection.interval.Value(),
                          &items.randomProjection.phase.Value()}) {
        // Negative and positive zero compare equal, so this line alone would accept either. The
        // sign bit check after it is what tells them apart.
        EXPECT_EQ(value->GetCentre(), 0.0);
        EXPECT_TRUE(std::signbit(value->GetCentre()));
    }
    // The centre is a normalized position. Speed runs from -10 to 10, so its zero lies at 0.5,
    // halfway along.
    EXPECT_DOUBLE_EQ(items.randomSpeed.Value().GetCentre(), 0.5);
    EXPECT_DOUBLE_EQ(items.followerBand.max.Value().GetCentre(), 1.0);
    EXPECT_DOUBLE_EQ(items.maxRecognized.Value().GetCentre(), 1.0);
    // Steps of the speed: a 4000th of its range, ten of them coarse.
    EXPECT_NEAR(items.frequency.Value().GetInc(), 0.02499975, 1e-12);
    // Worked out: the range is 100 - 0.001 = 99.999, a 4000th of it is 0.02499975, and ten such
    // steps make 0.2499975.
    EXPECT_NEAR(items.frequency.Value().GetMaxInc(), 0.2499975, 1e-12);
}

// A plug-in stand-in that lists one modulator's items.
class ListRig : public lh::test::ModulationRig {
public:
    // The modulator must have its number, tag floor and link parameters before the list is built,
    // because ids and tags are read from the items as they are listed. The base class is complete
    // by the time this body runs, so building the list reaches the override below.
    explicit ListRig(bool hasAudioInput, int32_t option, bool linkParameters = false)
        : ModulationRig(1, 0), lfo(this), audio(hasAudioInput) {
        // Numbers count from zero, while the ids count from one: number 0 appears as "Mod 1".
        lfo.SetNumber(0);
        // The option acts as a floor under the items' tags; 0 leaves them as defined.
        lfo.SetOptionValue(option);
        lfo.Prepare();
        // With false no link proxies are created and GetProxies stays null.
        lfo.UpdateLinkParameters(linkParameters);
        ClearParameters();
        UpdateParameterList();
    }
    // The list refers to items inside lfo, which is destroyed before the base class. Emptying it
    // here keeps the base from being left with entries for items that are gone.
    ~ListRig() override { ClearParameters(); }
    // The list defined again, as the plug-in does after a change.
    void Relist() {
        ClearParameters();
        UpdateParameterList();
    }

    // id -> tag of every listed item of the modulator.
    std::map<std::string, int32_t> Listed() const {
        // Two items with the same id would share one map entry, so the size checks in the tests
        // also catch duplicate ids.
        std::map<std::string, int32_t> ids;
        for (int32_t i = 0; i < GetParameterCount(); ++i) {
            const std::string id = Narrow(GetParameterID(i));
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. It drops the parameters that the rig lists for itself.
            if (id.rfind("Modulators", 0) == 0) {
                ids[id] = GetParameter(i).item->GetOptionValue();
            }
        }
        return ids;
    }

    YLFO lfo;
    // Read while the list is built, so it has to be initialised before the constructor's body
    // runs.
    bool audio;

protected:
    void BuildParameterList() override {
        // The rig's own parameters go first and the modulator's follow them.
        ModulationRig::BuildParameterList();
        lfo.AddParameters(*this, audio);
    }
};

TEST(ModulatorParameters, TheListTakesTheItemsInTheirGroupsWithTheirTags) {
    ListRig rig(true, 0);
    const auto listed = rig.Listed();
    // Every item, the sync items and the envelope's generator items, but
    // none twice.
    EXPECT_EQ(listed.size(), size_t(YLFOParameters::kListedItemCount));
    // A sample from each group. The floor is 0 here, so these are the tags as the items define
    // them.
    const std::pair<const char*, int32_t> expected[] = {
        {"Modulators - Mod 1 - Enabled", 0},
        {"Modulators - Mod 1 - Frequency", 0},
        {"Modulators - Mod 1 - Sync", 110000},
        {"Modulators - Mod 1 - Length", 75},
        {"Modulators - Mod 1 - Phase", 75},
        {"Modulators - Mod 1 - Count", 100200},
        {"Modulators - Mod 1 - Shape - Shape", 5},
        {"Modulators - Mod 1 - Shape - Smoothness", 5},
        {"Modulators - Mod 1 - Envelope - Attack", 0},
        {"Modulators - Mod 1 - Envelope - TremoloRate", 0},
        {"Modulators - Mod 1 - MIDI reset parameter", 120000},
        {"Modulators - Mod 1 - Side-chain", 120000},
        {"Modulators - Mod 1 - Follower - Hold", 62},
        {"Modulators - Mod 1 - Follower - Delay", 100300},
        {"Modulators - Mod 1 - Follower - Level min", 9},
        {"Modulators - Mod 1 - Envelope - Trigger", 140000},
        {"Modulators - Mod 1 - Envelope - Detector Attack", 90000},
        {"Modulators - Mod 1 - Envelope - Phase", 5},
        {"Modulators - Mod 1 - Randomizer - Smoothness", 10},
        {"Modulators - Mod 1 - Pitch - Pitch detection mode", 160500},
        {"Modulators - Mod 1 - Pitch - FFT size", 150000},
        {"Modulators - Mod 1 - Pitch - Speed", 74},
    };
    for (const auto& [id, tag] : expected) {
        // Stops the test on a missing id, because at() on the next line would throw and hide which
        // one it was.
        ASSERT_TRUE(listed.count(id) == 1) << id;
        EXPECT_EQ(listed.at(id), tag) << id;
    }
    // The reset switch is never automated.
    EXPECT_EQ(rig.lfo.Items().midiReset.GetFlags(0) & YParameterItem::kHostAutomation, 0);
}

TEST(ModulatorParameters, PublishedLinkParametersFollowTheSwitchWithTheirTags) {
    // floor, link 1 value / maximum / range, the other links
    struct Case {
        int32_t option;
        // Indexed by kind, so the array must have as many entries as YLinkProxyParameter::kKinds.
        int32_t first[3];
        int32_t others;
    } cases[] = {{0, {0, 3, 0}, 71}, {YLFOParameters::kLimitedTagFloor, {90000, 90000, 90000}, 90000}};
    for (const Case& c : cases) {
        ListRig rig(true, c.option, true);
        // Must hold before the loops, which dereference the proxies.
        ASSERT_NE(rig.lfo.GetProxies(), nullptr);
        // The configuration's switch brings the shape block too.
        EXPECT_EQ(rig.Listed().size(), size_t(YLFOParameters::kListedItemCount + 24 + YLFOShapeBlock::kItemCount));
        for (int32_t link = 0; link < YLinkProxyParameter::kLinks; ++link) {
            for (int32_t kind = 0; kind < YLinkProxyParameter::kKinds; ++kind) {
                YLinkProxyParameter& item = rig.lfo.GetProxies()->Get(link, kind);
                // Looked up by address, which proves that this very proxy is listed and not
                // another item with a similar name.
                const int32_t index = rig.FindParameterOfItem(&item);
                ASSERT_GE(index, 0) << link << " " << kind;
                // Only link 0 has tags of its own per kind (0, 3, 0); the other links share 71.
                // Under the limited floor all of them become 90000.
                EXPECT_EQ(item.GetOptionValue(), link == 0 ? c.first[kind] : c.others) << link << " " << kind;
                EXPECT_EQ(item.GetFlags(0) & 0x80, 0);
                EXPECT_EQ(Narrow(rig.GetParameterID(index)).rfind("Modulators - Mod 1 - ", 0), 0u);
            }
        }
    }
    // Unpublished, none is listed.
    ListRig plain(true, 0);
    // The third constructor argument defaults to false, which is the unpublished state.
    EXPECT_EQ(plain.lfo.GetProxies(), nullptr);
}

TEST(ModulatorParameters, TheShapeItemsAreListedInTheirGroupsWithTheirTags) {
    // floor -> the tags of Shape, Transformations - Phase, Invert, Custom
    // sample and Scale
    struct Case {
        int32_t option;
        // A tag is the larger of the item's own and the floor. With a floor of 90000, Shape's 5
        // and Phase's 78 rise to 90000, while 150000, 130300 and 110500 are already above it and
        // stay.
        int32_t tags[5];
    } cases[] = {{0, {5, 78, 150000, 130300, 110500}},
                 {YLFOParameters::kLimitedTagFloor, {90000, 90000, 150000, 130300, 110500}}};
    for (const Case& c : cases) {
        // Link parameters are switched on because the same switch adds the shape block, which
        // these ids need.
        ListRig rig(true, c.option, true);
        const auto listed = rig.Listed();
        const char* ids[5] = {
            "Modulators - Mod 1 - Shape - Shape", "Modulators - Mod 1 - Shape - Transformations - Phase",
            "Modulators - Mod 1 - Shape - Transformations - Invert", "Modulators - Mod 1 - Shape - Custom sample",
            "Modulators - Mod 1 - Shape - Shape post-processing - Scale"};
        // The ids stand in the same order as the tags of each case.
        for (int32_t i = 0; i < 5; ++i) {
            ASSERT_EQ(listed.count(ids[i]), 1u) << ids[i];
            EXPECT_EQ(listed.at(ids[i]), c.tags[i]) << ids[i];
        }
    }
}

// The product's switches add the step sequencer and the shape harmonics to
// the shape block, each in its group, between the block's others.
TEST(ModulatorParameters, TheStepAndHarmonicGroupsAreListedInOrderWithTheirTags) {
    const struct {
        int32_t option;
        int32_t tag;
    } cases[] = {{0, 78}, {YLFOParameters::kLimitedTagFloor, 90000}};
    for (const auto& c : cases) {
        ListRig rig(true, c.option);
        // The constructor has already built a list without these groups. The features are set
        // first, then the update brings in the shape block, and only the relisting makes the new
        // items visible to lookups.
        rig.lfo.Items().shapeItems.SetFeatures(YLFOShapeFeatures{1, 0, 0, 1});
        rig.lfo.UpdateLinkParameters(true);
        rig.Relist();
        const auto listed = rig.Listed();
        // The step sequencer adds 32 values and 32 shapes, making 64; the harmonics add 7 levels
        // and 7 phases, making 14.
        EXPECT_EQ(listed.size(), size_t(YLFOParameters::kListedItemCount + 24 + YLFOShapeBlock::kItemCount + 64 + 14));
        const std::string shape = "Modulators - Mod 1 - Shape - ";
        // Gives the position in the list, which the map from Listed() loses because it sorts by
        // id. A negative result means not found.
        const auto at = [&](const std::string& id) { return rig.FindParameter(Text((shape + id).c_str())); };
        const char* ordered[] = {"Custom sample",
                                 "Step sequencer - Value 1",
                                 "Step sequencer - Value 32",
                                 "Step sequencer - Shape 1",
                                 "Step sequencer - Shape 32",
                                 "Transformations - Phase",
                                 "Shape harmonics - Level 1",
                                 "Shape harmonics - Phase 1",
                                 "Shape harmonics - Level 2",
                                 "Shape harmonics - Phase 7",
                                 "Shape post-processing - Scale"};
        for (size_t i = 0; i < std::size(ordered); ++i) {
            // Comes before the order check, since a negative index for a missing item could
            // otherwise pass as "earlier".
            ASSERT_GE(at(ordered[i]), 0) << ordered[i];
            if (i > 0) {
                EXPECT_LT(at(ordered[i - 1]), at(ordered[i])) << ordered[i];
            }
        }
        // Harmonics alternate level and phase for each number, unlike the step sequencer, where
        // Value 32 still comes before Shape 1.
        EXPECT_EQ(at("Shape harmonics - Level 1") + 1, at("Shape harmonics - Phase 1"));
        for (const char* id : {"Step sequencer - Value 7", "Step sequencer - Shape 9", "Shape harmonics - Level 3",
                               "Shape harmonics - Phase 4"}) {
            EXPECT_EQ(listed.at(shape + id), c.tag) << id;
        }
    }
}

TEST(ModulatorParameters, WithoutAudioInputOnlyTheSwitchesEnvelopeAndRandomizerAreListed) {
    ListRig rig(false, YLFOParameters::kLimitedTagFloor);
    // The literal 12 in the count below is 3 modulator switches, 4 envelope items and 5 randomizer
    // items; the other three groups have constants of their own.
    const auto listed = rig.Listed();
    // Enabled, Frequency, MIDI reset, the five sync items and the four
    // shape items; LFO modulation, Trigger, Phase and Interval size of the
    // envelope and its generator's fourteen; the randomizer's five.
    EXPECT_EQ(listed.size(), size_t(12 + YLFOParameters::kSyncItemCount + YLFOShapeParameters::kItemCount +
                                    YADSRParameterSet::kModulatorItemCount));
    EXPECT_EQ(listed.count("Modulators - Mod 1 - Side-chain"), 0u);
    // Goes through every listed id, so a follower or pitch item that slips in is named in the
    // failure even if the total happens to match.
    for (const auto& [id, tag] : listed) {
        EXPECT_EQ(id.find("Follower"), std::string::npos) << id;
        EXPECT_EQ(id.find("Pitch"), std::string::npos) << id;
        // A modulator past the plug-in's limit tags every item from 90000 on.
        EXPECT_GE(tag, YLFOParameters::kLimitedTagFloor) << id;
    }
}

}  // namespace

// With the product's switches the shape block offers the points of its
// curves: the custom shape's under "Custom shape", the two transformations'
// under their own groups, each item tagged from 90000, and only when the
// points are to be automated ("ModulatorAutomateShape").
TEST(ModulatorParameters, TheCurvesPointsAreListedWhenTheProductAsks) {
    const struct {
        YLFOShapeFeatures features;
        // Expected number of point items for the custom shape and for each of the two
        // transformations. In the last case the curves are switched on but the fifth feature is
        // off, so no points are listed.
        int32_t custom, transform;
    } cases[] = {
        {YLFOShapeFeatures{0, 1, 1, 0, 1}, 128, 128},
        {YLFOShapeFeatures{0, 1, 0, 0, 1}, 128, 0},
        {YLFOShapeFeatures{0, 0, 1, 0, 1}, 0, 128},
        {YLFOShapeFeatures{0, 1, 1, 0, 0}, 0, 0},
    };
    // (Points are not host parameters: the registry lists them after the
    // host's, so only their presence is asked here.)
    for (const auto& c : cases) {
        ListRig rig(true, 0);
        rig.lfo.Items().shapeItems.SetFeatures(c.features);
        rig.lfo.UpdateLinkParameters(true);
        rig.Relist();
        const auto listed = rig.Listed();
        // The transform count is doubled because both transformations follow the same feature: the
        // first case adds 128 + 2 * 128 = 384 items.
        EXPECT_EQ(listed.size(), size_t(YLFOParameters::kListedItemCount + 24 + YLFOShapeBlock::kItemCount + c.custom +
                                        2 * c.transform));
        const std::string shape = "Modulators - Mod 1 - Shape - ";
        int32_t custom = 0, transform = 0, amplitude = 0;
        for (const auto& [id, tag] : listed) {
            const bool point = id.find(" - Point ") != std::string::npos;
            // The three prefixes exclude each other, so a point is counted for one curve at most.
            // Separate counts catch points listed under the wrong group, which the total alone
            // would miss.
            custom += id.rfind(shape + "Custom shape - Point ", 0) == 0 ? 1 : 0;
            transform += id.rfind(shape + "Shape transformation - Point ", 0) == 0 ? 1 : 0;
            amplitude += id.rfind(shape + "Shape amplitude transformation - Point ", 0) == 0 ? 1 : 0;
            if (point) {
                // The floor is 0 in this rig, so 90000 is the points' own tag and not a raised
                // one.
                EXPECT_EQ(tag, 90000) << id;
            }
        }
        EXPECT_EQ(custom, c.custom);
        EXPECT_EQ(transform, c.transform);
        EXPECT_EQ(amplitude, c.transform);
        // The points exist only in these cases; otherwise the lookup would give no valid index for
        // GetParameter.
        if (c.custom != 0) {
            EXPECT_EQ(listed.count(shape + "Custom shape - Point 32 smoothness"), 1u);
            EXPECT_FALSE(rig.GetParameter(rig.FindParameter(Text((shape + "Custom shape - Point 1 X").c_str())))
                             .item->GetFlags(0) &
                         YParameterItem::kHostAutomation);
        }
    }
}

// A host moving a point of the custom shape reaches the modulator's shape
// at its next tick (the render reads the points' copy), leaves the curve's
// own point where the editor put it, and a link to a point keeps the block.
TEST(ModulatorParameters, AnAutomatedPointReshapesTheModulatorAtTheTick) {
    ListRig rig(true, 0);
    rig.lfo.Items().shapeItems.SetFeatures(YLFOShapeFeatures{0, 1, 0, 0, 1});
    rig.lfo.UpdateLinkParameters(true);
    rig.Relist();
    // The custom shape alone: (0, 0), (0.25, 1), (0.75, -1), (1, 0).
    rig.lfo.Items().shapeItems.customMorph.SetNormalizedQuiet(1.0);
    // The quiet set does not rebuild the table by itself; this call stands for the tick that does.
    rig.lfo.ApplyPendingChanges();
    const float* table = rig.lfo.GetShapeTable();
    // A quarter of the table is phase 0.25, the curve's peak of 1. An eighth is phase 0.125,
    // halfway up the straight rise from 0 to 1, so 0.5. A sine would give about 0.71 there, well
    // outside the tolerance of 0.05, while at the quarter both shapes read 1.
    const int32_t quarter = kLFOTableSize / 4, eighth = kLFOTableSize / 8;
    ASSERT_NEAR(table[quarter], 1.0, 0.02);
    ASSERT_NEAR(table[eighth], 0.5, 0.05) << "the curve, not the sine";
    // Point 2 is the peak at (0.25, 1); item names count from one.
    const int32_t index = rig.FindParameter(Text("Modulators - Mod 1 - Shape - Custom shape - Point 2 Y"));
    ASSERT_GE(index, 0);
    YParameterItem& point = *rig.GetParameter(index).item;
    {
        // Limited to its own block so that it covers the set alone: moving a point must not
        // allocate memory.
        lh::test::AllocationCounter counter;
        // The y range is -1 to 1, so 0.75 maps to 2 * 0.75 - 1 = 0.5.
        point.SetNormalized(0.75);  // y = 0.5
        EXPECT_EQ(counter.Count(), 0);
    }
    // The table is fetched again for each check, as the pointer taken earlier need not be the
    // current one after a tick.
    EXPECT_NEAR(rig.lfo.GetShapeTable()[quarter], 1.0, 0.02) << "the table a block reads changes at the tick";
    rig.lfo.ApplyPendingChanges();
    EXPECT_NEAR(rig.lfo.GetShapeTable()[quarter], 0.5, 0.02);
    const YEnvelope& curve = *rig.lfo.Items().shapeItems.GetBlock()->customShape->GetEnvelope();
    // Index 1 is "Point 2" of the item names. The curve keeps y = 1, and the item's text below
    // goes with it, although the rendered table has moved to 0.5.
    EXPECT_DOUBLE_EQ(curve.Point(1).y, 1.0) << "the editor's point stays";
    EXPECT_EQ(Narrow(point.GetValueText()), "100.0%");
    // A link to the point counts as a link into the block (it keeps it).
    YLFOShapeBlock& block = *rig.lfo.Items().shapeItems.GetBlock();
    // The predicate stands in for "is this item linked" and is true for one item only. The block
    // answers yes for its own point and no for the Enabled switch, which belongs to the modulator.
    EXPECT_TRUE(block.AnyAsked([&](const YParameterItem* item) { return item == &point; }));
    EXPECT_FALSE(block.AnyAsked([&](const YParameterItem* item) { return item == &rig.lfo.Items().enabled; }));
}
