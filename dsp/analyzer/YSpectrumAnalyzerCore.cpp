/*
 * Turns a stream of samples into display spectra. SetupFFT must run first, as it sizes the
 * transform, window, filters and mappings; ConfigureCollector then fits a collector to them.
 * FeedCollector decimates high rates and passes samples to AppendToLevel, and each full frame goes
 * through ProcessFrame and AnalyzeFrame into the accumulators, with half-rate copies going down to
 * further levels when multi-resolution is on. GetSpectrum copies the curves under the collector's
 * lock and maps them afterwards. The work buffers of the feeding path belong to the analyzer, not
 * to a collector, so feeds must not overlap.
 */
#include "dsp/analyzer/YSpectrumAnalyzerCore.h"

#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// An eighth-order Butterworth low-pass as four sections: the anti-alias
// filter before decimation and the half-band filter between levels.
constexpr double kButterworthQ[kSpectrumSections] = {2.5629154477, 0.8999762231, 0.6013448869, 0.5097955791};
constexpr int32_t kLowPass = 4;
// Just below 25 kHz, half of the lowest rate that SpectrumDecimation leaves after decimating.
constexpr double kAntiAliasHz = 24900.0;
// Each coarser level sits this much higher in the logarithm (about 2.75 dB),
// as its wider bins gather less energy per display point.
constexpr float kLevelLift = 0.31622776f;
// Its logarithm equals kSpectrumLogFloor, so silence and an empty logarithmic curve read the same.
constexpr float kMagnitudeFloor = 1e-10f;

void DesignLowPass(std::array<YBiquad, kSpectrumSections>& sections, double frequency, double rate) {
    for (int32_t i = 0; i < kSpectrumSections; ++i) sections[i].Design(kLowPass, 0, frequency, rate, kButterworthQ[i]);
}

void RunCascade(std::array<YBiquad, kSpectrumSections>& sections, std::array<BiquadState, kSpectrumSections>& state,
                const float* in, float* out, int32_t count) {
    // Without pairing: a pair record would be built on first use, an
    // allocation on the audio thread.
    BiquadCascadeFloat(sections.data(), state.data(), kSpectrumSections, in, out, count, false);
}

// Natural logarithms of magnitudes never below ln(1e-10), so silence is
// finite.
void LogFloored(float* values, int32_t n) {
    // Clamped before the logarithm, because a zero bin would give minus infinity and stay in any
    // sum it was added to.
    VecClamp(values, values, n, kMagnitudeFloor, std::numeric_limits<float>::max());
    VecLog(values, values, n);
}

// A copied curve as linear magnitudes, deharmonized.
void LinearCurve(float* values, int32_t m, bool logarithmic, double deharmonize, float* scratch) {
    // The harmonic weighting works on linear magnitudes, so a logarithmic curve is converted
    // first.
    if (logarithmic) VecExp(values, values, m);
    DeharmonizeSpectrum(values, m, deharmonize, scratch);
}

int32_t LevelCount(const YSpectrumCollector& collector) { return collector.MultiResolution ? kSpectrumLevels : 1; }

}  // namespace

// Finds the divisor that brings a high rate down while keeping it at 50 kHz or above. From 150 kHz
// up only powers of two are used: 192000 past the threshold gives n = 3, rounded up to d = 4, but
// 48000 is too low, so d becomes 2 and the analysis runs at 96000.
int32_t SpectrumDecimation(double rate) {
    if (!(rate > kSpectrumDecimateAbove)) return 1;
    const int32_t n = static_cast<int32_t>(rate) / 50000;
    int32_t d = n;
    if (rate >= 150000) {
        d = 1;
        while (d < n) d *= 2;
    }
    if (rate / d < 50000) d /= 2;
    return std::max(d, 1);
}

// Interpolates between 20 ms of samples and the full transform, with the square of the remaining
// distance. For 4096 at 48 kHz the short end is 960: a timeResolution of 0 gives 4096, 0.5 gives
// 960 + 0.25 * 3136 = 1744, and 1 gives 960.
int32_t SpectrumWindowLength(int32_t fftSize, double analysisRate, double timeResolution) {
    const int32_t e = std::min(fftSize, static_cast<int32_t>(0.02 * analysisRate));
    const double loose = (1 - timeResolution) * (1 - timeResolution);
    const int32_t length = e + static_cast<int32_t>(loose * (fftSize - e));
    return std::clamp(length, e, fftSize);
}

