/*
 * Builds the host parameters of the dynamic equaliser's bands, ties them to the band fields they
 * control and turns widths, times and cut frequencies into text. Create makes and defines one
 * group per band, BindBands then points the items at the owner's bands, and RegisterParameters
 * hands them to the registry. Groups and bands are matched by position, and within a group the
 * item index ties names, flags and option numbers together. The width texts also depend on the
 * type of the bound band, so they follow the band's state as well as the item's value.
 */
#include "dsp/dynamiceq/YDynamicEqParameters.h"

#include "core/text/NumberText.h"
#include "core/text/ValueText.h"
#include "core/text/YFormatter.h"
#include "dsp/dynamiceq/YDynamicEq.h"
#include "plugin/parameters/YParameterRegistry.h"

#include <algorithm>
#include <cmath>

namespace lh::dsp {

namespace {

// Design codes whose width reads as a Q; the others (the higher-order
// shelves, codes 2 to 5) read as a percentage.
constexpr uint32_t kQCodeMask = 0x3F8C3;
// An absolute margin, applied to item values in some tests and to 0..1 host positions in others.
constexpr double kAutoTolerance = 1e-10;
// The sections' number option of the detector items, and of Transient.
constexpr int32_t kDetectorNumber = 120000;
constexpr int32_t kTransientNumber = 150000;

const char* const kTypeNames[kEqBandTypeCount] = {"Peak",       "PeakAnalog",  "BandShelfHO", "BandShelfOrderHO",
                                                  "LowShelfHO", "HighShelfHO", "LowShelf",    "HighShelf",
                                                  "LowSlope",   "HighSlope",   "BandPass",    "Notch",
                                                  "LowPass",    "HighPass",    "AllPass"};

// In the order of YEqBandParameterGroup::Item, as DefineGroup pairs the two by index. A name also
// forms the parameter's id, so rewording one changes that id.
const char* const kNames[YEqBandParameterGroup::kItemCount] = {
    "Enable",        "Frequency",      "Gain",     "Q",          "Type",      "Harmonics", "Harmonics semitones",
    "Dynamics",      "Attack",         "Release",  "RMS Length", "Peak hold", "Threshold", "Level gain",
    "Link channels", "Detector delay", "Transient"};

bool ReadsAsQ(int32_t type) {
    // No band (-1) takes code 0, whose mask bit is set, so it reads as a Q.
    const int32_t code = type < 0 ? 0 : EqDesignCodeOfType(type);
    // A negative code is caught before the shift, which would be undefined for it. Code 6 shifts
    // the mask to 0xFE3, lowest bit 1, a Q; code 2 gives 0xFE30, lowest bit 0, a percentage.
    return code < 0 || ((kQCodeMask >> code) & 1u) != 0;
}

YString Numbered(const char* name, int32_t n) {
    YString text = YString::Literal(name);
    text += " "_ys;
    text += IntToText(n, 10, 0, u' ');
    return text;
}

// Range, default and current value, the steps following the range.
void SetRangeAndDefault(YValue& value, double min, double max, double x) {
    value.SetRange(min, max);
    value.SetDefault(x);
    value.MarkChanged();
    value.SetValue(x);
}

int32_t TypeOf(const YDynamicEqBand* band) { return band != nullptr ? band->type : -1; }

}  // namespace

YString FormatBandWidth(int32_t type, double p) {
    if (ReadsAsQ(type)) return FormatBandQ(p);
    // Two decimals: the shelves' widths are set finely ("87.46%").
    return YFormatter("{0.2}%"_ys).AddDouble(p * 100.0).Result();
}

double ParseBandWidth(int32_t type, const YString& text) {
    const double x = text.ToDouble();
    // The Q scale runs backwards: 20 gives position 0 and 0.05 gives (-1)^4 = 1, the even power
    // removing the sign; 10.025 gives (-0.5)^4 = 0.0625. A percentage of 87.46 gives 0.8746.
    const double p = ReadsAsQ(type) ? std::pow((x - 20.0) / 19.95, 4.0) : x * 0.01;
    // Infinity and NaN both become 0, while a finite value out of range goes to the nearer end: a
    // Q of 0 comes out just above 1 and is held at 1.
    return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

// The type is looked up at each call, so the same width can change from a Q to a percentage when
// the band's type changes.
YString YEqBandQParameterItem::GetValueText() const { return FormatBandWidth(TypeOf(band), Value().Get()); }

YString YEqBandQParameterItem::FormatNormalized(double position) const {
    return FormatBandWidth(TypeOf(band), Value().NormalizedToValue(position));
}

double YEqBandQParameterItem::ParseToNormalized(const YString& text) const {
    return Value().ValueToNormalized(ParseBandWidth(TypeOf(band), text));
}

YString YEqPercentParameterItem::GetValueText() const { return FormatPercent(Value().Get()); }

YString YEqTimeParameterItem::GetValueText() const { return FormatTimeMs(Value().Get()); }

YString YEqAutoTimeParameterItem::GetValueText() const {
    return Value().Get() <= Value().GetMin() + kAutoTolerance ? "Auto"_ys : FormatTimeMs(Value().Get());
}

YString YEqAutoTimeParameterItem::FormatNormalized(double position) const {
    // Converted first, so that the margin is in value units as in GetValueText and both texts turn
    // to "Auto" at the same point.
    const double x = Value().NormalizedToValue(position);
    return x <= Value().GetMin() + kAutoTolerance ? "Auto"_ys : FormatTimeMs(x);
}

YEqPassFrequencyParameterItem::YEqPassFrequencyParameterItem(bool highPass, double defaultValue)
    : YEqBandValueItem(YRange{defaultValue, kEqMinLogFrequency, kEqMaxLogFrequency}), highPass_(highPass) {}

// Each cut has one end that means off: the lowest frequency for the high-pass, the highest for the
// low-pass.
bool YEqPassFrequencyParameterItem::IsOff(double value) const {
    return highPass_ ? value <= Value().GetMin() + kAutoTolerance : value + kAutoTolerance >= Value().GetMax();
}

YString YEqPassFrequencyParameterItem::GetValueText() const {
    return IsOff(Value().Get()) ? "Off"_ys : FormatLogFrequency(Value().Get());
}

YString YEqPassFrequencyParameterItem::FormatNormalized(double position) const {
    // Compares the host position with 0 or 1 directly, so the result does not depend on rounding
    // in NormalizedToValue.
    const bool off = highPass_ ? position <= kAutoTolerance : position + kAutoTolerance >= 1.0;
    return off ? "Off"_ys : FormatLogFrequency(Value().NormalizedToValue(position));
}

// Both defaults lie at the end that reads "Off".
YEqPassParameters::YEqPassParameters() : HighPass(true, kEqMinLogFrequency), LowPass(false, kEqMaxLogFrequency) {}

// Each range lists default, minimum, maximum. Q and LinkChannels get theirs here alone;
// DefineGroup sets the ranges of the other value items again.
YEqBandParameterGroup::YEqBandParameterGroup()
    : Frequency(YRange{kEqMinLogFrequency, kEqMinLogFrequency, kEqMaxLogFrequency}),
      Gain(YRange{0.0, -kEqMaxGainDb, kEqMaxGainDb}),
      Q(YRange{kEqDefaultWidth, 0.0, 1.0}),
      Harmonics(YRange{0.0, -1.0, 1.0}),
      Semitones(YRange{12.0, 1.0, 48.0}),
      Dynamics(YRange{0.0, -kEqMaxGainDb, kEqMaxGainDb}),
      Attack(YRange{0.0, 0.0, 1.0}),
      Release(YRange{0.0, 0.0, 10.0}),
      RMSLength(YRange{kEqDefaultDetectorWindow, 0.0, 1.0}),
      PeakHold(YRange{kEqDefaultDetectorWindow, 0.0, 1.0}),
      Threshold(YRange{0.0, 0.0, 1.0}),
      LevelGain(YRange{0.0, -kEqMaxGainDb, kEqMaxGainDb}),
      LinkChannels(YRange{1.0, 0.0, 1.0}),
      DetectorDelay(YRange{0.0, 0.0, 1.0}),
      Transient(YRange{0.0, 0.0, 1.0}) {
    Semitones.Value().SetFormat("{0.2}"_ys);
}

YParameterItem* YEqBandParameterGroup::Item(int32_t index) {
    YParameterItem* items[kItemCount] = {
        this,     &Frequency, &Gain,     &Q,         &Type,      &Harmonics,    &Semitones,     &Dynamics, &Attack,
        &Release, &RMSLength, &PeakHold, &Threshold, &LevelGain, &LinkChannels, &DetectorDelay, &Transient};
    // The caller keeps index within 0 to kItemCount - 1.
    return items[index];
}

void YDynamicEqBandParameters::DefineGroup(YEqBandParameterGroup& group, int32_t n, int32_t bandCount) {
    const YString info;
    for (int32_t i = 0; i < YEqBandParameterGroup::kItemCount; ++i) {
        const YString id = Numbered(kNames[i], n);
        YParameterItem& item = *group.Item(i);
        if (i == 0) {
            group.Define(nullptr, id, id, info, true, 0, false);
        } else if (i == 4) {
            group.Type.Define(nullptr, id, id, info, 0);
        } else {
            // An unchecked cast: it holds because only Enable (0) and Type (4) are of another
            // kind. A new item that is not a YTypedParameterItem needs its own branch.
            static_cast<YTypedParameterItem&>(item).Define(nullptr, id, id, info);
        }
        // The alternative name carries no band number: "Gain" for the item whose id is "Gain 3".
        item.SetAlternativeName(i == 6 ? "Semitones"_ys : YString::Literal(kNames[i]));
        item.ChangeFlags(2, YParameterItem::kUsesAlternativeName, 0);
        // The section's number counts only where it is higher. With number 0, items 10, 11, 13, 14
        // and 15 get 120000, Transient 150000 and the rest, Threshold (12) included, 0; with
        // 130000 only Transient differs from it.
        const int32_t option = i == 16                         ? std::max(number, kTransientNumber)
                               : i >= 10 && i <= 15 && i != 12 ? std::max(number, kDetectorNumber)
                                                               : number;
        item.SetOptionValue(option);
        // automatable and number are read while the group is defined, so they must be set before
        // Create.
        item.ChangeFlags(0, automatable ? YParameterItem::kHostAutomation : 0, YParameterItem::kHostAutomation);
        // The four items with applied copies glide; the rest reach the band at once.
        const bool ramped = i == 1 || i == 2 || i == 3 || i == 7;
        // Indexes 1, 2, 3 and 7 are Frequency, Gain, Q and Dynamics, and must stay the ones
        // BindBands gives a separate applied target.
        item.ChangeFlags(0, ramped ? YParameterItem::kModulationBlock : YParameterItem::kImmediate, 0);
    }
    // Spreads the bands evenly over the log range without touching its ends: four bands start at
    // 0.2, 0.4, 0.6 and 0.8 of it, a single band at the middle.
    const double share = double(n) / double(bandCount + 1);
    SetRangeAndDefault(group.Frequency.Value(), kEqMinLogFrequency, kEqMaxLogFrequency,
                       kEqMinLogFrequency + (kEqMaxLogFrequency - kEqMinLogFrequency) * share);
    SetRangeAndDefault(group.Gain.Value(), -kEqMaxGainDb, kEqMaxGainDb, 0.0);
    group.Type.Value().SetEntries(kTypeNames, kEqBandTypeCount);
    group.Type.Value().SetIndex(0);
    SetRangeAndDefault(group.Harmonics.Value(), -1.0, 1.0, 0.0);
    SetRangeAndDefault(group.Semitones.Value(), 1.0, 48.0, 12.0);
    SetRangeAndDefault(group.Dynamics.Value(), -kEqMaxGainDb, kEqMaxGainDb, 0.0);
    SetRangeAndDefault(group.Attack.Value(), 0.0, 1.0, 0.0);
    SetRangeAndDefault(group.Release.Value(), 0.0, 10.0, 0.0);
    SetRangeAndDefault(group.RMSLength.Value(), 0.0, 1.0, kEqDefaultDetectorWindow);
    SetRangeAndDefault(group.PeakHold.Value(), 0.0, 1.0, kEqDefaultDetectorWindow);
    SetRangeAndDefault(group.Threshold.Value(), 0.0, 1.0, 0.0);
    SetRangeAndDefault(group.LevelGain.Value(), -kEqMaxGainDb, kEqMaxGainDb, 0.0);
    SetRangeAndDefault(group.DetectorDelay.Value(), 0.0, 1.0, 0.0);
    SetRangeAndDefault(group.Transient.Value(), 0.0, 1.0, 0.0);
    for (int32_t i = 1; i < YEqBandParameterGroup::kItemCount; ++i) group.Item(i)->SyncTarget();
}

void YDynamicEqBandParameters::Create(YDynamicEq* equalizer, const YString& groupPrefix) {
    // The equaliser must not be null here, and its bandCount must already be final. Groups are
    // appended, so a second call would add to the first set.
    owner = equalizer;
    if (!groupPrefix.IsEmpty()) prefix = groupPrefix;
    const int32_t count = owner->bandCount;
    for (int32_t n = 1; n <= count; ++n) {
        YEqBandParameterGroup* group = groups.Append(new YEqBandParameterGroup());
        DefineGroup(*group, n, count);
        // Casts across from the parameter base to the link base; the reference form throws
        // std::bad_cast for an item without that link. Enable is the group itself and needs no
        // cast.
        for (int32_t i = 1; i < YEqBandParameterGroup::kItemCount; ++i)
            dynamic_cast<YEqBandItemLink&>(*group->Item(i)).model = owner;
        group->model = owner;
    }
}

void YDynamicEqBandParameters::BindBands() {
    if (owner == nullptr) return;
    // Covers the case of fewer bands than groups: the surplus groups stay unbound.
    const int32_t n = std::min(owner->bandList.GetCount(), groups.GetCount());
    for (int32_t i = 0; i < n; ++i) {
        YDynamicEqBand& band = owner->Band(i);
        YEqBandParameterGroup& g = *groups[i];
        YEqBandDynamics& d = band.Dynamics;
        g.BindTarget(&band.enabled);
        // `current` is the field the item's value lives in, `target` the one its changes are
        // delivered to. They differ only for the four ramped items; the others pass one field
        // twice.
        const auto bind = [](auto& item, double* current, double* target) {
            item.Value().BindNumber(current);
            item.BindTarget(target);
        };
        bind(g.Frequency, &band.frequency, &band.appliedFrequency);
        bind(g.Gain, &band.gain, &band.appliedGain);
        bind(g.Q, &band.width, &band.appliedWidth);
        // Gives the width texts their type. The raw pointer must be renewed by another BindBands
        // if the bands are ever rebuilt.
        g.Q.band = &band;
        g.Type.Value().BindIndex(&band.type);
        bind(g.Harmonics, &band.harmonicDecay, &band.harmonicDecay);
        bind(g.Semitones, &band.harmonicInterval, &band.harmonicInterval);
        bind(g.Dynamics, &d.Depth, &band.appliedDepth);
        bind(g.Attack, &d.Attack, &d.Attack);
        bind(g.Release, &d.Release, &d.Release);
        bind(g.RMSLength, &d.RMSLength, &d.RMSLength);
        bind(g.PeakHold, &d.PeakHold, &d.PeakHold);
        bind(g.Threshold, &d.Threshold, &d.Threshold);
        bind(g.LevelGain, &d.LevelGain, &d.LevelGain);
        bind(g.LinkChannels, &d.LinkChannels, &d.LinkChannels);
        bind(g.DetectorDelay, &d.DetectorDelay, &d.DetectorDelay);
        bind(g.Transient, &d.Transient, &d.Transient);
    }
}

void YDynamicEqBandParameters::RegisterParameters(YParameterRegistry& registry) {
    for (int32_t n = 1; n <= groups.GetCount(); ++n) {
        // Band numbers start at 1 and array places at 0, so "EQ 2" holds the items of groups[1].
        const YString group = JoinWithDash(prefix, Numbered("EQ", n));
        for (int32_t i = 0; i < YEqBandParameterGroup::kItemCount; ++i)
            registry.AddParameter(groups[n - 1]->Item(i), group);
    }
}

}  // namespace lh::dsp
