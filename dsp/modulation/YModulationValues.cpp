// The single-precision value and the power-of-two item.
#include "dsp/modulation/YModulationValues.h"

#include <algorithm>
#include <cmath>

#include "core/errors/YException.h"
#include "core/text/NumberText.h"
#include "core/text/YFormatScanner.h"
#include "core/text/YFormatter.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/ValueMath.h"

namespace {

// Two floats differ when one is less or greater: a NaN is no change.
bool Differs(float a, float b) { return a < b || a > b; }

}  // namespace

YFloatValue::YFloatValue() { EndConstruction(); }

// The result compares the clamped float with the old one. With range 0 to 1 and the value at 1,
// setting 2 stores 2, clamps it back to 1 and returns false, though changed_ is raised. A NaN
// never counts as different, so the old value stays.
bool YFloatValue::SetValue(double x) {
    float& v = *target_;
    const float old = v;
    const auto f = float(x);
    changed_ = 1;
    if (Differs(f, v)) {
        v = f;
    }
    Clamp();
    return Differs(old, v);
}

void YFloatValue::SetRange(double min, double max) {
    min_ = float(min);
    max_ = float(max);
    Clamp();
    DeriveIncrements();
}

void YFloatValue::DeriveIncrements() {
    inc_ = (max_ - min_) * kFineStepOfRange;
    // Written as a negation so that an empty, reversed or NaN range also lands here and gets steps
    // of 1 and 10. A range of 0 to 20000 gives 5 and 50.
    if (!(inc_ > 0.0f)) {
        inc_ = 1.0f;
    }
    maxinc_ = kCoarseStepsPerFine * inc_;
}

YString YFloatValue::GetText() const { return DoubleToText(double(Get()), kStorageDecimals); }

void YFloatValue::SetText(const YString& text) {
    *target_ = float(text.ToDouble());
    Clamp();
}

bool YFloatValue::ResetToDefault() {
    const float old = *target_;
    *target_ = default_;
    changed_ = 1;
    return Differs(old, default_);
}

// Neighbouring floats near 1 lie much further apart than this tolerance, so there it means
// equality; only close to zero does it forgive a difference.
bool YFloatValue::IsDefault() const { return std::fabs(Get() - default_) < 1e-10f; }

void YFloatValue::LoadAttributes(YXmlNode& element) {
    YValueBase::LoadAttributes(element);
    // GetAttribute takes no name and reads what the preceding HasAttribute found, so each pair
    // must stay together.
    if (element.HasAttribute("min"_yh)) {
        min_ = float(element.GetAttribute().ToDouble());
    }
    if (element.HasAttribute("max"_yh)) {
        max_ = float(element.GetAttribute().ToDouble());
    }
    const bool hasDefault = element.HasAttribute("default"_yh);
    if (hasDefault) {
        default_ = float(element.GetAttribute().ToDouble());
        *target_ = default_;
        changed_ = 1;
    }
    // Read after the default, so a stored value wins over it. An element with a value but no
    // default makes that value the default too.
    if (element.HasAttribute("value"_yh)) {
        *target_ = float(element.GetAttribute().ToDouble());
        if (!hasDefault) {
            default_ = *target_;
        }
    }
    if (element.HasAttribute("format"_yh)) {
        format_ = element.GetAttribute().AsString();
    }
    // Left until the bounds and the value are all in, so the new number meets the new range.
    Clamp();
    DeriveIncrements();
}

bool YFloatValue::ParseNumber(const YString& text, double& x) const {
    if (format_.IsEmpty()) {
        x = text.ToDouble();
        return true;
    }
    try {
        YFormatScanner scan(format_, text);
        // Text that fills no field, or a format with several, is refused and x stays untouched.
        if (scan.GetMatchedCount() != 1) {
            return false;
        }
        float f = 0.0f;
        scan.ReadFloat(f);
        x = f;
        return true;
    } catch (const YException&) {
        return false;
    }
}

// False means either unreadable text or a number that left the value as it was.
bool YFloatValue::SetDisplayText(const YString& text) {
    double x = 0.0;
    return ParseNumber(text, x) && SetValue(x);
}

void YFloatValue::Clamp() {
    float& v = *target_;
    // NaN is out of every range: it goes to the minimum like a low number.
    if (!(v >= min_)) {
        v = min_;
        changed_ = 1;
    } else if (v > max_) {
        v = max_;
        changed_ = 1;
    }
}

bool YFloatValue::Step(int32_t count, int32_t shift) {
    // The fine step doubles with each shift up to the coarse one: from 0.00025, shift 2 gives
    // 0.001, while shift 4 would give 0.004 and is held at 0.0025. The mask keeps the exponent in
    // 0 to 31.
    const float d = std::min(inc_ * std::ldexp(1.0f, shift & 31), maxinc_);
    return SetValue(double(Get() + float(count) * d));
}

double YFloatValue::ValueToNormalized(double x) const {
    // An empty range has one position; dividing by it would give NaN.
    if (!(max_ != min_)) {
        return 0.0;
    }
    const float fraction = (float(x) - min_) / (max_ - min_);
    // A NaN fraction fails the comparison and becomes 0, so the curve only sees 0 to 1.
    return CurveForward(fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f);
}

double YFloatValue::NormalizedToValue(double position) const {
    return double(float(CurveInverse(position)) * (max_ - min_) + min_);
}

YString YFloatValue::FormatNormalized(double position) const {
    const double x = NormalizedToValue(position);
    if (!format_.IsEmpty()) {
        try {
            return YFormatter(format_).AddDouble(x).Result();
        } catch (const YException&) {
            // A broken format from a description shows the plain number.
        }
    }
    return DoubleToText(x, 4);
}

double YFloatValue::ParseToNormalized(const YString& text) const {
    double x = 0.0;
    // Unreadable text gives position 0, which a caller can't tell from the minimum.
    return ParseNumber(text, x) ? ValueToNormalized(x) : 0.0;
}

bool YFloatValue::SetStep(int32_t step) {
    const int32_t c = GetStepCount();
    // Of 5 steps, step 2 is position 0.5. Fewer than two would divide by zero or less.
    return SetNormalized(c < 2 ? 0.0 : double(step) / double(c - 1));
}

// ---------------------------------------------------------------------------
// YPowerOfTwoParameterItem

int64_t YPowerOfTwoParameterItem::ExponentOf(int64_t m) {
    if (m < 2) {
        return m;
    }
    int64_t n = 1;
    // 1000 is halved eight times to 3, giving 9; 2048 is halved ten times to 2, giving 11.
    while (m > 3) {
        m /= 2;
        ++n;
    }
    return n;
}

YString YPowerOfTwoParameterItem::FormatNormalized(double position) const {
    const YIntValue& value = Value();
    const double x = value.GetMin() + (double(value.GetMax()) - double(value.GetMin())) * position;
    // Range 8 to 15 at position 0.5 gives 11.5, rounded to 12 and shown as 4096.
    const int32_t n = NearestEven(x);
    return IntToText(int64_t(uint32_t(1) << (uint32_t(n) & 31)), 10, 0, u' ');
}

double YPowerOfTwoParameterItem::ParseToNormalized(const YString& text) const {
    const YIntValue& value = Value();
    return value.ValueToNormalized(double(ExponentOf(lh::parameters::ParseLeadingInteger(text))));
}
