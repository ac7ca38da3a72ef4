/*
 * Checks the test helpers that count heap allocations, make a chosen one fail, record allocation
 * stacks and own a temporary folder. Most checks open a scope object, make a known number of
 * allocations and compare, so one stray allocation inside a scope changes the result. Pointers are
 * therefore published through an asm statement or a volatile global, and buffers are prepared
 * before the scope opens. Stack recording is switched by explicit calls instead of a scope, so its
 * test turns it off itself.
 */
#include "tests/support/AllocationCounter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using lh::test::AllocationCounter;

// Keep the optimiser from removing allocations whose results are unused.
template <class T>
void Escape(T* p) {
    // The empty asm takes the pointer as input and clobbers memory, so the compiler must assume
    // the pointee is used here.
    asm volatile("" : : "g"(p) : "memory");
}

TEST(AllocationCounter, CountsEachFormOfNewOnce) {
    AllocationCounter counter;
    auto a = std::make_unique<int>(1);
    auto b = std::make_unique<int[]>(16);
    // An alignment above the default for new sends make_unique through the aligned operator new,
    // the third form beside plain and array.
    struct alignas(64) Wide {
        char c[64];
    };
    auto c = std::make_unique<Wide>();
    Escape(a.get());
    Escape(b.get());
    Escape(c.get());
    EXPECT_EQ(counter.Count(), 3);
}

TEST(AllocationCounter, CountsMallocFamilyWhenInterposed) {
    if (!lh::test::CountsMalloc()) GTEST_SKIP() << "sanitizer build: malloc belongs to the sanitizer";
    AllocationCounter counter;
    void* p = std::malloc(10);
    Escape(p);
    // Growing a block counts as an allocation of its own, while free adds nothing: malloc, realloc
    // and posix_memalign make 3.
    p = std::realloc(p, 1000);
    Escape(p);
    std::free(p);
    void* q = nullptr;
    ASSERT_EQ(posix_memalign(&q, 32, 64), 0);
    Escape(q);
    std::free(q);
    EXPECT_EQ(counter.Count(), 3);
}

TEST(AllocationCounter, IgnoresOtherThreadsAndNestsScopes) {
    AllocationCounter outer;
    std::thread t([] {
        for (int i = 0; i < 100; ++i) {
            auto p = std::make_unique<int>(i);
            Escape(p.get());
        }
    });
    t.join();
    const int64_t afterThread = outer.Count();  // creating the thread may allocate here
    {
        AllocationCounter inner;
        auto p = std::make_unique<int>(0);
        Escape(p.get());
        EXPECT_EQ(inner.Count(), 1);
    }
    // The allocation made under the inner scope counts in both, so nesting hides nothing from the
    // outer one.
    EXPECT_EQ(outer.Count(), afterThread + 1);
}

TEST(AllocationCounter, ZeroWithoutAllocation) {
    std::vector<float> buffer(256);
    AllocationCounter counter;
    for (float& x : buffer) x = x * 0.5f + 1.0f;
    EXPECT_EQ(counter.Count(), 0);
}

TEST(TempFolder, IsRemovedWithContents) {
    std::string path;
    {
        lh::test::TempFolder folder;
        path = folder.Path();
        std::filesystem::create_directories(folder.Join("a/b"));
        // The stream is a temporary, closed at the end of this statement and so before the folder
        // is removed.
        std::ofstream(folder.Join("a/b/file.txt")) << "x";
        ASSERT_TRUE(std::filesystem::exists(folder.Join("a/b/file.txt")));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The compiler may drop a new/delete pair whose pointer never escapes;
// these allocations must really happen.
int* volatile g_escaped = nullptr;
std::unique_ptr<int> NewInt(int v) {
    std::unique_ptr<int> p(new int(v));
    g_escaped = p.get();
    return p;
}

TEST(AllocationFailure, FailsExactlyTheChosenAllocationOnce) {
    using lh::test::AllocationFailure;
    // Allocations are numbered from 1, so the first NewInt passes and the second throws.
    AllocationFailure failure(2);
    std::unique_ptr<int> first = NewInt(1);
    EXPECT_FALSE(failure.Triggered());
    EXPECT_THROW({ std::unique_ptr<int> second = NewInt(2); }, std::bad_alloc);
    EXPECT_TRUE(failure.Triggered());
    std::unique_ptr<int> third = NewInt(3);  // only one failure per scope
    EXPECT_EQ(*third, 3);
}

TEST(AllocationFailure, StepsUntilAnAttemptRunsClean) {
    // An attempt that makes three allocations sees a failure at each of them
    // in turn, then runs clean.
    std::vector<int> results;
    results.reserve(16);  // recording a result must not allocate
    // Attempts 1 to 3 fail at a, b and c and leave r at -1; unwinding frees whatever was already
    // built. Attempt 4 gives 1 + 2 + 3 = 6 and ends the loop.
    int64_t failures = lh::test::ForEachAllocationFailure([&](int64_t) {
        int r = -1;
        try {
            std::unique_ptr<int> a = NewInt(1), b = NewInt(2), c = NewInt(3);
            r = *a + *b + *c;
        } catch (const std::bad_alloc&) {
        }
        results.push_back(r);
    });
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(results, (std::vector<int>{-1, -1, -1, 6}));
}

// Kept stacks: only counted allocations on the keeping thread, the first
// few in full, every one seen; the print names the binary each frame is in.
TEST(AllocationCounter, KeepsTheStacksOfCountedAllocationsOnlyWhileAsked) {
    lh::test::KeepAllocationStacks(true);
    std::unique_ptr<int> uncounted = NewInt(0);
    std::thread([] {
        AllocationCounter other;
        std::unique_ptr<int> p = NewInt(1);
    }).join();
    {
        AllocationCounter counter;
        // Two more than the store holds: the kept count stops at its limit while the seen count
        // goes on.
        for (int i = 0; i < lh::test::kKeptStackCount + 2; ++i) {
            std::unique_ptr<int> p = NewInt(i);
        }
    }
    lh::test::KeepAllocationStacks(false);
    {
        // Counted but not recorded, since keeping is off; neither total below includes it.
        AllocationCounter counter;
        std::unique_ptr<int> p = NewInt(2);
    }
    EXPECT_EQ(lh::test::KeptAllocationStackCount(), lh::test::kKeptStackCount);
    EXPECT_EQ(lh::test::AllocationsSeenWhileKeeping(), lh::test::kKeptStackCount + 2);

    lh::test::TempFolder folder;
    const std::string path = folder.Join("stacks.txt");
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    lh::test::PrintKeptAllocationStacks(fileno(file));
    std::fclose(file);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    // Printed stacks are numbered from 1, so the limit itself must appear and the next number must
    // not.
    EXPECT_NE(text.find("allocation stack " + std::to_string(lh::test::kKeptStackCount) + ":"), std::string::npos);
    EXPECT_EQ(text.find("allocation stack " + std::to_string(lh::test::kKeptStackCount + 1) + ":"), std::string::npos);
    EXPECT_NE(text.find(self + "(+0x"), std::string::npos) << text.substr(0, 2000);

    // Switching recording on again starts from an empty store.
    lh::test::KeepAllocationStacks(true);
    EXPECT_EQ(lh::test::KeptAllocationStackCount(), 0);
    lh::test::KeepAllocationStacks(false);
}
