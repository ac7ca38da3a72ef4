// The blend steps against a plain restatement of the mode table, written
// here channel by channel without sharing anything with the steps.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/text/Colors.h"
#include "graphics/image/YBitmap.h"
#include "graphics/software_drawer/YBlendPixel.h"
#include "graphics/software_drawer/YBlendSteps.h"

namespace {

// Channel 0 is blue, 1 green and 2 red, which is why Reference hands out[2] to Pack first.
int Ch(YColor c, int i) { return int((c >> (8 * i)) & 255); }
YColor Pack(int a, int r, int g, int b) { return YColor(a) << 24 | YColor(r) << 16 | YColor(g) << 8 | YColor(b); }

// The shift divides by 256, not 255, so the end weights need their own exact results: white over
// black at 255 would give (255 * 255) >> 8 = 254, and weight 0 would darken a nonzero d by one. At
// 254 the same pair gives 253.
int Mix(int d, int v, int a) {
    if (a == 0) return d;
    if (a == 255) return v;
    return (d * (255 - a) + v * a) >> 8;
}

// The + 1 makes 255 neutral on both sides: d = 255 returns s, and s = 255 returns d. ScreenOf does
// the same for 0.
int ModulateOf(int d, int s) { return ((d + 1) * s) >> 8; }
int ScreenOf(int d, int s) { return 255 - (((256 - d) * (255 - s)) >> 8); }

// The rule of a per-channel mode that mixes, or -1.
int ChannelRule(int mode, int d, int s) {
    switch (mode) {
        case 1: return s;
        // The lower half doubles after the shift, so its results are even: d = 127 with s = 255
        // gives 2 * 127 = 254.
        case 2: return d < 128 ? 2 * (((d + 1) * s) >> 8) : 255 - (((255 - s) * (512 - 2 * d)) >> 8);
        case 3: return ModulateOf(d, s);
        case 4: return ScreenOf(d, s);
        case 5:
            // The weights d and 255 - d add up to 255 while the shift divides by 256, so the ends
            // are taken whole. For d = 255 and s = 0 the mixed form would give 254 instead of 255.
            return d == 0     ? ModulateOf(d, s)
                   : d == 255 ? ScreenOf(d, s)
                              : (d * ScreenOf(d, s) + (255 - d) * ModulateOf(d, s)) >> 8;
        case 6:
            return d == 0     ? ScreenOf(d, s)
                   : d == 255 ? ModulateOf(d, s)
                              : ((255 - d) * ScreenOf(d, s) + d * ModulateOf(d, s)) >> 8;
        case 14: return 255 - d;
        case 18: return std::min(s, d);
        case 19: return std::max(s, d);
        // This is a difference floored at 0, not an absolute one: s = 200 over d = 50 gives 150,
        // and the reverse gives 0.
        case 22: return std::max(s - d, 0);
        // The distance from 127 is stretched 17 times for s = 0 and once for s = 255. With s = 0,
        // d = 135 gives 8 * 17 = 136, clamped to 128 and so 255, while d = 120 gives 127 - 119 =
        // 8.
        case 23: return 127 + std::clamp((d - 127) * (4335 - 16 * s) / 255, -127, 128);
        // The division truncates towards zero, which matters below 127: d = 0 with s = 128 gives
        // 127 - 63 = 64, where a rounding down would give 63.
        case 24: return 127 + (d - 127) * s / 255;
        default: return -1;
    }
}

YColor Hsv(uint8_t h, uint8_t s, uint8_t v) {
    YColor c = 0;
    HsvToRgb(h, s, v, c);
    return c;
}

YColor Reference(int mode, YColor dst, YColor src, int a) {
    const int dA = int(dst >> 24);
    int out[3];
    // Asking for the pair (0, 0) tells whether the mode has a per-channel rule, so a rule must not
    // return a negative value there.
    if (ChannelRule(mode, 0, 0) >= 0) {
        for (int i = 0; i < 3; ++i) out[i] = Mix(Ch(dst, i), ChannelRule(mode, Ch(dst, i), Ch(src, i)), a);
        return Pack(dA, out[2], out[1], out[0]);
    }
    const int vd = std::max({Ch(dst, 0), Ch(dst, 1), Ch(dst, 2)});
    const int vs = std::max({Ch(src, 0), Ch(src, 1), Ch(src, 2)});
    uint8_t hd, sd, vdd, hs, ss, vss;
    RgbToHsv(dst, hd, sd, vdd);
    RgbToHsv(src, hs, ss, vss);
    YColor hsv = 0;
    switch (mode) {
        case 7: hsv = Hsv(hs, sd, vdd); break;
        case 8: hsv = Hsv(hs, ss, uint8_t(vd)); break;
        case 9: hsv = Hsv(hs, uint8_t(((ss + 1) * sd) >> 8), uint8_t(vd)); break;
        case 10: hsv = Hsv(hd, ss, vdd); break;
        case 11: hsv = Hsv(hd, sd, vss); break;
        // The weight is stored as the alpha and mixes nothing, so even weight 0 writes the source
        // colours.
        case 12: return Pack(a, Ch(src, 2), Ch(src, 1), Ch(src, 0));
        case 13:
        case 17:
            // An empty destination has no colour worth mixing, so the source is taken whole and
            // the weight becomes the alpha: weight 100 gives alpha 0x64.
            if (dA == 0) return Pack(a, Ch(src, 2), Ch(src, 1), Ch(src, 0));
            for (int i = 0; i < 3; ++i)
                out[i] = Mix(Ch(dst, i), mode == 13 ? Ch(src, i) : (Ch(src, i) + Ch(dst, i)) >> 1, a);
            return Pack(mode == 13 ? std::min(dA + a, 255) : dA, out[2], out[1], out[0]);
        case 15:
        case 16:
        case 25:
        case 26:
            for (int i = 0; i < 3; ++i) {
                const int d = Ch(dst, i), s = Ch(src, i);
                if (mode == 15) out[i] = std::min(d + ((a * (s + 1)) >> 8), 255);
                if (mode == 16) out[i] = std::max(d - ((a * (s + 1)) >> 8), 0);
                if (mode == 25) {
                    // A k of 255 would divide by zero, hence the separate result. With a = 255 and
                    // s = 127, k is 127 and d = 64 becomes 64 * 255 / 128 = 127.
                    const int k = (a * (s + 1)) >> 8;
                    out[i] = k == 255 ? 255 : std::min(d * 255 / (255 - k), 255);
                }
                if (mode == 26) {
                    // Here a white source leaves d alone (k is 0 at full weight) and a black one
                    // gives k = 255, the divisor's zero. A d below k goes negative and is clamped.
                    const int k = (a * (256 - s)) >> 8;
                    out[i] = k == 255 ? 0 : std::clamp((d - k) * 255 / (255 - k), 0, 255);
                }
            }
            return Pack(dA, out[2], out[1], out[0]);
        case 20:
        case 21: {
            // t is the new largest channel, and the others are scaled by t / vd to keep their
            // ratios. In mode 20 with a = 255, vd = 100 and vs = 49, t is 149 and a channel of 50
            // becomes 74. Black has no ratios, so it turns into the grey t.
            const int t =
                mode == 20 ? std::min(vd + ((a * (vs + 1)) >> 8), 255) : std::max(vd - ((a * (256 - vs)) >> 8), 0);
            for (int i = 0; i < 3; ++i) out[i] = vd > 0 ? Ch(dst, i) * t / vd : t;
            return Pack(dA, out[2], out[1], out[0]);
        }
    }
    // Modes 7 to 11 arrive here with their rebuilt colour still to be weighed in.
    for (int i = 0; i < 3; ++i) out[i] = Mix(Ch(dst, i), Ch(hsv, i), a);
    return Pack(dA, out[2], out[1], out[0]);
}

constexpr int kWeights[] = {0, 1, 127, 128, 200, 254, 255};

TEST(BlendSteps, EveryModeMatchesTheTableOverAllChannelPairs) {
    for (int mode = 1; mode <= 26; ++mode) {
        for (int a : kWeights) {
            int failures = 0;
            // Both loops stop after three failures, so a broken mode reports a few pairs per
            // weight instead of up to 65536.
            for (int d = 0; d < 256 && failures < 3; ++d) {
                for (int s = 0; s < 256 && failures < 3; ++s) {
                    // Each channel pair once in blue; green and red see other
                    // pairs so that the colour modes meet real hues. The
                    // destination alpha runs through 0 too.
                    const YColor dst = Pack((d * 3) & 255, 255 - d, (d * 7) & 255, d);
                    // The source alpha varies too, although the weight is passed separately and
                    // Reference ignores that alpha; a step that read it would show up.
                    const YColor src = Pack(s, (s * 5) & 255, 255 - s, s);
                    const YColor got = blend::ApplyBlendMode(YBlendMode(mode), dst, src, uint32_t(a));
                    const YColor want = Reference(mode, dst, src, a);
                    if (got != want) {
                        ++failures;
                        ADD_FAILURE() << "mode " << mode << " A " << a << " d " << d << " s " << s << std::hex
                                      << " got " << got << " want " << want;
                    }
                }
            }
        }
    }
}

TEST(BlendSteps, NamedNumbers) {
    using blend::ApplyBlendMode;
    struct Case {
        const char* what;
        YBlendMode mode;
        YColor dst, src;
        uint32_t w;
        YColor want;
    } cases[] = {
        {"AlphaBlend 254 white on black", YBlendMode::AlphaBlend, 0xFF000000, 0xFFFFFFFF, 254, 0xFFFDFDFD},
        {"AlphaBlend 255 exact", YBlendMode::AlphaBlend, 0xFF000000, 0xFFFFFFFF, 255, 0xFFFFFFFF},
        {"Difference 200 over 50", YBlendMode::Difference, 0xFF323232, 0xFFC8C8C8, 255, 0xFF969696},
        {"Difference 50 over 200", YBlendMode::Difference, 0xFFC8C8C8, 0xFF323232, 255, 0xFF000000},
        {"IncContrast black, 135", YBlendMode::IncContrast, 0xFF878787, 0xFF000000, 255, 0xFFFFFFFF},
        {"IncContrast black, 120", YBlendMode::IncContrast, 0xFF787878, 0xFF000000, 255, 0xFF080808},
        {"DecContrast c 128, d 0", YBlendMode::DecContrast, 0xFF000000, 0xFF808080, 255, 0xFF404040},
        {"Add white saturates", YBlendMode::Add, 0x80102030, 0xFFFFFFFF, 255, 0x80FFFFFF},
        {"Subtract white blackens", YBlendMode::Subtract, 0x80102030, 0xFFFFFFFF, 255, 0x80000000},
        {"Overlay on alpha 1", YBlendMode::Overlay, 0x01102030, 0xFF405060, 255, 0xFF405060},
        {"Overlay on alpha 0", YBlendMode::Overlay, 0x00102030, 0xFF405060, 100, 0x64405060},
        {"Lighten black", YBlendMode::Lighten, 0xFF000000, 0xFFFFFFFF, 255, 0xFFFFFFFF},
        {"Darken black", YBlendMode::Darken, 0xFF000000, 0xFF000000, 255, 0xFF000000},
        {"Combine 127 with 255", YBlendMode::Combine, 0xFF7F7F7F, 0xFFFFFFFF, 255, 0xFFFEFEFE},
        {"ModulateScreen at 255", YBlendMode::ModulateScreen, 0xFFFFFFFF, 0xFF000000, 255, 0xFFFFFFFF},
        {"Copy writes w", YBlendMode::Copy, 0xFF102030, 0x00405060, 0, 0x00405060},
    };
    for (const Case& c : cases) EXPECT_EQ(ApplyBlendMode(c.mode, c.dst, c.src, c.w), c.want) << c.what;
}

TEST(BlendSteps, WeightOfAlphaAndCoverage) {
    EXPECT_EQ(blend::Weight(100, 200), 78u);
    // A full alpha or coverage must leave the other value unchanged, which a plain product and
    // shift would not do: (255 * 137) >> 8 is 136.
    EXPECT_EQ(blend::Weight(255, 137), 137u);
    EXPECT_EQ(blend::Weight(137, 255), 137u);
    EXPECT_EQ(blend::Weight(0, 255), 0u);
}

TEST(BlendSteps, ModesOutsideTheTableSelectNothing) {
    for (int mode : {0, 27, -1, 1000}) {
        bool called = false;
        EXPECT_FALSE(blend::WithBlendStep(YBlendMode(mode), [&](auto) { called = true; }));
        EXPECT_FALSE(called);
    }
}

}  // namespace