void YSpectrumCollector::SetupLevel(int32_t level, int32_t frameCount, int32_t fftSize, double frameRate) {
    YScopedLock lock(Lock);
    Level& l = Levels[level];
    // Twice the frame length, so that ProcessFrame can slide the start forward over several frames
    // before it has to move samples back.
    ResizeZeroed(l.frame, 2 * fftSize);
    l.start = 0;
    l.fill = 0;
    l.halfBand = {};
    for (auto& curve : l.curves) {
        if (curve) curve->Setup(frameCount, fftSize, frameRate);
    }
}

void YSpectrumCollector::FreeLevel(int32_t level) {
    YScopedLock lock(Lock);
    Level& l = Levels[level];
    l.frame.Clear();
    l.start = 0;
    l.fill = 0;
    for (auto& curve : l.curves) curve.reset();
}

YSpectrumAnalyzerCore::YSpectrumAnalyzerCore() { Window.Type = kWindowHann; }

void YSpectrumAnalyzerCore::SetupFFT(double rate, int32_t fftSize, double upperFrequency, double timeResolution) {
    InputRate = rate;
    Decimation = SpectrumDecimation(rate);
    if (Decimation > 1) DesignLowPass(AntiAliasSections, kAntiAliasHz, rate);
    AnalysisRate = rate / Decimation;
    // Everything below is sized from the transform's own Size, so this has to come first.
    Transform.SetSize(fftSize);
    const int32_t n = Transform.Size;
    const int32_t length = SpectrumWindowLength(n, AnalysisRate, timeResolution);
    if (length != Window.Size) Window.Setup(length, Window.Type, false);
    // Dividing by the window's sum keeps levels comparable between window types and lengths. An
    // empty window gives 0, which AnalyzeFrame handles on its slower path.
    WindowGain = Window.Sum != 0 ? 1.0f / Window.Sum : 0.0f;
    ResizeZeroed(FrameBuffer, n);
    ResizeZeroed(MagnitudeBuffer, n / 2);
    ResizeZeroed(DecimationScratch, kSpectrumMaxRun);
    ResizeZeroed(halfBandScratch_, n * kSpectrumLevels);
    DisplayMapping.Setup(n, kSpectrumPoints, AnalysisRate, 20.0, upperFrequency);
    // A quarter of the rate, whatever the rate.
    DesignLowPass(HalfBandSections, 1.0, 4.0);
    // Reads PointFrequencies, so DisplayMapping must be set up before. Each level runs at half the
    // rate of the one above with the same transform size, which halves its bin width: 2048 at 48
    // kHz gives 23.4 Hz, then 11.7 Hz.
    for (int32_t i = 0; i < kSpectrumLevels; ++i) {
        BandMappings[i].Setup(n, kBandEnd[i] - kBandStart[i] + 1, AnalysisRate / (1 << i),
                              DisplayMapping.PointFrequencies[kBandStart[i]],
                              DisplayMapping.PointFrequencies[kBandEnd[i]]);
    }
}

