// Worker-pool dispatch latency and throughput, the reader-writer lock on
// its hot path, and posting events to a queue.
// No outside reference: the figures stand alone (absolute latencies and
// rates on this machine), to be compared between runs of this benchmark.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/concurrency/YEvent.h"
#include "core/concurrency/YRWLock.h"
#include "core/concurrency/YThreadPool.h"

namespace {

class EmptyTask : public YTask {
public:
    void Run(YTaskQueue*, YWorkerThread*) override { runs.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int64_t> runs{0};
};

// From Add to the end of the run, one task at a time: the wake-up of a
// sleeping worker plus the hand-back.
void BM_PoolDispatchLatency(benchmark::State& state) {
    YThreadPool pool;
    pool.Start(static_cast<int32_t>(state.range(0)));
    EmptyTask task;
    for (auto _ : state) {
        pool.Add(&task, 2, true);
        task.Wait();
    }
    pool.Stop();
}
BENCHMARK(BM_PoolDispatchLatency)->Arg(1)->Arg(8)->UseRealTime();

// Many independent tasks queued at once, all waited for.
void BM_PoolThroughput(benchmark::State& state) {
    YThreadPool pool;
    pool.Start(static_cast<int32_t>(state.range(0)));
    std::vector<EmptyTask> tasks(1024);
    for (auto _ : state) {
        for (EmptyTask& t : tasks) pool.Add(&t, 2, true);
        for (EmptyTask& t : tasks) t.Wait();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tasks.size()));
    pool.Stop();
}
BENCHMARK(BM_PoolThroughput)->Arg(2)->Arg(8)->UseRealTime();

void BM_RWLockShared(benchmark::State& state) {
    static YRWLock lock;
    for (auto _ : state) {
        lock.Lock(true, false, false);
        lock.Unlock(false);
    }
}
BENCHMARK(BM_RWLockShared)->Threads(1)->Threads(4);

// One thread writes, the others read: the readers' cost while a writer is
// preferred.
void BM_RWLockReadersWithWriter(benchmark::State& state) {
    static YRWLock lock;
    const bool writer = state.thread_index() == 0;
    for (auto _ : state) {
        lock.Lock(true, writer, false);
        lock.Unlock(writer);
    }
    state.SetLabel(writer ? "writer" : "reader");
}
BENCHMARK(BM_RWLockReadersWithWriter)->Threads(4);

void BM_RWLockExclusive(benchmark::State& state) {
    YRWLock lock;
    for (auto _ : state) {
        lock.Lock(true, true, false);
        lock.Unlock(true);
    }
}
BENCHMARK(BM_RWLockExclusive);

class Sink : public YTrackedObject {
public:
    void OnValue(YValueEventPayload* p) { sum += p->value; }
    int64_t sum = 0;
};

// Post one payload to each of 32 events, then drain: the audio thread's
// parameter notifications and the GUI timer's drain.
void BM_PostAndDrain(benchmark::State& state) {
    SetGlobalLockActive(true);
    YEventQueue queue;
    Sink sink;
    std::vector<YValueEvent> events(32);
    for (YValueEvent& e : events) e.Connect(&sink, &Sink::OnValue);
    for (auto _ : state) {
        for (YValueEvent& e : events) {
            YValueEventPayload p;
            p.value = 1;
            e.PostPending(&queue, p);
        }
        queue.ExecuteAll();
    }
    state.SetItemsProcessed(state.iterations() * 32);
    SetGlobalLockActive(false);
}
BENCHMARK(BM_PostAndDrain);

}  // namespace
