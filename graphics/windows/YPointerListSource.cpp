/*
 * Implements a list over an array of pointers that may be null; GetCount reports null as empty,
 * which also keeps IndexOf and RelocateItem from touching it.
 */
#include "graphics/windows/YPointerListSource.h"

#include <algorithm>

YPointerListSource::~YPointerListSource() {
    YListItemArray* items = items_;
    items_ = nullptr;
    if (!ownsItems_ || items == nullptr) return;
    for (int32_t i = 0; i < items->GetCount(); ++i) {
        delete (*items)[i];
        (*items)[i] = nullptr;
    }
    delete items;
}

int32_t YPointerListSource::GetCount() const { return items_ != nullptr ? items_->GetCount() : 0; }

YListItem* YPointerListSource::GetItem(int32_t index) const { return (*items_)[index]; }

int32_t YPointerListSource::IndexOf(const YListItem* item) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if ((*items_)[i] == item) return i;
    return -1;
}

bool YPointerListSource::RelocateItem(int32_t from, int32_t to) {
    const int32_t count = GetCount();
    if (from == to || count == 0) return true;
    from = std::clamp(from, 0, count - 1);
    to = std::clamp(to, 0, count - 1);
    YListItem** data = items_->Data();
    // Rotating the span between both positions keeps the other entries in order: in A B C D,
    // moving 1 to 3 gives A C D B, and 3 to 1 gives A D B C.
    if (from < to)
        std::rotate(data + from, data + from + 1, data + to + 1);
    else
        std::rotate(data + to, data + from, data + from + 1);
    return true;
}
