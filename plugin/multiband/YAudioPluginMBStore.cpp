// The stored form of a multiband plug-in: one element holds the crossover
// (by name), the switches, the tuning, the bands' values, then the master's
// and each band module's full state as children, then the base keys.
#include <algorithm>
#include <cmath>

#include "core/containers/YNameList.h"
#include "core/errors/YException.h"
#include "plugin/multiband/YAudioPluginMB.h"
#include "plugin/state/YStateKeys.h"

namespace {

constexpr int32_t kSlopeCount = YAudioPluginMB::kSlopeCount;
constexpr int32_t kDefaultSlope = kSlope24;
constexpr int32_t kDefaultType = kCrossoverAnalog;

// Built on the first call, which C++ makes thread-safe, and the same list then serves each later
// store and load.
const YNameList<kSlopeCount>& SlopeNames() {
    static const YNameList<kSlopeCount> names(YAudioPluginMB::kCrossoverSlopeNames);
    return names;
}

const YNameList<kCrossoverTypeCount>& TypeNames() {
    static const YNameList<kCrossoverTypeCount> names(YAudioPluginMB::kCrossoverTypeNames);
    return names;
}

// Limits are stored as log10 of their frequency.
constexpr double kDefaultLimit = 440.0;

// Defaults and ranges of the crossover tuning.
constexpr double kDefaultLevelSlope = 0.5;
constexpr double kDefaultSpectralResolution = 0.5;
constexpr double kDefaultTransientResolution = 0.05;
constexpr double kDefaultTransientRelease = 0.05;

// A choice stored by name: an absent key, an empty text or a name not in
// the list load as the default.
template <int N>
void StoreChoice(YStoreContext& context, const YHashedString& key, int32_t& value, int32_t defaultValue,
                 const YNameList<N>& names) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // The clamp keeps a bad index from reading outside the list: with N names, -1 writes name
        // 0 and N writes name N - 1. The member itself is not changed.
        node.SetAttribute(key, YVariant::FromString(YString::Literal(names.NameAt(std::clamp(value, 0, N - 1)))));
        return;
    }
    value = defaultValue;
    if (node.HasAttribute(key)) {
        YString text;
        // GetAttribute takes no key. It reads the attribute that the HasAttribute call just before
        // it found, so no other lookup on this node may come between the two.
        node.GetAttribute().ToString(text);
        const int32_t found = text.IsEmpty() ? -1 : names.Find(text);
        value = found >= 0 ? found : defaultValue;
    }
}

bool LoadFlag(YXmlNode& node, const char* key) {
    const YHashedString name{YString::Literal(key)};
    // An absent key reads as false. The order of the two operands matters, because GetAttribute
    // reads what HasAttribute found.
    return node.HasAttribute(name) && node.GetAttribute().ToBool();
}

// The type of a state written before the type had a name of its own.
int32_t LegacyCrossoverType(YXmlNode& node) {
    // The tests run by priority: the disabled flag wins over the level flag, and that one over
    // linear phase. The fixed-Q flag counts only beside LinearPhaseCrossover: both set give
    // kCrossoverHybrid, while fixed Q alone ends at kCrossoverAnalog.
    if (LoadFlag(node, "CrossoverDisabled")) return kCrossoverParallel;
    if (LoadFlag(node, "CrossoverLevel")) return kCrossoverLevel;
    if (LoadFlag(node, "LinearPhaseCrossover")) {
        return LoadFlag(node, "LinearPhaseCrossoverFixedQ") ? kCrossoverHybrid : kCrossoverLinearPhase;
    }
    return kCrossoverAnalog;
}

// A key written always, and left as it is when absent on load.
void StoreAlwaysFlag(YStoreContext& context, const YHashedString& key, bool& value) {
    if (context.IsStoring()) {
        context.node->SetAttribute(key, YVariant::FromInt(value ? 1 : 0));
    } else if (context.node->HasAttribute(key)) {
        value = context.node->GetAttribute().ToBool();
    }
}

void StoreAtomicFlag(YStoreContext& context, const YHashedString& key, std::atomic<bool>& value) {
    // StoreFlagKey works on a plain bool, so the flag goes through a local. Relaxed order is
    // enough because no other data is published through it.
    bool v = value.load(std::memory_order_relaxed);
    StoreFlagKey(context, key, v, false);
    value.store(v, std::memory_order_relaxed);
}

}  // namespace

