/*
 * Checks how YSpectrumAnalyzer::Store reads and writes its settings, using XML nodes held in
 * memory. One Store call serves both directions: the first field of the context is 0 for a load
 * and kStoring for a save, which is the difference between Load and Save below. The loading tests
 * fill a node by hand, load it and compare fields, while the round trip saves one analyzer and
 * loads the node into a second. StoreComparisonCurve is also called directly, with a bare array in
 * place of an analyzer.
 */
#include "core/errors/YException.h"
#include "dsp/analyzer/YSpectrumAnalyzer.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void Load(YSpectrumAnalyzer& a, YXmlNode& node) {
    YStoreContext context{0, &node};
    a.Store(context);
}

void Save(YSpectrumAnalyzer& a, YXmlNode& node) {
    YStoreContext context{YStoreContext::kStoring, &node};
    a.Store(context);
}

// The caller owns the result and wraps it in a unique_ptr. The two flags matter to loading: with
// them a missing source key gives kSourceInputOutput, without them 0.
YSpectrumAnalyzer* Analyzer() {
    auto* a = new YSpectrumAnalyzer;
    a->OptionFlags |= YSpectrumAnalyzer::kOptionInput | YSpectrumAnalyzer::kOptionSideChain;
    return a;
}

TEST(YSpectrumAnalyzerStore, EmptyElementLoadsTheStoreDefaults) {
    std::unique_ptr<YSpectrumAnalyzer> a(Analyzer());
    // These fields start away from their defaults, so a pass shows that the load wrote them:
    // FFTSizePow has to go from 14 to 12, not merely stay where it was.
    a->RainbowEnabled = true;
    a->FFTSizePow = 14;
    a->CurveEnabled[0] = false;
    a->CurveEnabled[2] = true;
    a->ColorMap[2] = 0xFF123456;
    YXmlNode node("Analyzer"_ys);
    Load(*a, node);
    EXPECT_DOUBLE_EQ(a->Smoothness, 0.01);
    EXPECT_FALSE(a->RainbowEnabled);
    EXPECT_EQ(a->Source, kSourceInputOutput);
    EXPECT_EQ(a->WindowType, kWindowHann);
    EXPECT_EQ(a->AnalyzerChannelMode, kAnalyzerMix);
    EXPECT_EQ(a->FFTSizePow, 12);
    EXPECT_EQ(a->OverlapPow, 2);
    EXPECT_TRUE(a->CurveEnabled[0]);
    EXPECT_FALSE(a->CurveEnabled[2]);
    EXPECT_EQ(a->ColorMap[2], kDefaultColorMap[2]);
    // No envelope element was given, yet the smoothness envelope must end up with two points, not
    // empty.
    EXPECT_EQ(a->Smoother.Smoothness.GetPointCount(), 2);

    YSpectrumAnalyzer plain;
    YXmlNode again("Analyzer"_ys);
    Load(plain, again);
    EXPECT_EQ(plain.Source, 0) << "without source options";
}

