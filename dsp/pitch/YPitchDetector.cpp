/*
 * Turns each frame's packed spectrum into magnitudes and phase-corrected bin frequencies, picks
 * one bin as the pitch and publishes its frequency in Pitch. SetupFrame must run first, since it
 * sizes the buffers and sets the hop and range values the rest reads. Per frame, Autocorrelate may
 * leave a hint in HintBin, ComputeBinFrequencies fills Magnitudes and BinFrequencies, and
 * DetectPitch chooses, gates and accepts a bin. WorkSpectrum is scratch for both the harmonic
 * product and the harmonic search. A refused frame leaves the last Pitch standing.
 */
#include "dsp/pitch/YPitchDetector.h"

#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;

template <typename Buffer>
void SizeZeroed(Buffer& b, int32_t n) {
    b.SetCount(n);
    std::fill(b.begin(), b.end(), typename std::remove_reference_t<decltype(*b.begin())>{});
}

// The transform size of the autocorrelation of l samples: room for the
// linear (not circular) correlation, a power of two.
int32_t AutocorrelationSize(int32_t l) {
    int32_t m = 2 * l;
    if (l >= 2) {
        int32_t p = 1;
        while (p < m) p <<= 1;
        m = p;
    }
    return m;
}

}  // namespace

// ---------------------------------------------------------------- set-up

void YPitchDetector::SetupFrame(double overlap, double sampleRate, int32_t frameSize) {
    Overlap = std::isfinite(overlap) ? overlap : 0.5;
    SampleRate = std::isfinite(sampleRate) ? std::max(sampleRate, 0.0) : 0.0;
    FrameSize = std::clamp(frameSize, 0, kMaxFFTFrameSize);
    HintBin = -1;
    const int32_t n = FrameSize;
    OverlapSamples = static_cast<int32_t>(std::clamp(std::trunc(n * Overlap), 0.0, std::max(n - 1, 0) * 1.0));
    OverlapRatio = n > 0 ? static_cast<double>(OverlapSamples) / n : 0.0;
    OneMinusOverlap = 1 - Overlap;
    // Phase in radians that bin 1 gains over one hop. With n = 2048 and an overlap of 0.875 the
    // hop is 256 and the value pi / 4. OverlapSamples is capped at n - 1, so this stays above zero
    // for the division in ComputeBinFrequencies.
    PhaseAdvance = n > 0 ? kTwoPi - (static_cast<double>(OverlapSamples) / n) * kTwoPi : 0.0;
    BinWidth = n > 0 ? SampleRate / n : 0.0;
    SamplesPerHertz = SampleRate > 0 ? n / SampleRate : 0.0;
    SizeZeroed(Magnitudes, Half());
    SizeZeroed(Phases, Half());
    SizeZeroed(WorkSpectrum, Half());
    SizeZeroed(BinFrequencies, Half());
    SizeZeroed(PreviousPhases, Half());
    DetectedBin = -1;
    Pitch = -1.0;
    Candidate = 0;
    Countdown = 0;
    PrepareAutocorrelation(n, AutocorrelationFFT);
    // The order matters: UpdateSmoothing scales its limit by the StabilizationFrames set here.
    UpdateStabilization();
    UpdateSmoothing();
    UpdateBinRange();
}

void YPitchDetector::Setup(double overlap, double sampleRate, int32_t frameSize) {
    SetupFrame(overlap, sampleRate, frameSize);
    for (auto* bins : {&PeakBins, &ValleyBins}) {
        if (Half() > 0) {
            SizeZeroed(*bins, Half());
        } else {
            bins->Free();
        }
    }
}

YPitchDetector::~YPitchDetector() {
    PeakBins.Free();
    ValleyBins.Free();
    FreeBuffers();
}

void YPitchDetector::UpdateStabilization() {
    if (SampleRate < 1 || FrameSize == 0) return;
    StabilizationFrames =
        static_cast<int32_t>(std::rint(StabilizationTime * SampleRate / (FrameSize - OverlapSamples)));
}

