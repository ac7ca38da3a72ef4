#include "dsp/filters/YHilbertPair.h"

#include "core/errors/YException.h"
#include "dsp/filters/YBiquadDesign.h"

namespace {

// The chains were fitted at this rate; they are used as they are at others.
constexpr double kDesignRate = 44100.0;

struct Pole {
    double frequency;
    double q;
};

// Per preset, the four (frequency, Q) pairs of the even chain, then the four
// of the odd chain.
constexpr Pole kPresets[kHilbertPairPresets][kHilbertPairSections] = {{
    {11629.519168, 0.089854},
    {13678.52373, 0.282245},
    {10391.091572, 0.365443},
    {72.411621, 0.289566},
    {14284.124297, 0.186869},
    {16529.744963, 0.106929},
    {15265.468762, 0.432385},
    {222.787805, 0.342432},
}};

}  // namespace

void DesignHilbertPair(YBiquad* sections, int32_t preset) {
    if (preset < 0 || preset >= kHilbertPairPresets) {
        throw YException(YString(), "Unknown quadrature filter preset."_ys, 2);
    }
    constexpr int32_t kHalf = kHilbertPairSections / 2;
    for (int32_t k = 0; k < kHalf; ++k) {
        const Pole& even = kPresets[preset][k];
        const Pole& odd = kPresets[preset][kHalf + k];
        sections[2 * k].Design(lh::dsp::kAllPass, 0.0, even.frequency, kDesignRate, even.q);
        sections[2 * k + 1].Design(lh::dsp::kAllPass, 0.0, odd.frequency, kDesignRate, odd.q);
    }
}
