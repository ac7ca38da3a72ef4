#pragma once
// A bounded queue of commands (int32 unless another plain type is named)
// that the audio thread fills without waiting or allocating and the GUI
// thread empties: the cells carry a sequence number each, so a writer
// claims a cell with one compare-and-swap
// and a reader sees it only once it is written. Several writers may push at
// once; one reader pops.
#include <atomic>
#include <cstdint>

template <int32_t Capacity, typename Command = int32_t>
class YCommandRing {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    YCommandRing() {
        for (uint32_t i = 0; i < uint32_t(Capacity); ++i) {
            cells_[i].sequence.store(i, std::memory_order_relaxed);
        }
    }
    YCommandRing(const YCommandRing&) = delete;
    YCommandRing& operator=(const YCommandRing&) = delete;

    // False when full: the command is dropped. audio thread; allocates
    // nothing; never waits.
    bool Push(const Command& command) {
        uint32_t position = write_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position & (Capacity - 1)];
            const uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lag = int32_t(sequence - position);
            if (lag == 0) {
                if (write_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.command = command;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (lag < 0) {
                return false;
            } else {
                position = write_.load(std::memory_order_relaxed);
            }
        }
    }

    // False when empty. One reader thread.
    bool Pop(Command& command) {
        const uint32_t position = read_.load(std::memory_order_relaxed);
        Cell& cell = cells_[position & (Capacity - 1)];
        if (cell.sequence.load(std::memory_order_acquire) != position + 1) {
            return false;
        }
        command = cell.command;
        cell.sequence.store(position + uint32_t(Capacity), std::memory_order_release);
        read_.store(position + 1, std::memory_order_relaxed);
        return true;
    }

private:
    struct Cell {
        std::atomic<uint32_t> sequence{0};
        Command command{};
    };

    Cell cells_[Capacity];
    alignas(64) std::atomic<uint32_t> write_{0};
    alignas(64) std::atomic<uint32_t> read_{0};
};
