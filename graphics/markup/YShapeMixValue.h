#pragma once
// The value of a modulator's shape parameter: a position 0 to 15 over the
// sixteen oscillator shapes, shown as the shape or the mix of the two
// neighbouring shapes ("75% Sine power 4, 25% Sine square").
#include "plugin/parameters/YValue.h"

class YShapeMixValue : public YValue {
public:
    // Modulators start at this position ("Sine").
    static constexpr double kStartPosition = 5.0;

    // The default is start as given; the number is start clamped into the
    // range.
    explicit YShapeMixValue(double start = kStartPosition);

    // The shown text. GetText stays the stored number, so that settings
    // keep the position, not its description.
    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
};
