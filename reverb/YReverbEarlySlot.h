#pragma once
// One early reflection slot: its stage state; the generator's lines, taps
// and items join it with the early reflection generator.
#include "reverb/YReverbSlotStages.h"

struct YReverbEarlySlot {
    YReverbSlotStages Stages;
};
