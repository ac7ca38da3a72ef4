/*
 * Checks conversions of packed 32-bit colours, with alpha in the top byte, then red, green and
 * blue, to and from hex text and HSV, and the tinting and category colours. Hue, saturation and
 * value are 8-bit integers, with the full hue circle spread over 256 steps; the float variant
 * counts hue in whole turns. Small tables pin down edge cases, and two plain reference functions
 * are compared with the real conversions over all 2^24 inputs.
 */
#include "core/text/Colors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "tests/core/text/TextTestUtil.h"

using lh::test::Utf8Of;

namespace {

// Channels must be 0 to 255, since nothing masks them. Each is cast before its shift because 255
// << 24 does not fit in a signed int.
uint32_t Rgb(int r, int g, int b, int a = 255) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

TEST(Colors, HexTexts) {
    EXPECT_EQ(Utf8Of(ColorToHexText(0x80FF8000)), "FF800080");
    EXPECT_EQ(Utf8Of(ColorToHexText(0x00000000)), "00000000");
    EXPECT_EQ(Utf8Of(ColorToHexText(0xFF0A0B0C)), "0A0B0CFF");
    // Text puts alpha last, and only eight characters carry one; other lengths give an opaque
    // colour from the low 24 bits. Digits are read as one number up to the first bad character, so
    // "ff8000zz" yields 00FF8000, read as red 00, green FF, blue 80, alpha 00. "abc" is not
    // doubled into AABBCC.
    struct Case {
        const char* text;
        uint32_t color;
    } cases[] = {
        {"FF800080", 0x80FF8000}, {"FF8000", 0xFFFF8000}, {"ff8000zz", 0x0000FF80},   {"", 0xFF000000},
        {"xyz", 0xFF000000},      {"abc", 0xFF000ABC},    {"123456789A", 0xFF56789A},
    };
    for (const auto& c : cases) EXPECT_EQ(HexTextToColor(YString::Literal(c.text)), c.color) << c.text;
    for (uint32_t color : {0x12345678u, 0xFFFFFFFFu, 0x00FF00FFu})
        EXPECT_EQ(HexTextToColor(ColorToHexText(color)), color);
}

TEST(Colors, RgbToHsv) {
    struct Case {
        uint32_t color;
        int h, s, v;
    } cases[] = {
        {Rgb(255, 0, 0), 0, 255, 255},     {Rgb(0, 255, 0), 85, 255, 255},
        {Rgb(0, 0, 255), 170, 255, 255},   {0x808080, 0, 0, 128},
        {Rgb(255, 0, 128), 235, 255, 255}, {Rgb(0, 0, 0), 0, 0, 0},
        {Rgb(255, 255, 0), 42, 255, 255},  {Rgb(100, 50, 50), 0, 127, 100},
    };
    for (const auto& c : cases) {
        // Starting at 1 shows that the zeros expected for black and grey are really written.
        uint8_t h = 1, s = 1, v = 1;
        RgbToHsv(c.color, h, s, v);
        EXPECT_EQ(int(h), c.h) << std::hex << c.color;
        EXPECT_EQ(int(s), c.s) << std::hex << c.color;
        EXPECT_EQ(int(v), c.v) << std::hex << c.color;
    }
}

TEST(Colors, HsvToRgbKeepsAlpha) {
    uint32_t color = 0x12000000;
    HsvToRgb(0, 0, 200, color);
    EXPECT_EQ(color, 0x12C8C8C8u);
    HsvToRgb(0, 255, 255, color);
    EXPECT_EQ(color, 0x12FF0000u);
    // The 8-bit sectors are an approximation: green and blue come out with a
    // trace of their neighbour.
    HsvToRgb(85, 255, 255, color);
    // Hue 85 gives 6 * 85 = 510, which is sector 1 with fraction 254 of 256, so red has fallen
    // only to 1. Hue 170 gives 1020, sector 3 with fraction 252, and leaves green at 3.
    EXPECT_EQ(color & 0xFFFFFF, 0x01FF00u);
    HsvToRgb(170, 255, 255, color);
    EXPECT_EQ(color & 0xFFFFFF, 0x0003FFu);
    // Every hue stays a fully saturated colour: one channel full, one empty.
    for (int h = 0; h < 256; ++h) {
        HsvToRgb(uint8_t(h), 255, 255, color);
        const int r = (color >> 16) & 255, g = (color >> 8) & 255, b = color & 255;
        EXPECT_EQ(std::max({r, g, b}), 255) << h;
        EXPECT_EQ(std::min({r, g, b}), 0) << h;
    }
}

TEST(Colors, HsvToRgbFloatWrapsTheHue) {
    uint32_t color = 0xFF000000;
    HsvToRgbFloat(0.0f, 1.0f, 1.0f, color);
    EXPECT_EQ(color, 0xFFFF0000u);
    HsvToRgbFloat(1.0f / 3.0f, 1.0f, 1.0f, color);
    EXPECT_EQ(color, 0xFF00FF00u);
    HsvToRgbFloat(0.5f, 0.0f, 0.5f, color);
    EXPECT_EQ(color, 0xFF7F7F7Fu);
    uint32_t wrapped = 0xFF000000, plain = 0xFF000000;
    HsvToRgbFloat(1.25f, 1.0f, 1.0f, wrapped);
    HsvToRgbFloat(0.25f, 1.0f, 1.0f, plain);
    EXPECT_EQ(wrapped, plain);
    HsvToRgbFloat(-0.75f, 1.0f, 1.0f, wrapped);
    EXPECT_EQ(wrapped, plain);
    // A NaN hue must act as hue 0, giving red.
    HsvToRgbFloat(std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f, wrapped);
    EXPECT_EQ(wrapped, 0xFFFF0000u);
}

TEST(Colors, ColorizeWithTransparentTintChangesNothing) {
    for (int mode = 0; mode < 4; ++mode) {
        for (bool keep : {false, true}) {
            for (bool apply : {false, true}) {
                uint32_t color = 0x7F336699;
                ColorizeColor(color, 0x00FF0000, keep, apply, mode);
                EXPECT_EQ(color, 0x7F336699u);
            }
        }
    }
}

TEST(Colors, ColorizeTakesTheTintHueAndKeepsAlpha) {
    // A grey becomes a red of the same brightness with an opaque red tint
    // whose saturation is kept.
    uint32_t color = 0x40808080;
    ColorizeColor(color, 0xFFFF0000, true, false, 0);
    EXPECT_EQ(color, 0x40800000u);
    // Without keeping, the colour's own saturation (0 for grey) scales the tint's.
    color = 0x40808080;
    ColorizeColor(color, 0xFFFF0000, false, false, 0);
    EXPECT_EQ(color, 0x40808080u);
    // Half a tint mixes half way.
    color = 0xFF000000 | Rgb(0, 0, 200);
    ColorizeColor(color, 0x80FF0000, true, false, 0);
    // The fully tinted colour is (200, 0, 0). The tint's alpha 128 weighs it, and 255 - 128 = 127
    // weighs the old blue, giving red 100 and blue 99.
    EXPECT_EQ(color, 0xFF000000u | Rgb((200 * 128) >> 8, 0, (200 * 127) >> 8));
}

TEST(Colors, BrightnessModes) {
    // The tints are grey and their saturation is kept, so each result is grey and its channels
    // show the value directly. The start value is 64: mode 1 with tint 0x90 gives 64 + (144 - 128)
    // = 80, or 0x50.
    struct Case {
        int mode;
        uint32_t tint;
        uint32_t expected;
    } cases[] = {
        {0, 0xFFFFFFFF, 0xFFFFFFFF},  // the brightest tint lightens fully
        {0, 0xFF000000, 0xFF000000},  // the darkest darkens to black
        {0, 0xFF808080, 0xFF404040},  // a tint value of 128 leaves the value
        {1, 0xFF909090, 0xFF505050},  // shifted by 16 from 128
        {1, 0xFF000000, 0xFF000000},  // limited at 0
        {2, 0xFFFFFFFF, 0xFF404040},  // grey has no saturation, so mode 2 leaves it
        {3, 0xFFFFFFFF, 0xFF404040},  // other modes leave the value
    };
    for (const auto& c : cases) {
        uint32_t color = 0xFF404040;
        ColorizeColor(color, c.tint, true, true, c.mode);
        EXPECT_EQ(color, c.expected) << "mode " << c.mode << std::hex << " tint " << c.tint;
    }
}

TEST(Colors, SaturationModeShiftsSaturatedColours) {
    // Mode 2 shifts by (Vt - 128) * S * S / 32768: for a full red S = 255.
    uint32_t color = 0xFF800000;
    ColorizeColor(color, 0xFFA00000, true, true, 2);
    EXPECT_EQ(color, 0xFFBF0000u);  // 128 + 32 * 255 * 255 / 32768 = 191
}

TEST(Colors, CategoryColors) {
    struct Case {
        const char* category;
        uint32_t rgb;
    } cases[] = {
        {"dynamics", 0x7F5D00},     {"Dynamics", 0x7F5D00},    {"Stomps FX", 0x7F5D00}, {"Tape Delay", 0x727F00},
        {"Multiband EQ", 0x007F1B}, {"Utility", 0x4F6C7F},     {"Reverb", 0x727F00},    {"Pitch Shifter", 0x7F0032},
        {"Spectral", 0x7F0032},     {"SPECIAL", 0x7F0000},     {"Studio", 0x00497F},    {"Stereo", 0x007F7D},
        {"Time Machine", 0x7F2A6E}, {"FX Chain", 0x7F0000},    {"Limiter", 0x7F0000},   {"Delay & Reverb", 0x727F00},
        {"Synthesis", 0x7F2A6E},    {"Stomps Main", 0x007F1B}, {"", 0x4F6C7F},
    };
    // "Spectral" and "SPECIAL" share four letters but differ in colour, so a lookup by those alone
    // would fail, while "dynamics" and "Dynamics" must agree.
    for (const auto& c : cases) {
        EXPECT_EQ(GetCategoryColor(YString::Literal(c.category)), 0xFF000000u | c.rgb) << c.category;
    }
    EXPECT_EQ(GetCategoryColor(lh::test::Wide(u"Dyn\u00E1mics")), 0xFF7F5D00u);
}

}  // namespace

