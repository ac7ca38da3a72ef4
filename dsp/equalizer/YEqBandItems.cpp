/*
 * Gives each equaliser band a set of seven parameter items and ties them to the band and the
 * model. Build creates, names and ranges one set per band, LinkToBands binds the items to the
 * fields of the graph's bands, and Register passes them to a registry with one group per band.
 * Build has to come first, because the other two walk over the sets it creates and do nothing
 * without them. The switch and type items override the setters, so that a change is also reported
 * to the model.
 */
#include "dsp/equalizer/YEqBandItems.h"

#include "core/text/NumberText.h"
#include "dsp/equalizer/YEqGraph.h"
#include "plugin/parameters/YParameterRegistry.h"

namespace lh::dsp {

namespace {

// The filter types a band offers, by their section type codes 0 to 9.
constexpr int32_t kBandTypeCount = 10;
const char* const kBandTypeNames[kBandTypeCount] = {"Peak",     "PeakAnalog", "LowShelf",  "HighShelf", "LowPass",
                                                    "HighPass", "LowPass6",   "HighPass6", "BandPass",  "Notch"};

constexpr double kSemitonesDefault = 12.0;
constexpr double kSemitonesMax = 48.0;

// Gives "EQ 3" for the label "EQ" and k = 3.
YString Joined(const char* label, int32_t k) {
    YString text = YString::Literal(label);
    text += " "_ys;
    text += IntToText(k, 10, 0, u' ');
    return text;
}

// Sets default and value as a definition does: the steps follow the range.
void SetDefaultValue(YValue& value, double min, double max, double x) {
    value.SetRange(min, max);
    value.SetDefault(x);
    value.MarkChanged();
    value.SetValue(x);
}

}  // namespace

// Without a model the notice is dropped, so an item can be used before Build has given it one. The
// other link methods keep the same rule.
void YEqBandItemLink::Notice(YParameterItem* item) const {
    if (model != nullptr) model->NoticeChange(item);
}

void YEqBandItemLink::NoticeFromAudio(YParameterItem* item) const {
    if (model != nullptr) model->NoticeChangeFromAudio(item);
}

void YEqBandItemLink::DeliverModelNotice() const {
    if (model != nullptr) model->PostDueNotice();
}

void YEqBandItemLink::RefreshBands() const {
    if (model != nullptr) model->CopyBandsToApplied();
}

// The base call comes first, so the new value is in place when the model hears of the change.
void YEqBandSwitchItem::SetNormalized(double position) {
    YSwitchParameterItem::SetNormalized(position);
    NoticeFromAudio(this);
}

// The model is notified even when the value did not change; only the return value tells the caller
// which it was.
bool YEqBandSwitchItem::SetNormalizedQuiet(double position) {
    const bool changed = YSwitchParameterItem::SetNormalizedQuiet(position);
    Notice(this);
    return changed;
}

// Posts the model's due notice before the item's own delivery, and returns only the result of the
// latter.
bool YEqBandSwitchItem::DeliverOwed() {
    DeliverModelNotice();
    return YSwitchParameterItem::DeliverOwed();
}

YEqBandTypeItem::YEqBandTypeItem() : YEnumParameterItem(0, kBandTypeNames) {}

// Follows the switch item in all three overrides: value first, then the notice, through the audio
// variant here and the plain one in the quiet setter.
void YEqBandTypeItem::SetNormalized(double position) {
    YEnumParameterItem::SetNormalized(position);
    NoticeFromAudio(this);
}

bool YEqBandTypeItem::SetNormalizedQuiet(double position) {
    const bool changed = YEnumParameterItem::SetNormalizedQuiet(position);
    Notice(this);
    return changed;
}

bool YEqBandTypeItem::DeliverOwed() {
    DeliverModelNotice();
    return YEnumParameterItem::DeliverOwed();
}

// These ranges are only a start: DefineSet later gives Harmonics -1 to 1 and Semitones 1 to 48
// with a default of 12.
YEqBandParameters::YEqBandParameters()
    : Frequency(YRange{2.6434526764861874, kEqMinLogFrequency, kEqMaxLogFrequency}),
      Gain(YRange{0.0, -kEqMaxGainDb, kEqMaxGainDb}),
      Q(YRange{kEqDefaultWidth, 0.0, 1.0}),
      Harmonics(YRange{0.0, 0.0, 1.0}),
      Semitones(YRange{0.0, 0.0, 1.0}) {
    Semitones.Value().SetFormat("{0.2}"_ys);
}

// Index 0 is the set itself, which acts as the enable switch. The order must match kLabels in
// DefineSet and also fixes the order of registration. The index is not checked and must lie in
// 0..6.
YParameterItem* YEqBandParameters::Item(int32_t index) {
    YParameterItem* items[kItemCount] = {this, &Frequency, &Gain, &Q, &Type, &Harmonics, &Semitones};
    return items[index];
}

void YEqBandItems::DefineSet(YEqBandParameters& set, int32_t k, int32_t bandCount) {
    static const char* const kLabels[YEqBandParameters::kItemCount] = {
        "Enable", "Frequency", "Gain", "Q", "Type", "Harmonics", "Harmonics semitones"};
    const YString info;
    auto name = [&](int32_t i) { return Joined(kLabels[i], k); };

    set.Define(nullptr, name(0), name(0), info, true, 0, false);
    set.Frequency.Define(nullptr, name(1), name(1), info);
    set.Gain.Define(nullptr, name(2), name(2), info);
    set.Q.Define(nullptr, name(3), name(3), info);
    set.Type.Define(nullptr, name(4), name(4), info, 0);
    set.Harmonics.Define(nullptr, name(5), name(5), info);
    set.Semitones.Define(nullptr, name(6), name(6), info);

    // The automation bit is named below as the one to clear and, with the option, as the one to
    // set, so the option decides whatever Define left there.
    const uint8_t automatable = (options & kAutomatable) != 0 ? YParameterItem::kHostAutomation : 0;
    for (int32_t i = 0; i < YEqBandParameters::kItemCount; ++i) {
        YParameterItem& item = *set.Item(i);
        // The alternative name carries no band number: "Gain" beside the full "Gain 3". The last
        // label is shortened as well.
        item.SetAlternativeName(i == 6 ? "Semitones"_ys : YString::Literal(kLabels[i]));
        item.ChangeFlags(2, YParameterItem::kUsesAlternativeName, 0);
        item.SetOptionValue(groupValue);
        item.ChangeFlags(0, automatable, YParameterItem::kHostAutomation);
    }
    // The casts give the braced list a single pointer type, without which the loop could not
    // deduce it.
    for (YParameterItem* fine : {static_cast<YParameterItem*>(&set.Frequency), static_cast<YParameterItem*>(&set.Gain),
                                 static_cast<YParameterItem*>(&set.Q)})
        fine->ChangeFlags(0, YParameterItem::kModulationBlock, 0);
    set.Harmonics.ChangeFlags(0, YParameterItem::kImmediate, 0);
    set.Semitones.ChangeFlags(0, YParameterItem::kImmediate, 0);

    // Spreads the bands evenly over the logarithmic range and keeps them off its ends: three bands
    // sit at 1/4, 1/2 and 3/4. The conversion to double matters, as k / (bandCount + 1) in
    // integers would be 0.
    const double share = double(k) / double(bandCount + 1);
    SetDefaultValue(set.Frequency.Value(), kEqMinLogFrequency, kEqMaxLogFrequency,
                    kEqMinLogFrequency + (kEqMaxLogFrequency - kEqMinLogFrequency) * share);
    SetDefaultValue(set.Gain.Value(), -kEqMaxGainDb, kEqMaxGainDb, 0.0);
    set.Type.Value().SetEntries(kBandTypeNames, kBandTypeCount);
    set.Type.Value().SetIndex(0);
    SetDefaultValue(set.Harmonics.Value(), -1.0, 1.0, 0.0);
    SetDefaultValue(set.Semitones.Value(), 1.0, kSemitonesMax, kSemitonesDefault);
    // Runs after the values are set. Index 0, the enable switch, is left out.
    for (int32_t i = 1; i < YEqBandParameters::kItemCount; ++i) set.Item(i)->SyncTarget();
}

// The graph must not be null, as its band count is read at once. An empty prefix keeps the current
// groupPrefix. Sets are appended, so a second call would add to the first one's.
void YEqBandItems::Build(YEqGraph* graph, const YString& prefix) {
    model = graph;
    if (!prefix.IsEmpty()) groupPrefix = prefix;
    for (int32_t k = 1; k <= model->bandCount; ++k) {
        YEqBandParameters* set = sets.Append(new YEqBandParameters());
        set->model = model;
        DefineSet(*set, k, model->bandCount);
        // Each item has a model pointer of its own. These six are set only after DefineSet, so
        // their notices cannot reach the model while they are being defined.
        for (YEqBandItemLink* link :
             {static_cast<YEqBandItemLink*>(&set->Frequency), static_cast<YEqBandItemLink*>(&set->Gain),
              static_cast<YEqBandItemLink*>(&set->Q), static_cast<YEqBandItemLink*>(&set->Type),
              static_cast<YEqBandItemLink*>(&set->Harmonics), static_cast<YEqBandItemLink*>(&set->Semitones)})
            link->model = model;
    }
}

void YEqBandItems::LinkToBands() {
    if (model == nullptr) return;
    // The lists may differ in length, so only bands that have a set are linked.
    const int32_t n = model->bandList.GetCount() < sets.GetCount() ? model->bandList.GetCount() : sets.GetCount();
    for (int32_t i = 0; i < n; ++i) {
        // The bindings take addresses of fields inside this element, so linking must be repeated
        // if bandList moves its elements.
        YEqBand& band = model->bandList[i];
        YEqBandParameters& set = *sets[i];
        set.BindTarget(&band.enabled);
        // Frequency, gain and width each have two fields: the value is bound to the setting and
        // the target to its applied counterpart.
        set.Frequency.Value().BindNumber(&band.frequency);
        set.Frequency.BindTarget(&band.appliedFrequency);
        set.Gain.Value().BindNumber(&band.gain);
        set.Gain.BindTarget(&band.appliedGain);
        set.Q.Value().BindNumber(&band.width);
        set.Q.BindTarget(&band.appliedWidth);
        set.Type.Value().BindIndex(&band.type);
        // Harmonics and semitones have no separate applied field, so value and target share one.
        set.Harmonics.Value().BindNumber(&band.harmonicDecay);
        set.Harmonics.BindTarget(&band.harmonicDecay);
        set.Semitones.Value().BindNumber(&band.harmonicInterval);
        set.Semitones.BindTarget(&band.harmonicInterval);
    }
}

void YEqBandItems::Register(YParameterRegistry& registry) {
    for (int32_t k = 1; k <= sets.GetCount(); ++k) {
        // Numbers start at 1 as in DefineSet, so the group "EQ 1" holds the items whose names end
        // in 1. All seven items of a band are added before the next band's.
        const YString group = JoinWithDash(groupPrefix, Joined("EQ", k));
        for (int32_t i = 0; i < YEqBandParameters::kItemCount; ++i) registry.AddParameter(sets[k - 1]->Item(i), group);
    }
}

}  // namespace lh::dsp
