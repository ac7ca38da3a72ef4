/*
 * Turns crossover settings into a design with running state, then cuts single bands out of audio
 * blocks. Setup reduces the type to a kind, drops the per-channel state that other kinds used and
 * lays out its own; the stored Type and Bands then steer the extraction calls. To replace a
 * running crossover, a second object is set up first and then takes over the filter memories
 * through TakeRunningState. BeginBlock has to come before a block's bands, since it sets both ends
 * of the glide that the Level gains read.
 */
#include "dsp/multiband/YMultibandCrossover.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// An IIR split rings on after its input stops.
constexpr int32_t kAnalogTail = 4096;
constexpr int32_t kLastType = kCrossoverTypeCount - 1;

// Position of a point: 0 at 20 Hz, 1 at 20 kHz on the log scale.
constexpr double kPositionOffset = 0.4336766652213271;  // log10(20) / 3
constexpr double kLogScale = 3.0;
// Levels in dB of positions and of the level value: 40 log10(max(p, 0.01)).
constexpr double kDbPerNeper = 8.685889638065037;
// Applied to the squared value, so anything under 0.01 stays at -80 dB and the logarithm is finite
// at 0. A value of 0.5 squares to 0.25, about -12 dB.
constexpr float kLevelFloor = 0.0001f;
constexpr double kRampThreshold = 1e-10;

// Spectral analysis: 2^(9 + rint(4r)) samples per 48 kHz, at most 2^17.
constexpr int32_t kSpectralBaseOrder = 9;
constexpr double kSpectralOrderSpan = 4;
constexpr double kReferenceRate = 48000;
constexpr double kOverlapBase = 0.6, kOverlapSpan = 0.3;

enum Kind { kIir, kFir, kLevel, kStereo, kSpectral, kUnsplit };

// Looks at the type alone. A single band is not split whatever the type, so callers test Bands >=
// 2 first.
Kind KindOf(int32_t type) {
    switch (type) {
        case kCrossoverAnalog: return kIir;
        case kCrossoverAnalogLP:
        case kCrossoverLinearPhase:
        case kCrossoverHybrid: return kFir;
        case kCrossoverLevel: return kLevel;
        case kCrossoverPanorama:
        case kCrossoverMidSide: return kStereo;
        case kCrossoverSpectrum:
        case kCrossoverTonalTransient: return kSpectral;
        default: return kUnsplit;
    }
}

double LevelDb(double value) { return kDbPerNeper * std::log(std::max(value * value, double{kLevelFloor})); }

// The clamp catches values outside the enum and the minimum folds 11 to 13 into Serial: -3 becomes
// Analog, 12 becomes Serial.
int32_t EffectiveType(int32_t type, int32_t slope) {
    type = std::min(std::clamp(type, 0, kLastType), static_cast<int32_t>(kCrossoverSerial));
    return type == kCrossoverAnalogLP && slope < kSlope12 ? kCrossoverAnalog : type;
}

template <typename T>
void LayChannels(YOwnedPointerArray<T>& array, int32_t channels) {
    // Elements already there stay, and with them their running state; only missing channels get
    // new ones.
    array.Truncate(channels);
    while (array.GetCount() < channels) array.Append(new T);
}

void Copy(const float* input, float* output, int32_t count) {
    if (input != output && count > 0) std::memmove(output, input, sizeof(float) * static_cast<size_t>(count));
}

}  // namespace

