// Buffer helpers that modules use between their channel buffers: copies,
// gain ramps that follow gain items without zipper noise, balance, dry/wet
// and two-source mixes, and stereo width.
#include <algorithm>
#include <cmath>

#include "platform/ipp/VectorMath.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YMixSupport.h"
#include "simd/kernels/KernelTable.h"

namespace ipp = lh::platform::ipp;
using lh::mix::Differs;
using lh::mix::kHalfPi;
using lh::mix::kUnchanged;
using lh::mix::PassChannel;

namespace {

// 10^((L - 6) / 20) as exp(L ln(10)/20 - 6 ln(10)/20): the law level of L dB.
constexpr double kSixDecibelsLog = 0.6907755278982137;
// A law this close to linear (6 dB) is the plain balance.
constexpr double kLinearLaw = 1e-5;
constexpr float kHalfRoot = 0.70710677f;

double ClampPosition(double p) { return std::clamp(p, -1.0, 1.0); }

// The way a balance ramp goes across a block: from the clamped previous
// position to the clamped new one. Limiting the raw change instead
// (P - Q) would let a previous value outside [-1, 1] carry the ramp past
// the new position, and the next block would jump back to it.
double LimitedTotal(double from, double to) { return ClampPosition(to) - from; }

// An item's value now and at the previous block; a moved item takes the
// new value as its previous one, so only this block ramps.
struct Change {
    double now;
    double before;
    bool moved;
};

Change TakeChange(YTypedParameterItem& item) {
    const Change change{item.Value().Get(), item.GetPrevious(), Differs(item.Value().Get(), item.GetPrevious())};
    if (change.moved) {
        item.SyncPrevious();
    }
    return change;
}

// The balance of ApplyBalance and ApplyBalanceWithLaw: a moved item ramps
// from its previous position, a centred one passes.
void Balance(YTypedParameterItem& item, double law, const float* inL, const float* inR, float* outL, float* outR,
             int32_t frames, bool accumulate) {
    if (frames <= 0) {
        return;
    }
    const bool withLaw = std::fabs(law - 1.0) >= kLinearLaw;
    const Change change = TakeChange(item);
    if (change.moved) {
        const double p0 = ClampPosition(change.before);
        const float step = float(LimitedTotal(p0, change.now) / frames);
        if (withLaw) {
            VecStereoPanLawRamp(outL, outR, inL, inR, frames, 1.0f, 0.0f, float(p0), step, float(law), 0.0f, accumulate,
                                nullptr);
        } else {
            VecStereoPanRamp(outL, outR, inL, inR, frames, 1.0f, 0.0f, float(p0), step, accumulate, nullptr);
        }
        return;
    }
    const double p = ClampPosition(change.now);
    if (std::fabs(p) < kUnchanged) {
        PassChannel(inL, outL, frames, accumulate);
        PassChannel(inR, outR, frames, accumulate);
    } else if (withLaw) {
        VecStereoPanLaw(outL, outR, inL, inR, frames, 1.0f, float(p), float(law), accumulate, nullptr);
    } else {
        VecStereoPan(outL, outR, inL, inR, frames, 1.0f, float(p), accumulate, nullptr);
    }
}

// sin and cos of the angles start + i step for i < n, by rotating four
// interleaved phasors in double precision: the per-sample work is four
// multiplies and two adds instead of two library calls, and over one chunk
// the rotation drifts by far less than a float's last bit.
void QuarterSines(double start, double step, int32_t n, float* sines, float* cosines) {
    // Four lanes of doubles, kept in registers across the loop.
    using Lanes = double __attribute__((vector_size(32)));
    constexpr int32_t kWays = 4;
    Lanes s, c;
    for (int32_t k = 0; k < kWays; ++k) {
        s[k] = std::sin(start + k * step);
        c[k] = std::cos(start + k * step);
    }
    const double rs = std::sin(kWays * step), rc = std::cos(kWays * step);
    int32_t i = 0;
    for (; i + kWays <= n; i += kWays) {
        for (int32_t k = 0; k < kWays; ++k) {
            sines[i + k] = float(s[k]);
            cosines[i + k] = float(c[k]);
        }
        const Lanes next = s * rc + c * rs;
        c = c * rc - s * rs;
        s = next;
    }
    for (int32_t k = 0; i < n; ++i, ++k) {
        sines[i] = float(s[k]);
        cosines[i] = float(c[k]);
    }
}

// target[c] = source[c] x sourceWeight + target[c] x targetWeight with
// per-sample weights that fill(start, n, targetWeights, sourceWeights)
// computes chunk by chunk into pooled scratch.
template <typename Fill>
void MixInChunks(const float* const* source, float* const* target, int32_t channels, int32_t frames, Fill fill) {
    const YMixScratch scratch(std::min(frames, YMixScratch::kChunk));
    float* targetWeights = scratch.Lane(0);
    float* sourceWeights = scratch.Lane(1);
    for (int32_t start = 0; start < frames; start += YMixScratch::kChunk) {
        const int32_t n = std::min(YMixScratch::kChunk, frames - start);
        fill(start, n, targetWeights, sourceWeights);
        for (int32_t c = 0; c < channels; ++c) {
            VecMixInPlaceGains(target[c] + start, source[c] + start, n, targetWeights, sourceWeights);
        }
    }
}

// The weights of a two-source mix at v (0 to 2), compensated or not.
void TwoSourceWeights(float v, bool compensate, float& wa, float& wb) {
    wa = std::min(v, 1.0f);
    wb = std::min(2.0f - v, 1.0f);
    if (compensate) {
        const float t = std::fabs(v - 1.0f);
        const float h = kHalfRoot - t * kHalfRoot + t;
        wa *= h;
        wb *= h;
    }
}

// out = in x (a + i d) with a and d rounded to float, on one channel or,
// given the second pair, on two in one pass (the ramp formed once); a
// steady unity gain copies, a steady zero clears.
[[gnu::always_inline]] inline void MultiplySegment(const float* in1, float* out1, const float* in2, float* out2,
                                                   int32_t frames, double start, double step) {
    const float a = float(start);
    const float d = float(step);
    if (std::fabs(d) >= kUnchanged) {
        VecMultiplyRampPair(out1, out2, in1, in2, frames, a, d);
    } else if (!Differs(a, 1.0)) {
        PassChannel(in1, out1, frames, false);
        if (out2 != nullptr) PassChannel(in2, out2, frames, false);
    } else if (a == 0.0f) {
        ipp::Zero_32f(out1, frames);
        if (out2 != nullptr) ipp::Zero_32f(out2, frames);
    } else {
        VecMultiplyRampPair(out1, out2, in1, in2, frames, a, 0.0f);
    }
}

}  // namespace

