#include "dsp/reverbnet/YReverbVibrato.h"

#include "dsp/reverbnet/YReverbBuilds.h"
#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbMath.h"
#include "dsp/reverbnet/YReverbParser.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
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

double Floored(double v) { return v > kSmallest ? v : kSmallest; }

// The smallest power of two above 2 D + 4: four interpolation points
// behind a read point at most 3 + 2 D samples back never reach the input.
int32_t RingSize(int32_t depth) {
    int32_t size = 1;
    while (size <= 2 * depth + 4) size *= 2;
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

// The body in two builds: the second, for AVX2 processors, runs four lanes
// at once; without fused multiply-adds its bits are the first build's.
void FindReadPointsBaseline(double phi, int32_t offset, double delta, double depth, double base, int32_t b,
                            int32_t* behind, float* fraction) {
    FindReadPointsBody(phi, offset, delta, depth, base, b, behind, fraction);
}
__attribute__((target("avx2"))) void FindReadPointsAvx2(double phi, int32_t offset, double delta, double depth,
                                                        double base, int32_t b, int32_t* behind, float* fraction) {
    FindReadPointsBody(phi, offset, delta, depth, base, b, behind, fraction);
}
const auto FindReadPoints = PickReverbBuild(FindReadPointsBaseline, FindReadPointsAvx2);

// Every point read lies 1 to 4 + 2 D samples behind its sample, so once
// the inputs of a group of at most S - 4 - 2 D samples are in the ring,
// none of the group's reads meets a value written after it should be read
// or overwritten before: the group writes first and then reads, sample
// order kept, which lets the reads run several at once: the ring values
// are fetched first (the four of a sample in one load where they do not
// wrap, four samples' loads turned into four vectors), then the
// interpolations run as one loop of vector lanes. Input and output may be
// one buffer. b <= kReadChunk.
// audio thread; allocates nothing; never waits
__attribute__((always_inline)) inline void ReadAndWriteBody(float* ring, int32_t mask, int32_t depth, int32_t w,
                                                            const int32_t* behind, const float* fraction,
                                                            const float* input, float* output, int32_t b) {
    alignas(32) float u[kReadChunk], t[kReadChunk], r[kReadChunk], o[kReadChunk];
    const int32_t group = mask + 1 - 4 - 2 * depth;
    for (int32_t first = 0; first < b; first += group) {
        const int32_t g = std::min(group, b - first);
        for (int32_t j = first; j < first + g; ++j) ring[(w + j) & mask] = input[j];
        const auto fetch = [&](int32_t j) {
            const int32_t p = w + j + behind[j] + mask + 1;
            u[j] = ring[(p - 1) & mask];
            t[j] = ring[p & mask];
            r[j] = ring[(p + 1) & mask];
            o[j] = ring[(p + 2) & mask];
        };
        int32_t j = first;
        for (; j + 4 <= first + g; j += 4) {
            // Where each sample's four values start (u's index).
            int32_t at[4];
            bool wraps = false;
            for (int32_t l = 0; l < 4; ++l) {
                at[l] = (w + j + l + behind[j + l] + mask) & mask;
                wraps = wraps || at[l] > mask - 3;
            }
            if (wraps) {
                for (int32_t l = 0; l < 4; ++l) fetch(j + l);
                continue;
            }
            __m128 a = _mm_loadu_ps(ring + at[0]), c = _mm_loadu_ps(ring + at[1]);
            __m128 e = _mm_loadu_ps(ring + at[2]), h = _mm_loadu_ps(ring + at[3]);
            _MM_TRANSPOSE4_PS(a, c, e, h);
            _mm_storeu_ps(u + j, a);
            _mm_storeu_ps(t + j, c);
            _mm_storeu_ps(r + j, e);
            _mm_storeu_ps(o + j, h);
        }
        for (; j < first + g; ++j) fetch(j);
    }
    for (int32_t j = 0; j < b; ++j) {
        const float f = fraction[j];
        output[j] =
            t[j] +
            f * ((r[j] - u[j]) * 0.5f +
                 f * (2.0f * r[j] + u[j] + 0.5f * (-5.0f * t[j] - o[j] + f * (o[j] - u[j] + 3.0f * (t[j] - r[j])))));
    }
}

// Two builds, as FindReadPoints; the second runs eight lanes at once.
void ReadAndWriteBaseline(float* ring, int32_t mask, int32_t depth, int32_t w, const int32_t* behind,
                          const float* fraction, const float* input, float* output, int32_t b) {
    ReadAndWriteBody(ring, mask, depth, w, behind, fraction, input, output, b);
}
__attribute__((target("avx2"))) void ReadAndWriteAvx2(float* ring, int32_t mask, int32_t depth, int32_t w,
                                                      const int32_t* behind, const float* fraction, const float* input,
                                                      float* output, int32_t b) {
    ReadAndWriteBody(ring, mask, depth, w, behind, fraction, input, output, b);
}
const auto ReadAndWrite = PickReverbBuild(ReadAndWriteBaseline, ReadAndWriteAvx2);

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
    // Bind keeps the phases, and a ring whose size stays keeps its values.
    TakeReverbChannels(Phase, previous.Phase, [](double& phase, double& from) { phase = from; });
    TakeReverbChannels(GridOffset, previous.GridOffset, [](int32_t& offset, int32_t& from) { offset = from; });
    TakeReverbChannels(Rings, previous.Rings, [](Ring& ring, Ring& from) {
        if (ring.Buffer.GetLength() != from.Buffer.GetLength()) return;
        std::copy(from.Buffer.begin(), from.Buffer.begin() + from.Buffer.GetLength(), ring.Buffer.begin());
        ring.WritePosition = from.WritePosition;
    });
}

