#pragma once
// An equaliser band as the filter design reads it, and the list of filter
// sections that the processing runs as one cascade.
#include "core/containers/YArray.h"
#include "simd/biquad/YBiquad.h"

#include <cstdint>

namespace lh::dsp {

// Cut slopes steeper than this many extra sections are designed at this
// order: a band's copy flags (one per extra section) number sixteen, and a
// preset must not be able to ask for an unbounded cascade.
inline constexpr int32_t kMaxEqBandOrder = 16;
// Harmonic copies of a peak or shelf band, one copy flag each.
inline constexpr int32_t kMaxEqHarmonics = 16;

struct YEqBandRecord {
    int32_t type = 0;   // YBiquad filter type code
    int32_t order = 0;  // cut types run order + 1 sections
    uint8_t flags[2] = {};
    double frequency = 3.0;  // log10 of the frequency in Hz
    double gain = 0.0;       // dB
    double width = 0.5;      // 0 to 1, shown as the Q 20 - 19.95 width^(1/4)
    double harmonicDecay = 0.5;
    int32_t harmonics = 0;
    double harmonicInterval = 12.0;  // semitones
    uint8_t copyFlags[kMaxEqHarmonics] = {};
    uint8_t stretched = 0;
};

// One section of the cascade, with the band it came from.
struct YEqSection {
    YBiquad filter;
    const YEqBandRecord* band = nullptr;
    uint8_t flags[2] = {};
    // The share of the band's momentary dynamic gain that a gain section
    // follows; 0 makes it reuse the value of the section before it.
    double weight = 0.0;
};

// The dynamic equaliser's band types, in their stored order.
inline constexpr int32_t kEqBandTypeCount = 15;
// Design codes of the band types and of the detector-only filters; the
// highest code that designs anything.
inline constexpr int32_t kMaxEqDesignCode = 17;
// Rows of the Butterworth table: row k holds k + 1 sections.
inline constexpr int32_t kEqButterworthRows = 10;
// Slopes run from one low-Q section (0) to the last table row (10).
inline constexpr double kMaxEqSlope = 10.0;

// Q_j of Butterworth row k (k + 1 sections), highest first.
double EqButterworthQ(int32_t row, int32_t index);
// The stored name of a band type ("Peak" .. "AllPass"); null outside 0..14.
const char* EqBandTypeName(int32_t type);
// The band type of a stored name, or -1.
int32_t EqBandTypeOfName(const char* name);
// The design code of a band type; -1 outside 0..14.
int32_t EqDesignCodeOfType(int32_t type);
// Codes that shape the signal even at 0 dB and never carry dynamics.
bool IsEqPassDesignCode(int32_t code);
// Turns a section H into H - 1, so that it passes only what it adds to
// the signal (a band heard alone, a band's detector).
void SubtractUnity(YBiquad& section);
// Section types whose gain follows the band's dynamic gain.
inline bool IsEqGainSectionType(int32_t type) { return type >= 0 && type <= 3; }

// Entries are kept once allocated, so redesigning the filters reuses them and
// only a band that needs more sections than ever before allocates.
class YEqSectionList {
public:
    YEqSectionList() = default;
    YEqSectionList(const YEqSectionList&) = delete;
    YEqSectionList& operator=(const YEqSectionList&) = delete;
    ~YEqSectionList();

    // Grows the list to at least `count` entries; the new ones are silent
    // sections. set-up thread; allocates. A failed allocation leaves the
    // entries made so far in the list.
    void EnsureCount(int32_t count);
    int32_t GetCount() const { return sections_.GetCount(); }
    YEqSection& operator[](int32_t index) { return *sections_[index]; }
    const YEqSection& operator[](int32_t index) const { return *sections_[index]; }

    // --- the dynamic equaliser's design -----------------------------------
    // Every call below is set-up thread; allocates (only when the list
    // outgrows its capacity, which then doubles; it never shrinks).
    // Frequencies and rates in Hz, gains in dB.
    int32_t designCode = -1;  // the code last designed into the list
    int32_t usedCount = 0;    // the sections the design uses

    void AppendSection(int32_t type, double gain, double frequency, double rate, double q, double weight);
    // Row k of the Butterworth table (clamped to the table): gain types
    // share the gain and give the first section weight / (k + 1).
    void AppendButterworth(int32_t type, double gain, double frequency, double rate, int32_t row, double weight);
    // A cascade whose steepness follows a continuous slope 0..10 (clamped):
    // between two rows a gain type blends two cascades.
    void AppendSlope(int32_t type, double gain, double frequency, double rate, double slope, double weight);
    // Row k with the first section's Q scaled by `q`.
    void AppendOrder(int32_t type, double gain, double frequency, double rate, double q, int32_t row, double weight);
    // Replaces the list with up to `count` shelves an octave apart from
    // `firstFrequency`, ending below Nyquist.
    void DesignStagedShelf(int32_t type, double stageGain, double firstWeight, double firstFrequency, double rate,
                           int32_t count);
    // Empties the list and designs a band's sections by its design code;
    // `width` is the band's width position p and `order` its order or slope.
    void DesignBand(int32_t code, double gain, double frequency, double rate, double q, double width, double order);
    // The filter through which a band's detector (inverted false, gain 0) or
    // solo listening (inverted true, the band gain) hears the signal.
    void DesignDetectorFilter(int32_t code, double gain, double frequency, double rate, double q, double width,
                              double order, bool inverted);
    // Takes the code, the used sections and their weights of `other`.
    void CopyFrom(const YEqSectionList& other);
    // The level of the used sections at `frequency`, in dB.
    double LevelDbAt(double frequency, double rate) const;

private:
    void DesignStagedLowShelf(double gain, double frequency, double rate);
    void DesignStagedHighShelf(double gain, double frequency, double rate);
    // Redesigns the staged shelf so that its level at `probe` equals `gain`.
    void CorrectStagedShelf(int32_t type, double gain, double stageGain, double firstFrequency, double rate,
                            int32_t count, double probe);
    void ScaleFirstSection(double gain);

    YArray<YEqSection*> sections_;
};

}  // namespace lh::dsp
