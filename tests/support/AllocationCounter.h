#pragma once
// Counts the heap allocations the current thread makes while a counter is
// alive. Real-time code (the audio thread) must allocate nothing in steady
// processing; tests wrap the steady part in a counter and expect zero.
//
// operator new/new[] (every form) is always counted. malloc, calloc, realloc
// and the aligned C allocators are counted too, except in sanitizer builds,
// where the sanitizer owns them (CountsMalloc() tells which).
#include <cstdint>
#include <memory>
#include <vector>

namespace lh::test {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations made by this thread since the counter was created.
    int64_t Count() const;

private:
    int64_t start_;
};

bool CountsMalloc();

// A debugging aid for allocations that show only in long runs: while
// keeping is on for a thread, each allocation a counter there counts keeps
// its call stack, up to kKeptStackCount stacks in fixed storage (nothing is
// allocated to keep them; later ones are only counted). Off by default.
// Turning it on starts over, and walks a stack once so the unwinder is
// loaded beforehand.
constexpr int kKeptStackCount = 8;
void KeepAllocationStacks(bool on);
// Stacks kept so far (at most kKeptStackCount) and all allocations seen
// while keeping was on.
int KeptAllocationStackCount();
int64_t AllocationsSeenWhileKeeping();
// Writes each kept stack to the file descriptor, a frame a line as
// "binary(+offset)" (offsets inside the binary, for addr2line -f -C -i -e).
void PrintKeptAllocationStacks(int fd);

// Page faults (minor and major) the calling thread has taken so far.
int64_t ThreadPageFaults();

// The least page-fault count of up to `attempts` runs of attempt(object),
// each on a fresh Object, which sets it up and returns the faults of the
// part it measures (taken with ThreadPageFaults), stopping at the first run
// without any. A road that faults does so every run; a stray fault the
// system takes while other processes press on memory is not the code's, and
// does not repeat. Every run's Object lives until the last run ends: a run
// handed memory an earlier run freed, mapped already, would not fault
// where the road does.
template <class Object, class Attempt>
int64_t LeastPageFaults(Attempt&& attempt, int attempts = 3) {
    std::vector<std::unique_ptr<Object>> kept;
    kept.reserve(static_cast<size_t>(attempts));
    int64_t least = -1;
    for (int i = 0; i < attempts && least != 0; ++i) {
        kept.push_back(std::make_unique<Object>());
        const int64_t faults = attempt(*kept.back());
        least = least < 0 || faults < least ? faults : least;
    }
    return least;
}

// Makes the Nth heap allocation this thread makes from now on fail, once:
// operator new throws std::bad_alloc, an interposed malloc returns null.
// Used to prove failure promises ("a failed load leaves the tree as it was").
class AllocationFailure {
public:
    explicit AllocationFailure(int64_t n);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    // Whether the chosen allocation has been reached (and failed).
    bool Triggered() const;
};

// Runs attempt(n) with the nth allocation failing, for n = 1, 2, ... until
// an attempt makes fewer than n allocations (the last run saw no failure),
// or maxSteps runs. attempt must catch what it expects and check the
// promised outcome itself. Returns the number of runs that saw a failure.
template <class Attempt>
int64_t ForEachAllocationFailure(Attempt&& attempt, int64_t maxSteps = 100000) {
    for (int64_t n = 1; n <= maxSteps; ++n) {
        bool triggered;
        {
            AllocationFailure failure(n);
            attempt(n);
            triggered = failure.Triggered();
        }
        if (!triggered) return n - 1;
    }
    return maxSteps;
}

}  // namespace lh::test
