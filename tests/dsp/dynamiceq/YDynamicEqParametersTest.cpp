// The dynamic equaliser's band parameters: their identifiers, ranges,
// defaults and texts, and that setting one changes its band and asks for
// a redesign.
#include "DynamicEqFixture.h"

#include "core/text/ValueText.h"
#include "plugin/parameters/YParameterRegistry.h"
#include "tests/io/xml/XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace lh::dsp;
using namespace lh::test;
using xmltest::S;
using xmltest::Str;

// Starts each test with five bands, all off, and a parameter group for each. Create must run
// first, since it makes the groups that BindBands then ties to the bands.
struct FiveBands : ::testing::Test {
    DynamicEqFixture f;
    void SetUp() override {
        f.eq.bandParameters.Create(&f.eq, YString());
        f.eq.bandParameters.BindBands();
    }
    // Counts from one, as the parameter names do: Group(3) holds "Enable 3" and writes to Band(2).
    YEqBandParameterGroup& Group(int32_t n) { return *f.eq.bandParameters.groups[n - 1]; }
};

TEST_F(FiveBands, SeventeenItemsPerBandWithTheirIdentifiersAndDefaults) {
    // Group indexes this list without a check, so a wrong count must end the test here.
    ASSERT_EQ(f.eq.bandParameters.groups.GetCount(), 5);
    int32_t items = 0;
    for (int32_t n = 1; n <= 5; ++n)
        for (int32_t i = 0; i < YEqBandParameterGroup::kItemCount; ++i, ++items) ASSERT_NE(Group(n).Item(i), nullptr);
    EXPECT_EQ(items, 85);
    EXPECT_EQ(Str(Group(3).Item(0)->GetName(false)), "Enable 3");
    EXPECT_EQ(Str(Group(3).Item(1)->GetName(false)), "Frequency 3");
    EXPECT_EQ(Str(Group(3).Item(16)->GetName(false)), "Transient 3");
    // The short form of a name leaves out the band number.
    EXPECT_EQ(Str(Group(2).Item(6)->GetName(true)), "Semitones");
    // The same even spread as the five-band layout, in log10 of Hz: 1.301 + 3 * n / 6, so band 1
    // defaults to 1.801, about 63 Hz.
    const double defaults[5] = {1.8010299956639813, 2.3010299956639813, 2.8010299956639813, 3.3010299956639813,
                                3.8010299956639813};
    for (int32_t n = 1; n <= 5; ++n) EXPECT_NEAR(Group(n).Frequency.Value().GetDefault(), defaults[n - 1], 1e-12);
    EXPECT_DOUBLE_EQ(Group(1).RMSLength.Value().GetDefault(), 0.002);
    EXPECT_DOUBLE_EQ(Group(1).LinkChannels.Value().GetDefault(), 1.0);
}

