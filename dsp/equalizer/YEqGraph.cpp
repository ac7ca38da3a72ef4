/*
 * Holds an equaliser's bands, moves them to and from a settings tree and runs each channel through
 * the sections designed from them. Edits land in a band's plain fields and reach the sound only
 * after CopyToApplied and a new design, which a pending flag requests. SetupBands comes first,
 * because the item links and the size of the section list follow the bands it makes. Changes made
 * on the audio thread leave their notification in an atomic slot, which PostDueNotice empties
 * later, while the other paths post under the global lock. ProcessChannel then runs the band
 * sections, the high-pass and the low-pass in that order.
 */
#include "dsp/equalizer/YEqGraph.h"

#include "core/containers/YNameList.h"
#include "core/strings/YHashedString.h"
#include "core/text/ValueText.h"
#include "core/variant/YVariant.h"
#include "dsp/filters/YBiquadDesign.h"
#include "io/xml/YXmlIterator.h"
#include "io/xml/YXmlNode.h"
#include "platform/ipp/Vector.h"
#include "plugin/state/YStateKeys.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>

namespace lh::dsp {

namespace ipp = lh::platform::ipp;

namespace {

// Blocks are worked through in pieces of this many samples, so that work
// buffers live on the stack whatever the host's block length.
constexpr int32_t kStackSamples = 1024;

// Stored band type names. The first-order all-pass has a name of its own,
// so that it survives a store and load; "AllPass" still reads as type 10.
const char* const kStoredTypeNames[12] = {"Peak",     "PeakAnalog", "LowShelf", "HighShelf", "LowPass", "HighPass",
                                          "LowPass6", "HighPass6",  "BandPass", "Notch",     "AllPass", "AllPass6"};
const YNameList<12> kStoredTypes(kStoredTypeNames);

const char* StoredTypeName(int32_t type) { return kStoredTypes.NameAt(type); }
int32_t FindStoredType(const YString& name) { return kStoredTypes.Find(name); }

constexpr int32_t kDefaultHarmonics = 16;
// The cut pair: a high-pass below 21 Hz and a low-pass above 19999 Hz are
// off, and neither may come near Nyquist.
constexpr double kPassPairMinHighPass = 21.0;
constexpr double kPassPairMaxLowPass = 19999.0;
// At 44100 Hz this allows cuts up to 22005.9 Hz, so the 19999 Hz limit decides for the low-pass;
// at 32000 Hz it allows only 15968 Hz and decides instead.
constexpr double kPassPairRateShare = 0.499;
constexpr double kPassPairQ = 0.7071067811865476;
constexpr double kDefaultInterval = 12.0;
constexpr double kMaxInterval = 48.0;
// A stored Q this close to 1/sqrt(2) is the default and not written.
constexpr double kDefaultQTerm = 19.292893218813454;
constexpr double kQTolerance = 1e-5;

// The three-band layout: low shelf, peak and high shelf.
constexpr double kThreeBandLow = 2.3010299956639813;  // 200 Hz
constexpr double kThreeBandHigh = 4.0;                // 10 kHz
constexpr double kThreeBandGain = 3.0;
constexpr double kThreeBandWidth = 0.9;

// Only the first character counts: "0", "01" and an empty text are off, "1" and "true" are on.
bool FlagFromText(const YString& text) { return text.Length() >= 1 && text.CharAt(0) != u'0'; }

// Sixteen flags as attributes prefix0 ... prefix15, written only when they
// differ from the default; older trees hold child elements of those names
// whose "value" attribute is the flag.
void StoreFlagArray(YStoreContext& context, uint8_t* flags, const char* prefix, bool defaultValue) {
    YXmlNode& node = *context.node;
    for (int32_t i = 0; i < kMaxEqHarmonics; ++i) {
        const YString name = MakeIndexedName(YString::Literal(prefix), i);
        const YHashedString key(name);
        if (context.IsStoring()) {
            // Both sides are compared as on or off, so a non-zero flag other than 1 still equals a
            // default of on.
            if ((flags[i] != 0) != defaultValue) {
                YVariant flag;
                flag.SetInt8(flags[i] != 0 ? 1 : 0);
                node.SetAttribute(key, flag);
            }
            continue;
        }
        // The child form is looked for first, so it wins when a tree holds both forms.
        if (YXmlNode* legacy = node.FindSubItem(name)) {
            // An old child without its value is the default, not a half-loaded band.
            flags[i] = legacy->HasAttribute("value"_yh) ? (FlagFromText(legacy->GetAttribute().AsString()) ? 1 : 0)
                                                        : (defaultValue ? 1 : 0);
        } else if (node.HasAttribute(key)) {
            // GetAttribute takes no key and reads what the HasAttribute just before it found, so
            // no other look-up may come between the two.
            const YVariant& value = node.GetAttribute();
            const bool on = value.GetType() == YVariantType::String ? FlagFromText(value.AsString()) : value.ToBool();
            flags[i] = on ? 1 : 0;
        } else {
            flags[i] = defaultValue ? 1 : 0;
        }
    }
}

void StoreInt(YStoreContext& context, const YHashedString& key, int32_t& value, int32_t defaultValue, int32_t min,
              int32_t max) {
    StoreIntKeyInRange(context, key, value, defaultValue, min, max);
}

}  // namespace

// ---------------------------------------------------------------------------
// YEqBand

YEqBand::YEqBand(int32_t index) : index_(index) {
    type = kPeak;
    order = 0;
    flags[0] = flags[1] = 1;
    width = kEqDefaultWidth;
    harmonicDecay = 0.0;
    harmonics = kDefaultHarmonics;
    harmonicInterval = kDefaultInterval;
    std::fill(std::begin(copyFlags), std::end(copyFlags), uint8_t(1));
    stretched = 0;
    // Inside a constructor this virtual call reaches YEqBand's own version; a derived band that
    // applies more values must do so in its own constructor.
    CopyToApplied();
}

// Each value is whole by itself, but the four are not published as one group: a design running
// meanwhile can read a new frequency beside an old gain.
void YEqBand::CopyToApplied() {
    StoreUntorn(appliedFrequency, frequency);
    StoreUntorn(appliedGain, gain);
    StoreUntorn(appliedWidth, width);
    StoreUntorn(appliedDepth, harmonicDecay);
}

void YEqBand::StoreHarmonicFlags(YStoreContext& context) {
    YXmlNode& node = *context.node;
    YXmlNode* child = context.IsStoring() ? node.GetOrAddSubItem("Harmonics"_ys) : node.FindSubItem("Harmonics"_ys);
    if (child == nullptr) {
        // All flags on are stored as no child at all.
        std::fill(std::begin(copyFlags), std::end(copyFlags), uint8_t(1));
        return;
    }
    YStoreContext childContext = context.ForChild(child);
    StoreFlagArray(childContext, copyFlags, "Item", true);
    // With every flag on nothing was written, so the child made above is taken out again and the
    // tree stays in the form that the load reads as all on.
    if (child->GetAttributeCount() == 0 && child->GetChildCount() == 0) child->Remove();
}

void YEqBand::Store(YStoreContext& context) {
    StoreBand(context, StoreForm{12, StoredTypeName, FindStoredType, 0, kMaxEqBandOrder});
    StoreHarmonicFlags(context);
    // After a load the applied values jump to the loaded ones, with no glide from the previous
    // settings.
    if (!context.IsStoring()) CopyToApplied();
}

void YEqBand::StoreBand(YStoreContext& context, const StoreForm& form) {
    YXmlNode& node = *context.node;
    StoreDoubleKeyInRange(context, "X"_yh, frequency, 0.0, kEqMinLogFrequency, kEqMaxLogFrequency);
    StoreDoubleKeyInRange(context, "Y"_yh, gain, 0.0, -kEqMaxGainDb, kEqMaxGainDb);
    StoreBoolKey(context, "Enabled"_yh, enabled, true);
    if (context.IsStoring()) {
        // The stored q is 20 - 19.95 * width^(1/4): width 1 gives 0.05, width 0 gives 20, and the
        // default width 0.8746 gives 0.7071. Loading goes back through BandWidthFromQ, so the two
        // must stay inverse.
        const double term = 19.95 * std::sqrt(std::sqrt(width));
        if (std::fabs(kDefaultQTerm - term) > kQTolerance) node.SetAttribute("q"_yh, YVariant::FromDouble(20.0 - term));
        // Type 0 is left out because a load starts from 0. The clamp keeps the name look-up within
        // the form's table.
        if (type != 0)
            node.SetAttribute("type"_yh, YVariant::FromString(
                                             YString::Literal(form.typeName(std::clamp(type, 0, form.typeCount - 1)))));
    } else {
        width = node.HasAttribute("q"_yh) ? BandWidthFromQ(node.GetAttribute().ToDouble()) : kEqDefaultWidth;
        type = 0;
        if (node.HasAttribute("type"_yh)) {
            const YString text = node.GetAttribute().AsString();
            const int32_t found = text.IsEmpty() ? 0 : form.findType(text);
            // An unknown name comes back as -1 and becomes type 0, so a tree with a foreign type
            // still loads as a usable band.
            type = found < 1 ? 0 : found;
        }
    }
    StoreInt(context, "Order"_yh, order, form.defaultOrder, 0, form.maxOrder);
    StoreDoubleKeyInRange(context, "Harmonics.Depth"_yh, harmonicDecay, 0.0, -1.0, 1.0);
    StoreInt(context, "Harmonics.MaxCount"_yh, harmonics, kDefaultHarmonics, 0, kMaxEqHarmonics);
    StoreDoubleKeyInRange(context, "Harmonics.Semitones"_yh, harmonicInterval, kDefaultInterval, 1.0, kMaxInterval);
    StoreBoolKey(context, "Harmonics.Linear"_yh, stretched, false);
    StoreBoolKey(context, "L"_yh, flags[0], true);
    StoreBoolKey(context, "R"_yh, flags[1], true);
    StoreBoolKey(context, "Mute"_yh, mute, false);
}

// ---------------------------------------------------------------------------
// YEqBandList

void YEqBandList::Store(YStoreContext& context) {
    YXmlNode& node = *context.node;
    if (context.IsStoring()) {
        // Old points go first, or storing twice into one node would double the bands.
        node.RemoveAllSubItems();
        for (YEqBand* band : bands) {
            YStoreContext child = context.ForChild(node.AddSubItem("point"_ys));
            band->Store(child);
        }
        return;
    }
    int32_t loaded = 0;
    YXmlSubItemIterator points;
    points.Begin(&node, "point"_ys);
    // The count is tested before the iterator moves, so points beyond the existing bands are
    // ignored; loading never adds bands.
    while (loaded < bands.GetCount() && points.Next()) {
        YStoreContext child = context.ForChild(points.GetCurrent());
        bands[loaded++]->Store(child);
    }
    // These bands are only switched off; their other settings stay as they were before the load.
    for (int32_t i = loaded; i < bands.GetCount(); ++i) bands[i]->enabled = 0;
    for (YEqBand* band : bands) {
        // The list's own limits may be narrower than those used by the band's load, and they also
        // apply to bands that had no point.
        band->frequency = std::max(std::min(band->frequency, maxFrequency), minFrequency);
        band->gain = std::max(std::min(band->gain, maxGain), minGain);
    }
}

// ---------------------------------------------------------------------------
// YEqChannelState

void YEqChannelState::Clear() {
    // Every reserved state is zeroed, not just the active ones, and activeCount stays, since the
    // design itself has not changed.
    for (BiquadState& s : bandStates) s = BiquadState{};
    std::fill(std::begin(highPass), std::end(highPass), BiquadState{});
    std::fill(std::begin(lowPass), std::end(lowPass), BiquadState{});
}

// ---------------------------------------------------------------------------
// YEqGraph

YEqGraph::YEqGraph() = default;
YEqGraph::~YEqGraph() = default;

void YEqGraph::CopyBandsToApplied() {
    for (YEqBand* band : bandList.bands) band->CopyToApplied();
}

void YEqGraph::SetFormat(int32_t channels, double rate) {
    channelCount = channels;
    sampleRate = rate;
    CopyBandsToApplied();
    // The flag is raised last: its release store lets the thread that takes it see the new rate
    // and applied values.
    MarkDesignPending();
}

void YEqGraph::LayOutBands() {
    const int32_t n = bandList.GetCount();
    if (n == 3) {
        const int32_t types[3] = {kLowShelf, kPeak, kHighShelf};
        const double gains[3] = {-kThreeBandGain, kThreeBandGain, -kThreeBandGain};
        // The middle value is the mean of the outer two in log10: 0.5 * 2.301 + 2 = 3.151, about
        // 1414 Hz, between 200 Hz and 10 kHz.
        const double frequencies[3] = {kThreeBandLow, 0.5 * kThreeBandLow + 2.0, kThreeBandHigh};
        for (int32_t j = 0; j < 3; ++j) {
            YEqBand& band = bandList[j];
            band.type = types[j];
            band.gain = gains[j];
            band.frequency = frequencies[j];
            band.width = kThreeBandWidth;
            // All three bands start off, unlike the general layout below, which switches one on.
            band.enabled = 0;
        }
        return;
    }
    for (int32_t j = 0; j < n; ++j) {
        YEqBand& band = bandList[j];
        band.width = kEqDefaultWidth;
        band.type = kPeak;
        band.harmonicDecay = 0.0;
        band.harmonics = kDefaultHarmonics;
        band.harmonicInterval = kDefaultInterval;
        std::fill(std::begin(band.copyFlags), std::end(band.copyFlags), uint8_t(1));
        band.stretched = 0;
        band.flags[0] = band.flags[1] = 1;
        band.mute = 0;
        band.gain = 0.0;
        // Bands are spaced evenly in log frequency and stay clear of both ends. Five bands are
        // half a decade apart: about 63, 200, 632, 2000 and 6325 Hz.
        band.frequency = kEqMinLogFrequency + (j + 1) * (kEqMaxLogFrequency - kEqMinLogFrequency) / (n + 1);
        // Only the middle band starts on; with an even count it is the upper of the two middle
        // ones, so index 2 of 4.
        band.enabled = j == n / 2 ? 1 : 0;
    }
    if (n >= 1) {
        // A single band is first and last at once, and the second assignment makes it a high
        // shelf.
        bandList[0].type = kLowShelf;
        bandList[n - 1].type = kHighShelf;
    }
}

void YEqGraph::SetupBands(bool force) {
    const int32_t n = std::clamp(bandCount, 0, kMaxEqBands);
    // A changed count lays out all bands afresh, including those that already existed, so their
    // edits are lost; with an equal count and no force they are kept.
    if (force || bandList.GetCount() != n) {
        while (bandList.GetCount() < n) bandList.bands.Append(CreateBand(bandList.GetCount()));
        bandList.bands.Truncate(n);
        LayOutBands();
    }
    CopyBandsToApplied();
    // The items point into the bands' fields, so they must be linked again once bands may have
    // been added or dropped.
    bandItems.LinkToBands();
}

int32_t YEqGraph::GetMaxSectionCount() const { return bandList.GetCount() * kMaxEqSectionsPerBand + 1; }

// The size follows the current band count, so this belongs after SetupBands and must be repeated
// when bands are added.
void YEqGraph::ReserveSections() { sections.EnsureCount(GetMaxSectionCount()); }

namespace {

// A type n of 2 or more is a Butterworth cascade of order 2 (n - 1).
void DesignCut(YEqCascade& cascade, int32_t slope, double f, double rate, int32_t firstOrderType, int32_t type) {
    // A slope of 0 or less leaves the cascade empty, which the caller turns into off. Slope 2
    // gives one section and slope 4 three (order 6); from slope 11 on the ten available sections
    // cap it at order 20.
    cascade.count = 0;
    if (slope == 1) {
        cascade.sections[cascade.count++].Design(firstOrderType, 0.0, f, rate, kPassPairQ);
        return;
    }
    if (slope < 2) return;
    const int32_t m = std::min(slope - 1, kEqCascadeSections);
    for (int32_t j = 0; j < m; ++j)
        cascade.sections[cascade.count++].Design(type, 0.0, f, rate, EqButterworthQ(m - 1, j));
}

}  // namespace

void YEqGraph::DesignPassPair(YEqCascade& highPass, YEqCascade& lowPass, bool bandsReplaced) {
    highPass.on = lowPass.on = 0;
    highPass.count = lowPass.count = 0;
    if (!bandsReplaced && sampleRate >= 1.0) {
        if (highPassFrequency != nullptr && highPassSlope != nullptr) {
            // The pass items' targets, which set-up writes meanwhile.
            const double f = std::pow(10.0, LoadUntorn(*highPassFrequency));
            // A frequency outside the range switches the cut off instead of being clamped; a NaN
            // fails both comparisons and does the same.
            if (f >= kPassPairMinHighPass && f <= kPassPairRateShare * sampleRate) {
                DesignCut(highPass, *highPassSlope, f, sampleRate, kHighPass6, kHighPass);
                highPass.on = highPass.count > 0 ? 1 : 0;
            }
        }
        if (lowPassFrequency != nullptr && lowPassSlope != nullptr) {
            const double f = std::pow(10.0, LoadUntorn(*lowPassFrequency));
            if (f <= kPassPairMaxLowPass && f <= kPassPairRateShare * sampleRate) {
                DesignCut(lowPass, *lowPassSlope, f, sampleRate, kLowPass6, kLowPass);
                lowPass.on = lowPass.count > 0 ? 1 : 0;
            }
        }
    }
    // Posted even when both cuts end up off, since that too changes the curve listeners show.
    PostChange(nullptr);
}

void YEqGraph::NoticeChange(YParameterItem* item) {
    // The design is requested before the post, so a listener that reacts to the event finds the
    // request already made.
    MarkDesignPending();
    PostChange(item);
}

void YEqGraph::PostChange(YParameterItem* item) {
    YGlobalLockGuard guard;
    // Changes collapse into one pending event that names the first item, not the latest, so a
    // listener cannot rely on the item to learn everything that changed. The lock spans test and
    // post, so two threads cannot both find nothing pending.
    if (changeEvent.HandlerCount() == 0 || changeEvent.PendingCount() != 0) return;
    YEventPayload payload{nullptr, item};
    changeEvent.PostPending(&GetGuiEventQueue(), payload);
}

void YEqGraph::NoticeChangeFromAudio(YParameterItem* item) {
    MarkDesignPending();
    // There is one slot, so a later item replaces an earlier one not yet posted. Null means
    // nothing is due, so a null item requests a design but no notification.
    dueNotice_.store(item, std::memory_order_release);
}

// The exchange empties the slot in one step: a notice is posted once, and an item recorded just
// afterwards waits for the next call.
void YEqGraph::PostDueNotice() {
    // The audio side asked for the design already; only the post is left.
    if (YParameterItem* item = dueNotice_.exchange(nullptr, std::memory_order_acq_rel)) PostChange(item);
}

void YEqGraph::ProcessChannel(int32_t ch, YEqChannelState& record, const float* src, float* dst, int32_t n) {
    // Never beyond what set-up reserved: a design that outgrew it runs the
    // sections the states cover.
    const int32_t count = std::min(sectionCount, record.bandStates.GetCount());
    // States that fall out of use are zeroed, so a section that returns later does not start with
    // old history. Going from 6 sections to 4 clears states 4 and 5.
    for (int32_t i = count; i < record.activeCount; ++i) record.bandStates[i] = BiquadState{};
    record.activeCount = count;
    // Follows where the newest signal lies: src until a stage has written dst, then dst.
    const float* current = src;
    if (bandProcessing != 0 && count > 0) {
        // Combination mode 0 runs the bands in series even when parallel is set.
        if (parallel != 0 && combinationMode != 0) {
            RunBandsParallel(ch, record, src, dst, n);
        } else {
            RunBands(ch, record, src, dst, n);
        }
        current = dst;
    }
    if (highPassCascade.on != 0) {
        BiquadCascadeFloat(highPassCascade.sections, record.highPass, highPassCascade.count, current, dst, n, true);
        current = dst;
    }
    if (lowPassCascade.on != 0) {
        BiquadCascadeFloat(lowPassCascade.sections, record.lowPass, lowPassCascade.count, current, dst, n, true);
    } else if (current != dst) {
        // Reached only when no stage wrote dst and the buffers differ; otherwise the output is
        // already in place.
        ipp::Move_32f(current, dst, n);
    }
}

void YEqGraph::RunBands(int32_t ch, YEqChannelState& record, const float* src, float* dst, int32_t n) {
    // Channels 0, 2, 4 obey flags[0], and 1, 3, 5 obey flags[1].
    const int32_t side = ch & 1;
    const int32_t count = record.activeCount;
    YEqSection& first = sections[0];
    // The first section also carries the signal from src to dst, even when its flag is off,
    // because all later sections work in place on dst. The caller guarantees at least one section.
    if (first.flags[side] != 0) {
        BiquadRunFloat(&first.filter, &record.bandStates[0], src, dst, n);
    } else if (src != dst) {
        ipp::Move_32f(src, dst, n);
    }
    for (int32_t i = 1; i < count; ++i) {
        YEqSection& s = sections[i];
        if (s.flags[side] != 0) BiquadRunFloat(&s.filter, &record.bandStates[i], dst, dst, n);
    }
}

void YEqGraph::RunBandsParallel(int32_t ch, YEqChannelState& record, const float* src, float* dst, int32_t n) {
    const int32_t side = ch & 1;
    const int32_t count = record.activeCount;
    // The average counts every active section, including those switched off for this side: with
    // four sections the factor is 0.25. A count of zero never gets here.
    const float scale = combinationMode == 2 ? 1.0f : float(1.0 / count);
    alignas(32) float sum[kStackSamples];
    alignas(32) float part[kStackSamples];
    // A block of 2500 samples runs as 1024, 1024 and 452; the filter states carry the history
    // across the pieces.
    for (int32_t done = 0; done < n; done += kStackSamples) {
        const int32_t m = std::min(kStackSamples, n - done);
        const float* in = src + done;
        for (int32_t i = 0; i < count; ++i) {
            YEqSection& s = sections[i];
            // The first section writes straight into the sum, which therefore needs no clearing.
            float* out = i == 0 ? sum : part;
            if (s.flags[side] != 0) {
                BiquadRunFloat(&s.filter, &record.bandStates[i], in, out, m);
            } else {
                // A section switched off adds the unfiltered signal rather than silence, as a band
                // that changes nothing would.
                ipp::Copy_32f(in, out, m);
            }
            if (i > 0) ipp::Add_32f_I(part, sum, m);
        }
        // dst is written only after every section has read this piece of the input, which is what
        // allows src and dst to be the same buffer.
        ipp::MulC_32f(sum, scale, dst + done, m);
    }
}

}  // namespace lh::dsp
