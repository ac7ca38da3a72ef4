// Our forward + inverse real FFT against FFTW's for sizes 64 to 65536.
// Each run prints, per size and precision, both times and the ratio
// ours / FFTW, measured in alternation in the same process. The "_baseline"
// rows run our SSE2 build for comparison.
//
// Why the reference is fair: FFTW is Debian's build, the strongest form a
// package gives, with its own SSE2 and AVX codelets picked at run time for
// this processor (it ships no AVX2/FMA codelets, so on AVX2 machines its
// instruction set is narrower than our wide build's); its plans are made
// with FFTW_MEASURE (it times candidate algorithms here and keeps the
// fastest), out of place on fftw_malloc arrays, its fastest form. Both sides do the
// same work per call: the forward transform from one fixed input into a
// spectrum buffer, then the unscaled inverse from that spectrum into an
// output buffer, so no side's data grows from round to round (an unscaled
// inverse written back over its own input grows by n per round and soon
// overflows to inf and NaN). Before any timing both spectra and both outputs
// are checked equal to rounding. Both sides are then warmed by the same
// untimed calls and timed in short alternating rounds; the ratio ours /
// FFTW is the median of the rounds' ratios, with their range.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/support/AlternatingRounds.h"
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

std::vector<double> FixedInput(int n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> dist(-1, 1);
    std::vector<double> x(n);
    for (double& v : x) {
        v = dist(rng);
    }
    return x;
}

// Our transform pair, set up as the framework sets it up, out of place.
template <class T>
class OursPair {
public:
    using Api = ipp::FFTFunctions<T>;

    explicit OursPair(int order) : n_(1 << order) {
        int specSize, initSize, workSize;
        Api::GetSize(order, ipp::FFT_NODIV_BY_ANY, ipp::Hint::Fast, &specSize, &initSize, &workSize);
        specMemory_ = ipp::Malloc_8u(specSize);
        work_ = ipp::Malloc_8u(workSize);
        Api::Init(&spec_, order, ipp::FFT_NODIV_BY_ANY, ipp::Hint::Accurate, specMemory_, nullptr);
        in_ = Allocate();
        spectrum_ = Allocate();
        out_ = Allocate();
        const std::vector<double> x = FixedInput(n_);
        std::copy(x.begin(), x.end(), in_);
    }
    ~OursPair() {
        for (void* p : {static_cast<void*>(in_), static_cast<void*>(spectrum_), static_cast<void*>(out_),
                        static_cast<void*>(work_), static_cast<void*>(specMemory_)}) {
            ipp::Free(p);
        }
    }
    void Forward() { Api::Forward(in_, spectrum_, spec_, work_); }
    void Inverse() { Api::Inverse(spectrum_, out_, spec_, work_); }
    void Run() {
        Forward();
        Inverse();
        benchmark::DoNotOptimize(out_);
        benchmark::ClobberMemory();
    }
    // Bin k of the last forward result (k = 0 .. n/2).
    double Re(int k) const { return k == 0 ? spectrum_[0] : k == n_ / 2 ? spectrum_[1] : spectrum_[2 * k]; }
    double Im(int k) const { return k == 0 || k == n_ / 2 ? 0.0 : spectrum_[2 * k + 1]; }
    double Out(int t) const { return out_[t]; }

private:
    T* Allocate() const { return static_cast<T*>(static_cast<void*>(ipp::Malloc_8u(n_ * sizeof(T)))); }

    int n_;
    uint8_t* specMemory_ = nullptr;
    uint8_t* work_ = nullptr;
    typename Api::Spec* spec_ = nullptr;
    T* in_ = nullptr;
    T* spectrum_ = nullptr;
    T* out_ = nullptr;
};

template <class T>
class FftwPair {
public:
    explicit FftwPair(int order) : n_(1 << order) {
        in_ = Fftw<T>::AllocReal(n_);
        out_ = Fftw<T>::AllocReal(n_);
        spectrum_ = Fftw<T>::AllocComplex(n_ / 2 + 1);
        // Planning with FFTW_MEASURE overwrites the arrays: fill them after.
        forward_ = Fftw<T>::Forward(n_, in_, spectrum_);
        inverse_ = Fftw<T>::Inverse(n_, spectrum_, out_);
        const std::vector<double> x = FixedInput(n_);
        std::copy(x.begin(), x.end(), in_);
    }
    ~FftwPair() {
        Fftw<T>::Destroy(forward_);
        Fftw<T>::Destroy(inverse_);
        Fftw<T>::Free(in_);
        Fftw<T>::Free(out_);
        Fftw<T>::Free(spectrum_);
    }
    void Forward() { Fftw<T>::Execute(forward_); }
    // Overwrites the spectrum, as FFTW's complex-to-real transforms may.
    void Inverse() { Fftw<T>::Execute(inverse_); }
    void Run() {
        Forward();
        Inverse();
        benchmark::DoNotOptimize(out_);
        benchmark::ClobberMemory();
    }
    double Re(int k) const { return spectrum_[k][0]; }
    double Im(int k) const { return spectrum_[k][1]; }
    double Out(int t) const { return out_[t]; }

private:
    int n_;
    T* in_;
    T* out_;
    typename Fftw<T>::Complex* spectrum_;
    typename Fftw<T>::Plan forward_, inverse_;
};

