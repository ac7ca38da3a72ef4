/*
 * Keeps recolouring settings as node attributes, reduces them to a key and applies them to a
 * bitmap's colours. Serialize uses the same defaults in both directions, so an attribute absent on
 * loading stands for the value that storing left out. ApplyAdjustments rewrites the colours in
 * place: first the tint, then contrast and brightness, then hue and saturation, each step taking
 * the rounded result of the one before. Run it once, on a freshly decoded or copied bitmap.
 */
#include "graphics/image/YImageAdjustments.h"

#include <algorithm>
#include <cmath>

#include "core/strings/YHashedString.h"
#include "core/text/Colors.h"
#include "core/text/NumberText.h"
#include "core/variant/YVariant.h"
#include "graphics/image/YBitmap.h"
#include "graphics/image/YPixelMath.h"
#include "plugin/parameters/YStoreContext.h"

// Serialize writes only entries 1 and 2; mode 0 is what an absent or unknown name loads as, so its
// name is neither written nor searched for.
const char* const YImageAdjustments::kBrightnessModeNames[3] = {"Full brightness", "Linear brightness",
                                                                "Brightness only saturated"};

namespace {

// A NaN fails this comparison and so counts as a change.
bool IsNeutral(double value, double neutral) {
    return std::fabs(value - neutral) < YImageAdjustments::kNeutralTolerance;
}

const YVariant* FindValue(const YXmlNode& node, const char* name) {
    const YXmlAttribute* attribute = node.GetAttributes().Find(YHashedString(YString::Literal(name)));
    return attribute != nullptr ? &attribute->value : nullptr;
}

void SerializeFlag(YStoreContext& context, const char* name, bool& flag) {
    if (context.IsStoring()) {
        if (flag) {
            YVariant one;
            one.SetInt8(1);
            context.node->SetAttribute(YHashedString(YString::Literal(name)), one);
        }
    } else {
        const YVariant* value = FindValue(*context.node, name);
        flag = value != nullptr && value->ToBool();
    }
}

// The neutral value serves both ways: a contrast of 1.0 is not written, and a missing contrast
// loads as 1.0 rather than 0.
void SerializeDouble(YStoreContext& context, const char* name, double& number, double neutral) {
    if (context.IsStoring()) {
        if (!IsNeutral(number, neutral)) {
            context.node->SetAttribute(YHashedString(YString::Literal(name)), YVariant::FromDouble(number));
        }
    } else {
        const YVariant* value = FindValue(*context.node, name);
        number = value != nullptr ? value->ToDouble() : neutral;
    }
}

int32_t FindBrightnessMode(const YString& name) {
    for (int32_t mode = 1; mode < 3; ++mode) {
        const YString known = YString::Literal(YImageAdjustments::kBrightnessModeNames[mode]);
        if (name.Length() == known.Length() && name.CompareNoCase(0, known, 0, 2147483647) == 0) return mode;
    }
    return 0;
}

}  // namespace

bool YImageAdjustments::HasValueChanges() const {
    return !IsNeutral(brightness, 0.0) || !IsNeutral(contrast, 1.0) || !IsNeutral(saturation, 0.0) ||
           !IsNeutral(hue, 0.0);
}

// The default tint 0xFF800000 has alpha 255, so setting enabled alone makes this true; the values
// decide only when the tint has alpha 0.
bool YImageAdjustments::IsActive() const { return enabled && (AlphaOf(tint) != 0 || HasValueChanges()); }

void YImageAdjustments::Serialize(YStoreContext& context) {
    SerializeFlag(context, "ColorizeEnable", enabled);
    if (context.IsStoring()) {
        if (tint != kDefaultTint) {
            context.node->SetAttribute("Colorize"_yh, YVariant::FromString(ColorToHexText(tint)));
        }
    } else {
        const YVariant* value = FindValue(*context.node, "Colorize");
        YString text;
        if (value != nullptr) value->ToString(text);
        tint = value != nullptr ? HexTextToColor(text) : kDefaultTint;
    }
    SerializeFlag(context, "ColorizeSaturation", takeTintSaturation);
    SerializeFlag(context, "ColorizeBrightness", changeBrightness);
    SerializeDouble(context, "AdjustBrightness", brightness, 0.0);
    SerializeDouble(context, "AdjustContrast", contrast, 1.0);
    SerializeDouble(context, "AdjustSaturation", saturation, 0.0);
    SerializeDouble(context, "AdjustHue", hue, 0.0);
    if (context.IsStoring()) {
        if (brightnessMode > 0 && brightnessMode < 3) {
            context.node->SetAttribute("ColorizeAlgorithm"_yh,
                                       YVariant::FromString(YString::Literal(kBrightnessModeNames[brightnessMode])));
        }
    } else {
        const YVariant* value = FindValue(*context.node, "ColorizeAlgorithm");
        YString text;
        if (value != nullptr) value->ToString(text);
        brightnessMode = value != nullptr ? FindBrightnessMode(text) : 0;
    }
}

YString YImageAdjustments::GetKey() const {
    YString key = ColorToHexText(tint);
    if (!enabled) return key;
    if (HasValueChanges()) {
        // One value off neutral brings in all four, so each keeps its place in the key.
        for (double value : {brightness, contrast, saturation, hue}) key += DoubleToText(value, 4);
    }
    // Both digits go in together: takeTintSaturation alone gives 10 and changeBrightness alone 01,
    // which a single digit could not tell apart.
    if (takeTintSaturation || changeBrightness) {
        key += IntToText(takeTintSaturation ? 1 : 0, 10, 0, u' ');
        key += IntToText(changeBrightness ? 1 : 0, 10, 0, u' ');
    }
    if (brightnessMode != 0) key += IntToText(brightnessMode, 10, 0, u' ');
    return key;
}

