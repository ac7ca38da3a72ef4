// Array growth and relocation, hash-table look-up, the merge sort against
// std::stable_sort, and the scratch pool's take and return.
// References are the standard library's containers and stable sort,
// compiled in this file with the project's flags like ours (header
// templates, so the same compiler and options build both sides) and run the
// same way; the sorts check that both give the same order before timing.
// The hash map and the scratch pool have no outside reference: their
// figures stand alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/containers/YArray.h"
#include "core/containers/YHashMap.h"
#include "core/containers/YMergeSort.h"
#include "core/containers/YScratchBufferPool.h"
#include "core/strings/YString.h"

namespace {

// Appending n elements from empty: the growth steps and their moves.
template <int N>
void BM_ArrayAppendInts(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        YArray<int32_t, N> array;
        for (int32_t i = 0; i < n; ++i) array.Append(i);
        benchmark::DoNotOptimize(array.Data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK_TEMPLATE(BM_ArrayAppendInts, 0)->Arg(4)->Arg(64)->Arg(4096);
BENCHMARK_TEMPLATE(BM_ArrayAppendInts, 4)->Arg(4)->Arg(64)->Arg(4096);

void BM_StdVectorAppendInts(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<int32_t> v;
        for (int32_t i = 0; i < n; ++i) v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdVectorAppendInts)->Arg(4)->Arg(64)->Arg(4096);

// Strings relocate bitwise: growing an array of heap texts moves bytes, it
// never copies or re-counts the texts.
void BM_ArrayAppendStrings(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const YString text = YString::FromCString("a text long enough to live in a shared heap block, not inline");
    for (auto _ : state) {
        YArray<YString, 4> array;
        for (int32_t i = 0; i < n; ++i) array.Append(text);
        benchmark::DoNotOptimize(array.Data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayAppendStrings)->Arg(64)->Arg(4096);

void BM_StdVectorAppendStrings(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const YString text = YString::FromCString("a text long enough to live in a shared heap block, not inline");
    for (auto _ : state) {
        std::vector<YString> v;
        for (int32_t i = 0; i < n; ++i) v.push_back(text);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdVectorAppendStrings)->Arg(64)->Arg(4096);

// Inserting at the front moves every element: one memmove per insertion.
void BM_ArrayInsertFront(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        YArray<int64_t, 0> array;
        for (int32_t i = 0; i < n; ++i) array.InsertAt(0, i);
        benchmark::DoNotOptimize(array.Data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayInsertFront)->Arg(64)->Arg(1024);

std::vector<void*> HashKeys(int32_t n) {
    std::vector<void*> keys(n);
    std::mt19937_64 rng(3);
    for (void*& k : keys) k = reinterpret_cast<void*>((rng() & 0xFFFFFFFFFFF0ULL) | 0x10);
    return keys;
}

void BM_HashMapFind(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const std::vector<void*> keys = HashKeys(n);
    YHashMap<void*, int32_t*> map;
    std::vector<int32_t> values(n);
    for (int32_t i = 0; i < n; ++i) map.Insert(keys[i], &values[i]);
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(keys[i]));
        if (++i == n) i = 0;
    }
    map.Clear(true, true);
}
BENCHMARK(BM_HashMapFind)->Arg(32)->Arg(128)->Arg(1024)->Arg(16384);

std::vector<double> RandomDoubles(int32_t n) {
    std::vector<double> v(n);
    std::mt19937 rng(5);
    for (double& d : v) d = std::uniform_real_distribution<double>(0, 1000)(rng);
    return v;
}

// Stops the benchmark unless our sort and std::stable_sort give the same
// order of input.
bool SortsAgree(benchmark::State& state, const std::vector<double>& input) {
    std::vector<double> ours = input, theirs = input;
    MergeSort(ours.data(), static_cast<int32_t>(ours.size()), SortAscendingWithTolerance{});
    std::stable_sort(theirs.begin(), theirs.end());
    if (ours != theirs) state.SkipWithError("MergeSort and std::stable_sort differ");
    return ours == theirs;
}

void BM_MergeSortDoubles(benchmark::State& state) {
    const std::vector<double> input = RandomDoubles(static_cast<int32_t>(state.range(0)));
    if (!SortsAgree(state, input)) return;
    std::vector<double> v;
    for (auto _ : state) {
        v = input;
        MergeSort(v.data(), static_cast<int32_t>(v.size()), SortAscendingWithTolerance{});
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MergeSortDoubles)->Arg(16)->Arg(1000)->Arg(25000)->Arg(200000);

void BM_StdStableSortDoubles(benchmark::State& state) {
    const std::vector<double> input = RandomDoubles(static_cast<int32_t>(state.range(0)));
    if (!SortsAgree(state, input)) return;
    std::vector<double> v;
    for (auto _ : state) {
        v = input;
        std::stable_sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdStableSortDoubles)->Arg(16)->Arg(1000)->Arg(25000)->Arg(200000);

void BM_ScratchTakeReturn(benchmark::State& state) {
    YScratchBufferPool pool;
    const int32_t n = static_cast<int32_t>(state.range(0));
    YScratchBuffer* warm = pool.Get(n);
    pool.Release(&warm);
    for (auto _ : state) {
        YScratchBuffer* b = pool.Get(n);
        benchmark::DoNotOptimize(b->data);
        pool.Release(&b);
    }
}
BENCHMARK(BM_ScratchTakeReturn)->Arg(1024)->Arg(65536)->Arg(262144);

// Threads on one class share its lock; threads on different classes don't.
void BM_ScratchTakeReturnThreads(benchmark::State& state) {
    static YScratchBufferPool pool;
    const bool sameClass = state.range(0) == 0;
    const int32_t n = sameClass ? 1024 : (256 << (2 * (state.thread_index() % 5)));
    for (auto _ : state) {
        YScratchBuffer* b = pool.Get(n);
        benchmark::DoNotOptimize(b->data);
        pool.Release(&b);
    }
    state.SetLabel(sameClass ? "same class" : "different classes");
}
BENCHMARK(BM_ScratchTakeReturnThreads)->Arg(0)->Arg(1)->Threads(4);

}  // namespace
