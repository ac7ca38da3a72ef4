#include "dsp/reverbnet/YReverbVibrato.h"

#include "dsp/reverbnet/YReverbBuilds.h"
#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbMath.h"
#include "dsp/reverbnet/YReverbParser.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr double kMaxDepth = 0.01;     // seconds
constexpr double kSmallest = 0.00001;  // depth (s) and rate (Hz) floor
constexpr double kMaxRate = 20000.0;   // Hz
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Samples whose read points are found before the ring is touched: the
// positions are independent of the ring, so they are computed several at
// once; the reads and writes that follow stay in sample order.
constexpr int32_t kReadChunk = 64;
static_assert(kReadChunk % 8 == 0, "read points are found in groups of eight");

double Floored(double v) { return v > kSmallest ? v : kSmallest; }

// The smallest power of two above 2 D + 4: four interpolation points
// behind a read point at most 3 + 2 D samples back never reach the input.
// This S fixes where the read points round (S - 3 is added to them).
int32_t RingSize(int32_t depth) {
    int32_t size = 1;
    while (size <= 2 * depth + 4) size *= 2;
    return size;
}

// The buffer holding the ring: a power of two of at least S values with
// room for a whole chunk of inputs ahead of the oldest point read, so that
// a chunk is written in one go and then read in vector lanes.
int32_t BufferSize(int32_t depth) {
    int32_t size = RingSize(depth);
    while (size < 2 * depth + 4 + kReadChunk) size *= 2;
    return size;
}

// The read points of b samples starting offset samples after the grid
// point of phase phi: the whole samples behind the write position (before
// adding S + w + j) and the fraction toward the next one.
// audio thread; allocates nothing; never waits
__attribute__((always_inline)) inline void FindReadPointsBody(double phi, int32_t offset, double delta, double depth,
                                                              double base, int32_t b, int32_t* behind,
                                                              float* fraction) {
    for (int32_t j = 0; j < b; ++j) {
        const float s = ReverbSweepSine(static_cast<float>(phi + (offset + j) * delta));
        const double l = (static_cast<double>(s) - 1.0) * depth + base;
        const int32_t i = static_cast<int32_t>(l);
        behind[j] = i;
        fraction[j] = static_cast<float>(l - i);
    }
}

// The body in three builds: the AVX2 one runs four lanes at once, the
// AVX-512 one eight; without fused multiply-adds their bits are the
// baseline's.
void FindReadPointsBaseline(double phi, int32_t offset, double delta, double depth, double base, int32_t b,
                            int32_t* behind, float* fraction) {
    FindReadPointsBody(phi, offset, delta, depth, base, b, behind, fraction);
}
__attribute__((target("avx2"))) void FindReadPointsAvx2(double phi, int32_t offset, double delta, double depth,
                                                        double base, int32_t b, int32_t* behind, float* fraction) {
    FindReadPointsBody(phi, offset, delta, depth, base, b, behind, fraction);
}
LH_REVERB_AVX512 void FindReadPointsAvx512(double phi, int32_t offset, double delta, double depth, double base,
                                           int32_t b, int32_t* behind, float* fraction) {
    FindReadPointsBody(phi, offset, delta, depth, base, b, behind, fraction);
}
constinit const auto FindReadPoints = PickReverbBuild(FindReadPointsBaseline, FindReadPointsAvx2, FindReadPointsAvx512);

// The cubic through the four ring values u, t, r, o around a read point at
// fraction f past t, in one order of operations for every lane width.
// (Through references: the vector types' value passing differs between
// the builds.)
template <class T>
__attribute__((always_inline)) inline void Interpolate(const T& u, const T& t, const T& r, const T& o, const T& f,
                                                       T& y) {
    y = t + f * ((r - u) * 0.5f + f * (2.0f * r + u + 0.5f * (-5.0f * t - o + f * (o - u + 3.0f * (t - r)))));
}

