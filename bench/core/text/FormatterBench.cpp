// YFormatter against snprintf on the same values and the same message
// shapes. Each iteration produces the finished text.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/text/YFormatter.h"

namespace {

constexpr int kValues = 64;

struct Values {
  int64_t ints[kValues];
  double doubles[kValues];
  Values() {
    uint64_t state = 12345;
    for (int i = 0; i < kValues; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      ints[i] = int64_t(state >> 20) - (int64_t(1) << 42);
      doubles[i] = double(int64_t(state >> 11)) / double(1ULL << 40) - 2000.0;
    }
  }
};

const Values kData;

void Formatter_Int(benchmark::State& state) {
  const YString format = "Index {0} of {1}"_ys;
  int i = 0;
  for (auto _ : state) {
    YFormatter f(format);
    f.AddInt(kData.ints[i & (kValues - 1)]).AddInt(kData.ints[(i + 1) & (kValues - 1)]);
    YString text = f.Result();
    benchmark::DoNotOptimize(text);
    ++i;
  }
}
BENCHMARK(Formatter_Int);

void Snprintf_Int(benchmark::State& state) {
  char buffer[128];
  int i = 0;
  for (auto _ : state) {
    const int n = std::snprintf(buffer, sizeof buffer, "Index %lld of %lld", (long long)kData.ints[i & (kValues - 1)],
                                (long long)kData.ints[(i + 1) & (kValues - 1)]);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buffer);
    ++i;
  }
}
BENCHMARK(Snprintf_Int);

void Formatter_Double(benchmark::State& state) {
  const YString format = "Gain {0} dB, Q {1.2}"_ys;
  int i = 0;
  for (auto _ : state) {
    YFormatter f(format);
    f.AddDouble(kData.doubles[i & (kValues - 1)]).AddDouble(kData.doubles[(i + 1) & (kValues - 1)]);
    YString text = f.Result();
    benchmark::DoNotOptimize(text);
    ++i;
  }
}
BENCHMARK(Formatter_Double);

void Snprintf_Double(benchmark::State& state) {
  char buffer[128];
  int i = 0;
  for (auto _ : state) {
    const int n = std::snprintf(buffer, sizeof buffer, "Gain %.4f dB, Q %.2f", kData.doubles[i & (kValues - 1)],
                                kData.doubles[(i + 1) & (kValues - 1)]);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buffer);
    ++i;
  }
}
BENCHMARK(Snprintf_Double);

void Formatter_HexPadded(benchmark::State& state) {
  const YString format = "{0x;02}{1x;02}{2x;02}{3x;02}"_ys;
  int i = 0;
  for (auto _ : state) {
    const uint64_t v = uint64_t(kData.ints[i & (kValues - 1)]);
    YFormatter f(format);
    f.AddUnsigned(v & 0xFF).AddUnsigned((v >> 8) & 0xFF).AddUnsigned((v >> 16) & 0xFF).AddUnsigned((v >> 24) & 0xFF);
    YString text = f.Result();
    benchmark::DoNotOptimize(text);
    ++i;
  }
}
BENCHMARK(Formatter_HexPadded);

void Snprintf_HexPadded(benchmark::State& state) {
  char buffer[64];
  int i = 0;
  for (auto _ : state) {
    const uint64_t v = uint64_t(kData.ints[i & (kValues - 1)]);
    const int n = std::snprintf(buffer, sizeof buffer, "%02X%02X%02X%02X", unsigned(v & 0xFF), unsigned((v >> 8) & 0xFF),
                                unsigned((v >> 16) & 0xFF), unsigned((v >> 24) & 0xFF));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buffer);
    ++i;
  }
}
BENCHMARK(Snprintf_HexPadded);

}  // namespace