// The colour steps of the bitmap, over every pixel or the 256 palette
// entries.

void YBitmap::ApplyAdjustments(const YImageAdjustments& a) {
    if (!a.IsActive()) return;
    int64_t count;
    YColor* colors = GetColorBlock(count);
    const uint32_t tintAlpha = AlphaOf(a.tint);
    // Either flag hands the whole tint to ColorizeColor, even at tint alpha 0; brightnessMode
    // matters only on this path.
    if (a.takeTintSaturation || a.changeBrightness) {
        for (int64_t i = 0; i < count; ++i) {
            ColorizeColor(colors[i], a.tint, a.takeTintSaturation, a.changeBrightness, a.brightnessMode);
        }
    } else if (tintAlpha != 0) {
        uint8_t tintHue, tintSaturation, tintValue;
        RgbToHsv(a.tint, tintHue, tintSaturation, tintValue);
        for (int64_t i = 0; i < count; ++i) {
            const YColor own = colors[i];
            uint8_t h, s, v;
            RgbToHsv(own, h, s, v);
            YColor hued = own;
            // Only the hue comes from the tint; saturation and value stay the pixel's own, so a
            // grey with saturation 0 stays grey.
            HsvToRgb(tintHue, s, v, hued);
            // The blend below shifts by 8 instead of dividing by 255, so at alpha 255 it would
            // turn a hued 255 into 65025 >> 8 = 254. At alpha 128, own red 200 and hued red 100
            // give 38200 >> 8 = 149.
            if (tintAlpha == 255) {
                colors[i] = (own & 0xFF000000) | (hued & 0x00FFFFFF);
            } else {
                const uint32_t k = tintAlpha;
                colors[i] = MakeColor(AlphaOf(own), (RedOf(own) * (255 - k) + RedOf(hued) * k) >> 8,
                                      (GreenOf(own) * (255 - k) + GreenOf(hued) * k) >> 8,
                                      (BlueOf(own) * (255 - k) + BlueOf(hued) * k) >> 8);
            }
        }
    }
    AdjustBrightnessContrast(a.contrast, a.brightness);
    AdjustHSV(a.hue, a.saturation, 0.0);
    MarkChanged();
}

void YBitmap::AdjustBrightnessContrast(double contrast, double brightness) {
    const int32_t k = RoundToInt(contrast * 255.0);
    const int32_t o = RoundToInt(brightness * 255.0);
    if (k != 255 || o != 0) {
        int64_t count;
        YColor* colors = GetColorBlock(count);
        // Contrast scales the distance from 127, then brightness shifts the result. Contrast 2.0
        // and brightness 0.2 give k = 510 and o = 51: channel 100 becomes -54 + 51 + 127 = 124,
        // while channel 200 reaches 324 and is clamped to 255.
        auto channel = [k, o](uint32_t v) {
            return static_cast<uint32_t>(
                ClampToByte(static_cast<int32_t>(int64_t(k) * (int32_t(v) - 127) / 255 + o + 127)));
        };
        for (int64_t i = 0; i < count; ++i) {
            const YColor c = colors[i];
            colors[i] = MakeColor(AlphaOf(c), channel(RedOf(c)), channel(GreenOf(c)), channel(BlueOf(c)));
        }
    }
    MarkChanged();
}

void YBitmap::AdjustHSV(double hue, double saturation, double value) {
    const int32_t dh = RoundToInt(hue * 255.0);
    const int32_t ds = RoundToInt(saturation * 255.0);
    const int32_t dv = RoundToInt(value * 255.0);
    if (dh != 0 || ds != 0 || dv != 0) {
        int64_t count;
        YColor* colors = GetColorBlock(count);
        for (int64_t i = 0; i < count; ++i) {
            uint8_t h, s, v;
            RgbToHsv(colors[i], h, s, v);
            // Hue is a circle of 256 steps: hue 0.2 gives dh = 51, and 230 + 51 = 281 wraps to 25.
            // Negative shifts wrap the same way.
            const auto newHue = static_cast<uint8_t>((h + dh) & 0xFF);
            // Saturation is scaled, not shifted: 1.0 gives ds = 255 and nearly doubles it, 100 to
            // 199, while -1.0 leaves a factor of 1/256 that takes every byte to 0.
            const uint8_t newSaturation = ClampToByte(static_cast<int32_t>((int64_t(ds) + 256) * s / 256));
            const uint8_t newValue = ClampToByte(v + dv);
            HsvToRgb(newHue, newSaturation, newValue, colors[i]);
        }
    }
    MarkChanged();
}

void YBitmap::ScaleSaturation(int32_t offset, float factor) {
    int64_t count;
    YColor* colors = GetColorBlock(count);
    for (int64_t i = 0; i < count; ++i) {
        uint8_t h, s, v;
        RgbToHsv(colors[i], h, s, v);
        const int64_t scaled = int64_t(offset) + TruncateToInt(static_cast<float>(s) * factor);
        // The clamp to -1..256 is done in 64 bits, so a huge sum cannot wrap when narrowed. Offset
        // 10 and factor 1.5 turn saturation 101 into 10 + 151 = 161.
        HsvToRgb(h, ClampToByte(static_cast<int32_t>(std::clamp<int64_t>(scaled, -1, 256))), v, colors[i]);
    }
    MarkChanged();
}
