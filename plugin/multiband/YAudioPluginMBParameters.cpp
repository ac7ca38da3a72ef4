// The multiband plug-in's parameter items: the mix and gain stages, the
// crossover choices and tuning, and the items of every band. Items reach
// the plug-in through their handlers; the plug-in's own setters and a
// loaded state show their values on the items without running the
// handlers again.
#include <algorithm>
#include <cmath>

#include "plugin/core/YMixSupport.h"
#include "plugin/multiband/YAudioPluginMB.h"
#include "plugin/state/YStateKeys.h"

// Builds the parameter items once in CreateParameters, then keeps them in step with the plug-in's
// working values in both directions. A change on an item runs a handler, which stores the value in
// an atomic, posts it as a setting or crossover point, or calls the setter for a choice that needs
// a set-up. In the other direction, ShowOnItems and the setters read the stored values and put
// them back on the items. Band items sit in arrays whose position is the band number, so a handler
// finds its band by looking up the sender. Crossover points are held in Hz, while their items
// carry the base-10 logarithm.
const char* const YAudioPluginMB::kCrossoverTypeNames[kCrossoverTypeCount] = {
    "Analog",   "Analog LP", "Linear-phase",    "Hybrid", "Level",      "Panorama",   "Mid/Side",
    "Parallel", "Spectrum",  "Tonal/Transient", "Serial", "Reserved 2", "Reserved 3", "Reserved 4"};
const char* const YAudioPluginMB::kCrossoverSlopeNames[kSlopeCount] = {
    "6dB/oct A", "6dB/oct B", "12dB/oct", "24dB/oct", "48dB/oct", "72dB/oct", "96dB/oct", "120dB/oct"};

namespace {

// Default crossover points in Hz by band count (rows for 2 to 6 bands).
constexpr int32_t kLayoutRows = 6;
// The row index is the band count itself, so rows 0 and 1 stay empty and no offset is needed. Row
// n holds n - 1 points: 4 bands use 200, 1000 and 5000. The unfilled cells of a row are zero, and
// a reader must stop after n - 1 entries, as ApplyDefaultBandLayout does.
constexpr double kDefaultLayout[kLayoutRows + 1][kLayoutRows - 1] = {
    {}, {}, {1000}, {200, 2000}, {200, 1000, 5000}, {100, 500, 2000, 8000}, {100, 300, 1000, 3000, 8000},
};
// Fixed bands spread their points evenly on the log scale: 20 x 1000^(i/n).
constexpr double kFixedSpan = 3.0;
// Band panoramas step finely.
constexpr double kPanFineStep = 0.0005;

// Shows x on an item (value and processing target) without its handlers.
void Show(YTypedParameterItem& item, double x) {
    item.Value().SetValue(x);
    // The handlers read GetTarget rather than the value, so both have to move together. With the
    // value alone set, the next handler to run for this item would still work from the earlier
    // target.
    item.SyncTarget();
}

// Items of this plug-in are stored by its own walk under their keys, not
// by the generic item store.
void KeepOutOfGenericStore(YParameterItem& item) { item.ChangeFlags(1, 0, YParameterItem::kStorable); }

// Passes the flag on one side or the other, so the outcome depends only on host and not on what
// the item carried before.
void SetHostParameter(YParameterItem& item, bool host) {
    item.ChangeFlags(0, host ? YParameterItem::kHostAutomation : 0, host ? 0 : YParameterItem::kHostAutomation);
}

// Compares addresses, not values, so two items with equal settings are still told apart. The
// result doubles as the band or limit number, and -1 lets a handler go on to the next array.
template <class T>
int32_t IndexOf(const YOwnedPointerArray<T>& items, const void* sender) {
    for (int32_t i = 0; i < items.GetCount(); ++i) {
        if (items[i] == sender) {
            return i;
        }
    }
    return -1;
}

// Brings the array to exactly count entries: surplus items go first, then only the missing ones
// are created. Items that already exist within the count are kept, and the array owns the new
// ones.
template <class T>
void MakeItems(YOwnedPointerArray<T>& items, int32_t count) {
    items.Truncate(count);
    while (items.GetCount() < count) {
        items.Append(new T());
    }
}

// Works like MakeItems for item types whose constructor takes a range; the range reaches only
// newly created items, and those kept from before are left as they are.
template <class T>
void MakeRangedItems(YOwnedPointerArray<T>& items, int32_t count, const YRange& range) {
    items.Truncate(count);
    while (items.GetCount() < count) {
        items.Append(new T(range));
    }
}

}  // namespace

