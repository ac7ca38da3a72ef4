#include "reverb/YReverbSlotStages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/filters/YBiquadDesign.h"
#include "dsp/reverbnet/YReverbBuilds.h"
#include "simd/kernels/KernelTable.h"

namespace {

constexpr double kTolerance = 1e-10;
constexpr double kTwoPi = 6.283185307179586;
constexpr float kHalfPower = 0.70710677f;
constexpr int32_t kDesignInterval = 32;  // samples between designs of a gliding filter
constexpr double kMaxFrequencyRatio = 0.499;

int32_t PowerOfTwoAbove(int32_t n) {
    int32_t size = 1;
    while (size <= n) size <<= 1;
    return size;
}

// A channel pair's slot input: each channel's earlier output plus the wet
// pair crossed, lanes of samples at a time (Lanes: four, eight or sixteen
// floats); each lane rounds every product and sum as the per-sample loop of
// the tail does, so every build gives the same bits.
// audio thread; allocates nothing; never waits
struct PairGains {
    float previous, wet, cross, self;
};
template <class Lanes>
__attribute__((always_inline)) inline void MixPairBody(const float* const* wet, const float* const* previous,
                                                       float* const* dest, int32_t count, const PairGains& g) {
    constexpr int32_t kLanes = sizeof(Lanes) / sizeof(float);
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        Lanes w0, w1, p0, p1;
        std::memcpy(&w0, wet[0] + i, sizeof w0);
        std::memcpy(&w1, wet[1] + i, sizeof w1);
        std::memcpy(&p0, previous[0] + i, sizeof p0);
        std::memcpy(&p1, previous[1] + i, sizeof p1);
        const Lanes d0 = p0 * g.previous + (w1 * g.cross + w0 * g.self) * g.wet;
        const Lanes d1 = p1 * g.previous + (w1 * g.self + w0 * g.cross) * g.wet;
        std::memcpy(dest[0] + i, &d0, sizeof d0);
        std::memcpy(dest[1] + i, &d1, sizeof d1);
    }
    for (; i < count; ++i) {
        const float w0 = wet[0][i], w1 = wet[1][i];
        dest[0][i] = previous[0][i] * g.previous + (w1 * g.cross + w0 * g.self) * g.wet;
        dest[1][i] = previous[1][i] * g.previous + (w1 * g.self + w0 * g.cross) * g.wet;
    }
}

void MixPairBaseline(const float* const* wet, const float* const* previous, float* const* dest, int32_t count,
                     const PairGains& g) {
    MixPairBody<lh::reverb::Float4>(wet, previous, dest, count, g);
}
__attribute__((target("avx2"))) void MixPairAvx2(const float* const* wet, const float* const* previous,
                                                 float* const* dest, int32_t count, const PairGains& g) {
    MixPairBody<lh::reverb::Float8>(wet, previous, dest, count, g);
}
LH_REVERB_AVX512 void MixPairAvx512(const float* const* wet, const float* const* previous, float* const* dest,
                                    int32_t count, const PairGains& g) {
    MixPairBody<lh::reverb::Float16>(wet, previous, dest, count, g);
}
constinit const auto MixPair = PickReverbBuild(MixPairBaseline, MixPairAvx2, MixPairAvx512);

}  // namespace

// ---------------------------------------------------------------- glide delay

void YGlideDelay::Reserve(int32_t maxDelay) {
    const int32_t size = PowerOfTwoAbove(std::max(maxDelay, 1));
    if (buffer_.GetCapacity() < size) buffer_.SetCapacity(size);
}

void YGlideDelay::Resize(int32_t size) {
    if (buffer_.GetCount() < size) buffer_.AppendRepeated(size - buffer_.GetCount(), 0.0f);
    size_ = size;
}

