// The real FFT kernels, written once over GCC vector types and compiled once
// per build (FFTKernelsBaseline.cpp, FFTKernelsAvx2.cpp) inside an unnamed
// namespace, so that each build keeps its own copy of every function. For
// the same reason nothing here calls an inline function of the standard
// library: its one shared copy could come from the wider build.
//
// The real transform of n points runs as a complex transform of m = n/2
// points z[k] = x[2k] + i x[2k+1] (Stockham, radix 4, split real and
// imaginary arrays, no bit reversal), followed by the step that separates
// the spectra of the even and odd samples. The inverse runs the same steps
// backwards; its complex transform is the forward one with real and
// imaginary parts exchanged.

template <class T, int W>
struct VecOf {
    typedef T type __attribute__((vector_size(sizeof(T) * W)));
};
// Vectors of one lane are plain scalars, so that small sizes share the code.
template <class T>
struct VecOf<T, 1> {
    typedef T type;
};
template <class T, int W>
using Vec = typename VecOf<T, W>::type;

template <class T, int W>
using Lanes = Vec<T, W>;

// The same vectors with the alignment of one element, for unaligned access.
// Typed access (not memcpy) lets the compiler see that storing samples
// cannot change the array pointers it holds in registers.
template <class T, int W>
struct UnalignedOf {
    typedef T type __attribute__((vector_size(sizeof(T) * W), aligned(sizeof(T))));
};
template <class T>
struct UnalignedOf<T, 1> {
    typedef T type;
};

template <class T, int W>
[[gnu::always_inline]] inline Lanes<T, W> Load(const T* p) {
    return *reinterpret_cast<const typename UnalignedOf<T, W>::type*>(p);
}

template <class T, int W>
[[gnu::always_inline]] inline void Store(T* p, Lanes<T, W> v) {
    *reinterpret_cast<typename UnalignedOf<T, W>::type*>(p) = v;
}

// Written out lane by lane: `Vec{} + x` would cost an addition of zero
// (not an identity for -0) before the broadcast.
template <class T, int W>
[[gnu::always_inline]] inline Lanes<T, W> Splat(T x) {
    if constexpr (W == 1) {
        return x;
    } else if constexpr (W == 2) {
        return Vec<T, W>{x, x};
    } else if constexpr (W == 4) {
        return Vec<T, W>{x, x, x, x};
    } else {
        return Vec<T, W>{x, x, x, x, x, x, x, x};
    }
}

// 256-bit vectors shuffle cheaply only within their 128-bit halves, so
// their shuffles below are built from in-half steps plus one half swap;
// each step is then a single instruction.
template <class T, int W>
inline constexpr bool kHalves = sizeof(T) * W == 32;

// [a high half, b high half] and [v high half, v low half] of 256-bit
// vectors. Built from extract and insert, which every AVX processor runs
// cheaply; the general half permute costs several steps on some of them.
template <class T, int W>
[[gnu::always_inline]] inline Vec<T, W> HighHalves(Vec<T, W> a, Vec<T, W> b) {
#if defined(__AVX__)
    if constexpr (sizeof(T) == 4) {
        return (Vec<T, W>)_mm256_insertf128_ps((__m256)b, _mm256_extractf128_ps((__m256)a, 1), 0);
    } else {
        return (Vec<T, W>)_mm256_insertf128_pd((__m256d)b, _mm256_extractf128_pd((__m256d)a, 1), 0);
    }
#else
    static_assert(sizeof(T) == 0, "256-bit vectors need the AVX build");
    return a;
#endif
}

template <class T, int W>
[[gnu::always_inline]] inline Vec<T, W> SwapHalves(Vec<T, W> v) {
#if defined(__AVX__)
    if constexpr (sizeof(T) == 4) {
        const __m256 x = (__m256)v;
        return (Vec<T, W>)_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_extractf128_ps(x, 1)),
                                               _mm256_castps256_ps128(x), 1);
    } else {
        const __m256d x = (__m256d)v;
        return (Vec<T, W>)_mm256_insertf128_pd(_mm256_castpd128_pd256(_mm256_extractf128_pd(x, 1)),
                                               _mm256_castpd256_pd128(x), 1);
    }
#else
    static_assert(sizeof(T) == 0, "256-bit vectors need the AVX build");
    return v;