void YPitchDetector::UpdateSmoothing() {
    if (SampleRate < 1) return;
    if (Smoothness + 1e-10 < 1) {
        const double s = Smoothness;
        // Largest step of log10(Pitch) per accepted pitch. Smoothness 0.5 gives 1.26 decades a
        // second, about 0.0067 for a hop of 256 at 48000 Hz. With stabilisation a steady pitch is
        // accepted once in StabilizationFrames hops, so the step grows by that factor.
        SmoothingLimit = (FrameSize - OverlapSamples) * (20 * s * s * s * s + 0.01) / SampleRate;
        if (StabilizationFrames > 0) SmoothingLimit *= StabilizationFrames;
        SmoothingEnabled = true;
    } else {
        SmoothingEnabled = false;
    }
}

void YPitchDetector::UpdateBinRange() {
    if (SampleRate < 1) return;
    const int32_t top = std::max(Half() - 1, 0);
    const double scale = FrameSize / SampleRate;
    // Rounded outward so that the range covers both limits; DetectPitch checks the exact frequency
    // afterwards.
    const double lo = std::floor(MinFrequency * scale), hi = std::ceil(MaxFrequency * scale);
    MinBin = static_cast<int32_t>(std::clamp(std::isfinite(lo) ? lo : 0.0, 0.0, static_cast<double>(top)));
    MaxBin = static_cast<int32_t>(std::clamp(std::isfinite(hi) ? hi : top * 1.0, static_cast<double>(MinBin),
                                             static_cast<double>(std::max(top, MinBin))));
}

void YPitchDetector::FreeBuffers() {
    Magnitudes.Free();
    Phases.Free();
    WorkSpectrum.Free();
    BinFrequencies.Free();
    PreviousPhases.Free();
    AutocorrelationFFT.Free();
    AutocorrelationWork.Free();
}

void YPitchDetector::PrepareAutocorrelation(int32_t frameLength, YFFT& fft) {
    const int32_t l = std::clamp(frameLength, 0, kMaxFFTFrameSize / 2);
    if (l < 1) return;
    const int32_t m = AutocorrelationSize(l);
    fft.SetSize(m);
    EnsureCount(AutocorrelationWork, m);
}

// ---------------------------------------------------------------- spectrum

void YPitchDetector::ComputeBinFrequencies(const float* spectrum, int32_t fromBin, int32_t toBin) {
    const int32_t n = Half();
    if (n == 0 || Magnitudes.GetCount() != n) return;
    float* phases = Phases.Data();
    float* magnitudes = Magnitudes.Data();
    for (int32_t k = 0; k < n; ++k) {
        phases[k] = std::atan2(spectrum[2 * k + 1], spectrum[2 * k]);
        magnitudes[k] = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
    }
    const int32_t end = std::min(toBin, n);
    for (int32_t k = std::max(fromBin, 0); k < end; ++k) {
        const double p = phases[k];
        double d = p - (PreviousPhases[k] + k * PhaseAdvance);
        PreviousPhases[k] = p;
        if (d > 0) {
            // Removes whole turns to bring d within -pi to pi: 3.5 pi gives m = 4, takes off 4 pi
            // and leaves -0.5 pi.
            const int64_t m = static_cast<int64_t>(d / kPi) + 1;
            d -= static_cast<double>(m / 2) * kTwoPi;
        } else {
            const int64_t m = static_cast<int64_t>(-d / kPi) + 1;
            d += static_cast<double>(m / 2) * kTwoPi;
        }
        // d / PhaseAdvance is the offset from the bin's centre, in bins. At 23.4375 Hz per bin, k
        // = 10 with d = pi / 8 and PhaseAdvance = pi / 4 gives 10.5 bins, or 246.1 Hz.
        BinFrequencies[k] = BinWidth * (k + d / PhaseAdvance);
    }
    MaxMagnitude = *std::max_element(magnitudes, magnitudes + n);
    HarmonicProduct();
}