TEST(YSpectrumAnalyzerStore, KeysLoadWithLegacyFormsAndCaps) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> keys;
        int32_t fftPow, overlapPow, window, mode;
        // AverageLength is held to 0..10 and TimeResolution to 0..1: 99 loads as 10, -1 as 0, 7 as
        // 1 and -2 as 0.
        double average, timeResolution;
        // Held to -200..-10, so -900 is raised to -200 and 5 lowered to -10.
        int32_t resolution;
    };
    // FFTSize is a length that is rounded down to a power of two: 8192 gives 13, and 3000, between
    // 2048 and 4096, gives 11. It wins over FFTSizePow when both are present (4096 gives 12, not
    // 10). The power is then kept within 8..16, so a length of 1 gives 8 and a power of 40 gives
    // 16. A column whose key is absent from the row repeats the default.
    const std::vector<Case> cases = {
        {{{"FFTSize", "8192"}}, 13, 2, 2, 2, 0.3, 0, -60},
        {{{"FFTSize", "3000"}}, 11, 2, 2, 2, 0.3, 0, -60},
        {{{"FFTSizePow", "10"}, {"FFTSize", "4096"}}, 12, 2, 2, 2, 0.3, 0, -60},
        {{{"FFTSize", "1"}}, 8, 2, 2, 2, 0.3, 0, -60},
        {{{"FFTSizePow", "40"}, {"Overlap", "4"}}, 16, 2, 2, 2, 0.3, 0, -60},
        {{{"OverlapPow", "9"}, {"WindowType", "kaiser"}}, 12, 4, 8, 2, 0.3, 0, -60},
        {{{"WindowType", ""}, {"AnalyzerChannelMode", "LEFT AND RIGHT"}}, 12, 2, 2, 3, 0.3, 0, -60},
        {{{"WindowType", "Hanning"}, {"AnalyzerChannelMode", "Both"}}, 12, 2, 2, 2, 0.3, 0, -60},
        {{{"AverageLength", "99"}, {"TimeResolution", "-2"}, {"ResolutiondB", "-900"}}, 12, 2, 2, 2, 10, 0, -200},
        {{{"AverageLength", "-1"}, {"TimeResolution", "7"}, {"ResolutiondB", "5"}}, 12, 2, 2, 2, 0, 1, -10},
    };
    for (const Case& c : cases) {
        std::unique_ptr<YSpectrumAnalyzer> a(Analyzer());
        YXmlNode node("Analyzer"_ys);
        for (const auto& [key, value] : c.keys) {
            // Numbers go in as text too, so the load has to parse them.
            node.SetAttribute(YHashedString(YString::Literal(key)), YVariant::FromString(YString::Literal(value)));
        }
        Load(*a, node);
        const char* first = c.keys[0].second;
        EXPECT_EQ(a->FFTSizePow, c.fftPow) << first;
        EXPECT_EQ(a->OverlapPow, c.overlapPow) << first;
        EXPECT_EQ(a->WindowType, c.window) << first;
        EXPECT_EQ(a->AnalyzerChannelMode, c.mode) << first;
        EXPECT_DOUBLE_EQ(a->AverageLength, c.average) << first;
        EXPECT_DOUBLE_EQ(a->TimeResolution, c.timeResolution) << first;
        EXPECT_EQ(a->ResolutiondB, c.resolution) << first;
    }
}

TEST(YSpectrumAnalyzerStore, RoundTripWritesOnlyWhatDiffers) {
    std::unique_ptr<YSpectrumAnalyzer> a(Analyzer());
    // Attributes equal to the loading defaults are left out of a save. These three are set to what
    // an empty element loads, or they would be written as well and raise the count of 3.
    a->Smoothness = 0.01;
    a->RainbowEnabled = false;
    a->Source = kSourceInputOutput;
    YXmlNode plain("Analyzer"_ys);
    Save(*a, plain);
    // Always written: the window, the two colours; elements: the envelopes,
    // the zoom and curve 0's style.
    EXPECT_EQ(plain.GetAttributeCount(), 3);
    EXPECT_NE(plain.FindSubItem("SmoothnessEnv"_ys), nullptr);
    EXPECT_NE(plain.FindSubItem("Zoom"_ys), nullptr);
    EXPECT_NE(plain.FindSubItem("Prefiltering"_ys), nullptr);
    EXPECT_NE(plain.FindSubItem("AP0"_ys), nullptr);
    EXPECT_EQ(plain.FindSubItem("AP1"_ys), nullptr);
    EXPECT_EQ(plain.FindSubItem("Sonogram"_ys), nullptr);
    EXPECT_EQ(plain.FindSubItem("Colors"_ys), nullptr);

    a->FFTSizePow = 14;
    a->AnalyzerChannelMode = kAnalyzerLeftAndRight;
    a->CurveEnabled[3] = true;
    a->CurveStyles[3].Color1 = 0xFF102030;
    a->ComparisonEnable = true;
    // Each point holds its own index, so a shifted or shortened curve shows up at point 1000.
    for (int32_t i = 0; i < kComparisonPoints; ++i) a->ComparisonCurve[i] = static_cast<float>(i);
    a->SonogramEnabled = true;
    a->ColorMap[4] = 0xFF00FF00;
    YXmlNode node("Analyzer"_ys);
    Save(*a, node);
    // A second analyzer takes the load, so a value that was not saved cannot pass as one left over
    // from the first.
    std::unique_ptr<YSpectrumAnalyzer> b(Analyzer());
    Load(*b, node);
    EXPECT_EQ(b->FFTSizePow, 14);
    EXPECT_EQ(b->AnalyzerChannelMode, kAnalyzerLeftAndRight);
    EXPECT_TRUE(b->CurveEnabled[3]);
    EXPECT_EQ(b->CurveStyles[3].Color1, 0xFF102030u);
    EXPECT_TRUE(b->ComparisonEnable);
    EXPECT_EQ(b->ComparisonCurve[1000], 1000.0f);
    EXPECT_TRUE(b->SonogramEnabled);
    EXPECT_EQ(b->ColorMap[4], 0xFF00FF00u);
    EXPECT_EQ(b->ColorMap[0], kDefaultColorMap[0]);
}