// The four ring values of the samples j .. j + 3, each as one vector of
// their four samples: where each sample's four values start (u's index,
// lead added before the mask) worked out in integer lanes, then one load per
// sample where none of them wraps, turned into the four vectors.
// audio thread; allocates nothing; never waits
__attribute__((always_inline)) inline void FetchFour(const float* ring, int32_t mask, int32_t w, int32_t lead,
                                                     const int32_t* behind, int32_t j, lh::reverb::Float4& a,
                                                     lh::reverb::Float4& c, lh::reverb::Float4& e,
                                                     lh::reverb::Float4& h) {
    const __m128i points = _mm_add_epi32(_mm_set1_epi32(w + j + lead), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i at = _mm_and_si128(
        _mm_add_epi32(points, _mm_loadu_si128(reinterpret_cast<const __m128i*>(behind + j))), _mm_set1_epi32(mask));
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(at, _mm_set1_epi32(mask - 3))) == 0) {
        alignas(16) int32_t start[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(start), at);
        a = _mm_loadu_ps(ring + start[0]);
        c = _mm_loadu_ps(ring + start[1]);
        e = _mm_loadu_ps(ring + start[2]);
        h = _mm_loadu_ps(ring + start[3]);
        _MM_TRANSPOSE4_PS(a, c, e, h);
        return;
    }
    alignas(16) float v[4][4];
    for (int32_t l = 0; l < 4; ++l) {
        const int32_t p = w + j + l + behind[j + l] + lead;
        for (int32_t k = 0; k < 4; ++k) v[k][l] = ring[(p + k) & mask];
    }
    a = _mm_load_ps(v[0]);
    c = _mm_load_ps(v[1]);
    e = _mm_load_ps(v[2]);
    h = _mm_load_ps(v[3]);
}

// Whether the samples j .. j + L - 1 all read the same whole number of
// samples behind them and their values do not wrap: then sample j + l's
// four values are ring[s + l] .. ring[s + l + 3], so each of the four
// vectors is one load from s, s + 1, s + 2, s + 3. The sweep moves a read
// point by far less than a sample per sample, so nearly every group reads
// this way.
// audio thread; allocates nothing; never waits
template <int32_t L>
__attribute__((always_inline)) inline bool SharesItsStep(int32_t mask, int32_t w, int32_t lead, const int32_t* behind,
                                                         int32_t j, int32_t& s) {
    const __m128i first = _mm_set1_epi32(behind[j]);
    int bits = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(behind + j)), first));
    for (int32_t q = 4; q < L; q += 4)
        bits &= _mm_movemask_epi8(
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(behind + j + q)), first));
    s = (w + j + behind[j] + lead) & mask;
    return bits == 0xFFFF && s + L + 2 <= mask;
}

// The b inputs of a chunk into the ring from write position w, in at most
// two runs, the second after the ring wraps.
// audio thread; allocates nothing; never waits
void WriteInputs(float* ring, int32_t mask, int32_t w, const float* input, int32_t b) {
    const int32_t start = w & mask;
    const int32_t run = std::min(b, mask + 1 - start);
    std::memcpy(ring + start, input, sizeof(float) * size_t(run));
    std::memcpy(ring, input + run, sizeof(float) * size_t(b - run));
}

// One group of samples j .. j + L - 1 (Lanes: L floats): one plain load
// per interpolation vector where the group shares its step, else the four
// values of each four samples gathered (sixteen lanes: as two groups of
// eight).
// audio thread; allocates nothing; never waits
template <class Lanes>
__attribute__((always_inline)) inline void ReadGroup(const float* ring, int32_t mask, int32_t w, int32_t lead,
                                                     const int32_t* behind, const float* fraction, float* output,
                                                     int32_t j) {
    using lh::reverb::Float4;
    constexpr int32_t kLanes = sizeof(Lanes) / sizeof(float);
    Lanes u, t, r, o, f;
    int32_t s;
    if (SharesItsStep<kLanes>(mask, w, lead, behind, j, s)) {
        std::memcpy(&u, ring + s, sizeof u);
        std::memcpy(&t, ring + s + 1, sizeof t);
        std::memcpy(&r, ring + s + 2, sizeof r);
        std::memcpy(&o, ring + s + 3, sizeof o);
    } else if constexpr (kLanes == 16) {
        ReadGroup<lh::reverb::Float8>(ring, mask, w, lead, behind, fraction, output, j);
        ReadGroup<lh::reverb::Float8>(ring, mask, w, lead, behind, fraction, output, j + 8);
        return;
    } else {
        Float4 a, c, e, h;
        FetchFour(ring, mask, w, lead, behind, j, a, c, e, h);
        if constexpr (kLanes == 4) {
            u = a, t = c, r = e, o = h;
        } else {
            // The next four samples' vectors become the upper lanes.
            Float4 a2, c2, e2, h2;
            FetchFour(ring, mask, w, lead, behind, j + 4, a2, c2, e2, h2);
            u = __builtin_shufflevector(a, a2, 0, 1, 2, 3, 4, 5, 6, 7);
            t = __builtin_shufflevector(c, c2, 0, 1, 2, 3, 4, 5, 6, 7);
            r = __builtin_shufflevector(e, e2, 0, 1, 2, 3, 4, 5, 6, 7);
            o = __builtin_shufflevector(h, h2, 0, 1, 2, 3, 4, 5, 6, 7);
        }
    }
    std::memcpy(&f, fraction + j, sizeof f);
    Lanes y;
    Interpolate(u, t, r, o, f, y);
    std::memcpy(output + j, &y, sizeof y);
}

