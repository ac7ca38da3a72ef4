/*
 * Converts parameter values between a stored number, a position along the range and a display
 * text, with each kind overriding just the steps where it differs from its base. Typed text is
 * first brought to the stored unit, then either set or mapped to a position, so both paths read it
 * alike. Square and fourth-power kinds pair a scalar curve with in-place array versions that have
 * to follow the same formula. The logarithmic kinds cache the logarithms of their range ends,
 * which must be refreshed whenever the range changes. Kinds with an off text test for the end of
 * the range before they format a number.
 */
#include "plugin/parameters/YValueKinds.h"

#include <cmath>
#include <limits>

#include "core/errors/YException.h"
#include "core/text/NumberText.h"
#include "core/text/ValueText.h"
#include "core/text/YFormatScanner.h"
#include "core/text/YFormatter.h"
#include "platform/ipp/VectorMath.h"
#include "plugin/parameters/ValueMath.h"
#include "simd/kernels/KernelTable.h"

using lh::parameters::ParseLeadingInteger;

namespace {

// Texts closer than this to an end count as sitting on it.
constexpr double kOffTolerance = 1e-10;
// ln(10) / 20: decibels to the natural logarithm of a linear gain.
constexpr double kDbToLn = 0.11512925464970228;
// The "Infinity" setting of a ratio.
constexpr double kInfiniteRatio = 20.0;

// Squares in place, so the caller's positions are overwritten; a count of zero or less leaves them
// untouched. It has to agree with the scalar position * position: 0.5 becomes 0.25.
void SquareArray(double* x, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        x[i] *= x[i];
    }
}

void SquareArray(float* x, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        x[i] *= x[i];
    }
}

// A value of the no-argument form with an empty format.
void DropFormat(YValue& value) { value.SetFormat(YString()); }

}  // namespace

// ---------------------------------------------------------------------------
// YLogValue

YLogValue::YLogValue(const YValueCell<double>& cell, double min, double max) : YCurvedValue(cell, min, max) {
    // The texts of this class come from FormatFrequency and do not read the format.
    SetFormat(YString());
    // A virtual call made during base construction cannot reach this class's RangeChanged, so the
    // logarithms are filled here. Left at 0 they would compare equal and every value would map to
    // position 0.
    UpdateLogs();
}

void YLogValue::UpdateLogs() {
    // A range that reaches 0 has no logarithm; its lowest usable number is
    // the smallest normal double.
    lnMin_ = std::log(std::fmax(GetMin(), std::numeric_limits<double>::min()));
    lnMax_ = std::log(std::fmax(GetMax(), std::numeric_limits<double>::min()));
}

double YLogValue::ValueToNormalized(double x) const {
    // Equal logarithms leave no span to divide by. This happens with min equal to max, and also
    // when both ends are 0 or below, since both are then raised to the same smallest number.
    if (!(lnMax_ != lnMin_)) {
        return 0.0;
    }
    // Inputs below the range, and NaN, are raised to the minimum by fmax; inputs above it are not
    // limited and give a position over 1. With a range of 20 to 20000, 200 gives ln(10) /
    // ln(1000), a third of the way.
    const double position = (std::log(std::fmax(x, GetMin())) - lnMin_) / (lnMax_ - lnMin_);
    return std::isnan(position) ? 0.0 : position;
}

// Runs along a straight line between the two logarithms and then undoes the logarithm, so equal
// steps in position multiply the value by equal factors. For 20 to 20000, position 0.5 gives about
// 632.5, the geometric mean of the ends.
double YLogValue::NormalizedToValue(double position) const { return std::exp((lnMax_ - lnMin_) * position + lnMin_); }

void YLogValue::NormalizedToValues(double* positions, int32_t count) const {
    CurveInverseArray(positions, count);
    // Same slope and offset as the scalar NormalizedToValue; the exponential must come after it,
    // because the line is straight only in logarithms.
    VecScaleOffsetDouble(positions, positions, count, lnMax_ - lnMin_, lnMin_);
    for (int32_t i = 0; i < count; ++i) {
        positions[i] = std::exp(positions[i]);
    }
}

