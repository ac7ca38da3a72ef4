/*
 * Makes two noise sources for the reverb network: one overwrites its output with uniform noise,
 * the other convolves each channel with a generated decaying response. For the second, Bind
 * gathers the settings through SettingsFor, has Generate fill a response and hands it to the
 * channel's convolution plan, which ProcessChannel then runs. A ResponseLength below 1 marks a
 * channel as unbuilt; ProcessChannel passes its input through and TakeState skips it.
 * ParseParameters has to come before Bind for its overrides to count, and Bind before TakeState,
 * which reads the RampLength that Bind sets.
 */
#include "dsp/reverbnet/YReverbNoise.h"

#include "dsp/filters/YBiquadDesign.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "dsp/reverbnet/YReverbRandom.h"
#include "platform/Clock.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

// The baseline build of the section kernel: the same response everywhere.
namespace exact = lh::simd::baseline;

namespace {

constexpr double kTolerance = 1e-10;
constexpr double kMaxTailTime = 60.0;  // s
// The natural logarithm of 1000: exp(-kLn1000) is 0.001, which is 60 dB down.
constexpr double kLn1000 = 6.907755278982137;
// The sweeps run in ln Hz; the high cut starts from 20000 Hz and the low cut from 20 Hz.
constexpr double kLn20000 = 9.903487552536127;
constexpr double kLn20 = 2.995732273553991;
// Corners at or beyond these leave the response unfiltered.
constexpr double kTopCorner = 19999.9999;
constexpr double kBottomCorner = 20.0001;
// The corners move once per sweep block.
constexpr int32_t kSweepBlock = 256;
// Off-switched damping puts the corners where no filter runs.
constexpr double kNoHighCut = 100000.0;
// Corners below this (a damping frequency of 0) are taken as this.
constexpr double kLowestCorner = 1.0;
// A carry budget past this asks for all of a carry at once (offline), the
// lines having taken what they carried from an unbounded one.
constexpr int64_t kWholeCarry = INT64_MAX / 2;

bool Differ(double a, double b) { return std::fabs(a - b) >= kTolerance; }

// Filters the response in place with a section whose corner sweeps from
// `fromLog` (ln Hz) at the start to `toLog` at the end, curved by the power
// `shape` of the position.
void SweepFilter(float* r, int32_t n, int32_t type, double q, double rate, double fromLog, double toLog, float shape) {
    YBiquad section{};
    // Kept across the blocks, so the filter runs on without a break while its corner moves.
    BiquadState memory{};
    for (int32_t o = 0; o < n; o += kSweepBlock) {
        // The position is that of the block's start and stays below 1. From 20000 Hz to 2000 Hz
        // with shape 1, a block at position 0.5 gets sqrt(20000 x 2000), about 6325 Hz.
        const double position = static_cast<double>(o) / n;
        const double f = std::exp(fromLog + std::pow(position, static_cast<double>(shape)) * (toLog - fromLog));
        section.Design(type, 0.0, f, rate, q);
        exact::BiquadRunFloat(&section, &memory, r + o, r + o, std::min(kSweepBlock, n - o));
    }
}

}  // namespace

YReverbNoise::YReverbNoise() : NoiseState(lh::platform::Milliseconds()) {}

// Ignores the input. The channels draw in turn from one NoiseState, so two channels called with n
// = 64 get successive stretches of the sequence, not the same noise.
void YReverbNoise::ProcessChannel(int32_t, const float*, float* output, int32_t n) {
    for (int32_t i = 0; i < n; ++i) output[i] = static_cast<float>(ReverbUniform(NoiseState));
}

