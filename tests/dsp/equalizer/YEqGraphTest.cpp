// The equaliser model's bands, their default layouts, the band points and
// the model's subtree, and the graph areas.
#include "dsp/equalizer/YSideChainSettings.h"

#include "dsp/filters/YBiquadDesign.h"
#include "tests/dsp/equalizer/StoreWalk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <string>

namespace {

using namespace lh::dsp;
using xmltest::Attr;
using xmltest::H;
using xmltest::S;
using xmltest::Str;

// StoreGraph serves both directions, and the context decides whether it writes or reads. The same
// call therefore appears in Load.
void Store(YSideChainEq& eq, YXmlNode& node) {
    eqtest::StoreInto(node, [&](YStoreContext& c) { eq.StoreGraph(c); });
}

// Loads into the model as it stands, so what a test or an earlier load left in the bands is still
// there when the walk begins.
void Load(YSideChainEq& eq, const std::string& xml) {
    eqtest::LoadFrom(xml, [&](YStoreContext& c) { eq.StoreGraph(c); });
}

// Init gives the model its six default bands. Tests that need another band count, or none, build a
// bare YSideChainEq instead.
struct SixBands : ::testing::Test {
    YSideChainSettings settings;
    YSideChainEq& eq = settings.SideChainEq;
    void SetUp() override { settings.Init(nullptr); }
};

TEST_F(SixBands, DefaultLayoutSpreadsTheBandsWithOnlyTheFourthOn) {
    // Band j sits at 20 * 1000^((j + 1) / 7) Hz, so the first is at 20 * 2.6827 = 53.65.
    const double hz[6] = {53.65, 143.94, 386.14, 1035.89, 2778.99, 7455.19};
    ASSERT_EQ(eq.bandList.GetCount(), 6);
    for (int32_t j = 0; j < 6; ++j) {
        const YEqBand& band = eq.bandList[j];
        EXPECT_NEAR(std::pow(10.0, band.frequency), hz[j], 0.01) << j;
        EXPECT_EQ(band.enabled, j == 3 ? 1 : 0) << j;
        EXPECT_EQ(band.type, j == 0 ? kLowShelf : j == 5 ? kHighShelf : kPeak) << j;
        EXPECT_EQ(band.gain, 0.0);
        EXPECT_EQ(band.width, kEqDefaultWidth);
        EXPECT_EQ(band.appliedFrequency, band.frequency);
    }
}

TEST(EqGraph, ThreeBandsAreShelfPeakShelfAllOff) {
    YSideChainEq eq;
    // Set before SetupBands, which makes as many bands as this says, up to a limit.
    eq.bandCount = 3;
    eq.SetupBands(false);
    // The middle frequency is the geometric mean of the outer two: sqrt(200 * 10000) = 1414.2.
    const double hz[3] = {200.0, 1414.2, 10000.0};
    const double gains[3] = {-3, 3, -3};
    const int32_t types[3] = {kLowShelf, kPeak, kHighShelf};
    for (int32_t j = 0; j < 3; ++j) {
        EXPECT_NEAR(std::pow(10.0, eq.bandList[j].frequency), hz[j], 0.05) << j;
        EXPECT_EQ(eq.bandList[j].gain, gains[j]);
        EXPECT_EQ(eq.bandList[j].type, types[j]);
        EXPECT_EQ(eq.bandList[j].width, 0.9);
        EXPECT_EQ(eq.bandList[j].enabled, 0);
    }
}

TEST(EqGraph, BandCountIsCappedByTheGraphsBitmaps) {
    YSideChainEq eq;
    eq.bandCount = 1000;
    eq.SetupBands(false);
    EXPECT_EQ(eq.bandList.GetCount(), kMaxEqBands);
}

TEST_F(SixBands, PointsLoadInOrderAndLaterBandsAreDisabledAndClamped) {
    // The first point is out of range in both directions and is clamped. The second has no Enabled
    // attribute and still counts as on.
    Load(eq, R"(<SideChainEq><Graph><point X="5.0" Y="30" Enabled="1"/><point X="2.5" Y="-6"/></Graph></SideChainEq>)");
    EXPECT_EQ(eq.bandList[0].frequency, kEqMaxLogFrequency);
    EXPECT_EQ(eq.bandList[0].gain, kEqMaxGainDb);
    EXPECT_EQ(eq.bandList[1].frequency, 2.5);
    // The load fills the applied fields as well as the edited ones.
    EXPECT_EQ(eq.bandList[1].appliedGain, -6.0);
    // The fourth band is on by default, so this also proves that bands without a point are
    // switched off and not merely left alone.
    for (int32_t j = 0; j < 6; ++j) EXPECT_EQ(eq.bandList[j].enabled, j < 2 ? 1 : 0) << j;
}

TEST_F(SixBands, BandRoundTripsThroughItsPoint) {
    // The fields below get values other than their defaults, because a default may be left out of
    // the stored point and would then prove nothing.
    YEqBand& band = eq.bandList[2];
    band.type = kNotch;
    band.width = 0.25;
    band.order = 3;
    band.harmonicDecay = -0.5;
    band.harmonics = 4;
    band.harmonicInterval = 7;
    band.stretched = 1;
    band.flags[1] = 0;
    band.mute = 1;
    band.copyFlags[5] = 0;
    YXmlNode node(S("SideChainEq"));
    Store(eq, node);
    // Points carry no band number; their order is the band order, so the third child belongs to
    // band 2.
    YXmlNode* point = node.FindSubItem(S("Graph"))->GetFirstChild()->GetNextSibling()->GetNextSibling();
    EXPECT_EQ(Attr(*point, "type"), "Notch");
    // The point stores Q and not the width: 20 - 19.95 * 0.25^(1/4) is about 5.893, since the
    // fourth root of 0.25 is sqrt(0.5).
    EXPECT_NEAR(point->GetAttributeText(H("q"), S("")).ToDouble(), 20 - 19.95 * std::sqrt(0.5), 1e-9);
    EXPECT_EQ(Attr(*point->FindSubItem(S("Harmonics")), "Item5"), "0");
    // A default band writes no Q, no type and no flags.
    YXmlNode* first = node.FindSubItem(S("Graph"))->GetFirstChild();
    EXPECT_EQ(Attr(*first, "q"), "<none>");
    EXPECT_EQ(first->FindSubItem(S("Harmonics")), nullptr);

    // Loading into a second model means that a value the walk failed to store cannot be supplied
    // by the band it came from.
    YSideChainSettings other;
    other.Init(nullptr);
    YStoreContext load{0, &node};
    other.SideChainEq.StoreGraph(load);
    const YEqBand& copy = other.SideChainEq.bandList[2];
    EXPECT_EQ(copy.type, kNotch);
    EXPECT_NEAR(copy.width, 0.25, 1e-12);
    EXPECT_EQ(copy.order, 3);
    EXPECT_EQ(copy.harmonicDecay, -0.5);
    EXPECT_EQ(copy.harmonics, 4);
    EXPECT_EQ(copy.harmonicInterval, 7);
    EXPECT_EQ(copy.stretched, 1);
    EXPECT_EQ(copy.flags[0], 1);
    EXPECT_EQ(copy.flags[1], 0);
    EXPECT_EQ(copy.mute, 1);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(copy.copyFlags[i], i == 5 ? 0 : 1) << i;
}

// Values a preset may carry, and what a band makes of them.
TEST_F(SixBands, LoadedBandValuesAreBroughtIntoRange) {
    // Each row lists band 0 after the load. What a row leaves out returns to its default (type 0,
    // order 0, 16 harmonics, 12 semitones), although the rows share one model: the order clamped
    // in the fourth row is 0 again in the fifth. Type names match in either case, and an unknown
    // name gives type 0.
    struct Case {
        const char* attributes;
        double width;
        int32_t type, order, harmonics;
        double semitones;
    } cases[] = {
        {R"(q="40")", 0.0, 0, 0, 16, 12},    // above 20: the narrowest band, not the widest
        {R"(q="0.01")", 1.0, 0, 0, 16, 12},  // below 0.05: the widest
        {R"(q="0.7071067811865476" type="AllPass")", kEqDefaultWidth, kAllPass, 0, 16, 12},
        {R"(type="lowpass" Order="100000")", kEqDefaultWidth, kLowPass, kMaxEqBandOrder, 16, 12},
        {R"(type="Nonsense" Harmonics.MaxCount="-5")", kEqDefaultWidth, 0, 0, 0, 12},
        {R"(Harmonics.MaxCount="9999" Harmonics.Semitones="1e300")", kEqDefaultWidth, 0, 0, 16, 48},
    };
    for (const Case& c : cases) {
        Load(eq, std::string("<SideChainEq><Graph><point ") + c.attributes + "/></Graph></SideChainEq>");
        const YEqBand& band = eq.bandList[0];
        EXPECT_NEAR(band.width, c.width, 1e-9) << c.attributes;
        EXPECT_EQ(band.type, c.type) << c.attributes;
        EXPECT_EQ(band.order, c.order) << c.attributes;
        EXPECT_EQ(band.harmonics, c.harmonics) << c.attributes;
        EXPECT_EQ(band.harmonicInterval, c.semitones) << c.attributes;
    }
}

TEST_F(SixBands, LegacyHarmonicFlagsAreRead) {
    Load(eq, R"(<SideChainEq><Graph><point><Harmonics Item1="0"><Item4 value="0"/><Item5 value="1"/></Harmonics>)"
             R"(</point></Graph></SideChainEq>)");
    // A flag may come as an attribute, like Item1, or as a child with a value, like Item4. Both of
    // these turn theirs off, Item5 stays on, and flags not mentioned are on.
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(eq.bandList[0].copyFlags[i], i == 1 || i == 4 ? 0 : 1) << i;
    // An old child without its value takes the default, and the keys after
    // it still load: no half-loaded band.
    Load(eq, R"(<SideChainEq><Graph><point Mute="1"><Harmonics Item3="0"><Item2/></Harmonics></point>)"
             R"(<point Y="5"/></Graph></SideChainEq>)");
    // Items 1 and 4 are on again after the first load had cleared them, so only Item3 is off.
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(eq.bandList[0].copyFlags[i], i == 3 ? 0 : 1) << i;
    EXPECT_EQ(eq.bandList[0].mute, 1);
    EXPECT_EQ(eq.bandList[1].gain, 5.0);
}

// Faults of earlier stores: flags that survived a load without their child,
// and the first-order all-pass that came back second-order.
TEST_F(SixBands, AbsentFlagsAndTheFirstOrderAllPassLoadAsStored) {
    for (uint8_t& flag : eq.bandList[0].copyFlags) flag = 0;  // what an earlier preset left
    eq.bandList[1].type = 0;
    Load(eq, R"(<SideChainEq><Graph><point/><point type="AllPass6"/><point type="allpass"/></Graph></SideChainEq>)");
    // The bare point has no flags child, and that has to mean all on, not unchanged.
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(eq.bandList[0].copyFlags[i], 1) << i;
    EXPECT_EQ(eq.bandList[1].type, kAllPass1);
    EXPECT_EQ(eq.bandList[2].type, kAllPass);
    YXmlNode written(S("SideChainEq"));
    // Set again so that the store check does not depend on the load above.
    eq.bandList[1].type = kAllPass1;
    Store(eq, written);
    EXPECT_EQ(Attr(*written.FindSubItem(S("Graph"))->GetFirstChild()->GetNextSibling(), "type"), "AllPass6");
}

// Slope names match in either case, so "hp 24" is slope 3. An unknown name such as "HP 7" falls
// back to 2, whereas a missing attribute leaves the caller's 7 untouched.
TEST(EqGraph, CutFilterSlopesLoadByNameWithAFallback) {
    struct Case {
        const char* attribute;
        int32_t slope;
    } cases[] = {{R"(HighPassType="hp 24")", 3},
                 {R"(HighPassType="HP 7")", 2},
                 {R"(HighPassType="")", 2},
                 {R"(HighPassType="Off")", 0},
                 {"", 7}};
    for (const Case& c : cases) {
        YSideChainEq eq;
        double frequency = 2.0;
        int32_t slope = 7;
        // The model only points at the caller's frequency and slope, so both variables must
        // outlive its use. Where the pointers are not set, as for the high-pass further down,
        // nothing is stored for that filter.
        eq.highPassFrequency = &frequency;
        eq.highPassSlope = &slope;
        Load(eq, std::string("<SideChainEq ") + c.attribute + " HighPassF=\"inf\"/>");
        EXPECT_EQ(slope, c.slope) << c.attribute;
        // An infinite frequency loads as the minimum; it is not clamped to the maximum.
        EXPECT_EQ(frequency, kEqMinLogFrequency) << c.attribute;
    }
    YSideChainEq eq;
    double frequency = 3.0;
    int32_t slope = 4;
    eq.lowPassFrequency = &frequency;
    eq.lowPassSlope = &slope;
    YXmlNode node(S("SideChainEq"));
    Store(eq, node);
    EXPECT_EQ(Attr(node, "LowPassType"), "LP 36");
    EXPECT_EQ(Attr(node, "HighPassType"), "<none>");  // the model has no high-pass
}

// --- graph areas --------------------------------------------------------

void StoreLayer(YGraphAreaLayer& layer, YXmlNode& node) {
    eqtest::StoreInto(node, [&](YStoreContext& c) { layer.Store(c); });
}

void LoadLayer(YGraphAreaLayer& layer, const std::string& xml) {
    eqtest::LoadFrom(xml, [&](YStoreContext& c) { layer.Store(c); });
}

TEST(GraphAreas, NewLayerStoresOnlyMaximizeRowsAndAbsentMeansOff) {
    YGraphAreaLayer layer;
    YXmlNode node(S("Areas"));
    StoreLayer(layer, node);
    // A new layer has MaximizeRows on, but a missing attribute reads as off. It therefore has to
    // be written even at its default, while other values can be left out.
    EXPECT_EQ(node.GetAttributeCount(), 1);
    EXPECT_EQ(node.GetChildCount(), 0);
    EXPECT_TRUE(node.HasAttribute(H("MaximizeRows")));
    YGraphAreaLayer copy;
    YStoreContext load{0, &node};
    copy.Store(load);
    EXPECT_EQ(copy.MaximizeRows, 1);
    LoadLayer(copy, "<Areas/>");
    EXPECT_EQ(copy.MaximizeRows, 0);
    EXPECT_EQ(copy.areas.GetCount(), 0);
}

TEST(GraphAreas, ItemsLoadTheirColoursAndKeepDefaults) {
    struct Case {
        const char* color;
        // Six digits are red, green and blue with full opacity. With eight, the last two are the
        // alpha, which moves to the top byte: 00FF0080 becomes 0x8000FF00. Without a colour the
        // area is opaque black.
        uint32_t argb;
    } cases[] = {{nullptr, 0xFF000000}, {"00FF00", 0xFF00FF00}, {"00FF0080", 0x8000FF00}};
    for (const Case& c : cases) {
        YGraphAreaLayer layer;
        LoadLayer(layer,
                  c.color ? std::string("<Areas><Item Color=\"") + c.color + "\"/></Areas>" : "<Areas><Item/></Areas>");
        ASSERT_EQ(layer.areas.GetCount(), 1);
        const YGraphArea& area = *layer.areas[0];
        EXPECT_EQ(area.Color, c.argb) << (c.color ? c.color : "none");
        EXPECT_EQ(area.Row, 0);
        EXPECT_EQ(area.Height, 1);
        EXPECT_EQ(Str(area.Name), "Undefined");
        EXPECT_TRUE(area.IsShown());
        EXPECT_EQ(area.Min.Get(), 2.6434526764861874);
    }
}

TEST(GraphAreas, RoundTripAndStoringTwiceDoesNotDoubleTheAreas) {
    YGraphAreaLayer layer;
    for (int32_t i = 0; i < 2; ++i) {
        YGraphArea* area = layer.areas.Append(new YGraphArea());
        area->Name = S(i == 0 ? "Low" : "High");
        area->Min.SetValue(1.5 + i);
        area->Max.SetValue(2.5 + i);
        area->Row = i + 2;
        area->Height = 3;
        // The alpha of 0x11 means the colour survives only if it is stored with its alpha digits.
        area->Color = 0x11223344;
        area->SetFlags(0);
    }
    layer.Alpha = 0.25;
    YXmlNode node(S("Areas"));
    StoreLayer(layer, node);
    // The second store goes into the same node and must replace the areas of the first: 2
    // children, not 4.
    StoreLayer(layer, node);
    EXPECT_EQ(node.GetChildCount(), 2);

    YGraphAreaLayer copy;
    YStoreContext load{0, &node};
    copy.Store(load);
    ASSERT_EQ(copy.areas.GetCount(), 2);
    EXPECT_EQ(Str(copy.areas[1]->Name), "High");
    EXPECT_NEAR(copy.areas[1]->Min.Get(), 2.5, 1e-9);
    EXPECT_NEAR(copy.areas[1]->Max.Get(), 3.5, 1e-9);
    EXPECT_EQ(copy.areas[1]->Row, 3);
    EXPECT_EQ(copy.areas[1]->Color, 0x11223344u);
    // Flags of 0 hide the area, while an item loaded without flags is shown, so the hidden state
    // has to be stored.
    EXPECT_FALSE(copy.areas[1]->IsShown());
    EXPECT_EQ(copy.Alpha, 0.25);
}

TEST(GraphAreas, LoadedCountsRowsAndFrequenciesAreCapped) {
    std::string xml = R"(<Areas RowHeight="-4" Alpha="7">)";
    // Ten items more than the limit; the surplus is dropped and the load still succeeds.
    for (int32_t i = 0; i < kMaxGraphAreas + 10; ++i)
        xml += R"(<Item Row="2000000000" Height="-3"><Min value="99"/><Max value="nan"/></Item>)";
    xml += "</Areas>";
    YGraphAreaLayer layer;
    LoadLayer(layer, xml);
    ASSERT_EQ(layer.areas.GetCount(), kMaxGraphAreas);
    EXPECT_EQ(layer.RowHeight, 1);
    EXPECT_EQ(layer.Alpha, 1.0);
    const YGraphArea& area = *layer.areas[0];
    // Rows count from 0, so the highest is one below the limit. Heights are at least 1, which
    // turns -3 into 1.
    EXPECT_EQ(area.Row, kMaxGraphAreaRows - 1);
    EXPECT_EQ(area.Height, 1);
    EXPECT_EQ(area.Min.Get(), kEqMaxLogFrequency);
    // Only finiteness is checked for the "nan" text, not which value takes its place.
    EXPECT_TRUE(std::isfinite(area.Max.Get()));
}

}  // namespace