namespace {

TEST(BlendPixelForms, CoverageSampleAndScratchForms) {
    YBitmap bitmap(YSize{2, 1});
    bitmap.Fill(0xFF204060);
    // Coverage 255 at colour alpha 200 weighs 200.
    blend::BlendPixel<blend::AlphaBlend>(0xC8FFFFFF, bitmap, 0, 0, 255);
    EXPECT_EQ(bitmap.GetPixel(0, 0), blend::ApplyBlendMode(YBlendMode::AlphaBlend, 0xFF204060, 0xFFFFFFFF, 200));
    // A sample of alpha 100 at blit alpha 200 weighs 78 and carries it.
    YColor sample = 0x64C08040;
    // The sample is passed by reference and its alpha is replaced by the weight, 78 or 0x4E, with
    // its colour bytes kept.
    blend::BlendSample<blend::Screen>(0xC8000000, bitmap, 1, 0, sample);
    EXPECT_EQ(sample, 0x4EC08040u);
    EXPECT_EQ(bitmap.GetPixel(1, 0), blend::ApplyBlendMode(YBlendMode::Screen, 0xFF204060, 0x64C08040, 78));
    // The scratch form leaves the rebuilt colour in the scratch, alpha kept.
    YColor pixel = 0xFF2060A0, scratch = 0x80FF0000;
    // Rebuild has to run first, because BlendPixelCopyS overwrites both of its inputs; for the
    // same reason the last check repeats the starting values as literals.
    const YColor rebuilt = blend::CopyS::Rebuild(pixel, scratch, 0x80);
    blend::BlendPixelCopyS(&pixel, &scratch);
    EXPECT_EQ(scratch, (rebuilt & 0x00FFFFFFu) | 0x80000000u);
    EXPECT_EQ(pixel, blend::ApplyBlendMode(YBlendMode::CopyS, 0xFF2060A0, 0x80FF0000, 0x80));
}

}  // namespace
