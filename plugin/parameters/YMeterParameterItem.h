#pragma once
// A level that processing measures and the editor shows: the audio thread
// writes it through the plug-in's meter helpers, and its change
// notification reaches the editor from the GUI thread (the audio thread
// only notes that one is due, see YMeterPostBox).
#include <atomic>
#include <cstdint>

#include "plugin/parameters/YParameterItem.h"

class YMeterPostBox;

class YMeterParameterItem : public YDoubleParameterItem {
public:
    using YDoubleParameterItem::YDoubleParameterItem;
    // Withdraws the item from the box it was last noted in.
    ~YMeterParameterItem() override;

    // The level that the next update decays from.
    double GetMeterLevel() const { return GetTarget(); }
    // Stores the level as the target (marked changed), marks the value
    // changed and shows the level when it differs from the shown one.
    // audio thread; allocates nothing; never waits.
    void SetMeterLevel(double level) {
        *target_.target = level;
        target_.changed = 1;
        Value().MarkChanged();
        if (*Value().GetTarget() != level) {
            *Value().GetTarget() = level;
        }
    }
    // Posts the change notification for the editor. GUI thread.
    void PostMeterChange() { PostChange(); }
    // Remembers the box a note went to. audio thread; allocates nothing;
    // never waits.
    void NotePostBox(YMeterPostBox* box) { postBox_.store(box, std::memory_order_release); }

private:
    std::atomic<YMeterPostBox*> postBox_{nullptr};
};
