#pragma once
// Look-up by name: arrays of named items kept sorted by CompareNoCase and
// searched by bisection, and the hash tables whose buckets are such arrays.
// Names compare by CompareNoCase; a table's bucket is chosen by the
// case-folded name hash of YHashedString. Tables get 32
// buckets at their first insertion and keep them until cleared.
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/containers/YSortedArray.h"
#include "core/strings/YHashedString.h"
#include "core/strings/YString.h"
#include "core/strings/YStringArray.h"
#include "core/strings/YStringCompare.h"

// Compares an item's name with a key, for the sorted-array helpers.
inline auto NameVsKey(const YString& key) {
    return [&key](const auto& item) { return static_cast<int>(CompareNoCase(item.name, key)); };
}

// The index of an element of a CompareNoCase-sorted array equal to text,
// or -1.
int32_t FindSorted(const YStringArray& array, const YString& text);

// Named items sorted by name, owning their objects: removal deletes an
// object unless the caller keeps it.
template <typename T>
class YNamedPointerArray {
public:
    struct Item {
        YString name;
        T* object = nullptr;
    };

    YNamedPointerArray() = default;
    YNamedPointerArray(const YNamedPointerArray&) = delete;
    YNamedPointerArray& operator=(const YNamedPointerArray&) = delete;
    YNamedPointerArray(YNamedPointerArray&&) noexcept = default;
    YNamedPointerArray& operator=(YNamedPointerArray&&) noexcept = default;
    // Releases the names; the objects stay with whoever owns them by now.
    ~YNamedPointerArray() = default;

    int32_t InsertSorted(const YString& name, T* object) {
        return ::InsertSorted(items_, Item{name, object}, NameVsKey(name));
    }
    int32_t Find(const YString& name) const { return SortedFind(items_.Data(), items_.GetCount(), NameVsKey(name)); }
    // "Index out of range." for a bad index.
    void RemoveAt(int32_t index, bool keep, bool shrink) {
        if (index < 0 || index >= items_.GetCount()) lh::detail::ThrowIndexOutOfRange();
        T* object = items_[index].object;
        items_.RemoveAt(index, shrink);
        if (!keep) delete object;
    }
    // Releases every name; deletes the objects unless detach.
    void Clear(bool detach, bool freeStorage) {
        if (!detach) {
            for (Item& item : items_) delete item.object;
        }
        items_.Clear(freeStorage);
    }

    int32_t GetCount() const { return items_.GetCount(); }
    const Item& operator[](int32_t index) const { return items_[index]; }
    bool IsInline() const { return items_.IsInline(); }

private:
    YArray<Item, 4> items_;
};

// Named integers sorted by name.
class YNamedIntArray {
public:
    struct Item {
        YString name;
        int32_t value = 0;
    };

    int32_t InsertSorted(const YString& name, int32_t value) {
        return ::InsertSorted(items_, Item{name, value}, NameVsKey(name));
    }
    int32_t Find(const YString& name) const { return SortedFind(items_.Data(), items_.GetCount(), NameVsKey(name)); }
    int32_t GetCount() const { return items_.GetCount(); }
    const Item& operator[](int32_t index) const { return items_[index]; }

private:
    YArray<Item, 4> items_;
};

// The bucket block shared by the name-keyed tables.
template <typename Bucket>
class YNameBuckets {
public:
    static constexpr int32_t kBucketCount = 32;

    // Makes the 32 buckets when there are none yet.
    void Prepare() {
        if (buckets_.GetCount() > 0) return;
        mask_ = kBucketCount - 1;
        buckets_.SetCount(kBucketCount);
    }
    Bucket* Find(const YString& name) { return buckets_.GetCount() > 0 ? &buckets_[Index(name)] : nullptr; }
    const Bucket* Find(const YString& name) const { return buckets_.GetCount() > 0 ? &buckets_[Index(name)] : nullptr; }
    int32_t Index(const YString& name) const {
        return static_cast<int32_t>(HashName(name) & static_cast<uint32_t>(mask_));
    }
    int32_t GetCount() const { return buckets_.GetCount(); }
    int32_t GetMask() const { return mask_; }
    Bucket& operator[](int32_t index) { return buckets_[index]; }
    const Bucket& operator[](int32_t index) const { return buckets_[index]; }
    void Reset(bool freeStorage) { buckets_.Clear(freeStorage); }

private:
    YArray<Bucket, 0> buckets_;
    int32_t mask_ = 0;
};

// Text to text (module-name aliases, named texts, dialog texts). A second
// pair under an equal key is added beside the first.
class YStringMap {
public:
    void Insert(const YString& key, const YString& value);
    // The value of a pair with an equal key, or null. Makes no buckets.
    const YString* Find(const YString& key) const;
    void Clear();

    int32_t GetEntryCount() const { return entryCount_; }
    int32_t GetBucketCount() const { return buckets_.GetCount(); }
    int32_t GetMask() const { return buckets_.GetMask(); }

private:
    struct Item {
        YString name;
        YString value;
    };
    YNameBuckets<YArray<Item, 4>> buckets_;
    int32_t entryCount_ = 0;
};

// Name to object (registries, codec and image tables, font cache). The
// table does not own its objects except that Remove without keep deletes
// the removed one.
template <typename T>
class YObjectTable {
public:
    void Add(const YString& name, T* object) {
        buckets_.Prepare();
        buckets_.Find(name)->InsertSorted(name, object);
        ++entryCount_;
    }
    T* Find(const YString& name) const {
        const Bucket* bucket = buckets_.Find(name);
        if (bucket == nullptr) return nullptr;
        const int32_t index = bucket->Find(name);
        return index < 0 ? nullptr : (*bucket)[index].object;
    }
    // Nothing happens when the name is absent; a table without buckets gets
    // its 32 empty ones all the same.
    void Remove(const YString& name, bool keep) {
        buckets_.Prepare();
        Bucket* bucket = buckets_.Find(name);
        const int32_t index = bucket->Find(name);
        if (index < 0) return;
        bucket->RemoveAt(index, keep, true);
        --entryCount_;
    }
    // Releases the names (unless detach) and the bucket storage; the
    // objects are their owners' to delete.
    void Clear(bool detach, bool freeStorage) {
        for (int32_t i = 0; i < buckets_.GetCount(); ++i) {
            if (!detach) buckets_[i].Clear(true, true);
        }
        buckets_.Reset(freeStorage);
        entryCount_ = 0;
    }
    ~YObjectTable() { Clear(false, true); }
    // Empties every bucket, deleting the objects unless keep, for a table
    // that owns what it holds; the bucket count becomes 0, so a later Add
    // starts afresh. A second call finds nothing.
    void ClearBuckets(bool keep, bool freeStorage) {
        for (int32_t i = 0; i < buckets_.GetCount(); ++i) buckets_[i].Clear(keep, true);
        buckets_.Reset(freeStorage);
        entryCount_ = 0;
    }

    int32_t GetEntryCount() const { return entryCount_; }
    int32_t GetBucketCount() const { return buckets_.GetCount(); }
    int32_t GetMask() const { return buckets_.GetMask(); }

private:
    using Bucket = YNamedPointerArray<T>;
    YNameBuckets<Bucket> buckets_;
    int32_t entryCount_ = 0;
};
