// The baseline build of the biquad kernels: two samples per step for single
// sections, sample by sample for pairs, and the cascades that drive them.
#include "simd/biquad/BiquadKernels.h"

#include "simd/kernels/KernelTable.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace lh::simd::baseline {
namespace {

constexpr double kLimit = 100000.0;

// Upper bound first: a NaN becomes the upper bound.
double Limit(double y) {
  y = y < kLimit ? y : kLimit;
  return y > -kLimit ? y : -kLimit;
}

// A non-finite history value would feed every later output; the steps that
// do not limit (pairs, two-sample steps, one-pole) can leave one behind, so
// each run ends by resetting such values to silence.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

void ScrubHistory(BiquadState* s) {
  s->y1 = Finite(s->y1);
  s->x1 = Finite(s->x1);
  s->y2 = Finite(s->y2);
  s->x2 = Finite(s->x2);
}

struct Coefficients {
  double b0, c1, b1, c3, b2;
  explicit Coefficients(const YBiquad* s)
      : b0(s->coefficients[0]), c1(s->coefficients[1]), b1(s->coefficients[2]), c3(s->coefficients[3]),
        b2(s->coefficients[4]) {}
};

// One limited direct-form-I step; shifts the history.
double SingleStep(const Coefficients& c, BiquadState* s, double x) {
  const double y = Limit(((c.b1 * s->x1 + c.b2 * s->x2) + (c.c1 * s->y1 + c.c3 * s->y2)) + c.b0 * x);
  s->y2 = s->y1;
  s->x2 = s->x1;
  s->y1 = y;
  s->x1 = x;
  return y;
}

// Runs count samples: two per step through the unrolled recursion (not
// limited), an odd last sample through one limited step.
template <typename T>
void RunSection(const YBiquad* section, BiquadState* state, const T* in, T* out, int32_t count) {
  if (count <= 0) return;
  const Coefficients c(section);
  const double k1 = c.c1 * c.b0 + c.b1, k2 = c.c1 * c.b1 + c.b2, k3 = c.c1 * c.c1 + c.c3;
  double y1 = state->y1, x1 = state->x1, y2 = state->y2, x2 = state->x2;
  int32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const double xa = in[i], xb = in[i + 1];
    const double ya = c.b0 * xa + c.b1 * x1 + c.b2 * x2 + c.c1 * y1 + c.c3 * y2;
    const double yb = c.b0 * xb + k1 * xa + k2 * x1 + c.c1 * (c.b2 * x2 + c.c3 * y2) + k3 * y1;
    out[i] = T(ya);
    out[i + 1] = T(yb);
    y2 = ya;
    x2 = xa;
    y1 = yb;
    x1 = xb;
  }
  *state = BiquadState{y1, x1, y2, x2};
  if (i < count) out[i] = T(SingleStep(c, state, in[i]));
  ScrubHistory(state);
}

// Fourth-order history: x1..x4 then y1..y4.
double FourthOrderStep(const BiquadPair* p, double* h, double x) {
  const double* B = p->numerator;
  const double* a = p->feedback;
  const double y = B[0] * x + B[1] * h[0] + B[2] * h[1] + B[3] * h[2] + B[4] * h[3] + a[0] * h[4] + a[1] * h[5] +
                   a[2] * h[6] + a[3] * h[7];
  h[3] = h[2];
  h[2] = h[1];
  h[1] = h[0];
  h[0] = x;
  h[7] = h[6];
  h[6] = h[5];
  h[5] = h[4];
  h[4] = y;
  return y;
}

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

