// The dynamic equaliser's settings: band and dynamics keys, their defaults
// and ranges, the link grid keys, and the graph node with its cut pair.
#include "DynamicEqFixture.h"

#include "dsp/equalizer/YEqDynamicsRules.h"
#include "tests/dsp/equalizer/StoreWalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace lh::dsp;
using namespace lh::test;
using xmltest::Attr;
using xmltest::S;

// StoreGraph serves both directions, and the context handed to it decides which one runs. Here
// eqtest::StoreInto makes a storing context on the caller's node, so the tests can look at the
// filled tree afterwards or store the same equaliser into a second one.
void Store(YDynamicEq& eq, YXmlNode& node) {
    eqtest::StoreInto(node, [&](YStoreContext& c) { eq.StoreGraph(c); });
}

// Parses the text and runs the same StoreGraph in the loading direction. An exception from a
// refused tree passes through to the caller, which the test of refused loads relies on.
void Load(YDynamicEq& eq, const std::string& xml) {
    eqtest::LoadFrom(xml, [&](YStoreContext& c) { eq.StoreGraph(c); });
}

// The attributes go into the tag as they stand, so callers pass complete name="value" pairs. The
// single point always lands in band 0; an empty string gives a bare point whose keys are all
// missing.
std::string Point(const std::string& attributes, const std::string& children = "") {
    return "<Eq><Graph><point " + attributes + ">" + children + "</point></Graph></Eq>";
}

// Moves the band away from its load defaults, so that a key lost on either way shows up in
// ExpectSame: order 7 against 5, RMSLength 0.01 against 0.002, LinkChannels 0.25 against 1. The
// values also stay inside the load limits, for instance a depth above -24, because a limited value
// would not come back equal.
void Customise(YDynamicEqBand& band) {
    band.type = 9;  // HighSlope
    band.order = 7;
    band.gain = -4.5;
    band.width = 0.3;
    band.copyFlags[2] = 0;
    YEqBandDynamics& d = band.Dynamics;
    d.Enabled = false;
    d.Depth = -7.25;
    d.Attack = 0.02;
    d.Release = 0.4;
    d.RMSLength = 0.01;
    d.PeakHold = 0.0;
    d.Threshold = 0.3;
    d.LevelGain = 2.0;
    d.LinkChannels = 0.25;
    d.DetectorDelay = 0.003;
    d.Transient = 0.6;
    d.Mode = kEqEntireSpectrum;
    d.Shape = kEqShapeLinear;
    d.InputMeasurement = d.SideChain = d.BandPassEnabled = true;
    d.HighPass = 2.0;
    d.HighPassQ = 0.4;
    d.LowPass = 3.5;
    d.LowPassQ = 0.6;
    // Must be on for the three settings below to survive a round trip: with the gain shape
    // disabled their keys are not written, and the shift, scale and curve would be lost.
    d.GainShapeEnabled = true;
    d.GainShapeShift = 0.1;
    d.GainShapeScale = 0.8;
    d.DynamicGainShape.SetLine(0.2, 0.7);
    d.LinkGridEnabled = true;
    // The size comes first, since entry (1, 2) exists only in a grid of at least three channels.
    d.LinkGrid.Resize(3);
    d.LinkGrid.At(1, 2) = 0.5;
    d.HarmonicsByFundamental = true;
}

