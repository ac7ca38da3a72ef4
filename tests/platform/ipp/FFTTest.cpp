#include "platform/ipp/FFT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipp/FFTPlan.h"
#include "platform/CpuLevel.h"
#include "tests/support/AllocationCounter.h"

namespace ipp = lh::platform::ipp;

namespace {

// One build of the transforms: the processor level and, for the AVX2 build,
// whether doubles run on 128-bit vectors (-1: as detected) that force it,
// and the build an FFT set-up must then get.
struct Build {
    int level;
    int halfWidthDoubles;
    ipp::FFTBuild expected;
};

const Build kBaseline{kCpuLevelSse2, -1, ipp::FFTBuild::Baseline};

// Every build this machine can run.
std::vector<Build> RunnableBuilds() {
    std::vector<Build> builds{kBaseline};
    if (DetectedCpuLevel() >= kCpuLevelAvx2) {
        builds.push_back({kCpuLevelAvx2, 0, ipp::FFTBuild::Avx2});
        builds.push_back({kCpuLevelAvx2, 1, ipp::FFTBuild::Avx2HalfWidthDoubles});
    }
    return builds;
}

// The build this machine picks on its own.
Build DetectedBuild() {
    return {DetectedCpuLevel(), -1, ipp::ChooseFFTBuild(DetectedCpuLevel(), ipp::FFTUsesHalfWidthDoubles())};
}

std::string BuildName(const Build& build) {
    if (build.level < kCpuLevelAvx2) {
        return "baseline";
    }
    return build.halfWidthDoubles == 1 ? "avx2, 128-bit doubles" : "avx2";
}

// Forces a build while an FFT set-up is initialised.
class ForcedBuild {
public:
    explicit ForcedBuild(const Build& build) {
        SetCpuLevelForTesting(build.level);
        lh::platform::ipp::SetFFTHalfWidthDoublesForTesting(build.halfWidthDoubles);
    }
    ~ForcedBuild() {
        SetCpuLevelForTesting(-1);
        lh::platform::ipp::SetFFTHalfWidthDoublesForTesting(-1);
    }
};

// One precision's entry points and tolerance, so that a test body serves both.
template <class T>
struct Api;

template <>
struct Api<float> : ipp::FFTFunctions<float> {
    static constexpr double kTolerance = 2e-6;
};

template <>
struct Api<double> : ipp::FFTFunctions<double> {
    static constexpr double kTolerance = 1e-14;
};

// An FFT set-up with its memory and work buffer, built as the framework
// builds them. offset shifts both blocks off their 64-byte alignment.
template <class T>
class Transform {
public:
    Transform(int order, int flag, const Build& build, int offset = 0) {
        ForcedBuild forced(build);
        int specSize = 0, initSize = 0, workSize = 0;
        EXPECT_EQ(Api<T>::GetSize(order, flag, ipp::Hint::Fast, &specSize, &initSize, &workSize), ipp::Status::NoErr);
        specMemory_ = ipp::Malloc_8u(specSize + offset);
        work_ = ipp::Malloc_8u(workSize + offset);
        uint8_t* init = ipp::Malloc_8u(initSize);
        EXPECT_EQ(Api<T>::Init(&spec_, order, flag, ipp::Hint::Accurate, specMemory_ + offset, init),
                  ipp::Status::NoErr);
        // Else a test meant for one build would silently run another.
        EXPECT_EQ(ipp::BuildOf(spec_), build.expected) << BuildName(build);
        ipp::Free(init);
        offset_ = offset;
    }
    ~Transform() {
        ipp::Free(specMemory_);
        ipp::Free(work_);
    }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    void Forward(std::vector<T>& data) const {
        ASSERT_EQ(Api<T>::ForwardInPlace(data.data(), spec_, work_ + offset_), ipp::Status::NoErr);
    }
    void Inverse(std::vector<T>& data) const {
        ASSERT_EQ(Api<T>::InverseInPlace(data.data(), spec_, work_ + offset_), ipp::Status::NoErr);
    }
    void Forward(const std::vector<T>& in, std::vector<T>& out) const {
        ASSERT_EQ(Api<T>::Forward(in.data(), out.data(), spec_, work_ + offset_), ipp::Status::NoErr);
    }
    void Inverse(const std::vector<T>& in, std::vector<T>& out) const {
        ASSERT_EQ(Api<T>::Inverse(in.data(), out.data(), spec_, work_ + offset_), ipp::Status::NoErr);
    }
    const typename Api<T>::Spec* Spec() const { return spec_; }
    uint8_t* Work() const { return work_ + offset_; }

private:
    uint8_t* specMemory_ = nullptr;
    uint8_t* work_ = nullptr;
    typename Api<T>::Spec* spec_ = nullptr;
    int offset_ = 0;
};

template <class T>
std::vector<T> Noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<T> v(n);
    for (T& x : v) {
        x = static_cast<T>(dist(rng));
    }
    return v;
}

