/*
 * Streams each channel through an FFT object of its own, either to shift its pitch or to smooth
 * its bin magnitudes into a tail with random phases. Parsing stores frame sizes meant for 48 kHz;
 * Bind scales them to the engine's rate and creates or updates the per-channel objects; TakeState
 * moves running frames over from an earlier instance. For the tail, binding channel 0 designs one
 * coefficient table that OnSpectrum reads for every channel, next to that channel's own bin
 * states. Channels that are not bound, or have no scratch, pass their input through.
 */
#include "dsp/reverbnet/YReverbSpectral.h"

#include "dsp/filters/YBiquadDesign.h"
#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "dsp/reverbnet/YReverbRandom.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kNominalRate = 48000.0;
constexpr int32_t kMinFrameField = 64, kMaxFrameField = 16384;
// Frames at extreme rates stay within what the FFT processor takes.
constexpr int32_t kMinFrame = 16;
constexpr double kMaxSemitones = 24.0;
constexpr double kLn1000 = 6.907755278982137;
constexpr double kTolerance = 1e-10;
constexpr double kSpectralOverlap = 0.75;
constexpr double kMaxTimeField = 10.0;
constexpr double kSecondsPerTimeField = 10.0;
constexpr double kShelfLimit = 0.499;  // of the rate
constexpr double kShelfGainFactor = 3.0;

// Doubles in 64 bits and caps at 2^30, so the result fits int32_t; 1000 gives 1024, and anything
// up to 1 gives 1.
int32_t PowerOfTwoAtLeast(int64_t v) {
    int64_t p = 1;
    while (p < v) p *= 2;
    return static_cast<int32_t>(std::min<int64_t>(p, int64_t{1} << 30));
}

// |H(e^jw)| of a designed section (coefficients b0, -a1, b1, -a2, b2).
double MagnitudeAt(const YBiquad& s, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    const double* c = s.coefficients;
    const std::complex<double> num = c[0] + c[2] * z1 + c[4] * z2;
    // The stored feedback coefficients are already negated, so subtracting them restores the usual
    // 1 + a1 z^-1 + a2 z^-2.
    const std::complex<double> den = 1.0 - c[1] * z1 - c[3] * z2;
    // The floor keeps a denominator of zero from causing a division by zero.
    return std::abs(num) / std::max(std::abs(den), 1e-300);
}

// exp(-ln 1000 / (t x frames per second)): a factor per frame that falls
// 60 dB in t seconds; 0 when t x F is 0.
double PerFrameDecay(double seconds, double framesPerSecond) {
    const double d = seconds * framesPerSecond;
    // With 187.5 frames per second and 2 s, d is 375 and the factor about 0.9817. A factor of 0
    // makes a smoother that uses it jump straight to its target.
    return std::fabs(d) >= kTolerance ? std::exp(-kLn1000 / d) : 0.0;
}

// The FFT processor takes distinct buffers: in place, the input goes to
// `copy` (a scratch piece) first.
void StreamFrames(YFFTProcessor& processor, float* copy, const float* input, float* output, int32_t n) {
    if (n <= 0) return;
    // The copy goes to one scratch buffer, so an in-place call may bring at most kReverbPieceMax
    // samples.
    if (input == output) {
        CopyReverbSamples(input, copy, n);
        input = copy;
    }
    processor.Process(input, output, n);
}

}  // namespace

int32_t ReverbFrameSizeAt(int32_t frameSize, double sampleRate) {
    double scaled = std::nearbyint(frameSize * sampleRate / kNominalRate);
    // Must come before the clamp: a NaN would pass through it, and converting that to an integer
    // is undefined.
    if (!std::isfinite(scaled)) scaled = kMinFrame;
    const int64_t b = static_cast<int64_t>(std::clamp(scaled, 0.0, static_cast<double>(kMaxFFTFrameSize)));
    const int64_t p = b < 3 ? b : PowerOfTwoAtLeast(b);
    // Compares the power at or above b with the one below. 1024 at 44100 Hz scales to 941, which
    // is 83 from 1024 and 429 from 512, so 1024 wins; 768 lies 256 from both, and the strict
    // comparison picks 512.
    const int64_t size = std::llabs(p - b) < std::llabs(p / 2 - b) ? p : p / 2;
    return static_cast<int32_t>(std::clamp<int64_t>(size, kMinFrame, kMaxFFTFrameSize));
}

