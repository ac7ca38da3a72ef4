// The gain, squared-gain, panorama and stereo-width operations that modules
// apply to their processed channels.
#include <algorithm>
#include <cmath>

#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YMixSupport.h"

namespace {

// Distance below which a gain, pan or width value counts as neutral, so that rounding residue in a
// parameter still takes the cheaper unchanged path.
constexpr double kUnchanged = 1e-10;

// A NaN on either side makes the comparison false and so counts as no difference.
bool Differs(double a, double b) { return std::fabs(a - b) >= kUnchanged; }

// Copies input to output, or adds it when accumulating; nothing when the
// two are the same buffer and nothing is added.
void Pass(const float* in, float* out, int32_t frames, bool accumulate) {
    if (accumulate) {
        for (int32_t i = 0; i < frames; ++i) {
            out[i] += in[i];
        }
    } else if (in != out) {
        // Only identical pointers are caught above; an output that starts inside the input range
        // breaks std::copy's precondition.
        std::copy(in, in + frames, out);
    }
}

// Each sample is read before its own slot is written, so in and out may be the same buffer.
// Accumulating in place then yields in * (1 + factor).
void Scale(const float* in, float* out, int32_t frames, float factor, bool accumulate) {
    if (accumulate) {
        for (int32_t i = 0; i < frames; ++i) {
            out[i] += in[i] * factor;
        }
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            out[i] = in[i] * factor;
        }
    }
}

// factors holds one multiplier per frame and must not be the output buffer, since callers reuse it
// for the next channel.
void ScaleBy(const float* in, const float* factors, float* out, int32_t frames, float scale, bool accumulate) {
    if (accumulate) {
        for (int32_t i = 0; i < frames; ++i) {
            out[i] += in[i] * factors[i] * scale;
        }
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            out[i] = in[i] * factors[i] * scale;
        }
    }
}

using lh::mix::PanSample;

// Whether the parameter's value changes within this block.
bool PerSample(const YTypedParameterItem& parameter) {
    return parameter.IsModulated() && parameter.GetModulator() != nullptr;
}

}  // namespace

// Overwrites the outputs with the inputs times the decibel gain and the linear scale. Channels at
// or past channelLimit are left untouched.
void YAudioPlugin::ApplyGainParameter(const YProcessingContext* context, const YTypedParameterItem& parameter,
                                      int32_t frames, double scale, const float* const* inputs, float* const* outputs,
                                      int32_t channelLimit) {
    const int32_t channels = std::min(channelLimit, activeChannels_);
    if (channels <= 0 || frames <= 0) {
        return;
    }
    // A block longer than the scratch buffer is not rendered per sample; it falls through to one
    // gain, read at frame 0 and held for the whole block.
    if (PerSample(parameter) && frames <= gainScratch_.GetCount()) {
        // The squared gain and the panorama render into this same buffer, so its contents hold
        // only until the next of these calls.
        float* factors = gainScratch_.Data();
        parameter.RenderBlock(context, frames, factors);
        for (int32_t i = 0; i < frames; ++i) {
            factors[i] = float(std::exp(factors[i] * kDecibelToLog));
        }
        const float s = Differs(scale, 1.0) ? float(scale) : 1.0f;
        for (int32_t c = 0; c < channels; ++c) {
            ScaleBy(inputs[c], factors, outputs[c], frames, s, false);
        }
        return;
    }
    const double g = parameter.GetModulatedValue(context, 0);
    for (int32_t c = 0; c < channels; ++c) {
        // Both values must be neutral to skip the multiply: 0 dB with a scale of 0.5 still has to
        // halve the signal.
        if (Differs(scale, 1.0) || Differs(g, 0.0)) {
            Scale(inputs[c], outputs[c], frames, float(std::exp(g * kDecibelToLog) * scale), false);
        } else {
            Pass(inputs[c], outputs[c], frames, false);
        }
    }
}

// Here the parameter is a linear value, not decibels, and its square is the factor: 0.5 gives
// 0.25, and the sign drops out.
void YAudioPlugin::ApplySquaredGainParameter(const YProcessingContext* context, const YTypedParameterItem& parameter,
                                             const float* const* inputs, float* const* outputs, int32_t frames,
                                             bool accumulate) {
    const int32_t channels = activeChannels_;
    if (channels <= 0 || frames <= 0) {
        return;
    }
    if (PerSample(parameter) && frames <= gainScratch_.GetCount()) {
        float* factors = gainScratch_.Data();
        parameter.RenderBlock(context, frames, factors);
        for (int32_t i = 0; i < frames; ++i) {
            // Squared once, ahead of the channel loop; doing it inside would square the factors
            // again for each further channel.
            factors[i] *= factors[i];
        }
        for (int32_t c = 0; c < channels; ++c) {
            ScaleBy(inputs[c], factors, outputs[c], frames, 1.0f, accumulate);
        }
        return;
    }
    const double v = parameter.GetModulatedValue(context, 0);
    for (int32_t c = 0; c < channels; ++c) {
        if (Differs(v, 1.0)) {
            Scale(inputs[c], outputs[c], frames, float(v * v), accumulate);
        } else {
            Pass(inputs[c], outputs[c], frames, accumulate);
        }
    }
}

