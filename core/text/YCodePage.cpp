/*
 * Encodes characters as bytes of a single-byte code page. EncodeChar passes ASCII straight through
 * and looks everything else up in the page's reverse table, which BuildReverse derives from the
 * page's upper table the first time it is needed. The atomic reverseBuilt publishes the finished
 * table, so that later lookups need no lock; gReverseLock is held only while tables are built or
 * cleared.
 */
#include "core/text/YCodePage.h"

#include <mutex>

namespace {

// Guards the first build of a reverse table, which encoders on several
// threads may reach at once.
std::mutex gReverseLock;

}  // namespace

// The bisection leaves lo at the first entry not below character. With 0x00AC and 0x20AC in bucket
// 12, 0x00EC (also bucket 12) ends at lo = 1 and goes between them. Find relies on this order.
void YCharByteMap::Insert(uint16_t character, uint8_t byte) {
    if (buckets == nullptr) {
        buckets = new Bucket[kBuckets];
        bucketCapacity = kBuckets;
        bucketCount = kBuckets;
    }
    Bucket& bucket = buckets[character & mask];
    int32_t lo = 0, hi = bucket.GetCount();
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (bucket[mid].character < character) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < bucket.GetCount() && bucket[lo].character == character) return;
    bucket.InsertAt(lo, Pair{character, byte});
    ++pairCount;
}

// An empty bucket gives hi = -1, so the loop never runs. byte is left untouched when nothing is
// found.
bool YCharByteMap::Find(uint16_t character, uint8_t& byte) const {
    if (buckets == nullptr) return false;
    const Bucket& bucket = buckets[character & mask];
    int32_t lo = 0, hi = bucket.GetCount() - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const uint16_t c = bucket[mid].character;
        if (c == character) {
            byte = bucket[mid].byte;
            return true;
        }
        if (c < character) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return false;
}

// Also resets the pointer to null, which makes the next Insert allocate fresh buckets; calling it
// on an empty map is harmless.
void YCharByteMap::Clear() noexcept {
    delete[] buckets;
    buckets = nullptr;
    bucketCapacity = 0;
    bucketCount = 0;
    pairCount = 0;
}

bool YCodePage::EncodeChar(char16_t c, uint8_t& byte) {
    if (c < 0x80) {
        byte = uint8_t(c);
        return true;
    }
    // The acquire load pairs with the release store in BuildReverse: whoever reads true also sees
    // the complete table.
    if (!reverseBuilt.load(std::memory_order_acquire)) BuildReverse();
    return reverse.Find(c, byte);
}

// U+FFFD stands for bytes the code page leaves undefined; it is not entered,
// so it is dropped on encoding like any other character the page lacks.
void YCodePage::BuildReverse() {
    std::lock_guard<std::mutex> guard(gReverseLock);
    // Another thread may have built the table while this one waited for the lock. Inserting again
    // would touch buckets that encoders already read without a lock.
    if (reverseBuilt.load(std::memory_order_relaxed)) return;
    for (int32_t i = 0; i < 128; ++i) {
        // Bytes are entered in ascending order and Insert keeps the first, so a character that
        // appears twice in upper encodes to its lower byte.
        if (upper[i] != kUndefined) reverse.Insert(upper[i], uint8_t(0x80 + i));
    }
    reverseBuilt.store(true, std::memory_order_release);
}

// EncodeChar searches the table without taking the lock, so no other thread may be encoding while
// this runs.
void YCodePage::ClearReverseTables() {
    std::lock_guard<std::mutex> guard(gReverseLock);
    for (YCodePage& page : sPages) {
        page.reverseBuilt.store(false, std::memory_order_relaxed);
        page.reverse.Clear();
    }
}
