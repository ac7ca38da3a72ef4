#pragma once
// One early reflection slot: its record (items, tap points, generator) and
// its stage state.
#include "dsp/gain/YSmoothFade.h"
#include "reverb/YEarlySlot.h"
#include "reverb/YReverbSlotStages.h"

struct YReverbEarlySlot : YEarlySlot {
    YReverbSlotStages Stages;
    // The normalising gain a glide starts from (none, below zero, since
    // the lines were last emptied), the one it goes to and how far it has
    // come (it holds at the goal once done reaches the generator's fade).
    double normFrom = -1.0;
    double normGoal = 0.0;
    int32_t normDone = 0;
    // The slot's share of the mix: it fades in when switched on and out
    // when switched off, and out before a new mode empties its lines (in
    // again after). Coming in from silence its input ramps in as well
    // (inputRamp) into the emptied lines; the two run apart, so that the
    // share may turn round while the ramp runs on. The mode the generator
    // plays meanwhile (-1: none yet).
    YSmoothFade sound;
    YSmoothFade inputRamp;
    int32_t playedMode = -1;
};