void YAudioPluginMB::CreateParameters() {
    YAudioPlugin::CreateParameters();
    // The base class call above runs on every call, but the rest must run once. A second pass
    // would define the items again and connect each handler a second time.
    if (attached_) {
        return;
    }
    attached_ = true;
    DefineMixItems();
    DefineCrossoverItems();
    DefineBandItems();
    const int32_t maxBands = std::max(GetMaxBands(), 1);
    // Gives every possible point a positive value before a layout fills in the first few.
    // ShowOnItems takes the logarithm of the point behind each limit item, including those beyond
    // the current band count, and a zero there would give minus infinity.
    for (int32_t j = 0; j < kMaxBands - 1; ++j) {
        crossoverSettings_.points[j] = std::pow(10.0, YCrossoverLimitItem::kDefaultLog);
    }
    if ((features_ & kFixedBands) == 0) {
        ApplyDefaultBandLayout(std::min(kDefaultBandCount, maxBands));
    } else {
        for (int32_t i = 1; i < maxBands; ++i) {
            // Works in base-10 logarithms, where the span of 3 stands for a factor of 1000. With 3
            // bands the points come out at 20 x 10 = 200 Hz and 20 x 100 = 2000 Hz. The loop
            // starts at 1 because n bands have only n - 1 points between them.
            crossoverSettings_.points[i - 1] = std::pow(10.0, std::log10(kMinPoint) + kFixedSpan * i / maxBands);
        }
        bandCount_ = maxBands;
    }
    for (auto& module : bandModules_) {
        AttachChild(module.get(), false);
    }
    if (master_ != nullptr) {
        AttachChild(master_.get(), false);
    }
    TakeOverFromFirstBand();
    // With fixed bands this is the first time the values reach the items, since only the other
    // branch has already shown them through ApplyDefaultBandLayout.
    ShowOnItems();
}

// Looks only at the first band module and leaves everything as it is when there are none. Both
// results can only grow: the larger bus count wins, so 1 here and 2 in the band gives 2, and
// metering that is already on stays on.
void YAudioPluginMB::TakeOverFromFirstBand() {
    if (bandModules_.empty()) {
        return;
    }
    // A band module with a side-chain input gives the plug-in one, and a
    // metering band module makes the plug-in collect the bands' curves.
    const YAudioPlugin& first = *bandModules_.front();
    inputBusCount_ = std::max(inputBusCount_, first.GetInputBusCount());
    if (const auto* nested = dynamic_cast<const YAudioPluginMB*>(&first); nested != nullptr) {
        gainCurveMetering_ = gainCurveMetering_ || nested->HasGainCurveMetering();
    }
}

