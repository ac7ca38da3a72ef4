#pragma once
// One untorn access to a number that another thread may read or write
// meanwhile without a lock: a store reads values while blocks write them, a
// worker's design reads the settings that set-up and blocks write. Nothing
// is ordered by it, only each access is whole; in one thread it is the
// plain load or store, with the same bits.
// Any thread; allocates nothing; never waits.
#include <atomic>
#include <type_traits>

template <class T>
inline T LoadUntorn(const T& cell) {
    static_assert(std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free);
    return std::atomic_ref<T>(const_cast<T&>(cell)).load(std::memory_order_relaxed);
}

template <class T>
inline void StoreUntorn(T& cell, T value) {
    static_assert(std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free);
    std::atomic_ref<T>(cell).store(value, std::memory_order_relaxed);
}
