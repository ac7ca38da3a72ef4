// The exact exponential of a gain in decibels, included inside a namespace:
// once for the product's scalar code (DecibelFactor.h) and once in each
// build of the kernels that take a gain's factor, so that every build gives
// the same double; with it the steps of a decibel item's block ramp on its
// YRampState. Its includer compiles it with no fused product (the rounding
// of each step is part of the result) and includes YRampState.h first.

// 2^(j/32) for j = 0..31, each the nearest double.
inline constexpr double kExp2Table32[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0, 0x1.172b83c7d517bp+0,
    0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0, 0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0,
    0x1.3dea64c123422p+0, 0x1.44e086061892dp+0, 0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0,
    0x1.6247eb03a5585p+0, 0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0, 0x1.ae89f995ad3adp+0,
    0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0, 0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0,
    0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0,
};

// The linear factor of a gain in decibels, 10^(decibels / 20), within a few
// units in the last place of the library's exponential (far below the float
// a gain is applied as, so the applied numbers are the same), in line and a
// shorter chain: a block whose gain moved waits for its new end's factor
// before its first product. The gain in 32nds of an octave splits into a
// whole number k, whose 32nd part picks the table's entry and whose rest
// scales it by a power of two, and a fraction u in [-1/2, 1/2], whose
// 2^(u/32) is a short series (its first left-out term below 1e-17).
// Beyond +-6000 dB (far past every gain's range) the factor is that of
// +-6000 dB, 1e300 or 1e-300, the float's infinity or zero as the library's
// factor gives; NaN stays NaN (its entry is any of the table's). No call:
// a caller's block keeps its registers.
inline double DecibelsToFactor(double decibels) {
    constexpr double kLimit = 6000.0;
    // One test on the magnitude where the gain lies within the limits.
    if (__builtin_fabs(decibels) > kLimit) [[unlikely]] {
        decibels = decibels > 0.0 ? kLimit : -kLimit;
    }
    constexpr double kDecibelsTo32ndOctaves = 0x1.542a5a12e1c5bp+2;  // 32 log2(10) / 20
    // Adding 1.5 * 2^52 rounds to a whole number, which the low bits hold.
    constexpr double kRound = 0x1.8p52;
    const double t = decibels * kDecibelsTo32ndOctaves;
    const double rounded = t + kRound;
    const double u = t - (rounded - kRound);
    // (ln 2 / 32)^n / n!
    constexpr double c1 = 0.02166084939249829, c2 = 0.0002345961982022468, c3 = 1.693850972437182e-06;
    constexpr double c4 = 9.172562701824643e-09, c5 = 3.973709984549416e-11, c6 = 1.4345655584131934e-13;
    const double u2 = u * u;
    const double series = ((1.0 + c1 * u) + (c2 + c3 * u) * u2) + ((c4 + c5 * u) + c6 * u2) * (u2 * u2);
    // The rounded sum's bits are kRound's plus the whole number k, and
    // kRound's low 51 bits are zero: the low five bits are k's 32nd part,
    // and the rest, moved up into the exponent, k / 32 (kRound's part
    // leaves the 64 bits), with no subtraction of kRound first.
    const uint64_t k = __builtin_bit_cast(uint64_t, rounded);
    const double entry =
        __builtin_bit_cast(double, __builtin_bit_cast(uint64_t, kExp2Table32[k & 31]) + ((k >> 5) << 52));
    return entry * series;
}

// 1 / count (at least 1) for a ramp's per-sample step, the last count's kept.
[[gnu::always_inline]] inline double InverseCount(YRampState& ramp, int32_t count) {
    if (count != ramp.stepCount) [[unlikely]] {
        ramp.stepCount = count;
        ramp.stepInverse = 1.0 / double(count > 1 ? count : 1);
    }
    return ramp.stepInverse;
}

// The factor of `decibels`, the kept one when it was made from that number.
[[gnu::always_inline]] inline double DecibelFactor(YRampState& ramp, double decibels) {
    if (decibels != ramp.factorDecibels) [[unlikely]] {
        ramp.factorDecibels = decibels;
        ramp.factor = DecibelsToFactor(decibels);
    }
    return ramp.factor;
}

// A decibel item's block ramp towards `target` over count samples, times
// scale: true with the start's factor and the per-sample step when the
// target moved from where the last ramp ended (which is then the target),
// else false with the target's factor and a step of 0. In line: a block
// whose gain moved waits for the new end's exponential, and the ramp then
// reaches the caller in registers.
[[gnu::always_inline]] inline bool DecibelRampTo(YRampState& ramp, double target, int32_t count, double& start,
                                                 double& step, double scale) {
    if (__builtin_fabs(target - ramp.previous) >= kRampTolerance) {
        start = scale * DecibelFactor(ramp, ramp.previous);
        // The factor kept is now the start's, which the target differs
        // from: the target's is new, with no look at the kept one.
        const double factor = DecibelsToFactor(target);
        ramp.factorDecibels = target;
        ramp.factor = factor;
        step = (scale * factor - start) * InverseCount(ramp, count);
        ramp.previous = target;
        return true;
    }
    start = scale * DecibelFactor(ramp, target);
    step = 0.0;
    return false;
}