void YMultibandCrossover::Setup(const YCrossoverSettings& s, bool reset) {
    const int32_t type = EffectiveType(s.type, s.slope);
    const int32_t bands = std::clamp(s.bands, 1, YCrossoverAnalog::kMaxBands);
    const int32_t channels = std::max(s.channels, 0);
    const int32_t maxBlock = std::max(s.maxBlock, 1);
    GroupChannels = std::max(s.groupChannels, 1);
    double points[YCrossoverAnalog::kMaxBands - 1];
    std::copy(s.points, s.points + bands - 1, points);
    LimitCrossoverPoints(points, bands - 1, s.sampleRate);
    const Kind kind = bands >= 2 ? KindOf(type) : kUnsplit;
    Latency = 0;
    // State of a kind no longer in use is dropped, so coming back to that kind later starts on
    // new, empty state.
    if (kind != kIir) Matrices.Clear();
    if (kind != kFir) Buffers.Clear();
    if (kind != kSpectral) Spectral.Clear();
    if (kind == kIir) {
        Analog.Design(bands, points, s.sampleRate, s.slope);
        LayChannels(Matrices, channels);
        for (YBandMatrix* matrix : Matrices) {
            if (reset) matrix->Silence();
            matrix->SetBandCount(bands);
            matrix->ReserveScratch(maxBlock);
        }
    } else if (kind == kFir) {
        if (type == kCrossoverAnalogLP) {
            // The kernels are taken from the IIR magnitudes, so Analog must hold the new design
            // before Fir is designed.
            Analog.Design(bands, points, s.sampleRate, s.slope);
            Fir.DesignFromAnalog(Analog, YLinearPhaseCrossover::AnalogLinearPhaseLength(s.slope, s.sampleRate));
        } else {
            Fir.DesignLinearPhase(bands, points, s.sampleRate, YLinearPhaseCrossover::LinearPhaseLength(s.sampleRate),
                                  type == kCrossoverHybrid);
        }
        LayChannels(Buffers, channels);
        for (YBandBufferArray* states : Buffers) {
            // Clearing makes Prepare build all states anew; without it, those whose transform size
            // is unchanged keep running. Prepare sizes them from Fir, so the design has to be
            // finished by now.
            if (reset) states->Clear();
            states->Prepare(Fir);
        }
        Latency = Fir.GetLatency();
    } else if (kind != kUnsplit) {
        double positions[YCrossoverAnalog::kMaxBands - 1], thresholds[YCrossoverAnalog::kMaxBands - 1];
        for (int32_t j = 0; j < bands - 1; ++j) {
            // For 200 Hz: 2.301 / 3 - 0.434 = 0.333, which gives a threshold of about -19.1 dB.
            positions[j] = std::log10(points[j]) / kLogScale - kPositionOffset;
            thresholds[j] = LevelDb(positions[j]);
        }
        const double sharpness = 10 * s.levelSlope * s.levelSlope * s.levelSlope + 0.1;
        if (kind == kLevel) {
            Level.Setup(bands, thresholds, sharpness);
        } else if (kind == kSpectral) {
            SetupSpectral(s, type, bands, thresholds, sharpness, channels, maxBlock, reset);
        } else {
            // Has to precede Pan.Setup: it zeroes the band count, and Setup ramps only when the
            // count matches the previous one.
            if (reset) Pan.Reset();
            Pan.Setup(bands, positions, type == kCrossoverMidSide);
        }
    }
    Type = type;
    Slope = s.slope;
    Bands = bands;
}

namespace {

// Exchanges two owned arrays by moving their pointer tables: nothing is
// freed or allocated, so the audio thread may do it.
template <typename T>
void SwapOwned(YOwnedPointerArray<T>& a, YOwnedPointerArray<T>& b) {
    YOwnedPointerArray<T> held(std::move(a));
    a = std::move(b);
    b = std::move(held);
}

}  // namespace

// Call it after Setup on this object. The Level glide is copied before the layouts are compared,
// so it goes on even when the result is false. The crossover points are not compared: moving one
// changes the design but not which state belongs to which band.
bool YMultibandCrossover::TakeRunningState(YMultibandCrossover& from) {
    LevelFrom = from.LevelFrom;
    LevelTo = from.LevelTo;
    LevelStarted = from.LevelStarted;
    if (from.Type != Type || from.Bands != Bands || from.Slope != Slope) return false;
    switch (Bands >= 2 ? KindOf(Type) : kUnsplit) {
        case kIir:
            if (from.Matrices.GetCount() != Matrices.GetCount()) return false;
            SwapOwned(Matrices, from.Matrices);
            return true;
        case kFir:
            if (from.Buffers.GetCount() != Buffers.GetCount()) return false;
            // All states are checked before the swap, so a mismatch leaves both sets of queues
            // where they were.
            for (YBandBufferArray* states : from.Buffers)
                if (!states->IsPreparedFor(Fir)) return false;
            SwapOwned(Buffers, from.Buffers);
            return true;
        case kStereo: Pan.ContinueFrom(from.Pan); return true;
        case kSpectral: return false;
        default: return true;
    }
}

void YMultibandCrossover::Silence() {
    // The stereo and Level splits weigh each sample alone: nothing of the
    // audio stays in them.
    for (YBandMatrix* matrix : Matrices) matrix->Silence();
    for (YBandBufferArray* states : Buffers) states->Reset();
    for (YFFTBandSplitter* splitter : Spectral) splitter->Reset();
}

int32_t YMultibandCrossover::GetTail() const {
    if (Bands < 2) return 0;
    switch (KindOf(Type)) {
        case kIir: return kAnalogTail;
        case kFir:
        case kSpectral: return 2 * Latency;
        default: return 0;
    }
}