void YAudioPluginMB::DefineMixItems() {
    // With a separate dry item present, the first item is named for the wet share alone; its id
    // stays DryWet in both cases.
    const bool two = (features_ & kHasDryWet2) != 0;
    // One row per item, holding a reference to the member, so the loop below works on the real
    // item and not on a copy. A null label leaves the alternative name unset, and a null help text
    // becomes an empty string.
    struct Mix {
        YTypedParameterItem& item;
        bool present;
        const char* name;
        const char* id;
        const char* label;
        const char* help;
    };
    const Mix mixes[] = {
        {DryWet, (features_ & kHasDryWet) != 0, two ? "Wet" : "Dry/Wet", "DryWet", nullptr, nullptr},
        {DryWet2, two, "Dry", "DryWet2", nullptr, nullptr},
        {InputGain, (features_ & kHasInputGain) != 0, "Input gain", "InputGain", "Input",
         "<name>Input gain</name> defines the power modification applied to the incoming signal, before it is "
         "split into bands."},
        {OutputGain, (features_ & kHasOutputGain) != 0, "Output gain", "OutputGain", "Output",
         "<name>Output gain</name> defines the power modification applied to the output signal, right after it "
         "is summed from the bands."},
        {TempGain, (features_ & kHasTempGain) != 0, "Temporary gain", "TempGain", nullptr,
         "<name>Temp gain</name> defines a temporary power modification applied to the input signal and then "
         "reversed on the output. You can achieve the same effect by setting <reference>Input gain</reference> "
         "to a value <value>G</value> and <reference>Output gain</reference> to value <value>-G</value>."},
    };
    // A dry share of its own is silent in a module nested in another.
    DryWet2.Value().SetDefault(GetParent() != nullptr ? 0.0 : 1.0);
    for (const Mix& mix : mixes) {
        // An item whose feature is off is neither defined nor connected. The member still exists,
        // so ShowOnItems and the setters may go on writing to it.
        if (!mix.present) {
            continue;
        }
        mix.item.DefineParameter(this, YString::Literal(mix.name), YString::Literal(mix.id),
                                 mix.help != nullptr ? YString::Literal(mix.help) : YString());
        if (mix.label != nullptr) {
            mix.item.SetAlternativeName(YString::Literal(mix.label));
        }
        KeepOutOfGenericStore(mix.item);
        mix.item.ValueAppliedEvent().Connect(this, &YAudioPluginMB::OnMixItemApplied);
    }
    // Setting the default does not reach the processing value, so it is copied here by hand.
    // ShowOnItems later writes dry2_ onto the item and would otherwise replace the default just
    // chosen with whatever dry2_ held.
    dry2_.store(float(DryWet2.Value().GetDefault()), std::memory_order_relaxed);
}

void YAudioPluginMB::DefineCrossoverItems() {
    CrossoverType.Define(this, "Crossover type"_ys, "~"_ys, YString(), kCrossoverAnalog);
    CrossoverMode.Define(this, "Crossover analog mode"_ys, "~"_ys, YString(), kSlope24);
    // Both choices share one handler, which compares each of them with the current state and so
    // does not need to know which one changed.
    for (YEnumParameterItem* choice : {&CrossoverType, &CrossoverMode}) {
        choice->ChangeFlags(0, YParameterItem::kImmediate, 0);
        choice->ChangeEvent().Connect(this, &YAudioPluginMB::OnCrossoverChoiceChanged);
    }
    struct Tuning {
        YTypedParameterItem& item;
        const char* name;
        const char* id;
        const char* label;
        bool immediate;
    };
    const Tuning tunings[] = {
        {CrossoverLevelSlope, "Level crossover slope", "CrossoverLevelSlope", "Level slope", false},
        {CrossoverLevelValue, "Level crossover value", "CrossoverLevelValue", "Level", false},
        {CSSlope, "Crossover tone", "CSSlope", "Tone", true},
        {CSSmoothing, "Crossover smoothing", "CSSmoothing", "Smoothing", true},
        {CSTransientRelease, "Crossover transient release", "CSTransientRelease", "Transient release", true},
        {CSTransientResolution, "Crossover transient resolution", "CSTransientResolution", "Transient resolution",
         true},
        {CSSpectralResolution, "Crossover spectral resolution", "CSSpectralResolution", "Spectral resolution", true},
    };
    CSSlope.Value().SetFormat("{+0.2} dB"_ys);
    for (const Tuning& t : tunings) {
        t.item.DefineParameter(this, YString::Literal(t.name), YString::Literal(t.id), YString());
        t.item.SetAlternativeName(YString::Literal(t.label));
        t.item.ChangeFlags(0, t.immediate ? YParameterItem::kImmediate : 0, 0);
        KeepOutOfGenericStore(t.item);
    }
    // The level value goes to the mix handler because it is kept in levelValue_ through its own
    // setter, unlike the shape settings below, which are posted with a slot number.
    CrossoverLevelValue.ValueAppliedEvent().Connect(this, &YAudioPluginMB::OnMixItemApplied);
    // The casts to the common base pointer give the braced list a single element type, which the
    // loop needs in order to deduce it.
    for (YTypedParameterItem* shape :
         {static_cast<YTypedParameterItem*>(&CrossoverLevelSlope), static_cast<YTypedParameterItem*>(&CSSlope),
          static_cast<YTypedParameterItem*>(&CSSmoothing), static_cast<YTypedParameterItem*>(&CSTransientRelease),
          static_cast<YTypedParameterItem*>(&CSTransientResolution)}) {
        shape->ValueAppliedEvent().Connect(this, &YAudioPluginMB::OnShapeItemApplied);
    }
    // The resolution sets the analysis size and so the latency: a set-up.
    CSSpectralResolution.ChangeEvent().Connect(this, &YAudioPluginMB::OnSpectralResolutionChanged);
}

