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
};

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

private:
    YArray<YEqSection*> sections_;
};

}  // namespace lh::dsp