// Set-up copies a band's edited values to its applied ones while a worker's
// design reads them: every read is a whole value one copy wrote (the
// thread sanitizer sees a race where the copy is a plain store).
TEST(EqGraph, AppliedValuesCopiedWhileADesignReadsThemAreWhole) {
    YEqBand band(0);
    constexpr int kCopies = 20000;
    std::atomic<bool> done{false};
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        while (!done.load()) {
            // Tells the main thread that the reader is running. It carries no data, so relaxed
            // order is enough.
            reading.store(true, std::memory_order_relaxed);
            const double gain = LoadUntorn(band.appliedGain);
            const double width = LoadUntorn(band.appliedWidth);
            // The copies write only whole gains, from -24 to 23, so a fraction here would be a
            // value pieced together from two writes.
            EXPECT_EQ(gain, std::floor(gain));
            // The default width is let through because the reader may run before the first copy;
            // the copies themselves write 1 to 8.
            EXPECT_TRUE(width == kEqDefaultWidth || width == std::floor(width)) << width;
        }
    });
    // Without this wait all the copies could be finished before the reader starts, and the test
    // would pass without overlap.
    while (!reading.load(std::memory_order_relaxed)) {
    }
    for (int i = 0; i < kCopies; ++i) {
        band.gain = double(i % 48) - 24.0;
        band.width = double(1 + i % 8);
        band.CopyToApplied();
    }
    done.store(true);
    // The join comes before the plain read below and before band goes out of scope, since the
    // reader holds a reference to it.
    reader.join();
    // The last copy has i = 19999, and 19999 % 48 = 31, so the gain ends at 7.
    EXPECT_EQ(band.appliedGain, double((kCopies - 1) % 48) - 24.0);
}
