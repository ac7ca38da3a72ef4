#pragma once
// The recolouring that skins and image entries ask of the images they load:
// a tint (colourise), then brightness, contrast, saturation and hue. Style
// descriptions carry it as attributes of the element that names the image;
// adjusted variants of one image are told apart by GetKey.
#include <cstdint>

#include "core/strings/YString.h"
#include "graphics/image/YGeometry.h"

struct YStoreContext;

class YImageAdjustments {
public:
    static constexpr YColor kDefaultTint = 0xFF800000;
    // Values closer than this to their neutral value count as neutral.
    static constexpr double kNeutralTolerance = 1e-10;
    // The stored names of brightnessMode 0, 1 and 2.
    static const char* const kBrightnessModeNames[3];

    bool enabled = false;
    YColor tint = kDefaultTint;
    double brightness = 0.0;
    double contrast = 1.0;
    double saturation = 0.0;
    double hue = 0.0;
    bool takeTintSaturation = false;
    bool changeBrightness = false;
    int32_t brightnessMode = 0;

    // Enabled, and something would change: a visible tint or a value away
    // from neutral.
    bool IsActive() const;
    // Stores into or loads from the context's element, by its direction;
    // only values away from their initial ones are written.
    void Serialize(YStoreContext& context);
    YString GetKey() const;

private:
    bool HasValueChanges() const;
};
