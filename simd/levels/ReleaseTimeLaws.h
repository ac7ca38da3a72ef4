#pragma once
// The programme-dependent release laws of a level detector: every sixteenth
// sample the release coefficient is found anew from that sample's level.
// The detector's per-sample loop and the rise-and-fall kernel of every
// build take them from here, so each computes them with the same steps in
// the same order (the project compiles without fused multiply-adds, and the
// exponential is the library's in all of them).

#include <cstdint>

namespace lh::simd {

enum class ReleaseTimeLaw : int32_t {
    Fixed,
    Automatic,
    AutomaticFast,
    SquareRoot,
    Proportional,
    ProportionalFromZero,
};

// The six values a release law reads.
struct ReleaseTimeParameters {
    double downStep = 0;
    double upStep = 0;
    double minimumRelease = 0;
    double release = 0;
    double threshold = 0;
    double sampleRate = 0;
};

// Internal linkage, and no templates of the standard library: each build's
// kernels compile their own copy with their own instruction set, and no
// build's copy may stand in for another's.
namespace {

// std::min and std::max, whose choices (a NaN included) they keep.
inline double Lesser(double a, double b) { return b < a ? b : a; }
inline double Greater(double a, double b) { return a < b ? b : a; }
// A product rounded on its own before the sum that takes it: the wide
// builds compile with contraction, which would fuse the two and give their
// kernels other coefficients than the detector's own loop.
// Compilers without the barrier (clang before 15, which builds the fuzz
// targets) get the product through an empty asm statement, which the
// optimiser cannot see through and so cannot fuse either.
#if __has_builtin(__builtin_assoc_barrier)
inline double Product(double a, double b) { return __builtin_assoc_barrier(a * b); }
#else
inline double Product(double a, double b) {
    double product = a * b;
    __asm__("" : "+x"(product));
    return product;
}
#endif

// exp(-1 / samples). The programme-dependent releases ask for one every
// sixteen samples, nearly always of a time of more than 32 samples: there
// the exponential's series to the eighth power is exact to rounding (the
// next term is below 1e-19) and much cheaper than the library's. The next
// release step waits for it, so the series is summed in pairs of terms
// (Estrin's scheme: about half the dependent steps of Horner's) and the 1
// added last, where every smaller term has been gathered in below it.
inline double ReleaseCoefficientOf(double samples) {
    if (!(__builtin_fabs(samples) >= 1e-10)) return 0.0;
    const double x = -1.0 / samples;
    if (!(__builtin_fabs(x) <= 1.0 / 32.0)) return __builtin_exp(x);
    const double x2 = Product(x, x), x4 = Product(x2, x2);
    const double p23 = Product(1.0 / 6.0, x) + 0.5;
    const double p45 = Product(1.0 / 120.0, x) + 1.0 / 24.0;
    const double p67 = Product(1.0 / 5040.0, x) + 1.0 / 720.0;
    const double high = Product(Product(1.0 / 40320.0, x2) + p67, x2) + p45;
    const double low = Product(p23, x2) + x;
    return 1.0 + (Product(high, x4) + low);
}

// The coefficient after a due sample of level y, from the one in force;
// the automatic laws move `time` (the release time in samples) on.
inline double NextReleaseCoefficient(ReleaseTimeLaw law, const ReleaseTimeParameters& r, double& time,
                                     double coefficient, double y) {
    switch (law) {
        case ReleaseTimeLaw::Fixed: return coefficient;
        case ReleaseTimeLaw::Automatic: {
            double t = time + Product(y - r.threshold, r.upStep);
            t = y > r.threshold ? Lesser(t, r.release) : Greater(t, r.minimumRelease);
            time = t;
            return ReleaseCoefficientOf(t);
        }
        case ReleaseTimeLaw::AutomaticFast: {
            const double t = time;
            time = y > r.threshold ? Lesser(t + r.upStep, r.release) : Greater(t + r.downStep, r.minimumRelease);
            return ReleaseCoefficientOf(time);
        }
        case ReleaseTimeLaw::SquareRoot: {
            const double t =
                y > r.threshold
                    ? r.minimumRelease + Product(r.upStep, __builtin_sqrt(Product(y - r.threshold, r.downStep)))
                    : r.minimumRelease;
            return ReleaseCoefficientOf(Product(t, r.sampleRate));
        }
        case ReleaseTimeLaw::Proportional: {
            const double excess = r.threshold < y ? Product(Lesser(y - r.threshold, 1.0), r.downStep) : 0.0;
            return ReleaseCoefficientOf(Product(Greater(r.minimumRelease + excess, 1e-4), r.sampleRate));
        }
        case ReleaseTimeLaw::ProportionalFromZero:
            return ReleaseCoefficientOf(Product(Product(Lesser(y, 1.0), r.downStep) + r.minimumRelease, r.sampleRate));
    }
    return coefficient;
}

}  // namespace
}  // namespace lh::simd
