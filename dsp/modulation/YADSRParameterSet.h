#pragma once
// The envelope's parameter items: the stage times, levels, shapes and the
// tremolo of a modulator's ADSR, each bound to one setting of it. An item's
// value is the generator's stored setting (what is edited and saved), its
// target the live one the envelope runs with. Setting an item from the host
// raises the envelope's changed flag, so the next block recompiles the curve
// (into storage warmed at set-up, so the block allocates nothing).
//
// Threads: Define and AddParameters run on the set-up thread; the items are
// set on a host's or the editor's thread, or on the audio thread by
// automation, and allocate nothing there.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YEvent.h"
#include "dsp/generators/YADSR.h"
#include "dsp/modulation/YLFOItem.h"
#include "plugin/parameters/YValueKinds.h"

class YParameterRegistry;
class YADSRParameterSet;

// An item of the set: after the stock change it marks the envelope changed;
// applying it (the store walk, the editor) makes every stored setting of the
// envelope live at once, not only its own.
template <class Base>
class YADSRItem : public YMarkingItem<Base> {
public:
    using YMarkingItem<Base>::YMarkingItem;
    void SetSet(YADSRParameterSet* set) { set_ = set; }
    void SyncTarget() override;

private:
    YADSRParameterSet* set_ = nullptr;
};

class YADSRParameterSet : public YTrackedObject {
public:
    // Option bits: with the tremolo items, with the placeholders that keep
    // a full set's numbering.
    static constexpr uint8_t kWithTremolo = 0x01;
    static constexpr uint8_t kWithPlaceholders = 0x02;
    // The slots of a full set; a modulator's envelope has the 14 items.
    static constexpr int32_t kSlotCount = 21;
    static constexpr int32_t kModulatorItemCount = 14;

    // The envelope's change event of its tremolo rate.
    static constexpr int32_t kTremoloRateEvent = 13;

    YADSRParameterSet() = default;
    YADSRParameterSet(const YADSRParameterSet&) = delete;
    YADSRParameterSet& operator=(const YADSRParameterSet&) = delete;

    // Binds the items to the generator's stored and live settings, their
    // defaults the stored values now; changes raise changed. Without
    // automation there are no placeholders. set-up thread; allocates.
    void CreateParameters(YADSR& adsr, std::atomic<uint8_t>& changed);
    // Enters the created items in slot order under group, each with the
    // items of its per-parameter modulator, tags at least tagFloor, and
    // records on the generator that they were listed. set-up thread;
    // allocates.
    void AddParameters(YParameterRegistry& registry, const YString& group, int32_t tagFloor);

    void SetOptions(uint8_t options) { options_ = options; }
    uint8_t GetOptions() const { return options_; }
    void SetAutomatable(bool on) { automatable_ = on; }
    // The item in slot (null for a slot this set did not create).
    YParameterItem* Slot(int32_t slot);
    // The created items in slot order; index past them gives null.
    YParameterItem* Item(int32_t index);
    int32_t GetItemCount() const;
    bool WasListed() const { return listed_; }
    // Every stored setting of the envelope made live, and the envelope
    // marked changed so the next block recompiles its curve. Any thread
    // that may set items; allocates nothing.
    void CommitSettings();

    YADSRItem<YRangedItem<YTimeValue>> delay{YRange{0.0, 0.0, 10.0}};
    YADSRItem<YRangedItem<YTimeValue>> attack{YRange{0.01, 0.0, 10.0}};
    YADSRItem<YRangedItem<YTimeValue>> hold{YRange{0.0, 0.0, 10.0}};
    YADSRItem<YRangedItem<YTimeValue>> decay{YRange{0.01, 0.0, 10.0}};
    YADSRItem<YRangedItem<YTimeValue>> release{YRange{0.05, 0.0, 10.0}};
    YADSRItem<YRangedItem<YTimeValue>> tremoloFadeIn{YRange{0.0, 0.0, 10.0}};
    YADSRItem<YLFOItem<YValue>> sustain{YLFOShown::kGainDb, YRange{0.5, 0.0, 1.0}};
    YADSRItem<YRangedItem<YPercentValue>> smoothing{YRange{0.0, 0.0, 1.0}};
    YADSRItem<YLFOItem<YValue>> holdLevel{YLFOShown::kGainDb, YRange{1.0, 0.0, 1.0}};
    YADSRItem<YRangedItem<YPercentValue>> tremolo{YRange{0.0, 0.0, 1.0}};
    YADSRItem<YRangedItem<YPercentValue>> attackShape{YRange{0.0, -1.0, 1.0}};
    YADSRItem<YRangedItem<YPercentValue>> decayShape{YRange{0.0, -1.0, 1.0}};
    YADSRItem<YRangedItem<YPercentValue>> releaseShape{YRange{0.0, -1.0, 1.0}};
    YADSRItem<YLogFrequencyParameterItem> tremoloRate{YRange{0.7781512503836436, -2.0, 2.0}};
    // Bound to nothing: they keep a full set's numbering.
    YRangedItem<YPercentValue> reserved[7] = {
        YRangedItem<YPercentValue>{YRange{0.0, 0.0, 1.0}}, YRangedItem<YPercentValue>{YRange{0.0, 0.0, 1.0}},
        YRangedItem<YPercentValue>{YRange{0.0, 0.0, 1.0}}, YRangedItem<YPercentValue>{YRange{0.0, 0.0, 1.0}},
        YRangedItem<YPercentValue>{YRange{0.0, 0.0, 1.0}}, YRangedItem<YPercentValue>{YRange{0.0, 0.0, 1.0}},
        YRangedItem<YPercentValue>{YRange{0.0, 0.0, 1.0}}};

private:
    // A set without the tremolo items has no item to carry a new rate: the
    // envelope's rate event makes every stored setting live instead.
    void OnTremoloSettingChanged(YValueEventPayload*) { CommitSettings(); }

    YADSR* adsr_ = nullptr;
    std::atomic<uint8_t>* changed_ = nullptr;
    uint8_t options_ = kWithTremolo;
    bool automatable_ = false;
    bool listed_ = false;
    bool created_[kSlotCount] = {};
};

template <class Base>
void YADSRItem<Base>::SyncTarget() {
    YMarkingItem<Base>::SyncTarget();
    if (set_ != nullptr) {
        set_->CommitSettings();
    }
}
