#pragma once
// The least of a list or menu item that data objects shown in lists derive
// from: a flags byte, four state bytes, a caption and a text. Painting and
// the list controls themselves come with the standard controls.
#include <cstdint>

#include "core/strings/YString.h"

class YListItem {
public:
    YListItem() = default;
    YListItem(const YListItem&) = delete;
    YListItem& operator=(const YListItem&) = delete;
    virtual ~YListItem() = default;

    uint8_t GetFlags() const { return flags_; }
    void SetFlags(uint8_t flags) { flags_ = flags; }
    uint8_t GetStateByte(int32_t index) const { return state_[index]; }
    void SetStateByte(int32_t index, uint8_t value) { state_[index] = value; }
    // The four state bytes as one value, the first in the lowest byte.
    uint32_t GetState() const {
        return uint32_t(state_[0]) | uint32_t(state_[1]) << 8 | uint32_t(state_[2]) << 16 | uint32_t(state_[3]) << 24;
    }

    // What a list shows for the item; the base item shows nothing.
    virtual YString GetCaption() const { return YString(); }
    virtual YString GetText() const { return YString(); }
    // Whether the item is an entry of its own rather than a separator or header.
    virtual bool IsEntry() const { return false; }

protected:
    uint8_t flags_ = 0;
    uint8_t state_[4] = {};
};