bool YGlideDelay::SetDelay(int32_t d) {
    if (d < 1) {
        writeIndex_ = readIndex_ = 0;
        readPosition_ = 0;
        glideRemaining_ = 0;
        delay_ = 0;
        fadingIn_ = fadingOut_ = straight_ = false;
        return true;
    }
    if (resetRequest_) {
        resetRequest_ = false;
        if (glideRemaining_ > 0) {
            // The storage stays for the restart: only the line is dropped.
            delay_ = initialDelay_ = size_ = writeIndex_ = readIndex_ = glideRemaining_ = 0;
            readPosition_ = readStep_ = 0;
        }
    }
    if (d == delay_) return false;
    const int32_t size = PowerOfTwoAbove(std::max(d, 1));
    if (delay_ == 0) {
        Resize(std::max(size, 2));
        std::fill(buffer_.begin(), buffer_.begin() + size_, 0.0f);
        readIndex_ = 0;
        writeIndex_ = d;
        delay_ = initialDelay_ = d;
        glideRemaining_ = 0;
        return true;
    }
    const int32_t old = delay_;
    if (size > size_) {
        Grow(glideRemaining_ > 0 ? static_cast<int32_t>(readPosition_) : readIndex_);
        const int32_t previous = size_;
        Resize(size);
        std::fill(buffer_.begin() + previous, buffer_.begin() + size_, 0.0f);
    }
    if (glideRemaining_ == 0 && old > 2) {
        readPosition_ = readIndex_;
        StartGlide(old, d, 1.0);
        delay_ = d;
        return true;
    }
    if (glideRemaining_ > 0) {
        const double reached = std::fmod(size_ - readPosition_ + writeIndex_, double(size_));
        if (reached > 2) {
            StartGlide(reached, d, readStep_);
            delay_ = d;
            return true;
        }
    }
    // Too short to glide from: jump, holding the last sample written.
    glideRemaining_ = 0;
    readIndex_ = (writeIndex_ + size_ - d) & (size_ - 1);
    const float held = buffer_[writeIndex_ >= 2 ? writeIndex_ - 1 : 0];
    std::fill(buffer_.begin(), buffer_.begin() + size_, held);
    delay_ = d;
    return true;
}

void YGlideDelay::StartGlide(double reached, int32_t length, double from) {
    // Over length samples the write point moves length on and the delay
    // must grow by length - reached, so the read point moves reached on in
    // all. Eased at both ends, that sum is ease (from + 1) / 2 plus the
    // middle speed over length - ease samples; the ease stays short
    // enough for the middle speed not to run backwards.
    const double span = std::max(from + 1.0, 1e-9);
    const int32_t ease = static_cast<int32_t>(std::min({double(kEaseSamples), length / 2.0, 2.0 * reached / span}));
    ease_ = std::max(ease, 0);
    glideLength_ = length;
    startStep_ = from;
    middleStep_ = (reached - ease_ * span / 2.0) / (length - ease_);
    readStep_ = from;
    glideRemaining_ = length;
}

double YGlideDelay::NextSpeed() {
    const int32_t t = glideLength_ - glideRemaining_;
    if (t < ease_) return startStep_ + (middleStep_ - startStep_) * (t + 1) / (ease_ + 1);
    const int32_t k = t - (glideLength_ - ease_);
    if (k >= 0) return middleStep_ + (1.0 - middleStep_) * (k + 1) / (ease_ + 1);
    return middleStep_;
}

void YGlideDelay::Grow(int32_t a) {
    const int32_t s = size_;
    a = std::clamp(a, 0, s - 1);
    std::rotate(buffer_.begin(), buffer_.begin() + a, buffer_.begin() + s);
    readIndex_ = ((readIndex_ - a) % s + s) % s;
    readPosition_ = std::fmod(std::fmod(readPosition_ - a, double(s)) + s, double(s));
    writeIndex_ = ((writeIndex_ - a) % s + s) % s;
}

void YGlideDelay::Process(float* x, int32_t count) {
    if (delay_ <= 0) return;
    const int32_t mask = size_ - 1;
    float* ring = buffer_.Data();
    int32_t i = 0;
    for (; i < count && glideRemaining_ > 0; ++i) {
        const double p = readPosition_;
        const int32_t k = static_cast<int32_t>(p);
        const float out = static_cast<float>(ring[k] + (p - k) * (static_cast<double>(ring[(k + 1) & mask]) - ring[k]));
        readStep_ = NextSpeed();
        readPosition_ = std::fmod(p + readStep_, double(size_));
        if (--glideRemaining_ == 0) readIndex_ = static_cast<int32_t>(std::nearbyint(readPosition_)) & mask;
        ring[writeIndex_] = x[i];
        writeIndex_ = (writeIndex_ + 1) & mask;
        x[i] = out;
    }
    ProcessFixed(x + i, count - i);
}

