#pragma once
// One untorn access to a number that another thread may read or write
// meanwhile without a lock: a store reads values while blocks write them, a
// worker's design reads the settings that set-up and blocks write. Nothing
// is ordered by it, only each access is whole; in one thread it is the
// plain load or store, with the same bits.
// Any thread; allocates nothing; never waits.
#include <atomic>
#include <bit>
#include <cstdint>
#include <type_traits>

// Sanitizer builds keep the atomic form: the sanitizers see no access an
// instruction of our own makes.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define LH_UNTORN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define LH_UNTORN_SANITIZED 1
#endif
#endif
#if defined(__x86_64__) && !defined(LH_UNTORN_SANITIZED)
#define LH_UNTORN_DOUBLE_MOVES 1
#endif

template <class T>
inline T LoadUntorn(const T& cell) {
    static_assert(std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free);
#ifdef LH_UNTORN_DOUBLE_MOVES
    // An aligned 8-byte move is whole on this processor; the compiler's
    // atomic form of a double goes through an integer register, a second
    // instruction on every value read and written. Volatile, as an atomic
    // load: each call reads the cell again, also in a loop.
    if constexpr (std::is_same_v<T, double>) {
        double x;
        asm volatile("movsd %1, %0" : "=x"(x) : "m"(cell));
        return x;
    }
#endif
    return std::atomic_ref<T>(const_cast<T&>(cell)).load(std::memory_order_relaxed);
}

template <class T>
inline void StoreUntorn(T& cell, T value) {
    static_assert(std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free);
#ifdef LH_UNTORN_DOUBLE_MOVES
    if constexpr (std::is_same_v<T, double>) {
        asm volatile("movsd %1, %0" : "=m"(cell) : "x"(value));
        return;
    }
#endif
    std::atomic_ref<T>(cell).store(value, std::memory_order_relaxed);
}

// Stores value only where the cell still holds expected (bit for bit), in
// one untorn step: false, the cell left as it is, when another thread
// changed it meanwhile. A writer whose number must not overwrite a newer
// one of another thread.
template <class T>
inline bool ReplaceUntorn(T& cell, T expected, T value) {
    static_assert(std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free);
    return std::atomic_ref<T>(cell).compare_exchange_strong(expected, value, std::memory_order_relaxed);
}

// The bits of a double cell in one untorn load straight into an integer
// register, for a test of the number bit for bit.
inline uint64_t LoadUntornBits(const double& cell) {
#ifdef LH_UNTORN_DOUBLE_MOVES
    uint64_t x;
    asm volatile("movq %1, %0" : "=r"(x) : "m"(cell));
    return x;
#else
    return std::bit_cast<uint64_t>(LoadUntorn(cell));
#endif
}

// Two double cells read into the lanes of one register and written back
// from them, each cell in one untorn access (a writer of many cells that
// works on two at a time).
typedef double YUntornPair __attribute__((vector_size(16)));

inline YUntornPair LoadUntornPair(const double& low, const double& high) {
#ifdef LH_UNTORN_DOUBLE_MOVES
    YUntornPair x;
    asm volatile("movsd %1, %0\n\tmovhpd %2, %0" : "=&x"(x) : "m"(low), "m"(high));
    return x;
#else
    return YUntornPair{LoadUntorn(low), LoadUntorn(high)};
#endif
}

inline void StoreUntornPair(double& low, double& high, YUntornPair value) {
#ifdef LH_UNTORN_DOUBLE_MOVES
    asm volatile("movlpd %2, %0\n\tmovhpd %2, %1" : "=m"(low), "=m"(high) : "x"(value));
#else
    StoreUntorn(low, value[0]);
    StoreUntorn(high, value[1]);
#endif
}
