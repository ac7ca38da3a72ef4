/*
 * Checks how tuner settings behave when they are stored to and loaded from an XML element. Each
 * test works on plain settings objects and in-memory nodes, with small helpers that run the same
 * Store method in its loading or storing direction. Saving is judged by the attributes found on
 * the node, loading by the fields of the settings object afterwards. The tests cover defaults, a
 * full round trip, mode names, limits on outside values and named presets.
 */
#include "dsp/tuner/YTunerSettings.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Store serves both directions, and the first member of the context selects which: 0 reads the
// node into the settings, kStoring writes them out.
void Load(YTunerSettings& s, YXmlNode& node) {
    YStoreContext context{0, &node};
    s.Store(context);
}

void Save(YTunerSettings& s, YXmlNode& node) {
    YStoreContext context{YStoreContext::kStoring, &node};
    s.Store(context);
}

// The value goes in as text, so loading has to parse it just as it would parse an attribute read
// from a document.
void SetKey(YXmlNode& node, const char* key, const char* value) {
    node.SetAttribute(YHashedString(YString::Literal(key)), YVariant::FromString(YString::Literal(value)));
}

// The fallback text lets a failed comparison tell a missing attribute from one that is present but
// empty.
YString Text(const YXmlNode& node, const char* key) {
    return node.GetAttributeText(YHashedString(YString::Literal(key)), "<absent>"_ys);
}

// The expected values are spelled out instead of being taken from a fresh object, so a changed
// default shows up here. The outer two of the eight note slots are unused by default, marked by
// -1.
void ExpectDefaults(const YTunerSettings& s) {
    EXPECT_DOUBLE_EQ(s.BaseFrequency, 440.0);
    EXPECT_FALSE(s.HighAccuracy);
    EXPECT_DOUBLE_EQ(s.MinFrequency, 20.0);
    EXPECT_DOUBLE_EQ(s.MaxFrequency, 1000.0);
    EXPECT_DOUBLE_EQ(s.Stabilization, 0.1);
    EXPECT_EQ(s.PitchDetectionMode, 0);
    const int32_t notes[8] = {-1, 40, 45, 50, 55, 59, 64, -1};
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(s.Notes[i], notes[i]) << i;
    EXPECT_DOUBLE_EQ(s.LevelThreshold, 0.0316227766016838);
    EXPECT_DOUBLE_EQ(s.MinAverageLevel, 0.01);
    EXPECT_EQ(s.HarmonicCount, 4);
    EXPECT_DOUBLE_EQ(s.MaxHarmonicDeviation, 0.05);
    EXPECT_TRUE(s.TunerEnabled);
    EXPECT_TRUE(s.PolyTunerEnabled);
}

TEST(YTunerSettings, AnEmptyElementLoadsEveryDefault) {
    YTunerSettings s;
    // These fields start away from their defaults, so the test proves that loading resets a field
    // whose attribute is missing and does not just leave it alone.
    s.BaseFrequency = 430;
    s.HighAccuracy = true;
    s.PitchDetectionMode = 2;
    s.Notes[0] = 30;
    s.HarmonicCount = 7;
    s.TunerEnabled = false;
    YXmlNode node("Tuner"_ys);
    Load(s, node);
    ExpectDefaults(s);
}

TEST(YTunerSettings, DefaultsWriteOnlyTheModeByName) {
    YTunerSettings s;
    YXmlNode node("Tuner"_ys);
    Save(s, node);
    // The mode is the exception to the rule that defaults are left out: it is written even at 0,
    // and by name.
    EXPECT_EQ(node.GetAttributeCount(), 1);
    EXPECT_EQ(Text(node, "PitchDetectionMode"), "Robust"_ys);

    s.Notes[7] = 69;
    YXmlNode changed("Tuner"_ys);
    Save(s, changed);
    // Each note slot has its own attribute. Changing slot 7 from -1 to 69 adds just Note7 beside
    // the mode, which makes two.
    EXPECT_EQ(changed.GetAttributeCount(), 2);
    EXPECT_EQ(Text(changed, "Note7"), "69"_ys);
}

TEST(YTunerSettings, ChangedValuesRoundTrip) {
    YTunerSettings s;
    s.BaseFrequency = 432;
    s.HighAccuracy = true;
    s.MinFrequency = 50;
    s.MaxFrequency = 4000;
    s.Stabilization = 0.25;
    s.PitchDetectionMode = 2;
    s.Notes[0] = 28;
    // Slot 3 defaults to 50, so -1 counts as a change and has to be written; if it were left out,
    // loading would bring back 50. Slot 1 is untouched and comes back as 40 from the default.
    s.Notes[3] = -1;
    s.LevelThreshold = 0.1;
    s.MinAverageLevel = 0.02;
    s.HarmonicCount = 6;
    s.MaxHarmonicDeviation = 0.03;
    s.TunerEnabled = false;
    s.PolyTunerEnabled = false;
    YXmlNode node("Tuner"_ys);
    Save(s, node);
    EXPECT_EQ(Text(node, "PitchDetectionMode"), "Loudest frequency"_ys);
    YTunerSettings loaded;
    Load(loaded, node);
    EXPECT_DOUBLE_EQ(loaded.BaseFrequency, 432);
    EXPECT_TRUE(loaded.HighAccuracy);
    EXPECT_DOUBLE_EQ(loaded.MinFrequency, 50);
    EXPECT_DOUBLE_EQ(loaded.MaxFrequency, 4000);
    EXPECT_DOUBLE_EQ(loaded.Stabilization, 0.25);
    EXPECT_EQ(loaded.PitchDetectionMode, 2);
    EXPECT_EQ(loaded.Notes[0], 28);
    EXPECT_EQ(loaded.Notes[3], -1);
    EXPECT_EQ(loaded.Notes[1], 40);
    EXPECT_DOUBLE_EQ(loaded.LevelThreshold, 0.1);
    EXPECT_DOUBLE_EQ(loaded.MinAverageLevel, 0.02);
    EXPECT_EQ(loaded.HarmonicCount, 6);
    EXPECT_DOUBLE_EQ(loaded.MaxHarmonicDeviation, 0.03);
    EXPECT_FALSE(loaded.TunerEnabled);
    EXPECT_FALSE(loaded.PolyTunerEnabled);
}

