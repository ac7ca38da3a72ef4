#pragma once
// A hash table from pointer, integer or character keys to values. Its
// buckets are sorted arrays with four entries inline, so a table of up to
// about 128 entries needs no heap block per bucket. It gets 32 buckets at
// the first insertion and never redistributes entries afterwards.
//
// Pointer values are owned: clearing the table deletes them unless the
// caller detaches them. Insert does not look for an existing key; callers
// look up first.
#include <cstdint>
#include <type_traits>

#include "core/containers/YArray.h"
#include "core/containers/YSortedArray.h"

// Hash and order of each key kind.
template <typename Key>
struct YHashKeyTraits;

template <typename T>
struct YHashKeyTraits<T*> {
    static uint32_t Hash(const T* key) {
        const auto k = reinterpret_cast<uintptr_t>(key);
        return static_cast<uint32_t>(k ^ (k >> 7));
    }
    // Pointers order as signed 64-bit numbers.
    static int Compare(const T* a, const T* b) {
        return CompareValues(reinterpret_cast<intptr_t>(a), reinterpret_cast<intptr_t>(b));
    }
};

template <>
struct YHashKeyTraits<int32_t> {
    static uint32_t Hash(int32_t key) { return static_cast<uint32_t>(key); }
    static int Compare(int32_t a, int32_t b) { return CompareValues(a, b); }
};

template <>
struct YHashKeyTraits<char16_t> {
    static uint32_t Hash(char16_t key) { return key; }
    static int Compare(char16_t a, char16_t b) { return CompareValues(a, b); }
};

template <typename Key, typename Value>
class YHashMap {
public:
    static constexpr int32_t kDefaultBucketCount = 32;
    static constexpr int32_t kInlineEntries = 4;

    struct Entry {
        Key key;
        Value value;
    };
    using Bucket = YArray<Entry, kInlineEntries>;

    YHashMap() = default;
    YHashMap(const YHashMap&) = delete;
    YHashMap& operator=(const YHashMap&) = delete;
    ~YHashMap() {
        mask_ = 0;
        entryCount_ = 0;
        Clear(false, true);
    }

    void Insert(Key key, Value value) {
        if (GetBucketCount() < 1) SetBucketCount(kDefaultBucketCount);
        Bucket& bucket = buckets_[BucketIndex(key)];
        InsertSorted(bucket, Entry{key, value}, EntryVsKey(key));
        ++entryCount_;
    }

    // The value under key, or Value{} (null, 0) when absent.
    Value Find(Key key) const {
        if (GetBucketCount() <= 0) return Value{};
        const Bucket& bucket = buckets_[BucketIndex(key)];
        const int32_t index = SortedFind(bucket.Data(), bucket.GetCount(), EntryVsKey(key));
        return index < 0 ? Value{} : bucket[index].value;
    }

    // Sets the number of buckets (raised to a power of two above 2). Meant
    // for an empty table: entries are never moved between buckets, and
    // buckets dropped by a smaller count lose their entries.
    void SetBucketCount(int32_t n) {
        if (n < 1) n = 0;
        if (n > 2) n = lh::detail::ArrayPowerOfTwo(n);
        mask_ = n > 0 ? n - 1 : 0;
        if (n > GetBucketCount()) {
            if (buckets_.GetCapacity() < n) buckets_.SetCapacity(n);
            buckets_.SetCount(n);
            return;
        }
        for (int32_t i = n; i < GetBucketCount(); ++i) ClearBucket(buckets_[i], false);
        buckets_.SetCount(n);
    }

    // Deletes owned values unless detach; frees the bucket block with
    // freeStorage. The table then has no buckets until the next insertion.
    void Clear(bool detach, bool freeStorage) {
        for (int32_t i = 0; i < GetBucketCount(); ++i) ClearBucket(buckets_[i], detach);
        buckets_.Clear(freeStorage);
        entryCount_ = 0;
    }

    int32_t GetBucketCount() const { return buckets_.GetCount(); }
    int32_t GetEntryCount() const { return entryCount_; }
    int32_t GetMask() const { return mask_; }
    int32_t BucketIndex(Key key) const {
        return static_cast<int32_t>(YHashKeyTraits<Key>::Hash(key) & static_cast<uint32_t>(mask_));
    }
    const Bucket& GetBucket(int32_t index) const { return buckets_[index]; }

private:
    static auto EntryVsKey(Key key) {
        return [key](const Entry& e) { return YHashKeyTraits<Key>::Compare(e.key, key); };
    }
    static void ClearBucket(Bucket& bucket, bool detach) {
        if constexpr (std::is_pointer_v<Value>) {
            if (!detach) {
                for (Entry& e : bucket) delete e.value;
            }
        }
        bucket.Free();
    }

    YArray<Bucket, 0> buckets_;
    int32_t mask_ = 0;
    int32_t entryCount_ = 0;
};
