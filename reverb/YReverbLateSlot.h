#pragma once
// One late reverberation slot: its stage state, its engine holder and its
// parameter items, in the order the module lists them. Items are embedded,
// so defining them allocates nothing per item; their final names, ranges
// and defaults come from DefineLateSlotParameters.
#include <cstdint>

#include "core/strings/YString.h"
#include "dsp/gain/YSmoothFade.h"
#include "plugin/parameters/YParameterItem.h"
#include "plugin/parameters/YValueKinds.h"
#include "reverb/YReverbLateEngine.h"
#include "reverb/YReverbSlotStages.h"

class YStorable;

// The order names of the three order items, in index order.
inline constexpr int32_t kReverbOrderNameCount = 9;
extern const char* const kReverbOrderNames[kReverbOrderNameCount];

using YQuarticTimeParameterItem = YRangedItem<YTimeValue>;
using YLogParameterItem = YRangedItem<YLogValue>;
using YQuarticParameterItem = YRangedItem<YQuarticCurveValue>;

struct YReverbLateSlot {
    YReverbLateSlot();
    YReverbLateSlot(const YReverbLateSlot&) = delete;
    YReverbLateSlot& operator=(const YReverbLateSlot&) = delete;

    // The slot takes part in processing: switched on and its live engine
    // has a tree. audio thread.
    bool Active = false;
    // The switch state the last update pass saw.
    bool WasEnabled = false;
    // The slot's share of the mix: switched off, it fades out while its
    // engine runs on; switched on, it fades in (its engine's input ramps in
    // too). audio thread
    YSmoothFade Sound;
    // The slot's place in the balance as its Early switch fades (1: on the
    // early side). audio thread
    YSmoothFade EarlyShare;
    YReverbSlotStages Stages;
    YReverbLateEngine Engine;

    // --- the items the block road reads ------------------------------------
    YTabParameterItem Section;
    YGroupParameterItem Enabled;
    YSwitchParameterItem Early;
    YQuarticTimeParameterItem Length{YRange{2.0, 0.1, 60.0}};
    YIntParameterItem Complexity{8, 1, 64};
    YPercentParameterItem Size{YRange{0.5, 0.0, 1.0}};
    YQuarticTimeParameterItem Predelay{YRange{0.0, 0.0, 1.0}};
    YSqrtGainParameterItem Volume{YRange{1.0, 0.0, 2.0}};
    YPanParameterItem Panorama{YRange{0.0, -1.0, 1.0}};
    YPercentParameterItem Widening{YRange{0.0, -1.0, 2.0}};
    YPercentParameterItem Cross{YRange{0.0, 0.0, 2.0}};
    YDoubleParameterItem Input{YRange{0.0, 0.0, 2.0}};
    YDoubleParameterItem Output{YRange{1.0, 0.0, 2.0}};
    YSwitchParameterItem Invert;
    YGroupParameterItem Modulation;
    YPercentParameterItem ModulationDepth{YRange{0.5, 0.0, 1.0}};
    YLogParameterItem ModulationRate{YRange{0.2, 0.01, 10.0}};
    YGroupParameterItem HighPass;
    YLogFrequencyParameterItem HighPassFrequency{YRange{1.3010299956639813, 1.3010299956639813, 4.301029995663981}};
    YQuarticParameterItem HighPassQ{YRange{0.7071067811865476, 0.05, 100.0}};
    YGroupParameterItem LowPass;
    YLogFrequencyParameterItem LowPassFrequency{YRange{4.301029995663981, 1.3010299956639813, 4.301029995663981}};
    YQuarticParameterItem LowPassQ{YRange{0.7071067811865476, 0.05, 100.0}};

    // --- dampening and designer: inputs of the engine build ----------------
    YGroupParameterItem DampLowEnabled;
    YGainParameterItem DampLow{YRange{-3.0, -20.0, 0.0}};
    YLogParameterItem DampLowFrequency{YRange{200.0, 20.0, 20000.0}};
    YDoubleParameterItem DampLowQ{YRange{0.4, 0.05, 0.7071067811865476}};
    YIntParameterItem DampLowSparse{4, 1, 8};
    YGroupParameterItem DampHighEnabled;
    YGainParameterItem DampHigh{YRange{-3.0, -20.0, 0.0}};
    YLogParameterItem DampHighFrequency{YRange{8000.0, 20.0, 20000.0}};
    YDoubleParameterItem DampHighQ{YRange{0.4, 0.05, 0.7071067811865476}};
    YIntParameterItem DampHighSparse{2, 1, 8};
    YTabParameterItem Designer;
    YIntParameterItem Seed{12345678, 0, 2147483647};
    YDoubleParameterItem Param1{YRange{1.0, -1.0, 1.0}};
    YDoubleParameterItem Param2{YRange{1.0, -1.0, 1.0}};
    YDoubleParameterItem Param3{YRange{1.0, -1.0, 1.0}};
    YPercentParameterItem DelayMin{YRange{0.05, 0.0, 1.0}};
    YPercentParameterItem DelayMax{YRange{0.5, 0.0, 1.0}};
    YSignedParameterItem PitchShift{YRange{0.0, -12.0, 12.0}};
    YEnumParameterItem OrderDelay{kReverbOrderNameCount, kReverbOrderNames};
    YPercentParameterItem FocusDelay{YRange{-1.0, -4.0, 4.0}};
    YPercentParameterItem WidthDelay{YRange{0.2, 0.0, 1.0}};
    YEnumParameterItem OrderIn{kReverbOrderNameCount, kReverbOrderNames};
    YPercentParameterItem FocusIn{YRange{4.0, -4.0, 4.0}};
    YPercentParameterItem WidthIn{YRange{0.0, 0.0, 1.0}};
    YEnumParameterItem OrderOut{kReverbOrderNameCount, kReverbOrderNames};
    YPercentParameterItem FocusOut{YRange{4.0, -4.0, 4.0}};
    YPercentParameterItem WidthOut{YRange{0.0, 0.0, 1.0}};
    YIntParameterItem Panic{12345678, 0, 2147483647};
    YSwitchParameterItem Unrelated;
    YSwitchParameterItem UnrelatedSeed;

    // The message of the algorithm's last failed preparation; empty when it
    // parsed. GUI thread (copied from the engine by the update pass).
    YString StatusText;

    // The slot's engine inputs as they stand. audio thread (update pass);
    // allocates nothing; never waits
    YReverbLateInputs ReadInputs(double sampleRate, int32_t channelCount);
};

// Names and defines the items of late slot index (0 to 5) on owner, in the
// module's list order. set-up thread; allocates
void DefineLateSlotParameters(YReverbLateSlot& slot, int32_t index, YStorable* owner);