void YAudioPlugin::CopyChannels(const float* const* inputs, float* const* outputs, int32_t frames) const {
    for (int32_t c = 0; c < activeChannels_ && frames > 0; ++c) {
        PassChannel(inputs[c], outputs[c], frames, false);
    }
}

void YAudioPlugin::ClearChannels(float* const* buffers, int32_t frames) const {
    for (int32_t c = 0; c < activeChannels_ && frames > 0; ++c) {
        ipp::Zero_32f(buffers[c], frames);
    }
}

void YAudioPlugin::ScaleChannels(float* const* buffers, int32_t frames, float gain) const {
    for (int32_t c = 0; c < activeChannels_ && frames > 0; ++c) {
        ipp::MulC_32f_I(gain, buffers[c], frames);
    }
}

void YAudioPlugin::ApplyGainSegment(const float* input, float* output, int32_t frames, double start, double step,
                                    bool accumulate) {
    if (frames <= 0) {
        return;
    }
    if (!accumulate) {
        MultiplySegment(input, output, nullptr, nullptr, frames, start, step);
        return;
    }
    const double a = float(start);
    const double d = float(step);
    if (std::fabs(d) >= kUnchanged) {
        VecAddScaledRamp(output, input, frames, a, d);
    } else if (std::fabs(a) >= kUnchanged) {
        VecAddScaled(output, input, frames, float(a));
    }
}