void YGlideDelay::ProcessSwitching(float* x, int32_t count, int32_t d, int32_t fadeLength) {
    // A fade turning round keeps each side's share: the S-curve's rise
    // from k is its fall from length - k.
    if (d >= 1) {
        if (fadingOut_) {
            fadeDone_ = fadeLength_ - fadeDone_;
            fadingIn_ = true;
            fadingOut_ = false;
        } else if (delay_ == 0 && straight_) {
            fadeDone_ = 0;
            fadeLength_ = std::max(fadeLength, 1);
            fadingIn_ = true;
        }
        straight_ = false;
        SetDelay(d);
    } else if (delay_ == 0) {
        straight_ = true;
        return;
    } else if (!fadingOut_) {
        if (fadingIn_) {
            fadeDone_ = fadeLength_ - fadeDone_;
        } else {
            fadeDone_ = 0;
            fadeLength_ = std::max(fadeLength, 1);
        }
        fadingIn_ = false;
        fadingOut_ = true;
    }
    if (!fadingIn_ && !fadingOut_) {
        Process(x, count);
        return;
    }
    constexpr int32_t kPiece = 64;
    float straight[kPiece], w[kPiece];
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(kPiece, count - done);
        float* y = x + done;
        std::copy(y, y + n, straight);
        // The share of the side coming in.
        int32_t i = 0;
        for (; i < n && fadeDone_ < fadeLength_; ++i) w[i] = ReverbFadeWeight(++fadeDone_, fadeLength_);
        if (fadingIn_) {
            // The line takes the signal rising too: it starts from silence,
            // and the running signal entering at once would step where the
            // line gives it out.
            for (int32_t k = 0; k < i; ++k) y[k] *= w[k];
            Process(y, n);
            for (int32_t k = 0; k < i; ++k) y[k] += straight[k] * (1.0f - w[k]);
        } else {
            Process(y, n);
            for (int32_t k = 0; k < i; ++k) y[k] += (straight[k] - y[k]) * w[k];
        }
        done += n;
        if (fadeDone_ < fadeLength_) continue;
        if (fadingOut_) {
            // The line has gone: emptied, the rest of the block straight.
            std::copy(straight + i, straight + n, y + i);
            SetDelay(0);
            straight_ = true;
            return;
        }
        fadingIn_ = false;
        Process(x + done, count - done);
        return;
    }
}

void YGlideDelay::ProcessFixed(float* x, int32_t count) {
    const int32_t mask = size_ - 1;
    float* ring = buffer_.Data();
    for (int32_t i = 0; i < count; ++i) {
        const float out = ring[readIndex_];
        ring[writeIndex_] = x[i];
        readIndex_ = (readIndex_ + 1) & mask;
        writeIndex_ = (writeIndex_ + 1) & mask;
        x[i] = out;
    }
}

double NextSlotPhase(uint64_t& seed) {
    constexpr uint64_t kMultiplier = 0x5DEECE66D;
    constexpr uint64_t kIncrement = 0xB;
    constexpr uint64_t kMask = (uint64_t{1} << 48) - 1;
    constexpr double kToPhase = 1.0 / 4294967295.0;
    seed = (seed * kMultiplier + kIncrement) & kMask;
    const uint64_t r = seed >> 16;
    return r == 0xFFFFFFFF ? 0.0 : double(r) * kToPhase;
}

void PrepareSlotStages(YReverbSlotStages& stages, uint64_t& seed, int32_t channels, double rate) {
    stages.LfoPhase = NextSlotPhase(seed);
    lh::reverb::PrepareStageChannels(stages, channels, rate);
}