void YAudioPluginMB::DefineBandItems() {
    const int32_t maxBands = GetMaxBands();
    // Bands of a fixed layout are not offered to the host, so this one flag decides automation for
    // all the band items below.
    const bool host = (features_ & kFixedBands) == 0;
    MakeRangedItems(bandGains, maxBands, YRange{0.0, kMinBandGain, kMaxBandGain});
    MakeRangedItems(bandPans, maxBands, YRange{0.0, -1.0, 1.0});
    MakeItems(bandMutes, maxBands);
    MakeItems(bandBypasses, maxBands);
    // There is one limit fewer than bands, as each sits between two neighbours; 6 bands have 5
    // limits. The lower bound of 0 keeps the count from going negative when there are no bands.
    MakeItems(bandLimits, std::max(maxBands - 1, 0));
    // Without fixed bands every item enters the list in this order: gains,
    // limits, panoramas, then each band's mute and bypass.
    auto list = [&](YParameterItem& item, bool offered) {
        KeepOutOfGenericStore(item);
        SetHostParameter(item, offered && host);
        if (!host) {
            item.ChangeFlags(0, 0, YParameterItem::kParameter);
        }
    };
    for (int32_t i = 0; i < maxBands; ++i) {
        // The visible name is numbered from 1 and the id from 0, so the first band is 1 to the
        // user and 0 in its id. The other band items follow the same rule.
        bandGains[i]->DefineParameter(this, MakeIndexedName("Band gain "_ys, i + 1), MakeIndexedName("Gain"_ys, i),
                                      YString());
        list(*bandGains[i], true);
        bandGains[i]->ValueAppliedEvent().Connect(this, &YAudioPluginMB::OnBandItemApplied);
    }
    for (int32_t i = 0; i + 1 < maxBands; ++i) {
        bandLimits[i]->DefineParameter(this, MakeIndexedName("Band limit "_ys, i + 1), MakeIndexedName("Limit"_ys, i),
                                       YString());
        list(*bandLimits[i], true);
        bandLimits[i]->ValueAppliedEvent().Connect(this, &YAudioPluginMB::OnBandItemApplied);
    }
    for (int32_t i = 0; i < maxBands; ++i) {
        bandPans[i]->Value().SetIncrements(kPanFineStep, 10 * kPanFineStep);
        bandPans[i]->DefineParameter(this, MakeIndexedName("Band panorama "_ys, i + 1), MakeIndexedName("Pan"_ys, i),
                                     YString());
        list(*bandPans[i], true);
        bandPans[i]->ValueAppliedEvent().Connect(this, &YAudioPluginMB::OnBandItemApplied);
    }
    for (int32_t i = 0; i < maxBands; ++i) {
        bandMutes[i]->Define(this, MakeIndexedName("Band mute "_ys, i + 1), MakeIndexedName("Mute"_ys, i), YString(),
                             false, 0, false);
        list(*bandMutes[i], false);
        // Mute is only a stored flag, so it shares the handler of the gains and panoramas, while
        // bypass below has one of its own.
        bandMutes[i]->ValueAppliedEvent().Connect(this, &YAudioPluginMB::OnBandItemApplied);
        bandBypasses[i]->Define(this, MakeIndexedName("Band bypass "_ys, i + 1), MakeIndexedName("Bypass"_ys, i),
                                YString(), false, 0, false);
        list(*bandBypasses[i], false);
        // The band's latency leaves or joins the path: a set-up.
        bandBypasses[i]->ChangeEvent().Connect(this, &YAudioPluginMB::OnBandBypassChanged);
    }
}