void YPitchDetector::HarmonicProduct() {
    if (ProductPasses <= 0) return;
    const int32_t n = Half();
    float* m = Magnitudes.Data();
    float* w = WorkSpectrum.Data();
    for (int32_t pass = 1; pass <= ProductPasses && pass < 31; ++pass) {
        const int32_t u = n >> pass;
        float peak = 0;
        for (int32_t j = 0; j < u; ++j) {
            w[j] = (m[2 * j] + m[2 * j + 1]) * m[j];
            peak = std::max(peak, w[j]);
        }
        // The product is rescaled so that its peak equals the spectrum's.
        const float scale = MaxMagnitude / std::max(peak, 1e-10f);
        for (int32_t j = 0; j < u; ++j) m[j] = w[j] * scale;
    }
    // Bins above the last pass's range still hold values from before it and would otherwise
    // compete as peaks.
    std::fill(m + (n >> std::min(ProductPasses, 30)), m + n, 0.0f);
}

int32_t YPitchDetector::Autocorrelate(int32_t frameLength, const float* samples, int32_t& hintBin, YFFT& fft) {
    const int32_t l = std::clamp(frameLength, 0, kMaxFFTFrameSize / 2);
    if (l < 1) {
        hintBin = -1;
        return -1;
    }
    const int32_t m = AutocorrelationSize(l);
    // Only a length not prepared at set-up gets here with a short buffer.
    if (fft.Size != m || AutocorrelationWork.GetCount() < m) PrepareAutocorrelation(l, fft);
    float* r = AutocorrelationWork.Data();
    std::copy(samples, samples + l, r);
    std::fill(r + l, r + m, 0.0f);
    fft.Forward(r);
    // A bin times its own conjugate is its power, and the inverse transform of the power spectrum
    // is the autocorrelation. DC and Nyquist are packed as two reals in r[0] and r[1], so they are
    // squared separately.
    r[0] *= r[0];
    r[1] *= r[1];
    VecComplexMultiplyConj(r + 2, r + 2, r + 2, m / 2 - 1);
    fft.Inverse(r);
    if (std::fabs(fft.Scale - 1.0f) >= 1e-10f)
        for (int32_t i = 0; i < m; ++i) r[i] *= fft.Scale;
    if (!(r[0] > 1e-5f)) {
        hintBin = -1;
        return -1;
    }
    // Skips the lobe around lag 0, which would otherwise outweigh the true period: on to the first
    // negative value, then to the next positive one.
    int32_t i = 1;
    while (i < l && !(r[i] < 0)) ++i;
    int32_t j = i;
    while (j < l && !(r[j] > 0)) ++j;
    const int32_t start = j < 4 ? 3 : j;
    int32_t lag;
    if (start < l) {
        const auto [lo, hi] = std::minmax_element(r + start, r + l);
        lag = static_cast<int32_t>((std::fabs(*hi) > std::fabs(*lo) ? hi : lo) - r);
    } else {
        lag = start - 1;
    }
    // A period of lag samples fits l / lag times into the frame, which is its bin: 2048 / 200
    // gives 10.
    hintBin = lag > 0 ? l / lag : -1;
    return lag;
}

// ---------------------------------------------------------------- decision

int32_t YPitchDetector::StrongestBin(const float* values, int32_t from, int32_t to) const {
    if (to <= from) return from - 1;
    return static_cast<int32_t>(std::max_element(values + from, values + to) - values);
}

// Walks uphill from i to a local peak. A step is taken only towards a larger magnitude, and the
// walk stops at lo or top, which keeps i - 1 and i + 1 inside the array.
int32_t YPitchDetector::Climb(int32_t i, int32_t lo, int32_t top) const {
    const float* m = Magnitudes.Data();
    if (!(lo < i && i < top)) return i;
    while (i < top) {
        const float left = m[i - 1], right = m[i + 1];
        if (left >= right) {
            if (!(left > m[i])) break;
            --i;
        } else {
            if (m[i] >= right) break;
            ++i;
        }
        if (i <= lo) break;
    }
    return i;
}

