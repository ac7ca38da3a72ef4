// The multiband plug-in's items: the list hosts see, the default band
// layout, the limit texts that follow the crossover type, and items that
// drive the plug-in from a host or the GUI.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/concurrency/YEvent.h"
#include "tests/plugin/multiband/MultibandTestSupport.h"

namespace lh::test {
namespace {

// Keeps list order, so the result can be compared with an expected sequence. An item counts as
// seen by hosts when its automation flag is set, and it is named by its parameter ID.
std::vector<std::string> HostNames(TestMB& mb) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < mb.GetParameterCount(); ++i) {
        const YParameterItem* item = mb.GetParameter(i).item;
        if ((item->GetFlags(0) & YParameterItem::kHostAutomation) != 0) {
            names.push_back(Narrow(mb.GetParameterID(i)));
        }
    }
    return names;
}

TEST(MultibandParameters, HostsSeeTheMixCrossoverAndBandItemsInOrder) {
    TestMB mb(
        {.gains = {1, 1, 1, 1, 1, 1}, .features = TestMB::kHasDryWet | TestMB::kHasInputGain | TestMB::kHasOutputGain});
    std::vector<std::string> expected = {"Dry/Wet",
                                         "Input gain",
                                         "Output gain",
                                         "Crossover type",
                                         "Crossover analog mode",
                                         "Level crossover slope",
                                         "Level crossover value",
                                         "Crossover tone",
                                         "Crossover smoothing",
                                         "Crossover transient release",
                                         "Crossover transient resolution",
                                         "Crossover spectral resolution"};
    for (int32_t b = 1; b <= 6; ++b) expected.push_back("Band gain " + std::to_string(b));
    // Six bands have five limits between them, so this loop stops one short of the gain and
    // panorama loops. The expected list ends up with 12 + 6 + 5 + 6 = 29 names.
    for (int32_t b = 1; b <= 5; ++b) expected.push_back("Band limit " + std::to_string(b));
    for (int32_t b = 1; b <= 6; ++b) expected.push_back("Band panorama " + std::to_string(b));
    const auto names = HostNames(mb);
    // Must stop the test when the list is too short, since the next line steps expected.size()
    // names from the start and would run past the end. Only this leading part is compared, so
    // further host items may follow it.
    ASSERT_GE(names.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + long(expected.size())), expected);
    // Mute and bypass are listed, but hosts do not automate them.
    for (const char* record : {"Band mute 1", "Band bypass 6"}) {
        const int32_t index = mb.FindParameter(YString::Literal(record));
        // A negative index means the record was not found. It has to end the test here, before the
        // index is used to fetch the item.
        ASSERT_GE(index, 0) << record;
        EXPECT_EQ(mb.GetParameter(index).item->GetFlags(0) & YParameterItem::kHostAutomation, 0) << record;
    }
}

TEST(MultibandParameters, AFreshModuleHasThreeBandsAndTheDefaultLayout) {
    TestMB mb({.gains = {1, 1, 1, 1, 1, 1}});
    EXPECT_EQ(mb.GetBandCount(), 3);
    // Three bands use the first two points, 200 and 2000 Hz. The other three have no place in this
    // layout and stand at 440 Hz.
    const double expected[] = {200, 2000, 440, 440, 440};
    for (int32_t j = 0; j < 5; ++j) {
        EXPECT_NEAR(mb.GetCrossoverPoint(j), expected[j], 1e-9) << "point " << j;
        // A limit item holds the base-10 logarithm of its frequency, so 200 Hz is stored as about
        // 2.301 and the power of ten brings it back.
        EXPECT_NEAR(std::pow(10.0, mb.bandLimits[j]->Value().Get()), expected[j], 1e-9) << "limit item " << j;
        // "Default value" of a limit is 440 Hz whatever the layout.
        EXPECT_NEAR(mb.bandLimits[j]->Value().GetDefault(), std::log10(440.0), 1e-12);
    }
    // One call changes both the points and the band count, which is why the count is checked again
    // after the points.
    mb.ApplyDefaultBandLayout(6);
    const double six[] = {100, 300, 1000, 3000, 8000};
    for (int32_t j = 0; j < 5; ++j) {
        EXPECT_NEAR(mb.GetCrossoverPoint(j), six[j], 1e-9) << "point " << j;
    }
    EXPECT_EQ(mb.GetBandCount(), 6);
}