int32_t BiquadRunFloatSaturated(YBiquad* section, BiquadState* state, const float* in, float* out, int32_t count,
                                double mix) {
  const Coefficients c(section);
  for (int32_t i = 0; i < count; ++i) {
    const double y = SingleStep(c, state, in[i]);
    out[i] = float(y);
    // tanh-like curve in the feedback path only: a polynomial below 2.65,
    // a line above, meeting there.
    const double t = std::fabs(y), t2 = t * t;
    const double s = t < 2.65 ? ((0.006991251452063807 * t2 - 0.07531478194505326 * t + 0.3059115174837643) * t2 +
                                 (0.04239076087833382 - 0.5168815521901706 * t)) *
                                        t2 +
                                    0.9987566805102688 * t
                              : 0.016643047382363805 * t + 0.9461024711289657;
    const double sat = std::copysign(s, y);
    state->y1 = (sat - y) * mix + y;
  }
  ScrubHistory(state);
  return count;
}

double OnePoleRunFloat(float* out, const float* in, int32_t count, double gain, double pole, double state) {
  if (count <= 0) return state;
  double y = state;
  int32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const double ya = gain * in[i] + pole * y;
    y = gain * in[i + 1] + pole * ya;
    out[i] = float(ya);
    out[i + 1] = float(y);
  }
  if (i < count) {
    y = gain * in[i] + pole * y;
    out[i] = float(y);
  }
  return y;
}

void FourthOrderRunInPlace(BiquadPair* pair, double* history, double* data, int32_t count) {
  for (int32_t i = 0; i < count; ++i) data[i] = FourthOrderStep(pair, history, data[i]);
  for (int k = 0; k < 8; ++k) history[k] = Finite(history[k]);
}

void BiquadMakePair(BiquadPair* pair, const YBiquad* first, const YBiquad* second) {
  const Coefficients p(first), q(second);
  pair->numerator[0] = p.b0 * q.b0;
  pair->numerator[1] = p.b0 * q.b1 + q.b0 * p.b1;
  pair->numerator[2] = p.b0 * q.b2 + q.b0 * p.b2 + p.b1 * q.b1;
  pair->numerator[3] = q.b1 * p.b2 + p.b1 * q.b2;
  pair->numerator[4] = p.b2 * q.b2;
  pair->feedback[0] = p.c1 + q.c1;
  pair->feedback[1] = p.c3 + q.c3 - p.c1 * q.c1;
  pair->feedback[2] = -(p.c1 * q.c3 + q.c1 * p.c3);
  pair->feedback[3] = -(p.c3 * q.c3);
  pair->stale = 1;
}

void BiquadMakeBlockCoefficients(YBiquad* section) {
  const Coefficients c(section);
  // Impulse response of the feedback part 1 / (1 - c1 z^-1 - c3 z^-2).
  const double h1 = c.c1, h2 = c.c1 * c.c1 + c.c3, h3 = c.c1 * c.c1 * c.c1 + 2 * c.c1 * c.c3,
               h4 = c.c1 * c.c1 * c.c1 * c.c1 + 3 * c.c1 * c.c1 * c.c3 + c.c3 * c.c3;
  const double table[24] = {c.c3, c.c3 * h1, c.c3 * h2, c.c3 * h3,  // y[n-2]
                            h1,   h2,        h3,        h4,         // y[n-1]
                            1,    h1,        h2,        h3,         // v[n]
                            0,    1,         h1,        h2,         // v[n+1]
                            0,    0,         1,         h1,         // v[n+2]
                            0,    0,         0,         1};         // v[n+3]
  std::memcpy(section->blockArea, table, sizeof table);
  section->blockCoefficients = section->blockArea;
  section->dirty = 0;
}

void FourthOrderMakeBlockCoefficients(BiquadPair* pair) {
  // Row r is the response of the four outputs to a unit value of input r
  // (x[n-1..n-4], x[n..n+3], y[n-1..n-4]) with every other input zero.
  for (int r = 0; r < 12; ++r) {
    double history[8] = {};
    double x[4] = {};
    if (r < 4) history[r] = 1;
    else if (r < 8) x[r - 4] = 1;
    else history[r - 4] = 1;
    for (int j = 0; j < 4; ++j) pair->blockMatrixArea[4 * r + j] = FourthOrderStep(pair, history, x[j]);
  }
  pair->blockMatrix = pair->blockMatrixArea;
  pair->stale = 0;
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
