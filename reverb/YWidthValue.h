#pragma once
// The stereo width that modules outside the reverb share with it: -1 makes
// the signal mono, 0 leaves it, 2 triples its side signal. The value is the
// reverb's widening value at this one range; its bottom reads "Mono".
#include "plugin/parameters/YParameterItem.h"
#include "reverb/YReverbValues.h"

class YWidthValue : public YWideningValue {
public:
    static constexpr double kMin = -1.0;
    static constexpr double kMax = 2.0;
    explicit YWidthValue(const YValueCell<double>& cell) : YWideningValue(cell, kMin, kMax) {}
};

// A width item at its neutral default.
class YWidthParameterItem : public YTypedItem<YWidthValue> {
public:
    YWidthParameterItem() : YTypedItem<YWidthValue>(YValueCell<double>(0.0)) {}
};