int32_t ReadReverbFrameSize(const YString& text) {
    int32_t size = 0;
    ReadReverbInteger(text, 0, kMaxFrameField, size);
    // 1000 becomes 1024; 20 becomes 32 and is then lifted to 64 by the clamp.
    if (size > 2) size = PowerOfTwoAtLeast(size);
    return std::clamp(size, kMinFrameField, kMaxFrameField);
}

// ------------------------------------------------------------------ pitch

YReverbPitch::~YReverbPitch() {
    // The array holds plain pointers, and this processor owns the objects behind them.
    for (YSpectralPitchShifter* s : Shifters) delete s;
}

void YReverbPitch::ParseParameters(YString text) {
    FrameSize = ReadReverbFrameSize(text);
    if (DropParameterField(text)) return;
    // A field starting with "c" leaves HasSemitones false, and Bind then uses the record's pitch
    // shift.
    if (!(text.Length() > 0 && text.CharAt(0) == 'c')) {
        Semitones = std::clamp(text.ToDouble(), -kMaxSemitones, kMaxSemitones);
        HasSemitones = true;
    }
    if (DropParameterField(text)) return;
    Spread = std::clamp(text.ToDouble(), -kMaxSemitones, kMaxSemitones);
    HasSpread = true;
    if (DropParameterField(text)) return;
    ShapeAmount = std::clamp(text.ToDouble(), 0.0, 1.0);
}

void YReverbPitch::Reset() {
    for (YSpectralPitchShifter* s : Shifters) {
        s->Setup();
        s->ResetSynthesis(s->FrameSize);
    }
}

void YReverbPitch::Bind(int32_t channel, YReverbEngineState& state) {
    const YReverbBuildRecord& record = state.Record;
    const int32_t size = ReverbFrameSizeAt(FrameSize, record.SampleRate);
    while (Shifters.GetCount() <= channel) {
        auto shifter = std::make_unique<YSpectralPitchShifter>();
        // Ownership is released only after the append, so a throwing append still frees the new
        // shifter. The loop also fills lower channels: binding channel 2 first creates 0, 1 and 2.
        Shifters.Append(shifter.get());
        shifter.release();
    }
    YSpectralPitchShifter& s = *Shifters[channel];
    // Set up again only for another frame or rate: the detector would
    // forget the phases its frequencies are measured against.
    if (s.FrameSize != size || s.SampleRate != record.SampleRate || s.Detector.FrameSize != size) {
        s.FrameSize = size;
        s.SetSampleRate(record.SampleRate);
    }
    // The synthesis keeps one phase per bin, half the frame size, and is reset only when that
    // count differs, so a rebind at the same size continues its phases.
    if (s.PhaseCount() != size / 2) s.ResetSynthesis(size);
    const double semitones = HasSemitones ? Semitones : std::clamp(record.PitchShift, -kMaxSemitones, kMaxSemitones);
    double octaves = Spread / 12.0;
    if (!HasSpread) {
        const double r = state.DrawSymmetric();
        // The fourth power pulls draws below 1 towards zero and the sign is put back: 0.5 gives
        // 0.0625 octave, or 0.75 semitone, and -0.5 gives the opposite.
        octaves = r > 0.0 ? r * r * r * r : -(r * r * r * r);
    }
    s.PitchRatio = std::exp2(semitones / 12.0);
    // A positive spread gives a ratio below 1: 12 semitones are one octave, hence 0.5, while 12
    // semitones of pitch above give a ratio of 2.
    s.SpreadRatio = std::exp2(-octaves);
    s.ShapeAmount = ShapeAmount;
}

void YReverbPitch::TakeState(YReverbProcessor& old) {
    // The cast is unchecked, so the caller must pass a processor of this same class.
    auto& previous = static_cast<YReverbPitch&>(old);
    TakeReverbChannels(Shifters, previous.Shifters,
                       [](YSpectralPitchShifter* mine, YSpectralPitchShifter* theirs) { mine->TakeRunning(*theirs); });
}