namespace lh::reverb {

int32_t ModulationUnit(double rate) { return rate > 0 ? static_cast<int32_t>(rate * kModulationSeconds) : 0; }

int32_t ModulationRingSize(int32_t unit) { return PowerOfTwoAbove(2 * unit + 4); }

void PrepareStageChannels(YReverbSlotStages& state, int32_t channels, double rate) {
    channels = std::max(channels, 0);
    state.modulationLines.SetCount(channels);
    state.highPassStates.SetCount(channels);
    state.lowPassStates.SetCount(channels);
    state.outputDelays.SetCount(channels);
    const int32_t size = ModulationRingSize(ModulationUnit(rate));
    const int32_t maxPredelay = static_cast<int32_t>(std::ceil(kMaxPredelaySeconds * std::max(rate, 0.0)));
    for (int32_t c = 0; c < channels; ++c) {
        state.outputDelays[c] = YGlideDelay();
        state.outputDelays[c].Reserve(maxPredelay);
        YModulationDelay& line = state.modulationLines[c];
        line.buffer.SetCount(size);
        std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
        line.size = size;
        line.writeIndex = 0;
        line.base = size - 3;
        state.highPassStates[c] = BiquadState();
        state.lowPassStates[c] = BiquadState();
    }
    state.highPass = YSlotFilterMemory();
    state.lowPass = YSlotFilterMemory();
    state.panorama = 0;
    state.ModulationDepth = -1.0;
    state.inputMix.Reset();
    state.sign.Reset();
}

void ClearModulationLines(YReverbSlotStages& state) {
    for (YModulationDelay& line : state.modulationLines) std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
}

void ClearSlotStages(YReverbSlotStages& state) {
    ClearModulationLines(state);
    // Empty lines have nothing to glide through: the next depth holds at once.
    state.ModulationDepth = -1.0;
    for (BiquadState& filter : state.highPassStates) filter = BiquadState();
    for (BiquadState& filter : state.lowPassStates) filter = BiquadState();
    // Cleared, the filters sound as from a set-up: switches taken as they stand.
    state.highPass.taken = state.lowPass.taken = false;
    // Emptied whether delaying or not: the first block after the clear
    // takes its delay at once.
    for (YGlideDelay& delay : state.outputDelays) delay.SetDelay(0);
    state.inputMix.Reset();
    state.sign.Reset();
}

namespace {

// The input mix's gains of Input af and Cross bf.
PairGains InputMixGains(float af, float bf) {
    const float e = std::fabs(af - 1.0f);
    const float f = kHalfPower - kHalfPower * e + e;
    const float gWet = f * std::min(2.0f - af, 1.0f);
    const float gPrev = f * std::min(af, 1.0f);
    const float m0 = std::min(bf, 1.0f), m1 = std::min(2.0f - bf, 1.0f);
    return PairGains{gPrev, gWet, m0 / (m0 + m1), m1 / (m0 + m1)};
}

}  // namespace

bool MixSlotInput(double a, double b, const float* const* wet, const float* const* previous, float* const* dest,
                  int32_t channels, int32_t count) {
    if (a <= kTolerance && (channels < 2 || b <= kTolerance)) return false;
    const PairGains g = InputMixGains(static_cast<float>(a), static_cast<float>(b));
    int32_t c = 0;
    for (; c + 1 < channels; c += 2) MixPair(wet + c, previous + c, dest + c, count, g);
    if (c < channels)
        for (int32_t i = 0; i < count; ++i) dest[c][i] = previous[c][i] * g.previous + wet[c][i] * g.wet;
    return true;
}

bool MixSlotInputGliding(YReverbSlotStages& state, double a, double b, double sampleRate, const float* const* wet,
                         const float* const* previous, float* const* dest, int32_t channels, int32_t count) {
    // One channel has no cross-feed: its Cross holds at none.
    const float goals[2] = {static_cast<float>(a), channels < 2 ? 0.0f : static_cast<float>(b)};
    const int32_t length = static_cast<int32_t>(std::max(1.0, std::nearbyint(kInputMixGlideSeconds * sampleRate)));
    YGlidingNumbers<2>& glide = state.inputMix;
    if (!glide.Follow(goals, length)) return MixSlotInput(a, b, wet, previous, dest, channels, count);
    for (int32_t i = 0; i < count; ++i) {
        // A mix at none passes the wet input, as MixSlotInput's false does.
        const PairGains g = InputMixGains(glide.At(0, i), glide.At(1, i));
        int32_t c = 0;
        for (; c + 1 < channels; c += 2) {
            const float w0 = wet[c][i], w1 = wet[c + 1][i];
            dest[c][i] = previous[c][i] * g.previous + (w1 * g.cross + w0 * g.self) * g.wet;
            dest[c + 1][i] = previous[c + 1][i] * g.previous + (w1 * g.self + w0 * g.cross) * g.wet;
        }
        if (c < channels) dest[c][i] = previous[c][i] * g.previous + wet[c][i] * g.wet;
    }
    glide.Advance(count);
    return true;
}

bool ModulateSlotInput(YReverbSlotStages& state, double depth, double rate, double sampleRate,
                       const float* const* source, float* const* dest, double* lfo, int32_t channels, int32_t count,
                       double* outDepth) {
    const double d = ModulationUnit(sampleRate) * depth;
    if (outDepth != nullptr) *outDepth = d;
    // Empty lines (after a set-up or a clear) take their first depth at
    // once; from no modulation the depth glides up from zero while the
    // line's output fades in against the straight input, and once the depth
    // has glided down to zero it fades out: the line's base delay of three
    // samples would step a steady signal.
    double& reached = state.ModulationDepth;
    double& share = state.ModulationShare;
    if (reached < 0.0) {
        reached = d;
        share = d > kTolerance ? 1.0 : 0.0;
    }
    if (d <= kTolerance && reached <= kTolerance && share <= 0.0) {
        reached = 0.0;
        share = 0.0;
        // The lines go on hearing the input, so that a depth coming in
        // later reads it instead of what they held when it went.
        // Only the last ring's worth of the input stays, copied in at most
        // two runs.
        for (int32_t c = 0; c < std::min(channels, state.modulationLines.GetCount()); ++c) {
            YModulationDelay& line = state.modulationLines[c];
            if (line.size <= 0) continue;
            const int32_t mask = line.size - 1;
            float* ring = line.buffer.Data();
            const int32_t kept = std::min(count, line.size);
            const float* from = source[c] + (count - kept);
            const int32_t w = (line.writeIndex + (count - kept)) & mask;
            const int32_t first = std::min(kept, line.size - w);
            std::copy(from, from + first, ring + w);
            std::copy(from + first, from + kept, ring);
            line.writeIndex = (line.writeIndex + count) & mask;
        }
        std::fill(lfo, lfo + count, 0.0);
        return false;
    }
    const double step = rate * kTwoPi / sampleRate;
    const double phase = state.LfoPhase;
    double end = phase;
    if (std::fabs(step) >= kTolerance) {
        for (int32_t i = 0; i < count; ++i) lfo[i] = phase + i * step;
        end = phase + count * step;
    } else {
        std::fill(lfo, lfo + count, phase);
    }
    state.LfoPhase = std::fmod(end, kTwoPi);
    // The offset runs from -2d to 0 below the base.
    if (reached == d) {
        for (int32_t i = 0; i < count; ++i) lfo[i] = (std::sin(lfo[i]) - 1.0) * d;
    } else {
        double r = reached;
        for (int32_t i = 0; i < count; ++i) {
            r = d > r ? std::min(d, r + kModulationDepthGlide) : std::max(d, r - kModulationDepthGlide);
            lfo[i] = (std::sin(lfo[i]) - 1.0) * r;
        }
        reached = r;
    }
    const double shareGoal = d > kTolerance || reached > kTolerance ? 1.0 : 0.0;
    const bool fading = share != shareGoal;
    const double fadeStep = 1.0 / std::max(kModulationSwitchSeconds * sampleRate, 1.0);
    const double toward = shareGoal > share ? fadeStep : -fadeStep;
    double shared = share;
    for (int32_t c = 0; c < std::min(channels, state.modulationLines.GetCount()); ++c) {
        YModulationDelay& line = state.modulationLines[c];
        const int32_t mask = line.size - 1;
        float* ring = line.buffer.Data();
        int32_t w = line.writeIndex;
        shared = share;
        for (int32_t i = 0; i < count; ++i) {
            const double g = lfo[i] + line.base;
            const int32_t j = static_cast<int32_t>(g);
            const float f = static_cast<float>(g - j);
            const float n = ring[(w + j - 1) & mask], m = ring[(w + j) & mask];
            const float l = ring[(w + j + 1) & mask], k = ring[(w + j + 2) & mask];
            const float y =
                m + f * ((l - n) * 0.5f + f * (2.0f * l + n + (-5.0f * m - k + f * (k - n + 3.0f * (m - l))) * 0.5f));
            const float x = source[c][i];
            ring[w] = x;
            w = (w + 1) & mask;
            if (fading) {
                // The line switching in or out, against the straight input.
                shared = std::clamp(shared + toward, 0.0, 1.0);
                dest[c][i] = x + (y - x) * float(shared);
            } else {
                dest[c][i] = y;
            }
        }
        line.writeIndex = w;
    }
    if (fading) share = shared;
    return true;
}

void PanSlotOutput(YReverbSlotStages& state, double pan, float* left, float* right, int32_t count) {
    pan = std::clamp(pan, -1.0, 1.0);
    const double from = state.panorama;
    const bool moved = std::fabs(pan - from) >= kTolerance;
    state.panorama = pan;
    if (!moved && std::fabs(pan) < kTolerance) return;
    const double step = moved ? (pan - from) / count : 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double h = moved ? from + step * (i + 1) : pan;
        // The attenuated side is carried over to the other.
        const float l = left[i], r = right[i];
        left[i] = static_cast<float>((h >= 0.0 ? 1.0 - h : 1.0) * l + (h >= 0.0 ? 0.0 : -h) * r);
        right[i] = static_cast<float>((h >= 0.0 ? 1.0 : 1.0 + h) * r + (h > 0.0 ? h : 0.0) * l);
    }
}

