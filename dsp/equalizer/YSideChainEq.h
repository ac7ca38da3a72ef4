#pragma once
// The side chain's equaliser model, and how it turns its bands into filter
// sections: the band's own section, extra sections for steep cut slopes,
// copies of a peak or shelf band at harmonic positions, and, while the user
// listens to one band, the sections that let only that band's contribution
// through.
#include "dsp/equalizer/YEqGraph.h"
#include "dsp/equalizer/YEqSectionList.h"
#include "plugin/parameters/YStoreContext.h"

#include <cstdint>

namespace lh::dsp {

// A band gain in dB bent by a gain curve value (0: unchanged): positive
// values favour large gains, negative ones small gains; 0 and +-24 dB stay.
double EqCurvedGain(double gainDb, float curve);

// The cut pair's four keys ("HighPassF", "HighPassType", "LowPassF",
// "LowPassType"); a missing or unknown slope name loads as the 12 dB slope.
// set-up thread; allocates.
void StoreEqPassPair(YStoreContext& context, double& highPass, int32_t& highPassSlope, double& lowPass,
                     int32_t& lowPassSlope);
// "Off", "HP 6" .. "HP 120" or "LP 6" .. "LP 120" (slope clamped to 0..11).
const char* EqPassSlopeName(bool highPass, int32_t slope);
// The twelve names of either list, in slope order.
const char* const* EqPassSlopeNames(bool highPass);

class YSideChainEq : public YEqGraph {
public:
    double frequencyFactor = 1.0;  // multiplies every band frequency
    // Bends the band gains: 0 is linear, positive values favour large gains,
    // negative ones small gains.
    float gainCurve = 0.0f;
    uint8_t listen[2] = {};
    int32_t listenedBand = -1;  // -1: none
    // With both set, harmonic copies above the audio range fold down into
    // the lowest octave instead of ending at Nyquist.
    uint8_t wrap = 0;
    int32_t wrapSwitch = 0;
    // The overall gain amount that scales every band gain.
    float gainAmount = 1.0f;
    // With the range band-pass on, the design is one band-pass section at
    // bandPassLimit (Hz, at most 0.499 of the rate) instead of the bands.
    uint8_t bandPass = 0;
    double bandPassLimit = 1000.0;

    // Designs the sections of every enabled band (only the listened one
    // while listening) at the model's rate, under the model's lock. Allocates
    // nothing once ReserveSections ran for the current bands.
    void DesignFilters() override;
    // The model's subtree (the "SideChainEq" element): band points, areas,
    // auto-listen and the optional cut filters. set-up thread; allocates.
    void StoreGraph(YStoreContext& context);

    // Appends the sections of `band` from entry `counter` on and advances
    // the counter past them; `gainScale` (the overall gain amount) scales the
    // band gain. The list grows when the band needs more entries than it has.
    // set-up thread; allocates (only to grow the list).
    void AddBandSections(const YEqBandRecord& band, YEqSectionList& list, int32_t& counter, float gainScale) const;

    bool IsListening() const { return (listen[0] != 0 || listen[1] != 0) && listenedBand >= 0; }
    // The band gain after the gain curve, before the gain scale.
    double CurvedGain(double gainDb) const;
    // The Q of a band width position.
    static double BandQ(double width);

private:
    struct Harmonic;
    void AddListenSections(const YEqBandRecord& band, YEqSectionList& list, int32_t& counter, int32_t sections,
                           double gain, double f, double q) const;
    bool NextHarmonic(const YEqBandRecord& band, Harmonic& h, double f, int32_t index) const;
    void AddSection(const YEqBandRecord& band, YEqSectionList& list, int32_t& counter, int32_t type, double gain,
                    double f, double q) const;
};

}  // namespace lh::dsp