void YReverbPitch::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    if (channel >= Shifters.GetCount() || Scratch == nullptr) {
        CopyReverbSamples(input, output, n);
        return;
    }
    StreamFrames(*Shifters[channel], ScratchBuffer(0), input, output, n);
}

// --------------------------------------------------------------- spectral

YReverbSpectral::YReverbSpectral() : PhaseRandom(lh::platform::Milliseconds()) {}

YReverbSpectral::~YReverbSpectral() {
    for (YReverbSpectralChannel* p : Processors) delete p;
    for (auto* states : BinStates) delete states;
}

void YReverbSpectral::SeedPhases(uint64_t seed) {
    PhaseRandom = seed;
    for (int32_t c = 0; c < Processors.GetCount(); ++c) Processors[c]->PhaseRandom = seed + static_cast<uint64_t>(c);
}

void YReverbSpectral::ParseParameters(YString text) {
    FrameSize = ReadReverbFrameSize(text);
    if (DropParameterField(text)) return;
    // The field counts in tens of seconds: 0.5 means 5 s, and the limit of 10 means 100 s.
    Attack = kSecondsPerTimeField * std::clamp(text.ToDouble(), 0.0, kMaxTimeField);
    if (DropParameterField(text)) return;
    Hold = kSecondsPerTimeField * std::clamp(text.ToDouble(), 0.0, kMaxTimeField);
}

void YReverbSpectral::Reset() {
    for (YReverbSpectralChannel* p : Processors) p->Setup();
    for (auto* states : BinStates) std::fill(states->begin(), states->end(), BinState{});
}

void YReverbSpectral::DesignCoefficients(const YReverbBuildRecord& record, int32_t frameSize, int32_t hop) {
    const double rate = record.SampleRate;
    // Decay factors apply once per frame, so times are converted with the hop, not the frame size:
    // a hop of 256 at 48000 Hz gives 187.5 frames per second.
    const double framesPerSecond = rate / std::max(hop, 1);
    YBiquad low{}, high{};
    if (record.DampLowEnabled) {
        // The shelf frequency is kept just under half the rate, at most 23952 Hz for 48000 Hz.
        low.Design(lh::dsp::kLowShelf, kShelfGainFactor * record.DampLowGain,
                   std::min(kShelfLimit * rate, record.DampLowFrequency), rate, record.DampLowQ);
    }
    if (record.DampHighEnabled) {
        high.Design(lh::dsp::kHighShelf, kShelfGainFactor * record.DampHighGain,
                    std::min(kShelfLimit * rate, record.DampHighFrequency), rate, record.DampHighQ);
    }
    const int32_t bins = frameSize / 2;
    BinCoefficients.SetCount(0);
    BinCoefficients.SetCount(bins);
    const double attack = PerFrameDecay(Attack, framesPerSecond);
    const double hold = PerFrameDecay(Hold, framesPerSecond);
    for (int32_t j = 0; j < bins; ++j) {
        const double w = kTwoPi * j / frameSize;
        double t = record.Length;
        // The shelves scale the decay time, not the signal: with a length of 2 s and a magnitude
        // of 0.5 at this bin, the bin decays over 1 s.
        if (record.DampLowEnabled) t *= MagnitudeAt(low, w);
        if (record.DampHighEnabled) t *= MagnitudeAt(high, w);
        BinCoefficients[j] = {attack, PerFrameDecay(t, framesPerSecond), hold};
    }
}