void YLogValue::NormalizedToValuesFloat(float* positions, int32_t count) const {
    CurveInverseArrayFloat(positions, count);
    // The span is subtracted in double and narrowed afterwards, so the subtraction itself loses
    // nothing to float precision.
    VecScaleOffset(positions, positions, count, float(lnMax_ - lnMin_), float(lnMin_));
    if (count > 0) {
        lh::platform::ipp::Exp_32f_I(positions, count);
    }
}

void YLogValue::RangeChanged() {
    YCurvedValue::RangeChanged();
    // Without this refresh both conversions would go on using the ends of the previous range.
    UpdateLogs();
}

YString YLogValue::FormatValue() const { return FormatFrequency(Get()); }

YString YLogValue::FormatNormalized(double position) const { return FormatFrequency(NormalizedToValue(position)); }

bool YLogValue::SetDisplayText(const YString& text) { return SetValue(ParseFrequencyText(text)); }

double YLogValue::ParseToNormalized(const YString& text) const { return ValueToNormalized(ParseFrequencyText(text)); }

bool YLogValue::SetFromSeconds(double seconds) {
    // Written as a negated comparison so that NaN is refused along with zero, negative and
    // extremely short periods. The value is then left alone.
    if (!(seconds > 1e-10)) {
        return false;
    }
    // A period of 0.002 s sets 500 Hz. The result of SetValue is not passed on: true means that
    // the period was usable, not that the value changed.
    SetValue(1.0 / seconds);
    return true;
}

YLogValueMinOff::YLogValueMinOff(const YValueCell<double>& cell, double min, double max)
    : YLogValue(cell, min, max), offText_("Off"_ys) {}

YString YLogValueMinOff::FormatValue() const {
    return Get() <= GetMin() + kOffTolerance ? offText_ : YLogValue::FormatValue();
}

YString YLogValueMinOff::FormatNormalized(double position) const {
    // Here the tolerance is measured in positions, while FormatValue applies it in the value's own
    // unit.
    return position > kOffTolerance ? YLogValue::FormatNormalized(position) : offText_;
}

YLogValueMaxOff::YLogValueMaxOff(const YValueCell<double>& cell, double min, double max)
    : YLogValue(cell, min, max), offText_("Off"_ys) {}

YString YLogValueMaxOff::FormatValue() const {
    return Get() >= GetMax() - kOffTolerance ? offText_ : YLogValue::FormatValue();
}

YString YLogValueMaxOff::FormatNormalized(double position) const {
    return position + kOffTolerance >= 1.0 ? offText_ : YLogValue::FormatNormalized(position);
}

// ---------------------------------------------------------------------------
// YPercentValue

YString YPercentValue::FormatValue() const { return FormatPercent(Get()); }

YString YPercentValue::FormatNormalized(double position) const { return FormatPercent(NormalizedToValue(position)); }

// The stored number is the fraction: typing 50 sets 0.5.
bool YPercentValue::SetDisplayText(const YString& text) { return SetValue(text.ToDouble() * 0.01); }

double YPercentValue::ParseToNormalized(const YString& text) const { return ValueToNormalized(text.ToDouble() * 0.01); }

// ---------------------------------------------------------------------------
// Time kinds

YTimeValue::YTimeValue() { DropFormat(*this); }

YTimeValue::YTimeValue(const YValueCell<double>& cell, double min, double max) : YQuarticCurveValue(cell, min, max) {
    DropFormat(*this);
}

// The fraction must not be negative, as the square root would give NaN. A fraction of 0.0625 lands
// on position 0.5.
double YQuarticCurveValue::CurveForward(double fraction) const { return std::sqrt(std::sqrt(fraction)); }

// Squares twice, the exact reverse of the two roots: 0.5 becomes 0.25, then 0.0625. Half the
// travel therefore covers the lowest sixteenth of the range, which gives short times finer
// control.
double YQuarticCurveValue::CurveInverse(double position) const {
    const double square = position * position;
    return square * square;
}