int32_t YPitchDetector::RefineAroundHint(int32_t lo, int32_t hi) {
    const int32_t n = Half();
    const int32_t top = std::min(hi, n - 1);
    int32_t d = std::clamp(Climb(HintBin, lo, top), lo, std::max(top, lo));
    const float* m = Magnitudes.Data();
    if (d < n / 2 && BinFrequencies[d] >= 500 && m[d] < 0.0316f * m[2 * d])
        d = std::clamp(Climb(2 * d, lo, top), lo, std::max(top, lo));
    HintBin = d;
    return d;
}

int32_t YPitchDetector::HarmonicSearch() {
    const int32_t n = Half();
    if (FrameSize < 2 || n == 0) return -1;
    const float* m = Magnitudes.Data();
    float* w = WorkSpectrum.Data();
    std::copy(m, m + n, w);
    if (*std::max_element(w, w + n) < 1.0f) return -1;
    const int32_t p = StrongestBin(w, MinBin, MaxBin);
    int32_t s = MinBin;
    // The harmonic weighting runs only if some bin below the peak reaches 1% of it; the bin
    // directly under the peak is exempt. Otherwise the strongest bin itself becomes best.
    if (p > MinBin &&
        std::any_of(w + MinBin, w + std::max(p - 1, MinBin), [&](float v) { return v >= 0.01f * w[p]; })) {
        std::copy(m, m + n, w);
        const float floor = 0.01f * w[p];
        int32_t d = p;
        for (int32_t k = p - 1; k >= MinBin; --k) {
            if (w[k] < floor)
                w[k] = 0;
            else
                d = k;
        }
        s = d;
        // Weights each candidate by the magnitudes around its second and then its third harmonic,
        // so that a fundamental outscores a partial lacking them. Bins whose third harmonic lies
        // beyond the spectrum are cleared.
        for (int32_t k = d; 2 * k < n - 2; ++k) w[k] *= m[2 * k] + m[2 * k + 1];
        int32_t k = d;
        for (; 3 * k < n - 3; ++k) w[k] *= m[3 * k] + m[3 * k + 1] + m[3 * k + 2];
        std::fill(w + k, w + n, 0.0f);
    }
    const int32_t best = StrongestBin(w, s, MaxBin);
    if (best <= MinBin) return -1;
    int32_t result = best;
    const double e = 0.1 * w[best];
    // Prefers a submultiple that keeps 10% of the winner's score, a later hit replacing an earlier
    // one. For best = 41 the divisors try 20, 13 and 10, with the bins on either side to absorb
    // the rounding. The break keeps q - 1 at 1 or more.
    for (int32_t divisor = 2; divisor <= 4; ++divisor) {
        if (best < 2 * divisor) break;
        const int32_t q = best / divisor;
        if (w[q] >= e)
            result = q;
        else if (w[q + 1] >= e)
            result = q + 1;
        else if (w[q - 1] >= e)
            result = q - 1;
    }
    HintBin = result;
    return result;
}

void YPitchDetector::AcceptPitch(int32_t bin) {
    const int32_t n = Half();
    double f = BinFrequencies[bin];
    const int32_t harmonics = std::clamp(HarmonicCount, 0, kMaxHarmonics);
    if (f >= 1 && harmonics > 0) {
        double list[kMaxHarmonics + 1];
        int32_t count = 0;
        list[count++] = f;
        // A harmonic with at least 10% of the bin's magnitude adds its frequency divided by h, if
        // that is within 10% of f. From three entries on, the median replaces f; an even count
        // takes the upper middle one.
        const float threshold = 0.1f * Magnitudes[bin];
        for (int32_t h = 2; h <= harmonics + 1; ++h) {
            const int64_t k = int64_t{h} * bin;
            if (k >= n - 4) break;
            if (Magnitudes[static_cast<int32_t>(k)] >= threshold) {
                const double g = BinFrequencies[static_cast<int32_t>(k)] / h;
                if (std::fabs(g / f - 1) < 0.1) list[count++] = g;
            }
        }
        if (count > 2) {
            std::sort(list, list + count);
            f = list[count / 2];
        }
    }
    DetectedBin = bin;
    if (SmoothingEnabled && Pitch >= 1) {
        if (f < 1) return;
        const double last = std::log10(Pitch);
        // Moves by at most SmoothingLimit in log10: from 100 Hz towards 200 Hz, a limit of 0.01
        // gives 102.3 Hz. The first pitch after set-up is taken whole, because Pitch is then -1.
        Pitch = std::pow(10.0, std::clamp(std::log10(f), last - SmoothingLimit, last + SmoothingLimit));
    } else {
        Pitch = f;
    }
}

