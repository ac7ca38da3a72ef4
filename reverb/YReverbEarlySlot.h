#pragma once
// One early reflection slot: its record (items, tap points, generator) and
// its stage state.
#include "reverb/YEarlySlot.h"
#include "reverb/YReverbSlotStages.h"

struct YReverbEarlySlot : YEarlySlot {
    YReverbSlotStages Stages;
};
