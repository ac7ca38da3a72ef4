/*
 * Turns equaliser bands into a flat list of biquad sections and stores the model in a settings
 * tree. Under the model's lock, DesignFilters copies a band's applied values into its designed
 * record; AddBandSections then converts frequency, width and gain and appends sections through
 * AddSection, advancing a shared counter. Peak and shelf bands get further copies while
 * NextHarmonic returns true, cuts repeat one section for steepness, and listening replaces both
 * with AddListenSections. StoreGraph ends a load by copying the bands to the applied values,
 * because the design reads those.
 */
#include "dsp/equalizer/YSideChainEq.h"

#include "core/containers/YNameList.h"
#include "core/strings/YHashedString.h"
#include "core/variant/YVariant.h"
#include "dsp/filters/YBiquadDesign.h"
#include "io/xml/YXmlNode.h"
#include "plugin/state/YStateKeys.h"

#include <algorithm>
#include <cmath>

namespace lh::dsp {

namespace {

constexpr double kMinBandFrequency = 20.0;
constexpr double kCurveRangeDb = 24.0;
// Harmonic copies end once their gain has decayed below audibility.
constexpr double kMinHarmonicGainDb = 0.001;
constexpr double kOctaveTolerance = 1e-10;
// Folded copies land in the octave 32 to 64 Hz (2^5 to 2^6).
constexpr double kWrapFrom = 22050.0;
constexpr double kWrapOctave = 5.0;
// A folded copy this close to the band itself ends the series.
constexpr double kWrapMinDistance = 10.0;

// The range band-pass never reaches Nyquist.
constexpr double kBandPassRateShare = 0.499;
constexpr double kBandPassQ = 0.7071067811865476;
constexpr double kSilentGain = 1e-10;

// A name's position is the slope number used everywhere else: 3 is "HP 24", 11 is "HP 120". Trees
// hold the name, so the order must match in both lists.
const char* const kHighPassSlopeNames[12] = {"Off",   "HP 6",  "HP 12", "HP 24", "HP 36",  "HP 48",
                                             "HP 60", "HP 72", "HP 84", "HP 96", "HP 108", "HP 120"};
const char* const kLowPassSlopeNames[12] = {"Off",   "LP 6",  "LP 12", "LP 24", "LP 36",  "LP 48",
                                            "LP 60", "LP 72", "LP 84", "LP 96", "LP 108", "LP 120"};
const YNameList<12> kHighPassSlopes(kHighPassSlopeNames);
const YNameList<12> kLowPassSlopes(kLowPassSlopeNames);
// A slope name that is empty or unknown loads as the 12 dB slope.
constexpr int32_t kFallbackSlope = 2;

// One optional cut filter of the model: its log10 frequency and its slope
// by name. A load without the slope key keeps the slope unless
// `absentIsFallback`.
void StoreCutFilter(YStoreContext& context, const char* frequencyKey, const char* typeKey, double& frequency,
                    int32_t& slope, double defaultFrequency, const YNameList<12>& names, bool absentIsFallback) {
    StoreDoubleKeyInRange(context, YHashedString(YString::Literal(frequencyKey)), frequency, defaultFrequency,
                          kEqMinLogFrequency, kEqMaxLogFrequency);
    const YHashedString key(YString::Literal(typeKey));
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        node.SetAttribute(key, YVariant::FromString(YString::Literal(names.NameAt(std::clamp(slope, 0, 11)))));
    } else if (node.HasAttribute(key)) {
        // Reads the attribute that HasAttribute has just found, so no other lookup on the node may
        // come between the two.
        const int32_t found = names.Find(node.GetAttribute().AsString());
        slope = found < 0 ? kFallbackSlope : found;
    } else if (absentIsFallback) {
        slope = kFallbackSlope;
    }
}

// Both tests are range checks and depend on the order of the filter type enumerators.
bool IsPeakOrShelf(int32_t type) { return type >= kPeak && type <= kHighShelf; }
bool IsCut(int32_t type) { return type >= kLowPass && type <= kAllPass; }

// The band's own section plus its extra ones: a cut of order 2 gives 3 sections, a peak with 3
// harmonics gives 4. Zero means the type designs nothing.
int32_t SectionCount(const YEqBandRecord& band) {
    if (IsCut(band.type)) return std::min(band.order, kMaxEqBandOrder) + 1;
    if (IsPeakOrShelf(band.type)) return std::min(band.harmonics, kMaxEqHarmonics) + 1;
    return 0;
}

// The opposite cut, which passes what the given one removes. Other types, band-pass included, map
// to themselves.
int32_t Complement(int32_t type) {
    switch (type) {
        case kLowPass: return kHighPass;
        case kHighPass: return kLowPass;
        case kLowPass6: return kHighPass6;
        case kHighPass6: return kLowPass6;
        default: return type;
    }
}

// The ratio of the first copy to the band for an interval in semitones;
// the octave is exact so that octave series do not drift.
double IntervalRatio(double semitones) {
    return std::fabs(semitones - 12.0) < kOctaveTolerance ? 2.0 : std::exp2(semitones / 12.0);
}

}  // namespace