void YReverbNoiseResponse::Generate(float* r) const {
    const int32_t n = ResponseLength;
    if (n < 1) return;
    // A shape of 0 gives the exponent 1, a decay that is straight in dB; a shape of 1 gives 4.
    // Halfway through the response the exponent 1 is 30 dB down, and 4 only 3.75 dB.
    const float e = static_cast<float>(std::exp2(2.0 * EnvelopeShape));
    // Draws from a copy of the seed, so equal settings and seed give the same response again. Bind
    // relies on this when it keeps a response whose settings have not changed.
    uint64_t h = NoiseSeed;
    r[0] = 0.0f;
    if (e >= 1e-8f) {
        for (int32_t i = 1; i < n; ++i) {
            const double s = ReverbSymmetric(h);
            r[i] = static_cast<float>(s * std::exp(-kLn1000 * std::pow(static_cast<double>(i) / n, e)));
        }
    } else {
        // One constant factor per sample takes the place of the power, reaching 0.001 after n
        // steps. Only shapes below about -13.3 come here.
        const double b = std::exp(-kLn1000 / n);
        double envelope = 1.0;
        for (int32_t i = 1; i < n; ++i) {
            envelope *= b;
            r[i] = static_cast<float>(ReverbSymmetric(h) * envelope);
        }
    }
    // Sparse responses are scaled to peak 1, dense ones to the energy of
    // their peak.
    double peak = 0.0, energy = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        peak = std::max(peak, static_cast<double>(std::fabs(r[i])));
        energy += static_cast<double>(r[i]) * r[i];
    }
    // With peak 0.5 and energy 4, sqrt(4) / 0.25 is 8, so g is 1 / (8 x 0.5) = 0.25 and the energy
    // becomes 0.25, the peak squared. A silent response takes the fixed gain, which avoids a
    // division by zero.
    const double g = peak >= 1e-10 ? 1.0 / (std::max(std::sqrt(energy) / (peak * peak), 1.0) * peak) : 2.0;
    const float gf = static_cast<float>(g);
    for (int32_t i = 0; i < n; ++i) r[i] *= gf;
    if (HighCut < kTopCorner) {
        // A curve of 0 gives the power 1, an even sweep in ln Hz; a curve of 1 gives 10, which
        // holds the corner near 20000 Hz until late in the response.
        const float t = static_cast<float>(std::pow(10.0, HighCurve));
        SweepFilter(r, n, lh::dsp::kLowPass, HighQ, SampleRate, kLn20000, std::log(std::max(HighCut, kLowestCorner)),
                    t);
    }
    if (LowCut > kBottomCorner) {
        const float u = static_cast<float>(std::pow(10.0, LowCurve));
        // The corner is above 20 Hz here, so its logarithm needs no floor as the high cut's does.
        SweepFilter(r, n, lh::dsp::kHighPass, LowQ, SampleRate, kLn20, std::log(LowCut), u);
    }
}

// BuiltRate is left out of the comparison, since Bind tests it separately for its stale flag.
bool ReverbNoiseResponsesDiffer(const YReverbNoiseResponse& a, const YReverbNoiseResponse& b) {
    return a.ResponseLength != b.ResponseLength || a.NoiseSeed != b.NoiseSeed ||
           Differ(a.EnvelopeShape, b.EnvelopeShape) || Differ(a.SampleRate, b.SampleRate) ||
           Differ(a.HighCut, b.HighCut) || Differ(a.HighQ, b.HighQ) || Differ(a.HighCurve, b.HighCurve) ||
           Differ(a.LowCut, b.LowCut) || Differ(a.LowQ, b.LowQ) || Differ(a.LowCurve, b.LowCurve);
}

YReverbConvoNoise::~YReverbConvoNoise() {
    // Each state is cleared before its channel is deleted, because a worker may still be using it.
    for (Channel* c : Convolutions) {
        c->Plan.ClearState(c->State);
        delete c;
    }
}

// Reads the fields in order and stops when none is left; a field not reached keeps its flag, false
// at first, and so follows the slot. "0;2.5" sets shape 0 and time 2.5 s and leaves both cuts to
// the record.
void YReverbConvoNoise::ParseParameters(YString text) {
    EnvelopeShape = text.ToDouble();
    if (DropParameterField(text)) return;
    TailTime = std::clamp(text.ToDouble(), 0.0, kMaxTailTime);
    // A time of 0 counts as not given, and Bind then takes the record's length.
    HasTailTime = TailTime > 0.0;
    if (DropParameterField(text)) return;
    HighCurve = text.ToDouble();
    // A curve of 0 is a valid setting, so reaching the field is enough to set its flag, unlike the
    // cuts and Qs, which must be above 0.
    HasHighCurve = true;
    if (DropParameterField(text)) return;
    HighQ = text.ToDouble();
    HasHighQ = HighQ > 0.0;
    if (DropParameterField(text)) return;
    HighCut = text.ToDouble();
    HasHighCut = HighCut > 0.0;
    if (DropParameterField(text)) return;
    LowCurve = text.ToDouble();
    HasLowCurve = true;
    if (DropParameterField(text)) return;
    LowQ = text.ToDouble();
    HasLowQ = LowQ > 0.0;
    if (DropParameterField(text)) return;
    LowCut = text.ToDouble();
    HasLowCut = LowCut > 0.0;
}

