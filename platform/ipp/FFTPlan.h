#pragma once
// The precomputed layout of one real FFT size, shared by the FFT front end
// and the per-build kernels. It lives inside the caller's FFT set-up
// memory; the kernels only read it.
#include <cstdint>

namespace lh::platform::ipp {

// One stage of the complex transform of half the real size (M points),
// in split form (real and imaginary parts in separate arrays). A stage of
// radix 4 turns sub-transforms of length 4*n0 into four of length n0;
// `stride` is how many interleaved sub-transforms it runs side by side.
template <class T>
struct FFTStage {
    int32_t radix = 0;  // 4, or 2 for the last stage when log2(m) is odd
    int32_t n0 = 0;     // a quarter (radix 4) or half (radix 2) of the length
    int32_t stride = 0;
    int32_t expand = 0;           // copies of each twiddle: the stride up to kMaxExpandedStride, else 1
    const T* twiddles = nullptr;  // 6 runs of n0*expand: w1 re/im, w2 re/im, w3 re/im
};

inline constexpr int kMaxFFTStages = 12;

template <class T>
struct FFTPlan {
    int32_t order = 0;  // log2 of the real size
    int32_t n = 0;      // real size
    int32_t m = 0;      // complex size n/2
    // Distance from the real to the imaginary part of a split work buffer,
    // and from one split buffer to the next: m plus a skew, so that the
    // four arrays do not start at the same offset within 4 KiB. Without it
    // the power-of-two strides of large sizes map every stream of a stage
    // onto the same few cache sets.
    int32_t pitch = 0;
    T forwardScale = 1;
    T inverseScale = 1;
    int32_t stageCount = 0;
    FFTStage<T> stages[kMaxFFTStages];
    const T* postRe = nullptr;  // cos(2 pi k / n), k = 0 .. m/2
    const T* postIm = nullptr;  // -sin(2 pi k / n)
};

// The entry points of one build. `work` holds 4*pitch values, aligned to
// 64 bytes. src and dst may be the same array.
template <class T>
struct FFTKernels {
    void (*forward)(const FFTPlan<T>& plan, const T* src, T* dst, T* work);
    void (*inverse)(const FFTPlan<T>& plan, const T* src, T* dst, T* work);
};

// Most lanes any build uses.
template <class T>
inline constexpr int kMaxFFTLanes = 32 / sizeof(T);

// Stages up to this stride hold each twiddle once per sub-transform, so
// that every build loads them as whole vectors (and the same FFT set-up
// serves every build). Above it a twiddle serves more than two vectors of
// the widest build, which pays for broadcasting it; below, the broadcasts
// cost more than the larger table (1.5 m values per such stage).
template <class T>
inline constexpr int kMaxExpandedStride = 2 * kMaxFFTLanes<T>;

// Whether a processor (CPUID vendor text, display family and model) carries
// out 256-bit operations as two 128-bit halves.
bool SplitsWideOperations(const char* vendor, unsigned family, unsigned model);

// The builds of the transforms, named after the processor level that the
// vector kernels' slot table binds by: the baseline below kCpuLevelAvx2,
// the AVX2+FMA build from that level up (there is no AVX-512 build). The
// AVX2 build runs its doubles on 128-bit vectors where the processor splits
// wider operations; single precision has no such variant.
enum class FFTBuild : int32_t { Baseline, Avx2, Avx2HalfWidthDoubles };

// The build for a processor level, and whether that processor splits
// 256-bit operations.
FFTBuild ChooseFFTBuild(int32_t cpuLevel, bool splitsWideOperations);

// The build an FFT set-up was initialised with, for tests.
struct FFTSpec_R_32f;
struct FFTSpec_R_64f;
FFTBuild BuildOf(const FFTSpec_R_32f* spec);
FFTBuild BuildOf(const FFTSpec_R_64f* spec);

extern const FFTKernels<float> kFFTKernelsBaseline32f;
extern const FFTKernels<double> kFFTKernelsBaseline64f;
extern const FFTKernels<float> kFFTKernelsAvx2_32f;
extern const FFTKernels<double> kFFTKernelsAvx2_64f;
// The AVX2+FMA build on 128-bit vectors, for processors that split every
// 256-bit operation in two.
extern const FFTKernels<double> kFFTKernelsAvx2Half64f;

}  // namespace lh::platform::ipp