#endif
}

// Even and odd lanes of the 2W values a:b.
template <class T, int W>
[[gnu::always_inline]] inline void Deinterleave(Vec<T, W> a, Vec<T, W> b, Vec<T, W>& even, Vec<T, W>& odd) {
    using V = Vec<T, W>;
    if constexpr (W == 2) {
        even = __builtin_shufflevector(a, b, 0, 2);
        odd = __builtin_shufflevector(a, b, 1, 3);
    } else if constexpr (W == 4 && !kHalves<T, W>) {
        even = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        odd = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    } else if constexpr (W == 4) {
        const V lows = __builtin_shufflevector(a, b, 0, 1, 4, 5);
        const V highs = HighHalves<T, W>(a, b);
        even = __builtin_shufflevector(lows, highs, 0, 4, 2, 6);
        odd = __builtin_shufflevector(lows, highs, 1, 5, 3, 7);
    } else {
        const V lows = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
        const V highs = HighHalves<T, W>(a, b);
        even = __builtin_shufflevector(lows, highs, 0, 2, 8, 10, 4, 6, 12, 14);
        odd = __builtin_shufflevector(lows, highs, 1, 3, 9, 11, 5, 7, 13, 15);
    }
}

// Even and odd elements of the 2W values at z. 256-bit vectors gather
// their halves with loads instead of half swaps: a load into a half takes
// no shuffle unit, of which some processors have only one.
template <class T, int W>
[[gnu::always_inline]] inline void LoadDeinterleaved(const T* z, Vec<T, W>& even, Vec<T, W>& odd) {
#if defined(__AVX__)
    if constexpr (kHalves<T, W>) {
        using V = Vec<T, W>;
        constexpr int kHalf = W / 2;
        // lows: z[0 .. kHalf) and z[W .. W + kHalf); highs: the next kHalf
        // values of each, so that every half lane pairs with its own pairs.
        if constexpr (sizeof(T) == 4) {
            const V lows = (V)_mm256_loadu2_m128(z + W, z);
            const V highs = (V)_mm256_loadu2_m128(z + W + kHalf, z + kHalf);
            even = __builtin_shufflevector(lows, highs, 0, 2, 8, 10, 4, 6, 12, 14);
            odd = __builtin_shufflevector(lows, highs, 1, 3, 9, 11, 5, 7, 13, 15);
        } else {
            const V lows = (V)_mm256_loadu2_m128d(z + W, z);
            const V highs = (V)_mm256_loadu2_m128d(z + W + kHalf, z + kHalf);
            even = __builtin_shufflevector(lows, highs, 0, 4, 2, 6);
            odd = __builtin_shufflevector(lows, highs, 1, 5, 3, 7);
        }
        return;
    }
#endif
    Deinterleave<T, W>(Load<T, W>(z), Load<T, W>(z + W), even, odd);
}

// The 2W values re[0], im[0], re[1], im[1], ... as two vectors.
template <class T, int W>
[[gnu::always_inline]] inline void Interleave(Vec<T, W> re, Vec<T, W> im, Vec<T, W>& lo, Vec<T, W>& hi) {
    using V = Vec<T, W>;
    if constexpr (W == 2) {
        lo = __builtin_shufflevector(re, im, 0, 2);
        hi = __builtin_shufflevector(re, im, 1, 3);
    } else if constexpr (W == 4 && !kHalves<T, W>) {
        lo = __builtin_shufflevector(re, im, 0, 4, 1, 5);
        hi = __builtin_shufflevector(re, im, 2, 6, 3, 7);
    } else if constexpr (W == 4) {
        const V l = __builtin_shufflevector(re, im, 0, 4, 2, 6);
        const V h = __builtin_shufflevector(re, im, 1, 5, 3, 7);
        lo = __builtin_shufflevector(l, h, 0, 1, 4, 5);
        hi = HighHalves<T, W>(l, h);
    } else {
        const V l = __builtin_shufflevector(re, im, 0, 8, 1, 9, 4, 12, 5, 13);
        const V h = __builtin_shufflevector(re, im, 2, 10, 3, 11, 6, 14, 7, 15);
        lo = __builtin_shufflevector(l, h, 0, 1, 2, 3, 8, 9, 10, 11);
        hi = HighHalves<T, W>(l, h);
    }
}