void YReverbConvoNoise::Reset() {
    for (Channel* c : Convolutions) {
        c->Plan.ClearState(c->State);
        // A length of -1 makes the next Bind treat the channel as stale and build it in place,
        // without trying to carry on from the state just cleared.
        c->Response.ResponseLength = -1;
    }
}

YReverbNoiseResponse YReverbConvoNoise::SettingsFor(const YReverbBuildRecord& record, uint32_t seed) const {
    YReverbNoiseResponse s;
    s.ResponseLength = ResponseLength;
    s.NoiseSeed = seed;
    s.EnvelopeShape = EnvelopeShape;
    s.SampleRate = record.SampleRate;
    const bool high = record.DampHighEnabled, low = record.DampLowEnabled;
    // With damping off, the corners of 100000 here and 0 below lie outside the limits Generate
    // tests, so neither filter runs, even when the text gives a cut.
    s.HighCut = high ? (HasHighCut ? HighCut : record.DampHighFrequency) : kNoHighCut;
    s.HighQ = high ? (HasHighQ ? HighQ : record.DampHighQ) : kNoHighCut;
    s.HighCurve = HasHighCurve ? HighCurve : 0.0;
    s.LowCut = low ? (HasLowCut ? LowCut : record.DampLowFrequency) : 0.0;
    s.LowQ = low ? (HasLowQ ? LowQ : record.DampLowQ) : 0.0;
    s.LowCurve = HasLowCurve ? LowCurve : 0.0;
    return s;
}

void YReverbConvoNoise::Bind(int32_t channel, YReverbEngineState& state) {
    const YReverbBuildRecord& record = state.Record;
    RampLength = state.TakeOverGlide;
    // At least one sample, and no more than the convolution takes.
    const double seconds = HasTailTime ? TailTime : record.Length;
    const double samples = std::nearbyint(seconds * record.SampleRate);
    // 2 s at 48000 Hz gives 96000 samples. The upper limit is compared as a double, before the
    // cast, so a huge or infinite length cannot overflow the integer; a NaN fails that comparison
    // and becomes 1.
    ResponseLength = samples >= YConvolution::kMaxResponseLength
                         ? YConvolution::kMaxResponseLength
                         : std::max(1, static_cast<int32_t>(std::isfinite(samples) ? samples : 1.0));
    // Drawn on every Bind, even one that then keeps its response. Channel 0 uses its draw as it is
    // and channel 1 doubles its own, wrapping modulo 2^32.
    uint32_t v = state.DrawBits();
    if (v == kReverbRandomTop) v = 0;
    const uint32_t seed = static_cast<uint32_t>(channel + 1) * v;
    LowCurve = HasLowCurve ? LowCurve : 0.0;
    // Fills up to the index asked for, so binding channel 2 first also creates 0 and 1. The
    // pointer is released only after Append, so a throw there still frees the channel.
    while (Convolutions.GetCount() <= channel) {
        auto fresh = std::make_unique<Channel>();
        fresh->Plan.Threaded = true;
        Convolutions.Append(fresh.get());
        fresh.release();
    }
    Channel& c = *Convolutions[channel];
    const YReverbNoiseResponse wanted = SettingsFor(record, seed);
    const bool stale = c.Response.ResponseLength < 1 || Differ(c.Response.BuiltRate, wanted.SampleRate);
    // The response is held against the engine's memory cap like a line.
    state.ReserveDelayMemory(wanted.ResponseLength);
    if (!stale && !ReverbNoiseResponsesDiffer(c.Response, wanted)) return;
    YArray<float, 0, YArrayAligned> response;
    response.SetCount(wanted.ResponseLength);
    wanted.Generate(response.Data());
    if (!stale) {
        // A response redrawn under a running signal carries on from the
        // input heard, as a take-over does (TakeState).
        auto fresh = std::make_unique<Channel>();
        fresh->Plan.Threaded = c.Plan.Threaded;
        // The replacement is set up completely beside the old channel, because CopyState still has
        // to read the old plan and state.
        fresh->Plan.Initialize(response.Data(), wanted.ResponseLength);
        fresh->Plan.InitializeState(fresh->State);
        if (fresh->Plan.CopyState(fresh->State, c.Plan, c.State)) {
            fresh->Response = wanted;
            fresh->Response.BuiltRate = wanted.SampleRate;
            // Stopping the old state finishes the copy fresh's worker
            // makes from it.
            c.Plan.ClearState(c.State);
            // From here on c refers to a deleted object, so the slot gets its new pointer and the
            // method returns.
            delete &c;
            Convolutions[channel] = fresh.release();
            return;
        }
        // The input could not be carried over: the replacement is dropped, and the old channel is
        // rebuilt below from the samples already generated.
        fresh->Plan.ClearState(fresh->State);
    }
    c.Plan.ClearState(c.State);
    c.Response = wanted;
    // The channel stays marked as unbuilt until the plan and state are ready, so an exception in
    // between leaves one that the next Bind builds again.
    c.Response.ResponseLength = -1;
    c.Plan.Initialize(response.Data(), wanted.ResponseLength);
    c.Plan.InitializeState(c.State);
    c.Response.ResponseLength = wanted.ResponseLength;
    c.Response.BuiltRate = wanted.SampleRate;
    c.InputRamp.Hold(1.0f);
    // Only a channel that already had a response at this rate rises from 0; a stale one starts at
    // full weight, and TakeState may still start a rise for it.
    if (!stale && RampLength > 0) c.InputRamp.Rise(0.0f, RampLength);
}