TEST(YSpectrumAnalyzerStore, ComparisonCurveSizes) {
    struct Case {
        // Index 1023 takes the last stored float whatever the count: 4100 bytes are 1025 floats,
        // so it reads 1024, and 2048 bytes are 512 floats, so it reads 511. A single float fills
        // both ends, and 3 bytes, less than one float, leave the curve as it was.
        int32_t bytes;
        float at0, at1023;
    };
    // Stored values are their index; the curve holds 7 before the load.
    for (const Case& c : {Case{4096, 0, 1023}, Case{4100, 0, 1024}, Case{2048, 0, 511}, Case{4, 0, 0}, Case{3, 7, 7}}) {
        // The extra element covers sizes that are no multiple of 4: 3 / 4 is 0, yet three bytes
        // are read from the buffer.
        std::vector<float> stored(c.bytes / 4 + 1);
        for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<float>(i);
        YXmlNode node("Comparison"_ys);
        node.SetBinaryValue(stored.data(), c.bytes, false);
        std::vector<float> curve(kComparisonPoints, 7.0f);
        YStoreContext context{0, &node};
        StoreComparisonCurve(curve.data(), context);
        EXPECT_FLOAT_EQ(curve[0], c.at0) << c.bytes;
        EXPECT_FLOAT_EQ(curve[1023], c.at1023) << c.bytes;
    }
    // One float more than fits into the limit. The size must be refused before anything is copied,
    // hence the check that the curve still holds 7.
    std::vector<float> huge(kMaxComparisonBytes / 4 + 1, 1.0f);
    YXmlNode node("Comparison"_ys);
    node.SetBinaryValue(huge.data(), static_cast<int64_t>(huge.size()) * 4, false);
    std::vector<float> curve(kComparisonPoints, 7.0f);
    YStoreContext context{0, &node};
    EXPECT_THROW(StoreComparisonCurve(curve.data(), context), YException);
    EXPECT_EQ(curve[5], 7.0f);
}

TEST(YSpectrumAnalyzerStore, ShowComparisonOverridesAndSkipsTheCurve) {
    std::unique_ptr<YSpectrumAnalyzer> a(Analyzer());
    YXmlNode node("Analyzer"_ys);
    node.SetAttribute("ComparisonEnable"_yh, YVariant::FromInt(1));
    node.SetAttribute("ShowComparison"_yh, YVariant::FromInt(0));
    // Were this element read, point 0 would become 1 instead of keeping its 5.
    const float junk[3] = {1, 2, 3};
    node.GetOrAddSubItem("Comparison"_ys)->SetBinaryValue(junk, sizeof(junk), false);
    a->ComparisonCurve[0] = 5;
    Load(*a, node);
    EXPECT_FALSE(a->ComparisonEnable);
    EXPECT_EQ(a->ComparisonCurve[0], 5.0f);
}

TEST(YSpectrumAnalyzerStore, ColorsAndStyles) {
    std::unique_ptr<YSpectrumAnalyzer> a(Analyzer());
    YXmlNode node("Analyzer"_ys);
    // Six hex digits carry no alpha; the load makes the colour opaque, so FF8000 becomes
    // 0xFFFF8000.
    node.SetAttribute("AxisColor"_yh, YVariant::FromString("FF8000"_ys));
    YXmlNode* colors = node.GetOrAddSubItem("Colors"_ys);
    colors->SetAttribute("Color2"_yh, YVariant::FromString("00FF00"_ys));
    YXmlNode* ap1 = node.GetOrAddSubItem("AP1"_ys);
    ap1->SetAttribute("Fill"_yh, YVariant::FromDouble(0.5));
    // The AP1 element has a Fill but no colour, so the load must put the default colour back over
    // this one.
    a->CurveStyles[1].Color1 = 0xFF000001;
    Load(*a, node);
    EXPECT_EQ(a->AxisColor, 0xFFFF8000u);
    EXPECT_EQ(a->ColorMap[2], 0xFF00FF00u);
    EXPECT_EQ(a->ColorMap[1], kDefaultColorMap[1]);
    EXPECT_FLOAT_EQ(a->CurveStyles[1].Fill, 0.5f);
    EXPECT_EQ(a->CurveStyles[1].Color1, a->CurveStyles[1].DefaultColor1);
    EXPECT_TRUE(a->CurveEnabled[0]) << "no curve enabled loads curve 0 on";
}

}  // namespace