void YReverbSpectral::Bind(int32_t channel, YReverbEngineState& state) {
    while (Processors.GetCount() <= channel) {
        auto processor = std::make_unique<YReverbSpectralChannel>();
        auto states = std::make_unique<YArray<BinState, 0, YArrayAligned>>();
        // Room is made before either append, so the second one needs no growth and the two arrays
        // keep equal lengths, as the indexing by channel requires.
        BinStates.SetCapacity(Processors.GetCount() + 1);
        Processors.Append(processor.get());
        processor.release();
        BinStates.Append(states.get());
        states.release();
    }
    YReverbSpectralChannel& p = *Processors[channel];
    // No owner means the channel is new. Seeding only then lets a rebind continue its phase
    // sequence instead of restarting it.
    if (p.Owner == nullptr) p.PhaseRandom = PhaseRandom + static_cast<uint64_t>(channel);
    p.Owner = this;
    p.Channel = channel;
    const int32_t size = ReverbFrameSizeAt(FrameSize, state.Record.SampleRate);
    p.Overlap = kSpectralOverlap;
    p.FrameSize = size;
    // The full Setup runs once per channel; later binds only call Update, which leaves the running
    // stream in place.
    if (!p.Configured) {
        p.Configured = true;
        p.Setup();
    }
    p.Update();
    const int32_t bins = size / 2;
    // Needs Update first, since the hop is derived from OverlapSamples: a 1024 frame overlapping
    // by 768 has a hop of 256.
    if (channel == 0) DesignCoefficients(state.Record, size, size - p.OverlapSamples);
    YArray<BinState, 0, YArrayAligned>& states = *BinStates[channel];
    if (states.GetCount() != bins) {
        // At another frame size the same index means another frequency, so the old states are
        // dropped instead of being carried over by index.
        states.SetCount(0);
        states.SetCount(bins);
    }
}

void YReverbSpectral::TakeState(YReverbProcessor& old) {
    auto& previous = static_cast<YReverbSpectral&>(old);
    PhaseRandom = previous.PhaseRandom;
    const int32_t channels = std::min(
        {Processors.GetCount(), previous.Processors.GetCount(), BinStates.GetCount(), previous.BinStates.GetCount()});
    for (int32_t c = 0; c < channels; ++c) {
        YArray<BinState, 0, YArrayAligned>& states = *BinStates[c];
        const YArray<BinState, 0, YArrayAligned>& theirs = *previous.BinStates[c];
        // Bin states are copied only once the stream itself was taken, so a channel's frames and
        // bins move together or not at all. Unequal bin counts skip the channel before its stream
        // is touched.
        if (states.GetCount() != theirs.GetCount() || !Processors[c]->TakeStream(*previous.Processors[c])) continue;
        std::copy(theirs.begin(), theirs.end(), states.begin());
        Processors[c]->PhaseRandom = previous.Processors[c]->PhaseRandom;
    }
}

void YReverbSpectral::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    if (channel >= Processors.GetCount() || Scratch == nullptr) {
        CopyReverbSamples(input, output, n);
        return;
    }
    StreamFrames(*Processors[channel], ScratchBuffer(0), input, output, n);
}

void YReverbSpectralChannel::OnSpectrum(int32_t n, float* spectrum) {
    const int32_t bins = n / 2;
    YReverbSpectral& owner = *Owner;
    YArray<YReverbSpectral::BinState, 0, YArrayAligned>& states = *owner.BinStates[Channel];
    // Frames of another size than channel 0 was bound with (a rebuild in
    // between) pass through unchanged.
    if (states.GetCount() != bins || owner.BinCoefficients.GetCount() != bins) return;
    for (int32_t j = 0; j < bins; ++j) {
        const YReverbSpectral::BinCoefficient& k = owner.BinCoefficients[j];
        YReverbSpectral::BinState& s = states[j];
        const double re = spectrum[2 * j], im = spectrum[2 * j + 1];
        // Holds peaks of the bin's power: a louder frame replaces the envelope at once, a quieter
        // one lets it fall by Hold per frame. With Hold at 0 the envelope is simply the current
        // power.
        s.Envelope = std::max(re * re + im * im, s.Envelope * k.Hold);
        const double a = std::sqrt(s.Envelope);
        // Moves the magnitude towards a, keeping the given share of the distance. From 0 towards 1
        // with an attack factor of 0.9 it reaches 0.1 after one frame; when the input is silent
        // and nothing is held, it shrinks by Decay each frame.
        s.Magnitude = a + (s.Magnitude - a) * (a > s.Magnitude ? k.Attack : k.Decay);
        const float magnitude = static_cast<float>(s.Magnitude);
        // The input's phase is discarded. Each bin draws even at zero magnitude, so the sequence
        // does not depend on the signal.
        const double phase = kTwoPi * ReverbUniform(PhaseRandom);
        spectrum[2 * j] = magnitude * static_cast<float>(std::cos(phase));
        spectrum[2 * j + 1] = magnitude * static_cast<float>(std::sin(phase));
    }
}