// Every point read lies 1 to 4 + 2 D samples behind its sample, so once
// the inputs of a chunk of at most (buffer size) - 4 - 2 D samples are in
// the ring, none of the chunk's reads meets a value written after it should
// be read or overwritten before: the chunk writes first and then reads,
// sample order kept, which lets the reads run several at once, interpolated
// in vector lanes straight out of the registers (Lanes: four, eight or
// sixteen floats; each lane rounds as one sample alone, so every build
// gives the same bits). Written before its read points are found, the
// chunk's inputs have left the store queue by the time they are read back,
// where a read straddling two of the copy's stores would wait for both. The
// output may be the input's buffer (its inputs are in the ring). behind and
// fraction hold b values rounded up to a multiple of four.
// audio thread; allocates nothing; never waits
template <class Lanes>
__attribute__((always_inline)) inline void ReadPointsBody(const float* ring, int32_t mask, int32_t w, int32_t lead,
                                                          const int32_t* behind, const float* fraction, float* output,
                                                          int32_t b) {
    constexpr int32_t kLanes = sizeof(Lanes) / sizeof(float);
    int32_t j = 0;
    for (; j + kLanes <= b; j += kLanes) ReadGroup<Lanes>(ring, mask, w, lead, behind, fraction, output, j);
    if constexpr (kLanes == 16)
        for (; j + 8 <= b; j += 8) ReadGroup<lh::reverb::Float8>(ring, mask, w, lead, behind, fraction, output, j);
    // The last samples four at a time too: lanes past the end read ring
    // values (every index is masked into the ring) and are dropped.
    for (; j < b; j += 4) {
        lh::reverb::Float4 u, t, r, o, f, y;
        FetchFour(ring, mask, w, lead, behind, j, u, t, r, o);
        std::memcpy(&f, fraction + j, sizeof f);
        Interpolate(u, t, r, o, f, y);
        std::memcpy(output + j, &y, sizeof(float) * size_t(std::min(4, b - j)));
    }
}

// Three builds: four lanes, eight for AVX2 processors and sixteen for
// AVX-512 ones.
void ReadPointsBaseline(const float* ring, int32_t mask, int32_t w, int32_t lead, const int32_t* behind,
                        const float* fraction, float* output, int32_t b) {
    ReadPointsBody<lh::reverb::Float4>(ring, mask, w, lead, behind, fraction, output, b);
}
__attribute__((target("avx2"))) void ReadPointsAvx2(const float* ring, int32_t mask, int32_t w, int32_t lead,
                                                    const int32_t* behind, const float* fraction, float* output,
                                                    int32_t b) {
    ReadPointsBody<lh::reverb::Float8>(ring, mask, w, lead, behind, fraction, output, b);
}
LH_REVERB_AVX512 void ReadPointsAvx512(const float* ring, int32_t mask, int32_t w, int32_t lead, const int32_t* behind,
                                       const float* fraction, float* output, int32_t b) {
    ReadPointsBody<lh::reverb::Float16>(ring, mask, w, lead, behind, fraction, output, b);
}
constinit const auto ReadPoints = PickReverbBuild(ReadPointsBaseline, ReadPointsAvx2, ReadPointsAvx512);

}  // namespace

void YReverbVibrato::ParseParameters(YString text) {
    Depth = Floored(std::min(text.ToDouble() * 0.001, kMaxDepth));
    const YString rate = ReverbFieldsAfterFirst(text);
    if (!rate.IsEmpty()) {
        Rate = Floored(std::min(rate.ToDouble(), kMaxRate));
        HasRate = true;
    }
}

void YReverbVibrato::TakeState(YReverbProcessor& old) {
    auto& previous = static_cast<YReverbVibrato&>(old);
    // Bind keeps the phases, and a ring whose size S stays keeps its values
    // (the last S inputs, all a read can reach, where the buffers differ).
    TakeReverbChannels(Phase, previous.Phase, [](double& phase, double& from) { phase = from; });
    TakeReverbChannels(GridOffset, previous.GridOffset, [](int32_t& offset, int32_t& from) { offset = from; });
    TakeReverbChannels(Rings, previous.Rings, [](Ring& ring, Ring& from) {
        const int32_t length = ring.Buffer.GetLength(), fromLength = from.Buffer.GetLength();
        if (ring.Size != from.Size || ring.Size > length || ring.Size > fromLength) return;
        if (length == fromLength) {
            std::copy(from.Buffer.begin(), from.Buffer.begin() + fromLength, ring.Buffer.begin());
            ring.WritePosition = from.WritePosition;
            return;
        }
        ring.WritePosition = 0;
        for (int32_t back = 1; back <= ring.Size; ++back)
            ring.Buffer[length - back] = from.Buffer[(from.WritePosition - back) & (fromLength - 1)];
    });
}

