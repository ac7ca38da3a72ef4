// Utility kernels whose body is the same for every build (see Lanes.inl).

namespace {

// Catmull-Rom through a, b, c, d at fraction t of the way from b to c.
template <typename T>
T CubicAt(T a, T b, T c, T d, T t) {
    return ((c + c + a + ((b * -5.0f - d) + ((d - a) + (b - c) * 3.0f) * t) * 0.5f) * t + (c - a) * 0.5f) * t + b;
}

float FractionOf(int64_t position) { return (float)(uint32_t)position * 0x1p-32f; }

}  // namespace

// Reads count outputs at the given 32.32 positions; `table` is the caller's
// table, so entry k - 1 is table[k - 1].
void ReadCubicAtPositions(float* out, const int64_t* positions, int32_t count, const float* table) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const int64_t first = positions[i] >> 32;
        VF a, b, c, d, t;
        if ((positions[i + kLanes - 1] >> 32) == first + kLanes - 1) {
            // Every lane one entry past the one before: plain loads.
            const float* p = table + first;
            a = LoadF(p - 1);
            b = LoadF(p);
            c = LoadF(p + 1);
            d = LoadF(p + 2);
        } else {
            for (int k = 0; k < kLanes; ++k) {
                const float* p = table + (positions[i + k] >> 32);
                a[k] = p[-1];
                b[k] = p[0];
                c[k] = p[1];
                d[k] = p[2];
            }
        }
        for (int k = 0; k < kLanes; ++k) {
            t[k] = FractionOf(positions[i + k]);
        }
        StoreF(out + i, CubicAt(a, b, c, d, t));
    }
    for (; i < count; ++i) {
        const float* p = table + (positions[i] >> 32);
        out[i] = CubicAt(p[-1], p[0], p[1], p[2], FractionOf(positions[i]));
    }
}

namespace {

constexpr int32_t kTiltChunk = 1024;

// out[k] = in[k] max(ratio[k], 1)^e over one chunk: lane-parallel logarithm
// and exponential on full vectors in the wide builds, the library's for the
// rest and in the baseline.
void SpectralTiltChunk(float* out, const float* in, const float* ratio, int32_t count, float exponent) {
    int32_t k = 0;
    if constexpr (kVectorMaths) {
        for (; k + kLanes <= count; k += kLanes)
            StoreF(out + k, ExpF(LogF(Max(LoadF(ratio + k), SplatF(1.0f))) * exponent) * LoadF(in + k));
    }
    for (; k < count; ++k)
        out[k] = __builtin_expf(__builtin_logf(ratio[k] > 1.0f ? ratio[k] : 1.0f) * exponent) * in[k];
}

}  // namespace

// Gain max(r, 1)^e per bin, r the bin's frequency over 20 Hz, in chunks whose
// ratios are formed first into a stack array.
void VecSpectralTilt(float* out, const float* in, int32_t bins, double tilt, double rate) {
    if (bins <= 0) return;
    const float exponent = (float)(tilt * 0.16609640474436813);  // dB per octave -> power of the ratio
    // Bin i lies at i * rate / (2 * bins) Hz; the ratio is taken against 20 Hz.
    const double perCount = 1.0 / (40.0 * (double)bins);
    const double perBin = rate * perCount;
    alignas(64) float ratio[kTiltChunk];
    for (int32_t start = 0; start < bins; start += kTiltChunk) {
        const int32_t n = bins - start < kTiltChunk ? bins - start : kTiltChunk;
        int32_t k = 0;
        if constexpr (kVectorMaths) {
            for (; k + kLanes <= n; k += kLanes) {
                const VD index = LaneIndexD() + (double)(start + k);
                StoreF(ratio + k, NarrowPair(index * perBin, (index + (double)kLanesD) * perBin));
            }
        }
        for (; k < n; ++k) ratio[k] = (float)(((double)(start + k) * rate) * perCount);
        SpectralTiltChunk(out + start, in + start, ratio, n, exponent);
    }
}

namespace {

// One lane function over every element. The wide builds run full vectors and
// then the tail as one padded vector, so that every element meets the same
// approximation whatever the count; the baseline calls the library.
template <typename Lanes, typename Scalar>
void MapElements(float* y, const float* x, int32_t count, Lanes lanes, Scalar scalar) {
    if constexpr (kVectorMaths) {
        MapLanesPadded(y, x, count, lanes);
        return;
    }
    for (int32_t i = 0; i < count; ++i) y[i] = scalar(x[i]);
}

}  // namespace

void VecExp(float* y, const float* x, int32_t count) {
    MapElements(
        y, x, count, [](VF v) { return ExpF(v); }, [](float v) { return __builtin_expf(v); });
}

void VecLog(float* y, const float* x, int32_t count) {
    MapElements(
        y, x, count, [](VF v) { return LogF(v); }, [](float v) { return __builtin_logf(v); });
}
