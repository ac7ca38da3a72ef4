// What a host pays for the module: the lookup a second plug-in instance
// makes, and a whole start-up and shut-down of the library.
// No outside reference: the figures stand alone.
#include <benchmark/benchmark.h>

#include "io/module/YModule.h"

namespace {

void BM_SecondInstanceFindsTheModule(benchmark::State& state) {
    YModule* first = YModuleAcquire(YString::Literal("Lanternhall"));
    for (auto _ : state) {
        YModule* again = YModuleAcquire(YString::Literal("Lanternhall"));
        YModuleDecRef(again);
        benchmark::DoNotOptimize(again);
    }
    YModuleDecRef(first);
}

void BM_StartAndStopTheLibrary(benchmark::State& state) {
    for (auto _ : state) YModuleDecRef(YModuleAcquire(YString::Literal("Lanternhall")));
}

}  // namespace

BENCHMARK(BM_SecondInstanceFindsTheModule);
BENCHMARK(BM_StartAndStopTheLibrary)->Unit(benchmark::kMicrosecond);
