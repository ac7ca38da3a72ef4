#include "dsp/reverbnet/YReverbVibrato.h"

#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "platform/ipp/Vector.h"
#include "platform/ipp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kMaxDepth = 0.01;     // seconds
constexpr double kSmallest = 0.00001;  // depth (s) and rate (Hz) floor
constexpr double kMaxRate = 20000.0;   // Hz
constexpr double kTwoPi = 2.0 * std::numbers::pi;

static_assert(YReverbVibrato::kPhaseGrid <= kReverbPieceMax, "a grid segment fits one scratch buffer");

double Floored(double v) { return v > kSmallest ? v : kSmallest; }

// The smallest power of two above 2 D + 4: four interpolation points
// behind a read point at most 3 + 2 D samples back never reach the input.
int32_t RingSize(int32_t depth) {
    int32_t size = 1;
    while (size <= 2 * depth + 4) size *= 2;
    return size;
}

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
    const double depth = DepthSamples[channel];
    float* ringValues = ring.Buffer.Data();
    const int32_t size = ring.Buffer.GetLength();
    const int32_t mask = size - 1;
    int32_t w = ring.WritePosition;
    float* sines = ScratchBuffer(0);
    for (int32_t done = 0; done < n;) {
        const int32_t b = std::min(n - done, kPhaseGrid - offset);
        for (int32_t j = 0; j < b; ++j) sines[j] = static_cast<float>(phi + (offset + j) * delta);
        // One sine for every build: the C library's single-precision sine,
        // never a per-build vector approximation.
        lh::platform::ipp::Sin_32f(sines, sines, b);
        for (int32_t j = 0; j < b; ++j) {
            const double l = (static_cast<double>(sines[j]) - 1.0) * depth + ring.BaseOffset;
            const int32_t i = static_cast<int32_t>(l);
            const float f = static_cast<float>(l - i);
            const int32_t p = size + w + i;
            const float u = ringValues[(p - 1) & mask];
            const float t = ringValues[p & mask];
            const float r = ringValues[(p + 1) & mask];
            const float o = ringValues[(p + 2) & mask];
            const float x = input[done + j];
            output[done + j] =
                t + f * ((r - u) * 0.5f + f * (2.0f * r + u + 0.5f * (-5.0f * t - o + f * (o - u + 3.0f * (t - r)))));
            ringValues[w] = x;
            w = (w + 1) & mask;
        }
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