void YAudioPlugin::ApplyPanorama(const YProcessingContext* context, const YTypedParameterItem& pan,
                                 const YTypedParameterItem& law, const float* const* inputs, float* const* outputs,
                                 int32_t frames, bool accumulate) {
    if (frames <= 0 || activeChannels_ <= 0) {
        return;
    }
    // Panning is defined for exactly two channels; other layouts pass through, still honouring
    // accumulate.
    if (activeChannels_ != 2) {
        for (int32_t c = 0; c < activeChannels_; ++c) {
            Pass(inputs[c], outputs[c], frames, accumulate);
        }
        return;
    }
    // The law is read once at frame 0 and holds for the block, even when the pan itself moves per
    // sample.
    const double lawFactor = PanLawLevel(law.GetModulatedValue(context, 0));
    const bool perSample = PerSample(pan) && frames <= gainScratch_.GetCount();
    double h = 0.0;
    if (perSample) {
        pan.RenderBlock(context, frames, gainScratch_.Data());
    } else {
        h = pan.GetModulatedValue(context, 0);
        // A centred pan that is constant over the block bypasses PanSample, so the law has no
        // effect on it.
        if (std::fabs(h) < kUnchanged) {
            Pass(inputs[0], outputs[0], frames, accumulate);
            Pass(inputs[1], outputs[1], frames, accumulate);
            return;
        }
    }
    // Per sample, reading both inputs before writing: in place is allowed.
    for (int32_t i = 0; i < frames; ++i) {
        float left = 0.0f;
        float right = 0.0f;
        PanSample(inputs[0][i], inputs[1][i], perSample ? gainScratch_[i] : h, lawFactor, left, right);
        if (accumulate) {
            outputs[0][i] += left;
            outputs[1][i] += right;
        } else {
            outputs[0][i] = left;
            outputs[1][i] = right;
        }
    }
}

// The sum of left and right is scaled by same + cross = level, their difference by same - cross =
// w * level. At c = -1, w is 0 and both gains are half of a +2.3 dB level, which is mono; at c =
// 1, w is 2 and d is -4.3 dB, giving 1.5 and -0.5 times the level; c = 0 gives 1 and 0.
void YAudioPlugin::StereoWidthGains(double c, double& same, double& cross) {
    const double w = 1.0 + c;
    const double d = c >= 0.0 ? 0.55 * c * c - 4.85 * c : -2.3 * c;
    const double level = std::exp(d * kDecibelToLog);
    same = 0.5 * (1.0 + w) * level;
    cross = 0.5 * (1.0 - w) * level;
}

// Works in place on the first two channels and leaves further ones alone. A modulated width is
// held constant over each modulation block rather than rendered per sample.
void YAudioPlugin::ApplyStereoWidth(const YProcessingContext* context, const YTypedParameterItem& width,
                                    float* const* channels, int32_t frames) {
    if (activeChannels_ < 2 || frames <= 0) {
        return;
    }
    // Unmodulated, the whole block is one piece.
    const int32_t step = PerSample(width) && modulationBlockSize_ > 0 ? modulationBlockSize_ : frames;
    for (int32_t start = 0; start < frames; start += step) {
        // The last piece may be short: 100 frames in steps of 32 end with a piece of 4.
        const int32_t n = std::min(step, frames - start);
        const double c = width.GetModulatedValue(context, start);
        // Skips this piece only, because a modulated width can leave zero in a later one.
        if (std::fabs(c) < kUnchanged) {
            continue;
        }
        double same = 1.0, cross = 0.0;
        StereoWidthGains(c, same, cross);
        float* l = channels[0] + start;
        float* r = channels[1] + start;
        for (int32_t i = 0; i < n; ++i) {
            // Both old samples are kept first, since the right output needs the left value that
            // the next write replaces.
            const double a = l[i];
            const double b = r[i];
            l[i] = float(same * a + cross * b);
            r[i] = float(cross * a + same * b);
        }
    }
}
