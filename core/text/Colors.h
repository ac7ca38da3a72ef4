#pragma once

#include <cstdint>

#include "core/strings/YString.h"

// Colours are 0xAARRGGBB. The 8-bit HSV model runs the hue over the full
// circle in 256 steps (red 0, green 85, blue 170).

// Eight upper-case digits "RRGGBBAA".
YString ColorToHexText(uint32_t color);
// "RRGGBBAA" when the text is exactly 8 characters long, otherwise "RRGGBB"
// with alpha 255; reading stops at the first character that is no hex digit.
uint32_t HexTextToColor(const YString& text);

void RgbToHsv(uint32_t color, uint8_t& hue, uint8_t& saturation, uint8_t& value);
// Writes red, green and blue of color; its alpha stays.
void HsvToRgb(uint8_t hue, uint8_t saturation, uint8_t value, uint32_t& color);
// The same from values 0 to 1; the hue wraps around the circle.
void HsvToRgbFloat(float hue, float saturation, float value, uint32_t& color);

// Recolours color in place with the hue of tint, mixed in by tint's alpha;
// brightnessMode 0 scales, 1 shifts and 2 shifts by saturation when
// applyBrightness is set. color's alpha never changes.
void ColorizeColor(uint32_t& color, uint32_t tint, bool keepTintSaturation, bool applyBrightness,
                   int32_t brightnessMode);

// The colour that marks a module category in the GUI (alpha 255).
uint32_t GetCategoryColor(const YString& category);