void YReverbVibrato::Reset() {
    for (Ring& ring : Rings) {
        ring.Buffer = YAlignedFloatBuffer();
        ring.WritePosition = 0;
        ring.Size = 0;
    }
    for (double& phase : Phase) phase = 0.0;
    for (int32_t& offset : GridOffset) offset = 0;
}

int32_t YReverbVibrato::GetDelayLength(int32_t channel) const {
    return channel < DepthSamples.GetCount() ? DepthSamples[channel] : 0;
}

void YReverbVibrato::Bind(int32_t channel, YReverbEngineState& state) {
    const double rate = state.Record.SampleRate;
    // Depth is at most 10 ms, so D stays small for any sane rate; an absurd
    // rate from outside is refused by the memory reservation.
    const double samples = std::nearbyint(Depth * rate);
    const int32_t depth = samples >= (1 << 24) ? (1 << 24) : std::max(1, static_cast<int32_t>(samples));
    const int32_t size = BufferSize(depth);
    state.ReserveDelayMemory(size);
    GrowReverbChannels(Rings, channel);
    GrowReverbChannels(DepthSamples, channel);
    GrowReverbChannels(Phase, channel);
    GrowReverbChannels(GridOffset, channel);
    GrowReverbChannels(PhaseStep, channel);
    DepthSamples[channel] = depth;
    Ring& ring = Rings[channel];
    const int32_t ringSize = RingSize(depth);
    const int32_t held = ring.Buffer.GetLength();
    if (ring.Size == ringSize && held >= ringSize && held != size) {
        // The ring stays, in a buffer of another size: its last S inputs
        // (all a read reaches) move to the new buffer's end, oldest first.
        float* values = ring.Buffer.Data();
        std::rotate(values, values + ring.WritePosition, values + held);
        if (size < held) std::memmove(values + size - ringSize, values + held - ringSize, sizeof(float) * ringSize);
        ring.Buffer.SetSize(size);
        values = ring.Buffer.Data();
        if (size > held) std::memmove(values + size - ringSize, values + held - ringSize, sizeof(float) * ringSize);
        std::fill(values, values + size - ringSize, 0.0f);
        ring.WritePosition = 0;
    } else if (ring.Buffer.SetSize(size) || ring.Size != ringSize) {
        std::fill(ring.Buffer.begin(), ring.Buffer.begin() + size, 0.0f);
        ring.WritePosition = 0;
    }
    ring.Size = ringSize;
    ring.BaseOffset = ringSize - 3.0;
    double hz = Rate;
    if (!HasRate) {
        const double u = state.DrawUniform();
        hz = u * u + 0.1;
    }
    PhaseStep[channel] = hz * kTwoPi / rate;
}

void YReverbVibrato::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    // A chunk's inputs must fit in the buffer ahead of its oldest read.
    if (channel >= Rings.GetCount() || Scratch == nullptr ||
        Rings[channel].Buffer.GetLength() < 2 * DepthSamples[channel] + 4 + kReadChunk) {
        CopyReverbSamples(input, output, n);
        return;
    }
    Ring& ring = Rings[channel];
    double phi = Phase[channel];
    int32_t offset = GridOffset[channel];
    const double delta = PhaseStep[channel];
    float* ringValues = ring.Buffer.Data();
    const int32_t mask = ring.Buffer.GetLength() - 1;
    // Sample j's first value lies S + 1 - behind[j] samples back: in a
    // buffer of mask + 1 values that is this lead (behind is at least 1).
    const int32_t lead = mask - ring.Size;
    int32_t w = ring.WritePosition;
    int32_t behind[kReadChunk];
    float fraction[kReadChunk];
    for (int32_t done = 0; done < n;) {
        const int32_t b = std::min({n - done, kPhaseGrid - offset, kReadChunk});
        // Read points for whole groups of eight lanes: those past b are
        // worked out and never used.
        const int32_t lanes = (b + 7) & ~7;
        WriteInputs(ringValues, mask, w, input + done, b);
        FindReadPoints(phi, offset, delta, DepthSamples[channel], ring.BaseOffset, lanes, behind, fraction);
        ReadPoints(ringValues, mask, w, lead, behind, fraction, output + done, b);
        w = (w + b) & mask;
        done += b;
        offset += b;
        if (offset == kPhaseGrid) {
            phi = std::fmod(phi + kPhaseGrid * delta, kTwoPi);
            offset = 0;
        }
    }
    ring.WritePosition = w;
    Phase[channel] = phi;
    GridOffset[channel] = offset;
}