TEST(MultibandParameters, FixedBandsSpreadTheirLimitsAndStayOutOfTheList) {
    TestMB mb({.gains = {1, 1, 1, 1, 1, 1}, .features = TestMB::kHasDryWet | TestMB::kFixedBands});
    EXPECT_EQ(mb.GetBandCount(), 6);
    for (int32_t i = 1; i < 6; ++i) {
        // The limits cut 20 Hz to 20 kHz into six equal steps on a log scale, half a decade each:
        // limit 1 is at 20 x 10^0.5 = 63.2 Hz, limit 2 at 200 Hz, limit 3 at 632 Hz.
        EXPECT_NEAR(mb.GetCrossoverPoint(i - 1), 20.0 * std::pow(1000.0, i / 6.0), 1e-9) << "limit " << i;
    }
    for (const char* record : {"Band gain 1", "Band limit 1", "Band panorama 1", "Band mute 1"}) {
        EXPECT_LT(mb.FindParameter(YString::Literal(record)), 0) << record;
    }
}

TEST(MultibandParameters, LimitTextsFollowTheCrossoverType) {
    // One normalized position and the text it must give under a crossover type. Position 0.0 alone
    // reads as a frequency, as silence or as fully left, depending on the type.
    struct Case {
        int32_t type;
        double position;
        const char* text;
    } cases[] = {
        {kCrossoverAnalog, 0.0, "20.00 Hz"},      {kCrossoverLevel, 0.0, "silence"},
        {kCrossoverLevel, 1.0, "0.00 dB"},        {kCrossoverPanorama, 0.0, "100% left"},
        {kCrossoverPanorama, 0.5, "center"},      {kCrossoverPanorama, 1.0, "100% right"},
        {kCrossoverMidSide, 0.25, "25.0%"},       {kCrossoverSpectrum, 1.0, "0.00 dB"},
        {kCrossoverLinearPhase, 1.0, "20.0 kHz"},
    };
    // A single instance goes through all the cases, so the same item has to change its texts on
    // each type change, with nothing kept from the type before.
    TestMB mb({.gains = {1, 1, 1}});
    for (const Case& c : cases) {
        mb.SetCrossoverType(c.type);
        EXPECT_EQ(Narrow(mb.bandLimits[0]->FormatNormalized(c.position)), c.text) << "type " << c.type;
    }
    // The checks below treat the limit as a frequency, so the type is set explicitly rather than
    // left to whichever case ran last.
    mb.SetCrossoverType(kCrossoverAnalog);
    YCrossoverLimitItem& limit = *mb.bandLimits[0];
    // Parsing gives a position, not a value: 1.5 kHz has the logarithm 3.176, which lies (3.176 -
    // 1.301) / 3 = 0.625 of the way from 20 Hz to 20 kHz. Converting back must return that
    // logarithm.
    EXPECT_NEAR(limit.Value().NormalizedToValue(limit.ParseToNormalized("1.5 kHz"_ys)), std::log10(1500.0), 1e-12);
    EXPECT_EQ(limit.ParseToNormalized("-5"_ys), 0.0) << "no frequency: the low end";
    // A time is taken as the period of the frequency. 1e-11 s would be 1e11 Hz, far above the 20
    // kHz end, and is refused, while 0.001 s is 1000 Hz, stored as 3.
    EXPECT_FALSE(limit.Value().SetFromSeconds(1e-11));
    EXPECT_TRUE(limit.Value().SetFromSeconds(0.001));
    EXPECT_NEAR(limit.Value().Get(), 3.0, 1e-12);
}

