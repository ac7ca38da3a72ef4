/*
 * Replaces operator new and delete and, outside sanitizer builds, the C allocation functions, so
 * that each allocation passes through a note before the real allocator runs. The note raises a
 * thread-local count while an AllocationCounter is alive, may keep the call stack, and can make
 * one chosen allocation fail. Counters and failures act on the calling thread's state, while kept
 * stacks go to storage shared by threads. An allocation must be noted once, so operator new leaves
 * the noting to malloc whenever malloc is interposed.
 */
#include "tests/support/AllocationCounter.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Plain thread-locals with trivial initialisation: safe to touch from inside
// malloc, before and after the thread's C++ runtime is set up.
thread_local int tl_depth = 0;
// Not reset when a counter starts; a counter remembers the value it found. An outer counter made
// at 5 and an inner one made at 7 report 4 and 2 once the count reaches 9.
thread_local int64_t tl_count = 0;

// Failure injection: while tl_fail_at > 0, the allocation that brings
// tl_seen to tl_fail_at fails (once).
thread_local int64_t tl_fail_at = 0;
// Counts from the creation of the AllocationFailure and advances whether or not a counter is
// alive.
thread_local int64_t tl_seen = 0;
thread_local bool tl_failed = false;

// Kept stacks: fixed storage, filled by whichever thread keeps them.
constexpr int kKeptFrames = 40;
struct KeptStack {
    void* frames[kKeptFrames];
    int depth;
};
KeptStack g_kept[lh::test::kKeptStackCount];
// Also hands out the slots, and may run past the array size once the slots are used up.
std::atomic<int> g_keptCount{0};
std::atomic<int64_t> g_seenWhileKeeping{0};
thread_local bool tl_keep = false;
// Set during the stack walk so that an allocation by the unwinder does not start another walk
// without end.
thread_local bool tl_walking = false;

void KeepStack() {
    ++g_seenWhileKeeping;
    // The atomic add gives two threads different slots.
    const int slot = g_keptCount.fetch_add(1);
    if (slot >= lh::test::kKeptStackCount) {
        return;
    }
    // The unwinder may allocate on its first use (loaded at KeepAllocationStacks).
    tl_walking = true;
    g_kept[slot].depth = backtrace(g_kept[slot].frames, kKeptFrames);
    tl_walking = false;
}

inline void Note() {
    if (tl_depth > 0) {
        ++tl_count;
        if (tl_keep && !tl_walking) KeepStack();
    }
}

// Notes one allocation and tells whether it is the one to fail.
inline bool NoteAndCheckFailure() {
    // Noted before the failure check, so a failed allocation is counted too.
    Note();
    if (tl_fail_at <= 0 || tl_failed) return false;
    if (++tl_seen != tl_fail_at) return false;
    tl_failed = true;
    return true;
}

// While malloc is interposed it notes the allocation itself; operator new
// must then not note it a second time.
bool NoteNew();

void* NewImpl(std::size_t size) {
    if (NoteNew()) throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory here, while operator new
    // has to return a real pointer.
    if (size == 0) size = 1;
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
}