TEST_F(FiveBands, TextsOfTheValues) {
    struct Case {
        const char* what;
        YParameterItem* item;
        double value;
        const char* text;
    };
    YEqBandParameterGroup& g = Group(1);
    // The type decides how a width reads, so both bands get theirs before any text is made: a Q
    // for the peak, a percentage for the higher-order shelf.
    f.eq.Band(0).type = 0;  // Peak
    f.eq.Band(1).type = 4;  // LowShelfHO
    // One stored width reads in two ways: the default of about 0.8746 is "0.71" on a peak and
    // "87.46%" on the shelf. Q runs against the width, from 20 at width 0 down to 0.05 at width 1.
    // A threshold of 0.5 reads -12 dB, not the -6 dB of a plain amplitude ratio.
    const Case cases[] = {
        {"Q of a peak", &g.Q, kEqDefaultWidth, "0.71"},
        {"widest Q", &g.Q, 1.0, "0.05"},
        {"narrowest Q", &g.Q, 0.0, "20.00"},
        {"percentage of a higher-order shelf", &Group(2).Q, kEqDefaultWidth, "87.46%"},
        {"attack at its minimum", &g.Attack, 0.0, "Auto"},
        {"release at its minimum", &g.Release, 0.0, "Auto"},
        {"release of ten seconds", &g.Release, 10.0, "10000 ms"},
        {"threshold 1", &g.Threshold, 1.0, "0.00 dB"},
        {"threshold 0.5", &g.Threshold, 0.5, "-12.0 dB"},
        {"threshold 0", &g.Threshold, 0.0, "silence"},
        {"harmonics -1", &g.Harmonics, -1.0, "-100.0%"},
        {"link channels", &g.LinkChannels, 0.5, "50.0%"},
        {"peak hold", &g.PeakHold, 0.002, "2.0 ms"},
        {"attack of half a millisecond", &g.Attack, 0.0005, "0.50 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        YTypedParameterItem& item = static_cast<YTypedParameterItem&>(*c.item);
        // The value is set in the item's own unit, such as seconds or log10 of Hz, not as a
        // normalized position.
        item.Value().SetValue(c.value);
        EXPECT_EQ(Str(item.GetValueText()), c.text);
    }
    EXPECT_NEAR(ParseBandWidth(0, S("0.7071")), 0.8746168, 2e-6);
    EXPECT_DOUBLE_EQ(ParseBandWidth(5, S("50")), 0.5);
    // A percentage above 100 is held at full width.
    EXPECT_DOUBLE_EQ(ParseBandWidth(5, S("150")), 1.0);
    // Unreadable text ends at opposite widths because the scales run opposite ways: the lowest Q
    // is the widest band, while the lowest percentage is the narrowest.
    EXPECT_DOUBLE_EQ(ParseBandWidth(0, S("nonsense")), 1.0);
    EXPECT_DOUBLE_EQ(ParseBandWidth(5, S("nonsense")), 0.0);
    // A type of -1, which is no band type, is still formatted as a Q.
    EXPECT_EQ(Str(FormatBandWidth(-1, kEqDefaultWidth)), "0.71");
}

TEST_F(FiveBands, SettingAnItemChangesItsBandAndAsksForADesign) {
    // Binding or an earlier write may have left a request behind. Taking it first means that the
    // one found below comes from the Dynamics write.
    f.eq.TakeDesignPending();
    Group(2).Dynamics.SetNormalizedQuiet(0.25);  // -12 dB
    EXPECT_NEAR(f.eq.Band(1).Dynamics.Depth, -12.0, 1e-9);
    EXPECT_TRUE(f.eq.TakeDesignPending());
    Group(4).LinkChannels.SetNormalizedQuiet(0.5);
    EXPECT_NEAR(f.eq.Band(3).Dynamics.LinkChannels, 0.5, 1e-9);
    // The top of the normalized range is the last type, position 14.
    Group(4).Type.SetNormalizedQuiet(1.0);
    EXPECT_EQ(f.eq.Band(3).type, 14);
    // The band objects survive a new band count and the items follow them.
    f.eq.EnsureBands(5, true);
    Group(1).Gain.SetNormalizedQuiet(1.0);
    EXPECT_DOUBLE_EQ(f.eq.Band(0).gain, 24.0);
}

// A worker designs while blocks (modulated writes, host values) and set-up
// (synced targets) move every item of the bands on another thread: the
// design reads each setting whole, and the design after the writer stops
// follows the last values (the thread sanitizer reported the design's plain
// reads of the items' numbers before).
TEST_F(FiveBands, ADesignReadsTheItemsWholeWhileAnotherThreadWritesThem) {
    // A depth makes the items dynamic, so the design also reads the detector settings that the
    // writer moves.
    for (int32_t b = 0; b < 3; ++b) {
        f.Set(b, kTypePeak, 300.0 * (b + 1), 3.0, -6.0);
        f.eq.Band(b).harmonics = 2;
    }
    f.Design();
    std::atomic<bool> started{false};
    std::thread writer([&] {
        started.store(true);
        for (int32_t round = 0; round < 400; ++round) {
            const double p = (round & 1) != 0 ? 0.75 : 0.25;
            for (int32_t n = 1; n <= 3; ++n) {
                // Item 0 is the band's enable and is left out, so that the writer cannot switch
                // off the bands whose items are examined at the end.
                for (int32_t i = 1; i < YEqBandParameterGroup::kItemCount; ++i) {
                    YParameterItem& item = *Group(n).Item(i);
                    // Rounds take turns through three ways of writing: modulation, a quiet set,
                    // and a quiet set followed by a target sync.
                    if (round % 3 == 0) {
                        item.WriteModulated(p);
                    } else if (round % 3 == 1) {
                        item.SetNormalizedQuiet(p);
                    } else {
                        item.SetNormalizedQuiet(p);
                        item.SyncTarget();
                    }
                }
            }
        }
    });
    // Waits until the writer is running, so that the designs below overlap its writes instead of
    // finishing before the thread starts.
    while (!started.load()) {
    }
    for (int32_t i = 0; i < 200; ++i) f.eq.DesignFilters();
    // The writer must have ended before the last design is made, or the values expected below
    // would not be settled.
    writer.join();
    f.eq.CollectRetired();
    // Round 399 wrote 0.75: an attack of 0.75 s, a release of 7.5 s.
    const YDynamicEqDesign& design = f.Design();
    // With no items the loop below would check nothing and still pass.
    ASSERT_GT(design.itemCount, 0);
    for (int32_t i = 0; i < design.itemCount; ++i) {
        const YEqBandFilter& item = *design.items[i];
        // The writer also moves the type and the depth, so an item may have ended up static; only
        // dynamic ones are held to the detector times.
        if (!item.dynamic) continue;
        EXPECT_DOUBLE_EQ(item.detectorSettings.Attack, 0.75) << "item " << i;
        EXPECT_DOUBLE_EQ(item.detectorSettings.Release, 7.5) << "item " << i;
    }
}

}  // namespace

