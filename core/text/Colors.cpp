/*
 * Converts colours between 32-bit values, hex text and hue, saturation and value, and picks a
 * colour for a category name. Both conversions from HSV split the hue circle into six sectors and
 * hand four levels to SetSector, which writes through SetChannels; that step clamps the channels
 * and keeps the target's alpha. ColorizeColor takes both colours apart with RgbToHsv, rebuilds the
 * tint from the combined parts and blends it in by the tint's alpha.
 */
#include "core/text/Colors.h"

#include <algorithm>
#include <cmath>

#include "core/strings/YStringCompare.h"
#include "core/text/YFormatter.h"

namespace {

struct Rgb {
    int32_t r, g, b;
};

Rgb Channels(uint32_t c) { return {int32_t((c >> 16) & 0xFF), int32_t((c >> 8) & 0xFF), int32_t(c & 0xFF)}; }

uint32_t Clamp8(int32_t v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); }

void SetChannels(uint32_t& color, int32_t r, int32_t g, int32_t b) {
    color = (color & 0xFF000000u) | (Clamp8(r) << 16) | (Clamp8(g) << 8) | Clamp8(b);
}

// The six hue sectors share one assignment of v, p, q and t to R, G, B.
template <class T>
void SetSector(uint32_t& color, int32_t sector, T v, T p, T q, T t) {
    switch (sector) {
        case 0: SetChannels(color, v, t, p); break;
        case 1: SetChannels(color, q, v, p); break;
        case 2: SetChannels(color, p, v, t); break;
        case 3: SetChannels(color, p, q, v); break;
        case 4: SetChannels(color, t, p, v); break;
        default: SetChannels(color, v, p, q); break;
    }
}

int32_t Round(float x) { return int32_t(std::nearbyint(x)); }

// Value transfer of ColorizeColor, by brightness mode.
int32_t ApplyBrightness(int32_t v, int32_t tintValue, int32_t saturation, int32_t mode) {
    switch (mode) {
        case 0:
            // A tint value from 128 up moves v towards white, a lower one towards black, with
            // almost no change in the middle: for v = 100, 192 gives 255 - (156 * 127 >> 8) = 178,
            // and 64 gives 101 * 129 >> 8 = 50.
            if (tintValue >= 128) return 255 - (((256 - v) * (511 - 2 * tintValue)) >> 8);
            return ((v + 1) * (2 * tintValue + 1)) >> 8;
        case 1: return int32_t(Clamp8(v + tintValue - 128));
        // Squared saturation scales the shift: at 0 there is none, at 255 a tint value of 192 adds
        // 64 * 65025 / 32768 = 127.
        case 2: return int32_t(Clamp8(v + (tintValue - 128) * saturation * saturation / 32768));
        default: return v;
    }
}

struct Category {
    const char* name;
    uint32_t rgb;
};

constexpr Category kExactCategories[] = {
    {"Dynamics", 0x7F5D00}, {"Distortion", 0x7F0000}, {"Modulation", 0x00497F},  {"Stereo", 0x007F7D},
    {"Spectral", 0x7F0032}, {"Special", 0x7F0000},    {"Synthesis", 0x7F2A6E},   {"Instrument", 0x7F2A6E},
    {"Studio", 0x00497F},   {"Guitar", 0x7F0000},     {"Stomps Main", 0x007F1B}, {"Stomps FX", 0x7F5D00},
};

constexpr Category kCategoryWords[] = {
    {"Reverb", 0x727F00},     {"Delay", 0x727F00}, {"EQ", 0x007F1B},   {"Generator", 0x7F2A6E}, {"Filter", 0x007F1B},
    {"Saturation", 0x7F0000}, {"Limit", 0x7F0000}, {"Time", 0x7F2A6E}, {"Pitch", 0x7F0032},     {"FX", 0x7F0000},
};

constexpr uint32_t kOtherCategory = 0x4F6C7F;

}  // namespace

YString ColorToHexText(uint32_t color) {
    return YFormatter("{0x;02}{1x;02}{2x;02}{3x;02}"_ys)
        .AddUnsigned((color >> 16) & 0xFF)
        .AddUnsigned((color >> 8) & 0xFF)
        .AddUnsigned(color & 0xFF)
        .AddUnsigned(color >> 24)
        .Result();
}

uint32_t HexTextToColor(const YString& text) {
    uint64_t v = 0;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char16_t c = text.CharAt(i);
        int32_t d = -1;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
        if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
        if (d < 0) break;
        v = v * 16 + uint64_t(d);
    }
    // The length of the text decides, not the number of digits read. "FF001080" has its last byte
    // 0x80 moved to the top, giving 0x80FF0010.
    if (text.Length() == 8) return uint32_t(((v & 0xFF) << 24) | ((v >> 8) & 0xFFFFFF));
    return 0xFF000000u | uint32_t(v & 0xFFFFFF);
}

