/*
 * Passes crossovers between threads through single-node atomic exchanges, so ownership moves with
 * the pointer. A node goes from pending_ to staged_ to active_, and then onto the retired_ list,
 * which the publishing side empties.
 */
#include "dsp/multiband/YCrossoverExchange.h"

#include <utility>

YCrossoverExchange::YCrossoverExchange() {
    // Held until complete: a failed allocation leaves nothing behind.
    auto node = std::make_unique<Node>();
    node->crossover = std::make_unique<YMultibandCrossover>();
    active_ = node.release();
}

YCrossoverExchange::~YCrossoverExchange() {
    delete pending_.exchange(nullptr, std::memory_order_acq_rel);
    delete staged_;
    FreeList(retired_.exchange(nullptr, std::memory_order_acq_rel));
    delete active_;
}

void YCrossoverExchange::FreeList(Node* node) {
    while (node != nullptr) {
        Node* next = node->next;
        delete node;
        node = next;
    }
}

void YCrossoverExchange::Publish(std::unique_ptr<YMultibandCrossover> next) {
    if (next == nullptr) {
        return;
    }
    auto node = std::make_unique<Node>();
    node->crossover = std::move(next);
    // Whoever exchanges a node out of the slot owns it: an untaken one
    // comes back here and is freed, never touched by the audio thread.
    delete pending_.exchange(node.release(), std::memory_order_acq_rel);
    Collect();
}

// With nothing newly published this returns false, even if an earlier staged crossover still
// waits; SwapStaged alone takes that one.
bool YCrossoverExchange::SwapAtBoundary() { return Stage() && SwapStaged(); }

bool YCrossoverExchange::Stage() {
    Node* next = pending_.exchange(nullptr, std::memory_order_acq_rel);
    if (next == nullptr) {
        return false;
    }
    if (staged_ != nullptr) {
        Retire(staged_);
    }
    staged_ = next;
    return true;
}

bool YCrossoverExchange::SwapStaged() {
    Node* next = std::exchange(staged_, nullptr);
    if (next == nullptr) {
        return false;
    }
    // The state must be taken before the old node is retired: once it is on the retired list, a
    // publisher may free it at any moment.
    next->crossover->TakeRunningState(*active_->crossover);
    Retire(std::exchange(active_, next));
    return true;
}

void YCrossoverExchange::Retire(Node* node) {
    node->next = retired_.load(std::memory_order_relaxed);
    // A failed exchange reloads node->next with the current head, so the empty loop body retries
    // correctly. Release order makes the link and the crossover visible to Collect's acquire.
    while (!retired_.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

void YCrossoverExchange::Collect() { FreeList(retired_.exchange(nullptr, std::memory_order_acquire)); }

void YCrossoverExchange::DropPending() {
    delete pending_.exchange(nullptr, std::memory_order_acq_rel);
    delete std::exchange(staged_, nullptr);
}