// Resets the first n bands to a neutral state and makes n the band count. The count is first
// brought into 1 to the maximum, so 0 becomes 1. Bands from n upward keep their gain, panorama,
// mute and bypass.
void YAudioPluginMB::ApplyDefaultBandLayout(int32_t n) {
    n = std::clamp(n, 1, std::max(GetMaxBands(), 1));
    // A single band has no point to set, and a count above 6 has no row in the table; in both
    // cases the present points stay as they are.
    if (n >= 2 && n <= kLayoutRows) {
        // This lock ends with the block, before ShowOnItems at the end of the method takes the
        // same one.
        YScopedLock design(designLock_);
        for (int32_t j = 0; j + 1 < n; ++j) {
            crossoverSettings_.points[j] = std::clamp(kDefaultLayout[n][j], kMinPoint, kMaxPoint);
        }
    }
    for (int32_t b = 0; b < n; ++b) {
        ApplyBandGain(b, 0.0);
        ApplyBandPan(b, 0.0);
        bands_[b].mute.store(false, std::memory_order_relaxed);
        bands_[b].bypass.store(false, std::memory_order_relaxed);
    }
    bandCount_ = n;
    ShowOnItems();
}

// --- handlers -----------------------------------------------------------------

void YAudioPluginMB::OnMixItemApplied(YEventPayload* payload) {
    const void* item = payload->sender;
    if (item == &DryWet) {
        dryWet_.store(float(std::clamp(DryWet.GetTarget(), 0.0, 1.0)), std::memory_order_relaxed);
    } else if (item == &DryWet2) {
        dry2_.store(float(std::clamp(DryWet2.GetTarget(), 0.0, 1.0)), std::memory_order_relaxed);
    } else if (item == &InputGain) {
        inputGain_.store(LimitGain(InputGain.GetTarget()), std::memory_order_relaxed);
    } else if (item == &OutputGain) {
        outputGain_.store(LimitGain(OutputGain.GetTarget()), std::memory_order_relaxed);
    } else if (item == &TempGain) {
        tempGain_.store(LimitGain(TempGain.GetTarget()), std::memory_order_relaxed);
    } else if (item == &CrossoverLevelValue) {
        SetCrossoverLevelValue(CrossoverLevelValue.GetTarget());
    }
}

// Tries the arrays in turn; an item belongs to just one, so at most one branch acts. Bypass items
// are absent because OnBandBypassChanged deals with them.
void YAudioPluginMB::OnBandItemApplied(YEventPayload* payload) {
    const void* item = payload->sender;
    if (const int32_t b = IndexOf(bandGains, item); b >= 0) {
        ApplyBandGain(b, bandGains[b]->GetTarget());
    } else if (const int32_t p = IndexOf(bandPans, item); p >= 0) {
        ApplyBandPan(p, bandPans[p]->GetTarget());
    } else if (const int32_t m = IndexOf(bandMutes, item); m >= 0) {
        bands_[m].mute.store(bandMutes[m]->IsOn(), std::memory_order_relaxed);
    } else if (const int32_t j = IndexOf(bandLimits, item); j >= 0) {
        const double x = bandLimits[j]->GetTarget();
        // The item holds the logarithm, so 3 becomes 1000 Hz. A value that is not finite is
        // dropped and the point stays where it was. The result is posted rather than written into
        // crossoverSettings_ here.
        if (std::isfinite(x)) {
            PostCrossoverPoint(j, std::pow(10.0, x));
        }
    }
}