void YQuarticCurveValue::CurveInverseArray(double* positions, int32_t count) const {
    VecFourthPowerDouble(positions, positions, count);
}

void YQuarticCurveValue::CurveInverseArrayFloat(float* positions, int32_t count) const {
    VecFourthPower(positions, positions, count);
}

YString YTimeValue::FormatValue() const { return FormatTimeMs(Get()); }

YString YTimeValue::FormatNormalized(double position) const { return FormatTimeMs(NormalizedToValue(position)); }

bool YTimeValue::SetDisplayText(const YString& text) { return SetValue(text.ToDouble() * 0.001); }

double YTimeValue::ParseToNormalized(const YString& text) const { return ValueToNormalized(text.ToDouble() * 0.001); }

YTimeValueOff::YTimeValueOff() : offText_("Off"_ys) {}

YString YTimeValueOff::FormatValue() const {
    return Get() <= GetMin() + kOffTolerance ? offText_ : YTimeValue::FormatValue();
}

YString YTimeValueOff::FormatNormalized(double position) const {
    return position > kOffTolerance ? YTimeValue::FormatNormalized(position) : offText_;
}

// Replaces the fourth root of the base. The scalar and array overrides belong together: if one
// were missing, that path would still follow the fourth-power curve.
double YSqrtTimeValueOff::CurveForward(double fraction) const { return std::sqrt(fraction); }

double YSqrtTimeValueOff::CurveInverse(double position) const { return position * position; }

void YSqrtTimeValueOff::CurveInverseArray(double* positions, int32_t count) const { SquareArray(positions, count); }

void YSqrtTimeValueOff::CurveInverseArrayFloat(float* positions, int32_t count) const { SquareArray(positions, count); }

// ---------------------------------------------------------------------------
// YQuarticValueOff

YQuarticValueOff::YQuarticValueOff() : offText_("Off"_ys) { DropFormat(*this); }

YString YQuarticValueOff::FormatValue() const {
    return GetMax() <= Get() + kOffTolerance ? offText_ : YValue::FormatValue();
}

YString YQuarticValueOff::FormatNormalized(double position) const {
    return position + kOffTolerance >= 1.0 ? offText_ : YValue::FormatNormalized(position);
}

// ---------------------------------------------------------------------------
// YSqrtGainValue

namespace {

// Goes from decibels to linear gain and then to its root, the stored form. For example, -40 dB is
// a gain of 0.01 and is stored as 0.1.
double SqrtGainOfDb(double db) { return std::sqrt(std::exp(db * kDbToLn)); }

}  // namespace

// The stored root is squared back to a linear gain before it is shown.
YString YSqrtGainValue::FormatValue() const { return FormatGainDb(Get() * Get()); }

YString YSqrtGainValue::FormatNormalized(double position) const {
    const double x = NormalizedToValue(position);
    return FormatGainDb(x * x);
}

bool YSqrtGainValue::SetDisplayText(const YString& text) { return SetValue(SqrtGainOfDb(text.ToDouble())); }

double YSqrtGainValue::ParseToNormalized(const YString& text) const {
    return ValueToNormalized(SqrtGainOfDb(text.ToDouble()));
}

// ---------------------------------------------------------------------------
// YRatioValue

double YRatioValue::CurveForward(double fraction) const { return std::sqrt(std::fmax(fraction, 0.0)); }

double YRatioValue::CurveInverse(double position) const { return position * position; }

void YRatioValue::CurveInverseArray(double* positions, int32_t count) const { SquareArray(positions, count); }

void YRatioValue::CurveInverseArrayFloat(float* positions, int32_t count) const { SquareArray(positions, count); }

