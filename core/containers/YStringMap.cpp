/*
 * Looks up strings by bisection, in a plain array ordered by CompareNoCase or in the one bucket
 * that Find picks for a key.
 */
#include "core/containers/YStringMap.h"

int32_t FindSorted(const YStringArray& array, const YString& text) {
    return SortedFind(array.Data(), array.GetCount(),
                      [&text](const YString& e) { return static_cast<int>(CompareNoCase(e, text)); });
}

void YStringMap::Insert(const YString& key, const YString& value) {
    // Comes first because the bucket found next is dereferenced without a null check.
    buckets_.Prepare();
    ::InsertSorted(*buckets_.Find(key), Item{key, value}, NameVsKey(key));
    ++entryCount_;
}

// The result points into the bucket, so a later Insert or Clear may invalidate it.
const YString* YStringMap::Find(const YString& key) const {
    const auto* bucket = buckets_.Find(key);
    if (bucket == nullptr) return nullptr;
    const int32_t index = SortedFind(bucket->Data(), bucket->GetCount(), NameVsKey(key));
    return index < 0 ? nullptr : &(*bucket)[index].value;
}

void YStringMap::Clear() {
    buckets_.Reset(true);
    entryCount_ = 0;
}
