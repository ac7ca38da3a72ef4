#pragma once
// Naive per-sample models of the network's families, written from their
// recursions alone: one sample at a time, a plain ring per line, children
// applied sample by sample. ReverbModelOf reads a bound processor's drawn
// values (lengths, gains, taps) for one channel and builds the model of its
// whole subtree, so any tree of these families can be checked sample for
// sample against the block implementation.
#include "dsp/reverbnet/YReverbProcessor.h"

#include <memory>
#include <vector>

struct ReverbModel {
    virtual ~ReverbModel() = default;
    virtual float Tick(float x) = 0;
};

std::unique_ptr<ReverbModel> ReverbModelOf(YReverbProcessor* node, int32_t channel);

std::vector<float> RunReverbModel(ReverbModel& model, const std::vector<float>& input);
