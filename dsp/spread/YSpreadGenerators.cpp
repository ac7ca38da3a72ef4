/*
 * Processes audio in place, in pieces of at most 1024 samples: each piece is averaged to mono,
 * turned into a side signal by all-pass sections or delay lines, filtered, then passed to Finish,
 * which shapes it, applies the gain and distributes it to the channels. Designs live in the
 * generator objects, while filter, delay and shaper memory lives in the state the caller passes,
 * so a design can change without losing the running signal. For the delay generator, Setup only
 * computes lengths; ApplyDelays must follow to bring them into the state's lines.
 */
#include "dsp/spread/YSpreadGenerators.h"

#include "dsp/filters/YBiquadDesign.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kHighPassFloor = 20.0;
// Just under 15000, so that a maximum frequency of exactly 15000 leaves the low-pass off.
constexpr double kLowPassOff = 14999.9999999999;

// The generators' shaper: soft curve 3 with half asymmetry, normalised.
void ConfigureShaper(YWaveShaper& shaper) {
    shaper.asymmetry = 0.5f;
    shaper.SetShape(2, 0, true, false);
}

bool DesignHighPass(YBiquad& section, double minFrequency, double sampleRate) {
    // Written as a negated comparison so that NaN also returns false. At 20 Hz or below the
    // section keeps its former coefficients, so callers must test the result before running it.
    if (!(minFrequency - 1e-10 > kHighPassFloor)) return false;
    section.Design(lh::dsp::kHighPass6, 0, minFrequency, sampleRate, 0.7);
    return true;
}

// Four lanes of the baseline build: the element-wise steps below round
// each sample exactly as one sample at a time would, at every processor
// level, and take one pass over the channels where one-per-step took three.
typedef float Lanes __attribute__((vector_size(16)));
constexpr int32_t kLanes = 4;

Lanes Load(const float* p) {
    Lanes v;
    // Copying the bytes puts no alignment demand on p, which may point anywhere inside a channel.
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

void Store(float* p, Lanes v) { __builtin_memcpy(p, &v, sizeof v); }

// x = (channel 0 + channel 1 + ...) x 1 / channelCount, added in channel order.
void MonoSum(float* const* channels, int32_t offset, int32_t n, int32_t channelCount, float* x) {
    // Needs at least one channel; Process and Follow return early otherwise.
    const float scale = 1.0f / static_cast<float>(channelCount);
    int32_t i = 0;
    // With n = 10 the vector loop takes samples 0 to 7 and the loop after it takes 8 and 9.
    for (; i + kLanes <= n; i += kLanes) {
        Lanes v = Load(channels[0] + offset + i);
        for (int32_t c = 1; c < channelCount; ++c) v += Load(channels[c] + offset + i);
        Store(x + i, v * scale);
    }
    for (; i < n; ++i) {
        float v = channels[0][offset + i];
        for (int32_t c = 1; c < channelCount; ++c) v += channels[c][offset + i];
        x[i] = v * scale;
    }
}

// Adds x x gain to the even channels and subtracts it from the odd ones,
// the product formed once per sample; a gain of 1 is no product.
void Distribute(float* const* channels, int32_t offset, int32_t n, int32_t channelCount, const float* x, bool scaled,
                float gain) {
    int32_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Lanes v = Load(x + i);
        if (scaled) v *= gain;
        for (int32_t c = 0; c < channelCount; ++c) {
            float* ch = channels[c] + offset + i;
            // With three channels, 0 and 2 gain the side signal and 1 loses it. With two, the
            // added and subtracted parts cancel in a later mono sum, apart from rounding.
            Store(ch, c % 2 == 0 ? Load(ch) + v : Load(ch) - v);
        }
    }
    for (; i < n; ++i) {
        float v = x[i];
        if (scaled) v *= gain;
        for (int32_t c = 0; c < channelCount; ++c) {
            float* ch = channels[c] + offset + i;
            *ch = c % 2 == 0 ? *ch + v : *ch - v;
        }
    }
}

// Moves a block ramp to the start of a piece: start 0 and step 0.001 at offset 1024 give start
// 1.024 with the same step.
YSpreadRamp At(YSpreadRamp r, int32_t offset) { return {r.start + offset * r.step, r.step}; }

// Shaper, gain and the distribution of the side signal to the channels.
void Finish(YWaveShaper& shaper, YWaveShaper::State& state, float* const* channels, int32_t offset, int32_t n,
            int32_t channelCount, float* x, YSpreadRamp gain, YSpreadRamp shape) {
    shaper.ProcessChannel(state, x, x, n, shape.start, std::fabs(shape.step) >= 1e-10f ? shape.step : 0.0);
    const bool ramped = std::fabs(gain.step) >= 1e-10f;
    if (ramped) VecMultiplyRamp(x, x, n, gain.start, gain.step);
    // After a ramp, x already carries the gain, so scaling here would apply it twice. A constant
    // gain is left to Distribute, which multiplies while it writes and saves a pass over x.
    Distribute(channels, offset, n, channelCount, x, !ramped && std::fabs(gain.start - 1) >= 1e-10f, gain.start);
}

}  // namespace