void* NewAlignedImpl(std::size_t size, std::align_val_t align) {
    if (NoteNew()) throw std::bad_alloc();
    std::size_t a = static_cast<std::size_t>(align);
    // posix_memalign refuses alignments below the size of a pointer: with 8-byte pointers a
    // request for 4 is raised to 8.
    if (a < sizeof(void*)) a = sizeof(void*);
    if (size == 0) size = 1;
    void* p = nullptr;
    if (posix_memalign(&p, a, size) != 0) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace lh::test {

// Depth and not a flag, so nested counters work: counting goes on until the last one on the thread
// is gone.
AllocationCounter::AllocationCounter() : start_(tl_count) { ++tl_depth; }
AllocationCounter::~AllocationCounter() { --tl_depth; }
int64_t AllocationCounter::Count() const { return tl_count - start_; }

// The state is one set per thread, so a second object replaces the first one's target. With n of 0
// or less nothing fails.
AllocationFailure::AllocationFailure(int64_t n) {
    tl_fail_at = n;
    tl_seen = 0;
    tl_failed = false;
}
// Disarms but leaves tl_failed as it is; the next constructor clears it.
AllocationFailure::~AllocationFailure() {
    tl_fail_at = 0;
    tl_seen = 0;
}
bool AllocationFailure::Triggered() const { return tl_failed; }

}  // namespace lh::test

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LH_INTERPOSE_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LH_INTERPOSE_MALLOC 0
#else
#define LH_INTERPOSE_MALLOC 1
#endif
#else
#define LH_INTERPOSE_MALLOC 1
#endif

namespace lh::test {
bool CountsMalloc() { return LH_INTERPOSE_MALLOC != 0; }

void KeepAllocationStacks(bool on) {
    if (on) {
        // The walk comes before the resets and before tl_keep is set, so loading the unwinder
        // leaves nothing in the kept stacks.
        void* frames[4];
        backtrace(frames, 4);
        g_keptCount = 0;
        g_seenWhileKeeping = 0;
    }
    tl_keep = on;
}

// After 11 allocations the counter stands at 11 and this returns 8.
int KeptAllocationStackCount() { return std::min(g_keptCount.load(), kKeptStackCount); }
int64_t AllocationsSeenWhileKeeping() { return g_seenWhileKeeping.load(); }

void PrintKeptAllocationStacks(int fd) {
    for (int k = 0; k < KeptAllocationStackCount(); ++k) {
        dprintf(fd, "allocation stack %d:\n", k + 1);
        // The first frames are this file's own.
        for (int f = 0; f < g_kept[k].depth; ++f) {
            Dl_info info{};
            void* frame = g_kept[k].frames[f];
            // Without a known binary the raw address is printed instead of an offset.
            if (dladdr(frame, &info) != 0 && info.dli_fname != nullptr) {
                // A return address: the call is the byte before it.
                const auto offset =
                    reinterpret_cast<uintptr_t>(frame) - reinterpret_cast<uintptr_t>(info.dli_fbase) - 1;
                dprintf(fd, "  #%d %s(+0x%lx) %s\n", f, info.dli_fname, static_cast<unsigned long>(offset),
                        info.dli_sname != nullptr ? info.dli_sname : "");
            } else {
                dprintf(fd, "  #%d %p\n", f, frame);
            }
        }
    }
}

// A running total for the thread; subtract two readings to measure a stretch of code.
int64_t ThreadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return int64_t(usage.ru_minflt) + int64_t(usage.ru_majflt);
}
}  // namespace lh::test

namespace {
// With malloc interposed, operator new's call to malloc notes (and fails)
// the allocation; otherwise operator new does it here.
bool NoteNew() { return !LH_INTERPOSE_MALLOC && NoteAndCheckFailure(); }
}  // namespace

#if LH_INTERPOSE_MALLOC
extern "C" {
// glibc's own entry points. Calling malloc from the wrappers below would come straight back into
// them.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t n) {
    if (NoteAndCheckFailure()) return nullptr;
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t m) {
    if (NoteAndCheckFailure()) return nullptr;
    return __libc_calloc(n, m);
}
// Each call counts as one allocation, even if the block shrinks or stays in place. An injected
// failure returns before p is touched, so the old block stays valid.
void* realloc(void* p, std::size_t n) {
    if (NoteAndCheckFailure()) return nullptr;
    return __libc_realloc(p, n);
}
void* memalign(std::size_t a, std::size_t n) {
    if (NoteAndCheckFailure()) return nullptr;
    return __libc_memalign(a, n);
}
void* aligned_alloc(std::size_t a, std::size_t n) {
    if (NoteAndCheckFailure()) return nullptr;
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, std::size_t a, std::size_t n) {
    // Checked before noting, so a refused alignment is neither counted nor failed. Errors are
    // returned as codes, and *out is not written on failure.
    if (a % sizeof(void*) != 0 || (a & (a - 1)) != 0) return 22;  // EINVAL
    if (NoteAndCheckFailure()) return 12;                         // ENOMEM
    void* p = __libc_memalign(a, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}

#endif

void* operator new(std::size_t n) { return NewImpl(n); }
void* operator new[](std::size_t n) { return NewImpl(n); }
// Goes through the throwing path, so an injected failure arrives here as bad_alloc and leaves as
// null.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return NewImpl(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return NewImpl(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a) { return NewAlignedImpl(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return NewAlignedImpl(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return NewAlignedImpl(n, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return NewAlignedImpl(n, a);
    } catch (...) {
        return nullptr;
    }
}
// free suits the plain and the aligned forms alike, since NewImpl and NewAlignedImpl take their
// memory from malloc and posix_memalign. The size and alignment arguments are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
