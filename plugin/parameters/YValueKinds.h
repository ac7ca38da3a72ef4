#pragma once
// Value kinds: values whose scale or texts differ from the plain number.
// Each keeps the fields and operations of its base and changes only what
// its comment names. Threads as in YValue.h: the curve and position
// conversions are "audio thread; allocates nothing; never waits", texts
// allocate.
#include "core/strings/YString.h"
#include "plugin/parameters/YValue.h"

// A value with a curve between the range and positions; its fine steps are
// taken in positions.
class YCurvedValue : public YValue {
public:
    using YValue::YValue;
    bool StepFine(int32_t count) override { return StepFineInPositions(count); }
};

// A frequency on a logarithmic scale (min must be above 0), shown as
// "440 Hz" / "1.2 kHz" and typed with or without "kHz".
class YLogValue : public YCurvedValue {
public:
    // As YValue (cell, min, max), without a format.
    YLogValue(const YValueCell<double>& cell, double min, double max);

    double ValueToNormalized(double x) const override;
    double NormalizedToValue(double position) const override;
    void NormalizedToValues(double* positions, int32_t count) const override;
    void NormalizedToValuesFloat(float* positions, int32_t count) const override;
    void RangeChanged() override;
    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
    bool SetDisplayText(const YString& text) override;
    double ParseToNormalized(const YString& text) const override;
    // A period in seconds sets the frequency 1 / s.
    bool SetFromSeconds(double seconds) override;

private:
    void UpdateLogs();

    double lnMin_ = 0.0;
    double lnMax_ = 0.0;
};

// A frequency whose lowest setting means "off".
class YLogValueMinOff : public YLogValue {
public:
    YLogValueMinOff(const YValueCell<double>& cell, double min, double max);
    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
    const YString& GetOffText() const { return offText_; }
    void SetOffText(const YString& text) { offText_ = text; }

private:
    YString offText_;
};

// A frequency whose highest setting means "off".
class YLogValueMaxOff : public YLogValue {
public:
    YLogValueMaxOff(const YValueCell<double>& cell, double min, double max);
    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
    const YString& GetOffText() const { return offText_; }
    void SetOffText(const YString& text) { offText_ = text; }

private:
    YString offText_;
};

// A fraction shown and typed as a percentage.
class YPercentValue : public YValue {
public:
    using YValue::YValue;
    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
    bool SetDisplayText(const YString& text) override;
    double ParseToNormalized(const YString& text) const override;
};

// A value on a fourth-power curve (fourth root from the range to positions),
// stepped finely in positions.
class YQuarticCurveValue : public YValue {
public:
    using YValue::YValue;
    double CurveForward(double fraction) const override;
    double CurveInverse(double position) const override;
    void CurveInverseArray(double* positions, int32_t count) const override;
    void CurveInverseArrayFloat(float* positions, int32_t count) const override;
    bool StepFine(int32_t count) override { return StepFineInPositions(count); }
};

// Seconds shown and typed in milliseconds, on a fourth-power curve.
class YTimeValue : public YQuarticCurveValue {
public:
    // Range 0 to 1 s without a format.
    YTimeValue();
    YTimeValue(const YValueCell<double>& cell, double min, double max);

    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
    bool SetDisplayText(const YString& text) override;
    double ParseToNormalized(const YString& text) const override;
    bool SetFromSeconds(double seconds) override { return SetValue(seconds); }
};

// A time whose lowest setting shows the off text.
class YTimeValueOff : public YTimeValue {
public:
    YTimeValueOff();
    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
    const YString& GetOffText() const { return offText_; }
    void SetOffText(const YString& text) { offText_ = text; }

private:
    YString offText_;
};

// A time on a square curve whose lowest setting shows the off text.
class YSqrtTimeValueOff : public YTimeValueOff {
public:
    YSqrtTimeValueOff() = default;
    double CurveForward(double fraction) const override;
    double CurveInverse(double position) const override;
    void CurveInverseArray(double* positions, int32_t count) const override;
    void CurveInverseArrayFloat(float* positions, int32_t count) const override;
};

// A plain number on a fourth-power curve whose highest setting shows the
// off text.
class YQuarticValueOff : public YQuarticCurveValue {
public:
    // Range 0 to 1 without a format.
    YQuarticValueOff();

    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
    const YString& GetOffText() const { return offText_; }
    void SetOffText(const YString& text) { offText_ = text; }

private:
    YString offText_;
};

// The square root of a linear gain, shown and typed in decibels.
class YSqrtGainValue : public YValue {
public:
    using YValue::YValue;
    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
    bool SetDisplayText(const YString& text) override;
    double ParseToNormalized(const YString& text) const override;
};

// A ratio b on a square curve: "4.00 : 1" from 1 up, "1 : 1.50" below
// (shown as 2 - b), "Infinity" at 20.
class YRatioValue : public YValue {
public:
    using YValue::YValue;
    double CurveForward(double fraction) const override;
    double CurveInverse(double position) const override;
    void CurveInverseArray(double* positions, int32_t count) const override;
    void CurveInverseArrayFloat(float* positions, int32_t count) const override;
    bool StepFine(int32_t count) override { return StepFineInPositions(count); }
    YString FormatValue() const override { return FormatNormalized(GetNormalized()); }
    YString FormatNormalized(double position) const override;
    bool SetDisplayText(const YString& text) override { return SetNormalized(ParseToNormalized(text)); }
    double ParseToNormalized(const YString& text) const override;
};

// A number around zero, shown with its sign and "0" near zero.
class YSignedValue : public YValue {
public:
    // As YValue (cell, min, max) with the format "{0;+.02}" and centre 0.5.
    YSignedValue(const YValueCell<double>& cell, double min, double max);
    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
};

// A stereo position from -1 to 1, shown as "center", "50% left" ...
class YPanValue : public YValue {
public:
    using YValue::YValue;
    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
};

// An exponent shown as the power of two it stands for (sizes, factors).
class YPowerOfTwoValue : public YIntValue {
public:
    using YIntValue::YIntValue;
    YString FormatNormalized(double position) const override;
    bool SetDisplayText(const YString& text) override;
    double ParseToNormalized(const YString& text) const override;

protected:
    YString FormatNumber(int32_t x) const override;

private:
    // floor(log2 b) for b >= 2, else 0.
    static int32_t ExponentOf(int64_t b);
};