// ---------------------------------------------------------------- spectral

YSpectralSpreadGenerator::YSpectralSpreadGenerator() { ConfigureShaper(Shaper); }

void YSpectralSpreadGenerator::Setup(double sampleRate, int32_t bandCount, double minFrequency, double maxFrequency,
                                     double focus, double q) {
    sampleRate = std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : 44100.0;
    minFrequency = std::isfinite(minFrequency) ? std::clamp(minFrequency, 1.0, sampleRate / 3) : 20.0;
    maxFrequency = std::isfinite(maxFrequency) ? std::max(maxFrequency, minFrequency) : 20000.0;
    focus = std::isfinite(focus) ? std::clamp(focus, -10.0, 10.0) : 0.0;
    const double lo = std::log(minFrequency);
    // The top of the band range stays at or below a third of the sample rate, for example 14700 Hz
    // at 44100.
    const double hi = std::min(sampleRate / 3, maxFrequency);
    // Focus bends the spacing of the bands. Focus 0 gives exponent 1; focus 1 gives 1/8, which
    // moves the halfway band to 0.917 of the log range, towards the top; focus -1 gives 8 and
    // moves it to 0.004, towards the bottom.
    const double e = std::exp2(-3 * focus);
    BandCount = std::clamp(bandCount, 0, kMaxBands);
    for (int32_t i = 0; i < BandCount; ++i) {
        // Spacing is even in log frequency at focus 0: 4 bands from 100 to 1600 Hz fall at 100,
        // 200, 400 and 800. The upper limit itself gets no band, since i stays below BandCount.
        const double f = std::exp(lo + (std::log(hi) - lo) * std::pow(static_cast<double>(i) / BandCount, e));
        Bands[i].Design(lh::dsp::kAllPass, 0, f, sampleRate, q);
    }
    HighPassOn = DesignHighPass(HighPass, minFrequency, sampleRate);
    // Tests the requested maximum, not the limited hi: at 44100 a maximum of 20000 leaves the
    // filter off, although the bands stop at 14700.
    LowPassOn = maxFrequency < kLowPassOff;
    if (LowPassOn) LowPass.Design(lh::dsp::kLowPass6, 0, hi, sampleRate, 0.7);
}

void YSpectralSpreadGenerator::Process(YSpreadGeneratorState& state, float* const* channels, int32_t count,
                                       int32_t channelCount, YSpreadRamp gain, YSpreadRamp shape) {
    if (count <= 0 || channelCount <= 0) return;
    alignas(32) float x[kPiece];
    for (int32_t at = 0; at < count; at += kPiece) {
        // A block of 2500 samples runs as pieces of 1024, 1024 and 452; the states carry the
        // filters across the joins.
        const int32_t n = std::min(kPiece, count - at);
        MonoSum(channels, at, n, channelCount, x);
        if (BandCount > 0) BiquadCascadeFloat(Bands, state.bands, BandCount, x, x, n, false);
        if (HighPassOn) BiquadRunFloat(&HighPass, &state.highPass, x, x, n);
        if (LowPassOn) BiquadRunFloat(&LowPass, &state.lowPass, x, x, n);
        // A non-finite input costs this piece only, not the filters' future.
        lh::dsp::ScrubBiquadStates(state.bands, BandCount);
        lh::dsp::ScrubBiquadStates(&state.highPass, 1);
        lh::dsp::ScrubBiquadStates(&state.lowPass, 1);
        Finish(Shaper, state.shaper, channels, at, n, channelCount, x, At(gain, at), At(shape, at));
    }
}

namespace {

bool SameSection(const YBiquad& a, const YBiquad& b) {
    // Exact comparison of the five coefficients, without a tolerance: the smallest difference
    // counts as another design.
    return std::equal(a.coefficients, a.coefficients + 5, b.coefficients);
}

}  // namespace

// Compares just what Process would run: bands past BandCount and filters that are switched off may
// hold stale coefficients and are ignored. The shaper is not compared.
bool YSpectralSpreadGenerator::SameDesign(const YSpectralSpreadGenerator& other) const {
    if (BandCount != other.BandCount || HighPassOn != other.HighPassOn || LowPassOn != other.LowPassOn) return false;
    for (int32_t i = 0; i < BandCount; ++i) {
        if (!SameSection(Bands[i], other.Bands[i])) return false;
    }
    return (!HighPassOn || SameSection(HighPass, other.HighPass)) &&
           (!LowPassOn || SameSection(LowPass, other.LowPass));
}

