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

// Gain max(r, 1)^e per bin, r the bin's frequency over 20 Hz: the library's
// logarithm and exponential per element in the baseline, lane-parallel ones
// on full vectors in the wide builds.
void VecSpectralTilt(float* out, const float* in, int32_t bins, double tilt, double rate) {
  if (bins <= 0) return;
  const float exponent = (float)(tilt * 0.16609640474436813);  // dB per octave -> power of the ratio
  // Bin i lies at i * rate / (2 * bins) Hz; the ratio is taken against 20 Hz.
  const double perBin = rate * (1.0 / (40.0 * (double)bins));
  int32_t i = 0;
  if constexpr (kVectorMaths) {
    for (; i + kLanes <= bins; i += kLanes) {
      const VD index = LaneIndexD() + (double)i;
      const VF ratio = Max(NarrowPair(index * perBin, (index + (double)kLanesD) * perBin), SplatF(1.0f));
      StoreF(out + i, ExpF(LogF(ratio) * exponent) * LoadF(in + i));
    }
  }
  for (; i < bins; ++i) {
    const float ratio = (float)((double)i * perBin);
    out[i] = __builtin_expf(__builtin_logf(ratio > 1.0f ? ratio : 1.0f) * exponent) * in[i];
  }
}