void StoreEqPassPair(YStoreContext& context, double& highPass, int32_t& highPassSlope, double& lowPass,
                     int32_t& lowPassSlope) {
    // Each corner defaults to its own end of the frequency range, the high-pass to the lowest and
    // the low-pass to the highest.
    StoreCutFilter(context, "HighPassF", "HighPassType", highPass, highPassSlope, kEqMinLogFrequency, kHighPassSlopes,
                   true);
    StoreCutFilter(context, "LowPassF", "LowPassType", lowPass, lowPassSlope, kEqMaxLogFrequency, kLowPassSlopes, true);
}

const char* const* EqPassSlopeNames(bool highPass) { return highPass ? kHighPassSlopeNames : kLowPassSlopeNames; }

const char* EqPassSlopeName(bool highPass, int32_t slope) {
    return (highPass ? kHighPassSlopes : kLowPassSlopes).NameAt(std::clamp(slope, 0, 11));
}

// The copy being prepared: its gain, frequency and Q.
struct YSideChainEq::Harmonic {
    // In dB, so the decay multiplies decibels: 12 dB at a decay of 0.5 gives 6, 3, then 1.5 dB.
    double gain;
    double frequency;
    double q;
};

void YSideChainEq::DesignFilters() {
    YScopedLock guard(lock);
    int32_t counter = 0;
    if (bandPass != 0) {
        sections.EnsureCount(1);
        YEqSection& s = sections[counter++];
        // No band stands behind this section, so both flags, otherwise copied from the band, are
        // set by hand.
        s.band = nullptr;
        s.flags[0] = s.flags[1] = 1;
        s.filter.Design(kBandPass, 0.0, std::min(kBandPassRateShare * sampleRate, bandPassLimit), sampleRate,
                        kBandPassQ);
    } else if (gainAmount > kSilentGain) {
        // With a gain amount of 1e-10 or less this loop is skipped and the section count ends at
        // 0.
        for (YEqBand* band : bandList.bands) {
            if (band->enabled == 0 || (IsListening() && band->GetIndex() != listenedBand)) continue;
            // The sections keep a pointer to the record they are built from, so it must be this
            // lasting member and not a local copy.
            YEqBandRecord& designed = band->designed;
            designed = *band;
            designed.frequency = band->appliedFrequency;
            designed.gain = band->appliedGain;
            designed.width = band->appliedWidth;
            designed.harmonicDecay = band->appliedDepth;
            AddBandSections(designed, sections, counter, gainAmount);
        }
    }
    // Entries beyond this count may be left over from an earlier, larger design; the list is not
    // shrunk.
    sectionCount = counter;
}

void YSideChainEq::StoreGraph(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (!context.IsStoring()) {
        SetupBands(true);
        // Bands start disabled on a load, so one that the tree does not mention stays off instead
        // of keeping its earlier state.
        for (YEqBand* band : bandList.bands) band->enabled = 0;
    }
    YStoreContext graph = context.ForChild(node.GetOrAddSubItem("Graph"_ys));
    bandList.Store(graph);
    YStoreContext layer = context.ForChild(node.GetOrAddSubItem("Areas"_ys));
    areas.Store(layer);
    SetupBands(false);
    StoreBoolKey(context, "AutoListenEnabled"_yh, autoListenEnabled, false);
    // With either pointer null the cut's keys are neither read nor written. The final false keeps
    // the current slope when its key is absent, where StoreEqPassPair falls back to 12 dB.
    if (highPassFrequency != nullptr && highPassSlope != nullptr)
        StoreCutFilter(context, "HighPassF", "HighPassType", *highPassFrequency, *highPassSlope, kEqMinLogFrequency,
                       kHighPassSlopes, false);
    if (lowPassFrequency != nullptr && lowPassSlope != nullptr)
        StoreCutFilter(context, "LowPassF", "LowPassType", *lowPassFrequency, *lowPassSlope, kEqMaxLogFrequency,
                       kLowPassSlopes, false);
    if (!context.IsStoring()) CopyBandsToApplied();
}

// The fourth root spreads the narrow end: width 0 gives Q 20, 0.0625 gives 10.025 and 1 gives
// 0.05. A negative width would give NaN.
double YSideChainEq::BandQ(double width) { return 20.0 - 19.95 * std::sqrt(std::sqrt(width)); }

double YSideChainEq::CurvedGain(double gainDb) const { return EqCurvedGain(gainDb, gainCurve); }

double EqCurvedGain(double gainDb, float curve) {
    const double k = curve;
    if (k == 0) return gainDb;
    const double x = std::fabs(gainDb) / kCurveRangeDb;
    const double bend = k > 0 ? std::pow(x, 4) - x : std::pow(1 - x, 4) - (1 - x);
    return std::copysign(kCurveRangeDb * (x + k * bend), gainDb);
}