void YSpectrumAnalyzerCore::ConfigureCollector(YSpectrumCollector& c, const YSpectrumCollectorSettings& settings) {
    const int32_t n = FFTSize();
    if (n <= 0) return;
    YScopedLock lock(c.Lock);
    c.AveragingTime = settings.averagingTime;
    // Rounded down to a multiple of four: 4096 at an overlap of 0.75 keeps 3072 and takes 1024 new
    // samples.
    c.KeepCount = static_cast<int32_t>(n * settings.overlap) & ~3;
    // At least four new samples per frame. With none, hop would be zero and AppendToLevel would
    // loop without consuming anything.
    c.KeepCount = std::clamp(c.KeepCount, 0, n - 4);
    c.MultiResolution = settings.multiResolution;
    c.Logarithmic = settings.logarithmic;
    const int32_t levels = LevelCount(c);
    for (int32_t k = 0; k < kSpectrumCurves; ++k) {
        for (int32_t i = 0; i < levels; ++i) {
            auto& curve = c.Levels[i].curves[k];
            if (!settings.curves[k]) {
                // An existing accumulator is kept if its scale still matches; Logarithmic is
                // constant for its lifetime, so a change of scale needs a new object.
                curve.reset();
            } else if (!curve || curve->Logarithmic != c.Logarithmic) {
                curve.reset(CreateSpectrumAccumulator(k, c.Logarithmic));
            }
        }
    }
    const double hop = static_cast<double>(n - c.KeepCount);
    for (int32_t i = 0; i < kSpectrumLevels; ++i) {
        if (i >= levels) {
            c.FreeLevel(i);
            continue;
        }
        const double frameRate = AnalysisRate / (1 << i) / hop;
        // At 48 kHz with a hop of 1024 there are 46.9 frames a second, so 0.3 s averages 14 frames
        // at level 0 and 7 at level 1. Very short times still average one frame.
        const int32_t frames = std::max(1, static_cast<int32_t>(settings.averagingTime * frameRate));
        c.SetupLevel(i, frames, n, frameRate);
    }
    // Display reads copy the curves of every level and map them here.
    int32_t work = DisplayMapping.WorkSize();
    for (const auto& mapping : BandMappings) work = std::max(work, mapping.WorkSize());
    // Laid out as one curve of n / 2 values per level, one more such stretch as deharmonize
    // scratch, then the display points of the band being mapped. GetSpectrum and
    // MultiResolutionSpectrum rely on this order.
    ResizeZeroed(c.ReadCurves, (kSpectrumLevels + 1) * (n / 2) + kSpectrumPoints);
    ResizeZeroed(c.ReadWork, std::max(work, 1));
}

// Clears the accumulated curves only; samples already gathered for the next frame stay.
void YSpectrumAnalyzerCore::ResetCollector(YSpectrumCollector& c) {
    YScopedLock lock(c.Lock);
    for (int32_t i = 0; i < LevelCount(c); ++i) {
        for (auto& curve : c.Levels[i].curves) {
            if (curve) curve->Reset();
        }
    }
}

void YSpectrumAnalyzerCore::FeedCollector(YSpectrumCollector& c, const float* samples, int32_t count) {
    if (FFTSize() <= 0 || count <= 0) return;
    if (!c.HasFrames()) ConfigureCollector(c, YSpectrumCollectorSettings{});
    if (Decimation <= 1) {
        AppendToLevel(c, 0, samples, count);
        return;
    }
    float* scratch = DecimationScratch.Data();
    while (count > 0) {
        const int32_t run = std::min(count, kSpectrumMaxRun);
        // Every sample passes the filter before any is dropped, as content above the new Nyquist
        // frequency would otherwise fold back.
        RunCascade(AntiAliasSections, c.AntiAlias, samples, scratch, run);
        // The phase carries over, so the kept samples stay evenly spaced
        // whatever the block sizes.
        int32_t kept = 0, i = c.DecimationPhase;
        // Compacts in place, since the write index does not pass the read index. With Decimation 2
        // and a run of 5 from phase 0, samples 0, 2 and 4 are kept and i ends at 6, so the next
        // run starts at index 1.
        for (; i < run; i += Decimation) scratch[kept++] = scratch[i];
        c.DecimationPhase = i - run;
        AppendToLevel(c, 0, scratch, kept);
        samples += run;
        count -= run;
    }
}

void YSpectrumAnalyzerCore::AppendToLevel(YSpectrumCollector& c, int32_t level, const float* samples, int32_t count) {
    const int32_t n = FFTSize();
    YSpectrumCollector::Level& l = c.Levels[level];
    while (count > 0) {
        const int32_t take = std::min(count, n - l.fill);
        std::memcpy(l.frame.Data() + l.start + l.fill, samples, sizeof(float) * take);
        l.fill += take;
        samples += take;
        count -= take;
        // ProcessFrame lowers fill to KeepCount, which makes room again; a large block can
        // therefore complete several frames in this loop.
        if (l.fill >= n) ProcessFrame(c, level);
    }
}

