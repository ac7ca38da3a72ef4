#pragma once
// The item source of list-type controls (file lists, preset windows, lists
// from descriptions): a plain array of item pointers seen as a list with a
// count, indexed access, a reverse look-up and a move of one entry. An
// owning source deletes the array and every item in it.
//
// GUI thread; one list control uses it.
#include <cstdint>

#include "core/containers/YArray.h"
#include "gui/controls/YListItem.h"

using YListItemArray = YArray<YListItem*>;

class YPointerListSource {
public:
    // The source keeps items (which may be null); with owns it deletes them.
    YPointerListSource(YListItemArray* items, bool owns) : items_(items), ownsItems_(owns) {}
    // An owning source with a new, empty list, as list controls make it.
    YPointerListSource() : items_(new YListItemArray()), ownsItems_(true) {}
    YPointerListSource(const YPointerListSource&) = delete;
    YPointerListSource& operator=(const YPointerListSource&) = delete;
    virtual ~YPointerListSource();

    virtual void Reserved() {}
    virtual int32_t GetCount() const;
    // The caller keeps index within 0 to GetCount() - 1.
    virtual YListItem* GetItem(int32_t index) const;
    // The first index holding item, -1 when absent.
    virtual int32_t IndexOf(const YListItem* item) const;
    // Moves the entry at from (clamped to the list) to to (clamped), the
    // entries between shifting toward the gap. Always true.
    virtual bool RelocateItem(int32_t from, int32_t to);

    YListItemArray* GetItems() const { return items_; }

private:
    YListItemArray* items_;
    bool ownsItems_;
};
