#pragma once
// The parameter items peculiar to multiband plug-ins: the crossover limit
// (a point between two bands, kept as log10 of its frequency) whose text
// follows the crossover type through a display form, the transient
// resolution's time on a square curve, and the band switches that the
// plug-in's own setters show without firing their handlers.
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YValueKinds.h"

class YCrossoverLimitItem;

// log10 of a frequency in Hz. Its texts go through the owning item's
// display form when one is set (a level, a panorama, a percentage), else
// they are frequencies. GUI thread; allocates
class YCrossoverLimitValue : public YValue {
public:
    YCrossoverLimitValue(const YValueCell<double>& cell, double min, double max);

    YString FormatValue() const override;
    YString FormatNormalized(double position) const override;
    bool SetDisplayText(const YString& text) override { return SetNormalized(ParseToNormalized(text)); }
    // A frequency text (with or without "kHz"); 0 or below gives the low
    // end. With a form, the form reads it.
    double ParseToNormalized(const YString& text) const override;
    // A period t in seconds sets the frequency 1 / t; refused (false, the
    // value unchanged) for t of 1e-10 s or less.
    bool SetFromSeconds(double seconds) override;

    // The form and the lock of the item the value belongs to.
    YValueBase* GetDisplayForm() const;
    YCriticalSection& GetLock() const;

private:
    friend class YCrossoverLimitItem;
    YCrossoverLimitItem* item_ = nullptr;
};

class YCrossoverLimitItem : public YTypedItem<YCrossoverLimitValue> {
public:
    // 20 Hz .. 20 kHz, 440 Hz by default.
    static constexpr double kMinLog = 1.3010299956639813;
    static constexpr double kMaxLog = 4.301029995663981;
    static constexpr double kDefaultLog = 2.6434526764861874;
    static constexpr double kFineStep = 0.00075;

    YCrossoverLimitItem();

    YString GetValueText() const override { return TypedValue().FormatValue(); }
    YString FormatNormalized(double position) const override { return TypedValue().FormatNormalized(position); }
    double ParseToNormalized(const YString& text) const override { return TypedValue().ParseToNormalized(text); }

    // The form whose texts stand for the limit's position, or null for
    // frequencies; not owned. Changed by the crossover set-up under the
    // item's lock. set-up or GUI thread; waits for a text in progress
    void SetDisplayForm(YValueBase* form);
    YValueBase* GetDisplayForm() const { return displayForm_; }
    // Re-entrant: the value's texts take it again.
    YCriticalSection& GetLock() const { return lock_; }

private:
    mutable YCriticalSection lock_;
    YValueBase* displayForm_ = nullptr;
};

// Seconds shown and typed in milliseconds, on a square curve.
class YQuadraticTimeValue : public YTimeValue {
public:
    using YTimeValue::YTimeValue;
    double CurveForward(double fraction) const override;
    double CurveInverse(double position) const override { return position * position; }
    void CurveInverseArray(double* positions, int32_t count) const override;
    void CurveInverseArrayFloat(float* positions, int32_t count) const override;
};

// A band's mute or bypass switch; the plug-in's own setters show their
// value on it without running its handlers again.
class YBandSwitchItem : public YSwitchParameterItem {
public:
    // any thread; allocates nothing; never waits
    void Show(bool on) { SetOnOff(on, false); }
};