void YAudioPluginMB::OnShapeItemApplied(YEventPayload* payload) {
    const void* item = payload->sender;
    // Called for every shape item, but it posts only for the one that sent the event, so a change
    // yields at most one message. The value is limited to the range of its slot: a level slope of
    // 1.3 is posted as 1.0, and one that is not finite is not posted.
    auto post = [&](YTypedParameterItem& from, int32_t slot, double low, double high) {
        const double x = from.GetTarget();
        if (item == &from && std::isfinite(x)) {
            PostSetting(slot, std::clamp(x, low, high));
        }
    };
    post(CrossoverLevelSlope, kMailLevelSlope, 0.0, 1.0);
    post(CSSlope, kMailTone, kMinTone, kMaxTone);
    post(CSSmoothing, kMailSmoothing, 0.0, 1.0);
    post(CSTransientResolution, kMailTransientResolution, 0.0, kMaxTransientResolution);
    post(CSTransientRelease, kMailTransientRelease, 0.0, kMaxTransientRelease);
}

// The setters are called only on a real difference. When an item merely shows the type or slope
// already in use, nothing is set up again.
void YAudioPluginMB::OnCrossoverChoiceChanged(YEventPayload*) {
    if (CrossoverType.Value().Get() != GetCrossoverType()) {
        SetCrossoverType(CrossoverType.Value().Get());
    }
    if (CrossoverMode.Value().Get() != GetCrossoverSlope()) {
        SetCrossoverSlope(CrossoverMode.Value().Get());
    }
}

void YAudioPluginMB::OnSpectralResolutionChanged(YEventPayload*) {
    const double r = CSSpectralResolution.Value().Get();
    // Skips the setter when the item already agrees with the stored resolution, which spares a
    // needless set-up.
    if (lh::mix::Differs(r, crossoverSettings_.spectralResolution)) {
        SetCrossoverSpectralResolution(r);
    }
}

void YAudioPluginMB::OnBandBypassChanged(YEventPayload* payload) {
    const int32_t b = IndexOf(bandBypasses, payload->sender);
    // The index test comes first because it guards the array access after it. The comparison with
    // the current state then keeps an item that only shows the bypass from setting it again.
    if (b >= 0 && bandBypasses[b]->IsOn() != IsBandBypassed(b)) {
        SetBandBypass(b, bandBypasses[b]->IsOn());
    }
}

// --- values shown on the items -------------------------------------------------

void YAudioPluginMB::ShowOnItems() {
    Show(DryWet, dryWet_.load(std::memory_order_relaxed));
    Show(DryWet2, dry2_.load(std::memory_order_relaxed));
    Show(InputGain, inputGain_.load(std::memory_order_relaxed));
    Show(OutputGain, outputGain_.load(std::memory_order_relaxed));
    Show(TempGain, tempGain_.load(std::memory_order_relaxed));
    Show(CrossoverLevelValue, levelValue_.load(std::memory_order_relaxed));
    {
        // Held over all the crossover values so that type, slope, tuning and points shown together
        // come from one consistent set.
        YScopedLock design(designLock_);
        const YCrossoverSettings& s = crossoverSettings_;
        CrossoverType.Value().SetIndex(s.type);
        CrossoverMode.Value().SetIndex(s.slope);
        Show(CrossoverLevelSlope, s.levelSlope);
        Show(CSSlope, s.tone);
        Show(CSSmoothing, s.smoothing);
        Show(CSTransientRelease, s.transientRelease);
        Show(CSTransientResolution, s.transientResolution);
        Show(CSSpectralResolution, s.spectralResolution);
        for (int32_t j = 0; j < bandLimits.GetCount(); ++j) {
            // The reverse of the power taken in OnBandItemApplied: 1000 Hz is shown as 3. All
            // limits are covered, not just those of the current band count, so every point has to
            // be positive.
            Show(*bandLimits[j], std::log10(s.points[j]));
        }
    }
    // The count of the gains serves for all four arrays, which DefineBandItems makes equally long.
    // Keep them so if one is ever sized differently.
    for (int32_t b = 0; b < bandGains.GetCount(); ++b) {
        Show(*bandGains[b], GetBandGain(b));
        Show(*bandPans[b], GetBandPan(b));
        bandMutes[b]->Show(IsBandMuted(b));
        bandBypasses[b]->Show(IsBandBypassed(b));
    }
}