// Relative RMS difference of two sequences of n values.
template <class A, class B>
double RelativeDifference(int n, A a, B b) {
    double diff = 0, norm = 0;
    for (int i = 0; i < n; ++i) {
        diff += (a(i) - b(i)) * (a(i) - b(i));
        norm += b(i) * b(i);
    }
    return std::sqrt(diff / norm);
}

// An empty text when one call of each side gives the same spectrum and the
// same output to rounding, else what differs.
template <class T>
std::string Disagreement(int order, OursPair<T>& ours, FftwPair<T>& fftw) {
    ours.Forward();
    fftw.Forward();
    const int n = 1 << order, bins = n / 2 + 1;
    // A few units of rounding per stage of either side.
    const double tolerance = (sizeof(T) == 4 ? 1e-6 : 2e-15) * (order + 1);
    const double re = RelativeDifference(
        bins, [&](int k) { return ours.Re(k); }, [&](int k) { return fftw.Re(k); });
    const double im = RelativeDifference(
        bins, [&](int k) { return ours.Im(k); }, [&](int k) { return fftw.Im(k); });
    ours.Inverse();
    fftw.Inverse();
    const double out = RelativeDifference(
        n, [&](int t) { return ours.Out(t); }, [&](int t) { return fftw.Out(t); });
    if (re < tolerance && im < tolerance && out < tolerance) {
        return {};
    }
    return "ours and FFTW disagree: spectrum " + std::to_string(re) + " / " + std::to_string(im) + ", output " +
           std::to_string(out);
}

double MedianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Nanoseconds per call of one pair of transforms, on this thread's
// processor clock: on a shared machine the time other work holds the core
// stays out of a round, as wall time would not.
template <class Pair>
double RoundTime(Pair& pair, int calls) {
    const double start = ThreadNanoseconds();
    for (int i = 0; i < calls; ++i) {
        pair.Run();
    }
    return (ThreadNanoseconds() - start) / calls;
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
    if (const std::string error = Disagreement(order, ours, fftw); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // About 5 ms per round whatever the size.
    const int calls = std::max(4, (1 << 21) / ((1 << order) * (order + 1)) * 5);
    RoundTime(ours, calls);
    RoundTime(fftw, calls);
    // Alternating rounds, the side that goes first swapping each round; the
    // ratio is taken per round, so that load from other processes, which
    // drifts over seconds, hits both sides of a ratio alike.
    constexpr int kRounds = 15;
    std::vector<double> oursNs, fftwNs, ratios;
    for (int round = 0; round < kRounds; ++round) {
        double o, f;
        if (round % 2 == 0) {
            o = RoundTime(ours, calls);
            f = RoundTime(fftw, calls);
        } else {
            f = RoundTime(fftw, calls);
            o = RoundTime(ours, calls);
        }
        oursNs.push_back(o);
        fftwNs.push_back(f);
        ratios.push_back(o / f);
    }
    for (auto _ : state) {
        ours.Run();
    }
    state.counters["ours_ns"] = MedianOf(oursNs);
    state.counters["fftw_ns"] = MedianOf(fftwNs);
    state.counters["ratio"] = MedianOf(ratios);
    state.counters["ratio_lo"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_hi"] = *std::max_element(ratios.begin(), ratios.end());
}

BENCHMARK(ForwardInverse<float>)->Name("RealFFT_32f")->ArgsProduct({benchmark::CreateDenseRange(6, 16, 1), {0}});
BENCHMARK(ForwardInverse<double>)->Name("RealFFT_64f")->ArgsProduct({benchmark::CreateDenseRange(6, 16, 1), {0}});
BENCHMARK(ForwardInverse<float>)->Name("RealFFT_32f_baseline")->ArgsProduct({{8, 10, 12}, {kCpuLevelSse2}});
BENCHMARK(ForwardInverse<double>)->Name("RealFFT_64f_baseline")->ArgsProduct({{8, 10, 12}, {kCpuLevelSse2}});

}  // namespace