void YReverbVibrato::Reset() {
    for (Ring& ring : Rings) {
        ring.Buffer = YAlignedFloatBuffer();
        ring.WritePosition = 0;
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
    const int32_t size = RingSize(depth);
    state.ReserveDelayMemory(size);
    GrowReverbChannels(Rings, channel);
    GrowReverbChannels(DepthSamples, channel);
    GrowReverbChannels(Phase, channel);
    GrowReverbChannels(GridOffset, channel);
    GrowReverbChannels(PhaseStep, channel);
    DepthSamples[channel] = depth;
    Ring& ring = Rings[channel];
    if (ring.Buffer.SetSize(size)) {
        std::fill(ring.Buffer.begin(), ring.Buffer.begin() + size, 0.0f);
        ring.WritePosition = 0;
    }
    ring.BaseOffset = size - 3.0;
    double hz = Rate;
    if (!HasRate) {
        const double u = state.DrawUniform();
        hz = u * u + 0.1;
    }
    PhaseStep[channel] = hz * kTwoPi / rate;
}

void YReverbVibrato::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    if (channel >= Rings.GetCount() || Rings[channel].Buffer.GetLength() < 4 || Scratch == nullptr) {
        CopyReverbSamples(input, output, n);
        return;
    }
    Ring& ring = Rings[channel];
    double phi = Phase[channel];
    int32_t offset = GridOffset[channel];
    const double delta = PhaseStep[channel];
    float* ringValues = ring.Buffer.Data();
    const int32_t mask = ring.Buffer.GetLength() - 1;
    int32_t w = ring.WritePosition;
    int32_t behind[kReadChunk];
    float fraction[kReadChunk];
    for (int32_t done = 0; done < n;) {
        const int32_t b = std::min({n - done, kPhaseGrid - offset, kReadChunk});
        FindReadPoints(phi, offset, delta, DepthSamples[channel], ring.BaseOffset, b, behind, fraction);
        ReadAndWrite(ringValues, mask, DepthSamples[channel], w, behind, fraction, input + done, output + done, b);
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