YString YRatioValue::FormatNormalized(double position) const {
    const double b = NormalizedToValue(position);
    if (std::fabs(b - kInfiniteRatio) < kOffTolerance) {
        return "Infinity"_ys;
    }
    // The tolerance keeps a ratio that rounding left just under 1 in this form.
    if (b + kOffTolerance >= 1.0) {
        return YFormatter("{0.2} : 1"_ys).AddDouble(b).Result();
    }
    // Ratios below 1 are mirrored around 1, so 0.5 reads "1 : 1.50". ParseToNormalized undoes this
    // with the same subtraction.
    return YFormatter("1 : {0.2}"_ys).AddDouble(2.0 - b).Result();
}

// Text of the form "1 : 1.5" is mirrored back to 0.5; other text is read directly as the ratio. "1
// : 1" gives 1, the point where the two forms meet.
double YRatioValue::ParseToNormalized(const YString& text) const {
    YFormatScanner scan("1 : {0}"_ys, text);
    double x = 0.0;
    if (scan.GetMatchedCount() == 1) {
        double below = 0.0;
        scan.ReadDouble(below);
        x = 2.0 - below;
    } else {
        x = text.ToDouble();
    }
    return ValueToNormalized(x);
}

// ---------------------------------------------------------------------------
// YSignedValue and YPanValue

YSignedValue::YSignedValue(const YValueCell<double>& cell, double min, double max) : YValue(cell, min, max) {
    SetFormat("{0;+.02}"_ys);
    SetCentre(0.5);
}

// Zero is caught before the format applies, so a rounding remnant such as 1e-12 shows as a bare
// "0" without a sign.
YString YSignedValue::FormatValue() const { return std::fabs(Get()) < kOffTolerance ? "0"_ys : YValue::FormatValue(); }

YString YSignedValue::FormatNormalized(double position) const {
    return std::fabs(NormalizedToValue(position)) < kOffTolerance ? "0"_ys : YValue::FormatNormalized(position);
}

YString YPanValue::FormatValue() const { return FormatPan(float(Get())); }

YString YPanValue::FormatNormalized(double position) const { return FormatPan(float(NormalizedToValue(position))); }

// ---------------------------------------------------------------------------
// YPowerOfTwoValue

YString YPowerOfTwoValue::FormatNumber(int32_t x) const {
    // The mask keeps the shift within 0 to 31, where it is defined; an exponent of 32 wraps to 0
    // and shows 1. Shifting unsigned and widening afterwards keeps 2 to the 31st positive.
    const int64_t power = int64_t(uint32_t(1) << (uint32_t(x) & 31));
    if (!GetFormat().IsEmpty()) {
        YString format;
        format.AssignTiny(GetFormat());
        try {
            return YFormatter(format).AddInt(power).Result();
        } catch (const YException&) {
        }
    }
    // Reached with an empty format, or when formatting threw a YException, so a bad format still
    // yields a number.
    return IntToText(power, 10, 0, u' ');
}

YString YPowerOfTwoValue::FormatNormalized(double position) const {
    // The position picks an exponent, not a size: halfway through a range of 4 to 10 is 7, shown
    // as 128 without a format.
    const double x = GetMin() + (double(GetMax()) - double(GetMin())) * position;
    return FormatNumber(NearestEven(x));
}

// Takes 1000 through eight halvings to 3 and adds one for the last step, giving 9. Anything below
// 2, negative numbers included, gives 0.
int32_t YPowerOfTwoValue::ExponentOf(int64_t b) {
    int32_t exponent = 0;
    if (b >= 2) {
        // floor(log2 b), counted by halving down to 2 or 3.
        while (b > 3) {
            b /= 2;
            ++exponent;
        }
        ++exponent;
    }
    return exponent;
}

// The user types the power, not the exponent, and sizes in between round down: 1000 sets 9, which
// stands for 512.
bool YPowerOfTwoValue::SetDisplayText(const YString& text) { return SetValue(ExponentOf(ParseLeadingInteger(text))); }

double YPowerOfTwoValue::ParseToNormalized(const YString& text) const {
    return ValueToNormalized(double(ExponentOf(ParseLeadingInteger(text))));
}