namespace {

// The 8-bit conversions restated plainly, for the whole-range tables below.
void ReferenceRgbToHsv(int r, int g, int b, int& h, int& s, int& v) {
    v = std::max({r, g, b});
    const int delta = v - std::min({r, g, b});
    if (delta == 0) {
        // Greys leave here, before the divisions by delta and, for black, by v.
        h = s = 0;
        return;
    }
    s = delta * 255 / v;
    if (r == v)
        h = (g - b) * 255 / (6 * delta);
    else if (g == v)
        h = 85 + (b - r) * 255 / (6 * delta);
    else
        h = 170 + (r - g) * 255 / (6 * delta);
    // The remainder of a negative number is negative in C++, so 256 is added: (255, 0, 128) gives
    // -21, which becomes 235.
    h = ((h % 256) + 256) % 256;
}

uint32_t ReferenceHsvToRgb(int h, int s, int v) {
    if (s == 0) return uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v);
    // The largest hue gives 6 * 255 = 1530, so the sector is at most 5 and stays inside the table.
    const int sector = (6 * h) >> 8, f = (6 * h) & 255;
    // Multiplying by v + 1 before the shift keeps full scale exact: 255 * 256 >> 8 is 255, not
    // 254.
    const int p = ((255 - s) * (v + 1)) >> 8;
    const int q = ((255 - (((s + 1) * f) >> 8)) * (v + 1)) >> 8;
    const int t = ((255 - (((s + 1) * (255 - f)) >> 8)) * (v + 1)) >> 8;
    const int table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    const int* rgb = table[sector];
    return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]);
}

}  // namespace