// exp(-2 pi i j / n) for j = 0 .. n-1, in long double, so that the direct
// sums below need no trigonometry per term.
std::vector<std::complex<long double>> UnitRoots(size_t n) {
    std::vector<std::complex<long double>> roots(n);
    for (size_t j = 0; j < n; ++j) {
        const long double angle = 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(j) / n;
        roots[j] = {std::cos(angle), -std::sin(angle)};
    }
    return roots;
}

// Bin k of the DFT of x.
template <class T>
std::complex<long double> DftBin(const std::vector<T>& x, size_t k,
                                 const std::vector<std::complex<long double>>& roots) {
    const size_t n = x.size();
    std::complex<long double> sum = 0;
    for (size_t t = 0; t < n; ++t) {
        sum += static_cast<long double>(x[t]) * roots[(k * t) % n];
    }
    return sum;
}

// The packed spectrum of x by direct sums, at the given bins only (every
// bin when bins is empty); other entries are left NaN.
template <class T>
std::vector<long double> ReferencePerm(const std::vector<T>& x, std::vector<size_t> bins, long double scale) {
    const size_t n = x.size();
    std::vector<long double> perm(n, NAN);
    if (bins.empty()) {
        for (size_t k = 0; k <= n / 2; ++k) {
            bins.push_back(k);
        }
    }
    const auto roots = UnitRoots(n);
    for (size_t k : bins) {
        const std::complex<long double> X = DftBin(x, k, roots) * scale;
        if (k == 0) {
            perm[0] = X.real();
        } else if (k == n / 2) {
            perm[n > 1 ? 1 : 0] = X.real();
        } else {
            perm[2 * k] = X.real();
            perm[2 * k + 1] = X.imag();
        }
    }
    return perm;
}

// Relative error over the entries the reference defines.
template <class T>
double RelativeError(const std::vector<T>& got, const std::vector<long double>& want) {
    long double err = 0, norm = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i])) {
            continue;
        }
        err += (got[i] - want[i]) * (got[i] - want[i]);
        norm += want[i] * want[i];
    }
    return static_cast<double>(std::sqrt(err / (norm > 0 ? norm : 1)));
}

// x[t] from a packed spectrum by direct sums (Hermitian spectrum).
template <class T>
std::vector<long double> ReferenceInverse(const std::vector<T>& perm, long double scale) {
    const size_t n = perm.size();
    std::vector<long double> x(n);
    const auto roots = UnitRoots(n);
    for (size_t t = 0; t < n; ++t) {
        long double sum = perm[0];
        if (n > 1) {
            sum += (t % 2 == 0 ? 1 : -1) * static_cast<long double>(perm[1]);
        }
        for (size_t k = 1; k < n / 2; ++k) {
            const std::complex<long double> w = roots[(k * t) % n];  // conj of exp(+i ...)
            sum += 2 * (perm[2 * k] * w.real() + perm[2 * k + 1] * w.imag());
        }
        x[t] = sum * scale;
    }
    return x;
}

// Every order from 0 (one point) to 12 against all bins, and larger orders
// against a sample of bins around the places where the algorithm changes.
std::vector<size_t> BinsToCheck(int order) {
    const size_t n = size_t{1} << order;
    if (order <= 12) {
        return {};
    }
    return {0, 1, 2, 3, 5, 63, 64, 65, n / 8 + 1, n / 4 - 1, n / 4, n / 4 + 3, n / 2 - 2, n / 2 - 1, n / 2};
}

