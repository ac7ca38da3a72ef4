// The baseline build of the biquad kernels: two samples per step for single
// sections, sample by sample for pairs, and the cascades that drive them.
#include "simd/biquad/BiquadKernels.h"

#include "simd/kernels/KernelTable.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace lh::simd::baseline {
#include "simd/biquad/BiquadSteps.inl"

namespace {

// The cascades keep no fourth-order history of their own: the two sections'
// records hold it while pairing is on.
void GatherPairHistory(const BiquadState* a, const BiquadState* b, double* h) {
  const double values[8] = {a->x1, a->x2, b->x1, b->x2, a->y1, a->y2, b->y1, b->y2};
  std::memcpy(h, values, sizeof values);
}

void ScatterPairHistory(const double* h, BiquadState* a, BiquadState* b) {
  *a = BiquadState{Finite(h[4]), Finite(h[0]), Finite(h[5]), Finite(h[1])};
  *b = BiquadState{Finite(h[6]), Finite(h[2]), Finite(h[7]), Finite(h[3])};
}

// Sections and states of a cascade, whether held in arrays or by pointer.
struct DirectSections {
  YBiquad* sections;
  BiquadState* states;
  YBiquad* Section(int32_t i) const { return sections + i; }
  BiquadState* State(int32_t i) const { return states + i; }
};
struct IndirectSections {
  YBiquad** sections;
  BiquadState** states;
  YBiquad* Section(int32_t i) const { return sections[i]; }
  BiquadState* State(int32_t i) const { return states[i]; }
};

constexpr int32_t kChunk = 256;

void RunAligned(YBiquad* s, BiquadState* st, const double* in, double* out, int32_t n) {
  ::BiquadRunDoubleAligned(s, st, in, out, n);
}
void RunOne(YBiquad* s, BiquadState* st, const float* in, float* out, int32_t n) {
  ::BiquadRunFloat(s, st, in, out, n);
}
void RunOne(YBiquad* s, BiquadState* st, const double* in, double* out, int32_t n) {
  ::BiquadRunDouble(s, st, in, out, n);
}

// One chunk of at most kChunk samples through every section, in double;
// the stages alternate between the two buffers. Returns the one holding the
// result.
template <typename Sections>
const double* RunChunk(const Sections& c, int32_t sectionCount, bool pairing, double* cur, double* other, int32_t n) {
  int32_t s = 0;
  if (pairing) {
    for (; s + 1 < sectionCount; s += 2) {
      BiquadPair* pair = c.Section(s)->GetPairBlockCoefficients(c.Section(s + 1), c.State(s), c.State(s + 1));
      double history[8];
      std::memcpy(other, cur, sizeof(double) * n);
      GatherPairHistory(c.State(s), c.State(s + 1), history);
      ::FourthOrderRunInPlace(pair, history, other, n);
      ScatterPairHistory(history, c.State(s), c.State(s + 1));
      std::swap(cur, other);
    }
  }
  for (; s < sectionCount; ++s) {
    RunAligned(c.Section(s), c.State(s), cur, other, n);
    std::swap(cur, other);
  }
  return cur;
}

// The per-sample path: groups of up to four sections, each sample through the
// whole group before the next is read.
template <typename Sections, typename T>
void RunPerSample(const Sections& c, int32_t sectionCount, bool pairing, const T* in, T* out, int32_t n) {
  for (int32_t g = 0; g < sectionCount; g += 4) {
    const int32_t groupSize = sectionCount - g < 4 ? sectionCount - g : 4;
    const T* src = g == 0 ? in : out;
    if (groupSize == 1) {
      RunOne(c.Section(g), c.State(g), src, out, n);
      continue;
    }
    BiquadPair* pairs[2] = {nullptr, nullptr};
    double history[2][8];
    const int32_t pairCount = pairing ? groupSize / 2 : 0;
    for (int32_t p = 0; p < pairCount; ++p) {
      const int32_t s = g + 2 * p;
      pairs[p] = c.Section(s)->GetPairBlockCoefficients(c.Section(s + 1), c.State(s), c.State(s + 1));
      GatherPairHistory(c.State(s), c.State(s + 1), history[p]);
    }
    for (int32_t i = 0; i < n; ++i) {
      double v = src[i];
      int32_t s = 0;
      for (; s < 2 * pairCount; s += 2) v = FourthOrderStep(pairs[s / 2], history[s / 2], v);
      for (; s < groupSize; ++s) v = SingleStep(Coefficients(c.Section(g + s)), c.State(g + s), v);
      out[i] = T(v);
    }
    for (int32_t p = 0; p < pairCount; ++p)
      ScatterPairHistory(history[p], c.State(g + 2 * p), c.State(g + 2 * p + 1));
    for (int32_t s = 2 * pairCount; s < groupSize; ++s) ScrubHistory(c.State(g + s));
  }
}

template <typename Sections, typename T>
void RunCascade(const Sections& c, int32_t sectionCount, const T* in, T* out, int32_t count, bool allowPairs) {
  if (count <= 0) return;
  if (sectionCount <= 0) {
    if (in != out) std::memcpy(out, in, sizeof(T) * count);
    return;
  }
  const bool pairing = allowPairs && c.Section(0)->pairingAllowed;
  int32_t done = 0;
  if (count >= 8) {
    const int32_t blockCount = count & ~3;
    alignas(32) double bufferA[kChunk];
    alignas(32) double bufferB[kChunk];
    for (; done < blockCount; done += kChunk) {
      const int32_t n = blockCount - done < kChunk ? blockCount - done : kChunk;
      for (int32_t i = 0; i < n; ++i) bufferA[i] = double(in[done + i]);
      const double* result = RunChunk(c, sectionCount, pairing, bufferA, bufferB, n);
      for (int32_t i = 0; i < n; ++i) out[done + i] = T(result[i]);
    }
    done = blockCount;
  }
  if (done < count) RunPerSample(c, sectionCount, pairing, in + done, out + done, count - done);
}

}  // namespace

