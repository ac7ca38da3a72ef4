/*
 * Shapes onsets by following each sample's power with one running mean, feeding the root of that
 * mean into a second, and turning a rise of the second into a gain. Bind sizes the rings and
 * derives the constants, Step advances a detector by one sample, and ComputeGains maps its output
 * to gains that the process methods multiply in. Detectors keep state between calls, so samples
 * must pass through them once and in order; a linked call advances channel 0's detector alone.
 */
#include "dsp/reverbnet/YReverbTransient.h"

#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbLimits.h"
#include "dsp/reverbnet/YReverbParser.h"

#include <algorithm>
#include <utility>
#include <cmath>

namespace {

constexpr double kMinWindow = 0.001;     // s
constexpr double kMinFastWindow = 0.01;  // s
constexpr double kMaxGainDb = 100.0;     // either way
constexpr double kDecibelsPerField = 20.0;
constexpr double kLn10Over20 = 0.11512925464970228;
constexpr double kRateReference = 44100.0;
constexpr double kRatioFloor = 1e-8;

// The detector's ceiling for a window t (s), a fitted polynomial.
double CeilingOf(double t) {
    const double c[] = {0.01040297688, -0.354776623542, 9.19609538838, -139.423931897,
                        1110.73858786, -4340.17949486,  6571.60321045};
    double p = 0.0;
    // Horner's scheme, so c[i] belongs to t to the power i. The default window of 0.05 s gives
    // about 0.0039.
    for (int32_t i = 6; i >= 0; --i) p = p * t + c[i];
    return p;
}

int32_t SamplesOf(double seconds, double rate) {
    // At least one sample, so a ring is never empty; 0.05 s at 44100 Hz gives 2205.
    return std::max(1, static_cast<int32_t>(std::nearbyint(seconds * rate)));
}

}  // namespace

void YReverbRunningMean::SetLength(int32_t length) {
    Values.SetCount(0);
    Values.SetCount(std::max(length, 1));
    Sum = 0.0;
    Reciprocal = 1.0 / Values.GetCount();
    Position = 0;
}

void YReverbRunningMean::Free() {
    // Dropping the storage makes IsReady false, so processing passes the input through until Bind
    // sizes the rings again.
    Values = YArray<float, 0, YArrayAligned>();
    Sum = 0.0;
    Position = 0;
}

double YReverbTransientDetector::Step(double square) {
    const double ms = Fast.Push(static_cast<float>(square)) * Fast.Reciprocal;
    // Rounding in the running sum can leave it slightly below zero, where the root would be NaN.
    LastRms = std::sqrt(std::max(ms, 0.0));
    // Read before the push, since the ratio compares the slow mean just before and just after this
    // sample.
    const double before = Slow.Sum;
    const double after = Slow.Push(static_cast<float>(LastRms));
    // With both sides floored, silence gives a ratio of 1 and no output instead of 0 / 0.
    const double ratio =
        std::max(after * Slow.Reciprocal, kRatioFloor) / std::max(before * Slow.Reciprocal, kRatioFloor);
    double f = 0.0;
    // At twice the reference rate a given rise is spread over twice the samples, so each step is
    // about half as large and RateScale doubles it.
    if (ratio > 1.0) f = static_cast<float>(std::min((ratio - 1.0) * RateScale, Ceiling));
    // A new peak takes over at once; otherwise the held value falls by the release factor, and a
    // factor of 0 follows f directly.
    Held = std::max(ReleaseCoefficient * Held, f);
    return Held;
}

void YReverbTransient::ParseParameters(YString text) {
    // A field of -0.3 means -6 dB.
    TransientGain = std::clamp(kDecibelsPerField * text.ToDouble(), -kMaxGainDb, kMaxGainDb);
    if (DropParameterField(text)) return;
    Release = std::max(text.ToDouble(), 0.0);
    if (DropParameterField(text)) return;
    const double window = text.ToDouble();
    // Written so that a NaN also fails the comparison and falls back to the minimum window.
    Window = std::min(window > kMinWindow ? window : kMinWindow, kReverbMaxTransientWindow);
    if (DropParameterField(text)) return;
    Linked = !(text.Length() > 0 && text.CharAt(0) == '0');
}

void YReverbTransient::Setup(const YReverbBuildRecord& record, YReverbDrawCounts&) {
    if (Linked && record.ChannelCount > 1) JointChannels = true;
}

