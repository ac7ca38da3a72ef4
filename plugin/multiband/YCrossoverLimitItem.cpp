/*
 * Turns a crossover limit into text and back, through the owning item's display form when one is
 * set and as a frequency otherwise. The item's constructor links its value to itself, which is how
 * the value finds the form and the lock. Text calls hold that lock, so SetDisplayForm cannot swap
 * the form halfway through one. Times on the square curve are mapped here too.
 */
#include "plugin/multiband/YCrossoverLimitItem.h"

#include <cmath>

#include "core/text/ValueText.h"

namespace {

// A period at or below this sets no frequency.
constexpr double kMinPeriod = 1e-10;

}  // namespace

// ---------------------------------------------------------------------------
// YCrossoverLimitValue

YCrossoverLimitValue::YCrossoverLimitValue(const YValueCell<double>& cell, double min, double max)
    : YValue(cell, min, max) {}

YValueBase* YCrossoverLimitValue::GetDisplayForm() const {
    return item_ != nullptr ? item_->GetDisplayForm() : nullptr;
}

// Needs an owning item; the text methods test item_ before they use its lock.
YCriticalSection& YCrossoverLimitValue::GetLock() const { return item_->GetLock(); }

YString YCrossoverLimitValue::FormatValue() const {
    return FormatNormalized(GetMax() > GetMin() ? GetNormalized() : 0.0);
}

YString YCrossoverLimitValue::FormatNormalized(double position) const {
    YScopedLock lock;
    lock.AcquireOptional(item_ != nullptr ? &item_->GetLock() : nullptr);
    if (YValueBase* form = GetDisplayForm()) {
        return form->FormatNormalized(position);
    }
    // The position is linear in log10: halfway from 20 Hz to 20 kHz is about 2.801, or 632 Hz.
    return FormatFrequency(std::pow(10.0, GetMin() + position * (GetMax() - GetMin())));
}

double YCrossoverLimitValue::ParseToNormalized(const YString& text) const {
    YScopedLock lock;
    lock.AcquireOptional(item_ != nullptr ? &item_->GetLock() : nullptr);
    if (YValueBase* form = GetDisplayForm()) {
        return form->ParseToNormalized(text);
    }
    const double hz = ParseFrequencyText(text);
    return hz > 0.0 ? ValueToNormalized(std::log10(hz)) : 0.0;
}

bool YCrossoverLimitValue::SetFromSeconds(double seconds) {
    // Written as a negated test so that NaN is refused too. A period of 0.001 s gives 1000 Hz,
    // stored as 3.
    if (!(seconds - kMinPeriod > 0.0)) {
        return false;
    }
    SetValue(std::log10(1.0 / seconds));
    return true;
}

// ---------------------------------------------------------------------------
// YCrossoverLimitItem

YCrossoverLimitItem::YCrossoverLimitItem() : YTypedItem(YValueCell<double>(kDefaultLog), kMinLog, kMaxLog) {
    // Until this is set, the value has no form or lock and shows frequencies.
    value_.item_ = this;
    value_.SetDefault(kDefaultLog);
    value_.SetIncrements(kFineStep, 10 * kFineStep);
    value_.SetFormat(YString());
}

void YCrossoverLimitItem::SetDisplayForm(YValueBase* form) {
    YScopedLock lock(lock_);
    displayForm_ = form;
}

// ---------------------------------------------------------------------------
// YQuadraticTimeValue

double YQuadraticTimeValue::CurveForward(double fraction) const { return std::sqrt(fraction); }

void YQuadraticTimeValue::CurveInverseArray(double* positions, int32_t count) const {
    for (int32_t i = 0; i < count; ++i) {
        positions[i] *= positions[i];
    }
}

void YQuadraticTimeValue::CurveInverseArrayFloat(float* positions, int32_t count) const {
    for (int32_t i = 0; i < count; ++i) {
        positions[i] *= positions[i];
    }
}
