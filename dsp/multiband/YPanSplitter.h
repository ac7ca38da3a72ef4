#pragma once
// The stereo splits of a multiband plug-in: Panorama gives band b a share
// of the left and of the right channel, Mid/Side a share of the mid and of
// the side signal. The shares follow the crossover positions (0 at the low
// end of the point range, 1 at the top); a change of positions glides over
// the next block of each band instead of jumping.
#include "core/containers/YArray.h"

#include <cstdint>

class YPanSplitter {
public:
    static constexpr int32_t kMaxBands = 32;

    // Lays out the weights for n bands at positions p_0 .. p_(n-2) (held
    // to 0..1): first weights (1, 1 - p_0, ..) and second weights
    // (p_0, .., 1), each set scaled to sum to 1 (Panorama) or 0.5
    // (Mid/Side, so that the bands sum back to left and right). With the
    // same band count as before, every band ramps from its old weights.
    // set-up thread; allocates
    void Setup(int32_t n, const double* positions, bool midSide);
    // Forgets the band count, so that the next set-up starts without
    // ramps.
    // set-up thread; allocates nothing
    void Reset() { BandCount = 0; }
    // Takes over where a running splitter of the same band count stands:
    // every band glides from the weights that splitter applies now to this
    // one's in its next block. Another band count starts without glides.
    // audio thread; allocates nothing; never waits
    void ContinueFrom(const YPanSplitter& running);

    // Band b of a stereo block (outputs may be the inputs). Channels beyond
    // the first two take the input scaled by 1 / n, through ScaleOther.
    // audio thread; allocates nothing; never waits
    void ExtractBand(int32_t band, const float* left, const float* right, float* outLeft, float* outRight,
                     int32_t count);
    void ScaleOther(const float* input, float* output, int32_t count) const;

    int32_t GetBandCount() const { return BandCount; }
    double GetFirstWeight(int32_t band) const { return First[band]; }
    double GetSecondWeight(int32_t band) const { return Second[band]; }

private:
    int32_t BandCount = 0;
    bool MidSide = false;
    YArray<uint8_t, kMaxBands> Ramp;
    YArray<double, kMaxBands> First;
    YArray<double, kMaxBands> Second;
    YArray<double, kMaxBands> PreviousFirst;
    YArray<double, kMaxBands> PreviousSecond;
};