// One pass serves both directions, so a key is written and read by the same call. The order
// matters on load: StoreBands sets bandCount_, and StoreModules then uses it to choose which band
// elements to read and which bands to reset.
void YAudioPluginMB::Store(YStoreContext& context) {
    // A YException reaches the framework's store frame, which reports the
    // load as failed and keeps the state the plug-in had.
    {
        {
            // A worker may be designing from the crossover settings.
            YScopedLock design(designLock_);
            // The choice, the tuning and the limits all live in crossoverSettings_, so they change
            // under one hold of the lock. The block ends before StoreModules, since ResetBand
            // takes the same lock for a band's limit.
            StoreCrossoverChoice(context);
            StoreTuning(context);
            // A plug-in with fixed bands keeps its own bandCount_; its count, limits and band
            // values are neither written nor read.
            if ((features_ & kFixedBands) == 0) {
                StoreBands(context);
            }
        }
        StoreSwitches(context);
        StoreAnalyzer(context);
        if ((features_ & kFixedBands) == 0) {
            StoreAlwaysFlag(context, "Link"_yh, link_);
        }
        if ((features_ & kHasDryWet) != 0) {
            // The key helper works on a double held to 0..1, so the value goes out to a local and
            // comes back as a float. The default of 1.0 is fully wet.
            double wet = dryWet_.load(std::memory_order_relaxed);
            StoreDoubleKeyInRange(context, "DryWet"_yh, wet, 1.0, 0.0, 1.0);
            dryWet_.store(float(wet), std::memory_order_relaxed);
            StoreAtomicFlag(context, "DryWet0"_yh, dryWet0_);
            StoreAtomicFlag(context, "DryWet100"_yh, dryWet100_);
        }
        if ((features_ & kHasDryWet2) != 0) {
            double dry = dry2_.load(std::memory_order_relaxed);
            // The default comes from the DryWet2 item instead of a constant, so the stored form
            // follows the item if its default changes.
            StoreDoubleKeyInRange(context, "DryWet2"_yh, dry, DryWet2.Value().GetDefault(), 0.0, 1.0);
            dry2_.store(float(dry), std::memory_order_relaxed);
            StoreAtomicFlag(context, "DryWet20"_yh, dry20_);
            StoreAtomicFlag(context, "DryWet2100"_yh, dry2100_);
        }
        // Each row ties a feature bit to its key and to the member it fills. The reference lets
        // one loop body serve three gains, and a stage the plug-in lacks leaves no key.
        struct Stage {
            uint8_t feature;
            YHashedString key;
            std::atomic<double>& decibels;
        };
        for (const Stage& stage :
             {Stage{kHasInputGain, "InputGain"_yh, inputGain_}, Stage{kHasOutputGain, "OutputGain"_yh, outputGain_},
              Stage{kHasTempGain, "TempGain"_yh, tempGain_}}) {
            if ((features_ & stage.feature) != 0) {
                double decibels = stage.decibels.load(std::memory_order_relaxed);
                StoreDoubleKeyInRange(context, stage.key, decibels, 0.0, kMinBandGain, kMaxBandGain);
                stage.decibels.store(decibels, std::memory_order_relaxed);
            }
        }
        if ((features2_ & kSwitchableMaster) != 0) {
            StoreFlagKey(context, "MasterEnabled"_yh, masterEnabled_, true);
        }
        StoreModules(context);
        YAudioPlugin::Store(context);
        // Runs on load only, and last, so the items are shown after the modules and the base keys
        // have been read. An exception that leaves an earlier step skips it.
        if (!context.IsStoring()) {
            ShowOnItems();
        }
    }
}

void YAudioPluginMB::StoreCrossoverChoice(YStoreContext& context) {
    YXmlNode& node = *context.node;
    // The key named CrossoverMode holds the slope; the type has its own key, CrossoverType.
    StoreChoice(context, "CrossoverMode"_yh, crossoverSettings_.slope, kDefaultSlope, SlopeNames());
    if (!context.IsStoring()) {
        // Without the type's own key the older flags decide. The early return matters: StoreChoice
        // below would replace their answer with kDefaultType.
        if (!node.HasAttribute("CrossoverType"_yh)) {
            crossoverSettings_.type = LegacyCrossoverType(node);
            return;
        }
        // The old name of Parallel; the element takes the new one.
        if (node.GetAttribute().Compare(YVariant::FromString("Disabled"_ys)) == 0) {
            // This has to happen before StoreChoice below, which reads the name from the element
            // again and so finds "Parallel".
            node.SetAttribute("CrossoverType"_yh, YVariant::FromString("Parallel"_ys));
        }
    }
    StoreChoice(context, "CrossoverType"_yh, crossoverSettings_.type, kDefaultType, TypeNames());
}

