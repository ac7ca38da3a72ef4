#pragma once
// A gate in front of a group of locks that one thread, most of the time,
// takes together and alone: a plug-in's audio blocks, which hold its
// processing and parameter locks for the whole block. Uncontended, that
// thread passes the gate with one compare-exchange and leaves it with one
// release store, holding none of the locks themselves; everyone else who
// takes one of them announces itself at the gate first, which keeps the
// next such pass out and waits while one is in progress (YCriticalSection
// with a gate does both). So the gate's holder and the locks' holders
// exclude each other, as the locks would have excluded them.
//
// The word: the low half is 0, or the holder's key (a thread id, below
// 2^31) shifted left with the low bit set; the high half counts the
// announced holders. Only the holder may announce while the gate is held
// (a lock it takes inside the block), and it withdraws each before it
// leaves, so at its leave the word holds its key alone.
//
// A thread that has to wait for a pass also counts itself as waiting, and
// no pass begins while one does: blocks run back to back (an offline
// render) leave a gap of a few instructions between a leave and the next
// pass, which a polling waiter would rarely catch, so it could wait block
// after block. This way it waits for one pass at most, and the next block
// takes the sections' road behind it. The count is a hint only (the word
// alone decides who holds what), so it is read without ordering.
//
// A pass can last milliseconds (an offline block of thousands of frames),
// so a waiter polls only briefly and then sleeps on the word's low half
// until the leave wakes it. The leave stays a store and a load: it wakes
// sleepers only when the count says someone waits. The store and the load
// may pass each other in the processor, which alone could let the leave
// miss a waiter that has just counted itself in and sees the gate still
// held; so before it sleeps the waiter makes every thread of the process
// pass a memory barrier (the rare side pays), after which either the leave
// sees the count or the waiter sees the gate open. Where the system has no
// such barrier the waiter keeps polling, yielding its time slice.
#include <atomic>
#include <cstdint>

#include "platform/Locks.h"
#include "platform/Thread.h"

class YBlockGate {
public:
    YBlockGate() = default;
    YBlockGate(const YBlockGate&) = delete;
    YBlockGate& operator=(const YBlockGate&) = delete;

    // Passes when no one holds the gate or any of its locks; never waits.
    bool TryPass(uint64_t self) {
        if (waiting_.load(std::memory_order_relaxed) != 0) return false;
        uint64_t expected = 0;
        return word_.compare_exchange_strong(expected, Key(self), std::memory_order_acquire, std::memory_order_relaxed);
    }
    // The pass's end, on the thread that passed.
    void Leave() {
        word_.store(0, std::memory_order_release);
        // Keeps the compiler from moving the load above the store; the
        // processor's part is the waiter's barrier (above).
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (waiting_.load(std::memory_order_relaxed) != 0) [[unlikely]] {
            WakeWaiters();
        }
    }

    // Whether a thread waits to announce itself.
    bool Awaited() const { return waiting_.load(std::memory_order_relaxed) != 0; }

    // Whether the calling thread (self) holds the gate.
    bool HeldBy(uint64_t self) const { return (word_.load(std::memory_order_relaxed) & kLowHalf) == Key(self); }

    // Counts a holder of one of the locks in, waiting while another thread
    // holds the gate (wait false: false then instead). The holder itself
    // is counted in at once.
    bool Announce(uint64_t self, bool wait) {
        uint64_t word = word_.load(std::memory_order_relaxed);
        bool counted = false;
        for (int32_t polls = 0;;) {
            if ((word & kLowHalf) != 0 && (word & kLowHalf) != Key(self)) {
                if (!wait) {
                    return false;
                }
                if (!counted) {
                    waiting_.fetch_add(1, std::memory_order_relaxed);
                    counted = true;
                }
                // A pass lasts one block: poll a few times, then sleep.
                if (++polls < kSpinPolls) {
                    lh::platform::CpuPause();
                } else {
                    SleepWhileHeld(word);
                }
                word = word_.load(std::memory_order_relaxed);
                continue;
            }
            if (word_.compare_exchange_weak(word, word + kAnnounced, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
                if (counted) waiting_.fetch_sub(1, std::memory_order_relaxed);
                return true;
            }
        }
    }
    // Counts one announced holder out, after it let go of its lock.
    void Withdraw() { word_.fetch_sub(kAnnounced, std::memory_order_release); }

private:
    static constexpr uint64_t kLowHalf = 0xFFFFFFFFu;
    static constexpr uint64_t kAnnounced = uint64_t(1) << 32;
    static constexpr int32_t kSpinPolls = 64;
    static uint64_t Key(uint64_t self) { return ((self << 1) | 1) & kLowHalf; }

    // Sleeps while the pass seen in word goes on. The caller is counted as
    // waiting already: the barrier orders that count before the look.
    void SleepWhileHeld(uint64_t word) {
        if (!lh::platform::FenceOtherThreads()) {
            lh::platform::YieldThread();
            return;
        }
        const uint32_t holder = uint32_t(word & kLowHalf);
        if (uint32_t(word_.load(std::memory_order_relaxed) & kLowHalf) == holder) {
            lh::platform::WaitOnWord(word_, holder);
        }
    }
    [[gnu::noinline, gnu::cold]] void WakeWaiters() { lh::platform::WakeOnWord(word_, kAllWaiters); }
    static constexpr int32_t kAllWaiters = 0x7FFFFFFF;

    std::atomic<uint64_t> word_{0};
    std::atomic<uint32_t> waiting_{0};  // threads waiting in Announce
};