namespace {

// The cut pair's parameters: "Off" at the ends that switch a filter off,
// and bound to the fields the graph designs from.
TEST(DynamicEqPassParameters, OffTextsAndBinding) {
    DynamicEqFixture f;
    f.eq.CreatePassParameters(nullptr, S("EQ"));
    YEqPassParameters& p = *f.eq.passParameters;
    EXPECT_EQ(Str(p.HighPass.GetName(false)), "EQ - High-pass");
    EXPECT_EQ(Str(p.HighPass.GetValueText()), "Off");
    EXPECT_EQ(Str(p.LowPass.GetValueText()), "Off");
    // The two filters switch off at opposite ends of their ranges: the high-pass at its lowest
    // frequency, the low-pass at its highest.
    EXPECT_EQ(Str(p.HighPass.FormatNormalized(0.0)), "Off");
    EXPECT_EQ(Str(p.LowPass.FormatNormalized(1.0)), "Off");
    // 21 Hz is just above the bottom, so the text turns from "Off" to a frequency. The equaliser's
    // own field must follow the write at once.
    p.HighPass.Value().SetValue(std::log10(21.0));
    EXPECT_EQ(Str(p.HighPass.GetValueText()), Str(FormatFrequency(21.0)));
    EXPECT_DOUBLE_EQ(f.eq.highPassF, std::log10(21.0));
    // A single increment below the top is already enough to switch the low-pass on.
    p.LowPass.Value().SetValue(p.LowPass.Value().GetMax() - p.LowPass.Value().GetInc());
    EXPECT_NE(Str(p.LowPass.GetValueText()), "Off");
    // The frequency writes above may have asked for a design; clearing that leaves the slope write
    // as the one being tested.
    f.eq.TakeDesignPending();
    p.HighPassType.SetNormalizedQuiet(1.0);
    EXPECT_EQ(f.eq.highPassType, 11);
    EXPECT_TRUE(f.eq.TakeDesignPending());
    EXPECT_EQ(Str(p.HighPassType.GetValueText()), "HP 120");
}

}  // namespace
