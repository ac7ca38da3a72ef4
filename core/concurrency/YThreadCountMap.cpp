/*
 * Keeps an array searched from the front in which a thread has one entry at most, so a missing
 * entry means no holds.
 */
#include "core/concurrency/YThreadCountMap.h"

int32_t YThreadCountMap::IndexOf(uint64_t threadId) const {
    for (int32_t i = 0; i < entries_.GetCount(); ++i) {
        if (entries_[i].threadId == threadId) return i;
    }
    return -1;
}

int32_t YThreadCountMap::Increment(uint64_t threadId) {
    const int32_t index = IndexOf(threadId);
    if (index >= 0) return ++entries_[index].count;
    entries_.Append(YThreadCount{threadId, 1});
    return 1;
}

void YThreadCountMap::Decrement(uint64_t threadId) {
    const int32_t index = IndexOf(threadId);
    if (index < 0) return;
    // A count of 2 drops to 1 and stays; a count of 1 takes the entry away, as IsEmptyOrOnly goes
    // by entries and not by counts.
    if (entries_[index].count < 2) {
        entries_.RemoveAt(index, true);
    } else {
        --entries_[index].count;
    }
}

int32_t YThreadCountMap::CountOf(uint64_t threadId) const {
    const int32_t index = IndexOf(threadId);
    return index < 0 ? 0 : entries_[index].count;
}

bool YThreadCountMap::IsEmptyOrOnly(uint64_t threadId) const {
    const int32_t n = entries_.GetCount();
    return n == 0 || (n == 1 && entries_[0].threadId == threadId);
}
