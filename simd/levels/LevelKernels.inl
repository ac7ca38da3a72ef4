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

void HoldTailMaxima(const float* values, float* tails, int32_t w) {
    if (w < 1) return;
    const float last = values[w - 1];
    float tail = last;
    tails[w - 1] = tail;
    int32_t j = w - 2;
    if (w >= 9) {
        bool unordered = !(last == last);
#if defined(__AVX512F__)
        if (j >= 15) {
            // Sixteen at a time: lanes shifted down by 1, 2, 4 and 8 (the
            // freed lanes -inf), each maximum taking the later lanes second.
            const __m512 lowest = _mm512_set1_ps(-__builtin_inff());
            const __m512i by1 = _mm512_set_epi32(0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
            const __m512i by2 = _mm512_set_epi32(1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2);
            const __m512i by4 = _mm512_set_epi32(3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4);
            const __m512i by8 = _mm512_set_epi32(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
            const __m512i first = _mm512_setzero_si512();
            __m512 carry = _mm512_set1_ps(tail);
            __mmask16 nan = 0;
            for (; j >= 15; j -= 16) {
                const __m512 a = _mm512_loadu_ps(values + j - 15);
                nan |= _mm512_cmp_ps_mask(a, a, _CMP_UNORD_Q);
                __m512 p = _mm512_maskz_max_ps(0xFFFF, a, _mm512_mask_permutexvar_ps(lowest, 0x7FFF, by1, a));
                p = _mm512_maskz_max_ps(0xFFFF, p, _mm512_mask_permutexvar_ps(lowest, 0x3FFF, by2, p));
                p = _mm512_maskz_max_ps(0xFFFF, p, _mm512_mask_permutexvar_ps(lowest, 0x0FFF, by4, p));
                p = _mm512_maskz_max_ps(0xFFFF, p, _mm512_mask_permutexvar_ps(lowest, 0x00FF, by8, p));
                const __m512 r = _mm512_maskz_max_ps(0xFFFF, p, carry);
                _mm512_storeu_ps(tails + j - 15, r);
                carry = _mm512_maskz_permutexvar_ps(0xFFFF, first, r);
            }
            tail = _mm512_cvtss_f32(carry);
            unordered = unordered || nan != 0;
        }
#elif defined(__AVX2__)
        if (j >= 7) {
            // Eight at a time, shifted down by 1, 2 and 4 lanes.
            const __m256 lowest = _mm256_set1_ps(-__builtin_inff());
            const __m256i by1 = _mm256_set_epi32(0, 7, 6, 5, 4, 3, 2, 1);
            const __m256i by2 = _mm256_set_epi32(1, 0, 7, 6, 5, 4, 3, 2);
            const __m256i by4 = _mm256_set_epi32(3, 2, 1, 0, 7, 6, 5, 4);
            __m256 carry = _mm256_set1_ps(tail);
            __m256 nan = _mm256_setzero_ps();
            for (; j >= 7; j -= 8) {
                const __m256 a = _mm256_loadu_ps(values + j - 7);
                nan = _mm256_or_ps(nan, _mm256_cmp_ps(a, a, _CMP_UNORD_Q));
                __m256 p = _mm256_max_ps(a, _mm256_blend_ps(_mm256_permutevar8x32_ps(a, by1), lowest, 0x80));
                p = _mm256_max_ps(p, _mm256_blend_ps(_mm256_permutevar8x32_ps(p, by2), lowest, 0xC0));
                p = _mm256_max_ps(p, _mm256_blend_ps(_mm256_permutevar8x32_ps(p, by4), lowest, 0xF0));
                const __m256 r = _mm256_max_ps(p, carry);
                _mm256_storeu_ps(tails + j - 7, r);
                carry = _mm256_permutevar8x32_ps(r, _mm256_setzero_si256());
            }
            tail = _mm256_cvtss_f32(carry);
            unordered = unordered || _mm256_movemask_ps(nan) != 0;
        }
#endif
        // Four at a time: lanes shifted down by one and two, the freed
        // lanes -inf.
        const __m128 lowest = _mm_set1_ps(-__builtin_inff());
        const __m128 high1 = _mm_and_ps(_mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0)), lowest);
        const __m128 high2 = _mm_and_ps(_mm_castsi128_ps(_mm_set_epi32(-1, -1, 0, 0)), lowest);
        __m128 carry = _mm_set1_ps(tail);
        __m128 nan = _mm_setzero_ps();
        for (; j >= 3; j -= 4) {
            const __m128 a = _mm_loadu_ps(values + j - 3);
            nan = _mm_or_ps(nan, _mm_cmpunord_ps(a, a));
            const __m128 p1 = _mm_max_ps(a, _mm_or_ps(_mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(a), 4)), high1));
            const __m128 p2 =
                _mm_max_ps(p1, _mm_or_ps(_mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(p1), 8)), high2));
            const __m128 r = _mm_max_ps(p2, carry);
            _mm_storeu_ps(tails + j - 3, r);
            carry = _mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 0, 0, 0));
        }
        tail = _mm_cvtss_f32(carry);
        if (unordered || _mm_movemask_ps(nan) != 0) {
            j = w - 2;
            tail = last;
        }
    }
    for (; j >= 0; --j) tails[j] = tail = (tail < values[j] ? values[j] : tail);
}