const int kOrders[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 17};

template <class T>
class FFTAccuracy : public ::testing::Test {};

using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FFTAccuracy, Precisions);

TYPED_TEST(FFTAccuracy, ForwardMatchesDirectDft) {
    using T = TypeParam;
    for (const Build& build : RunnableBuilds()) {
        for (int order : kOrders) {
            SCOPED_TRACE("order " + std::to_string(order) + ", " + BuildName(build));
            const size_t n = size_t{1} << order;
            const std::vector<T> x = Noise<T>(n, 100 + order);
            const std::vector<long double> want = ReferencePerm(x, BinsToCheck(order), 1.0L);

            Transform<T> fft(order, ipp::FFT_DIV_INV_BY_N, build);
            std::vector<T> inPlace = x;
            fft.Forward(inPlace);
            EXPECT_LT(RelativeError(inPlace, want), Api<T>::kTolerance);

            std::vector<T> out(n, T(-7));
            fft.Forward(x, out);
            EXPECT_EQ(out, inPlace);
        }
    }
}

TYPED_TEST(FFTAccuracy, InverseMatchesDirectSums) {
    using T = TypeParam;
    for (const Build& build : RunnableBuilds()) {
        for (int order = 0; order <= 11; ++order) {
            SCOPED_TRACE("order " + std::to_string(order) + ", " + BuildName(build));
            const size_t n = size_t{1} << order;
            const std::vector<T> spectrum = Noise<T>(n, 300 + order);
            struct {
                int flag;
                long double scale;
            } cases[] = {{ipp::FFT_DIV_INV_BY_N, 1.0L / n}, {ipp::FFT_NODIV_BY_ANY, 1.0L}};
            for (const auto& c : cases) {
                Transform<T> fft(order, c.flag, build);
                std::vector<T> got = spectrum;
                fft.Inverse(got);
                EXPECT_LT(RelativeError(got, ReferenceInverse(spectrum, c.scale)), Api<T>::kTolerance);

                std::vector<T> out(n);
                fft.Inverse(spectrum, out);
                EXPECT_EQ(out, got);
            }
        }
    }
}

TYPED_TEST(FFTAccuracy, RoundTripRestoresTheInput) {
    using T = TypeParam;
    for (const Build& build : RunnableBuilds()) {
        for (int order = 0; order <= ipp::kMaxFFTOrder; ++order) {
            SCOPED_TRACE("order " + std::to_string(order) + ", " + BuildName(build));
            const std::vector<T> x = Noise<T>(size_t{1} << order, 500 + order);
            Transform<T> fft(order, ipp::FFT_DIV_INV_BY_N, build);
            std::vector<T> y = x;
            fft.Forward(y);
            fft.Inverse(y);
            std::vector<long double> want(x.begin(), x.end());
            EXPECT_LT(RelativeError(y, want), 2 * Api<T>::kTolerance);
        }
    }
}

// The scaling options divide the forward or the inverse (or both by the
// square root); the unscaled round trip multiplies by n.
TYPED_TEST(FFTAccuracy, ScalingOptions) {
    using T = TypeParam;
    const int order = 9;
    const size_t n = size_t{1} << order;
    const std::vector<T> x = Noise<T>(n, 7);
    const long double root = std::sqrt(static_cast<long double>(n));
    struct {
        int flag;
        long double forward;
        long double roundTrip;
    } cases[] = {
        {ipp::FFT_DIV_FWD_BY_N, 1.0L / n, 1.0L},
        {ipp::FFT_DIV_INV_BY_N, 1.0L, 1.0L},
        {ipp::FFT_DIV_BY_SQRTN, 1.0L / root, 1.0L},
        {ipp::FFT_NODIV_BY_ANY, 1.0L, static_cast<long double>(n)},
    };
    for (const Build& build : RunnableBuilds()) {
        for (const auto& c : cases) {
            SCOPED_TRACE("flag " + std::to_string(c.flag) + ", " + BuildName(build));
            Transform<T> fft(order, c.flag, build);
            std::vector<T> y = x;
            fft.Forward(y);
            EXPECT_LT(RelativeError(y, ReferencePerm(x, {}, c.forward)), Api<T>::kTolerance);
            fft.Inverse(y);
            std::vector<long double> want(n);
            for (size_t i = 0; i < n; ++i) {
                want[i] = x[i] * c.roundTrip;
            }
            EXPECT_LT(RelativeError(y, want), 2 * Api<T>::kTolerance);
        }
    }
}