TEST(MultibandParameters, ItemsDriveThePlugin) {
    TestMB mb({.gains = {1, 1, 1}, .features = TestMB::kHasDryWet | TestMB::kHasInputGain});
    // A host moving a band gain, the input gain and a limit inside a block:
    // values are stored, the limit is designed by a worker.
    YGainParameterItem& gain = *mb.bandGains[1];
    // Items are set by position from 0 to 1, so the decibels are converted first; passing -6.0
    // directly would not mean -6 dB.
    gain.SetNormalized(gain.Value().ValueToNormalized(-6.0));
    EXPECT_DOUBLE_EQ(mb.GetBandGain(1), -6.0);
    mb.InputGain.SetNormalized(mb.InputGain.Value().ValueToNormalized(3.0));
    // The input gain is read back as a linear factor, about 1.413 for 3 dB, whereas the band gain
    // above is read in decibels.
    EXPECT_NEAR(20 * std::log10(mb.GetInputGain()), 3.0, 1e-9);
    YCrossoverLimitItem& limit = *mb.bandLimits[0];
    limit.SetNormalized(limit.Value().ValueToNormalized(std::log10(500.0)));
    // Without this wait the point could be read before the worker has finished, and still show the
    // old frequency.
    mb.WaitForCrossover();
    EXPECT_NEAR(mb.GetCrossoverPoint(0), 500.0, 1e-9);
    mb.bandMutes[2]->SetNormalizedQuiet(1.0);
    EXPECT_TRUE(mb.IsBandMuted(2));
    // The choices and the bypass set the plug-in up again from the GUI
    // thread's deferred notification, and the latency follows.
    mb.CrossoverType.SetNormalizedQuiet(mb.CrossoverType.Value().IndexToNormalized(kCrossoverLinearPhase));
    // The type change takes effect only when the queued notification runs, so the queue is emptied
    // by hand before the type and latency are read. The mute above needs no such step.
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(mb.GetCrossoverType(), kCrossoverLinearPhase);
    EXPECT_EQ(mb.GetTotalLatency(), 3072);
    mb.bandBypasses[0]->SetNormalizedQuiet(1.0);
    GetGuiEventQueue().ExecuteAll();
    EXPECT_TRUE(mb.IsBandBypassed(0));
    // The plug-in's own setters show their values on the items.
    mb.SetBandGain(2, 4.5);
    EXPECT_DOUBLE_EQ(mb.bandGains[2]->Value().Get(), 4.5);
    // The setter takes Hz while the item shows the logarithm, so 3000 Hz appears as about 3.477.
    mb.SetCrossoverPoint(1, 3000.0);
    EXPECT_NEAR(mb.bandLimits[1]->Value().Get(), std::log10(3000.0), 1e-12);
}

TEST(MultibandParameters, ALoadedStateShowsOnTheItems) {
    TestMB source({.gains = {1, 1, 1, 1}}), target({.gains = {1, 1, 1, 1}});
    // A fresh plug-in has three bands; with four, band 3 and the point at index 2 are in use when
    // the state is saved.
    source.SetBandCount(4);
    source.SetBandGain(3, -3.0);
    source.SetCrossoverPoint(2, 7000.0);
    source.SetCrossoverType(kCrossoverPanorama);
    YXmlNode element("Plugin"_ys);
    // The same Store call saves with the storing flag and loads without it. Both contexts hash the
    // keys and share one element, so the load looks up what the save wrote.
    YStoreContext store{YStoreContext::kStoring | YStoreContext::kHashKeys, &element};
    source.Store(store);
    YStoreContext load{YStoreContext::kHashKeys, &element};
    target.Store(load);
    // The target was never edited, so these values can only have come from the loaded element.
    EXPECT_DOUBLE_EQ(target.bandGains[3]->Value().Get(), -3.0);
    EXPECT_NEAR(target.bandLimits[2]->Value().Get(), std::log10(7000.0), 1e-12);
    EXPECT_EQ(target.CrossoverType.Value().Get(), kCrossoverPanorama);
}

}  // namespace
}  // namespace lh::test
