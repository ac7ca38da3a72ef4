#pragma once
// Hands crossovers designed off the audio thread to the audio thread. A
// redesign allocates (filter tables, FIR kernels and their spectra), so it
// is built on the thread that made the change or on a pool worker, then
// published here; the audio thread swaps it in at its next block boundary
// without waiting, carrying the running filter state over, and retires the
// crossover it replaced. Retired crossovers are freed by the next publisher
// or at set-up, never on a real-time audio thread (an offline block may
// publish itself).
//
// A crossover of another band count cannot take the running state over:
// the audio thread may stage it instead (take it out of the publishers'
// reach) and swap it in later, once its owner has faded the bands out.
//
// One publisher at a time (the owner serialises them); one audio thread.
#include <atomic>
#include <memory>

#include "dsp/multiband/YMultibandCrossover.h"

class YCrossoverExchange {
public:
    YCrossoverExchange();
    YCrossoverExchange(const YCrossoverExchange&) = delete;
    YCrossoverExchange& operator=(const YCrossoverExchange&) = delete;
    ~YCrossoverExchange();

    // The crossover the blocks run. audio thread, or a set-up thread while
    // no block runs; allocates nothing
    YMultibandCrossover& Active() { return *active_->crossover; }
    const YMultibandCrossover& Active() const { return *active_->crossover; }

    // Offers a prepared crossover to the next block boundary. One that no
    // block has taken yet is replaced and freed; retired ones are freed.
    // set-up, GUI or worker thread, or an offline block; frees; never
    // waits for a block
    void Publish(std::unique_ptr<YMultibandCrossover> next);
    // Swaps in the crossover published last, if any: it takes over the
    // running state of the active one, which is retired. True when one was
    // swapped in.
    // audio thread; allocates nothing; never waits
    bool SwapAtBoundary();
    // Takes the crossover published last, if any, into the audio thread's
    // own slot, retiring one staged before it. True when one was taken.
    // audio thread; allocates nothing; never waits
    bool Stage();
    // The staged crossover (null when none waits); audio thread
    const YMultibandCrossover* Staged() const { return staged_ != nullptr ? staged_->crossover.get() : nullptr; }
    // Swaps the staged crossover in as SwapAtBoundary does; false when none
    // is staged. audio thread; allocates nothing; never waits
    bool SwapStaged();
    // Whether a published crossover waits for its block boundary.
    bool HasPending() const { return pending_.load(std::memory_order_acquire) != nullptr; }
    // Frees the crossovers the audio thread has retired.
    // set-up, GUI or worker thread; frees; never waits
    void Collect();
    // Drops a published or staged crossover that no block has swapped in
    // (a set-up that designs the active one afresh makes it stale).
    // set-up thread, while no block runs; frees
    void DropPending();

private:
    struct Node {
        std::unique_ptr<YMultibandCrossover> crossover;
        Node* next = nullptr;  // the retired list
    };
    static void FreeList(Node* node);
    // A lock-free push: the audio thread never waits for a publisher.
    void Retire(Node* node);

    Node* active_ = nullptr;
    std::atomic<Node*> pending_{nullptr};
    std::atomic<Node*> retired_{nullptr};
    // Owned by the audio thread (and a set-up while no block runs).
    Node* staged_ = nullptr;
};