void YMultibandCrossover::SetupSpectral(const YCrossoverSettings& s, int32_t type, int32_t bands,
                                        const double* thresholds, double sharpness, int32_t channels, int32_t maxBlock,
                                        bool reset) {
    // std::clamp lets NaN through, and converting NaN to an integer further down is undefined, so
    // non-finite settings are replaced first.
    const double r = std::isfinite(s.spectralResolution) ? std::clamp(s.spectralResolution, 0.0, 1.0) : 0.5;
    const double g = std::isfinite(s.smoothing) ? std::clamp(s.smoothing, 0.0, 1.0) : 0.0;
    const double order = kSpectralBaseOrder + std::rint(kSpectralOrderSpan * r);
    YBandSplitSettings split;
    split.mode = type - kCrossoverSpectrum;
    split.channels = split.stride = std::max(s.groupChannels, 1);
    // With r = 0.5 the order is 11: 2048 samples at 48 kHz, 4096 at 96 kHz. The latency below is
    // this whole frame.
    split.frameSize = std::clamp(
        NearestPowerOfTwoLength(static_cast<int32_t>(std::rint(s.sampleRate / kReferenceRate * std::exp2(order)))),
        kMinSpectralSize, kMaxSpectralSize);
    split.bands = bands;
    split.sampleRate = s.sampleRate;
    split.overlap = kOverlapBase + kOverlapSpan * r;
    for (int32_t j = 0; j < bands - 1; ++j) split.thresholds.Append(thresholds[j]);
    split.sharpness = sharpness;
    split.tilt = s.tone;
    // A g of 0.5 on a frame of 2048 gives 0.25 x 0.25 x 2048 = 128 bins; g = 1 reaches a quarter
    // of the frame.
    split.smoothingWidth = static_cast<int32_t>(std::rint(g * g * 0.25 * split.frameSize));
    split.transientTime = s.transientResolution;
    split.releaseTime = s.transientRelease;
    split.maxBlockSize = maxBlock;
    GroupChannels = split.channels;
    // Rounds up so that a partly filled last group has a splitter too: 5 channels in pairs need 3.
    LayChannels(Spectral, (channels + GroupChannels - 1) / GroupChannels);
    for (YFFTBandSplitter* splitter : Spectral) {
        splitter->Configure(split);
        if (reset) splitter->Reset();
    }
    Latency = split.frameSize;
}

void YMultibandCrossover::ExtractGroupBand(int32_t group, int32_t band, const float* const* inputs,
                                           float* const* outputs, int32_t count) {
    if (Bands >= 2 && KindOf(Type) == kSpectral && group >= 0 && group < Spectral.GetCount()) {
        Spectral[group]->Split(band, inputs, outputs, count);
        return;
    }
    for (int32_t k = 0; k < GroupChannels; ++k)
        ExtractBand(group * GroupChannels + k, band, inputs[k], outputs[k], count);
}

void YMultibandCrossover::BeginBlock(double levelValue) {
    // The first block has no earlier value, so both ends are equal and nothing glides. Repeating
    // the call within a block would also make them equal and lose the glide.
    LevelFrom = LevelStarted ? LevelTo : levelValue;
    LevelTo = levelValue;
    LevelStarted = true;
}

void YMultibandCrossover::ExtractLevelBand(int32_t band, const float* input, float* output, int32_t count) const {
    if (std::fabs(LevelTo - LevelFrom) < kRampThreshold) {
        const float gain = static_cast<float>(Level.Gain(LevelDb(LevelTo), band));
        for (int32_t i = 0; i < count; ++i) output[i] = input[i] * gain;
        return;
    }
    // From 0.2 to 0.6 over 4 samples the level runs 0.2, 0.3, 0.4, 0.5, and the next block starts
    // at 0.6. The ends are only read here, so the bands of a block all follow the same glide.
    const double step = (LevelTo - LevelFrom) / count;
    for (int32_t i = 0; i < count; ++i)
        output[i] = static_cast<float>(input[i] * Level.Gain(LevelDb(LevelFrom + step * i), band));
}

void YMultibandCrossover::ExtractStereoBand(int32_t band, const float* left, const float* right, float* outLeft,
                                            float* outRight, int32_t count) {
    if (Bands >= 2 && KindOf(Type) == kStereo) return Pan.ExtractBand(band, left, right, outLeft, outRight, count);
    ExtractBand(0, band, left, outLeft, count);
    ExtractBand(1, band, right, outRight, count);
}

void YMultibandCrossover::ExtractBand(int32_t channel, int32_t band, const float* input, float* output, int32_t count) {
    if (count <= 0) return;
    if (Bands >= 2 && KindOf(Type) == kIir && channel >= 0 && channel < Matrices.GetCount())
        return Analog.ProcessBand(*Matrices[channel], band, input, output, count);
    if (Bands >= 2 && KindOf(Type) == kFir && channel >= 0 && channel < Buffers.GetCount())
        return Buffers[channel]->ProcessBand(Fir, band, input, output, count);
    if (Bands >= 2 && KindOf(Type) == kLevel) return ExtractLevelBand(band, input, output, count);
    if (Bands >= 2 && KindOf(Type) == kStereo && channel >= 2) return Pan.ScaleOther(input, output, count);
    // Reached by the unsplit types, by a single band, by channels without filter state, by the
    // spectral kinds and by channels 0 and 1 of the stereo kinds.
    Copy(input, output, count);
}

void YMultibandCrossover::RunAllPass(int32_t channel, const float* input, float* output, int32_t count) {
    if (Bands >= 2 && KindOf(Type) == kIir && channel >= 0 && channel < Matrices.GetCount())
        return Analog.RunAllPass(*Matrices[channel], 1, input, output, count);
    Copy(input, output, count);
}
