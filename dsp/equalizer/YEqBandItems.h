#pragma once
// The parameter items of equaliser bands: one set per band (enable,
// frequency, gain, Q, type, harmonics and their interval) that hosts, the
// editor and presets set like any other parameter. An item writes its band's
// field and asks the model for a redesign at its next block; it never
// designs filters itself.
#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "plugin/parameters/YParameterItem.h"

#include <cstdint>

class YParameterRegistry;

namespace lh::dsp {

class YEqGraph;

// What every band item does after a change: the model redesigns and hears
// of it; JumpToTarget makes every band's applied values its edited ones.
class YEqBandItemLink {
public:
    YEqGraph* model = nullptr;

protected:
    // From SetNormalizedQuiet (GUI, host, presets). May wait for the global lock.
    void Notice(YParameterItem* item) const;
    // From SetNormalized and modulated writes: the redesign at once, the
    // model's notification left to the tick (DeliverModelNotice).
    // audio thread; allocates nothing; never waits.
    void NoticeFromAudio(YParameterItem* item) const;
    // The tick's part of a modulated write: the model's notification the
    // audio side left. The caller holds the global event lock.
    void DeliverModelNotice() const;
    void RefreshBands() const;
};

class YEqBandSwitchItem : public YSwitchParameterItem, public YEqBandItemLink {
public:
    void SetNormalized(double position) override;
    bool SetNormalizedQuiet(double position) override;
    // The stepped write (the quiet set, then SetNormalized, which notices).
    bool OwesTick() const override { return model != nullptr || HasChangeHandlers(); }
    bool DeliverOwed() override;
    void SyncTarget() override { RefreshBands(); }
};

// A band value of the item kind Base; the edited value is the band's field,
// the processing value its applied copy.
template <class Base>
class YEqBandValueItem : public Base, public YEqBandItemLink {
public:
    using Base::Base;
    void SetNormalized(double position) override {
        Base::SetNormalized(position);
        NoticeFromAudio(this);
    }
    bool SetNormalizedQuiet(double position) override {
        const bool changed = Base::SetNormalizedQuiet(position);
        Notice(this);
        return changed;
    }
    // The typed write, then the band hears of it as from SetNormalized.
    bool WriteModulated(double position) override {
        if (!Base::WriteModulated(position)) {
            return false;
        }
        NoticeFromAudio(this);
        return true;
    }
    bool OwesTick() const override { return model != nullptr || this->HasChangeHandlers(); }
    // The band must hear of every write: no writer may go around this one.
    bool WritesLinearly() const override { return false; }
    bool DeliverOwed() override {
        DeliverModelNotice();
        return Base::DeliverOwed();
    }
    void SyncTarget() override {
        Base::SyncTarget();
        RefreshBands();
    }
};

class YEqBandTypeItem : public YEnumParameterItem, public YEqBandItemLink {
public:
    YEqBandTypeItem();
    void SetNormalized(double position) override;
    bool SetNormalizedQuiet(double position) override;
    bool OwesTick() const override { return model != nullptr || HasChangeHandlers(); }
    bool DeliverOwed() override;
    void SyncTarget() override { RefreshBands(); }
};

// One band's items; the set is itself the band's Enable item.
class YEqBandParameters : public YEqBandSwitchItem {
public:
    YEqBandParameters();

    YEqBandValueItem<YLogFrequencyParameterItem> Frequency;
    YEqBandValueItem<YDoubleParameterItem> Gain;
    YEqBandValueItem<YBandQParameterItem> Q;
    YEqBandTypeItem Type;
    YEqBandValueItem<YPercentParameterItem> Harmonics;
    YEqBandValueItem<YDoubleParameterItem> Semitones;

    // The seven items in registration order, Enable first.
    static constexpr int32_t kItemCount = 7;
    YParameterItem* Item(int32_t index);
};

class YEqBandItems {
public:
    static constexpr uint8_t kAutomatable = 0x01;  // options bit 0

    YEqBandItems() = default;
    YEqBandItems(const YEqBandItems&) = delete;
    YEqBandItems& operator=(const YEqBandItems&) = delete;
    virtual ~YEqBandItems() = default;

    int32_t groupValue = 0;
    uint8_t options = 0;
    YEqGraph* model = nullptr;
    YString groupPrefix;
    YOwnedPointerArray<YEqBandParameters> sets;

    // One defined set per band of the model. set-up thread; allocates.
    void Build(YEqGraph* graph, const YString& prefix);
    // Points every set's items at its band's fields; the model must have
    // no more bands than there are sets. set-up thread; allocates nothing.
    void LinkToBands();
    // Adds each set's items under "EQ k" joined to the group prefix.
    // set-up thread; allocates.
    virtual void Register(YParameterRegistry& registry);

private:
    void DefineSet(YEqBandParameters& set, int32_t k, int32_t bandCount);
};

}  // namespace lh::dsp