TEST(YTunerSettings, ModeNamesLoadInAnyCase) {
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"LOUDEST FREQUENCY", 2}, {"spectrum", 1}, {"Robust", 0}, {"Fastest", 0}, {"", 0}, {"2", 0}};
    for (const auto& [text, mode] : cases) {
        YTunerSettings s;
        // Starting at 1 shows that a result of 0 was set by the load. Unknown names, the empty
        // text and the digit 2 all give 0, so a number is not taken as a mode index.
        s.PitchDetectionMode = 1;
        YXmlNode node("Tuner"_ys);
        SetKey(node, "PitchDetectionMode", text);
        Load(s, node);
        EXPECT_EQ(s.PitchDetectionMode, mode) << text;
    }
}

// Values from outside are limited on load to what the engines can use: a
// reference of 0 Hz would give no note, an empty harmonic set no median, a
// note beyond the table no frequency.
TEST(YTunerSettings, OutsideValuesAreLimitedOnLoad) {
    // The keys are what the element holds; the other members are the values expected after
    // loading, including defaults for the keys a case leaves out.
    struct Case {
        std::vector<std::pair<const char*, const char*>> keys;
        double base, minimum, maximum;
        int32_t harmonics, note0, note1;
    };
    // A single value is pulled to the nearest limit: base 0 gives 400 and 1e9 gives 480, harmonics
    // 0 and 99 give 1 and 16, notes 200 and -7 give 127 and -1. A base that is not a number gives
    // 400. A minimum that is not below the maximum, as in 3000 to 2000 or 500 to 500, drops both
    // and restores 20 to 1000.
    const std::vector<Case> cases = {
        {{{"BaseFrequency", "0"}, {"HarmonicCount", "0"}}, 400, 20, 1000, 1, -1, 40},
        {{{"BaseFrequency", "1e9"}, {"HarmonicCount", "99"}}, 480, 20, 1000, 16, -1, 40},
        {{{"BaseFrequency", "nan"}, {"Note0", "200"}, {"Note1", "-7"}}, 400, 20, 1000, 4, 127, -1},
        {{{"MinFrequency", "-5"}, {"MaxFrequency", "1e6"}}, 440, 20, 20000, 4, -1, 40},
        {{{"MinFrequency", "3000"}, {"MaxFrequency", "2000"}}, 440, 20, 1000, 4, -1, 40},
        {{{"MinFrequency", "500"}, {"MaxFrequency", "500"}}, 440, 20, 1000, 4, -1, 40},
        {{{"MinFrequency", "100"}, {"MaxFrequency", "900"}, {"BaseFrequency", "415"}}, 415, 100, 900, 4, -1, 40},
    };
    for (const Case& c : cases) {
        YTunerSettings s;
        YXmlNode node("Tuner"_ys);
        for (const auto& [key, value] : c.keys) SetKey(node, key, value);
        Load(s, node);
        // The first value labels a failure, so every case needs at least one key.
        const char* first = c.keys.front().second;
        EXPECT_DOUBLE_EQ(s.BaseFrequency, c.base) << first;
        EXPECT_DOUBLE_EQ(s.MinFrequency, c.minimum) << first;
        EXPECT_DOUBLE_EQ(s.MaxFrequency, c.maximum) << first;
        EXPECT_EQ(s.HarmonicCount, c.harmonics) << first;
        EXPECT_EQ(s.Notes[0], c.note0) << first;
        EXPECT_EQ(s.Notes[1], c.note1) << first;
    }
}

TEST(YTunerSettings, PresetsCarryTheNameAndTheSettings) {
    YTunerSettings s;
    s.Notes[0] = 35;
    YXmlNode preset("Preset"_ys);
    const YString name = "Drop B"_ys;
    ASSERT_TRUE(s.StorePreset(preset, &name, nullptr));
    EXPECT_EQ(s.GetPresetCaption(preset), name);
    // A null name stands for the cancelled prompt. The same node is loaded below and still gives
    // 35, so the refused call did not spoil the preset already in it.
    EXPECT_FALSE(s.StorePreset(preset, nullptr, nullptr)) << "a cancelled name prompt writes nothing";

    // A second object is used so that the 35 can only have come from the preset node.
    YTunerSettings target;
    ASSERT_TRUE(target.LoadPreset(preset));
    EXPECT_EQ(target.Notes[0], 35);
    EXPECT_EQ(target.Notes[1], 40);
}

}  // namespace