void YReverbConvoNoise::TakeState(YReverbProcessor& old) {
    // The cast is unchecked: old must be a YReverbConvoNoise too.
    auto& previous = static_cast<YReverbConvoNoise&>(old);
    TakeReverbChannels(Convolutions, previous.Convolutions, [this](Channel* mine, Channel* theirs) {
        if (mine->Response.ResponseLength < 1 || theirs->Response.ResponseLength < 1) return;
        if (!mine->Plan.CopyState(mine->State, theirs->Plan, theirs->State) && RampLength > 0)
            mine->InputRamp.Rise(0.0f, RampLength);
    });
}

void YReverbConvoNoise::CarryHistory(YReverbCarry& carry) {
    using Walk = YReverbCarry::Walk;
    if (carry.Mode == Walk::Carry) {
        const bool all = carry.Budget >= kWholeCarry;
        for (Channel* c : Convolutions) carry.Pending += c->Plan.CarryPending(c->State, all);
        return;
    }
    if (carry.Mode != Walk::Count && carry.Mode != Walk::Collect && carry.Mode != Walk::Plan) return;
    for (Channel* c : Convolutions) {
        // The bound protects Refs, while Lines goes on counting past it, so the walk still yields
        // the full number of lines.
        if (carry.Lines < carry.RefCapacity) {
            YReverbLineRef& ref = carry.Refs[carry.Lines];
            if (carry.Mode == Walk::Collect) {
                ref = YReverbLineRef{c, false, -1, true};
            } else if (carry.Mode == Walk::Plan && ref.Convolution) {
                // The Convolution flag is tested before this cast, which holds only if the stored
                // pointer is a Channel.
                Channel& old = *static_cast<Channel*>(ref.Line);
                if (c->Response.ResponseLength >= 1 && old.Response.ResponseLength >= 1)
                    c->Plan.LeadCarry(c->State, old.Plan, old.State);
            }
        }
        ++carry.Lines;
    }
}

void YReverbConvoNoise::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    if (channel >= Convolutions.GetCount() || Convolutions[channel]->Response.ResponseLength < 1) {
        CopyReverbSamples(input, output, n);
        return;
    }
    if (n <= 0) return;
    Channel& c = *Convolutions[channel];
    if (!c.InputRamp.Active()) {
        c.Plan.Process(c.State, input, output, n);
        return;
    }
    constexpr int32_t kPiece = 64;
    float ramped[kPiece];
    // The weighted input goes through a small stack buffer, so input stays unchanged and nothing
    // is allocated; 150 samples run as 64, 64 and 22.
    for (int32_t t = 0; t < n; t += kPiece) {
        const int32_t m = std::min(n - t, kPiece);
        c.InputRamp.Weights(ramped, t, m);
        for (int32_t i = 0; i < m; ++i) ramped[i] *= input[t + i];
        c.Plan.Process(c.State, ramped, output + t, m);
    }
    // Advances once for the whole block, since Weights was given each piece's offset t; advancing
    // inside the loop as well would count the samples twice.
    c.InputRamp.Advance(n);
}
