/*
 * Turns tempo values into text and back, with the bottom of the range standing for off. The off
 * state has no flag of its own: it is the value sitting at its minimum. Display and entry
 * therefore agree, as "Off" parses to position 0 and position 0 formats as "Off".
 */
#include "dsp/midi/YTempoParameterItem.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Serves two scales: a distance in bpm in IsOff, and a normalized position in FormatNormalized.
constexpr double kOffTolerance = 1e-10;
constexpr double kSecondsPerMinute = 60.0;
// Periods shorter than this count as this long.
constexpr double kShortestPeriod = 1.0;

}  // namespace

bool IsOffText(const YString& text) {
    return text.CompareNoCase(0, "Off"_ys, 0, std::numeric_limits<int32_t>::max()) == 0;
}

YBpmValue::YBpmValue(const YValueCell<double>& cell, double min, double max) : YValue(cell, min, max) {
    SetFormat("{0} bpm"_ys);
}

bool YBpmValue::SetFromSeconds(double seconds) {
    // A beat of 2 seconds gives 60 / 2 = 30 bpm. Taking the maximum first also keeps a zero or
    // negative length out of the division.
    SetValue(kSecondsPerMinute / std::max(seconds, kShortestPeriod));
    return true;
}

bool YTempoValue::IsOff() const { return std::fabs(Get() - GetMin()) <= kOffTolerance; }

YString YTempoValue::FormatValue() const { return IsOff() ? "Off"_ys : YBpmValue::FormatValue(); }

YString YTempoValue::FormatNormalized(double position) const {
    return position <= kOffTolerance ? "Off"_ys : YBpmValue::FormatNormalized(position);
}

double YTempoValue::ParseToNormalized(const YString& text) const {
    if (IsOffText(text)) {
        return 0.0;
    }
    return ValueToNormalized(text.ToDouble());
}

// Unlike ParseToNormalized, which only computes a position, this changes the value.
bool YTempoValue::SetDisplayText(const YString& text) { return SetValue(IsOffText(text) ? GetMin() : text.ToDouble()); }

YTempoParameterItem::YTempoParameterItem(double defaultValue, double min, double max)
    : YTypedItem<YTempoValue>(YValueCell<double>(defaultValue), min, max) {}