TEST(Colors, RgbToHsvOverEveryColour) {
    int failures = 0;
    for (int r = 0; r < 256 && failures < 5; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                int h, s, v;
                ReferenceRgbToHsv(r, g, b, h, s, v);
                uint8_t gh, gs, gv;
                RgbToHsv(0xA5000000u | Rgb(r, g, b), gh, gs, gv);
                if (gh != h || gs != s || gv != v) {
                    // Only the first four mismatches are printed, but counting goes on, so the
                    // final check still fails.
                    if (++failures < 5) ADD_FAILURE() << r << "," << g << "," << b;
                }
            }
    EXPECT_EQ(failures, 0);
}

TEST(Colors, HsvToRgbOverEveryTripleKeepsAlpha) {
    int failures = 0;
    for (int h = 0; h < 256; ++h)
        for (int s = 0; s < 256; ++s)
            for (int v = 0; v < 256; ++v) {
                uint32_t color = 0x5A000000u;
                HsvToRgb(uint8_t(h), uint8_t(s), uint8_t(v), color);
                if (color != (0x5A000000u | ReferenceHsvToRgb(h, s, v))) {
                    if (++failures < 5) ADD_FAILURE() << h << "," << s << "," << v;
                }
            }
    EXPECT_EQ(failures, 0);
    // The red sector's negative hues wrap to the top of the scale.
    uint8_t hue, s, v;
    // (0 - 10) * 255 / 1530 truncates toward zero to -1, which wraps to 255; rounding down would
    // give 254.
    RgbToHsv(Rgb(255, 0, 10), hue, s, v);
    EXPECT_EQ(hue, 255);
}