void DelaySlotOutput(YReverbSlotStages& state, double seconds, double rate, float* const* channels,
                     int32_t channelCount, int32_t count) {
    const double samples = std::nearbyint(rate * seconds);
    const int32_t d = samples >= 1 ? static_cast<int32_t>(std::min(samples, rate * kMaxPredelaySeconds + 1)) : 0;
    const int32_t fade = static_cast<int32_t>(std::max(1.0, std::nearbyint(kPredelaySwitchSeconds * rate)));
    // At none the lines are emptied once faded, so that a later predelay
    // starts from silence instead of replaying what they held.
    for (int32_t c = 0; c < std::min(channelCount, state.outputDelays.GetCount()); ++c)
        state.outputDelays[c].ProcessSwitching(channels[c], count, d, fade);
}

namespace {

// A filter's values over a block: where it starts and its step per design
// interval (0 at steady values); the memory then holds the block's end.
struct FilterGlide {
    double v, u, dv, dq;
    bool Steady() const { return dv == 0 && dq == 0; }
};

FilterGlide StartGlide(YSlotFilterMemory& memory, double frequency, double q, int32_t count) {
    FilterGlide g{memory.used ? memory.frequency : frequency, memory.used ? memory.q : q, 0, 0};
    if (std::fabs(frequency - g.v) >= kTolerance) g.dv = (frequency - g.v) * kDesignInterval / count;
    if (std::fabs(q - g.u) >= kTolerance) g.dq = (q - g.u) * kDesignInterval / count;
    memory.frequency = frequency;
    memory.q = q;
    memory.used = true;
    return g;
}

void DesignFilter(YBiquad& section, bool low, double v, double u, double rate) {
    const double hz = std::min(std::exp(v * 2.302585092994046), kMaxFrequencyRatio * rate);
    section.Design(low ? lh::dsp::kLowPass : lh::dsp::kHighPass, 0.0, hz, rate, u);
}

// Runs the filter over the block; fading, each piece comes out weighed
// against its input by the fade, which then moves on by the block.
void RunGlide(FilterGlide g, bool low, YArray<BiquadState>& states, double rate, float* const* channels,
              int32_t channelCount, int32_t count, lh::dsp::YEqFade* fade = nullptr) {
    const int32_t n = std::min(channelCount, states.GetCount());
    const int32_t piece = g.Steady() && fade == nullptr ? count : kDesignInterval;
    YBiquad section;
    float dry[kDesignInterval];
    for (int32_t done = 0; done < count; done += piece) {
        const int32_t m = std::min(piece, count - done);
        if (done == 0 || !g.Steady()) DesignFilter(section, low, g.v, g.u, rate);
        if (fade == nullptr) {
            for (int32_t c = 0; c < n; ++c)
                BiquadRunFloat(&section, &states[c], channels[c] + done, channels[c] + done, m);
        } else {
            for (int32_t c = 0; c < n; ++c) {
                float* x = channels[c] + done;
                std::copy_n(x, m, dry);
                BiquadRunFloat(&section, &states[c], x, x, m);
                fade->CrossFade(dry, x, m, done);
            }
        }
        g.v += g.dv;
        g.u += g.dq;
    }
    if (fade != nullptr) fade->Advance(count);
}

// Follows the filter's switch; true when it is to start again from the
// block's signal (switched on after it had faded out). Its values are then
// taken without a glide from the ones it last ran at.
bool FollowFilterSwitch(YSlotFilterMemory& memory, bool on, double rate) {
    const float target = on ? 1.0f : 0.0f;
    if (!memory.taken) {
        memory.taken = true;
        memory.fade = lh::dsp::YEqFade{};
        memory.fade.from = memory.fade.to = target;
        return false;
    }
    if (memory.fade.to == target) return false;
    const float weight = memory.fade.Weight();
    const int32_t length = std::max(1, int32_t(std::lround(lh::reverb::kSlotFilterSwitchSeconds * rate)));
    memory.fade.Start(weight, target, length, memory.fade.Slope());
    if (weight != 0.0f) return false;
    memory.used = false;
    return true;
}

bool Sounds(const YSlotFilterMemory& memory) { return memory.fade.Active() || memory.fade.to != 0.0f; }

// One filter of the slot, fading when its switch moves.
void RunSlotFilter(YReverbSlotStages& state, bool low, const lh::reverb::YSlotFilterRequest& request, bool restart,
                   double rate, float* const* channels, int32_t channelCount, int32_t count) {
    YSlotFilterMemory& memory = low ? state.lowPass : state.highPass;
    YArray<BiquadState>& states = low ? state.lowPassStates : state.highPassStates;
    if (restart) {
        // A low-pass's memories as if it had passed the signal unchanged;
        // a high-pass's from silence: a signal passed unchanged lacks the
        // low part its memories hold, and from it the high-pass would swing
        // at its corner.
        const int32_t n = std::min(channelCount, states.GetCount());
        for (int32_t c = 0; c < n; ++c) {
            const double v = low && count > 0 ? double(channels[c][0]) : 0.0;
            states[c] = BiquadState{v, v, v, v};
        }
    }
    const FilterGlide g = StartGlide(memory, request.frequency, request.q, count);
    RunGlide(g, low, states, rate, channels, channelCount, count, memory.fade.Active() ? &memory.fade : nullptr);
}

}  // namespace