// Needs a full frame at l.start. The lock must allow re-entry, as the next level's frame is
// processed from inside this one.
void YSpectrumAnalyzerCore::ProcessFrame(YSpectrumCollector& c, int32_t level) {
    YScopedLock lock(c.Lock);
    const int32_t n = FFTSize();
    YSpectrumCollector::Level& l = c.Levels[level];
    if (c.MultiResolution && level < kSpectrumLevels - 1) {
        // Each level owns a slice of the scratch: the next level's frame may
        // complete, and recurse, while this one is still being handed on.
        float* half = halfBandScratch_.Data() + static_cast<int64_t>(level) * n;
        const int32_t fresh = n - c.KeepCount;
        // Only the samples new to this frame are handed on; filtering the overlap again would give
        // the next level repeated audio and disturb the filter state.
        RunCascade(HalfBandSections, l.halfBand, l.frame.Data() + l.start + c.KeepCount, half, fresh);
        // With a transform size divisible by four, fresh is even, so no decimation phase has to be
        // carried between frames.
        for (int32_t i = 0; i < fresh / 2; ++i) half[i] = half[2 * i];
        AppendToLevel(c, level + 1, half, fresh / 2);
    }
    // The next level has been served by now, because its ProcessFrame overwrites the same
    // FrameBuffer and MagnitudeBuffer.
    const int32_t length = std::min(Window.Size, n);
    const float* window = Window.Data();
    const float* frame = l.frame.Data() + l.start;
    float* out = FrameBuffer.Data();
    VecMultiplyScaled(out, frame, window, length, 1.0f);
    // A window shorter than the transform covers the start of the frame; zeros fill the rest, so
    // the bin count stays the same.
    std::fill(out + length, out + n, 0.0f);
    Transform.Forward(out);
    AnalyzeFrame(c, out, level);
    l.start += n - c.KeepCount;
    l.fill = c.KeepCount;
    // With 4096 samples and 3072 kept, start moves through 1024, 2048, 3072 and 4096; at 5120 the
    // next frame would run past the 8192 available, so the kept samples return to the front.
    if (l.start + n > l.frame.GetCount()) {
        std::memmove(l.frame.Data(), l.frame.Data() + l.start, sizeof(float) * c.KeepCount);
        l.start = 0;
    }
}

void YSpectrumAnalyzerCore::AnalyzeFrame(YSpectrumCollector& c, float* frame, int32_t level) {
    const int32_t m = FFTSize() / 2;
    float* magnitude = MagnitudeBuffer.Data();
    const bool lowersPeaks = PeakDetection > 1e-10;
    // Lowering non-peaks compares and scales linear magnitudes, so it must come before the
    // logarithm and rules out the combined pass.
    if (c.Logarithmic && !lowersPeaks && WindowGain > 0) {
        // Magnitude, floor and logarithm in one pass over the spectrum.
        SpectrumLogMagnitudes(magnitude, frame, m, WindowGain, kMagnitudeFloor);
    } else {
        SpectrumMagnitudes(magnitude, frame, m, WindowGain);
        if (lowersPeaks) LowerNonPeaks(magnitude, m);
        if (c.Logarithmic) LogFloored(magnitude, m);
    }
    for (auto& curve : c.Levels[level].curves) {
        // An accumulator set up for another transform size is passed over, as Process reads Size()
        // values.
        if (curve && curve->Size() == m) curve->Process(magnitude);
    }
}

// Attenuates every bin that is not a clear peak. PeakDetectionThreshold is in decibels relative to
// the largest bin, so -60 means a thousandth of it. The attenuation works out to 10^(-6 *
// PeakDetection): 0.5 gives 0.001 and 1 gives a millionth.
void YSpectrumAnalyzerCore::LowerNonPeaks(float* magnitude, int32_t m) const {
    const float top = *std::max_element(magnitude, magnitude + m);
    const float threshold = top * static_cast<float>(std::exp(PeakDetectionThreshold * 0.11512925464970228));
    const float attenuation = static_cast<float>(std::exp2(-19.931568569324174 * PeakDetection));
    int32_t from = 0;
    if (2 * m >= 10) {
        const int32_t last = m < 6 ? 2 : m - 3;
        for (int32_t i = 2; i <= last && i + 2 < m; ++i) {
            const float v = magnitude[i];
            // A peak must rise strictly over two bins and fall strictly over two, so a plateau
            // does not count.
            const bool peak = v > threshold && magnitude[i - 1] < v && v > magnitude[i + 1] &&
                              magnitude[i - 2] < magnitude[i - 1] && magnitude[i + 2] < magnitude[i + 1];
            if (!peak) continue;
            for (int32_t j = from; j < i; ++j) magnitude[j] *= attenuation;
            // Skips the peak itself, which keeps its level while its neighbours are lowered.
            from = i + 1;
        }
    }
    // Lowers what follows the last peak, or the whole spectrum when none was found.
    for (int32_t j = from; j < m; ++j) magnitude[j] *= attenuation;
}

