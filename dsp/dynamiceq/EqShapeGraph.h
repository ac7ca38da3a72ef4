#pragma once
// The data side of the equaliser's response graph: a snapshot of what the
// last design made (copied under the model's lock, redesigning first when
// a change is pending) and the magnitude response at any frequency, which
// the graph draws from the snapshot without touching the live model.
#include "core/containers/YArray.h"

#include <cstdint>

namespace lh::dsp {

class YDynamicEq;

// The frequency axis of the equaliser's graphs: log10 Hz from 20 Hz to
// 20 kHz against positions 0..1, both clamped to their ranges.
double EqFrequencyToPosition(double logFrequency);
double EqPositionToFrequency(double position);

// One designed section as the response sees it.
struct YEqResponseSection {
    double coefficients[5] = {};  // b0, A1, b1, A2, b2
    int32_t band = -1;
    int32_t channelList = -1;  // the channel whose own list it is; -1: every channel's
    uint8_t enables[2] = {1, 1};
};

class EqShapeGraph {
public:
    // `band` >= 0 shows that band alone (without the cut pair).
    EqShapeGraph(YDynamicEq* model, int32_t channel, int32_t band = -1)
        : model_(model), channel_(channel), band_(band) {}

    // Copies the model's designed sections; a model without a rate keeps
    // the previous snapshot. May wait for the model's lock; allocates.
    void Snapshot();
    // The response in dB at x = log10 of a frequency in Hz: -200 at and
    // above Nyquist, 0 for a single band that shows nothing.
    double ResponseAt(double x) const;

private:
    YDynamicEq* model_;
    int32_t channel_;
    int32_t band_;
    double sampleRate_ = 0.0;
    double nyquist_ = 0.0;
    YArray<YEqResponseSection> sections_;
    YArray<YEqResponseSection> pair_;
};

}  // namespace lh::dsp