void YSideChainEq::AddSection(const YEqBandRecord& band, YEqSectionList& list, int32_t& counter, int32_t type,
                              double gain, double f, double q) const {
    // Growing comes before the reference is taken, since it may move the entries.
    list.EnsureCount(counter + 1);
    YEqSection& s = list[counter++];
    s.band = &band;
    s.flags[0] = band.flags[0];
    s.flags[1] = band.flags[1];
    s.filter.Design(type, gain, f, sampleRate, q);
}

// Moves `h` to the copy after copy `index` (-1: the first copy); false
// when the series ends there.
bool YSideChainEq::NextHarmonic(const YEqBandRecord& band, Harmonic& h, double f, int32_t index) const {
    h.gain *= band.harmonicDecay;
    // Written as a negated comparison so that a NaN gain also ends the series. A band at 0 dB gets
    // no copies for the same reason.
    if (!(std::fabs(h.gain) >= kMinHarmonicGainDb)) return false;
    const double ratio = IntervalRatio(band.harmonicInterval);
    if (band.stretched != 0) {
        // The n-th partial of a stiff string sits at n^(ratio/2) times the
        // fundamental; a ratio of 2 gives the plain series 2f, 3f, 4f.
        const double partial = index + 3.0;
        // For an octave interval the exponent is 1 and pow is skipped, which keeps the partials
        // exact multiples of f.
        const double exponent = ratio / 2.0;
        h.frequency =
            index < 0 ? f * std::exp2(exponent) : f * (exponent == 1.0 ? partial : std::pow(partial, exponent));
        // Copies move towards Q 20, the fixed point of this step: 10 becomes 11, then 11.9.
        h.q = h.q * 0.9 + 2.0;
    } else {
        // Each copy builds on the previous one, so octaves run 2f, 4f, 8f, where the stretched
        // branch computes each from f.
        h.frequency = (index < 0 ? f : h.frequency) * ratio;
    }
    if (wrap != 0 && wrapSwitch != 0) {
        if (h.frequency >= kWrapFrom) {
            const double octaves = std::log2(h.frequency);
            // Keeps the position within the octave and drops the octave number. A 50 Hz band with
            // octave copies reaches 25600 Hz, which folds to 50 Hz; that is the band itself, so
            // the distance test below ends the series.
            h.frequency = std::exp2(kWrapOctave + (octaves - std::floor(octaves)));
        }
        return std::fabs(h.frequency - f) >= kWrapMinDistance;
    }
    // At 48 kHz a 1 kHz octave series stops after 16 kHz, because 32 kHz is past Nyquist.
    return h.frequency < sampleRate * 0.5;
}

void YSideChainEq::AddListenSections(const YEqBandRecord& band, YEqSectionList& list, int32_t& counter,
                                     int32_t sections, double gain, double f, double q) const {
    switch (band.type) {
        case kPeak:
        case kPeakAnalog:
        case kLowShelf:
        case kHighShelf:
        case kNotch:
        case kAllPass: {
            // The section is designed for the band's linear gain plus one, and taking unity away
            // leaves the band's own part. At 0 dB the level is 6.02 dB, a factor of 2, and 2 - 1
            // passes the centre at unity.
            const double level = std::fabs(20.0 * std::log10(1.0 + std::pow(10.0, gain / 20.0)));
            AddSection(band, list, counter, band.type, level, f, q);
            SubtractUnity(list[counter - 1].filter);
            return;
        }
        case kLowPass:
        case kHighPass:
        case kLowPass6:
        case kHighPass6:
        case kBandPass:
            // A cut is heard through its opposite, repeated as often as the cut itself, so its
            // steepness is matched.
            for (int32_t i = 0; i < sections; ++i)
                AddSection(band, list, counter, Complement(band.type), std::fabs(gain), f, q);
            return;
        default: return;
    }
}

void YSideChainEq::AddBandSections(const YEqBandRecord& band, YEqSectionList& list, int32_t& counter,
                                   float gainScale) const {
    const double nyquist = sampleRate * 0.5;
    // The lower limit is applied last and therefore wins over the Nyquist limit.
    const double f =
        std::max(std::min(std::pow(10.0, band.frequency) * frequencyFactor, nyquist - 1.0), kMinBandFrequency);
    const double q = BandQ(band.width);
    const double gain = CurvedGain(band.gain) * gainScale;
    const int32_t n = SectionCount(band);

    if (IsListening()) {
        AddListenSections(band, list, counter, n, gain, f, q);
        return;
    }
    if (n < 1) return;
    AddSection(band, list, counter, band.type, gain, f, q);

    const bool harmonic = IsPeakOrShelf(band.type);
    // For cuts this stays unchanged, so their extra sections repeat the first one exactly.
    Harmonic h{gain, f, q};
    if (harmonic && !NextHarmonic(band, h, f, -1)) return;
    for (int32_t i = 0; i <= n - 2; ++i) {
        // A cleared copy flag only leaves out this section; the series still advances below, so
        // later copies keep their frequency and gain.
        if (band.copyFlags[i] != 0) AddSection(band, list, counter, band.type, h.gain, harmonic ? h.frequency : f, h.q);
        if (harmonic && !NextHarmonic(band, h, f, i)) return;
    }
}

}  // namespace lh::dsp
