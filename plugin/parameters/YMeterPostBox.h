#pragma once
// Meters updated on the audio thread post their change notifications
// through this box: the audio thread only notes the item in a fixed array
// of slots (no lock, no allocation), and the GUI thread's tick posts one
// notification per noted item. A meter noted twice before a tick is posted
// once; a full box drops the note, and the meter's next update notes it
// again. A meter item that goes away withdraws itself from the box it was
// last noted in; items go away on the GUI thread or while no tick runs.
#include <atomic>
#include <cstdint>

#include "plugin/parameters/YMeterParameterItem.h"

class YMeterPostBox {
public:
    // Meters that can wait for one tick at once.
    static constexpr int32_t kCapacity = 64;

    YMeterPostBox() {
        for (std::atomic<YMeterParameterItem*>& slot : slots_) {
            slot.store(nullptr, std::memory_order_relaxed);
        }
    }
    YMeterPostBox(const YMeterPostBox&) = delete;
    YMeterPostBox& operator=(const YMeterPostBox&) = delete;
    // Items still noted here forget the box.
    ~YMeterPostBox() {
        for (std::atomic<YMeterParameterItem*>& slot : slots_) {
            if (YMeterParameterItem* item = slot.exchange(nullptr)) {
                item->NotePostBox(nullptr);
            }
        }
    }

    // Notes that the item's notification is due; false when the box is
    // full. audio thread (any number of them); allocates nothing; never
    // waits.
    bool Post(YMeterParameterItem* item) {
        item->NotePostBox(this);
        for (std::atomic<YMeterParameterItem*>& slot : slots_) {
            YMeterParameterItem* held = slot.load(std::memory_order_acquire);
            if (held == item) {
                return true;
            }
            if (held == nullptr && slot.compare_exchange_strong(held, item, std::memory_order_acq_rel)) {
                return true;
            }
            if (held == item) {
                return true;
            }
        }
        return false;
    }
    // Posts the notification of every noted item; returns how many. GUI
    // thread.
    int32_t Deliver() {
        int32_t delivered = 0;
        for (std::atomic<YMeterParameterItem*>& slot : slots_) {
            YMeterParameterItem* item = slot.load(std::memory_order_acquire);
            if (item == nullptr) {
                continue;
            }
            // Forgotten before the slot empties: a note made meanwhile sets
            // it again.
            item->NotePostBox(nullptr);
            if (slot.exchange(nullptr, std::memory_order_acq_rel) == item) {
                item->PostMeterChange();
                ++delivered;
            }
        }
        return delivered;
    }
    // Forgets a noted item. set-up or GUI thread.
    void Withdraw(const YMeterParameterItem* item) {
        for (std::atomic<YMeterParameterItem*>& slot : slots_) {
            YMeterParameterItem* held = const_cast<YMeterParameterItem*>(item);
            slot.compare_exchange_strong(held, nullptr, std::memory_order_acq_rel);
        }
    }

private:
    std::atomic<YMeterParameterItem*> slots_[kCapacity];
};