void YAudioPlugin::ApplyGainSegments(const float* const* inputs, float* const* outputs, int32_t frames, double start,
                                     double step) const {
    if (frames <= 0) {
        return;
    }
    // The usual stereo layout first: one pass over the pair.
    if (activeChannels_ == 2) {
        MultiplySegment(inputs[0], outputs[0], inputs[1], outputs[1], frames, start, step);
        return;
    }
    int32_t c = 0;
    for (; c + 2 <= activeChannels_; c += 2) {
        MultiplySegment(inputs[c], outputs[c], inputs[c + 1], outputs[c + 1], frames, start, step);
    }
    if (c < activeChannels_) {
        MultiplySegment(inputs[c], outputs[c], nullptr, nullptr, frames, start, step);
    }
}

void YAudioPlugin::ApplyGainRampChannel(YValueParameterItem& gain, const float* input, float* output, int32_t frames,
                                        double scale, bool accumulate) {
    double a = 0.0, d = 0.0;
    gain.GetBlockRamp(frames, a, d, scale);
    ApplyGainSegment(input, output, frames, a, d, accumulate);
}

void YAudioPlugin::ApplyGainRamp(YValueParameterItem& gain, const float* const* inputs, float* const* outputs,
                                 int32_t frames, double scale, bool accumulate) const {
    double a = 0.0, d = 0.0;
    gain.GetBlockRamp(frames, a, d, scale);
    if (!accumulate) {
        ApplyGainSegments(inputs, outputs, frames, a, d);
        return;
    }
    for (int32_t c = 0; c < activeChannels_; ++c) {
        ApplyGainSegment(inputs[c], outputs[c], frames, a, d, true);
    }
}

void YAudioPlugin::ApplyGainRampInPlace(YValueParameterItem& gain, float* const* buffers, int32_t frames,
                                        double scale) const {
    ApplyGainRamp(gain, buffers, buffers, frames, scale, false);
}

void YAudioPlugin::ApplyGainRampPower(YValueParameterItem& gain, float* const* buffers, int32_t frames, double scale,
                                      double exponent) const {
    double a = 0.0, d = 0.0;
    const bool ramping = gain.GetBlockRamp(frames, a, d, scale);
    double start = a, step = 0.0;
    if (ramping) {
        const double end = a + frames * d;
        start = std::exp(exponent * std::log(a));
        step = frames > 0 ? (std::exp(exponent * std::log(end)) - start) / frames : 0.0;
    } else if (Differs(a, 1.0)) {
        start = std::pow(a, exponent);
    }
    ApplyGainSegments(buffers, buffers, frames, start, step);
}

void YAudioPlugin::ApplyBalance(YTypedParameterItem& balance, const float* inL, const float* inR, float* outL,
                                float* outR, int32_t frames, bool accumulate) {
    Balance(balance, 1.0, inL, inR, outL, outR, frames, accumulate);
}

void YAudioPlugin::ApplyBalanceWithLaw(YTypedParameterItem& balance, const YTypedParameterItem& law, const float* inL,
                                       const float* inR, float* outL, float* outR, int32_t frames, bool accumulate) {
    const double level = std::exp(law.Value().Get() * kDecibelToLog - kSixDecibelsLog);
    Balance(balance, level, inL, inR, outL, outR, frames, accumulate);
}