void BiquadRunDouble(YBiquad* section, BiquadState* state, const double* in, double* out, int32_t count) {
  RunSection(section, state, in, out, count);
}

void BiquadRunDoubleAligned(YBiquad* section, BiquadState* state, const double* in, double* out, int32_t count) {
  RunSection(section, state, in, out, count);
}

void BiquadRunFloat(YBiquad* section, BiquadState* state, const float* in, float* out, int32_t count) {
  RunSection(section, state, in, out, count);
}

void FourthOrderRunInPlace(BiquadPair* pair, double* history, double* data, int32_t count) {
  for (int32_t i = 0; i < count; ++i) data[i] = FourthOrderStep(pair, history, data[i]);
  for (int k = 0; k < 8; ++k) history[k] = Finite(history[k]);
}

void BiquadCascadeFloat(YBiquad* sections, BiquadState* states, int32_t sectionCount, const float* in, float* out,
                        int32_t count, bool allowPairs) {
  RunCascade(DirectSections{sections, states}, sectionCount, in, out, count, allowPairs);
}

void BiquadCascadeFloatIndirect(YBiquad** sections, BiquadState** states, int32_t sectionCount, const float* in,
                                float* out, int32_t count, bool allowPairs) {
  RunCascade(IndirectSections{sections, states}, sectionCount, in, out, count, allowPairs);
}

void BiquadCascadeDouble(YBiquad* sections, BiquadState* states, int32_t sectionCount, const double* in,
                         double* out, int32_t count, bool allowPairs) {
  RunCascade(DirectSections{sections, states}, sectionCount, in, out, count, allowPairs);
}

void BiquadCascadeDoubleIndirect(YBiquad** sections, BiquadState** states, int32_t sectionCount, const double* in,
                                 double* out, int32_t count, bool allowPairs) {
  RunCascade(IndirectSections{sections, states}, sectionCount, in, out, count, allowPairs);
}

}  // namespace lh::simd::baseline
