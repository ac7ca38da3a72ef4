#pragma once
// Value classes of modulation's own items.
//
// YFloatValue: a real number held in single precision, for items that come in large
// arrays (the per-harmonic levels and phases of a shape editor block):
// current value, range, steps and default are floats, converted at the
// interface, and every change test compares the float values. It is
// stored with eight fixed decimals, so 0.3 reads back as the float it is.
#include <cstdint>

#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YValue.h"

class YFloatValue : public YValueBase {
public:
    // Fine steps are this share of the range, coarse steps ten fine ones.
    static constexpr float kFineStepOfRange = 0.00025f;
    static constexpr float kCoarseStepsPerFine = 10.0f;
    // Decimals of the storage text.
    static constexpr int8_t kStorageDecimals = 8;

    // "value": 0 in 0 .. 1, fine step 0.00025, coarse 0.0025, default 0,
    // no format, marked changed. set-up thread.
    YFloatValue();

    // audio thread; allocates nothing; never waits.
    float Get() const { return *target_; }
    // Reads and writes an owner's float from now on (marked changed).
    void BindNumber(float* where) {
        target_ = where;
        changed_ = 1;
    }
    bool IsChanged() const { return changed_ != 0; }
    void ClearChanged() { changed_ = 0; }
    // changed = 1, the number rounded to float, Clamp; true when the float
    // changed.
    bool SetValue(double x);
    float GetMin() const { return min_; }
    float GetMax() const { return max_; }
    // New bounds (in float), the value clamped and the steps derived.
    void SetRange(double min, double max);
    float GetDefault() const { return default_; }
    void SetDefault(double value) { default_ = float(value); }
    float GetInc() const { return inc_; }
    float GetMaxInc() const { return maxinc_; }
    void SetFormat(const YString& format) { format_ = format; }

    // --- the value interface ---------------------------------------------------
    YString GetText() const override;
    void SetText(const YString& text) override;
    bool ResetToDefault() override;
    bool IsDefault() const override;
    void LoadAttributes(YXmlNode& element) override;
    YValueKindTag GetKindTag() const override { return YValueKindTag::Real; }
    YString FormatValue() const override { return FormatNormalized(GetNormalized()); }
    bool SetDisplayText(const YString& text) override;
    void Clamp() override;
    bool Step(int32_t count, int32_t shift) override;
    bool StepFine(int32_t count) override { return SetValue(double(Get()) + count * double(inc_)); }
    double ValueToNormalized(double x) const override;
    double GetNormalized() const override { return max_ == min_ ? 0.0 : ValueToNormalized(Get()); }
    bool SetNormalized(double position) override { return SetValue(NormalizedToValue(position)); }
    YString FormatNormalized(double position) const override;
    double ParseToNormalized(const YString& text) const override;
    double GetCentreNormalized() const override { return CurveForward(centre_); }
    int32_t GetStepCount() const override { return steps_; }
    bool SetStep(int32_t step) override;
    double NormalizedToValue(double position) const;

private:
    // The number a text gives, through the format when there is one.
    bool ParseNumber(const YString& text, double& x) const;
    void DeriveIncrements();

    float number_ = 0.0f;
    float* target_ = &number_;
    uint8_t changed_ = 1;
    float min_ = 0.0f;
    float max_ = 1.0f;
    float inc_ = kFineStepOfRange;
    float maxinc_ = kCoarseStepsPerFine * kFineStepOfRange;
    float default_ = 0.0f;
    int32_t steps_ = 0;
    double centre_ = 0.0;
    YString format_;
};

// An integer setting n shown as 2^n (the pitch analyser's FFT size). A
// typed number m stands for floor(log2 m) from 2 on, for itself below.
class YPowerOfTwoParameterItem : public YIntParameterItem {
public:
    using YIntParameterItem::YIntParameterItem;
    YString GetValueText() const override { return FormatNormalized(GetNormalized()); }
    YString FormatNormalized(double position) const override;
    double ParseToNormalized(const YString& text) const override;
    // floor(log2 m) for m >= 2 (counted by halving), else m.
    static int64_t ExponentOf(int64_t m);
};
