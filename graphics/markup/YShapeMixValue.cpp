#include "graphics/markup/YShapeMixValue.h"

#include "dsp/generators/ShapeNames.h"

namespace {

// Fine and coarse steps: a hundredth and a tenth of a shape.
constexpr double kFineStep = 0.01;
constexpr double kCoarseStep = 0.1;

}  // namespace

YShapeMixValue::YShapeMixValue(double start) : YValue(YValueCell<double>(start), 0.0, kMaxShapePosition) {
    SetId(YString::Literal("value"));
    SetDefault(start);
    SetIncrements(kFineStep, kCoarseStep);
    SetFormat(YString());
}

YString YShapeMixValue::FormatValue() const { return FormatShapeMix(Get()); }

YString YShapeMixValue::FormatNormalized(double position) const { return FormatShapeMix(position * kMaxShapePosition); }