template <class T, int W>
[[gnu::always_inline]] inline Vec<T, W> Reverse(Vec<T, W> v) {
    if constexpr (W == 2) {
        return __builtin_shufflevector(v, v, 1, 0);
    } else if constexpr (W == 4 && !kHalves<T, W>) {
        return __builtin_shufflevector(v, v, 3, 2, 1, 0);
    } else if constexpr (W == 4) {
        // One lane permute with a constant pattern: the compiler would
        // otherwise fuse the half swap into one and still add a second step.
        return __builtin_shufflevector(v, v, 3, 2, 1, 0);
    } else {
        const Vec<T, W> swapped = SwapHalves<T, W>(v);
        return __builtin_shufflevector(swapped, swapped, 3, 2, 1, 0, 7, 6, 5, 4);
    }
}

// Stores y0..y3, each W lanes made of W/S groups of S values, as the 4W
// values group 0 of y0, y1, y2, y3, then group 1 of each, and so on.
template <class T, int W, int S>
[[gnu::always_inline]] inline void StoreGroups(T* out, Vec<T, W> y0, Vec<T, W> y1, Vec<T, W> y2, Vec<T, W> y3) {
    using V = Vec<T, W>;
    V o0, o1, o2, o3;
    if constexpr (W == 2 && S == 1) {
        o0 = __builtin_shufflevector(y0, y1, 0, 2);
        o1 = __builtin_shufflevector(y2, y3, 0, 2);
        o2 = __builtin_shufflevector(y0, y1, 1, 3);
        o3 = __builtin_shufflevector(y2, y3, 1, 3);
    } else if constexpr (W == 4 && S == 1 && kHalves<T, W>) {
        V a = __builtin_shufflevector(y0, y1, 0, 4, 2, 6);
        V b = __builtin_shufflevector(y2, y3, 0, 4, 2, 6);
        V c = __builtin_shufflevector(y0, y1, 1, 5, 3, 7);
        V d = __builtin_shufflevector(y2, y3, 1, 5, 3, 7);
        o0 = __builtin_shufflevector(a, b, 0, 1, 4, 5);
        o1 = __builtin_shufflevector(c, d, 0, 1, 4, 5);
        o2 = HighHalves<T, W>(a, b);
        o3 = HighHalves<T, W>(c, d);
    } else if constexpr (W == 4 && S == 1) {
        V t0 = __builtin_shufflevector(y0, y1, 0, 4, 1, 5);
        V t1 = __builtin_shufflevector(y2, y3, 0, 4, 1, 5);
        V t2 = __builtin_shufflevector(y0, y1, 2, 6, 3, 7);
        V t3 = __builtin_shufflevector(y2, y3, 2, 6, 3, 7);
        o0 = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
        o1 = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
        o2 = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
        o3 = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
    } else if constexpr (W == 8 && S == 1) {
        // A 4x4 transpose inside each 128-bit half (unpack, then shufps),
        // then the halves regrouped: single instructions throughout.
        V t0 = __builtin_shufflevector(y0, y1, 0, 8, 1, 9, 4, 12, 5, 13);
        V t1 = __builtin_shufflevector(y2, y3, 0, 8, 1, 9, 4, 12, 5, 13);
        V t2 = __builtin_shufflevector(y0, y1, 2, 10, 3, 11, 6, 14, 7, 15);
        V t3 = __builtin_shufflevector(y2, y3, 2, 10, 3, 11, 6, 14, 7, 15);
        V u0 = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
        V u1 = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
        V u2 = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
        V u3 = __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
        o0 = __builtin_shufflevector(u0, u1, 0, 1, 2, 3, 8, 9, 10, 11);
        o1 = __builtin_shufflevector(u2, u3, 0, 1, 2, 3, 8, 9, 10, 11);
        o2 = HighHalves<T, W>(u0, u1);
        o3 = HighHalves<T, W>(u2, u3);
    } else {
        static_assert(W == 8 && S == 4, "no layout for this group size");
        o0 = __builtin_shufflevector(y0, y1, 0, 1, 2, 3, 8, 9, 10, 11);
        o1 = __builtin_shufflevector(y2, y3, 0, 1, 2, 3, 8, 9, 10, 11);
        o2 = HighHalves<T, W>(y0, y1);
        o3 = HighHalves<T, W>(y2, y3);
    }
    Store<T, W>(out, o0);
    Store<T, W>(out + W, o1);
    Store<T, W>(out + 2 * W, o2);
    Store<T, W>(out + 3 * W, o3);
}

