// The one body of the level kernels, included by each build's source after
// Lanes.inl.

namespace {

constexpr float kLogOfLargestFloat = 88.7228394f;  // ln FLT_MAX
constexpr float kSmallestNormal = 1.17549435e-38f;
constexpr float kLargestFloat = 3.40282347e38f;

// The level of one squared magnitude: below `low` it reads the floor, a NaN
// the top (the comparisons are false for it).
inline float LevelOfPower(float power, float low, float logGain) {
    power = power < low ? low : power;
    const float level = 0.5f * __builtin_logf(power) + logGain;
    return level < kLogOfLargestFloat ? level : kLogOfLargestFloat;
}

}  // namespace

#if defined(__AVX2__)
// ln p for positive normal lanes (others give some finite value, which the
// caller replaces): p = 2^e m with m in [sqrt(1/2), sqrt(2)),
// ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| <= 0.1716, as its series
// to s^7 (the next term is below 3e-8). The reciprocal is the processor's
// estimate refined once. Absolute error below 2e-7 for |ln p| < 88.
inline VF LogOfPositive(VF p) {
    const VI shifted = (VI)p - 0x3F3504F3;
    const VF e = ToFloat(shifted >> 23);
    const VF m = (VF)((shifted & 0x007FFFFF) + 0x3F3504F3);
    const VF f = m - 1.0f, d = m + 1.0f;
#if defined(__AVX512F__)
    // The zero-masked form: the plain one reads an undefined vector.
    const VF r0 = (VF)_mm512_maskz_rcp14_ps((__mmask16)0xFFFF, (__m512)d);
#else
    const VF r0 = (VF)_mm256_rcp_ps((__m256)d);
#endif
    const VF r = r0 * (2.0f - d * r0);
    const VF s = f * r, s2 = s * s;
    const VF series = ((s2 * 0.285714298f + 0.400000006f) * s2 + 0.666666687f) * s2 + 2.0f;
    return e * 0.693147182f + s * series;
}
#endif

void SpectrumLogMagnitudes(float* out, const float* packed, int32_t bins, float gain, float floor) {
    if (bins <= 0) return;
    // gain |X| >= floor exactly when |X|^2 >= (floor / gain)^2; below the
    // smallest normal float the squared floor is held there, so the lane
    // logarithm never meets a subnormal.
    const double lowMagnitude = (double)floor / gain;
    float low = (float)(lowMagnitude * lowMagnitude);
    low = low >= kSmallestNormal ? low : kSmallestNormal;
    const float logGain = (float)__builtin_log((double)gain);
    int32_t k = 0;
#if defined(__AVX2__)
    {
        const VF lowLanes = SplatF(low), logGainLanes = SplatF(logGain), top = SplatF(kLogOfLargestFloat);
        const VF largest = SplatF(kLargestFloat);
        for (; k + kLanes <= bins; k += kLanes) {
            const VF a = LoadF(packed + 2 * k), b = LoadF(packed + 2 * k + kLanes);
            const VF re = EvenLanes(a, b), im = OddLanes(a, b);
            VF power = re * re + im * im;
            power = power < lowLanes ? lowLanes : power;
            VF level = LogOfPositive(power) * 0.5f + logGainLanes;
            // A NaN or overflowed power reads the top, as its clamped
            // magnitude would.
            level = ((power <= largest) & (level < top)) ? level : top;
            StoreF(out + k, level);
        }
    }
#endif
    for (; k < bins; ++k) {
        const float re = packed[2 * k], im = packed[2 * k + 1];
        out[k] = LevelOfPower(re * re + im * im, low, logGain);
    }
    out[0] = LevelOfPower(packed[0] * packed[0], low, logGain);
}

namespace {

constexpr double kRiseFallFlush = 1e-30;
constexpr double kRiseFallLogOffset = 1e-15;

// c * state + rest, fused where the build has it: the product and the sum
// are the only steps that wait for the last sample.
inline double StepOf(double c, double state, double rest) {
#if defined(__FMA__)
    return __builtin_fma(c, state, rest);
#else
    return c * state + rest;
#endif
}

}  // namespace