void YSpectrumAnalyzerCore::GetSpectrum(YSpectrumCollector& c, float* out, int32_t curve, double deharmonize) {
    // Each early return below leaves this zero spectrum as the result.
    std::fill(out, out + kSpectrumPoints, 0.0f);
    if (curve < 0 || curve >= kSpectrumCurves) return;
    // Keeps two display reads from sharing ReadCurves and ReadWork at once; it is taken before the
    // collector's lock.
    YScopedLock read(c.ReadLock);
    const int32_t m = FFTSize() / 2;
    bool multi = false;
    bool logarithmic = false;
    {
        // Only the copy holds the collector: the feeding waits for no mapping.
        YScopedLock lock(c.Lock);
        multi = c.MultiResolution;
        logarithmic = c.Logarithmic;
        const int32_t levels = LevelCount(c);
        if (m <= 0 || c.ReadCurves.GetCount() < (kSpectrumLevels + 1) * m + kSpectrumPoints) return;
        for (int32_t i = 0; i < levels; ++i) {
            const auto& acc = c.Levels[i].curves[curve];
            if (!acc || acc->Size() != m) return;
            acc->GetResult(c.ReadCurves.Data() + static_cast<int64_t>(i) * m);
        }
    }
    float* scratch = c.ReadCurves.Data() + static_cast<int64_t>(kSpectrumLevels) * m;
    if (!multi) {
        LinearCurve(c.ReadCurves.Data(), m, logarithmic, deharmonize, scratch);
        DisplayMapping.Map(c.ReadCurves.Data(), out, true, false, c.ReadWork.Data());
        return;
    }
    MultiResolutionSpectrum(c, out, logarithmic, deharmonize);
}

// Joins the levels into one curve by crossfading their logarithms. The out points must be zero on
// entry, since each level adds its weighted share, and the bands together must cover every point,
// because an untouched one would end as exp(0) = 1.
void YSpectrumAnalyzerCore::MultiResolutionSpectrum(YSpectrumCollector& c, float* out, bool logarithmic,
                                                    double deharmonize) {
    const int32_t m = FFTSize() / 2;
    float* scratch = c.ReadCurves.Data() + static_cast<int64_t>(kSpectrumLevels) * m;
    float* band = scratch + m;
    const int32_t* b = kCrossfade;
    for (int32_t i = 0; i < kSpectrumLevels; ++i) {
        float* values = c.ReadCurves.Data() + static_cast<int64_t>(i) * m;
        LinearCurve(values, m, logarithmic, deharmonize, scratch);
        // Only the level's own stretch of points is mapped and read.
        BandMappings[i].Map(values, band + kBandStart[i], true, false, c.ReadWork.Data());
        LogFloored(band + kBandStart[i], kBandEnd[i] - kBandStart[i] + 1);
        if (i > 0) {
            for (int32_t p = kBandStart[i]; p <= kBandEnd[i]; ++p) band[p] += kLevelLift * i;
        }
        // Fades in from the level's lower end. The level below fades out over the same points, so
        // the weights add up to 1: with n = 10, point j = 3 takes 0.3 of this level and 0.7 of the
        // other.
        if (i <= 3) {
            const int32_t n = b[i + 1] - b[i + 2] + 1;
            for (int32_t j = 0; j < n; ++j) band[b[i + 2] + j] *= static_cast<float>(j) / n;
        }
        if (i >= 1) {
            const int32_t n = b[i] - b[i + 1] + 1;
            for (int32_t j = 0; j < n; ++j) band[b[i + 1] + j] *= 1.0f - static_cast<float>(j) / n;
        }
        for (int32_t p = kBandStart[i]; p <= kBandEnd[i]; ++p) out[p] += band[p];
    }
    // Back to linear magnitudes, matching what the single-resolution path returns.
    VecExp(out, out, kSpectrumPoints);
}
