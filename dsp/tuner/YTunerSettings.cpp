/*
 * Stores and loads the tuner's settings with one walk over the keys, so both directions share the
 * same keys, defaults and ranges. Store writes straight from the record. Loading fills a copy,
 * passes it through Limit and only then assigns it back. Limit repeats the range checks without
 * needing a tree, and adds the one rule that spans two values, the lower frequency staying below
 * the upper.
 */
#include "dsp/tuner/YTunerSettings.h"

#include <algorithm>
#include <cmath>

#include "core/text/YKeywordTable.h"
#include "plugin/state/YStateKeys.h"

// The position in this list is the mode's number and the text is what gets stored. Reordering
// keeps stored settings valid but changes what each number means, while renaming an entry makes
// settings stored under the old name load as mode 0.
const char* const PitchDetectionModeNames[kPitchDetectionModeCount] = {"Robust", "Spectrum", "Loudest frequency"};

namespace {

using V = YTunerSettingsValues;

const YHashedString kBaseFrequency("BaseFrequency"_ys);
const YHashedString kHighAccuracy("HighAccuracy"_ys);
const YHashedString kMinFrequency("MinFrequency"_ys);
const YHashedString kMaxFrequency("MaxFrequency"_ys);
const YHashedString kStabilization("Stabilization"_ys);
const YHashedString kPitchDetectionMode("PitchDetectionMode"_ys);
const YHashedString kLevelThreshold("LevelThreshold"_ys);
const YHashedString kMinAverageLevel("MinAverageLevel"_ys);
const YHashedString kHarmonicCount("HarmonicCount"_ys);
const YHashedString kMaxHarmonicDeviation("MaxHarmonicDeviation"_ys);
const YHashedString kTunerEnabled("TunerEnabled"_ys);
const YHashedString kPolyTunerEnabled("PolyTunerEnabled"_ys);

// The keys are built once, on the first call, and later calls return references into that array.
// The index is not checked, so i must lie in 0..7.
const YHashedString& NoteKey(int32_t i) {
    static const YHashedString keys[V::kStrings] = {
        YHashedString(MakeIndexedName("Note"_ys, 0)), YHashedString(MakeIndexedName("Note"_ys, 1)),
        YHashedString(MakeIndexedName("Note"_ys, 2)), YHashedString(MakeIndexedName("Note"_ys, 3)),
        YHashedString(MakeIndexedName("Note"_ys, 4)), YHashedString(MakeIndexedName("Note"_ys, 5)),
        YHashedString(MakeIndexedName("Note"_ys, 6)), YHashedString(MakeIndexedName("Note"_ys, 7))};
    return keys[i];
}

// The mode is always written by name; a name not in the list (or an empty
// text) loads the first mode, as does an absent key.
void StoreMode(YStoreContext& context, int32_t& mode) {
    static const YKeywordTable names(PitchDetectionModeNames);
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // The number is clamped before it indexes the names, since the record may not have been
        // through Limit: a mode of 7 is written as entry 2, "Loudest frequency".
        const int32_t m = std::clamp(mode, 0, kPitchDetectionModeCount - 1);
        node.SetAttribute(kPitchDetectionMode, YVariant::FromString(YString::Literal(PitchDetectionModeNames[m])));
    } else if (node.HasAttribute(kPitchDetectionMode)) {
        // GetAttribute takes no key, so it relies on the HasAttribute call just before it having
        // found the attribute; keep the two together.
        const YString text = node.GetAttribute().AsString();
        // A failed search gives a negative index, which max raises to 0.
        mode = text.IsEmpty() ? 0 : std::max(names.Find(text), 0);
    } else {
        mode = 0;
    }
}

void Walk(YStoreContext& context, V& v) {
    // A fresh record supplies the defaults, so they are defined once, in the header's
    // initialisers.
    const V d;
    StoreDoubleKeyInRange(context, kBaseFrequency, v.BaseFrequency, d.BaseFrequency, V::kMinBaseFrequency,
                          V::kMaxBaseFrequency);
    StoreFlagKey(context, kHighAccuracy, v.HighAccuracy, d.HighAccuracy);
    StoreDoubleKeyInRange(context, kMinFrequency, v.MinFrequency, d.MinFrequency, V::kLowestFrequency,
                          V::kHighestFrequency);
    StoreDoubleKeyInRange(context, kMaxFrequency, v.MaxFrequency, d.MaxFrequency, V::kLowestFrequency,
                          V::kHighestFrequency);
    StoreDoubleKey(context, kStabilization, v.Stabilization, d.Stabilization);
    StoreMode(context, v.PitchDetectionMode);
    // The note defaults come from kDefaultNotes rather than from d, so that list and the
    // initialiser of Notes must stay equal for an absent key to load the same note a new record
    // has.
    for (int32_t i = 0; i < V::kStrings; ++i) {
        StoreIntKeyInRange(context, NoteKey(i), v.Notes[i], V::kDefaultNotes[i], V::kNoNote, V::kHighestNote);
    }
    StoreDoubleKey(context, kLevelThreshold, v.LevelThreshold, d.LevelThreshold);
    StoreDoubleKey(context, kMinAverageLevel, v.MinAverageLevel, d.MinAverageLevel);
    StoreIntKeyInRange(context, kHarmonicCount, v.HarmonicCount, d.HarmonicCount, V::kMinHarmonicCount,
                       V::kMaxHarmonicCount);
    StoreDoubleKey(context, kMaxHarmonicDeviation, v.MaxHarmonicDeviation, d.MaxHarmonicDeviation);
    StoreFlagKey(context, kTunerEnabled, v.TunerEnabled, d.TunerEnabled);
    StoreFlagKey(context, kPolyTunerEnabled, v.PolyTunerEnabled, d.PolyTunerEnabled);
}

// The finite test comes first because clamp would pass a NaN through. An infinity also takes the
// fallback instead of the nearer bound: as base frequency, 500 becomes 480 but infinity becomes
// 440.
double LimitFinite(double value, double lo, double hi, double fallback) {
    return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

}  // namespace

void YTunerSettingsValues::Limit() {
    const V d;
    BaseFrequency = LimitFinite(BaseFrequency, kMinBaseFrequency, kMaxBaseFrequency, d.BaseFrequency);
    MinFrequency = LimitFinite(MinFrequency, kLowestFrequency, kHighestFrequency, d.MinFrequency);
    MaxFrequency = LimitFinite(MaxFrequency, kLowestFrequency, kHighestFrequency, d.MaxFrequency);
    // Runs after the single clamps, which can make two values equal: 25000 and 30000 both become
    // 20000. Equal or inverted pairs are replaced together, since resetting one end alone could
    // still leave an empty range.
    if (!(MinFrequency < MaxFrequency)) {
        MinFrequency = d.MinFrequency;
        MaxFrequency = d.MaxFrequency;
    }
    HarmonicCount = std::clamp(HarmonicCount, kMinHarmonicCount, kMaxHarmonicCount);
    PitchDetectionMode = std::clamp(PitchDetectionMode, 0, kPitchDetectionModeCount - 1);
    for (int32_t& note : Notes) note = std::clamp(note, kNoNote, kHighestNote);
}

void YTunerSettings::Store(YStoreContext& context) {
    if (context.IsStoring()) {
        Walk(context, *this);
        return;
    }
    // Read into a copy, so a walk that raises half-way changes nothing.
    YTunerSettingsValues loaded = *this;
    Walk(context, loaded);
    // Limiting needs the whole walk finished, as the frequency pair can only be compared once both
    // are read.
    loaded.Limit();
    *this = loaded;
}