// The four outputs of one radix-4 butterfly, before their twiddles.
template <class V>
struct Butterfly4 {
    V r0, i0, r1, i1, r2, i2, r3, i3;
};

template <class V>
[[gnu::always_inline]] inline Butterfly4<V> Radix4(V ar, V ai, V br, V bi, V cr, V ci, V dr, V di) {
    V apcR = ar + cr, apcI = ai + ci, amcR = ar - cr, amcI = ai - ci;
    V bpdR = br + dr, bpdI = bi + di, bmdR = br - dr, bmdI = bi - di;
    return {apcR + bpdR, apcI + bpdI,   // a + b + c + d
            amcR + bmdI, amcI - bmdR,   // a - jb - c + jd
            apcR - bpdR, apcI - bpdI,   // a - b + c - d
            amcR - bmdI, amcI + bmdR};  // a + jb - c - jd
}

template <class V>
[[gnu::always_inline]] inline void Twiddle(V& re, V& im, V wr, V wi) {
    V r = re * wr - im * wi;
    im = re * wi + im * wr;
    re = r;
}

template <class V>
[[gnu::always_inline]] inline void TwiddleAll(Butterfly4<V>& y, V w1r, V w1i, V w2r, V w2i, V w3r, V w3i) {
    Twiddle(y.r1, y.i1, w1r, w1i);
    Twiddle(y.r2, y.i2, w2r, w2i);
    Twiddle(y.r3, y.i3, w3r, w3i);
}

// Where a stage reads its input and writes its output: split arrays
// between stages; the first stage of the forward transform reads the real
// input as interleaved pairs, and the last stage of the inverse writes the
// output as pairs (taking back the exchange of real and imaginary parts).
template <class T, int W>
struct SplitIn {
    const T* re;
    const T* im;
    [[gnu::always_inline]] void Get(int i, Vec<T, W>& r, Vec<T, W>& m) const {
        r = Load<T, W>(re + i);
        m = Load<T, W>(im + i);
    }
};

template <class T, int W>
struct PairedIn {
    const T* z;
    [[gnu::always_inline]] void Get(int i, Vec<T, W>& r, Vec<T, W>& m) const {
        if constexpr (W == 1) {
            r = z[2 * i];
            m = z[2 * i + 1];
        } else {
            LoadDeinterleaved<T, W>(z + 2 * i, r, m);
        }
    }
};

template <class T, int W>
struct SplitOut {
    T* re;
    T* im;
    [[gnu::always_inline]] void Put(int o, Vec<T, W> r, Vec<T, W> m) const {
        Store<T, W>(re + o, r);
        Store<T, W>(im + o, m);
    }
};

template <class T, int W>
struct ExchangedPairedOut {
    T* z;
    [[gnu::always_inline]] void Put(int o, Vec<T, W> r, Vec<T, W> m) const {
        if constexpr (W == 1) {
            z[2 * o] = m;
            z[2 * o + 1] = r;
        } else {
            Vec<T, W> lo, hi;
            Interleave<T, W>(m, r, lo, hi);
            Store<T, W>(z + 2 * o, lo);
            Store<T, W>(z + 2 * o + W, hi);
        }
    }
};

template <class V, class Source>
[[gnu::always_inline]] inline Butterfly4<V> LoadRadix4(const Source in, int i, int quarter) {
    V ar, ai, br, bi, cr, ci, dr, di;
    in.Get(i, ar, ai);
    in.Get(i + quarter, br, bi);
    in.Get(i + 2 * quarter, cr, ci);
    in.Get(i + 3 * quarter, dr, di);
    return Radix4<V>(ar, ai, br, bi, cr, ci, dr, di);
}

