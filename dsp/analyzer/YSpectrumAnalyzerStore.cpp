// The analyzer's settings walk: one function both writes and reads every
// setting, so the two directions cannot drift apart.
#include "core/text/Colors.h"
#include "dsp/analyzer/YSpectrumAnalyzer.h"
#include "plugin/state/YStateKeys.h"

#include <algorithm>
#include <cmath>

namespace {

// A setting's value is its index in these tables and the text is what gets saved, so reordering
// names changes what a value means, and a renamed entry no longer matches text saved before.
constexpr const char* kChannelModeNames[4] = {"Left", "Right", "Mix", "Left and right"};
constexpr const char* kWindowNames[9] = {"Rectangular", "Hamming",  "Hann",  "Blackman", "Cosine",
                                         "Lanczos",     "Bartlett", "Gauss", "Kaiser"};
constexpr int32_t kDefaultSource = kSourceInputOutput;
constexpr double kStoredSmoothness = 0.01;

// N comes from the table passed in, so the range check follows its size. A default is left out
// unless always is set; an out-of-range value is saved under the default's name, so defaultValue
// itself must be a valid index.
template <int32_t N>
void StoreName(YStoreContext& context, const YHashedString& key, int32_t& value, int32_t defaultValue,
               const char* const (&names)[N], bool always) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        if (always || value != defaultValue) {
            const int32_t index = value >= 0 && value < N ? value : defaultValue;
            node.SetAttribute(key, YVariant::FromString(YString::Literal(names[index])));
        }
        return;
    }
    // GetAttribute takes no key and reads what HasAttribute has just found, so the two calls stay
    // paired in this order. A missing key or an unknown name loads as the default.
    const int32_t found = node.HasAttribute(key) ? FindNameNoCase(node.GetAttribute().AsString(), names, N) : -1;
    value = found >= 0 ? found : defaultValue;
}

// A legacy size in samples as a power of two: the halvings down to 1.
void LoadLegacyPow(YStoreContext& context, const YHashedString& key, int32_t& pow) {
    YXmlNode& node = *context.node;
    // These keys are only read: storing leaves both the node and pow untouched, and so does
    // loading without the key.
    if (context.IsStoring() || !node.HasAttribute(key)) return;
    int64_t v = node.GetAttribute().ToInt64();
    // 4096 gives 12 and 3000 gives 11, since each halving drops the remainder. Zero, one or a
    // negative size gives 0, so the caller has to bring the result into range.
    pow = 0;
    while (v >= 2) {
        v /= 2;
        ++pow;
    }
}

// Drops a child that a walk left without content.
void RemoveIfEmpty(YXmlNode* child) {
    // Undoes the GetOrAddSubItem of the callers, which creates the child in both directions. Call
    // it after the last setting of the child, and leave the child alone afterwards.
    if (child->GetAttributeCount() == 0 && child->GetChildCount() == 0) {
        child->GetParent()->UnlinkChild(child, false);
    }
}

}  // namespace

