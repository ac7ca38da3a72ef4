#pragma once
// A tempo setting in beats per minute whose lowest setting means "follow
// the host": the value shows "Off" there, and takes a tempo from the
// length of one beat.
#include "plugin/parameters/YParameterItem.h"

// Whether a typed text names the off setting: "Off" in any case.
bool IsOffText(const YString& text);

// Beats per minute, shown as "{0} bpm"; the steps follow the range (a fine
// step of a 4000th of it, coarse steps of ten fine ones).
class YBpmValue : public YValue {
public:
    YBpmValue(const YValueCell<double>& cell, double min, double max);

    // The tempo of a beat lasting seconds; a beat counts as lasting at
    // least one second, so every period below that gives 60 bpm. Clamped
    // into the range; always true. GUI or set-up thread.
    bool SetFromSeconds(double seconds) override;
};

// A bpm value whose minimum reads "Off", as does every position up to 1e-10.
class YTempoValue : public YBpmValue {
public:
    using YBpmValue::YBpmValue;

    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
    // "Off" (any case) is the minimum; other texts are read as a number.
    double ParseToNormalized(const YString& text) const override;
    bool SetDisplayText(const YString& text) override;
    // Whether the value is at its minimum. audio thread; allocates nothing.
    bool IsOff() const;
};

class YTempoParameterItem : public YTypedItem<YTempoValue> {
public:
    YTempoParameterItem(double defaultValue, double min, double max);

    YString GetValueText() const override { return value_.FormatValue(); }
    YString FormatNormalized(double position) const override { return value_.FormatNormalized(position); }
    double ParseToNormalized(const YString& text) const override { return value_.ParseToNormalized(text); }
};