void YPitchDetector::DetectPitch() {
    const int32_t n = Half();
    if (n == 0 || Magnitudes.GetCount() != n) return;
    if (LevelThreshold > 1e-20 && LevelThreshold * n > MaxMagnitude) return;
    int32_t bin;
    if (DetectionMode == 0 && UseHint)
        bin = RefineAroundHint(MinBin, MaxBin);
    else if (DetectionMode == 0 || DetectionMode == 1)
        bin = HarmonicSearch();
    else if (DetectionMode == 2)
        bin = StrongestBin(Magnitudes.Data(), MinBin, MaxBin);
    else
        return;
    if (bin <= 0 || bin >= n) return;
    const double f = BinFrequencies[bin];
    if (f < MinFrequency || f > MaxFrequency) return;
    if (StabilizationFrames <= 0) {
        AcceptPitch(bin);
        return;
    }
    // A jump outside 0.8 to 1.25 times the candidate restarts the wait. With StabilizationFrames =
    // 3, a new pitch seen in frame 1 waits through frames 2 and 3, is accepted in frame 4 and then
    // in every third frame while it holds. Candidate follows along, so a slow glide does not
    // restart the wait.
    if (f < 0.8 * Candidate || f > 1.25 * Candidate) {
        Candidate = f;
        Countdown = StabilizationFrames;
        return;
    }
    if (Countdown-- >= 2) {
        Candidate = f;
        return;
    }
    AcceptPitch(bin);
    Candidate = f;
    Countdown = StabilizationFrames;
}

// ---------------------------------------------------------------- analyser

void YPitchAnalyzer::Setup() {
    YFFTAnalyzer::Setup();
    // The detector's SampleRate has to be at least 1 beforehand, as it is read back here; below
    // that the detector keeps its earlier set-up.
    if (Detector.SampleRate >= 1) Detector.SetupFrame(Overlap, Detector.SampleRate, FrameSize);
    YFFTAnalyzer::Reset();
}

void YPitchAnalyzer::OnFrame(int32_t n, const float* frame) {
    YPitchDetector& d = Detector;
    d.UseHint = d.MaxFrequency < 5001;
    if (!d.UseHint) return;
    const int32_t lag = d.Autocorrelate(n, frame, d.HintBin, d.AutocorrelationFFT);
    // BinFrequencies holds the values of the latest ComputeBinFrequencies call. A hint whose bin
    // stood at 500 Hz or more there is dropped, and mode 0 then uses HarmonicSearch.
    if (d.HintBin >= 1 && d.HintBin < d.BinFrequencies.GetCount() && d.BinFrequencies[d.HintBin] >= 500) {
        d.UseHint = false;
        d.HintBin = -1;
    } else {
        d.UseHint = lag > 0;
    }
}

void YPitchAnalyzer::OnSpectrum(int32_t n, float* spectrum) {
    YPitchDetector& d = Detector;
    // Below a HarmonicCount of 2, AcceptPitch cannot gather the three entries its median needs, so
    // frequencies from MaxBin up are not computed.
    d.ComputeBinFrequencies(spectrum, d.MinBin, d.HarmonicCount < 2 ? d.MaxBin : n / 2);
    d.DetectPitch();
}