// Compares field by field, so a setting added to the band needs a line here before the round trip
// covers it. Width gets a tolerance of 1e-12, while the other doubles must agree to within four
// ulps. Frequency, the band's own enabled flag and the x of the curve points are not compared.
void ExpectSame(const YDynamicEqBand& a, const YDynamicEqBand& b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.order, b.order);
    EXPECT_DOUBLE_EQ(a.gain, b.gain);
    EXPECT_NEAR(a.width, b.width, 1e-12);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(a.copyFlags[i], b.copyFlags[i]) << i;
    const YEqBandDynamics &x = a.Dynamics, &y = b.Dynamics;
    EXPECT_EQ(x.Enabled, y.Enabled);
    for (auto field :
         {&YEqBandDynamics::Depth, &YEqBandDynamics::Attack, &YEqBandDynamics::Release, &YEqBandDynamics::RMSLength,
          &YEqBandDynamics::PeakHold, &YEqBandDynamics::Threshold, &YEqBandDynamics::LevelGain,
          &YEqBandDynamics::LinkChannels, &YEqBandDynamics::DetectorDelay, &YEqBandDynamics::Transient,
          &YEqBandDynamics::HighPass, &YEqBandDynamics::HighPassQ, &YEqBandDynamics::LowPass,
          &YEqBandDynamics::LowPassQ, &YEqBandDynamics::GainShapeShift, &YEqBandDynamics::GainShapeScale})
        EXPECT_DOUBLE_EQ(x.*field, y.*field);
    EXPECT_EQ(x.Mode, y.Mode);
    EXPECT_EQ(x.Shape, y.Shape);
    EXPECT_EQ(x.InputMeasurement, y.InputMeasurement);
    EXPECT_EQ(x.SideChain, y.SideChain);
    EXPECT_EQ(x.BandPassEnabled, y.BandPassEnabled);
    EXPECT_EQ(x.GainShapeEnabled, y.GainShapeEnabled);
    EXPECT_EQ(x.LinkGridEnabled, y.LinkGridEnabled);
    EXPECT_EQ(x.HarmonicsByFundamental, y.HarmonicsByFundamental);
    // The sizes are asserted because the loop below indexes both grids by the size of the first. A
    // failed assertion leaves only this function; the calling test goes on with its next band.
    ASSERT_EQ(x.LinkGrid.size, y.LinkGrid.size);
    for (int32_t i = 0; i < x.LinkGrid.size * x.LinkGrid.size; ++i)
        EXPECT_EQ(x.LinkGrid.entries[i], y.LinkGrid.entries[i]) << i;
    ASSERT_EQ(x.DynamicGainShape.GetPointCount(), y.DynamicGainShape.GetPointCount());
    for (int32_t i = 0; i < x.DynamicGainShape.GetPointCount(); ++i)
        EXPECT_DOUBLE_EQ(x.DynamicGainShape.Point(i).y, y.DynamicGainShape.Point(i).y);
}

// Saves once, then reads the same tree back through its text form and through its binary form,
// each time into a new equaliser, so that neither pass can lean on values the other one loaded.
TEST(DynamicEqStore, BandsRoundTripInTextAndBinaryForms) {
    DynamicEqFixture f(3);
    Customise(f.eq.Band(1));
    f.eq.highPassF = 2.0;
    f.eq.highPassType = 5;
    f.eq.autoListenEnabled = 1;
    YXmlNode node(S("Eq"));
    Store(f.eq, node);
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary);
        YXmlNode copy(S("Eq"));
        if (binary) {
            YMemoryStream memory;
            xmltest::Fill(memory, xmltest::YbxOf(node));
            copy.ReadYBX(memory);
        } else {
            xmltest::ParseInto(copy, xmltest::TextOf(node));
        }
        // Built like f, with three channels, to match the 3 by 3 link grid that Customise gave
        // band 1.
        DynamicEqFixture g(3);
        YStoreContext load{0, &copy};
        // MessageOf turns an exception into its text, so a refused load fails with its reason and
        // the stored tree printed.
        const std::string message = xmltest::MessageOf([&] { g.eq.StoreGraph(load); });
        ASSERT_EQ(message, "<no exception>") << xmltest::TextOf(node);
        for (int32_t b = 0; b < 5; ++b) ExpectSame(f.eq.Band(b), g.eq.Band(b));
        EXPECT_DOUBLE_EQ(g.eq.highPassF, 2.0);
        EXPECT_EQ(g.eq.highPassType, 5);
        // Never set in this test: it shows that the high-pass type 5 did not spill into the other
        // cut's type.
        EXPECT_EQ(g.eq.lowPassType, 2);
        EXPECT_EQ(g.eq.autoListenEnabled, 1);
        // The load has to carry Depth over into appliedDepth as well; nothing is processed here
        // that could do it later.
        EXPECT_DOUBLE_EQ(g.eq.Band(1).appliedDepth, -7.25);
    }
}