// A radix-4 stage whose stride is a multiple of W: every vector holds W
// neighbouring sub-transforms that share one twiddle.
template <class T, int W, class Source, class Sink>
void Radix4Stage(const FFTStage<T>& st, const Source in, const Sink out) {
    using V = Vec<T, W>;
    const int n0 = st.n0, s = st.stride, e = st.expand;
    const int run = n0 * e, quarter = s * n0;
    const T* tw = st.twiddles;
    // The first group's twiddles are all one; its loop skips them.
    for (int q = 0; q < s; q += W) {
        const Butterfly4<V> y = LoadRadix4<V>(in, q, quarter);
        out.Put(q, y.r0, y.i0);
        out.Put(q + s, y.r1, y.i1);
        out.Put(q + 2 * s, y.r2, y.i2);
        out.Put(q + 3 * s, y.r3, y.i3);
    }
    for (int p = 1; p < n0; ++p) {
        const int first = s * p, to = 4 * s * p;
        const V w1r = Splat<T, W>(tw[p * e]), w1i = Splat<T, W>(tw[run + p * e]);
        const V w2r = Splat<T, W>(tw[2 * run + p * e]), w2i = Splat<T, W>(tw[3 * run + p * e]);
        const V w3r = Splat<T, W>(tw[4 * run + p * e]), w3i = Splat<T, W>(tw[5 * run + p * e]);
        for (int q = 0; q < s; q += W) {
            Butterfly4<V> y = LoadRadix4<V>(in, first + q, quarter);
            TwiddleAll(y, w1r, w1i, w2r, w2i, w3r, w3i);
            const int o = to + q;
            out.Put(o, y.r0, y.i0);
            out.Put(o + s, y.r1, y.i1);
            out.Put(o + 2 * s, y.r2, y.i2);
            out.Put(o + 3 * s, y.r3, y.i3);
        }
    }
}

// A radix-4 stage of stride s >= W whose twiddles the table holds once per
// sub-transform (st.expand == s): one flat loop that loads them as vectors.
// Small strides would otherwise pay the set-up of a twiddle broadcast per
// vector or two.
template <class T, int W, class Source, class Sink>
void ExpandedRadix4Stage(const FFTStage<T>& st, const Source in, const Sink out) {
    using V = Vec<T, W>;
    const int s = st.stride, run = st.n0 * s;
    const T* tw = st.twiddles;
    for (int i = 0; i < run; i += W) {
        Butterfly4<V> y = LoadRadix4<V>(in, i, run);
        TwiddleAll<V>(y, Load<T, W>(tw + i), Load<T, W>(tw + run + i), Load<T, W>(tw + 2 * run + i),
                      Load<T, W>(tw + 3 * run + i), Load<T, W>(tw + 4 * run + i), Load<T, W>(tw + 5 * run + i));
        // Sub-transform p = i / s, lane q = i % s goes to 4 s p + q.
        const int o = 4 * i - 3 * (i & (s - 1));
        out.Put(o, y.r0, y.i0);
        out.Put(o + s, y.r1, y.i1);
        out.Put(o + 2 * s, y.r2, y.i2);
        out.Put(o + 3 * s, y.r3, y.i3);
    }
}

// A radix-4 stage of stride S < W: a vector holds W/S groups of S lanes,
// each group its own sub-transform with its own twiddle (the table holds
// one entry per lane for such stages), and the outputs are regrouped.
template <class T, int W, int S, class Source>
void NarrowRadix4Stage(const FFTStage<T>& st, const Source in, const SplitOut<T, W> out) {
    using V = Vec<T, W>;
    const int n0 = st.n0, run = n0 * S;
    const T* tw = st.twiddles;
    for (int p0 = 0; p0 < n0; p0 += W / S) {
        const int i = S * p0;
        Butterfly4<V> y = LoadRadix4<V>(in, i, S * n0);
        TwiddleAll<V>(y, Load<T, W>(tw + i), Load<T, W>(tw + run + i), Load<T, W>(tw + 2 * run + i),
                      Load<T, W>(tw + 3 * run + i), Load<T, W>(tw + 4 * run + i), Load<T, W>(tw + 5 * run + i));
        StoreGroups<T, W, S>(out.re + 4 * i, y.r0, y.r1, y.r2, y.r3);
        StoreGroups<T, W, S>(out.im + 4 * i, y.i0, y.i1, y.i2, y.i3);
    }
}

