/*
 * Synthesises mono signals from a seeded noise generator and spreads them over the channels of a
 * sample buffer. MakeTestSignal gets the length from FramesOf, sizes the buffer, fills channel 0
 * and copies it to the others, while MakeNoise fills each channel on its own. No state outlives a
 * call, so equal arguments give equal samples.
 */
#include "tools/render/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/strings/YString.h"
#include "io/audio/YSampleBuffer.h"

namespace {

constexpr double kPinkSeconds = 0.2;
constexpr double kPinkFadeSeconds = 0.005;
constexpr uint64_t kPinkSeed = 0x5EEDF00Dull;
constexpr double kPinkPeak = 0.5;  // -6 dBFS, whatever the seed's highest excursion

// A small fixed generator (xorshift64*): the same stream on every platform
// and standard library, which std::uniform_real_distribution does not promise.
class NoiseSource {
public:
    // Xorshift never leaves an all-zero state, so the lowest bit is forced on. Seeds that differ
    // only in that bit, such as 2 and 3, therefore give the same stream.
    explicit NoiseSource(uint64_t seed) : state_(seed | 1) {}
    // Uniform in [-1, 1).
    double Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const uint64_t bits = state_ * 0x2545F4914F6CDD1Dull;
        // The shift keeps 53 bits, which a double holds exactly. Scaling by 2 / 2^53 gives 0 up to
        // just under 2, so the result can be -1 but never 1.
        return double(bits >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    uint64_t state_;
};

// White noise through a sum of first-order low-passes with poles spread
// over the audio band: -3 dB per octave within about 0.5 dB.
void FillPink(float* out, int32_t frames, double rate) {
    // Poles nearer 1 forget more slowly and carry the lower frequencies. They are per-sample
    // values that ignore rate, so the filter's corners move with the sample rate.
    static constexpr double kPoles[] = {0.99886, 0.99332, 0.96900, 0.86650, 0.55000, -0.7616};
    static constexpr double kGains[] = {0.0555179, 0.0750759, 0.1538520, 0.3104856, 0.5329522, -0.0168980};
    double state[6] = {};
    double previous = 0.0;
    NoiseSource noise(kPinkSeed);
    const int32_t fade = std::max<int32_t>(1, int32_t(kPinkFadeSeconds * rate));
    for (int32_t i = 0; i < frames; ++i) {
        const double white = noise.Next();
        double sum = previous + white * 0.5362;
        for (int k = 0; k < 6; ++k) {
            state[k] = kPoles[k] * state[k] + white * kGains[k];
            sum += state[k];
        }
        // Kept for the next round, so this share of the white noise arrives one sample late.
        previous = white * 0.115926;
        // At 48 kHz fade is 240 frames: the gain is 0 at the first sample, 1 from sample 240, and
        // back to 0 at the last.
        const double edge = std::min({1.0, double(i) / fade, double(frames - 1 - i) / fade});
        out[i] = float(sum * edge);
    }
    float peak = 0.0f;
    for (int32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(out[i]));
    // Scaling comes after the fades, so the finished burst peaks at 0.5; the test avoids dividing
    // by zero when all samples are silent.
    const float scale = peak > 0.0f ? float(kPinkPeak) / peak : 0.0f;
    for (int32_t i = 0; i < frames; ++i) out[i] *= scale;
}

// Karplus-Strong: a noise-filled delay line of one period whose averaged
// output feeds back, so each note decays like a plucked string.
void AddPluck(float* out, int32_t frames, int32_t start, double rate, double hz, double seconds, uint64_t seed) {
    // The period is a whole number of samples, so pitch is rounded: 196 Hz at 48 kHz gives 245
    // samples, about 195.9 Hz.
    const int32_t period = std::max<int32_t>(2, int32_t(std::lround(rate / hz)));
    const int32_t length = std::min<int32_t>(frames - start, int32_t(seconds * rate));
    float line[4096];
    NoiseSource noise(seed);
    for (int32_t i = 0; i < period && i < 4096; ++i) line[i] = float(noise.Next() * 0.5);
    const int32_t size = std::min<int32_t>(period, 4096);
    for (int32_t i = 0; i < length; ++i) {
        const int32_t at = i % size;
        const float sample = line[at];
        // Averaging neighbours dulls the high partials first, and 0.996 adds a small loss on each
        // pass. The modulo makes the last slot average with the first.
        line[at] = 0.996f * 0.5f * (sample + line[(at + 1) % size]);
        // Added, not assigned, because a note of 0.8 s still sounds when the next starts 0.3 s
        // later; out must hold silence beforehand.
        out[start + i] += sample;
    }
}

void FillPluck(float* out, int32_t frames, double rate) {
    // An arpeggio up and a last note held: a few seconds of attacks to hear
    // the reverb build and then the decay.
    static constexpr double kNotes[] = {196.00, 246.94, 293.66, 392.00, 329.63, 293.66};
    static constexpr double kStep = 0.3;
    for (int n = 0; n < 6; ++n) {
        const int32_t start = int32_t(n * kStep * rate);
        AddPluck(out, frames, start, rate, kNotes[n], n == 5 ? 1.5 : 0.8, kPinkSeed + uint64_t(n));
    }
}

int32_t FramesOf(TestSignal signal, double rate) {
    switch (signal) {
        case TestSignal::Impulse: return 1;
        case TestSignal::Pink: return int32_t(std::lround(kPinkSeconds * rate));
        case TestSignal::Pluck: break;
    }
    // Five steps of 0.3 s plus the last note's 1.5 s, 3 s in all; these numbers must change
    // together with those in FillPluck.
    return int32_t(std::lround((5 * 0.3 + 1.5) * rate));
}

}  // namespace

bool FindTestSignal(const YString& name, TestSignal& signal) {
    for (TestSignal s : {TestSignal::Impulse, TestSignal::Pink, TestSignal::Pluck}) {
        // Matching against TestSignalName keeps the spellings in one place; signal is left
        // untouched when no name fits.
        if (name == YString::Literal(TestSignalName(s))) {
            signal = s;
            return true;
        }
    }
    return false;
}

const char* TestSignalName(TestSignal signal) {
    switch (signal) {
        case TestSignal::Impulse: return "impulse";
        case TestSignal::Pink: return "pink";
        case TestSignal::Pluck: break;
    }
    return "pluck";
}

void MakeTestSignal(TestSignal signal, double rate, YSampleBuffer& buffer, int32_t channels) {
    const int32_t frames = FramesOf(signal, rate);
    buffer.Setup(channels, rate, frames, true);
    // Channel 0 is written whatever the count, so channels must be at least 1.
    float* first = buffer.GetChannel(0);
    switch (signal) {
        case TestSignal::Impulse: first[0] = 1.0f; break;
        case TestSignal::Pink: FillPink(first, frames, rate); break;
        case TestSignal::Pluck: FillPluck(first, frames, rate); break;
    }
    for (int32_t c = 1; c < channels; ++c) {
        std::memcpy(buffer.GetChannel(c), first, sizeof(float) * size_t(frames));
    }
}

void MakeNoise(double rate, double seconds, YSampleBuffer& buffer, int32_t channels) {
    const int32_t frames = int32_t(std::lround(seconds * rate));
    buffer.Setup(channels, rate, frames, true);
    for (int32_t c = 0; c < channels; ++c) {
        // Seeds 101 apart stay distinct after the generator sets the lowest bit, so the channels
        // are not copies of each other.
        NoiseSource noise(kPinkSeed + 101 * uint64_t(c + 1));
        float* out = buffer.GetChannel(c);
        for (int32_t i = 0; i < frames; ++i) out[i] = float(noise.Next() * 0.5);
    }
}