TEST(DynamicEqStore, DefaultsWriteNothingAndMissingKeysLoadDefaults) {
    DynamicEqFixture f;
    YDynamicEqBand& band = f.eq.Band(0);
    // A band as the fixture places it differs from the stored defaults, so these fields are moved
    // onto them first; otherwise the point could not come out without attributes.
    band.frequency = band.gain = 0.0;
    band.enabled = 1;
    band.type = 0;
    band.Dynamics.Shape = kEqShapeLinear;  // the stored default; a placed band is "Squared"
    YXmlNode node(S("Eq"));
    Store(f.eq, node);
    const YXmlNode& point = *node.FindSubItem(S("Graph"))->GetFirstChild();
    EXPECT_EQ(point.GetAttributeCount(), 0) << xmltest::TextOf(point);
    EXPECT_EQ(point.GetChildCount(), 0);
    // The cut's type is written even though nothing here changed it, while its untouched frequency
    // is left out.
    EXPECT_EQ(Attr(node, "HighPassType"), "HP 12");
    EXPECT_EQ(Attr(node, "HighPassF"), "<none>");

    // Loads over the band used above: a missing key sets its default and does not mean "keep the
    // present value".
    Load(f.eq, Point(""));
    const YEqBandDynamics& d = f.eq.Band(0).Dynamics;
    EXPECT_TRUE(d.Enabled);
    EXPECT_EQ(d.Shape, kEqShapeLinear);
    EXPECT_EQ(f.eq.Band(0).order, 5);
    EXPECT_DOUBLE_EQ(d.RMSLength, 0.002);
    EXPECT_DOUBLE_EQ(d.PeakHold, 0.002);
    EXPECT_DOUBLE_EQ(d.LinkChannels, 1.0);
    EXPECT_DOUBLE_EQ(d.HighPassQ, kEqDefaultWidth);
    EXPECT_EQ(f.eq.Band(1).enabled, 0);  // no point for it
}

