#pragma once
// Value kinds of the reverb module's slots and globals, and the items that
// carry them: the mix of two signals read as two percentages, the widening
// factor whose bottom reads "Mono", and the right-channel delay that is fine
// around zero.
#include <cstdint>

#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YValueKinds.h"

// One number in [0, 2] shown as the shares of two signals:
// {0} = rint(min(v, 1) x 100), {1} = rint(min(2 - v, 1) x 100).
class YMixValue : public YPercentValue {
public:
    YMixValue(const YValueCell<double>& cell, double min, double max);
    YString FormatValue() const override { return FormatMix(Get()); }
    YString FormatNormalized(double position) const override { return FormatMix(NormalizedToValue(position)); }
    // The two percentages of v in the value's format; a share outside the
    // 32-bit range (NaN among them) shows the most negative integer.
    YString FormatMix(double v) const;
};

// The previous slot's output against the dry input.
class YInputMixValue : public YMixValue {
public:
    YInputMixValue(const YValueCell<double>& cell, double min, double max);
};

// This slot's output against the previous slot's output.
class YOutputMixValue : public YMixValue {
public:
    YOutputMixValue(const YValueCell<double>& cell, double min, double max);
};

template <class V>
class YMixParameterItem : public YRangedItem<V> {
public:
    using YRangedItem<V>::YRangedItem;
};
using YInputMixParameterItem = YMixParameterItem<YInputMixValue>;
using YOutputMixParameterItem = YMixParameterItem<YOutputMixValue>;

// A stereo width factor: -1 makes the signal mono, 0 leaves it, 2 widens.
class YWideningValue : public YPercentValue {
public:
    YWideningValue(const YValueCell<double>& cell, double min, double max);
    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
    // The control position of the value 0.
    double GetCentrePosition() const { return centrePosition_; }

private:
    double centrePosition_ = 0.0;
};

class YWideningParameterItem : public YRangedItem<YWideningValue> {
public:
    using YRangedItem::YRangedItem;
};

// Seconds, fine around zero delay and coarse towards the ends: positions
// follow 0.5 + 0.5 sign(u) |u|^(1/4) of u = 2n - 1.
class YRightDelayValue : public YTimeValue {
public:
    using YTimeValue::YTimeValue;
    double CurveForward(double fraction) const override;
    double CurveInverse(double position) const override;
    void CurveInverseArray(double* positions, int32_t count) const override;
    void CurveInverseArrayFloat(float* positions, int32_t count) const override;
};

// A tap's time: a fraction of its slot's Length on the time curve, shown
// and typed as a percentage of that Length (a time in ms would mislead,
// since the same tap moves with Length).
class YTapTimeValue : public YTimeValue {
public:
    using YTimeValue::YTimeValue;
    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
    bool SetDisplayText(const YString& text) override;
    double ParseToNormalized(const YString& text) const override;
};

class YRightDelayParameterItem : public YRangedItem<YRightDelayValue> {
public:
    using YRangedItem::YRangedItem;
};
