#pragma once
// The record of one early-reflection slot: its parameter items (the panel,
// mode and tap pattern, output stage, chaining, modulation, filters and the
// two sets of 64 tap times and levels), the points the tap graph shows, and
// the generator that turns the items into reflections.
#include <cstdint>

#include "plugin/parameters/YParameterItem.h"
#include "reverb/YEarlyGenerator.h"
#include "reverb/YReverbValues.h"

class YXmlNode;

// One point of a slot's tap graph: the tap's two items and how it is drawn.
struct YTapPoint {
    YTypedParameterItem* time = nullptr;
    YTypedParameterItem* level = nullptr;
    uint32_t colour = 0xFFFFFFFF;  // ARGB; white until the slot names its taps
    bool active = false;
};

// The tap items as a slot builds them, before Define names them.
class YTapTimeItem : public YRangedItem<YTapTimeValue> {
public:
    YTapTimeItem() : YRangedItem(YRange{1, 0, 1}) {}
};
class YTapLevelItem : public YRangedItem<YPercentValue> {
public:
    YTapLevelItem() : YRangedItem(YRange{0, 0, 1}) {}
};

class YEarlySlot {
public:
    static constexpr int32_t kTapCount = YEarlyTaps::kCount;
    static constexpr int32_t kSetCount = 2;
    static constexpr int32_t kModeCount = 7;
    static const char* const kModeNames[kModeCount];
    static constexpr uint32_t kSetColours[kSetCount] = {0xFF000080, 0xFF008000};
    // Bytes of one stored tap column: 64 little-endian doubles.
    static constexpr int32_t kTapColumnBytes = kTapCount * 8;

    YEarlySlot();
    YEarlySlot(const YEarlySlot&) = delete;
    YEarlySlot& operator=(const YEarlySlot&) = delete;

    // Names, ranges, defaults and options of every item, appended to owner
    // in parameter order. slot counts from 0; random is the 48-bit state the
    // tap start values are drawn from (two draws per tap); automateTaps puts
    // the tap items into the parameter list. set-up thread; allocates.
    void Define(YStorable* owner, int32_t slot, uint64_t& random, bool automateTaps);

    // Marks the points of taps in use: min(ceil(Complexity), 64) per set,
    // set 1 only when not monophonic. GUI thread; allocates nothing.
    void UpdateTapPoints();

    // Writes (context storing) or reads the tap table as the children
    // "c0Time", "c0Level", "c1Time", "c1Level" of node. A missing or short
    // child is skipped and its taps keep their values; loaded times are
    // clamped to [0, 1] and levels to [-1, 1], NaN giving the default.
    // set-up thread (under the plug-in's store lock); allocates.
    void StoreTaps(YXmlNode& node, bool storing);

    // What one block of the generator reads of the items.
    // audio thread; allocates nothing; never waits.
    YEarlySettings ReadSettings();
    // The first count taps of each set (the ones a block uses: the items
    // lie apart in memory, and most blocks use a few of them).
    void ReadTaps(YEarlyTaps& taps, int32_t count = kTapCount) const;

    // The 48-bit step the start values use: u in [0, 1), 0 when the top 32
    // bits of the new state are all set. Any thread; allocates nothing.
    static double DrawUniform(uint64_t& state);

    // --- items, in construction order --------------------------------------
    YTabParameterItem section;
    YGroupParameterItem enable;
    YEnumParameterItem mode{kModeCount, kModeNames};
    YDoubleParameterItem complexity{YRange{0, 0, 1}};
    YRangedItem<YTimeValue> length{YRange{0, 0, 1}};
    YGainParameterItem decay{YRange{0, -24, 24}};
    YRangedItem<YPercentValue> deform{YRange{0, 0, 1}};
    YRangedItem<YTimeValue> predelay{YRange{0, 0, 1}};
    YSqrtGainParameterItem volume{YRange{1, 0, 1}};
    YPanParameterItem panorama{YRange{0, -1, 1}};
    YWideningParameterItem widening{YRange{0, -1, 2}};
    YRangedItem<YPercentValue> cross{YRange{0, 0, 1}};
    YInputMixParameterItem input{YRange{0, 0, 1}};
    YOutputMixParameterItem output{YRange{0, 0, 1}};
    YSwitchParameterItem monophonic;
    YSwitchParameterItem invert;
    YGroupParameterItem modulation;
    YRangedItem<YPercentValue> modulationDepth{YRange{0, 0, 1}};
    YRangedItem<YLogValue> modulationRate{YRange{0, 20, 20000}};
    YGroupParameterItem highPass;
    YLogFrequencyParameterItem highPassFrequency{YRange{kLog440, kLog20, kLog20000}};
    YRangedItem<YQuarticCurveValue> highPassQ{YRange{0, 0, 1}};
    YGroupParameterItem lowPass;
    YLogFrequencyParameterItem lowPassFrequency{YRange{kLog440, kLog20, kLog20000}};
    YRangedItem<YQuarticCurveValue> lowPassQ{YRange{0, 0, 1}};
    YTabParameterItem taps;
    YTapTimeItem tapTime[kSetCount][kTapCount];
    YTapLevelItem tapLevel[kSetCount][kTapCount];

    YTapPoint points[kSetCount * kTapCount];
    YEarlyGenerator generator;

private:
    static constexpr double kLog20 = 1.3010299956639813;
    static constexpr double kLog440 = 2.6434526764861874;
    static constexpr double kLog20000 = 4.301029995663981;

    void DefineFilter(YStorable* owner, const YString& n, bool low);
    void DefineTaps(YStorable* owner, int32_t slot, uint64_t& random, bool automateTaps);
};
