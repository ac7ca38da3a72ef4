// Vector lanes of one build, included by each build's source inside that
// build's own namespace (so nothing here is shared between builds). The
// width follows the target flags of the including file: 4 floats for the
// baseline (SSE2), 8 for AVX2, 16 for AVX-512. Written with GCC's vector
// extensions, so one kernel body serves every width; a generic lambda taking
// `auto` runs on whole vectors and on the scalar tail alike.
//
// Requires <immintrin.h> and <cstdint> to be included before the namespace.

#if defined(__AVX512F__)
constexpr int kLanes = 16;
#elif defined(__AVX2__)
constexpr int kLanes = 8;
#else
constexpr int kLanes = 4;
#endif
constexpr int kLanesD = kLanes / 2;  // doubles per vector

typedef float VF __attribute__((vector_size(kLanes * 4)));
typedef int32_t VI __attribute__((vector_size(kLanes * 4)));
typedef double VD __attribute__((vector_size(kLanes * 4)));
typedef int64_t VL __attribute__((vector_size(kLanes * 4)));
typedef float VFh __attribute__((vector_size(kLanes * 2)));  // kLanesD floats
typedef int32_t VIh __attribute__((vector_size(kLanes * 2)));

inline VF LoadF(const float* p) {
    VF v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreF(float* p, VF v) { __builtin_memcpy(p, &v, sizeof v); }
inline VD LoadD(const double* p) {
    VD v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreD(double* p, VD v) { __builtin_memcpy(p, &v, sizeof v); }
inline VI LoadI(const int32_t* p) {
    VI v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreI(int32_t* p, VI v) { __builtin_memcpy(p, &v, sizeof v); }

inline VF SplatF(float s) { return VF{} + s; }
// Every lane s bit for bit, a -0 too (SplatF's sum makes it +0): taking +0
// away changes no number, so the compiler drops it and a factor goes
// straight to its broadcast, with no addition ahead of the first product.
inline VF BroadcastF(float s) { return s - VF{}; }
inline VD SplatD(double s) { return VD{} + s; }

// 0, 1, 2, ... in each lane.
inline VD LaneIndexD() {
    VD v;
    for (int k = 0; k < kLanesD; ++k) v[k] = k;
    return v;
}

// a x b + c as one fused step where the build has FMA, else a product and
// a sum: the same rounding whether or not the including file fuses on its
// own (the wide builds' default), for code that two such files share.
inline VF MulAddF(VF a, VF b, VF c) {
#if defined(__AVX512F__)
    return (VF)_mm512_fmadd_ps((__m512)a, (__m512)b, (__m512)c);
#elif defined(__FMA__)
    return (VF)_mm256_fmadd_ps((__m256)a, (__m256)b, (__m256)c);
#else
    return a * b + c;
#endif
}
inline float MulAddF(float a, float b, float c) {
#if defined(__FMA__)
    return __builtin_fmaf(a, b, c);
#else
    return a * b + c;
#endif
}

inline float Abs(float v) { return __builtin_fabsf(v); }
inline double Abs(double v) { return __builtin_fabs(v); }
inline VF Abs(VF v) { return (VF)((VI)v & 0x7FFFFFFF); }
inline VD Abs(VD v) { return (VD)((VL)v & 0x7FFFFFFFFFFFFFFFll); }

inline float FlipSign(float v) { return __builtin_bit_cast(float, __builtin_bit_cast(uint32_t, v) ^ 0x80000000u); }
inline double FlipSign(double v) {
    return __builtin_bit_cast(double, __builtin_bit_cast(uint64_t, v) ^ 0x8000000000000000ull);
}
inline VF FlipSign(VF v) { return (VF)((VI)v ^ (int32_t)0x80000000); }
inline VD FlipSign(VD v) { return (VD)((VL)v ^ (int64_t)0x8000000000000000ll); }

// The value rounded to float as it stands: the empty asm keeps the wide
// builds from fusing the product into a following addition.
inline float Rounded(float v) {
    asm("" : "+x"(v));
    return v;
}

// The processor's minimum and maximum: the second operand when either is NaN.
template <typename T>
inline T Min(T a, T b) {
    return a < b ? a : b;
}
template <typename T>
inline T Max(T a, T b) {
    return a > b ? a : b;
}

inline float Floor(float v) { return __builtin_floorf(v); }
inline double Floor(double v) { return __builtin_floor(v); }
inline VF Floor(VF v) {
#if defined(__AVX512F__)
    // The masked form: the plain one trips a false warning in GCC 12's header.
    return (VF)_mm512_mask_roundscale_ps((__m512)v, 0xFFFF, (__m512)v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
#elif defined(__AVX2__)
    return (VF)_mm256_floor_ps((__m256)v);
#else
    for (int k = 0; k < kLanes; ++k) v[k] = __builtin_floorf(v[k]);
    return v;
#endif
}
inline VD Floor(VD v) {
#if defined(__AVX512F__)
    return (VD)_mm512_mask_roundscale_pd((__m512d)v, 0xFF, (__m512d)v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
#elif defined(__AVX2__)
    return (VD)_mm256_floor_pd((__m256d)v);
#else
    for (int k = 0; k < kLanesD; ++k) v[k] = __builtin_floor(v[k]);
    return v;
#endif
}

inline VD Sqrt(VD v) {
#if defined(__AVX512F__)
    return (VD)_mm512_mask_sqrt_pd((__m512d)v, 0xFF, (__m512d)v);
#elif defined(__AVX2__)
    return (VD)_mm256_sqrt_pd((__m256d)v);
#else
    return (VD)_mm_sqrt_pd((__m128d)v);
#endif
}

// Exchanges the two doubles of every interleaved (x, y) pair.
inline VD SwapPairs(VD v) {
#if defined(__AVX512F__)
    return __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
#elif defined(__AVX2__)
    return __builtin_shufflevector(v, v, 1, 0, 3, 2);
#else
    return __builtin_shufflevector(v, v, 1, 0);
#endif
}

// Truncation toward zero to 32-bit integers and back.
inline int32_t TruncI(float v) { return (int32_t)v; }
inline VI TruncI(VF v) { return __builtin_convertvector(v, VI); }
inline float ToFloat(int32_t v) { return (float)v; }
inline VF ToFloat(VI v) { return __builtin_convertvector(v, VF); }

// Two vectors of doubles rounded into one vector of floats.
inline VF NarrowPair(VD lo, VD hi) {
    VFh a = __builtin_convertvector(lo, VFh), b = __builtin_convertvector(hi, VFh);
#if defined(__AVX512F__)
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
#elif defined(__AVX2__)
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
#else
    return __builtin_shufflevector(a, b, 0, 1, 2, 3);
#endif
}

// The even and the odd lanes of two consecutive vectors: de-interleaving.
inline VF EvenLanes(VF a, VF b) {
#if defined(__AVX512F__)
    return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
#elif defined(__AVX2__)
    return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
#else
    return __builtin_shufflevector(a, b, 0, 2, 4, 6);
#endif
}
inline VF OddLanes(VF a, VF b) {
#if defined(__AVX512F__)
    return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
#elif defined(__AVX2__)
    return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
#else
    return __builtin_shufflevector(a, b, 1, 3, 5, 7);
#endif
}

// The float ramp value of lanes i .. i + kLanes - 1: start + index * step,
// formed in double and rounded to float once.
inline VF RampF(double start, double step, int32_t i) {
    const VD idx = LaneIndexD() + (double)i;
    return NarrowPair(idx * step + start, (idx + (double)kLanesD) * step + start);
}
inline float RampF1(double start, double step, int32_t i) { return (float)((double)i * step + start); }

// Runs op over count elements of one input: two vectors per step, then one,
// then single elements. Each step reads its inputs before it writes, so the
// output may be the input.
template <typename Op>
inline void ForEach1(float* y, const float* x, int32_t count, Op op) {
    int32_t i = 0;
    for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
        const VF a = LoadF(x + i), b = LoadF(x + i + kLanes);
        StoreF(y + i, op(a));
        StoreF(y + i + kLanes, op(b));
    }
    for (; i + kLanes <= count; i += kLanes) StoreF(y + i, op(LoadF(x + i)));
    for (; i < count; ++i) y[i] = op(x[i]);
}

template <typename Op>
inline void ForEach2(float* y, const float* a, const float* b, int32_t count, Op op) {
    int32_t i = 0;
    for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
        const VF a0 = LoadF(a + i), a1 = LoadF(a + i + kLanes);
        const VF b0 = LoadF(b + i), b1 = LoadF(b + i + kLanes);
        StoreF(y + i, op(a0, b0));
        StoreF(y + i + kLanes, op(a1, b1));
    }
    for (; i + kLanes <= count; i += kLanes) StoreF(y + i, op(LoadF(a + i), LoadF(b + i)));
    for (; i < count; ++i) y[i] = op(a[i], b[i]);
}

template <typename Op>
inline void ForEach3(float* y, const float* a, const float* b, const float* c, int32_t count, Op op) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) StoreF(y + i, op(LoadF(a + i), LoadF(b + i), LoadF(c + i)));
    for (; i < count; ++i) y[i] = op(a[i], b[i], c[i]);
}

// As ForEach1 with the float ramp value of each element as second argument.
template <typename Op>
inline void ForEachRamp(float* y, const float* x, int32_t count, double start, double step, Op op) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) StoreF(y + i, op(LoadF(x + i), RampF(start, step, i)));
    for (; i < count; ++i) y[i] = op(x[i], RampF1(start, step, i));
}

template <typename Op>
inline void ForEachD(double* y, const double* x, int32_t count, Op op) {
    int32_t i = 0;
    for (; i + 2 * kLanesD <= count; i += 2 * kLanesD) {
        const VD a = LoadD(x + i), b = LoadD(x + i + kLanesD);
        StoreD(y + i, op(a));
        StoreD(y + i + kLanesD, op(b));
    }
    for (; i + kLanesD <= count; i += kLanesD) StoreD(y + i, op(LoadD(x + i)));
    for (; i < count; ++i) y[i] = op(x[i]);
}
