// YFormatter against snprintf on the same values and the same message
// shapes. Each iteration produces the finished text. The reference is
// glibc's snprintf (Debian's -O2 build, like ours), writing into a stack
// buffer with no allocation, which is the strongest fair form of building
// one message; each pair checks that both texts are equal for every value
// before timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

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

// Stops the benchmark unless ours and snprintf give the same text for every
// value; ours is made by make(i), theirs written by print(buffer, i).
template <typename Make, typename Print>
bool SameTexts(benchmark::State& state, Make make, Print print) {
    for (int i = 0; i < kValues; ++i) {
        char buffer[128];
        print(buffer, i);
        if (make(i) != YString::FromCString(buffer)) {
            state.SkipWithError(("YFormatter and snprintf differ: " + std::string(buffer)).c_str());
            return false;
        }
    }
    return true;
}

int At(int i) { return i & (kValues - 1); }

// Each message shape as ours makes it and as snprintf writes it.
YString MakeInt(const YString& format, int i) {
    YFormatter f(format);
    f.AddInt(kData.ints[At(i)]).AddInt(kData.ints[At(i + 1)]);
    return f.Result();
}
int PrintInt(char* buffer, int i) {
    return std::snprintf(buffer, 128, "Index %lld of %lld", (long long)kData.ints[At(i)],
                         (long long)kData.ints[At(i + 1)]);
}

YString MakeDouble(const YString& format, int i) {
    YFormatter f(format);
    f.AddDouble(kData.doubles[At(i)]).AddDouble(kData.doubles[At(i + 1)]);
    return f.Result();
}
int PrintDouble(char* buffer, int i) {
    return std::snprintf(buffer, 128, "Gain %.4f dB, Q %.2f", kData.doubles[At(i)], kData.doubles[At(i + 1)]);
}

YString MakeHex(const YString& format, int i) {
    const uint64_t v = uint64_t(kData.ints[At(i)]);
    YFormatter f(format);
    f.AddUnsigned(v & 0xFF).AddUnsigned((v >> 8) & 0xFF).AddUnsigned((v >> 16) & 0xFF).AddUnsigned((v >> 24) & 0xFF);
    return f.Result();
}
int PrintHex(char* buffer, int i) {
    const uint64_t v = uint64_t(kData.ints[At(i)]);
    return std::snprintf(buffer, 128, "%02X%02X%02X%02X", unsigned(v & 0xFF), unsigned((v >> 8) & 0xFF),
                         unsigned((v >> 16) & 0xFF), unsigned((v >> 24) & 0xFF));
}

template <typename Make, typename Print>
void TimeOurs(benchmark::State& state, const YString& format, Make make, Print print) {
    if (!SameTexts(
            state, [&](int i) { return make(format, i); }, print))
        return;
    int i = 0;
    for (auto _ : state) {
        YString text = make(format, i++);
        benchmark::DoNotOptimize(text);
    }
}

template <typename Make, typename Print>
void TimeSnprintf(benchmark::State& state, const YString& format, Make make, Print print) {
    if (!SameTexts(
            state, [&](int i) { return make(format, i); }, print))
        return;
    char buffer[128];
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(print(buffer, i++));
        benchmark::DoNotOptimize(buffer);
    }
}

const YString kIntFormat = "Index {0} of {1}"_ys;
const YString kDoubleFormat = "Gain {0} dB, Q {1.2}"_ys;
const YString kHexFormat = "{0x;02}{1x;02}{2x;02}{3x;02}"_ys;

void Formatter_Int(benchmark::State& state) { TimeOurs(state, kIntFormat, MakeInt, PrintInt); }
void Snprintf_Int(benchmark::State& state) { TimeSnprintf(state, kIntFormat, MakeInt, PrintInt); }
void Formatter_Double(benchmark::State& state) { TimeOurs(state, kDoubleFormat, MakeDouble, PrintDouble); }
void Snprintf_Double(benchmark::State& state) { TimeSnprintf(state, kDoubleFormat, MakeDouble, PrintDouble); }
void Formatter_HexPadded(benchmark::State& state) { TimeOurs(state, kHexFormat, MakeHex, PrintHex); }
void Snprintf_HexPadded(benchmark::State& state) { TimeSnprintf(state, kHexFormat, MakeHex, PrintHex); }

BENCHMARK(Formatter_Int);
BENCHMARK(Snprintf_Int);
BENCHMARK(Formatter_Double);
BENCHMARK(Snprintf_Double);
BENCHMARK(Formatter_HexPadded);
BENCHMARK(Snprintf_HexPadded);

}  // namespace