// The radix-2 stage that ends an odd order: one sub-transform of length 2
// per lane, no twiddles.
template <class T, int W, class Source, class Sink>
void Radix2Stage(const FFTStage<T>& st, const Source in, const Sink out) {
    const int s = st.stride;
    for (int q = 0; q < s; q += W) {
        Vec<T, W> ar, ai, br, bi;
        in.Get(q, ar, ai);
        in.Get(q + s, br, bi);
        out.Put(q, ar + br, ai + bi);
        out.Put(q + s, ar - br, ai - bi);
    }
}

// The radix-4 stage of length-8 sub-transforms and the radix-2 stage that
// ends an odd order, in one pass over memory: per lane, a length-8
// transform whose twiddles are the eighth roots of unity.
template <class T, int W, class Source, class Sink>
void Radix8LastStage(const FFTStage<T>& st, const Source in, const Sink out) {
    using V = Vec<T, W>;
    const int s = st.stride;
    const V c = Splat<T, W>(T(0.70710678118654752440L));
    for (int q = 0; q < s; q += W) {
        const Butterfly4<V> e = LoadRadix4<V>(in, q, 2 * s);
        Butterfly4<V> o = LoadRadix4<V>(in, q + s, 2 * s);
        const V r1 = c * (o.r1 + o.i1), i1 = c * (o.i1 - o.r1);
        const V r2 = o.i2, i2 = -o.r2;
        const V r3 = c * (o.i3 - o.r3), i3 = -c * (o.r3 + o.i3);
        out.Put(q, e.r0 + o.r0, e.i0 + o.i0);
        out.Put(q + s, e.r1 + r1, e.i1 + i1);
        out.Put(q + 2 * s, e.r2 + r2, e.i2 + i2);
        out.Put(q + 3 * s, e.r3 + r3, e.i3 + i3);
        out.Put(q + 4 * s, e.r0 - o.r0, e.i0 - o.i0);
        out.Put(q + 5 * s, e.r1 - r1, e.i1 - i1);
        out.Put(q + 6 * s, e.r2 - r2, e.i2 - i2);
        out.Put(q + 7 * s, e.r3 - r3, e.i3 - i3);
    }
}

// The index of the stage that writes the result: the stage before the
// closing radix-2 stage when the two run as one (its stride must fill
// whole vectors).
template <class T, int W>
int FinalStage(const FFTPlan<T>& plan) {
    const int last = plan.stageCount - 1;
    return last >= 1 && plan.stages[last].radix == 2 && plan.stages[last - 1].stride % W == 0 ? last - 1 : last;
}

template <class Sink, class T, int W>
inline constexpr bool kIsSplitOut = false;
template <class T, int W>
inline constexpr bool kIsSplitOut<SplitOut<T, W>, T, W> = true;

template <class T, int W, class Source, class Sink>
void RunStage(const FFTStage<T>& st, const Source in, const Sink out) {
    if (st.radix == 2) {
        Radix2Stage<T, W>(st, in, out);
        return;
    }
    if (st.stride >= W && st.expand == st.stride) {
        ExpandedRadix4Stage<T, W>(st, in, out);
        return;
    }
    if constexpr (W > 1 && kIsSplitOut<Sink, T, W>) {
        if (st.stride == 1) {
            NarrowRadix4Stage<T, W, 1>(st, in, out);
            return;
        }
        if constexpr (W == 8) {
            if (st.stride == 4) {
                NarrowRadix4Stage<T, W, 4>(st, in, out);
                return;
            }
        }
    }
    Radix4Stage<T, W>(st, in, out);
}

// The complex forward transform of m points from `in` to `out` (at least
// one stage), through the split buffers a and b (real parts, then the
// imaginary parts one pitch further on). Stage k < last writes a when k is
// even, b when odd, so `out` may be the split buffer the last stage does
// not read.
template <class T, int W, class Source, class Sink>
void ComplexForward(const FFTPlan<T>& plan, const Source in, const Sink out, T* a, T* b) {
    const int pitch = plan.pitch, last = FinalStage<T, W>(plan);
    const auto final = [&](const auto source) {
        if (last < plan.stageCount - 1) {
            Radix8LastStage<T, W>(plan.stages[last], source, out);
        } else {
            RunStage<T, W>(plan.stages[last], source, out);
        }
    };
    if (last == 0) {
        final(in);
        return;
    }
    RunStage<T, W>(plan.stages[0], in, SplitOut<T, W>{a, a + pitch});
    for (int k = 1; k < last; ++k) {
        T* from = k % 2 ? a : b;
        T* to = k % 2 ? b : a;
        RunStage<T, W>(plan.stages[k], SplitIn<T, W>{from, from + pitch}, SplitOut<T, W>{to, to + pitch});
    }
    T* from = (last - 1) % 2 ? b : a;
    final(SplitIn<T, W>{from, from + pitch});
}