void FilterSlot(YReverbSlotStages& state, bool low, double frequency, double q, double rate, float* const* channels,
                int32_t channelCount, int32_t count) {
    const FilterGlide g = StartGlide(low ? state.lowPass : state.highPass, frequency, q, count);
    RunGlide(g, low, low ? state.lowPassStates : state.highPassStates, rate, channels, channelCount, count);
}

void FilterSlotPasses(YReverbSlotStages& state, const YSlotFilterRequest& highPass, const YSlotFilterRequest& lowPass,
                      double rate, float* const* channels, int32_t channelCount, int32_t count) {
    const bool highRestart = FollowFilterSwitch(state.highPass, highPass.on, rate);
    const bool lowRestart = FollowFilterSwitch(state.lowPass, lowPass.on, rate);
    if (state.highPass.fade.Active() || state.lowPass.fade.Active()) {
        if (Sounds(state.highPass))
            RunSlotFilter(state, false, highPass, highRestart, rate, channels, channelCount, count);
        if (Sounds(state.lowPass)) RunSlotFilter(state, true, lowPass, lowRestart, rate, channels, channelCount, count);
        return;
    }
    if (!highPass.on || !lowPass.on) {
        if (highPass.on) FilterSlot(state, false, highPass.frequency, highPass.q, rate, channels, channelCount, count);
        if (lowPass.on) FilterSlot(state, true, lowPass.frequency, lowPass.q, rate, channels, channelCount, count);
        return;
    }
    const FilterGlide h = StartGlide(state.highPass, highPass.frequency, highPass.q, count);
    const FilterGlide l = StartGlide(state.lowPass, lowPass.frequency, lowPass.q, count);
    YArray<BiquadState>&hp = state.highPassStates, &lp = state.lowPassStates;
    if (!h.Steady() || !l.Steady() || hp.GetCount() != lp.GetCount()) {
        RunGlide(h, false, hp, rate, channels, channelCount, count);
        RunGlide(l, true, lp, rate, channels, channelCount, count);
        return;
    }
    YBiquad high, low;
    DesignFilter(high, false, h.v, h.u, rate);
    DesignFilter(low, true, l.v, l.u, rate);
    YBiquad* const sections[2] = {&high, &low};
    // Two channels a pass, the histories as the kernel lays them out.
    const int32_t n = std::min(channelCount, hp.GetCount());
    for (int32_t c = 0; c < n; c += 2) {
        if (c + 1 < n) {
            BiquadState* states[4] = {&hp[c], &hp[c + 1], &lp[c], &lp[c + 1]};
            BiquadRunFloatChain(sections, states, 2, channels + c, 2, count);
        } else {
            BiquadState* states[2] = {&hp[c], &lp[c]};
            BiquadRunFloatChain(sections, states, 2, channels + c, 1, count);
        }
    }
}

}  // namespace lh::reverb
