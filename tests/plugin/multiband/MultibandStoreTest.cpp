// The multiband settings walk: a store loads back to the same settings,
// names and older keys load as their types, loaded values stay in their
// ranges, and the bands beyond the loaded count return to their defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "io/xml/YXmlNode.h"
#include "tests/plugin/multiband/MultibandTestSupport.h"

namespace lh::test {
namespace {

// The same Store call serves both directions: the kStoring bit makes it write the settings into
// the element, and without that bit it reads them. kHashKeys is set here and in LoadFrom, so both
// sides agree on the form of the keys.
void StoreInto(TestMB& mb, YXmlNode& element) {
    YStoreContext store{YStoreContext::kStoring | YStoreContext::kHashKeys, &element};
    mb.Store(store);
}

// Loads with the same walk as StoreInto, only without kStoring. Reinitialize follows the load, as
// in the test plug-in's constructor after its set-up, so the tests read the settings in the state
// a running plug-in would have.
void LoadFrom(TestMB& mb, YXmlNode& element) {
    YStoreContext load{YStoreContext::kHashKeys, &element};
    mb.Store(load);
    mb.Reinitialize();
}

// Writes the value as text, not as a number, so the load has to parse it. That lets a test hand
// over words, an empty text, "nan" or a number far out of range.
void Set(YXmlNode& element, const char* key, const char* text) {
    element.SetAttribute(YHashedString(YString::Literal(key)), YVariant::FromString(YString::Literal(text)));
}

bool Has(YXmlNode& element, const char* key) { return element.HasAttribute(YHashedString(YString::Literal(key))); }

TEST(MultibandStore, EverySettingLoadsBackAsStored) {
    // A master gain other than 0 makes TestMB add a master module, which the "master" child
    // checked at the end needs. The four gains make four band modules, so a band count of 4 is
    // possible.
    TestMB mb({.gains = {1, 1, 1, 1}, .masterGain = 1});
    mb.SetCrossoverType(kCrossoverMidSide);
    mb.SetCrossoverSlope(kSlope120);
    mb.SetBandCount(4);
    const double points[] = {150.0, 1200.0, 7000.0};
    for (int32_t j = 0; j < 3; ++j) mb.SetCrossoverPoint(j, points[j]);
    mb.SetBandGain(2, -7.5);
    mb.SetBandPan(1, -0.25);
    mb.SetBandMute(3, true);
    mb.SetBandBypass(0, true);
    mb.SetLink(true);
    mb.SetDryWet(0.375);
    mb.SetDryWetPins(false, true);
    mb.SetMasterEnabled(false);
    mb.SetFilterSideChain(false);
    mb.SetCrossoverLevelSlope(0.8);
    mb.SetCrossoverShape(3.0, 0.25, 0.1, 0.5);
    YXmlNode element("Plugin"_ys);
    StoreInto(mb, element);

    // A second plug-in with the same modules starts from its own defaults. What it shows after the
    // load and differs from them therefore came from the element: a fresh one has three bands, for
    // instance, not four.
    TestMB back({.gains = {1, 1, 1, 1}, .masterGain = 1});
    LoadFrom(back, element);
    EXPECT_EQ(back.GetCrossoverType(), kCrossoverMidSide);
    EXPECT_EQ(back.GetCrossoverSlope(), kSlope120);
    ASSERT_EQ(back.GetBandCount(), 4);
    // The tolerance grows with the frequency, 7e-6 Hz at 7000 Hz, because a point may pass through
    // a conversion on its way into the state and back. The gains and pans have no such slack
    // beyond a few units in the last place.
    for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(back.GetCrossoverPoint(j), points[j], 1e-9 * points[j]);
    EXPECT_DOUBLE_EQ(back.GetBandGain(2), -7.5);
    EXPECT_DOUBLE_EQ(back.GetBandPan(1), -0.25);
    EXPECT_TRUE(back.IsBandMuted(3));
    EXPECT_TRUE(back.IsBandBypassed(0));
    EXPECT_TRUE(back.GetLink());
    EXPECT_FLOAT_EQ(float(back.GetDryWet()), 0.375f);
    EXPECT_FALSE(back.IsMasterEnabled());
    EXPECT_FALSE(back.GetFilterSideChain());
    const YCrossoverSettings& s = back.GetCrossoverSettings();
    EXPECT_DOUBLE_EQ(s.levelSlope, 0.8);
    EXPECT_DOUBLE_EQ(s.tone, 3.0);
    EXPECT_DOUBLE_EQ(s.smoothing, 0.25);
    EXPECT_DOUBLE_EQ(s.transientResolution, 0.1);
    EXPECT_DOUBLE_EQ(s.transientRelease, 0.5);
    // One child is expected for the master and one for each of the four bands in use.
    for (const char* child : {"master", "band0", "band1", "band2", "band3"}) {
        EXPECT_TRUE(element.HasSubItem(YString::Literal(child))) << child;
    }
}

TEST(MultibandStore, GainStagesTravelWhereTheModuleHasThem) {
    constexpr uint8_t kStages =
        YAudioPluginMB::kHasInputGain | YAudioPluginMB::kHasOutputGain | YAudioPluginMB::kHasTempGain;
    TestMB mb({.gains = {1}, .features = kStages});
    mb.SetInputGain(-3);
    mb.SetOutputGain(4.5);
    mb.SetTempGain(99);  // held to 24
    YXmlNode element("Plugin"_ys);
    StoreInto(mb, element);
    TestMB back({.gains = {1}, .features = kStages});
    LoadFrom(back, element);
    // The setters take decibels while the getters return linear factors, so -3 dB reads back as
    // about 0.708 and 4.5 dB as about 1.679.
    EXPECT_NEAR(back.GetInputGain(), std::pow(10.0, -3.0 / 20), 1e-12);
    EXPECT_NEAR(back.GetOutputGain(), std::pow(10.0, 4.5 / 20), 1e-12);
    // This plug-in has the default features, which hold the dry/wet control but none of the gain
    // stages, so its state must not name them.
    TestMB none({.gains = {1}});
    YXmlNode without("Plugin"_ys);
    StoreInto(none, without);
    EXPECT_FALSE(Has(without, "InputGain"));
    // The limit is checked in the stored text itself: the value 99 was cut to 24 before the store
    // wrote it, not only when it was loaded again.
    EXPECT_EQ(element.GetAttributeText("TempGain"_yh, ""_ys).ToDouble(), 24.0);
}

TEST(MultibandStore, AFreshPluginWritesOnlyWhatDiffersFromTheDefaults) {
    // A fresh module has the default layout: three bands split at 200 and
    // 2000 Hz, which differ from a limit's own default of 440 Hz.
    TestMB mb({.gains = {1, 1, 1, 1}});
    YXmlNode element("Plugin"_ys);
    StoreInto(mb, element);
    // These keys are expected even though no setter was called. Limit0 and Limit1 are there
    // because 200 and 2000 differ from 440.
    for (const char* key :
         {"CrossoverMode", "CrossoverType", "Link", "DryWetAffectsInputGain", "BandCount", "Limit0", "Limit1"}) {
        EXPECT_TRUE(Has(element, key)) << key;
    }
    // Settings at their defaults leave no key, so a load has to take a missing key as the default.
    // Limit2 is absent too, since three bands have only two split points.
    for (const char* key : {"Limit2", "Gain0", "Pan0", "Mute0", "Bypass0", "DryWetAffectsInputPan", "FilterSideChain",
                            "CollapsedMultiBandMeters", "MasterEnabled", "DryWet", "DryWet0"}) {
        EXPECT_FALSE(Has(element, key)) << key;
    }
    // Four modules exist, but the default layout uses three of them. The count and the band
    // children follow the bands in use, so band2 is the last child.
    EXPECT_EQ(element.GetAttributeText("BandCount"_yh, ""_ys).ToDouble(), 3.0);
    EXPECT_TRUE(element.HasSubItem("band2"_ys));
    EXPECT_FALSE(element.HasSubItem("band3"_ys));
}

TEST(MultibandStore, CrossoverNamesAndOlderKeysLoadAsTheirTypes) {
    // Each case lists the keys put into an empty element and the type and slope the load must end
    // with. Type and slope names match without regard to case, an unknown or empty name falls back
    // to analog and 24 dB, and "Disabled" is the older name of the parallel type. In states
    // without a type name the switches have an order: disabled wins over level, level over linear
    // phase, and the fixed-Q switch turns linear phase into hybrid.
    struct Case {
        std::vector<std::pair<const char*, const char*>> keys;
        int32_t type, slope;
    } cases[] = {
        {{{"CrossoverType", "tonal/transient"}, {"CrossoverMode", "120DB/OCT"}}, kCrossoverTonalTransient, kSlope120},
        {{{"CrossoverType", "Sideways"}, {"CrossoverMode", ""}}, kCrossoverAnalog, kSlope24},
        {{{"CrossoverType", ""}, {"CrossoverMode", "13dB/oct"}}, kCrossoverAnalog, kSlope24},
        {{{"CrossoverType", "Disabled"}}, kCrossoverParallel, kSlope24},
        // No type name: the four switches of older states decide.
        {{{"CrossoverDisabled", "1"}, {"CrossoverLevel", "1"}}, kCrossoverParallel, kSlope24},
        {{{"CrossoverLevel", "1"}, {"LinearPhaseCrossover", "1"}}, kCrossoverLevel, kSlope24},
        {{{"LinearPhaseCrossover", "1"}, {"LinearPhaseCrossoverFixedQ", "1"}}, kCrossoverHybrid, kSlope24},
        {{{"LinearPhaseCrossover", "1"}}, kCrossoverLinearPhase, kSlope24},
        {{}, kCrossoverAnalog, kSlope24},
    };
    for (const Case& c : cases) {
        TestMB mb({.gains = {1, 1}});
        // The plug-in starts from a type and a slope that no case expects. A load that skipped a
        // missing or unknown key and kept the current setting would be caught here.
        mb.SetCrossoverType(kCrossoverSpectrum);
        mb.SetCrossoverSlope(kSlope6A);
        YXmlNode element("Plugin"_ys);
        for (const auto& [key, text] : c.keys) Set(element, key, text);
        LoadFrom(mb, element);
        EXPECT_EQ(mb.GetCrossoverType(), c.type) << (c.keys.empty() ? "" : c.keys[0].second);
        EXPECT_EQ(mb.GetCrossoverSlope(), c.slope) << (c.keys.empty() ? "" : c.keys[0].second);
    }
    // The old name is replaced in the element it was read from.
    TestMB mb({.gains = {1}});
    YXmlNode element("Plugin"_ys);
    Set(element, "CrossoverType", "Disabled");
    LoadFrom(mb, element);
    // Loading also writes: the element itself now holds the current name, so a later reader of the
    // same element no longer meets the old one.
    EXPECT_EQ(element.GetAttributeText("CrossoverType"_yh, ""_ys), "Parallel"_ys);
}

TEST(MultibandStore, LoadedValuesStayInTheirRanges) {
    // Each case overwrites or adds one key. A limit's number is not in hertz, since 9.5 ends at
    // the top, 20000, where 9.5 Hz would have been raised to 20. A band count is held between 1
    // and the number of band modules, here 3, and a gain that is not a number becomes 0.
    struct Case {
        const char* key;
        const char* text;
        double (*read)(const TestMB&);
        double expected;
    } cases[] = {
        {"BandCount", "0", [](const TestMB& m) { return double(m.GetBandCount()); }, 1},
        {"BandCount", "-7", [](const TestMB& m) { return double(m.GetBandCount()); }, 1},
        {"BandCount", "99", [](const TestMB& m) { return double(m.GetBandCount()); }, 3},
        {"Limit0", "9.5", [](const TestMB& m) { return m.GetCrossoverPoint(0); }, 20000},
        {"Limit0", "-3", [](const TestMB& m) { return m.GetCrossoverPoint(0); }, 20},
        {"Gain0", "1e300", [](const TestMB& m) { return m.GetBandGain(0); }, 24},
        {"Gain1", "nan", [](const TestMB& m) { return m.GetBandGain(1); }, 0},
        {"Pan0", "-5", [](const TestMB& m) { return m.GetBandPan(0); }, -1},
        {"DryWet", "3", [](const TestMB& m) { return m.GetDryWet(); }, 1},
        {"CSSpectralResolution", "50", [](const TestMB& m) { return m.GetCrossoverSettings().spectralResolution; }, 1},
        {"CSTransientRelease", "-1", [](const TestMB& m) { return m.GetCrossoverSettings().transientRelease; }, 0},
    };
    for (const Case& c : cases) {
        TestMB mb({.gains = {1, 1, 1}});
        YXmlNode element("Plugin"_ys);
        // A valid two-band state comes first and the case's key goes in after it, so the BandCount
        // cases replace this 2. The empty band0 child matters: without a band child the state
        // would load as a single band and the count of 99 could not end at 3.
        Set(element, "BandCount", "2");
        element.GetOrAddSubItem("band0"_ys);
        Set(element, c.key, c.text);
        LoadFrom(mb, element);
        // The tolerance is relative for large values and absolute for small ones: 0.02 at 20000,
        // but 1e-6 where the expected value is 1 or less.
        EXPECT_NEAR(c.read(mb), c.expected, 1e-6 * std::max(1.0, std::fabs(c.expected))) << c.key << " = " << c.text;
    }
}

TEST(MultibandStore, BandsBeyondTheLoadedCountReturnToTheirDefaults) {
    TestMB mb({.gains = {1, 1, 1}});
    mb.SetBandCount(3);
    // Band 2 and split point 1 are moved off their defaults first, so that a load which merely
    // left them alone would fail the checks below.
    mb.SetBandGain(2, 6.0);
    mb.SetBandMute(2, true);
    mb.SetBandBypass(2, true);
    mb.SetCrossoverPoint(1, 5000.0);
    YXmlNode element("Plugin"_ys);
    // Two bands use only split point 0. The load must therefore reset band 2 and also split point
    // 1, which goes back to a limit's own default of 440 Hz and not to the 2000 Hz of the fresh
    // layout.
    Set(element, "BandCount", "2");
    element.GetOrAddSubItem("band0"_ys);
    LoadFrom(mb, element);
    EXPECT_EQ(mb.GetBandCount(), 2);
    EXPECT_EQ(mb.GetBandGain(2), 0.0);
    EXPECT_FALSE(mb.IsBandMuted(2));
    EXPECT_FALSE(mb.IsBandBypassed(2));
    EXPECT_DOUBLE_EQ(mb.GetCrossoverPoint(1), 440.0);
}

TEST(MultibandStore, AStateWithoutBandChildrenIsASingleBandState) {
    TestMB mb({.gains = {1, 1, 1}});
    YXmlNode element("Plugin"_ys);
    // The count says three, but no band child is present, and the missing children win over the
    // key.
    Set(element, "BandCount", "3");
    LoadFrom(mb, element);
    EXPECT_EQ(mb.GetBandCount(), 1);
}

TEST(MultibandStore, TheCrossoverAnalyzerTravelsInItsChildAndStaysWhenAbsent) {
    TestMB mb({.gains = {1, 1}});
    mb.GetCrossoverAnalyzer().FFTSizePow = 13;
    YXmlNode element("Plugin"_ys);
    StoreInto(mb, element);
    ASSERT_TRUE(element.HasSubItem("CrossoverAnalyzer2"_ys));

    TestMB back({.gains = {1, 1}});
    LoadFrom(back, element);
    EXPECT_EQ(back.GetCrossoverAnalyzer().FFTSizePow, 13);

    // This state has a band child but no analyzer child. The size is changed to 14 first, so that
    // neither the 13 loaded before nor a reset to a default can pass for a setting left alone.
    YXmlNode without("Plugin"_ys);
    without.GetOrAddSubItem("band0"_ys);
    back.GetCrossoverAnalyzer().FFTSizePow = 14;
    LoadFrom(back, without);
    EXPECT_EQ(back.GetCrossoverAnalyzer().FFTSizePow, 14);
}

TEST(MultibandStore, FixedBandsKeepTheirBandKeysOutOfTheState) {
    TestMB mb({.gains = {1, 1, 1}, .features = YAudioPluginMB::kFixedBands | YAudioPluginMB::kHasDryWet});
    mb.SetBandCount(3);
    mb.SetBandGain(1, 3.0);
    YXmlNode element("Plugin"_ys);
    StoreInto(mb, element);
    // With fixed bands the store leaves out the band keys even for values that were changed, such
    // as the gain of 3 on band 1.
    for (const char* key : {"Link", "BandCount", "Limit0", "Gain1"}) EXPECT_FALSE(Has(element, key)) << key;

    // The load ignores the same keys when a state brings them. The gain stays at 3: it neither
    // takes the -9 nor returns to a default.
    YXmlNode other("Plugin"_ys);
    Set(other, "Gain1", "-9");
    Set(other, "Link", "1");
    other.GetOrAddSubItem("band0"_ys);
    LoadFrom(mb, other);
    EXPECT_EQ(mb.GetBandGain(1), 3.0);
    EXPECT_FALSE(mb.GetLink());
}

}  // namespace
}  // namespace lh::test