// The split buffer that ComplexForward's last stage does not read.
template <class T, int W>
T* FreeBuffer(const FFTPlan<T>& plan, T* a, T* b) {
    const int last = FinalStage<T, W>(plan);
    return last >= 1 && (last - 1) % 2 == 0 ? b : a;
}

// Spectrum of the real input from the complex spectrum Z of its sample
// pairs: for k and m - k together,
//   E = (Z[k] + conj Z[m-k]) / 2, O = -i (Z[k] - conj Z[m-k]) / 2,
//   X[k] = E + w O, X[m-k] = conj(E - w O), w = exp(-2 pi i k / n).
template <class V>
struct PairOut {
    V kr, ki, mr, mi;
};

template <class V>
[[gnu::always_inline]] inline PairOut<V> SeparatePair(V zr, V zi, V ur, V ui, V wr, V wi, V h) {
    V er = (zr + ur) * h, ei = (zi - ui) * h;
    V orr = (zi + ui) * h, oi = (ur - zr) * h;
    V wor = wr * orr - wi * oi, woi = wr * oi + wi * orr;
    return {er + wor, ei + woi, er - wor, woi - ei};
}

template <class T, int W>
void SeparateSpectra(const FFTPlan<T>& plan, const T* zr, const T* zi, T* dst) {
    const int m = plan.m;
    const T scale = plan.forwardScale;
    dst[0] = (zr[0] + zi[0]) * scale;
    dst[1] = (zr[0] - zi[0]) * scale;
    const T half = scale * T(0.5);
    int k = 1;
    if constexpr (W > 1) {
        using V = Vec<T, W>;
        const V h = Splat<T, W>(half);
        for (; k + W - 1 <= m / 2; k += W) {
            const int j = m - k - (W - 1);
            PairOut<V> x = SeparatePair<V>(Load<T, W>(zr + k), Load<T, W>(zi + k), Reverse<T, W>(Load<T, W>(zr + j)),
                                           Reverse<T, W>(Load<T, W>(zi + j)), Load<T, W>(plan.postRe + k),
                                           Load<T, W>(plan.postIm + k), h);
            V lo, hi;
            Interleave<T, W>(x.kr, x.ki, lo, hi);
            Store<T, W>(dst + 2 * k, lo);
            Store<T, W>(dst + 2 * k + W, hi);
            Interleave<T, W>(Reverse<T, W>(x.mr), Reverse<T, W>(x.mi), lo, hi);
            Store<T, W>(dst + 2 * j, lo);
            Store<T, W>(dst + 2 * j + W, hi);
        }
    }
    for (; k <= m / 2; ++k) {
        const int j = m - k;
        PairOut<T> x = SeparatePair<T>(zr[k], zi[k], zr[j], zi[j], plan.postRe[k], plan.postIm[k], half);
        dst[2 * k] = x.kr;
        dst[2 * k + 1] = x.ki;
        dst[2 * j] = x.mr;
        dst[2 * j + 1] = x.mi;
    }
}

// The inverse of SeparatePair, scaled by 2h: from X[k] = (a, b) and
// X[m-k] = (c, d) back to Z[k] and Z[m-k]. Returned in the order
// Z[k] imaginary, Z[k] real, Z[m-k] imaginary, Z[m-k] real.
template <class V>
[[gnu::always_inline]] inline PairOut<V> JoinPair(V a, V b, V c, V d, V wr, V wi, V h) {
    V er = (a + c) * h, ei = (b - d) * h;
    V dr = (a - c) * h, di = (b + d) * h;
    V orr = dr * wr + di * wi, oi = di * wr - dr * wi;
    return {ei + orr, er - oi, orr - ei, er + oi};
}

