/*
 * Turns the reverb's parameter values into text and bends the control travel of the right-channel
 * delay. The mix kinds share one formatter and differ in the format their constructors set. The
 * delay's single-value and array overrides go through the same pair of inverse curve functions, so
 * positions and values agree.
 */
#include "reverb/YReverbValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/text/ValueText.h"
#include "core/text/YFormatter.h"

namespace {

constexpr double kTolerance = 1e-10;

int32_t RoundedPercent(double share) {
    const double r = std::nearbyint(share * 100.0);
    // The negated test also catches NaN, which fails both comparisons. It must precede the cast,
    // which is undefined outside the int32_t range.
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// The root is taken of the magnitude and the sign put back: 0.53125 gives u = 0.0625, root 0.5,
// position 0.75.
double QuarterPowerAround(double fraction) {
    const double u = 2.0 * fraction - 1.0;
    const double r = std::sqrt(std::sqrt(std::fabs(u)));
    return 0.5 + 0.5 * (u < 0 ? -r : r);
}

// Undoes QuarterPowerAround: 0.75 gives q = 0.5, q4 = 0.0625, fraction 0.53125. An even power
// drops the sign, hence the test on q.
double FourthPowerAround(double position) {
    const double q = 2.0 * position - 1.0;
    const double q4 = q * q * q * q;
    return 0.5 + 0.5 * (q < 0 ? -q4 : q4);
}

}  // namespace

YMixValue::YMixValue(const YValueCell<double>& cell, double min, double max) : YPercentValue(cell, min, max) {
    SetFormat("{0}% wet, {1}% dry"_ys);
}

// At 0.5 the shares are 50 and 100, at 1 both are 100, at 1.5 they are 100 and 50.
YString YMixValue::FormatMix(double v) const {
    YString format;
    format.AssignTiny(GetFormat());
    return YFormatter(format)
        .AddInt(RoundedPercent(std::min(v, 1.0)))
        .AddInt(RoundedPercent(std::min(2.0 - v, 1.0)))
        .Result();
}

YInputMixValue::YInputMixValue(const YValueCell<double>& cell, double min, double max) : YMixValue(cell, min, max) {
    // Replaces the format the base constructor has just set.
    SetFormat("{0}% prev, {1}% dry"_ys);
}

YOutputMixValue::YOutputMixValue(const YValueCell<double>& cell, double min, double max) : YMixValue(cell, min, max) {
    SetFormat("{0}% out, {1}% prev"_ys);
}

// Zero's linear share of the range: -1 to 2 gives -1 / -3 = 1/3. Equal bounds would divide by
// zero.
YWideningValue::YWideningValue(const YValueCell<double>& cell, double min, double max)
    : YPercentValue(cell, min, max), centrePosition_(min != max ? min / (min - max) : 0.0) {}

YString YWideningValue::FormatValue() const {
    return Get() <= GetMin() + kTolerance ? "Mono"_ys : FormatPercent(Get());
}

YString YWideningValue::FormatNormalized(double position) const {
    return position <= kTolerance ? "Mono"_ys : FormatPercent(NormalizedToValue(position));
}

double YRightDelayValue::CurveForward(double fraction) const { return QuarterPowerAround(fraction); }

double YRightDelayValue::CurveInverse(double position) const { return FourthPowerAround(position); }

void YRightDelayValue::CurveInverseArray(double* positions, int32_t count) const {
    for (int32_t i = 0; i < count; ++i) positions[i] = FourthPowerAround(positions[i]);
}

// The curve is computed in double and narrowed only when stored.
void YRightDelayValue::CurveInverseArrayFloat(float* positions, int32_t count) const {
    for (int32_t i = 0; i < count; ++i) positions[i] = static_cast<float>(FourthPowerAround(positions[i]));
}

YString YTapTimeValue::FormatValue() const { return FormatPercent(Get()); }

YString YTapTimeValue::FormatNormalized(double position) const { return FormatPercent(NormalizedToValue(position)); }

// Typed 25 becomes the fraction 0.25, as in ParseToNormalized.
bool YTapTimeValue::SetDisplayText(const YString& text) { return SetValue(text.ToDouble() * 0.01); }

double YTapTimeValue::ParseToNormalized(const YString& text) const { return ValueToNormalized(text.ToDouble() * 0.01); }
