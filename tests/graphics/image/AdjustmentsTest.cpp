// Image adjustments: when they act, what each step does, their key text and
// their stored form.
#include <gtest/gtest.h>

#include "core/text/Colors.h"
#include "graphics/image/YBitmap.h"
#include "graphics/image/YImageAdjustments.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"
#include "tests/graphics/image/ImageTestSupport.h"

namespace {

using lh::test::RowOf;

using lh::test::ToStd;

TEST(Adjustments, ActiveOnlyWhenEnabledAndSomethingChanges) {
    YImageAdjustments a;
    EXPECT_FALSE(a.IsActive());
    a.enabled = true;
    EXPECT_TRUE(a.IsActive());  // the default tint is opaque
    // The tint counts only through its alpha; with alpha 0 the red in it changes nothing.
    a.tint = 0x00FF0000;
    EXPECT_FALSE(a.IsActive());
    YBitmap bitmap = RowOf({0xFF102030});
    bitmap.ClearChanged();
    bitmap.ApplyAdjustments(a);
    EXPECT_EQ(bitmap.GetPixel(0, 0), 0xFF102030u);
    // Applying inactive adjustments returns without marking the bitmap, so nothing derived from it
    // has to be rebuilt.
    EXPECT_FALSE(bitmap.IsChanged());
    // Differences this small count as no change, while a contrast that is off by 0.001 does count.
    a.brightness = 1e-11;
    EXPECT_FALSE(a.IsActive());
    a.contrast = 1.001;
    EXPECT_TRUE(a.IsActive());
}

TEST(Adjustments, BrightnessAndContrastPivotOn127) {
    // Contrast scales the distance from 127, so 2 turns 100 into 127 - 54 = 73 and 140 into 127 +
    // 26 = 153. Brightness adds the same amount to each colour channel and stops at 255, as 200 +
    // 128 does. Alpha is never touched.
    struct Case {
        const char* what;
        double contrast;
        double brightness;
        YColor in;
        YColor out;
    } cases[] = {
        {"brightness 0.5 adds round(127.5) = 128, limited", 1.0, 0.5, MakeColor(9, 0, 100, 200),
         MakeColor(9, 128, 228, 255)},
        {"contrast 0 gives 127", 0.0, 0.0, MakeColor(200, 0, 99, 255), MakeColor(200, 127, 127, 127)},
        {"contrast 2 doubles the distance", 2.0, 0.0, MakeColor(255, 100, 127, 140), MakeColor(255, 73, 127, 153)},
        {"neutral changes nothing", 1.0, 0.0, 0x12345678, 0x12345678},
    };
    for (const Case& c : cases) {
        YBitmap bitmap = RowOf({c.in});
        bitmap.ClearChanged();
        bitmap.AdjustBrightnessContrast(c.contrast, c.brightness);
        EXPECT_EQ(bitmap.GetPixel(0, 0), c.out) << c.what;
        // The direct call marks the bitmap even for the neutral case, unlike ApplyAdjustments,
        // which first asks whether the adjustments are active.
        EXPECT_TRUE(bitmap.IsChanged()) << c.what;
    }
}

TEST(Adjustments, HueTurnsAndGreyStaysGrey) {
    YBitmap bitmap = RowOf({0xFFFF0000, 0x80808080, 0xFF336699});
    bitmap.AdjustHSV(0.5, 0.0, 0.0);
    // The expected pixel is built with the same 8-bit conversions that the bitmap is compared
    // against, so rounding on the way to HSV and back cannot cause a false failure.
    uint8_t h, s, v;
    RgbToHsv(0xFFFF0000, h, s, v);
    YColor turned = 0xFF000000;
    // Half a turn is 128 of the 256 hue steps, and the cast lets the sum wrap around the circle.
    // The alpha of turned was set beforehand, as only the colour is filled in here.
    HsvToRgb(uint8_t(h + 128), s, v, turned);
    EXPECT_EQ(bitmap.GetPixel(0, 0), turned);
    // Guards the check above: if the turn had no effect on red, both sides could agree without
    // proving anything.
    EXPECT_NE(turned, 0xFFFF0000u);
    const YColor grey = bitmap.GetPixel(1, 0);
    EXPECT_EQ(RedOf(grey), GreenOf(grey));
    EXPECT_EQ(GreenOf(grey), BlueOf(grey));
    EXPECT_EQ(AlphaOf(grey), 0x80u);
    // Saturation -1 takes the colour away.
    bitmap.AdjustHSV(0.0, -1.0, 0.0);
    // This pixel has already been through the hue turn. Equal red and blue show that no colour is
    // left whatever its hue was.
    const YColor washed = bitmap.GetPixel(2, 0);
    EXPECT_EQ(RedOf(washed), BlueOf(washed));
}

TEST(Adjustments, PaletteBitmapsChangeOnlyTheirColours) {
    YBitmap bitmap;
    bitmap.SetSizePalette({2, 2});
    for (int i = 0; i < 256; ++i) bitmap.GetPalette()[i] = MakeColor(255, i, i, i);
    for (int k = 0; k < 4; ++k) bitmap.GetIndices()[k] = uint8_t(k + 10);
    YImageAdjustments a;
    a.enabled = true;
    // A tint without alpha stays out of the result, so brightness alone explains the numbers.
    a.tint = 0x00000000;
    a.brightness = 0.5;
    bitmap.ApplyAdjustments(a);
    // Entry 10 held 10 in each channel and gains 128, giving 138. The index bytes keep pointing at
    // the same entries, so the last one is still 13.
    EXPECT_EQ(bitmap.GetPalette()[10], MakeColor(255, 138, 138, 138));
    EXPECT_EQ(bitmap.GetIndices()[3], 13);
}

TEST(Adjustments, HueOnlyTintMixesByTintAlpha) {
    YImageAdjustments a;
    a.enabled = true;
    a.tint = 0xFF0000FF;  // blue: every colour takes the hue of blue
    YBitmap bitmap = RowOf({MakeColor(77, 255, 0, 0)});
    bitmap.ApplyAdjustments(a);
    // The expected value starts as the input pixel so that its alpha of 77 carries through the
    // conversion.
    YColor expected = MakeColor(77, 255, 0, 0);
    uint8_t th, ts, tv, h, s, v;
    RgbToHsv(0xFF0000FF, th, ts, tv);
    RgbToHsv(expected, h, s, v);
    // Only the hue comes from the tint; saturation and value stay the pixel's own. The tint is
    // opaque, so the mix is the fully tinted colour.
    HsvToRgb(th, s, v, expected);
    EXPECT_EQ(bitmap.GetPixel(0, 0), expected);
    EXPECT_EQ(AlphaOf(bitmap.GetPixel(0, 0)), 77u);
}

TEST(Adjustments, KeyTextTellsAdjustmentsApart) {
    YImageAdjustments a;
    EXPECT_EQ(ToStd(a.GetKey()), "800000FF");
    a.brightness = 0.25;
    EXPECT_EQ(ToStd(a.GetKey()), "800000FF");  // disabled: the tint alone
    a.enabled = true;
    // Once enabled, the numbers follow the tint with four decimals each and no separators.
    EXPECT_EQ(ToStd(a.GetKey()), "800000FF0.25001.00000.00000.0000");
    a.takeTintSaturation = true;
    a.brightnessMode = 2;
    // The digits at the end appear once these options leave their initial values: here 1 for the
    // tint's saturation and a final 2 for the mode.
    EXPECT_EQ(ToStd(a.GetKey()), "800000FF0.25001.00000.00000.0000102");
    YImageAdjustments b = a;
    EXPECT_EQ(ToStd(a.GetKey()), ToStd(b.GetKey()));
    b.hue = 0.1;
    EXPECT_NE(ToStd(a.GetKey()), ToStd(b.GetKey()));
}

TEST(Adjustments, StoredFormWritesOnlyChangesAndReadsBack) {
    YXmlNode empty;
    YStoreContext store{YStoreContext::kStoring, &empty};
    YImageAdjustments neutral;
    neutral.Serialize(store);
    // Neutral adjustments leave the node empty, so a reader must supply every initial value
    // itself.
    EXPECT_EQ(empty.GetAttributeCount(), 0);

    YImageAdjustments a;
    a.enabled = true;
    a.tint = 0x80123456;
    a.contrast = 1.5;
    a.changeBrightness = true;
    a.brightnessMode = 1;
    YXmlNode node;
    YStoreContext out{YStoreContext::kStoring, &node};
    a.Serialize(out);
    EXPECT_EQ(node.GetAttributeCount(), 5);
    // The stored text puts alpha last: 80123456 in memory is written as 123456 followed by 80.
    EXPECT_EQ(ToStd(node.GetAttributeText("Colorize"_yh, YString())), "12345680");
    // The mode is stored by name, so renaming a mode would break documents already written.
    EXPECT_EQ(ToStd(node.GetAttributeText("ColorizeAlgorithm"_yh, YString())), "Linear brightness");

    YImageAdjustments back;
    back.saturation = 0.7;  // a missing attribute loads its initial value
    YStoreContext in{0, &node};
    back.Serialize(in);
    EXPECT_TRUE(back.enabled);
    EXPECT_EQ(back.tint, 0x80123456u);
    EXPECT_DOUBLE_EQ(back.contrast, 1.5);
    EXPECT_DOUBLE_EQ(back.saturation, 0.0);
    EXPECT_TRUE(back.changeBrightness);
    EXPECT_EQ(back.brightnessMode, 1);
}

TEST(Adjustments, LoadingModeNamesAndShortColours) {
    // Names match in any case, and an unknown one such as Sepia falls back to 0.
    struct Case {
        const char* algorithm;
        int32_t mode;
    } cases[] = {{"linear BRIGHTNESS", 1}, {"Brightness only saturated", 2}, {"Full brightness", 0}, {"Sepia", 0}};
    for (const Case& c : cases) {
        YXmlNode node;
        node.SetAttribute("ColorizeAlgorithm"_yh, YVariant::FromString(lh::test::ToYString(c.algorithm)));
        node.SetAttribute("Colorize"_yh, YVariant::FromString(YString::Literal("A0B0C0")));
        YImageAdjustments a;
        YStoreContext in{0, &node};
        a.Serialize(in);
        EXPECT_EQ(a.brightnessMode, c.mode) << c.algorithm;
        // Six digits carry no alpha, so the tint is loaded as opaque.
        EXPECT_EQ(a.tint, 0xFFA0B0C0u);
    }
}

}  // namespace