void YSpectralSpreadGenerator::SwapDesign(YSpectralSpreadGenerator& other) {
    // Swaps the whole array, not just the first BandCount sections, because the two designs may
    // have different counts. The shapers stay where they are.
    for (int32_t i = 0; i < kMaxBands; ++i) std::swap(Bands[i], other.Bands[i]);
    std::swap(BandCount, other.BandCount);
    std::swap(HighPass, other.HighPass);
    std::swap(LowPass, other.LowPass);
    std::swap(HighPassOn, other.HighPassOn);
    std::swap(LowPassOn, other.LowPassOn);
}

// ---------------------------------------------------------------- delay-based

YDelaySpreadGenerator::YDelaySpreadGenerator() { ConfigureShaper(Shaper); }

namespace {

double UsableRate(double sampleRate) { return std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : 44100.0; }

}  // namespace

void YDelaySpreadGenerator::PrepareDelays(YDelaySpreadState& state, double sampleRate) const {
    // At 48000 the primary line is reserved for 48000 samples and the secondary for 96000, unless
    // kMaxLength is lower. The limits here must cover what Setup can compute, or ApplyDelays would
    // have to grow a line.
    const double longest = std::rint(std::min(UsableRate(sampleRate) / kMinFrequency, 1.0 * YDelayBuffer::kMaxLength));
    state.primary.Reserve(static_cast<int32_t>(longest));
    state.secondary.Reserve(
        static_cast<int32_t>(std::min(longest * kMaxSecondaryRatio, 1.0 * YDelayBuffer::kMaxLength)));
}

void YDelaySpreadGenerator::Setup(double sampleRate, double frequency, double secondaryRatio, double minFrequency) {
    sampleRate = UsableRate(sampleRate);
    frequency = std::isfinite(frequency) ? std::max(frequency, kMinFrequency) : 100.0;
    secondaryRatio = std::isfinite(secondaryRatio) ? std::clamp(secondaryRatio, 0.0, kMaxSecondaryRatio) : 0.0;
    PrimaryDelay = static_cast<int32_t>(std::rint(sampleRate / frequency));
    // At 48000, 100 Hz and ratio 0.5 give delays of 480 and 240 samples. The ratio applies to the
    // rounded primary delay, and a ratio of 0 still gives one sample.
    SecondaryDelay = std::max(1, static_cast<int32_t>(std::rint(PrimaryDelay * secondaryRatio)));
    HighPassOn = DesignHighPass(HighPass, minFrequency, sampleRate);
}

void YDelaySpreadGenerator::ApplyDelays(YDelaySpreadState& state) const {
    state.primary.SetLength(PrimaryDelay);
    state.secondary.SetLength(SecondaryDelay);
}

void YDelaySpreadGenerator::Process(YDelaySpreadState& state, float* const* channels, int32_t count,
                                    int32_t channelCount, YSpreadRamp gain, YSpreadRamp depth, YSpreadRamp shape) {
    if (count <= 0 || channelCount <= 0) return;
    alignas(32) float x[kPiece], y[kPiece];
    const bool secondary = std::fabs(depth.start) >= 1e-10f || std::fabs(depth.step) >= 1e-10f;
    for (int32_t at = 0; at < count; at += kPiece) {
        const int32_t n = std::min(kPiece, count - at);
        MonoSum(channels, at, n, channelCount, x);
        // The secondary line is fed from the primary's output, so y lags the mono sum by both
        // delays together.
        state.primary.ProcessInPlace(x, n);
        // The secondary line runs unheard at no depth: a depth that rises
        // from 0 then hears what it held, not the silence or the old signal
        // it would hold.
        state.secondary.Process(x, y, n);
        if (secondary) {
            // The negated start and step make the addition a subtraction: a depth of 0.5 leaves x
            // - 0.5 y.
            const YSpreadRamp d = At(depth, at);
            if (std::fabs(d.step) >= 1e-10f)
                VecAddScaledRamp(x, y, n, -d.start, -d.step);
            else
                VecAddScaled(x, y, n, -d.start);
        }
        if (HighPassOn) BiquadRunFloat(&HighPass, &state.highPass, x, x, n);
        lh::dsp::ScrubBiquadStates(&state.highPass, 1);
        Finish(Shaper, state.shaper, channels, at, n, channelCount, x, At(gain, at), At(shape, at));
    }
}

// Must feed the two lines in the same order as Process, the secondary from the primary's output,
// or their contents would not fit when Process resumes. The high-pass and shaper states are left
// as they were.
void YDelaySpreadGenerator::Follow(YDelaySpreadState& state, float* const* channels, int32_t count,
                                   int32_t channelCount) {
    if (count <= 0 || channelCount <= 0) return;
    alignas(32) float x[kPiece], y[kPiece];
    for (int32_t at = 0; at < count; at += kPiece) {
        const int32_t n = std::min(kPiece, count - at);
        MonoSum(channels, at, n, channelCount, x);
        state.primary.ProcessInPlace(x, n);
        state.secondary.Process(x, y, n);
    }
}
