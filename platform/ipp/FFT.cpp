#include "platform/ipp/FFT.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <new>
#include <numbers>

#include "platform/ipp/FFTPlan.h"
#include "platform/CpuLevel.h"

namespace lh::platform::ipp {

namespace {

constexpr uint32_t kSpecMagic32f = 0x52464633;  // "3FFR"
constexpr uint32_t kSpecMagic64f = 0x52464636;
constexpr size_t kAlign = kMallocAlignment;

template <class T>
struct SpecOf;

}  // namespace

// The FFT set-up lives at the first 64-byte boundary of the caller's
// memory; its twiddle tables follow it.
struct FFTSpec_R_32f {
    uint32_t magic;
    FFTBuild build;
    const FFTKernels<float>* kernels;
    FFTPlan<float> plan;
};

struct FFTSpec_R_64f {
    uint32_t magic;
    FFTBuild build;
    const FFTKernels<double>* kernels;
    FFTPlan<double> plan;
};

namespace {

template <>
struct SpecOf<float> {
    using Type = FFTSpec_R_32f;
    static constexpr uint32_t kMagic = kSpecMagic32f;
    static const FFTKernels<float>* Kernels(FFTBuild build) {
        return build == FFTBuild::Baseline ? &kFFTKernelsBaseline32f : &kFFTKernelsAvx2_32f;
    }
};

template <>
struct SpecOf<double> {
    using Type = FFTSpec_R_64f;
    static constexpr uint32_t kMagic = kSpecMagic64f;
    static const FFTKernels<double>* Kernels(FFTBuild build) {
        switch (build) {
            case FFTBuild::Baseline: return &kFFTKernelsBaseline64f;
            case FFTBuild::Avx2: return &kFFTKernelsAvx2_64f;
            case FFTBuild::Avx2HalfWidthDoubles: return &kFFTKernelsAvx2Half64f;
        }
        return &kFFTKernelsBaseline64f;
    }
};

// -1: not decided yet; 0 or 1 afterwards (or as forced by a test).
std::atomic<int> halfWidthDoubles{-1};

// Whether this processor executes 256-bit operations as two halves.
bool SplitsWideOperationsHere() {
    const CpuIdentity id = ReadCpuIdentity();
    return SplitsWideOperations(id.vendor, id.family, id.model);
}

// The build for this processor, as the vector kernels would bind now: the
// one place the FFT asks for the processor level (which tests may force).
FFTBuild CurrentBuild() { return ChooseFFTBuild(GetCpuLevel(), FFTUsesHalfWidthDoubles()); }

// The skew between split work arrays: 17 cache lines, so that the four
// arrays start 1088 bytes apart modulo 4 KiB.
constexpr int32_t kWorkSkewBytes = 17 * 64;

template <class T>
int32_t WorkPitch(int32_t m) {
    return m + kWorkSkewBytes / static_cast<int32_t>(sizeof(T));
}

size_t RoundUp(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

uint8_t* AlignUp(uint8_t* p) {
    const auto address = reinterpret_cast<uintptr_t>(p);
    return p + (RoundUp(address) - address);
}

// Lays out the stages of the complex transform of m points (Stockham:
// strides grow by the radix) and counts the twiddle values they need.
template <class T>
size_t PlanStages(FFTPlan<T>& plan) {
    size_t values = 0;
    int length = plan.m, stride = 1;
    plan.stageCount = 0;
    while (length >= 2) {
        FFTStage<T>& st = plan.stages[plan.stageCount++];
        st.radix = length >= 4 ? 4 : 2;
        st.n0 = length / st.radix;
        st.stride = stride;
        st.expand = stride <= kMaxExpandedStride<T> ? stride : 1;
        if (st.radix == 4) {
            values += 6 * static_cast<size_t>(st.n0) * st.expand;
        }
        length /= st.radix;
        stride *= st.radix;
    }
    return values;
}

template <class T>
size_t PostTableLength(const FFTPlan<T>& plan) {
    return static_cast<size_t>(plan.m / 2 + 1);
}

template <class T>
size_t TableBytes(FFTPlan<T>& plan) {
    return RoundUp((PlanStages(plan) + 2 * PostTableLength(plan)) * sizeof(T));
}

bool ValidFlag(int flag) {
    return flag == FFT_DIV_FWD_BY_N || flag == FFT_DIV_INV_BY_N || flag == FFT_DIV_BY_SQRTN || flag == FFT_NODIV_BY_ANY;
}

template <class T>
void SetScales(FFTPlan<T>& plan, int flag) {
    const double n = plan.n;
    plan.forwardScale = flag == FFT_DIV_FWD_BY_N ? T(1.0 / n) : flag == FFT_DIV_BY_SQRTN ? T(1.0 / std::sqrt(n)) : T(1);
    plan.inverseScale = flag == FFT_DIV_INV_BY_N ? T(1.0 / n) : flag == FFT_DIV_BY_SQRTN ? T(1.0 / std::sqrt(n)) : T(1);
}

template <class T>
Status GetSize(int order, int flag, int* specSize, int* specBufferSize, int* bufferSize) {
    if (specSize == nullptr || specBufferSize == nullptr || bufferSize == nullptr) {
        return Status::NullPtrErr;
    }
    if (order < 0 || order > kMaxFFTOrder) {
        return Status::FftOrderErr;
    }
    if (!ValidFlag(flag)) {
        return Status::FftFlagErr;
    }
    FFTPlan<T> plan;
    plan.n = 1 << order;
    plan.m = plan.n / 2;
    using Spec = typename SpecOf<T>::Type;
    *specSize = static_cast<int>(kAlign + RoundUp(sizeof(Spec)) + TableBytes(plan));
    *specBufferSize = 0;
    *bufferSize = static_cast<int>(kAlign + RoundUp(4 * static_cast<size_t>(WorkPitch<T>(plan.m)) * sizeof(T)));
    return Status::NoErr;
}

// exp(-2 pi i k / n) computed in double precision.
void Twiddle(int64_t k, int64_t n, double& re, double& im) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    re = std::cos(angle);
    im = -std::sin(angle);
}

template <class T>
T* FillStageTwiddles(FFTStage<T>& st, T* table) {
    st.twiddles = table;
    if (st.radix != 4) {
        return table;
    }
    const size_t run = static_cast<size_t>(st.n0) * st.expand;
    for (int p = 0; p < st.n0; ++p) {
        for (int k = 1; k <= 3; ++k) {
            double re, im;
            Twiddle(static_cast<int64_t>(k) * p, 4 * static_cast<int64_t>(st.n0), re, im);
            for (int lane = 0; lane < st.expand; ++lane) {
                const size_t at = static_cast<size_t>(p) * st.expand + lane;
                table[(2 * k - 2) * run + at] = static_cast<T>(re);
                table[(2 * k - 1) * run + at] = static_cast<T>(im);
            }
        }
    }
    return table + 6 * run;
}

template <class T>
void FillTables(FFTPlan<T>& plan, T* table) {
    for (int s = 0; s < plan.stageCount; ++s) {
        table = FillStageTwiddles(plan.stages[s], table);
    }
    const size_t post = PostTableLength(plan);
    T* re = table;
    T* im = table + post;
    for (size_t k = 0; k < post; ++k) {
        double wr, wi;
        Twiddle(static_cast<int64_t>(k), plan.n, wr, wi);
        re[k] = static_cast<T>(wr);
        im[k] = static_cast<T>(wi);
    }
    plan.postRe = re;
    plan.postIm = im;
}

template <class T, class Spec>
Status Init(Spec** spec, int order, int flag, uint8_t* specMemory) {
    if (spec == nullptr || specMemory == nullptr) {
        return Status::NullPtrErr;
    }
    if (order < 0 || order > kMaxFFTOrder) {
        return Status::FftOrderErr;
    }
    if (!ValidFlag(flag)) {
        return Status::FftFlagErr;
    }
    uint8_t* base = AlignUp(specMemory);
    Spec* s = new (base) Spec{};
    s->magic = SpecOf<T>::kMagic;
    s->build = CurrentBuild();
    s->kernels = SpecOf<T>::Kernels(s->build);
    FFTPlan<T>& plan = s->plan;
    plan.order = order;
    plan.n = 1 << order;
    plan.m = plan.n / 2;
    plan.pitch = WorkPitch<T>(plan.m);
    SetScales(plan, flag);
    PlanStages(plan);
    FillTables(plan, reinterpret_cast<T*>(base + RoundUp(sizeof(Spec))));
    *spec = s;
    return Status::NoErr;
}

enum class Direction { Forward, Inverse };

template <class T, class Spec>
Status Transform(Direction direction, const T* src, T* dst, const Spec* spec, uint8_t* buffer) {
    if (src == nullptr || dst == nullptr || spec == nullptr || buffer == nullptr) {
        return Status::NullPtrErr;
    }
    if (spec->magic != SpecOf<T>::kMagic) {
        return Status::ContextMatchErr;
    }
    T* work = reinterpret_cast<T*>(AlignUp(buffer));
    const auto run = direction == Direction::Forward ? spec->kernels->forward : spec->kernels->inverse;
    run(spec->plan, src, dst, work);
    return Status::NoErr;
}

}  // namespace

// AMD Zen and Zen+ (family 17h, models below 30h) and Hygon's Zen-based
// family 18h carry out 256-bit operations as two 128-bit halves.
bool SplitsWideOperations(const char* vendor, unsigned family, unsigned model) {
    return (std::strcmp(vendor, "AuthenticAMD") == 0 && family == 0x17 && model < 0x30) ||
           (std::strcmp(vendor, "HygonGenuine") == 0 && family == 0x18);
}

FFTBuild ChooseFFTBuild(int32_t cpuLevel, bool splitsWideOperations) {
    if (cpuLevel < kCpuLevelAvx2) {
        return FFTBuild::Baseline;
    }
    return splitsWideOperations ? FFTBuild::Avx2HalfWidthDoubles : FFTBuild::Avx2;
}

FFTBuild BuildOf(const FFTSpec_R_32f* spec) { return spec->build; }

FFTBuild BuildOf(const FFTSpec_R_64f* spec) { return spec->build; }

bool FFTUsesHalfWidthDoubles() {
    int mode = halfWidthDoubles.load(std::memory_order_relaxed);
    if (mode < 0) {
        mode = SplitsWideOperationsHere() ? 1 : 0;
        halfWidthDoubles.store(mode, std::memory_order_relaxed);
    }
    return mode == 1;
}

void SetFFTHalfWidthDoublesForTesting(int mode) {
    halfWidthDoubles.store(mode < 0 ? -1 : (mode ? 1 : 0), std::memory_order_relaxed);
}

Status FFTGetSize_R_32f(int order, int flag, Hint, int* specSize, int* specBufferSize, int* bufferSize) {
    return GetSize<float>(order, flag, specSize, specBufferSize, bufferSize);
}

Status FFTGetSize_R_64f(int order, int flag, Hint, int* specSize, int* specBufferSize, int* bufferSize) {
    return GetSize<double>(order, flag, specSize, specBufferSize, bufferSize);
}

Status FFTInit_R_32f(FFTSpec_R_32f** spec, int order, int flag, Hint, uint8_t* specMemory, uint8_t*) {
    return Init<float>(spec, order, flag, specMemory);
}

Status FFTInit_R_64f(FFTSpec_R_64f** spec, int order, int flag, Hint, uint8_t* specMemory, uint8_t*) {
    return Init<double>(spec, order, flag, specMemory);
}

Status FFTFwd_RToPerm_32f_I(float* srcDst, const FFTSpec_R_32f* spec, uint8_t* buffer) {
    return Transform(Direction::Forward, srcDst, srcDst, spec, buffer);
}

Status FFTInv_PermToR_32f_I(float* srcDst, const FFTSpec_R_32f* spec, uint8_t* buffer) {
    return Transform(Direction::Inverse, srcDst, srcDst, spec, buffer);
}

Status FFTFwd_RToPerm_32f(const float* src, float* dst, const FFTSpec_R_32f* spec, uint8_t* buffer) {
    return Transform(Direction::Forward, src, dst, spec, buffer);
}

Status FFTInv_PermToR_32f(const float* src, float* dst, const FFTSpec_R_32f* spec, uint8_t* buffer) {
    return Transform(Direction::Inverse, src, dst, spec, buffer);
}

Status FFTFwd_RToPerm_64f_I(double* srcDst, const FFTSpec_R_64f* spec, uint8_t* buffer) {
    return Transform(Direction::Forward, srcDst, srcDst, spec, buffer);
}

Status FFTInv_PermToR_64f_I(double* srcDst, const FFTSpec_R_64f* spec, uint8_t* buffer) {
    return Transform(Direction::Inverse, srcDst, srcDst, spec, buffer);
}

Status FFTFwd_RToPerm_64f(const double* src, double* dst, const FFTSpec_R_64f* spec, uint8_t* buffer) {
    return Transform(Direction::Forward, src, dst, spec, buffer);
}

Status FFTInv_PermToR_64f(const double* src, double* dst, const FFTSpec_R_64f* spec, uint8_t* buffer) {
    return Transform(Direction::Inverse, src, dst, spec, buffer);
}

}  // namespace lh::platform::ipp
