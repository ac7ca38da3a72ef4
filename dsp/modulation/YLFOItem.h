#pragma once
// The real item of a modulator: a ranged item with the text its setting is
// shown with where its value kind has none of its own.
#include <cstdint>

#include "plugin/parameters/YParameterItem.h"

// How a real item shows its value where its value kind does not.
enum class YLFOShown : uint8_t { kOwn, kFrequency, kPhase, kGainDb, kMilliseconds };

// A real item of a modulator with its own text where its kind needs one.
template <class V>
class YLFOItem : public YRangedItem<V> {
public:
    YLFOItem(YLFOShown shown, const YRange& range) : YRangedItem<V>(range), shown_(shown) {}
    YString GetValueText() const override { return FormatNormalized(this->GetNormalized()); }
    YString FormatNormalized(double position) const override;

private:
    YLFOShown shown_;
};
