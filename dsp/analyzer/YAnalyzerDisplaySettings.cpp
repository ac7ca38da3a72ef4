/*
 * Supplies the default looks of the analyzer's curves and moves those looks, the comparison curve
 * and the colour map to and from a state node. The same function serves saving and loading; where
 * the code here handles the node itself, context.IsStoring() picks the direction. A loaded
 * comparison curve passes through ResampleCurveTo1024, so a stored curve of another length still
 * fills the caller's 1024 points.
 */
#include "dsp/analyzer/YAnalyzerDisplaySettings.h"

#include "core/errors/YException.h"
#include "core/text/Colors.h"
#include "core/text/YStream.h"
#include "dsp/delay/YDelayBuffer.h"
#include "dsp/fft/YFFT.h"
#include "io/streams/YMemoryStream.h"
#include "plugin/state/YStateKeys.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

struct StyleRow {
    bool peaks, colorValues;
    uint32_t color0, color1;
};
constexpr StyleRow kStyles[5] = {{true, true, 0xFF000F25, 0xFF00347F},
                                 {false, false, 0xFF051D00, 0xFF1B7F00},
                                 {false, false, 0xFF280000, 0xFFBF0000},
                                 {false, false, 0xFF281400, 0xFFBF5000},
                                 {false, false, 0xFFBF0000, 0xFFBF0000}};

}  // namespace

YAnalyzerCurveStyle YAnalyzerCurveStyle::ForCurve(int32_t curve) {
    const StyleRow& row = kStyles[std::clamp(curve, 0, 4)];
    YAnalyzerCurveStyle style;
    style.Peaks = row.peaks;
    style.ShowColorValues = row.colorValues;
    // The row's colours fill the default fields too, because Store passes each colour together
    // with its default.
    style.Color0 = style.DefaultColor0 = row.color0;
    style.Color1 = style.DefaultColor1 = row.color1;
    if (curve == 4) {
        style.Fill = 0.3f;
        style.LineWidth = 2;
    }
    return style;
}

void YAnalyzerCurveStyle::Store(YStoreContext& context) {
    StoreFloatKey(context, "Fill"_yh, Fill, 1.0f);
    StoreFloatKey(context, "Line"_yh, Line, 1.0f);
    StoreIntKey(context, "LineWidth"_yh, LineWidth, 1);
    StoreFlagKey(context, "Peaks"_yh, Peaks, false);
    StoreFlagKey(context, "ShowColorValues"_yh, ShowColorValues, false);
    StoreFlagKey(context, "ShowColorValuesFill"_yh, ShowColorValuesFill, false);
    StoreColorKey(context, "Color0"_yh, Color0, DefaultColor0, false);
    StoreColorKey(context, "Color1"_yh, Color1, DefaultColor1, false);
}

void ResampleCurveTo1024(float* source, int32_t count, float* target) {
    if (count <= 0) return;
    if (source == target) {
        ResampleLinear(target, count, kComparisonPoints);
    } else if (count >= kComparisonPoints) {
        // Shortening happens inside source, whose contents are lost, because target need only have
        // room for 1024 values.
        ResampleLinear(source, count, kComparisonPoints);
        std::memcpy(target, source, sizeof(float) * kComparisonPoints);
    } else {
        // Stretching happens inside target, since source may hold only count values.
        std::memcpy(target, source, sizeof(float) * count);
        ResampleLinear(target, count, kComparisonPoints);
    }
}

void StoreComparisonCurve(float* curve, YStoreContext& context) {
    YXmlNode& node = *context.node;
    // The floats are stored as raw memory, so the byte order of the host becomes the stored one.
    static_assert(std::endian::native == std::endian::little);
    if (context.IsStoring()) {
        node.SetBinaryValue(curve, sizeof(float) * kComparisonPoints, false);
        return;
    }
    YMemoryStream stream;
    node.GetBinaryValueToStream(stream, true);
    const int64_t size = stream.GetSize();
    if (size > kMaxComparisonBytes) throw YException("The comparison curve is too large."_ys);
    if (size < 4) return;
    stream.Seek(0, 0);
    // Trailing bytes short of a whole float are dropped: 2050 bytes give 512 values, later
    // stretched to 1024. The size limit above caps count at 16384.
    const int32_t count = static_cast<int32_t>(size / 4);
    YFloatArray values;
    values.SetCount(std::max(count, kComparisonPoints));
    if (stream.Read(values.Data(), static_cast<int64_t>(count) * 4) != static_cast<int64_t>(count) * 4)
        ThrowReadError();
    ResampleCurveTo1024(values.Data(), count, curve);
}

void StoreColorMap(uint32_t* colors, YStoreContext& context) {
    YXmlNode& node = *context.node;
    for (int32_t i = 0; i < kColorMapSize; ++i) {
        const YHashedString key(MakeIndexedName("Color"_ys, i));
        if (context.IsStoring()) {
            node.SetAttribute(key, YVariant::FromString(ColorToHexText(colors[i])));
        } else if (node.HasAttribute(key)) {
            // GetAttribute takes no key here and relies on the HasAttribute call just before it,
            // so no other lookup on the node may come between them.
            colors[i] = HexTextToColor(node.GetAttribute().AsString());
        }
    }
}