// Where each value lands in the packing: DC first, Nyquist second, then
// real and imaginary pairs; the forward sign makes a sine's bin negative.
TYPED_TEST(FFTAccuracy, PackedLayout) {
    using T = TypeParam;
    const size_t n = 16;
    const double pi = std::numbers::pi;
    struct Case {
        const char* what;
        double (*sample)(size_t t);
        std::vector<double> want;
    } cases[] = {
        {"impulse", [](size_t t) { return t == 0 ? 1.0 : 0.0; }, {1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
        {"constant", [](size_t) { return 1.0; }, {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"alternating", [](size_t t) { return t % 2 ? -1.0 : 1.0; }, {0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"cosine at bin 1",
         [](size_t t) { return std::cos(2 * std::numbers::pi * t / 16); },
         {0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"sine at bin 3",
         [](size_t t) { return std::sin(2 * std::numbers::pi * 3 * t / 16); },
         {0, 0, 0, 0, 0, 0, 0, -8, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"delayed impulse", [](size_t t) { return t == 1 ? 1.0 : 0.0; }, {}},
    };
    // exp(-2 pi i k / 16) for the delayed impulse.
    cases[5].want = {1, -1};
    for (size_t k = 1; k < n / 2; ++k) {
        cases[5].want.push_back(std::cos(2 * pi * k / n));
        cases[5].want.push_back(-std::sin(2 * pi * k / n));
    }
    for (const Build& build : RunnableBuilds()) {
        Transform<T> fft(4, ipp::FFT_DIV_INV_BY_N, build);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + BuildName(build));
            std::vector<T> x(n);
            for (size_t t = 0; t < n; ++t) {
                x[t] = static_cast<T>(c.sample(t));
            }
            fft.Forward(x);
            for (size_t i = 0; i < n; ++i) {
                EXPECT_NEAR(x[i], c.want[i], 1e-5) << "element " << i;
            }
        }
    }
}

TYPED_TEST(FFTAccuracy, TransformsDoNotAllocate) {
    using T = TypeParam;
    for (const Build& build : RunnableBuilds()) {
        Transform<T> fft(12, ipp::FFT_DIV_INV_BY_N, build);
        std::vector<T> x = Noise<T>(4096, 1);
        lh::test::AllocationCounter counter;
        fft.Forward(x);
        fft.Inverse(x);
        EXPECT_EQ(counter.Count(), 0);
    }
}

// The transforms use no more of the work buffer than its stated size,
// whatever its alignment: bytes past the end keep their pattern.
TYPED_TEST(FFTAccuracy, TransformsStayInsideTheWorkBuffer) {
    using T = TypeParam;
    constexpr int kGuard = 4096;
    constexpr uint8_t kPattern = 0xA5;
    for (const Build& build : RunnableBuilds()) {
        for (int order : {1, 3, 6, 11, 12, 13}) {
            Transform<T> fft(order, ipp::FFT_DIV_INV_BY_N, build);
            int specSize = 0, initSize = 0, workSize = 0;
            ASSERT_EQ(Api<T>::GetSize(order, ipp::FFT_DIV_INV_BY_N, ipp::Hint::Fast, &specSize, &initSize, &workSize),
                      ipp::Status::NoErr);
            for (int offset : {0, 8}) {
                std::vector<uint8_t> work(static_cast<size_t>(workSize) + offset + kGuard, kPattern);
                uint8_t* buffer = work.data() + offset;
                std::vector<T> x = Noise<T>(size_t{1} << order, 5);
                ASSERT_EQ(Api<T>::ForwardInPlace(x.data(), fft.Spec(), buffer), ipp::Status::NoErr);
                ASSERT_EQ(Api<T>::InverseInPlace(x.data(), fft.Spec(), buffer), ipp::Status::NoErr);
                const auto end = work.begin() + offset + workSize;
                EXPECT_EQ(std::count(end, work.end(), kPattern), kGuard)
                    << "order " << order << ", offset " << offset << ", " << BuildName(build);
            }
        }
    }
}

// Specification memory and work buffers that are not 64-byte aligned (the
// framework's own allocator gives 32) are aligned inside.
TYPED_TEST(FFTAccuracy, UnalignedBlocksAreAlignedInside) {
    using T = TypeParam;
    const std::vector<T> x = Noise<T>(1024, 3);
    for (const Build& build : RunnableBuilds()) {
        Transform<T> aligned(10, ipp::FFT_DIV_INV_BY_N, build);
        Transform<T> shifted(10, ipp::FFT_DIV_INV_BY_N, build, 4);
        std::vector<T> a = x, b = x;
        aligned.Forward(a);
        shifted.Forward(b);
        EXPECT_EQ(a, b);
    }
}

// The wide build computes the same transform as the baseline, to rounding.
TYPED_TEST(FFTAccuracy, BuildsAgree) {
    using T = TypeParam;
    const std::vector<Build> builds = RunnableBuilds();
    if (builds.size() < 2) {
        GTEST_SKIP() << "only the baseline runs here";
    }
    for (int order : {6, 7, 10, 13}) {
        const std::vector<T> x = Noise<T>(size_t{1} << order, 11);
        Transform<T> base(order, ipp::FFT_DIV_INV_BY_N, builds.front());
        std::vector<T> a = x;
        base.Forward(a);
        const std::vector<long double> want(a.begin(), a.end());
        for (size_t i = 1; i < builds.size(); ++i) {
            Transform<T> other(order, ipp::FFT_DIV_INV_BY_N, builds[i]);
            std::vector<T> b = x;
            other.Forward(b);
            EXPECT_LT(RelativeError(b, want), Api<T>::kTolerance) << "order " << order << ", " << BuildName(builds[i]);
        }
    }
}

// One FFT set-up serves several threads at once, each with its own
// work buffer (the FFT set-up is only read by the transforms).
TEST(FFTSharing, ThreadsShareOneSpecification) {
    const int order = 11;
    const size_t n = size_t{1} << order;
    Transform<float> fft(order, ipp::FFT_DIV_INV_BY_N, DetectedBuild());
    int specSize = 0, initSize = 0, workSize = 0;
    ASSERT_EQ(ipp::FFTGetSize_R_32f(order, ipp::FFT_DIV_INV_BY_N, ipp::Hint::Fast, &specSize, &initSize, &workSize),
              ipp::Status::NoErr);
    const std::vector<float> x = Noise<float>(n, 21);
    std::vector<float> want = x;
    fft.Forward(want);

    constexpr int kThreads = 4;
    std::vector<std::vector<float>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            uint8_t* work = ipp::Malloc_8u(workSize);
            for (int round = 0; round < 50; ++round) {
                results[t] = x;
                ipp::FFTFwd_RToPerm_32f_I(results[t].data(), fft.Spec(), work);
            }
            ipp::Free(work);
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const auto& r : results) {
        EXPECT_EQ(r, want);
    }
}

// Processors whose 256-bit operations run as two halves get the 128-bit
// double transforms.
TEST(FFTBuilds, WhichProcessorsSplitWideOperations) {
    struct Case {
        const char* vendor;
        unsigned family, model;
        bool splits;
    } cases[] = {
        {"AuthenticAMD", 0x17, 0x01, true},   // Zen (Naples)
        {"AuthenticAMD", 0x17, 0x08, true},   // Zen+
        {"AuthenticAMD", 0x17, 0x31, false},  // Zen 2 (Rome)
        {"AuthenticAMD", 0x19, 0x01, false},  // Zen 3
        {"AuthenticAMD", 0x15, 0x02, false},  // older families have no AVX2 here anyway
        {"HygonGenuine", 0x18, 0x00, true},  {"GenuineIntel", 0x06, 0x55, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ipp::SplitsWideOperations(c.vendor, c.family, c.model), c.splits)
            << c.vendor << " " << c.family << " " << c.model;
    }
}

// The FFT takes its build from the same processor level as the vector
// kernels, so that forcing a level for tests reaches it too.
TEST(FFTBuilds, ChosenByTheKernelsProcessorLevel) {
    for (int32_t level = kCpuLevelNone; level <= kCpuLevelAvx512; ++level) {
        for (bool splits : {false, true}) {
            const ipp::FFTBuild want = level < kCpuLevelAvx2 ? ipp::FFTBuild::Baseline
                                       : splits              ? ipp::FFTBuild::Avx2HalfWidthDoubles
                                                             : ipp::FFTBuild::Avx2;
            EXPECT_EQ(ipp::ChooseFFTBuild(level, splits), want) << "level " << level << ", splits " << splits;
        }
    }
}

TEST(FFTErrors, SizesAndFlagsAreChecked) {
    int spec = 0, init = 0, work = 0;
    struct {
        int order;
        int flag;
        ipp::Status want;
    } cases[] = {
        {-1, ipp::FFT_DIV_INV_BY_N, ipp::Status::FftOrderErr},
        {ipp::kMaxFFTOrder + 1, ipp::FFT_DIV_INV_BY_N, ipp::Status::FftOrderErr},
        {5, 0, ipp::Status::FftFlagErr},
        {5, ipp::FFT_DIV_INV_BY_N | ipp::FFT_DIV_FWD_BY_N, ipp::Status::FftFlagErr},
        {ipp::kMaxFFTOrder, ipp::FFT_NODIV_BY_ANY, ipp::Status::NoErr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("order " + std::to_string(c.order) + " flag " + std::to_string(c.flag));
        EXPECT_EQ(ipp::FFTGetSize_R_32f(c.order, c.flag, ipp::Hint::None, &spec, &init, &work), c.want);
        EXPECT_EQ(ipp::FFTGetSize_R_64f(c.order, c.flag, ipp::Hint::None, &spec, &init, &work), c.want);
    }
    EXPECT_EQ(ipp::FFTGetSize_R_32f(3, ipp::FFT_DIV_INV_BY_N, ipp::Hint::None, nullptr, &init, &work),
              ipp::Status::NullPtrErr);
    EXPECT_EQ(init, 0);
}

TEST(FFTErrors, TransformsRefuseMissingBlocksAndForeignSpecifications) {
    Transform<float> fft(4, ipp::FFT_DIV_INV_BY_N, kBaseline);
    std::vector<float> x(16, 1.0f);
    EXPECT_EQ(ipp::FFTFwd_RToPerm_32f_I(x.data(), fft.Spec(), nullptr), ipp::Status::NullPtrErr);
    EXPECT_EQ(ipp::FFTInv_PermToR_32f_I(nullptr, fft.Spec(), fft.Work()), ipp::Status::NullPtrErr);
    EXPECT_EQ(ipp::FFTFwd_RToPerm_32f_I(x.data(), nullptr, fft.Work()), ipp::Status::NullPtrErr);
    EXPECT_EQ(x, std::vector<float>(16, 1.0f));

    // Memory that never held an FFT set-up, and one of the other precision.
    alignas(64) uint8_t zeros[256] = {};
    EXPECT_EQ(ipp::FFTFwd_RToPerm_32f_I(x.data(), reinterpret_cast<const ipp::FFTSpec_R_32f*>(zeros), fft.Work()),
              ipp::Status::ContextMatchErr);
    Transform<double> other(4, ipp::FFT_DIV_INV_BY_N, kBaseline);
    EXPECT_EQ(
        ipp::FFTFwd_RToPerm_32f_I(x.data(), reinterpret_cast<const ipp::FFTSpec_R_32f*>(other.Spec()), fft.Work()),
        ipp::Status::ContextMatchErr);
    EXPECT_EQ(x, std::vector<float>(16, 1.0f));
}

}  // namespace