// Numbers beyond a range go to its nearer end: order 40 becomes 9 and -3 becomes 0, depth -99
// becomes -24, link 7 becomes 1. Numbers that are not finite take the default instead, so an
// infinite attack loads as 0. Names match regardless of case.
TEST(DynamicEqStore, NamesAndOutsideValuesLoadIntoRange) {
    struct Case {
        const char* attributes;
        int32_t type, order, mode, shape;
        double depth, link, attack;
    };
    // An unknown or empty name is not the same as a missing key for the shape: the missing key
    // gives 0, the unreadable name gives 1. For type and mode both end at 0. Columns whose key is
    // absent from the row expect the default, such as order 5 and link 1.
    const Case cases[] = {
        {R"(type="lowshelfho" Dynamics.Mode="entire SPECTRUM")", 4, 5, 2, 0, 0.0, 1.0, 0.0},
        {R"(type="Nonsense" Dynamics.Mode="" Dynamics.Shape="")", 0, 5, 0, 1, 0.0, 1.0, 0.0},
        {R"(Dynamics.Shape="Cubic" Dynamics.Mode="Cubic")", 0, 5, 0, 1, 0.0, 1.0, 0.0},
        {R"(Order="40" Dynamics.Depth="-99" Dynamics.LinkChannels="7")", 0, 9, 0, 0, -24.0, 1.0, 0.0},
        {R"(Order="-3" Dynamics.Depth="nan" Dynamics.Attack="inf")", 0, 0, 0, 0, 0.0, 1.0, 0.0},
        {R"(Dynamics.Attack="0.5" Dynamics.LinkChannels="-1")", 0, 5, 0, 0, 0.0, 0.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        DynamicEqFixture f;
        Load(f.eq, Point(c.attributes));
        const YDynamicEqBand& band = f.eq.Band(0);
        EXPECT_EQ(band.type, c.type);
        EXPECT_EQ(band.order, c.order);
        EXPECT_EQ(band.Dynamics.Mode, c.mode);
        EXPECT_EQ(band.Dynamics.Shape, c.shape);
        EXPECT_DOUBLE_EQ(band.Dynamics.Depth, c.depth);
        EXPECT_DOUBLE_EQ(band.Dynamics.LinkChannels, c.link);
        EXPECT_DOUBLE_EQ(band.Dynamics.Attack, c.attack);
    }
}

// The parts below share one equaliser, and band 0 carries its state from each part into the next.
TEST(DynamicEqStore, GainShapeAndGridKeys) {
    // A disabled gain shape neither writes nor reads its keys.
    DynamicEqFixture f;
    f.eq.Band(0).Dynamics.GainShapeShift = 0.5;
    // Calls the band's own Store with the point as the root, without the graph around it. No
    // enabling key is present, so the 0.3 is passed over and the 0.5 set above remains.
    eqtest::LoadFrom(R"(<point Dynamics.GainShapeShift="0.3"><DynamicGainShape/></point>)",
                     [&](YStoreContext& c) { f.eq.Band(0).Store(c); });
    EXPECT_DOUBLE_EQ(f.eq.Band(0).Dynamics.GainShapeShift, 0.5);
    // Enabled with a curve without points: the line 0 to 1.
    Load(f.eq, Point(R"(Dynamics.GainShapeEnabled="1")"));
    const YEnvelope& curve = f.eq.Band(0).Dynamics.DynamicGainShape;
    // Asserted because the next lines read points 0 and 1.
    ASSERT_EQ(curve.GetPointCount(), 2);
    EXPECT_DOUBLE_EQ(curve.Point(0).y, 0.0);
    EXPECT_DOUBLE_EQ(curve.Point(1).y, 1.0);

    // Three channels: one key for the one entry that is not 1.
    YDynamicEqBand& band = f.eq.Band(0);
    band.Dynamics.LinkGridEnabled = true;
    band.Dynamics.LinkGrid.Resize(3);
    band.Dynamics.LinkGrid.At(1, 2) = 0.5;
    YXmlNode node(S("Eq"));
    Store(f.eq, node);
    const YXmlNode& point = *node.FindSubItem(S("Graph"))->GetFirstChild();
    // Only the leading characters are compared, so the number of digits the text form writes does
    // not matter.
    EXPECT_EQ(Attr(point, "LinkGrid12").substr(0, 3), "0.5");
    EXPECT_EQ(point.GetAttributeText(xmltest::H("LinkGrid21"), S("none")), S("none"));

    // Twelve channels and more: row 1 entry 11 and row 11 entry 1 used to
    // share "LinkGrid111"; now each keeps its own value.
    for (int32_t size : {12, 64}) {
        SCOPED_TRACE(size);
        band.Dynamics.LinkGrid.Resize(size);
        band.Dynamics.LinkGrid.At(1, 11) = 0.25;
        band.Dynamics.LinkGrid.At(11, 1) = 0.75;
        // The far corner, (11, 11) or (63, 63), covers the largest indices of each size. All the
        // weights here are exact in binary, which allows the exact comparisons after the load.
        band.Dynamics.LinkGrid.At(size - 1, size - 1) = 0.125;
        YXmlNode wide(S("Eq"));
        Store(f.eq, wide);
        DynamicEqFixture g(size);
        YStoreContext load{0, &wide};
        g.eq.StoreGraph(load);
        const YEqLinkGrid& grid = g.eq.Band(0).Dynamics.LinkGrid;
        ASSERT_EQ(grid.size, size);
        EXPECT_EQ(grid.At(1, 11), 0.25f);
        EXPECT_EQ(grid.At(11, 1), 0.75f);
        EXPECT_EQ(grid.At(size - 1, size - 1), 0.125f);
        EXPECT_EQ(grid.At(2, 2), 1.0f);
    }
}

// A tree whose last band carries a curve point that is not a number is
// refused as a whole: the bands loaded before it do not change either.
// Stored link-grid entries load into the range the detector can use:
// beyond +24 dB of level to the edge with its sign, below 1e-15 as 0,
// non-finite as the default 1, every other value as it stands. A loud side
// weighed by the loaded grid leaves the output finite and normal, and a
// file whose entries are in range saves back to the same bytes.
TEST(DynamicEqStore, LoadedLinkGridEntriesAreHeldToTheDetectorsRange) {
    // 24 dB of level as a factor: 10 to the power 24 / 20, about 15.8489.
    constexpr float kEdge = 15.848932f;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Each row takes one of two roads. With a text, the key is overwritten and the tree goes
    // through the text parser. With null, the stored tree is loaded directly, so the float
    // attribute arrives without ever having been text.
    struct Case {
        const char* text;  // typed into the text form, or null: a float attribute (binary form, or saved)
        float number;      // the float attribute
        float value;       // the entry loaded
    };
    // The rows sit on both sides of the limits. 3e38 still fits a float and is held to the edge,
    // whereas 1e39 lies beyond the largest float, about 3.4e38, and loads as 1 just like an
    // infinity.
    const Case cases[] = {
        {"1e15", 0, kEdge},
        {"-1e15", 0, -kEdge},
        {"3e38", 0, kEdge},
        {"16", 0, kEdge},
        {"1e-20", 0, 0.0f},
        {"-1e-30", 0, -0.0f},
        {"1e39", 0, 1.0f},
        {nullptr, 1e15f, kEdge},
        {nullptr, -kInf, 1.0f},
        {nullptr, kInf, 1.0f},
        {nullptr, std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {nullptr, 1e-20f, 0.0f},
        {nullptr, std::numeric_limits<float>::denorm_min(), 0.0f},
        // In range: loaded unchanged, saved back unchanged.
        {nullptr, 0.25f, 0.25f},
        {nullptr, -0.5f, -0.5f},
        {nullptr, 0.0f, 0.0f},
        {nullptr, 1.0f, 1.0f},
        {nullptr, 2.0f, 2.0f},
        {nullptr, 15.84f, 15.84f},
        {nullptr, -kEdge, -kEdge},
        {nullptr, 1e-12f, 1e-12f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? std::string(c.text) : ::testing::PrintToString(c.number));
        DynamicEqFixture f;
        YDynamicEqBand& band = f.Set(0, kTypePeak, 1000.0, 0.0, -6.0);
        band.Dynamics.Attack = 0.01;
        band.Dynamics.RMSLength = band.Dynamics.PeakHold = 0.0;
        band.Dynamics.LinkGridEnabled = true;
        band.Dynamics.LinkGrid.At(0, 1) = c.number;
        YXmlNode saved(S("Eq"));
        Store(f.eq, saved);
        YXmlNode& point = *saved.FindSubItem(S("Graph"))->GetFirstChild();
        YXmlNode typed(S("Eq"));
        if (c.text != nullptr) {
            // The key is already there, since the 0 in the number column differs from the default
            // 1; this replaces its value before the tree is written out as text and parsed again.
            point.SetAttribute(xmltest::H("LinkGrid01"), YVariant::FromString(S(c.text)));
            xmltest::ParseInto(typed, xmltest::TextOf(saved));
        }

        DynamicEqFixture g;
        YStoreContext load{0, c.text != nullptr ? &typed : &saved};
        g.eq.StoreGraph(load);
        const YEqLinkGrid& grid = g.eq.Band(0).Dynamics.LinkGrid;
        ASSERT_EQ(grid.size, 2);
        EXPECT_EQ(grid.At(0, 1), c.value);
        // Needed beside the comparison above, because -0.0f == 0.0f holds: only the sign bit shows
        // that -1e-30 became a negative zero.
        EXPECT_EQ(std::signbit(grid.At(0, 1)), std::signbit(c.value));
        EXPECT_EQ(grid.At(0, 0), 1.0f);
        EXPECT_EQ(grid.At(1, 0), 1.0f);

        // Channel 1 loud, weighed into channel 0's detector.
        g.eq.DesignFilters();
        Planar buffers(2, 512);
        // The start offset of block * 512 keeps both sines continuous over the four blocks. The
        // buffers are refilled each time because the output is read from the same data.
        for (int32_t block = 0; block < 4; ++block) {
            buffers.Sine(0, 1000.0, 1e-6, 48000.0, block * 512);
            buffers.Sine(1, 1000.0, 1e5, 48000.0, block * 512);
            g.eq.ProcessBlock(buffers.In(), nullptr, buffers.Out(), 512, 2);
            for (int32_t ch = 0; ch < 2; ++ch) {
                for (float x : buffers.data[ch]) {
                    ASSERT_TRUE(std::isfinite(x)) << "block " << block << " channel " << ch;
                    // Zero is allowed, but anything else must reach the smallest normal float, so
                    // a denormal fails.
                    ASSERT_TRUE(x == 0.0f || std::fabs(x) >= std::numeric_limits<float>::min()) << block;
                }
            }
        }
        // Picks the rows whose entry the load left as it was; NaN drops out by itself, as it
        // equals nothing. Storing the loaded equaliser must then reproduce both forms exactly.
        if (c.text == nullptr && c.number == c.value) {
            YXmlNode again(S("Eq"));
            Store(g.eq, again);
            EXPECT_EQ(xmltest::TextOf(again), xmltest::TextOf(saved)) << "saved back unchanged";
            EXPECT_EQ(xmltest::YbxOf(again), xmltest::YbxOf(saved)) << "saved back unchanged";
        }
    }
}

TEST(DynamicEqStore, ARefusedLoadLeavesTheBandsAsTheyWere) {
    DynamicEqFixture f;
    Customise(f.eq.Band(2));
    f.eq.highPassF = 2.5;
    YXmlNode before(S("Eq"));
    Store(f.eq, before);
    // The first two points and the cut frequency are valid and come before the bad value. 1e999
    // exceeds the range of a double, and the gain shape has to be enabled for its curve to be read
    // at all. The third point belongs to band 2, the customised one.
    const std::string bad = R"(<Eq HighPassF="3"><Graph><point Y="9"/><point/><point Dynamics.GainShapeEnabled="1">)"
                            R"(<DynamicGainShape><Point x="0" y="1e999"/><Point x="1" y="1"/></DynamicGainShape>)"
                            R"(</point></Graph></Eq>)";
    const std::string message = xmltest::MessageOf([&] { Load(f.eq, bad); });
    EXPECT_NE(message, "<no exception>");
    YXmlNode after(S("Eq"));
    Store(f.eq, after);
    // Comparing whole stored trees catches any part of the bad tree that got through, such as the
    // cut frequency 3 in place of 2.5 or the gain 9 in band 0.
    EXPECT_EQ(xmltest::TextOf(after), xmltest::TextOf(before));
}

TEST(DynamicEqStore, PointsBeyondTheBandsAreIgnoredAndBandsStayBound) {
    DynamicEqFixture f(2, 48000.0, 3);
    // Addresses are taken before the load, since equal values alone would not reveal bands that
    // had been rebuilt elsewhere.
    const YDynamicEqBand* before[3] = {&f.eq.Band(0), &f.eq.Band(1), &f.eq.Band(2)};
    std::string xml = "<Eq><Graph>";
    for (int32_t i = 0; i < 40; ++i) xml += R"(<point Y="1"/>)";
    xml += "</Graph></Eq>";
    Load(f.eq, xml);
    // Forty points against three bands: the list must neither grow nor shrink, and the loop below
    // indexes all three.
    ASSERT_EQ(f.eq.bandList.GetCount(), 3);
    for (int32_t b = 0; b < 3; ++b) {
        EXPECT_EQ(&f.eq.Band(b), before[b]);  // parameter items point into these bands
        EXPECT_EQ(f.eq.Band(b).gain, 1.0);
    }
    // Two points into five bands: bands 2 to 4 are off.
    DynamicEqFixture g;
    Load(g.eq, R"(<Eq HighPassType="HP 7"><Graph><point/><point/></Graph></Eq>)");
    for (int32_t b = 0; b < 5; ++b) EXPECT_EQ(g.eq.Band(b).enabled, b < 2 ? 1 : 0) << b;
    // "HP 7" names no known type, and the high-pass type ends at 2.
    EXPECT_EQ(g.eq.highPassType, 2);
}

}  // namespace