void YAudioPluginMB::StoreSwitches(YStoreContext& context) {
    StoreFlagKey(context, "DryWetAffectsInputGain"_yh, dryWetAffectsInputGain_, false);
    StoreFlagKey(context, "DryWetAffectsInputPan"_yh, dryWetAffectsInputPan_, true);
    // The default of this switch and of the next one depends on the plug-in's features2_ bits, so
    // it can differ between plug-ins.
    StoreFlagKey(context, "MBDryWetAffectsInputGain"_yh, mbDryWetAffectsInputGain_,
                 (features2_ & kDefaultMBDryWetAffectsInputGain) != 0);
    StoreFlagKey(context, "MBDryWetAffectsOutputGain"_yh, mbDryWetAffectsOutputGain_,
                 (features2_ & kDefaultMBDryWetAffectsOutputGain) != 0);
    StoreFlagKey(context, "FilterSideChain"_yh, filterSideChain_, true);
    StoreFlagKey(context, "CollapsedBandEditor"_yh, collapsedBandEditor_, false);
    StoreFlagKey(context, "CollapsedMultiBandMeters"_yh, collapsedMultiBandMeters_, true);
}

void YAudioPluginMB::StoreTuning(YStoreContext& context) {
    YCrossoverSettings& s = crossoverSettings_;
    StoreDoubleKeyInRange(context, "CrossoverLevelSlope"_yh, s.levelSlope, kDefaultLevelSlope, 0.0, 1.0);
    // The level is an atomic member outside crossoverSettings_, hence the trip through a local.
    double level = levelValue_.load(std::memory_order_relaxed);
    StoreDoubleKeyInRange(context, "CrossoverLevelValue"_yh, level, 0.0, 0.0, 1.0);
    levelValue_.store(level, std::memory_order_relaxed);
    // The resolution also bounds the spectral splits' FFT, which the
    // crossover keeps within 2^17 whatever the rate.
    StoreDoubleKeyInRange(context, "CSSpectralResolution"_yh, s.spectralResolution, kDefaultSpectralResolution, 0.0,
                          1.0);
    // The key CSSlope belongs to the tone setting, not to the crossover's slope.
    StoreDoubleKeyInRange(context, "CSSlope"_yh, s.tone, 0.0, kMinTone, kMaxTone);
    StoreDoubleKeyInRange(context, "CSSmoothing"_yh, s.smoothing, 0.0, 0.0, 1.0);
    StoreDoubleKeyInRange(context, "CSTransientResolution"_yh, s.transientResolution, kDefaultTransientResolution, 0.0,
                          kMaxTransientResolution);
    StoreDoubleKeyInRange(context, "CSTransientRelease"_yh, s.transientRelease, kDefaultTransientRelease, 0.0,
                          kMaxTransientRelease);
}

void YAudioPluginMB::StoreAnalyzer(YStoreContext& context) {
    // Absent on load: the analyzer keeps the settings it has.
    YXmlNode& node = *context.node;
    // On load the test must come before GetOrAddSubItem, which would add the missing element and
    // hand the analyzer an empty one.
    if (context.IsStoring() || node.HasSubItem("CrossoverAnalyzer2"_ys)) {
        YStoreContext child = context.ForChild(node.GetOrAddSubItem("CrossoverAnalyzer2"_ys));
        crossoverAnalyzer_.Store(child);
    }
}