// Picks how the limits are displayed from the crossover type, since a limit is not a frequency in
// every type. It reads the type at the moment of the call, so it has to run again after the type
// changes.
void YAudioPluginMB::UpdateLimitForms() {
    YValueBase* form = nullptr;
    switch (crossoverType_.load(std::memory_order_relaxed)) {
        case kCrossoverLevel:
        case kCrossoverSpectrum: form = &limitLevelForm; break;
        case kCrossoverPanorama: form = &limitPanForm; break;
        case kCrossoverMidSide:
        case kCrossoverParallel:
        case kCrossoverTonalTransient:
        case kCrossoverSerial: form = &limitPercentForm; break;
        // The types not listed, such as kCrossoverAnalog, keep the null form set at the top, and
        // that null is passed on to every limit.
        default: break;
    }
    for (YCrossoverLimitItem* limit : bandLimits) {
        limit->SetDisplayForm(form);
    }
}

// --- setters that show their value on the items ---------------------------------

void YAudioPluginMB::SetBandGain(int32_t band, double decibels) {
    ApplyBandGain(band, decibels);
    if (band < bandGains.GetCount()) {
        // Reads the gain back instead of showing the argument, so the item displays what was
        // really stored. A band without an item still has its gain applied; only the display is
        // skipped.
        Show(*bandGains[band], GetBandGain(band));
    }
}

void YAudioPluginMB::SetBandPan(int32_t band, double pan) {
    ApplyBandPan(band, pan);
    if (band < bandPans.GetCount()) {
        Show(*bandPans[band], GetBandPan(band));
    }
}

void YAudioPluginMB::SetDryWet(double wet) {
    // The finite test is needed because std::clamp lets NaN through. Such input becomes 1.0, while
    // 1.4 is limited to 1.0 and -0.2 to 0.0.
    dryWet_.store(float(std::isfinite(wet) ? std::clamp(wet, 0.0, 1.0) : 1.0), std::memory_order_relaxed);
    Show(DryWet, dryWet_.load(std::memory_order_relaxed));
}

void YAudioPluginMB::SetDry(double dry) {
    // Treats its input as SetDryWet does, so a value that is not finite gives a full dry share,
    // not a silent one.
    dry2_.store(float(std::isfinite(dry) ? std::clamp(dry, 0.0, 1.0) : 1.0), std::memory_order_relaxed);
    Show(DryWet2, dry2_.load(std::memory_order_relaxed));
}

void YAudioPluginMB::SetBandMute(int32_t band, bool mute) {
    bands_[band].mute.store(mute, std::memory_order_relaxed);
    if (band < bandMutes.GetCount()) {
        // The flag is stored unchanged, so the argument can be shown directly without reading it
        // back.
        bandMutes[band]->Show(mute);
    }
}

void YAudioPluginMB::SetInputGain(double decibels) {
    // LimitGain is applied before storing, and the item is then set from the stored value, so both
    // carry the same limited gain. The output and temporary gain setters follow the same order.
    inputGain_.store(LimitGain(decibels), std::memory_order_relaxed);
    Show(InputGain, inputGain_.load(std::memory_order_relaxed));
}

void YAudioPluginMB::SetOutputGain(double decibels) {
    outputGain_.store(LimitGain(decibels), std::memory_order_relaxed);
    Show(OutputGain, outputGain_.load(std::memory_order_relaxed));
}

void YAudioPluginMB::SetTempGain(double decibels) {
    tempGain_.store(LimitGain(decibels), std::memory_order_relaxed);
    Show(TempGain, tempGain_.load(std::memory_order_relaxed));
}