template <class T, int W>
void JoinSpectra(const FFTPlan<T>& plan, const T* src, T* zr, T* zi) {
    const int m = plan.m;
    const T scale = plan.inverseScale;
    zr[0] = (src[0] + src[1]) * scale;
    zi[0] = (src[0] - src[1]) * scale;
    int k = 1;
    if constexpr (W > 1) {
        using V = Vec<T, W>;
        const V h = Splat<T, W>(scale);
        for (; k + W - 1 <= m / 2; k += W) {
            const int j = m - k - (W - 1);
            V a, b, c, d;
            LoadDeinterleaved<T, W>(src + 2 * k, a, b);
            LoadDeinterleaved<T, W>(src + 2 * j, c, d);
            PairOut<V> z = JoinPair<V>(a, b, Reverse<T, W>(c), Reverse<T, W>(d), Load<T, W>(plan.postRe + k),
                                       Load<T, W>(plan.postIm + k), h);
            Store<T, W>(zi + k, z.kr);
            Store<T, W>(zr + k, z.ki);
            Store<T, W>(zi + j, Reverse<T, W>(z.mr));
            Store<T, W>(zr + j, Reverse<T, W>(z.mi));
        }
    }
    for (; k <= m / 2; ++k) {
        const int j = m - k;
        PairOut<T> z =
            JoinPair<T>(src[2 * k], src[2 * k + 1], src[2 * j], src[2 * j + 1], plan.postRe[k], plan.postIm[k], scale);
        zi[k] = z.kr;
        zr[k] = z.ki;
        zi[j] = z.mr;
        zr[j] = z.mi;
    }
}

// Below this complex size the vector stages cannot fill their lanes.
template <int W>
inline constexpr int kMinVectorPoints = 4 * W;

template <class T, int W>
void ForwardWith(const FFTPlan<T>& plan, const T* src, T* dst, T* work) {
    const int m = plan.m;
    if (m <= 1) {
        const T x0 = src[0], x1 = plan.n > 1 ? src[1] : T(0);
        dst[0] = (x0 + x1) * plan.forwardScale;
        if (plan.n > 1) {
            dst[1] = (x0 - x1) * plan.forwardScale;
        }
        return;
    }
    const int pitch = plan.pitch;
    T* a = work;
    T* b = work + 2 * pitch;
    T* z = FreeBuffer<T, W>(plan, a, b);
    ComplexForward<T, W>(plan, PairedIn<T, W>{src}, SplitOut<T, W>{z, z + pitch}, a, b);
    SeparateSpectra<T, W>(plan, z, z + pitch, dst);
}

template <class T, int W>
void InverseWith(const FFTPlan<T>& plan, const T* src, T* dst, T* work) {
    const int m = plan.m;
    if (m <= 1) {
        const T x0 = src[0], x1 = plan.n > 1 ? src[1] : T(0);
        dst[0] = (x0 + x1) * plan.inverseScale;
        if (plan.n > 1) {
            dst[1] = (x0 - x1) * plan.inverseScale;
        }
        return;
    }
    // The spectrum goes into b, which the first stage reads before any
    // later stage writes there. The exchanged forward transform reads the
    // imaginary parts as real ones and the other way round.
    const int pitch = plan.pitch;
    T* a = work;
    T* b = work + 2 * pitch;
    JoinSpectra<T, W>(plan, src, b, b + pitch);
    ComplexForward<T, W>(plan, SplitIn<T, W>{b + pitch, b}, ExchangedPairedOut<T, W>{dst}, a, b);
}

template <class T, int W>
void Forward(const FFTPlan<T>& plan, const T* src, T* dst, T* work) {
    if (plan.m < kMinVectorPoints<W>) {
        ForwardWith<T, 1>(plan, src, dst, work);
    } else {
        ForwardWith<T, W>(plan, src, dst, work);
    }
}

template <class T, int W>
void Inverse(const FFTPlan<T>& plan, const T* src, T* dst, T* work) {
    if (plan.m < kMinVectorPoints<W>) {
        InverseWith<T, 1>(plan, src, dst, work);
    } else {
        InverseWith<T, W>(plan, src, dst, work);
    }
}