void YAudioPluginMB::StoreBands(YStoreContext& context) {
    YXmlNode& node = *context.node;
    const int32_t maxBands = std::max(GetMaxBands(), 1);
    if (context.IsStoring()) {
        // A single band is written by leaving the key out; the load below reads a missing count as
        // 1.
        if (bandCount_ != 1) {
            node.SetAttribute("BandCount"_yh, YVariant::FromInt(bandCount_));
        }
    } else {
        const int32_t count = node.HasAttribute("BandCount"_yh) ? node.GetAttribute().ToInt() : 1;
        // With maxBands at 6, a stored 9 loads as 6, and 0 or -3 loads as 1. The loops below and
        // StoreModules rely on a count of at least 1.
        bandCount_ = count < 2 ? 1 : std::min(count, maxBands);
    }
    // A limit lies between two bands, so there is one fewer than bands: three bands use points 0
    // and 1, and one band uses none.
    for (int32_t i = 0; i < bandCount_ - 1; ++i) {
        // The default and the range are converted to log10 as well, so the check compares like
        // with like. 440 Hz is kept as about 2.6435, and pow turns it back into hertz.
        double x = std::log10(crossoverSettings_.points[i]);
        StoreDoubleKeyInRange(context, YHashedString(MakeIndexedName("Limit"_ys, i)), x, std::log10(kDefaultLimit),
                              std::log10(kMinPoint), std::log10(kMaxPoint));
        crossoverSettings_.points[i] = std::pow(10.0, x);
    }
    for (int32_t i = 0; i < bandCount_; ++i) {
        Band& band = bands_[i];
        double decibels = band.decibels.load(std::memory_order_relaxed);
        StoreDoubleKeyInRange(context, YHashedString(MakeIndexedName("Gain"_ys, i)), decibels, 0.0, kMinBandGain,
                              kMaxBandGain);
        // Gain and pan go through the Apply methods, as in ResetBand, and not straight into the
        // band's atomics.
        ApplyBandGain(i, decibels);
        double pan = band.pan.load(std::memory_order_relaxed);
        StoreDoubleKeyInRange(context, YHashedString(MakeIndexedName("Pan"_ys, i)), pan, 0.0, -1.0, 1.0);
        ApplyBandPan(i, pan);
        StoreAtomicFlag(context, YHashedString(MakeIndexedName("Mute"_ys, i)), band.mute);
        StoreAtomicFlag(context, YHashedString(MakeIndexedName("Bypass"_ys, i)), band.bypass);
    }
}

// Used on load for the bands above the loaded count. It sets 0 dB, centre pan, no mute and no
// bypass, then the limit and the module.
void YAudioPluginMB::ResetBand(int32_t b, YStoreContext& context) {
    ApplyBandGain(b, 0.0);
    ApplyBandPan(b, 0.0);
    bands_[b].mute.store(false, std::memory_order_relaxed);
    bands_[b].bypass.store(false, std::memory_order_relaxed);
    // Band b starts at point b - 1, so resetting band 2 sets point 1. Band 0 has no lower limit.
    if (b > 0) {
        YScopedLock design(designLock_);
        crossoverSettings_.points[b - 1] = kDefaultLimit;
    }
    // An empty element loads every setting of the module at its default.
    YXmlNode empty("band"_ys);
    // The context points at an element on the stack, which is gone once this method returns.
    YStoreContext load = context.ForChild(&empty);
    bandModules_[size_t(b)]->StoreChildState(load);
}

void YAudioPluginMB::StoreModules(YStoreContext& context) {
    YXmlNode& node = *context.node;
    // One try covers the master, the bands and the resets: the first YException ends them all and
    // does not reach the caller of Store.
    try {
        if (master_ != nullptr) {
            // If a loaded state has no master element, an empty one is added and the master reads
            // that.
            YStoreContext child = context.ForChild(node.GetOrAddSubItem("master"_ys));
            master_->StoreChildState(child);
        }
        const bool storing = context.IsStoring();
        if (!storing && !node.HasSubItem("band0"_ys)) {
            // A state of a single-band plug-in: it is band 0's.
            if ((features_ & kFixedBands) == 0) {
                bandCount_ = 1;
            }
            if (!bandModules_.empty()) {
                // The plug-in's own context is passed, not a child's, because such a state keeps
                // the module's keys directly in the plug-in's element.
                bandModules_[0]->StoreChildState(context);
            }
        } else {
            // The count is bounded again because StoreBands does not run for fixed bands. On load,
            // a band element that is missing is added empty.
            for (int32_t i = 0; i < std::min(bandCount_, GetMaxBands()); ++i) {
                YStoreContext child = context.ForChild(node.GetOrAddSubItem(MakeIndexedName("band"_ys, i)));
                bandModules_[size_t(i)]->StoreChildState(child);
            }
        }
        // Bands above the count would otherwise keep settings from the state before. With 3 of 6
        // bands loaded, bands 3, 4 and 5 are reset.
        if (!storing && (features_ & kFixedBands) == 0) {
            for (int32_t i = bandCount_; i < GetMaxBands(); ++i) {
                ResetBand(i, context);
            }
        }
    } catch (const YException&) {
        // A module that cannot take its state keeps what it has; the base
        // keys still load.
    }
}