void YReverbTransient::Reset() {
    for (YReverbTransientDetector& d : Detectors) {
        d.Fast.Free();
        d.Slow.Free();
    }
}

void YReverbTransient::Bind(int32_t channel, YReverbEngineState& state) {
    GrowReverbChannels(Detectors, channel);
    // Every channel gets a detector of its own, linked or not: a caller that
    // drives the channels one at a time then still gets gains of the samples
    // it passes.
    const double rate = state.Record.SampleRate;
    YReverbTransientDetector& d = Detectors[channel];
    d.Window = Window;
    d.Release = Release;
    d.SampleRate = rate;
    d.RateScale = rate / kRateReference;
    // Means of an unchanged length run on: started from silence, the slow
    // one would take the running level for a sudden rise.
    const int32_t fast = SamplesOf(std::max(Window, kMinFastWindow), rate);
    const int32_t slow = SamplesOf(Window, rate);
    if (d.Fast.Values.GetCount() != fast || d.Slow.Values.GetCount() != slow) {
        d.Fast.SetLength(fast);
        d.Slow.SetLength(slow);
        d.LastRms = d.Held = 0.0;
    }
    d.Ceiling = CeilingOf(Window);
    const double samples = rate * Release;
    // The held value falls to 1/e over the release time: 0.1 s at 44100 Hz is 4410 samples. A
    // release of zero gives a factor of 0.
    d.ReleaseCoefficient = std::fabs(samples) >= 1e-10 ? std::exp(-1.0 / samples) : 0.0;
}

void YReverbTransient::TakeState(YReverbProcessor& old) {
    auto& previous = static_cast<YReverbTransient&>(old);
    TakeReverbChannels(
        Detectors, previous.Detectors, [](YReverbTransientDetector& mine, YReverbTransientDetector& theirs) {
            if (mine.Fast.Values.GetCount() != theirs.Fast.Values.GetCount() ||
                mine.Slow.Values.GetCount() != theirs.Slow.Values.GetCount())
                return;
            for (auto [to, from] : {std::pair{&mine.Fast, &theirs.Fast}, std::pair{&mine.Slow, &theirs.Slow}}) {
                std::copy(from->Values.begin(), from->Values.end(), to->Values.begin());
                // Sum and Position must travel with the values, because Push subtracts the entry
                // at Position from Sum.
                to->Sum = from->Sum;
                to->Position = from->Position;
            }
            mine.LastRms = theirs.LastRms;
            mine.Held = theirs.Held;
        });
}

void YReverbTransient::ComputeGains(int32_t channel, const float* input, float* gains, int32_t n) {
    YReverbTransientDetector& d = Detectors[channel];
    // At the ceiling the gain is TransientGain dB; with no rise it is 1.
    const double span = std::log(d.Ceiling + 1.0);
    // Scales the exponent so that (Ceiling + 1)^k equals the decibel gain: -6 dB gives about
    // 0.501. A span that is not positive gives k = 0 and thus a gain of 1.
    const double k = span > 1e-12 ? TransientGain * kLn10Over20 / span : 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double x = input[i];
        const double y = d.Step(x * x);
        // Without a rise the gain is exactly 1: the power is skipped.
        gains[i] = y != 0.0 ? static_cast<float>(std::pow(y + 1.0, k)) : 1.0f;
    }
}

void YReverbTransient::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    if (channel >= Detectors.GetCount() || !Detectors[channel].Fast.IsReady() || Scratch == nullptr) {
        CopyReverbSamples(input, output, n);
        return;
    }
    float* gains = ScratchBuffer(0);
    // All gains are computed before any output is written, so processing in place is possible.
    ComputeGains(channel, input, gains, n);
    for (int32_t i = 0; i < n; ++i) output[i] = input[i] * gains[i];
}

void YReverbTransient::ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) {
    if (!Linked || channels < 2) {
        YReverbProcessor::ProcessChannels(inputs, outputs, n, channels);
        return;
    }
    // Only detector 0 has to be ready, as it alone supplies the gains below.
    if (Detectors.GetCount() < channels || !Detectors[0].Fast.IsReady() || Scratch == nullptr) {
        for (int32_t c = 0; c < channels; ++c) CopyReverbSamples(inputs[c], outputs[c], n);
        return;
    }
    float* gains = ScratchBuffer(0);
    ComputeGains(0, inputs[0], gains, n);
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t i = 0; i < n; ++i) outputs[c][i] = inputs[c][i] * gains[i];
    }
}
