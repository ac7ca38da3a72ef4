#pragma once
// Counts the heap allocations the current thread makes while a counter is
// alive. Real-time code (the audio thread) must allocate nothing in steady
// processing; tests wrap the steady part in a counter and expect zero.
//
// operator new/new[] (every form) is always counted. malloc, calloc, realloc
// and the aligned C allocators are counted too, except in sanitizer builds,
// where the sanitizer owns them (CountsMalloc() tells which).
#include <cstdint>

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

}  // namespace lh::test
