// Our forward + inverse real FFT against FFTW's (FFTW_MEASURE plans,
// out of place, its fastest form) for sizes 64 to 65536. Each run prints,
// per size and precision, both times and the ratio ours / FFTW, measured
// in alternation in the same process. The "_baseline" rows run our SSE2
// build for comparison.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "platform/ipp/FFT.h"
#include "platform/CpuLevel.h"

namespace ipp = lh::platform::ipp;

namespace {

template <class T>
struct Fftw;

template <>
struct Fftw<float> {
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static Complex* AllocComplex(size_t n) { return fftwf_alloc_complex(n); }
    static float* AllocReal(size_t n) { return fftwf_alloc_real(n); }
    static void Free(void* p) { fftwf_free(p); }
    static Plan Forward(int n, float* in, Complex* out) { return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE); }
    static Plan Inverse(int n, Complex* in, float* out) { return fftwf_plan_dft_c2r_1d(n, in, out, FFTW_MEASURE); }
    static void Execute(Plan p) { fftwf_execute(p); }
    static void Destroy(Plan p) { fftwf_destroy_plan(p); }
};

template <>
struct Fftw<double> {
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static Complex* AllocComplex(size_t n) { return fftw_alloc_complex(n); }
    static double* AllocReal(size_t n) { return fftw_alloc_real(n); }
    static void Free(void* p) { fftw_free(p); }
    static Plan Forward(int n, double* in, Complex* out) { return fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE); }
    static Plan Inverse(int n, Complex* in, double* out) { return fftw_plan_dft_c2r_1d(n, in, out, FFTW_MEASURE); }
    static void Execute(Plan p) { fftw_execute(p); }
    static void Destroy(Plan p) { fftw_destroy_plan(p); }
};

// Our transforms run in place, as the framework runs them.
template <class T>
struct Ours : ipp::FFTFunctions<T> {
    static constexpr auto Forward = ipp::FFTFunctions<T>::ForwardInPlace;
    static constexpr auto Inverse = ipp::FFTFunctions<T>::InverseInPlace;
};

// Our transform pair on one buffer, set up as the framework sets it up.
template <class T>
class OursPair {
public:
    explicit OursPair(int order) : n_(1 << order) {
        int specSize, initSize, workSize;
        Ours<T>::GetSize(order, ipp::FFT_DIV_INV_BY_N, ipp::Hint::Fast, &specSize, &initSize, &workSize);
        specMemory_ = ipp::Malloc_8u(specSize);
        work_ = ipp::Malloc_8u(workSize);
        Ours<T>::Init(&spec_, order, ipp::FFT_DIV_INV_BY_N, ipp::Hint::Accurate, specMemory_, nullptr);
        data_ = static_cast<T*>(static_cast<void*>(ipp::Malloc_8u(n_ * sizeof(T))));
        Fill(data_, n_);
    }
    ~OursPair() {
        ipp::Free(data_);
        ipp::Free(work_);
        ipp::Free(specMemory_);
    }
    void Run() {
        Ours<T>::Forward(data_, spec_, work_);
        Ours<T>::Inverse(data_, spec_, work_);
        benchmark::DoNotOptimize(data_);
    }

    static void Fill(T* p, int n) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> dist(-1, 1);
        for (int i = 0; i < n; ++i) {
            p[i] = static_cast<T>(dist(rng));
        }
    }

private:
    int n_;
    uint8_t* specMemory_ = nullptr;
    uint8_t* work_ = nullptr;
    typename Ours<T>::Spec* spec_ = nullptr;
    T* data_ = nullptr;
};

template <class T>
class FftwPair {
public:
    explicit FftwPair(int order) : n_(1 << order) {
        real_ = Fftw<T>::AllocReal(n_);
        spectrum_ = Fftw<T>::AllocComplex(n_ / 2 + 1);
        forward_ = Fftw<T>::Forward(n_, real_, spectrum_);
        inverse_ = Fftw<T>::Inverse(n_, spectrum_, real_);
        OursPair<T>::Fill(real_, n_);
    }
    ~FftwPair() {
        Fftw<T>::Destroy(forward_);
        Fftw<T>::Destroy(inverse_);
        Fftw<T>::Free(real_);
        Fftw<T>::Free(spectrum_);
    }
    void Run() {
        Fftw<T>::Execute(forward_);
        Fftw<T>::Execute(inverse_);
        benchmark::DoNotOptimize(real_);
    }

private:
    int n_;
    T* real_;
    typename Fftw<T>::Complex* spectrum_;
    typename Fftw<T>::Plan forward_, inverse_;
};

// Nanoseconds per call of one pair of transforms.
template <class Pair>
double RoundTime(Pair& pair, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        pair.Run();
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / calls;
}

// state.range(1): the processor level our FFT set-up is built for
// (0: this machine's own; 2: the SSE2 baseline build).
template <class T>
void ForwardInverse(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    SetCpuLevelForTesting(state.range(1) > 0 ? static_cast<int32_t>(state.range(1)) : -1);
    OursPair<T> ours(order);
    SetCpuLevelForTesting(-1);
    FftwPair<T> fftw(order);
    // About 5 ms per round whatever the size.
    const int calls = std::max(4, (1 << 21) / ((1 << order) * (order + 1)) * 5);
    // Short rounds in alternation, the best of each side: load from other
    // processes on the machine then hits both alike.
    double oursNs = 1e300, fftwNs = 1e300;
    for (int round = 0; round < 15; ++round) {
        oursNs = std::min(oursNs, RoundTime(ours, calls));
        fftwNs = std::min(fftwNs, RoundTime(fftw, calls));
    }
    for (auto _ : state) {
        ours.Run();
    }
    state.counters["ours_ns"] = oursNs;
    state.counters["fftw_ns"] = fftwNs;
    state.counters["ratio"] = oursNs / fftwNs;
}

BENCHMARK(ForwardInverse<float>)->Name("RealFFT_32f")->ArgsProduct({benchmark::CreateDenseRange(6, 16, 1), {0}});
BENCHMARK(ForwardInverse<double>)->Name("RealFFT_64f")->ArgsProduct({benchmark::CreateDenseRange(6, 16, 1), {0}});
BENCHMARK(ForwardInverse<float>)->Name("RealFFT_32f_baseline")->ArgsProduct({{8, 10, 12}, {kCpuLevelSse2}});
BENCHMARK(ForwardInverse<double>)->Name("RealFFT_64f_baseline")->ArgsProduct({{8, 10, 12}, {kCpuLevelSse2}});

}  // namespace