void RgbToHsv(uint32_t color, uint8_t& hue, uint8_t& saturation, uint8_t& value) {
    const Rgb c = Channels(color);
    const int32_t v = std::max(c.r, std::max(c.g, c.b));
    const int32_t d = v - std::min(c.r, std::min(c.g, c.b));
    value = uint8_t(v);
    // Covers black as well, so neither v nor d is 0 in the divisions below.
    if (d == 0) {
        hue = 0, saturation = 0;
        return;
    }
    saturation = uint8_t(d * 255 / v);
    int32_t h = 0;
    if (c.r == v) {
        // This sector lies on both sides of 0: red 255, green 0, blue 128 gives -21, which the
        // mask below wraps to 235.
        h = (c.g - c.b) * 255 / (6 * d);
    } else if (c.g == v) {
        h = 85 + (c.b - c.r) * 255 / (6 * d);
    } else {
        h = 170 + (c.r - c.g) * 255 / (6 * d);
    }
    hue = uint8_t(h & 0xFF);
}

void HsvToRgb(uint8_t hue, uint8_t saturation, uint8_t value, uint32_t& color) {
    const int32_t h = hue, s = saturation, v = value;
    if (s == 0) return SetChannels(color, v, v, v);
    // h * 6 is at most 1530, so sector stays within 0 to 5, and f is the position inside it. Hue
    // 85 at full saturation and value gives sector 1, f 254 and the channels 1, 255, 0.
    const int32_t sector = (h * 6) >> 8;
    const int32_t f = (h * 6) & 255;
    const int32_t p = ((v + 1) * (255 - s)) >> 8;
    const int32_t q = ((v + 1) * (255 - (((s + 1) * f) >> 8))) >> 8;
    const int32_t t = ((v + 1) * (255 - (((s + 1) * (255 - f)) >> 8))) >> 8;
    SetSector(color, sector, v, p, q, t);
}

void HsvToRgbFloat(float hue, float saturation, float value, uint32_t& color) {
    const float v = value * 255;
    if (saturation == 0) {
        const int32_t grey = int32_t(v);
        return SetChannels(color, grey, grey, grey);
    }
    // A hue outside 0..1 (or NaN) would pick a sector outside the table.
    float h = hue - std::floor(hue);
    // A tiny negative hue can round to exactly 1 in the subtraction, and NaN fails both tests;
    // either becomes 0.
    if (!(h >= 0 && h < 1)) h = 0;
    const float a = h * 6;
    const int32_t sector = std::min(int32_t(a), 5);
    const float f = a - float(sector);
    const int32_t p = Round((1 - saturation) * v);
    const int32_t q = Round((1 - f * saturation) * v);
    const int32_t t = Round((1 - (1 - f) * saturation) * v);
    SetSector(color, sector, int32_t(v), p, q, t);
}

void ColorizeColor(uint32_t& color, uint32_t tint, bool keepTintSaturation, bool applyBrightness,
                   int32_t brightnessMode) {
    uint8_t hue, s, v;
    RgbToHsv(color, hue, s, v);
    uint8_t tintHue, tintS, tintV;
    RgbToHsv(tint, tintHue, tintS, tintV);
    int32_t value = v;
    if (applyBrightness) value = ApplyBrightness(value, tintV, s, brightnessMode);
    // s + 1 lets a saturation of 255 pass tintS on unchanged, while a grey source (s = 0) stays
    // grey unless keepTintSaturation is set.
    const int32_t saturation = keepTintSaturation ? tintS : ((s + 1) * tintS) >> 8;
    HsvToRgb(tintHue, uint8_t(saturation), uint8_t(Clamp8(value)), tint);
    const int32_t alpha = int32_t(tint >> 24);
    if (alpha == 0) return;
    const Rgb c = Channels(color), n = Channels(tint);
    // Full alpha skips the mix, whose shift divides by 256 and would turn 255 into 254.
    if (alpha == 255) return SetChannels(color, n.r, n.g, n.b);
    auto mix = [alpha](int32_t x, int32_t y) { return (x * (255 - alpha) + y * alpha) >> 8; };
    SetChannels(color, mix(c.r, n.r), mix(c.g, n.g), mix(c.b, n.b));
}

uint32_t GetCategoryColor(const YString& category) {
    // Whole names go first because a word could match them too: "Stomps FX" would otherwise take
    // the colour of FX. Among the words the table order decides, so "Filter Delay" gets the colour
    // of Delay.
    for (const Category& c : kExactCategories) {
        if (CompareNoCase(category, YString::Literal(c.name)) == 0) return 0xFF000000u | c.rgb;
    }
    for (const Category& c : kCategoryWords) {
        if (category.FindNoCase(YString::Literal(c.name), 0) >= 0) return 0xFF000000u | c.rgb;
    }
    return 0xFF000000u | kOtherCategory;
}