void YAudioPlugin::ApplyGainAndBalance(YValueParameterItem& gain, YTypedParameterItem& balance,
                                       const float* const* inputs, float* const* outputs, int32_t frames, double scale,
                                       double offset, bool accumulate) const {
    if (activeChannels_ != 2) {
        ApplyGainRamp(gain, inputs, outputs, frames, scale, accumulate);
        return;
    }
    const Change change = TakeChange(balance);
    double position = ClampPosition(change.now + offset);
    double positionStep = 0.0;
    if (change.moved) {
        position = ClampPosition(change.before + offset);
        positionStep = frames > 0 ? LimitedTotal(position, change.now + offset) / frames : 0.0;
    } else if (std::fabs(position) < kUnchanged) {
        ApplyGainRamp(gain, inputs, outputs, frames, scale, accumulate);
        return;
    }
    double a = 0.0, d = 0.0;
    const bool ramping = gain.GetBlockRamp(frames, a, d, scale);
    if (frames <= 0) {
        return;
    }
    if (ramping || positionStep != 0.0) {
        VecStereoPanRamp(outputs[0], outputs[1], inputs[0], inputs[1], frames, float(a), float(d), float(position),
                         float(positionStep), accumulate, nullptr);
    } else {
        VecStereoPan(outputs[0], outputs[1], inputs[0], inputs[1], frames, float(a), float(position), accumulate,
                     nullptr);
    }
}

void YAudioPlugin::MixDryWet(YTypedParameterItem& mix, const float* const* dry, float* const* wet, int32_t frames,
                             bool equalPower) const {
    const int32_t channels = activeChannels_;
    if (frames <= 0 || channels <= 0) {
        return;
    }
    const Change change = TakeChange(mix);
    if (change.moved) {
        const double step = (change.now - change.before) / frames;
        MixInChunks(dry, wet, channels, frames, [&](int32_t start, int32_t n, float* wetWeights, float* dryWeights) {
            const double position = change.before + start * step;
            if (equalPower) {
                QuarterSines(position * kHalfPi, step * kHalfPi, n, wetWeights, dryWeights);
            } else {
                VecRampFill(wetWeights, n, position, step);
                VecConstantMinus(dryWeights, wetWeights, n, 1.0f);
            }
        });
        return;
    }
    if (!Differs(change.now, 1.0)) {
        return;
    }
    const float angle = float(change.now * kHalfPi);
    const float wetWeight = equalPower ? std::sin(angle) : float(change.now);
    const float dryWeight = equalPower ? std::cos(angle) : float(1.0 - change.now);
    for (int32_t c = 0; c < channels; ++c) {
        VecMixInPlace(wet[c], dry[c], frames, wetWeight, dryWeight);
    }
}

void YAudioPlugin::MixTwoSources(YTypedParameterItem& item, const float* const* a, float* const* b, int32_t frames,
                                 bool compensate) const {
    const int32_t channels = activeChannels_;
    if (frames <= 0 || channels <= 0) {
        return;
    }
    const Change change = TakeChange(item);
    if (change.moved) {
        const double step = (change.now - change.before) / frames;
        MixInChunks(a, b, channels, frames, [&](int32_t start, int32_t n, float* weightsB, float* weightsA) {
            for (int32_t i = 0; i < n; ++i) {
                TwoSourceWeights(float(change.before + (start + i) * step), compensate, weightsA[i], weightsB[i]);
            }
        });
        return;
    }
    if (std::fabs(change.now) < kUnchanged) {
        return;
    }
    float wa, wb;
    TwoSourceWeights(float(change.now), compensate, wa, wb);
    for (int32_t c = 0; c < channels; ++c) {
        VecMixInPlace(b[c], a[c], frames, wb, wa);
    }
}

void YAudioPlugin::ApplyStereoRamp(YTypedParameterItem& width, float* const* buffers, int32_t frames,
                                   bool equalPower) const {
    if (activeChannels_ < 2 || frames <= 0) {
        return;
    }
    float* left = buffers[0];
    float* right = buffers[1];
    const Change change = TakeChange(width);
    if (change.moved) {
        VecStereoWidthRamp(left, right, left, right, frames, change.before + 1.0, (change.now - change.before) / frames,
                           equalPower);
    } else if (std::fabs(change.now) >= kUnchanged) {
        VecStereoWidth(left, right, left, right, frames, float(change.now + 1.0), equalPower);
    }
}