void YSpectrumAnalyzer::Store(YStoreContext& context) {
    YXmlNode& node = *context.node;
    const bool storing = context.IsStoring();
    StoreFlagKey(context, "Enabled"_yh, Enabled, true);
    StoreIntKeyInRange(context, "Source"_yh, Source, kDefaultSource, 0, 5);
    // Without an input or side-chain option the source is 0 whatever was loaded; the check comes
    // after the load so that it has the last word.
    if ((OptionFlags & (kOptionInput | kOptionSideChain)) == 0) Source = 0;
    StoreDoubleKey(context, "Slope"_yh, Slope, 3.0);
    StoreDoubleKey(context, "Gain"_yh, Gain, 0);
    StoreDoubleKeyInRange(context, "Deharmonize"_yh, Deharmonize, 0, 0, 1);
    StoreDoubleKeyInRange(context, "Decay"_yh, Decay, 0, 0, 1);
    StoreName(context, "AnalyzerChannelMode"_yh, AnalyzerChannelMode, kAnalyzerMix, kChannelModeNames, false);
    StoreFlagKey(context, "Normalize"_yh, Normalize, true);
    StoreFlagKey(context, "NormalizeAbove0"_yh, NormalizeAbove0, true);
    StoreFlagKey(context, "Freeze"_yh, Freeze, false);
    StoreFlagKey(context, "SuperResolution"_yh, SuperResolution, false);
    StoreIntKeyInRange(context, "ViewType"_yh, ViewType, 0, 0, 2);
    StoreFloatKey(context, "Alpha"_yh, Alpha, DefaultAlpha);
    StoreDoubleKeyInRange(context, "AverageLength"_yh, AverageLength, 0.3, 0, kAnalyzerMaxAverageLength);
    StoreDoubleKeyInRange(context, "Smoothness"_yh, Smoothness, kStoredSmoothness, 0, 2);
    StoreDoubleKeyInRange(context, "MinSmoothness"_yh, MinSmoothness, 1.0, 0, 1);
    StoreDoubleKeyInRange(context, "TimeResolution"_yh, TimeResolution, 0, 0, 1);
    StoreDoubleKeyInRange(context, "PeakDetection"_yh, PeakDetection, 0, 0, 10);
    StoreDoubleKeyInRange(context, "PeakDetectionThreshold"_yh, PeakDetectionThreshold, -40.0, -200, 0);
    StoreFlagKey(context, "MaximizedSmoothing"_yh, MaximizedSmoothing, false);
    StoreFlagKey(context, "LogAveraging"_yh, LogAveraging, true);
    StoreFlagKey(context, "EnableWhenHidden"_yh, EnableWhenHidden, false);
    StoreFlagKey(context, "UsePeakMax"_yh, UsePeakMax, true);
    StoreFlagKey(context, "RainbowEnabled"_yh, RainbowEnabled, false);
    StoreFloatKey(context, "RainbowAlpha"_yh, RainbowAlpha, 0.6f);

    YStoreContext smoothness = context.ForChild(node.GetOrAddSubItem("SmoothnessEnv"_ys));
    Smoother.Smoothness.Store(smoothness);
    // An envelope without points becomes the line from the smoother's constructor, before
    // UpdateSmoothing runs on the loaded values.
    if (Smoother.Smoothness.GetPointCount() == 0) Smoother.Smoothness.SetLine(1, 0);
    if (!storing) UpdateSmoothing();
    Zoom.Store(context, "Zoom"_ys);

    StoreIntKeyInRange(context, "ResolutiondB"_yh, ResolutiondB, -60, kAnalyzerMinResolutiondB,
                       kAnalyzerMaxResolutiondB);
    StoreIntKeyInRange(context, "FFTSizePow"_yh, FFTSizePow, 12, kAnalyzerMinFFTSizePow, kAnalyzerMaxFFTSizePow);
    // Read after the current key, so a legacy size wins when a state holds both.
    LoadLegacyPow(context, "FFTSize"_yh, FFTSizePow);
    StoreIntKeyInRange(context, "OverlapPow"_yh, OverlapPow, 2, 0, kAnalyzerMaxOverlapPow);
    LoadLegacyPow(context, "Overlap"_yh, OverlapPow);
    // The legacy loads bypass the range limits of the calls above, so both powers are clamped once
    // more.
    if (!storing) {
        FFTSizePow = std::clamp(FFTSizePow, kAnalyzerMinFFTSizePow, kAnalyzerMaxFFTSizePow);
        OverlapPow = std::clamp(OverlapPow, 0, kAnalyzerMaxOverlapPow);
    }
    // Written even at the default, so a saved state names its window whatever the default is.
    StoreName(context, "WindowType"_yh, WindowType, kWindowHann, kWindowNames, true);
    StoreColorKey(context, "AxisColor"_yh, AxisColor, 0, true);
    StoreColorKey(context, "GridColor"_yh, GridColor, 0, true);

    YStoreContext prefilter = context.ForChild(node.GetOrAddSubItem("Prefiltering"_ys));
    Prefilter.Store(prefilter);
    // Depth shares this child with the envelope's points, and an envelope without points becomes a
    // flat line at 0.
    if (Prefilter.GetPointCount() == 0) Prefilter.SetLine(0, 0);
    StoreDoubleKeyInRange(prefilter, "Depth"_yh, Depth, 1.0, -10, 10);

    for (int32_t i = 0; i < kSpectrumCurves; ++i) {
        YXmlNode* child = node.GetOrAddSubItem(MakeIndexedName("AP"_ys, i));
        YStoreContext curve = context.ForChild(child);
        StoreFlagKey(curve, "Enabled"_yh, CurveEnabled[i], false);
        CurveStyles[i].Store(curve);
        // Only after both the flag and the style have been handled can the child be judged empty.
        RemoveIfEmpty(child);
    }
    // A loaded state that enables no curve gets the first one. Since false is the default flag, an
    // enabled first curve is written out explicitly.
    if (!storing && std::none_of(CurveEnabled, CurveEnabled + kSpectrumCurves, [](bool on) { return on; })) {
        CurveEnabled[0] = true;
    }

    StoreFlagKey(context, "ComparisonEnable"_yh, ComparisonEnable, false);
    // The older key is read but not written, and it overrides ComparisonEnable when present. It
    // must be settled before the test below decides whether the curve is loaded.
    if (!storing && node.HasAttribute("ShowComparison"_yh)) ComparisonEnable = node.GetAttribute().ToBool();
    // While disabled, the curve and its style are neither written nor read, so a load keeps the
    // ones in memory.
    if (ComparisonEnable) {
        YStoreContext comparison = context.ForChild(node.GetOrAddSubItem("Comparison"_ys));
        StoreComparisonCurve(ComparisonCurve.Data(), comparison);
        ComparisonStyle.Store(comparison);
    }

    YXmlNode* sonogramNode = node.GetOrAddSubItem("Sonogram"_ys);
    YStoreContext sonogram = context.ForChild(sonogramNode);
    StoreFlagKey(sonogram, "Enabled"_yh, SonogramEnabled, false);
    StoreFloatKey(sonogram, "Alpha"_yh, SonogramAlpha, 1.0f);
    RemoveIfEmpty(sonogramNode);

    // FindSubItem has to come before GetOrAddSubItem, which would create the child and hide its
    // absence. No child means the default map, matching the store below that omits it. Both paths
    // return early, so further settings belong above this point.
    if (!storing && node.FindSubItem("Colors"_ys) == nullptr) {
        std::copy(kDefaultColorMap, kDefaultColorMap + kColorMapSize, ColorMap);
        return;
    }
    if (storing && std::equal(ColorMap, ColorMap + kColorMapSize, kDefaultColorMap)) return;
    YStoreContext colors = context.ForChild(node.GetOrAddSubItem("Colors"_ys));
    StoreColorMap(ColorMap, colors);
}
