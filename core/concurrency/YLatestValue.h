#pragma once
// The newest of a stream of values handed from one producer thread to one
// consumer thread without a lock: three slots, one the producer fills, one
// the consumer reads, and one between them that each side swaps its own
// with. Neither side waits or allocates, so the producer can be the audio
// thread while the consumer is a worker that may be preempted halfway
// through a read. A value the consumer has not taken when the next comes is
// superseded; the newest always reaches it.
//
// Flags published with a value stay with the values that supersede it
// until the consumer takes one: a request that forces something is not
// lost when a later, unforced one replaces it before it was taken.
#include <atomic>
#include <cstdint>

template <class T>
class YLatestValue {
public:
    // Flags fit in the bits the slot index and the fresh mark leave.
    static constexpr uint32_t kFlagBits = 29;

    // Makes value the newest, with flags added to those of values not yet
    // taken. producer thread; allocates nothing (T's copy allocating
    // aside); never waits (a take at the same moment makes it try once
    // more)
    void Publish(const T& value, uint32_t flags = 0) {
        slots_[back_] = value;
        uint32_t seen = middle_.load(std::memory_order_relaxed);
        uint32_t next = 0;
        do {
            const uint32_t carried = (seen & kFresh) != 0 ? seen >> kFlagShift : 0;
            next = back_ | kFresh | ((flags | carried) << kFlagShift);
        } while (!middle_.compare_exchange_weak(seen, next, std::memory_order_acq_rel, std::memory_order_relaxed));
        // The slot between the sides now is the one this side fills next:
        // the consumer handed it back, or the producer's own superseded one.
        back_ = seen & kIndex;
    }
    // Takes the newest value, if one came since the last take, with the
    // flags of every value published since. consumer thread; allocates
    // nothing (T's copy aside); never waits
    bool Take(T& value, uint32_t& flags) {
        // Only the consumer clears the mark, so a fresh value seen stays
        // fresh until the exchange.
        if ((middle_.load(std::memory_order_acquire) & kFresh) == 0) return false;
        const uint32_t seen = middle_.exchange(front_, std::memory_order_acq_rel);
        front_ = seen & kIndex;
        flags = seen >> kFlagShift;
        value = slots_[front_];
        return true;
    }
    // Whether a value waits to be taken. Any thread; never waits
    bool HasFresh() const { return (middle_.load(std::memory_order_acquire) & kFresh) != 0; }

private:
    static constexpr uint32_t kIndex = 3, kFresh = 4, kFlagShift = 3;
    static_assert(kFlagShift + kFlagBits == 32);

    T slots_[3]{};
    uint32_t back_ = 0;   // the producer's
    uint32_t front_ = 1;  // the consumer's
    // The slot between the sides, its fresh mark and the carried flags.
    std::atomic<uint32_t> middle_{2};
};
