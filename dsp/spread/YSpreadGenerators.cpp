#include "dsp/spread/YSpreadGenerators.h"

#include "dsp/filters/YBiquadDesign.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kHighPassFloor = 20.0;
constexpr double kLowPassOff = 14999.9999999999;

// The generators' shaper: soft curve 3 with half asymmetry, normalised.
void ConfigureShaper(YWaveShaper& shaper) {
    shaper.asymmetry = 0.5f;
    shaper.SetShape(2, 0, true, false);
}

bool DesignHighPass(YBiquad& section, double minFrequency, double sampleRate) {
    if (!(minFrequency - 1e-10 > kHighPassFloor)) return false;
    section.Design(lh::dsp::kHighPass6, 0, minFrequency, sampleRate, 0.7);
    return true;
}

void MonoSum(float* const* channels, int32_t offset, int32_t n, int32_t channelCount, float* x) {
    const float scale = 1.0f / static_cast<float>(channelCount);
    std::copy(channels[0] + offset, channels[0] + offset + n, x);
    for (int32_t c = 1; c < channelCount; ++c)
        for (int32_t i = 0; i < n; ++i) x[i] += channels[c][offset + i];
    for (int32_t i = 0; i < n; ++i) x[i] *= scale;
}

YSpreadRamp At(YSpreadRamp r, int32_t offset) { return {r.start + offset * r.step, r.step}; }

// Shaper, gain and the distribution of the side signal to the channels.
void Finish(YWaveShaper& shaper, YWaveShaper::State& state, float* const* channels, int32_t offset, int32_t n,
            int32_t channelCount, float* x, YSpreadRamp gain, YSpreadRamp shape) {
    shaper.ProcessChannel(state, x, x, n, shape.start, std::fabs(shape.step) >= 1e-10f ? shape.step : 0.0);
    if (std::fabs(gain.step) >= 1e-10f)
        VecMultiplyRamp(x, x, n, gain.start, gain.step);
    else if (std::fabs(gain.start - 1) >= 1e-10f)
        for (int32_t i = 0; i < n; ++i) x[i] *= gain.start;
    for (int32_t c = 0; c < channelCount; ++c) {
        float* ch = channels[c] + offset;
        if (c % 2 == 0)
            for (int32_t i = 0; i < n; ++i) ch[i] += x[i];
        else
            for (int32_t i = 0; i < n; ++i) ch[i] -= x[i];
    }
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
    const double hi = std::min(sampleRate / 3, maxFrequency);
    const double e = std::exp2(-3 * focus);
    BandCount = std::clamp(bandCount, 0, kMaxBands);
    for (int32_t i = 0; i < BandCount; ++i) {
        const double f = std::exp(lo + (std::log(hi) - lo) * std::pow(static_cast<double>(i) / BandCount, e));
        Bands[i].Design(lh::dsp::kAllPass, 0, f, sampleRate, q);
    }
    HighPassOn = DesignHighPass(HighPass, minFrequency, sampleRate);
    LowPassOn = maxFrequency < kLowPassOff;
    if (LowPassOn) LowPass.Design(lh::dsp::kLowPass6, 0, hi, sampleRate, 0.7);
}

void YSpectralSpreadGenerator::Process(YSpreadGeneratorState& state, float* const* channels, int32_t count,
                                       int32_t channelCount, YSpreadRamp gain, YSpreadRamp shape) {
    if (count <= 0 || channelCount <= 0) return;
    alignas(32) float x[kPiece];
    for (int32_t at = 0; at < count; at += kPiece) {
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

// ---------------------------------------------------------------- delay-based

YDelaySpreadGenerator::YDelaySpreadGenerator() { ConfigureShaper(Shaper); }

namespace {

double UsableRate(double sampleRate) { return std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : 44100.0; }

}  // namespace

void YDelaySpreadGenerator::PrepareDelays(YDelaySpreadState& state, double sampleRate) const {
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
        state.primary.ProcessInPlace(x, n);
        if (secondary) {
            state.secondary.Process(x, y, n);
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
