#pragma once
// The dynamic equaliser's host parameters: seventeen per band (the seven
// band items every equaliser has, then the band's dynamics), and the texts
// of a band width that reads as a Q or, for the higher-order shelves, as a
// percentage.
#include "dsp/equalizer/YEqBandItems.h"

#include <cstdint>

class YParameterRegistry;

namespace lh::dsp {

class YDynamicEq;
class YDynamicEqBand;

// The text of width position p for a band of `type` (-1: no band, a Q).
YString FormatBandWidth(int32_t type, double p);
// The width position of a text for a band of `type` (-1: a Q), 0..1.
double ParseBandWidth(int32_t type, const YString& text);

// The band width item: its texts follow the type of the band it shows.
class YEqBandQParameterItem : public YEqBandValueItem<YBandQParameterItem> {
public:
    using YEqBandValueItem::YEqBandValueItem;
    YString GetValueText() const override;
    YString FormatNormalized(double position) const override;
    double ParseToNormalized(const YString& text) const override;

    const YDynamicEqBand* band = nullptr;
};

// A fraction shown as a percentage.
class YEqPercentParameterItem : public YEqBandValueItem<YPercentParameterItem> {
public:
    using YEqBandValueItem::YEqBandValueItem;
    YString GetValueText() const override;
};

// A time shown in milliseconds.
class YEqTimeParameterItem : public YEqBandValueItem<YTimeParameterItem> {
public:
    using YEqBandValueItem::YEqBandValueItem;
    YString GetValueText() const override;
};

// A time whose lowest setting reads "Auto".
class YEqAutoTimeParameterItem : public YEqTimeParameterItem {
public:
    using YEqTimeParameterItem::YEqTimeParameterItem;
    YString GetValueText() const override;
    YString FormatNormalized(double position) const override;
};

// The cut pair's frequency: "Off" at the bottom of its range (high-pass)
// or at the top (low-pass), else the frequency.
class YEqPassFrequencyParameterItem : public YEqBandValueItem<YLogFrequencyParameterItem> {
public:
    YEqPassFrequencyParameterItem(bool highPass, double defaultValue);
    YString GetValueText() const override;
    YString FormatNormalized(double position) const override;

private:
    bool IsOff(double value) const;
    bool highPass_;
};

// The equaliser's four cut-pair parameters.
struct YEqPassParameters {
    YEqPassParameters();
    YEqPassFrequencyParameterItem HighPass;
    YEqBandTypeItem HighPassType;
    YEqPassFrequencyParameterItem LowPass;
    YEqBandTypeItem LowPassType;
};

// One band's seventeen items; the group is itself the Enable switch.
class YEqBandParameterGroup : public YEqBandSwitchItem {
public:
    YEqBandParameterGroup();

    YEqBandValueItem<YLogFrequencyParameterItem> Frequency;
    YEqBandValueItem<YDoubleParameterItem> Gain;
    YEqBandQParameterItem Q;
    YEqBandTypeItem Type;
    YEqPercentParameterItem Harmonics;
    YEqBandValueItem<YDoubleParameterItem> Semitones;
    YEqBandValueItem<YDoubleParameterItem> Dynamics;
    YEqAutoTimeParameterItem Attack;
    YEqAutoTimeParameterItem Release;
    YEqTimeParameterItem RMSLength;
    YEqTimeParameterItem PeakHold;
    YEqBandValueItem<YSqrtLevelParameterItem> Threshold;
    YEqBandValueItem<YDoubleParameterItem> LevelGain;
    YEqPercentParameterItem LinkChannels;
    YEqTimeParameterItem DetectorDelay;
    YEqPercentParameterItem Transient;

    static constexpr int32_t kItemCount = 17;
    // The items in their fixed order, Enable first.
    YParameterItem* Item(int32_t index);
};

// The section holding every band's group.
class YDynamicEqBandParameters {
public:
    YDynamicEqBandParameters() = default;
    YDynamicEqBandParameters(const YDynamicEqBandParameters&) = delete;
    YDynamicEqBandParameters& operator=(const YDynamicEqBandParameters&) = delete;

    // One group per band of the owner, "Enable 1" to "Transient N"; a
    // non-empty prefix replaces the section's. set-up thread; allocates.
    void Create(YDynamicEq* owner, const YString& prefix);
    // Points every group's items at its band's fields (the applied copies
    // as targets of the four ramped items). set-up thread; allocates nothing.
    void BindBands();
    // Adds every item under "prefix - EQ n". set-up thread; allocates.
    void RegisterParameters(YParameterRegistry& registry);

    YDynamicEq* owner = nullptr;
    YString prefix;
    int32_t number = 0;
    bool automatable = true;
    YOwnedPointerArray<YEqBandParameterGroup> groups;

private:
    void DefineGroup(YEqBandParameterGroup& group, int32_t n, int32_t bandCount);
};

}  // namespace lh::dsp
