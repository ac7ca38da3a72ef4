/*
 * Turns a position in the row of shapes into display text, with one name where the other share
 * rounds to nothing.
 */
#include "dsp/generators/ShapeNames.h"

#include <algorithm>
#include <cmath>

#include "core/text/YFormatter.h"

YString FormatShapeMix(double position) {
    // NaN is out of every range and goes to the first shape.
    const double x = position >= 0.0 ? std::min(position, kMaxShapePosition) : 0.0;
    // The top position has no right neighbour, so it becomes 100% of the last pair and i + 1 stays
    // in range.
    const bool last = x == kMaxShapePosition;
    const auto i = last ? kShapeCount - 2 : static_cast<int32_t>(x);
    const auto percent = last ? 100 : static_cast<int32_t>(std::nearbyint(100.0 * (x - i)));
    if (percent == 0) return YString::Literal(GetShapeName(i));
    if (percent == 100) return YString::Literal(GetShapeName(i + 1));
    YFormatter text(YString::Literal("{0}% {1}, {2}% {3}"));
    text.AddInt(100 - percent)
        .AddString(YString::Literal(GetShapeName(i)))
        .AddInt(percent)
        .AddString(YString::Literal(GetShapeName(i + 1)));
    return text.Result();
}