int32_t LinearRiseLogFallRun(lh::simd::RiseFallRun* run, const float* in, const float* logs, float* out, float* fallen,
                             int32_t n, lh::simd::RiseFallRelease* timing) {
    const double flushLog = -69.07755278982137;  // ln 1e-30
    const double attack = run->attack, attackRest = 1.0 - attack;
    double release = run->release, releaseRest = 1.0 - release;
    double p = run->level, lambda = run->logLevel;
    bool falling = run->falling != 0, stale = run->logStale != 0;
    int32_t fell = 0;
    // The index of the next due sample (n: none in this run).
    int32_t next = timing != nullptr && timing->due >= 0 && timing->due < n ? timing->due : n;
    // A rising run and a falling run each go on in a loop of their own, so
    // that a sample asks only whether its run turns; the steps, and where
    // they turn, are those of one loop testing both ways at every sample.
    // Each stretch ends with a due sample or with the run.
    int32_t i = 0;
    for (;;) {
        const int32_t end = next < n ? next + 1 : n;
        while (i < end) {
            if (!falling) {
                for (; i < end; ++i) {
                    const double x = in[i];
                    if (!(p < x)) break;
                    double y = StepOf(attack, p, attackRest * x);
                    if (!(y >= kRiseFallFlush)) y = 0;
                    p = y;
                    stale = true;
                    fallen[i] = 0.0f;
                    out[i] = float(y);
                }
                if (i == end) break;
                falling = true;
                if (stale) lambda = __builtin_log(p + kRiseFallLogOffset);
                stale = false;
            } else if (lambda < double(logs[i])) {
                // The level rises again: the rising loop takes this sample, or
                // hands it straight back when the level does not stay below it.
                falling = false;
                p = __builtin_exp(lambda);
                p = p >= kRiseFallFlush ? p : 0.0;
                continue;
            }
            // Sample i falls, and so do those after it up to a turn. The
            // logarithm the turn's test converted is the next step's.
            double target = double(logs[i]);
            for (;;) {
                lambda = StepOf(release, lambda, releaseRest * target);
                if (!(lambda >= flushLog)) {
                    falling = false;  // flushed: the level is 0, its logarithm stays
                    p = 0.0;
                    fallen[i] = 0.0f;
                    out[i] = 0.0f;
                    ++i;
                    break;
                }
                fallen[i] = float(lambda);
                out[i] = -1.0f;
                ++fell;
                if (++i == end) break;
                target = double(logs[i]);
                if (lambda < target) break;
            }
        }
        if (next >= n) break;
        // Sample `next` was due: its level picks the coefficient.
        release = NextReleaseCoefficient(timing->law, *timing->parameters, timing->time, release,
                                         falling ? __builtin_exp(lambda) : p);
        releaseRest = 1.0 - release;
        next = timing->period > 0 && next + timing->period < n ? next + timing->period : n;
        if (i >= n) break;
    }
    run->level = p;
    run->logLevel = lambda;
    run->release = release;
    run->falling = falling ? 1 : 0;
    run->logStale = stale ? 1 : 0;
    return fell;
}

void OffsetLevelLogs(const float* x, float* logs, int32_t m, float offset) {
    if constexpr (kVectorMaths) {
        // A padding lane's one is taken before the offset: its value is not kept.
        const VF o = SplatF(offset);
        MapLanesPadded(logs, x, m, [&](VF v) { return LogF(v + o); });
    } else {
        for (int32_t i = 0; i < m; ++i) logs[i] = __builtin_logf(x[i] + offset);
    }
}

void TakeFallenLevels(float* x, const float* fallen, int32_t m, float flush) {
    int32_t i = 0;
    if constexpr (kVectorMaths) {
        const VF f = SplatF(flush), zero = SplatF(0.0f);
        for (; i + kLanes <= m; i += kLanes) {
            const VF e = ExpF(LoadF(fallen + i)), v = LoadF(x + i);
            const VF kept = e >= f ? e : zero;
            StoreF(x + i, v < zero ? kept : v);
        }
        if (i < m) {
            float e[kLanes];
            MapLanesPadded(e, fallen + i, m - i, [](VF v) { return ExpF(v); });
            for (int32_t k = 0; i + k < m; ++k) {
                const float kept = e[k] >= flush ? e[k] : 0.0f;
                x[i + k] = x[i + k] < 0.0f ? kept : x[i + k];
            }
        }
        return;
    }
    for (; i < m; ++i) {
        const float e = __builtin_expf(fallen[i]);
        const float kept = e >= flush ? e : 0.0f;
        x[i] = x[i] < 0.0f ? kept : x[i];
    }
}
